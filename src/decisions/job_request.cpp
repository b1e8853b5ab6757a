#include "decisions/job_request.h"

#include <cctype>
#include <cstring>
#include <map>

#include "decisions/command_line.h"

namespace {

// The job's words; a value word follows those that take one.
enum class JobWord { none, outdir, force, jobs };

const struct {
    const char* spelling;
    JobWord word;
} kJobWords[] = {
    {kOutdirWord, JobWord::outdir},
    {kForceWord, JobWord::force},
    {kJobsWord, JobWord::jobs},
    {kJobsLetterWord, JobWord::jobs},
};

// A single run steps over every one of them (an unknown switch, or a count it
// takes no notice of), so only a word it would step over is a job word: a
// tag's text "--force" stays a tag's text.
JobWord job_word_of(WordKind kind, const char* word) {
    if (kind != WordKind::unknown_switch && kind != WordKind::word_switch && kind != WordKind::ignored)
        return JobWord::none;
    for (const auto& job_word : kJobWords)
        if (std::strcmp(word, job_word.spelling) == 0) return job_word.word;
    return JobWord::none;
}

// 1 to kMostJobs written in decimal digits only, else 0.
unsigned jobs_of(const char* text) {
    unsigned value = 0;
    if (*text == '\0') return 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (!std::isdigit(static_cast<unsigned char>(*c))) return 0;
        value = value * 10 + static_cast<unsigned>(*c - '0');
        if (value > kMostJobs) return 0;
    }
    return value;
}

// The extensions of the files a folder's walk encodes: every container of
// uncompressed or losslessly compressed audio a user's library holds.
// Raw PCM (.raw, .pcm) is not among them: it needs switches that say its format.
const char* const kAudioExtensions[] = {
    "wav", "wave", "bwf", "rf64", "w64", "flac", "aif", "aiff", "aifc", "ogg", "oga", "caf", "au", "snd",
};

bool same_letters(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// Where the extension's dot stands in the last part of `path`, or npos.
std::size_t extension_dot(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot <= base) return std::string::npos;
    return dot;
}

// A name a single run takes for a name whatever it holds: one with a "/".
std::string as_path(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    return "./" + name;
}

}  // namespace

bool is_folder_job(int count, const char* const* words) {
    const std::vector<WordKind> kinds = classify_words(count, words);
    for (int i = 0; i < count; ++i)
        if (job_word_of(kinds[static_cast<std::size_t>(i)], words[i]) == JobWord::outdir) return true;
    return false;
}

JobVerdict decide_job_request(int count, const char* const* words, JobRequest& job) {
    job = JobRequest{};
    const std::vector<WordKind> kinds = classify_words(count, words);
    bool jobs_refused = false;
    for (int i = 0; i < count; ++i) {
        const WordKind kind = kinds[static_cast<std::size_t>(i)];
        const JobWord job_word = job_word_of(kind, words[i]);
        if (job_word == JobWord::force) {
            job.force = true;
        } else if (job_word == JobWord::outdir || job_word == JobWord::jobs) {
            // The value is the next word whatever it is; without one the job is refused.
            const char* value = i + 1 < count ? words[++i] : nullptr;
            if (job_word == JobWord::outdir) {
                job.output_folder = value != nullptr && *value != '\0' ? value : nullptr;
                if (job.output_folder == nullptr) return JobVerdict::no_output_folder;
            } else {
                job.jobs = value != nullptr ? jobs_of(value) : 0;
                jobs_refused = jobs_refused || job.jobs == 0;
            }
        } else if (kind == WordKind::file_name) {
            job.inputs.push_back(words[i]);
        } else {
            job.passed_words.push_back(words[i]);
            if (kind != WordKind::unknown_switch) continue;
            bool already_named = false;
            for (const char* named : job.unknown_switches)
                already_named = already_named || std::strcmp(named, words[i]) == 0;
            if (!already_named) job.unknown_switches.push_back(words[i]);
        }
    }
    if (jobs_refused) return JobVerdict::bad_jobs;
    if (job.inputs.empty()) return JobVerdict::no_inputs;
    CommandText command_text;
    build_command_text(static_cast<int>(job.passed_words.size()), job.passed_words.data(), command_text);
    job.gui = read_switches(command_text).gui;
    return JobVerdict::accepted;
}

bool is_audio_name(const char* name) {
    const std::string path = name;
    const std::size_t dot = extension_dot(path);
    if (dot == std::string::npos) return false;
    for (const char* extension : kAudioExtensions)
        if (same_letters(path.c_str() + dot + 1, extension)) return true;
    return false;
}

std::string job_output_path(const char* output_folder, const std::string& relative) {
    std::string folder = output_folder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::size_t dot = extension_dot(relative);
    if (folder != "/") folder += "/";
    return folder + relative.substr(0, dot) + ".mp3";
}

std::vector<std::string> file_run_words(const JobRequest& job, const std::string& input, const std::string& output) {
    std::vector<std::string> words(job.passed_words.begin(), job.passed_words.end());
    words.push_back("-GUI");
    words.push_back(as_path(input));
    words.push_back(as_path(output));
    return words;
}

bool skip_file(bool output_exists, FileTime output_time, FileTime input_time, bool force) {
    if (!output_exists || force) return false;
    if (output_time.seconds != input_time.seconds) return output_time.seconds > input_time.seconds;
    return output_time.nanoseconds > input_time.nanoseconds;
}

std::vector<long> earlier_same_output(const std::vector<std::string>& outputs) {
    std::vector<long> earlier(outputs.size(), -1);
    std::map<std::string, long> first;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        auto found = first.emplace(outputs[i], static_cast<long>(i));
        if (!found.second) earlier[i] = found.first->second;
    }
    return earlier;
}
