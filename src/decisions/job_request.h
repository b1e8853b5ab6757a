// A folder job, `kovex [switches] --outdir DIR NAME...`, decided once from the
// words of its command line: where the MP3s go, how many files at once, which
// names are inputs, and the switch words every file's run is given. Also which
// files are audio, where each one's MP3 goes and whether it is encoded again.
// Pure: the folder job stage walks, spawns and prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decisions/command_line.h"

// The job's own words. Each is a whole word that no switch of a single run
// contains, so none of them can change a run: they are taken out before any
// file's run sees the words.
constexpr char kOutdirWord[] = "--outdir";
constexpr char kForceWord[] = "--force";
// The count's words and bound are the command line's (decisions/command_line.h).

struct JobRequest {
    const char* output_folder = nullptr;
    unsigned jobs = 0;  // files encoded at once; 0: one for each core the process may use
    bool force = false;  // encode again even where a newer MP3 exists
    bool gui = false;    // only the per-file lines, for front ends
    std::vector<const char*> inputs;        // files and folders, in the order given
    std::vector<const char*> passed_words;  // the words every file's run gets, in order
    std::vector<const char*> unknown_switches;  // each once, as a single run names them
};

enum class JobVerdict { accepted, no_output_folder, bad_jobs, no_inputs };

// True when `--outdir` stands on the command line as a switch word of its own
// (not inside another word, nor as the text of a tag switch).
bool is_folder_job(int count, const char* const* words);

JobVerdict decide_job_request(int count, const char* const* words, JobRequest& job);

// Audio files by their extension, in any case: what a walk through a folder
// encodes. Everything else (cover.jpg, .cue, .log, .m3u) is passed over.
bool is_audio_name(const char* name);

// Where one input's MP3 goes: `relative` is its path under the named folder,
// or a named file's own name; its extension becomes ".mp3".
std::string job_output_path(const char* output_folder, const std::string& relative);

// The words after the program's path for one file's run: the passed words,
// then "-GUI" (no waits, the emulation screen) and the two names. A name is
// given with a "/" in it, so it can never be taken for a switch.
std::vector<std::string> file_run_words(const JobRequest& job, const std::string& input, const std::string& output);

// An existing MP3 newer than its input is left alone unless the job is forced.
struct FileTime {
    int64_t seconds;
    int64_t nanoseconds;
};
bool skip_file(bool output_exists, FileTime output_time, FileTime input_time, bool force);

// For each output path, the index of an earlier entry with the same path, or -1:
// two inputs (01.flac and 01.wav, or two named folders) must not write one MP3.
std::vector<long> earlier_same_output(const std::vector<std::string>& outputs);
