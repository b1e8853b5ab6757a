#include "decisions/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "decisions/output_naming.h"
#include "decisions/run_settings.h"

namespace {

// The switches' vocabulary: what each spelling means. Within a table the rows
// are tested from first to last and the last present row wins, so the order
// of a table, not of the arguments, settles contradicting switches.
struct SpellingValue {
    const char* spelling;
    int value;
};

// Ascending, so the highest bitrate given wins.
constexpr SpellingValue kBitrateRows[] = {
    {"-b32", 32},   {"-b40", 40},   {"-b48", 48},   {"-b56", 56},   {"-b64", 64},
    {"-b80", 80},   {"-b96", 96},   {"-b112", 112}, {"-b128", 128}, {"-b160", 160},
    {"-b192", 192}, {"-b224", 224}, {"-b256", 256}, {"-b320", 320},
};

// Hz and kHz, as LAME takes them ("-s 44.1", and "-s 44.10" as ecasound writes
// it); ascending, so the highest rate wins.
constexpr SpellingValue kInputRateRows[] = {
    {"-s8000", 8000},     {"-s8", 8000},         {"-s11025", 11025},   {"-s11.025", 11025},
    {"-s12000", 12000},   {"-s12", 12000},       {"-s16000", 16000},   {"-s16", 16000},
    {"-s22050", 22050},   {"-s22.05", 22050},    {"-s24000", 24000},   {"-s24", 24000},
    {"-s32000", 32000},   {"-s32", 32000},       {"-s44100", 44100},   {"-s44.1", 44100},
    {"-s44.10", 44100},   {"-s48000", 48000},    {"-s48", 48000},      {"-s64000", 64000},
    {"-s64", 64000},      {"-s88200", 88200},    {"-s88.2", 88200},    {"-s96000", 96000},
    {"-s96", 96000},      {"-s176400", 176400},  {"-s176.4", 176400},  {"-s192000", 192000},
    {"-s192", 192000},
};

constexpr SpellingValue kVbrQualityRows[] = {
    {"-V0", 0}, {"-V1", 1}, {"-V2", 2}, {"-V3", 3}, {"-V4", 4},
    {"-V5", 5}, {"-V6", 6}, {"-V7", 7}, {"-V8", 8}, {"-V9", 9},
};

constexpr SpellingValue kProgressRows[] = {
    {"-PROG1", kProgressBar},
    {"-PROG2", kProgressStatistics},
};

constexpr SpellingValue kMaxBitrateRows[] = {
    {"-B32", 32},   {"-B40", 40},   {"-B48", 48},   {"-B56", 56},   {"-B64", 64},
    {"-B80", 80},   {"-B96", 96},   {"-B112", 112}, {"-B128", 128}, {"-B160", 160},
    {"-B192", 192}, {"-B224", 224}, {"-B256", 256}, {"-B320", 320},
};

// "-md" wins over "-mm", which wins over "-mj" and "-ms".
constexpr SpellingValue kModeRows[] = {
    {"-ms", kModeStereo},
    {"-mj", kModeJointStereo},
    {"-mm", kModeMono},
    {"-md", kModeDualChannel},
};

// Both forms of each output rate; ascending, so the highest rate wins.
constexpr SpellingValue kResampleRows[] = {
    {"--resample8000", 8000},   {"--resample8", 8000},      {"--resample11025", 11025},
    {"--resample11.025", 11025}, {"--resample12000", 12000}, {"--resample12", 12000},
    {"--resample16000", 16000}, {"--resample16", 16000},    {"--resample22050", 22050},
    {"--resample22.05", 22050}, {"--resample24000", 24000}, {"--resample24", 24000},
    {"--resample32000", 32000}, {"--resample32", 32000},    {"--resample44100", 44100},
    {"--resample44.1", 44100},  {"--resample48000", 48000}, {"--resample48", 48000},
};

struct SpellingTable {
    const SpellingValue* rows;
    std::size_t count;
    int Switches::*value;
    int none;
};

template <std::size_t N>
constexpr SpellingTable table(const SpellingValue (&rows)[N], int Switches::*value, int none) {
    return {rows, N, value, none};
}

const SpellingTable kSpellingTables[] = {
    table(kBitrateRows, &Switches::bitrate, 0),
    table(kInputRateRows, &Switches::input_rate, 0),
    table(kVbrQualityRows, &Switches::vbr_quality, -1),
    table(kProgressRows, &Switches::progress_style, -1),
    table(kMaxBitrateRows, &Switches::max_bitrate, 0),
    table(kModeRows, &Switches::mode_kind, 0),
    table(kResampleRows, &Switches::resample_rate, 0),
};

// Spellings that count by being present. Only the upper-case "-PRIVATE" marks
// a file private.
const struct {
    const char* spelling;
    bool Switches::*flag;
} kFlagSpellings[] = {
    {"-vbr", &Switches::vbr},
    {"-PRIVATE", &Switches::private_flag},
    {"-p", &Switches::crc},
    {"-c", &Switches::copyright},
    {"-o", &Switches::copy},
    {"-r", &Switches::raw_input},
    {"--nores", &Switches::no_reservoir},
    {"--strictly-enforce-ISO", &Switches::strict_iso},
    {"--ABR", &Switches::abr},
    {"-GUI", &Switches::gui},
};

// The letters of the VBR rules: present with a value of their table or alone,
// never with a value outside it.
const struct {
    const char* letter;
    bool Switches::*flag;
} kLetterSpellings[] = {
    {"-V", &Switches::vbr_letter},
    {"-b", &Switches::bitrate_letter},
    {"-B", &Switches::max_bitrate_letter},
};

// Spellings that are accepted and change no setting: LAME's "-q" qualities and
// "-h", "--abr", and the requests for the help pages and the version, which the
// decision answers itself.
const char* const kQuietSpellings[] = {
    "-q0", "-q1", "-q2", "-q3", "-q4", "-q5", "-q6", "-q7", "-q8", "-q9", "-h", "--abr", "--help", "--version",
};

// What the word after a value switch must look like to be taken as its value;
// any other word is read on its own, and the switch stands alone.
enum class ValueShape {
    number,  // digits and dots: 128, 44.1
    letter,  // one letter: j
    word,    // letters only or digits only: standard, 128
    any,     // whatever follows, even "-3" or nothing
};

using ValueCheck = bool (*)(const char* value);

// Our switches that take the next word as their value. Without a check, the
// switch and its value must together form a known spelling ("-b" and "128"
// form "-b128"); with one, the value must pass it. A value that fails is
// ignored with its switch, and the line says what `valid` says.
struct ValueSwitch {
    const char* name;
    ValueShape shape;
    ValueCheck check;
    const char* valid;
    const char* TagFields::*tag;  // the ID3 field of a tag switch, or null
};

bool is_digits(const char* text, std::size_t most) {
    std::size_t length = std::strlen(text);
    if (length == 0 || length > most) return false;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

bool number_from(const char* text, std::size_t most_digits, long least, long most) {
    if (!is_digits(text, most_digits)) return false;
    long value = std::strtol(text, nullptr, 10);
    return value >= least && value <= most;
}

constexpr int kPresetAbrLowest = 8;
constexpr int kPresetAbrHighest = 320;

// LAME's presets by name; a number is an average bitrate.
const struct {
    const char* name;
    Preset preset;
} kPresetNames[] = {
    {"medium", {PresetMode::vbr, 4}},
    {"standard", {PresetMode::vbr, 2}},
    {"extreme", {PresetMode::vbr, 0}},
    {"insane", {PresetMode::cbr, 320}},
};

// Words LAME takes between "--preset" and the preset: "fast" before a name
// changes nothing in LAME 3.100; "cbr" before a bitrate asks for a constant
// bitrate that kovex does not make, so "cbr" and its bitrate are ignored.
constexpr const char kPresetFast[] = "fast";
constexpr const char kPresetCbr[] = "cbr";

bool preset_of(const char* value, Preset& preset) {
    for (const auto& named : kPresetNames) {
        if (std::strcmp(value, named.name) != 0) continue;
        preset = named.preset;
        return true;
    }
    if (!number_from(value, 3, kPresetAbrLowest, kPresetAbrHighest)) return false;
    preset = {PresetMode::abr, static_cast<int>(std::strtol(value, nullptr, 10))};
    return true;
}

bool preset_known(const char* value) {
    Preset preset;
    return preset_of(value, preset);
}

bool any_text(const char*) { return true; }

// Switches known by their whole word only, kept out of the switch text: there
// they could pass the test of another switch ("--notags" holds "-n", and
// "--big-endian" "-b"), and they count as no argument, so no rule changes.
struct WordSwitch {
    const char* word;
    void (*apply)(RunRequest& request, const char* value);
    ValueCheck check;   // non-null for a switch that takes the next word as its value
    const char* valid;  // what the valid values are
};

bool bitwidth_known(const char* value) {
    return std::strcmp(value, "8") == 0 || std::strcmp(value, "16") == 0 || std::strcmp(value, "24") == 0 ||
           std::strcmp(value, "32") == 0;
}

constexpr char kJobCountValid[] = "a count of files at once is a number from 1 to 256";
static_assert(kMostJobs == 256, "the count's valid values are named in kJobCountValid");

bool job_count_known(const char* value) { return number_from(value, 3, 1, kMostJobs); }

const WordSwitch kWordSwitches[] = {
    {"--notags", [](RunRequest& request, const char*) { request.no_tags = true; }, nullptr, nullptr},
    // LAME's switches that say what raw samples are.
    {"--signed", [](RunRequest& request, const char*) { request.raw_switches.sign = 1; }, nullptr, nullptr},
    {"--unsigned", [](RunRequest& request, const char*) { request.raw_switches.sign = -1; }, nullptr, nullptr},
    {"--big-endian", [](RunRequest& request, const char*) { request.raw_switches.endian = 1; }, nullptr, nullptr},
    {"--little-endian", [](RunRequest& request, const char*) { request.raw_switches.endian = -1; }, nullptr,
     nullptr},
    {"-x", [](RunRequest& request, const char*) { request.raw_switches.swap_bytes = !request.raw_switches.swap_bytes; },
     nullptr, nullptr},
    {"--bitwidth",
     [](RunRequest& request, const char* value) {
         request.raw_switches.bitwidth = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
     },
     bitwidth_known, "valid bit widths are 8, 16, 24 and 32"},
    // How many files a folder job runs at once: one file alone takes no count,
    // and the count is no file name.
    {kJobsLetterWord, [](RunRequest&, const char*) {}, job_count_known, kJobCountValid},
    {kJobsWord, [](RunRequest&, const char*) {}, job_count_known, kJobCountValid},
};

const WordSwitch* word_switch_named(const char* word) {
    for (const WordSwitch& word_switch : kWordSwitches)
        if (std::strcmp(word, word_switch.word) == 0) return &word_switch;
    return nullptr;
}

// ID3v2.3 keeps a year of four digits; LAME's range.
bool year_known(const char* value) { return number_from(value, 4, 1, 9999); }

// A track, or a track and the number of tracks: "3" or "3/12".
bool track_known(const char* value) {
    const char* slash = std::strchr(value, '/');
    if (slash == nullptr) return number_from(value, 4, 1, 9999);
    std::string track(value, static_cast<std::size_t>(slash - value));
    return number_from(track.c_str(), 4, 1, 9999) && number_from(slash + 1, 4, 1, 9999);
}

// A genre's name is kept as given; a number names one of ID3's 192 genres.
constexpr long kLastGenreNumber = 191;
bool genre_known(const char* value) {
    if (value[0] == '\0') return false;
    return !is_digits(value, std::strlen(value)) || number_from(value, 3, 0, kLastGenreNumber);
}

constexpr char kValidBitrates[] = "valid bitrates are 32/40/48/56/64/80/96/112/128/160/192/224/256/320";
constexpr char kPresetName[] = "--preset";

const ValueSwitch kValueSwitches[] = {
    {"-b", ValueShape::number, nullptr, kValidBitrates, nullptr},
    {"-B", ValueShape::number, nullptr, kValidBitrates, nullptr},
    {"-V", ValueShape::number, nullptr, "valid VBR qualities are 0 to 9", nullptr},
    {"-s", ValueShape::number, nullptr, "valid input sample rates are 8000/11025/12000/16000/22050/24000/32000/44100/48000/64000/88200/96000/176400/192000 "
     "or the same in kHz (44.1)", nullptr},
    {"-m", ValueShape::letter, nullptr, "valid modes are s, j, d and m", nullptr},
    {"-PROG", ValueShape::number, nullptr, "valid progress indicators are 1 and 2", nullptr},
    {"--resample", ValueShape::number, nullptr,
     "valid re-sample rates are 8000/11025/12000/16000/22050/24000/32000/44100/48000 "
     "or 8/11.025/12/16/22.05/24/32/44.1/48",
     nullptr},
    {"-q", ValueShape::number, nullptr, "valid qualities are 0 to 9", nullptr},
    {kPresetName, ValueShape::word, preset_known,
     "valid presets are medium, standard, extreme, insane, or an average bitrate from 8 to 320", nullptr},
    {"--tt", ValueShape::any, any_text, nullptr, &TagFields::title},
    {"--ta", ValueShape::any, any_text, nullptr, &TagFields::artist},
    {"--tl", ValueShape::any, any_text, nullptr, &TagFields::album},
    {"--ty", ValueShape::any, year_known, "a year is a number from 1 to 9999", &TagFields::year},
    {"--tn", ValueShape::any, track_known, "a track is a number from 1 to 9999, or track/total",
     &TagFields::track},
    {"--tg", ValueShape::any, genre_known, "a genre is a name, or a number from 0 to 191", &TagFields::genre},
    {"--tc", ValueShape::any, any_text, nullptr, &TagFields::comment},
};

const ValueSwitch* value_switch_named(const char* word) {
    for (const ValueSwitch& value_switch : kValueSwitches)
        if (std::strcmp(word, value_switch.name) == 0) return &value_switch;
    return nullptr;
}

bool fits_shape(ValueShape shape, const char* word) {
    auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    switch (shape) {
        case ValueShape::number: {
            bool digit = false;
            for (const char* c = word; *c != '\0'; ++c) {
                if (*c != '.' && (*c < '0' || *c > '9')) return false;
                digit = digit || *c != '.';
            }
            return digit;
        }
        case ValueShape::letter:
            return is_letter(word[0]) && word[1] == '\0';
        case ValueShape::word: {
            if (is_digits(word, std::strlen(word))) return true;
            for (const char* c = word; *c != '\0'; ++c)
                if (!is_letter(*c)) return false;
            return word[0] != '\0';
        }
        case ValueShape::any:
            return true;
    }
    return false;
}

}  // namespace

// Switches of LAME's command-line encoder that take their value as the next
// word. kovex acts on none of them; their values are never file names.
const LameValueSwitch kLameValueSwitches[] = {
    {"--scale", LameSource::longhelp},          {"--scale-l", LameSource::longhelp},
    {"--scale-r", LameSource::longhelp},        {"--gain", LameSource::longhelp},
    {"--nogapout", LameSource::longhelp},       {"--out-dir", LameSource::longhelp},
    {"--bitwidth", LameSource::longhelp},       {"--comp", LameSource::longhelp},
    {"--disptime", LameSource::longhelp},       {"--abr", LameSource::longhelp},
    {"-e", LameSource::longhelp},               {"--buffer-constraint", LameSource::longhelp},
    {"--lowpass", LameSource::longhelp},        {"--lowpass-width", LameSource::longhelp},
    {"--highpass", LameSource::longhelp},       {"--highpass-width", LameSource::longhelp},
    {"--ti", LameSource::longhelp},             {"--tv", LameSource::longhelp},
    {"--pad-id3v2-size", LameSource::longhelp}, {"--athtype", LameSource::lame},
    {"--athlower", LameSource::lame},           {"--ns-bass", LameSource::lame},
    {"--ns-alto", LameSource::lame},            {"--ns-treble", LameSource::lame},
    {"--ns-sfb21", LameSource::lame},           {"--interch", LameSource::lame},
    {"--substep", LameSource::lame},            {"--priority", LameSource::other_builds},
    {"--cwlimit", LameSource::other_builds},
};
const std::size_t kLameValueSwitchCount = sizeof kLameValueSwitches / sizeof kLameValueSwitches[0];

bool takes_value_word(const char* word) {
    for (const LameValueSwitch& lame : kLameValueSwitches)
        if (std::strcmp(word, lame.name) == 0) return true;
    return value_switch_named(word) != nullptr;
}

namespace {

bool is_lame_value_switch(const char* word) {
    for (const LameValueSwitch& lame : kLameValueSwitches)
        if (std::strcmp(word, lame.name) == 0) return true;
    return false;
}

bool is_standard_stream(const char* word) { return std::strcmp(word, kStandardStream) == 0; }

bool is_tag_switch(const ValueSwitch* value_switch) { return value_switch != nullptr && value_switch->tag != nullptr; }

}  // namespace

bool known_spelling(const char* word) {
    if (word[0] != '-') return false;
    for (const SpellingTable& spelling_table : kSpellingTables)
        for (std::size_t row = 0; row < spelling_table.count; ++row)
            if (std::strcmp(word, spelling_table.rows[row].spelling) == 0) return true;
    for (const auto& flag : kFlagSpellings)
        if (std::strcmp(word, flag.spelling) == 0) return true;
    for (const char* quiet : kQuietSpellings)
        if (std::strcmp(word, quiet) == 0) return true;
    const ValueSwitch* value_switch = value_switch_named(word);
    return value_switch != nullptr && !is_tag_switch(value_switch);
}

namespace {

// Everything the decision reads off the words, in one pass.
struct WordAnalysis {
    std::vector<WordKind> kinds;
    std::vector<std::string> spellings;  // of the switch words, in order
    std::vector<IgnoredWord> ignored;
    std::vector<std::pair<const char* TagFields::*, const char*>> tags;
    std::vector<std::pair<const WordSwitch*, const char*>> word_switches;  // with their values
};

// A one-word form such as "-V10" or "-b144": one of our value switches with a
// value outside its table joined on. Null when the word is no such form.
const ValueSwitch* joined_value_outside_table(const char* word) {
    for (const ValueSwitch& value_switch : kValueSwitches) {
        if (value_switch.check != nullptr) continue;
        std::size_t name_length = std::strlen(value_switch.name);
        if (std::strncmp(word, value_switch.name, name_length) != 0 || word[name_length] == '\0') continue;
        if (fits_shape(value_switch.shape, word + name_length)) return &value_switch;
    }
    return nullptr;
}

void note_unknown(WordAnalysis& analysis, const char* word) {
    for (const IgnoredWord& earlier : analysis.ignored)
        if (earlier.value == nullptr && std::strcmp(earlier.word, word) == 0) return;
    analysis.ignored.push_back({word, nullptr, nullptr});
}

WordAnalysis analyse_words(int count, const char* const* arguments) {
    WordAnalysis analysis;
    analysis.kinds.assign(static_cast<std::size_t>(count), WordKind::file_name);
    std::vector<std::string> word_spellings(static_cast<std::size_t>(count));
    const ValueSwitch* pending = nullptr;  // our value switch the previous word was
    std::size_t pending_at = 0;            // and where it stands
    bool lame_pending = false;             // LAME's value switch the previous word was
    bool preset_cbr_pending = false;       // "--preset cbr": its bitrate goes with it
    const WordSwitch* word_pending = nullptr;  // a word switch that takes this word as its value
    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        const char* word = arguments[i];
        WordKind& kind = analysis.kinds[at];
        const ValueSwitch* value_switch = pending;
        const std::size_t before = pending_at;
        pending = nullptr;
        if (word_pending != nullptr) {
            const WordSwitch* taking = word_pending;
            word_pending = nullptr;
            kind = WordKind::value;
            if (taking->check(word)) {
                analysis.word_switches.push_back({taking, word});
            } else {
                analysis.kinds[at - 1] = WordKind::ignored;
                kind = WordKind::ignored;
                analysis.ignored.push_back({taking->word, word, taking->valid});
            }
            continue;
        }
        if (lame_pending) {
            lame_pending = false;
            kind = WordKind::value;
            continue;
        }
        if (preset_cbr_pending) {
            preset_cbr_pending = false;
            if (fits_shape(ValueShape::number, word)) {
                kind = WordKind::ignored;
                continue;
            }
        }
        if (value_switch != nullptr && fits_shape(value_switch->shape, word)) {
            const bool preset = std::strcmp(value_switch->name, kPresetName) == 0;
            if (preset && std::strcmp(word, kPresetFast) == 0) {
                kind = WordKind::switch_argument;
                pending = value_switch;
                pending_at = before;
                continue;
            }
            bool valid = value_switch->check != nullptr
                             ? value_switch->check(word)
                             : known_spelling((std::string(value_switch->name) + word).c_str());
            if (!valid) {
                for (std::size_t j = before; j < at; ++j) analysis.kinds[j] = WordKind::ignored;
                word_spellings[before].clear();
                kind = WordKind::ignored;
                analysis.ignored.push_back({value_switch->name, word, value_switch->valid});
                preset_cbr_pending = preset && std::strcmp(word, kPresetCbr) == 0;
                continue;
            }
            if (value_switch->tag != nullptr) {
                kind = WordKind::value;
                analysis.tags.push_back({value_switch->tag, word});
                continue;
            }
            kind = WordKind::switch_argument;
            word_spellings[before].clear();
            word_spellings[at] = std::string(value_switch->name) + word;
            continue;
        }
        if (word[0] == '\0') {
            kind = WordKind::empty;
            continue;
        }
        if (is_standard_stream(word) || word[0] != '-') continue;  // a file name
        if (const WordSwitch* whole = word_switch_named(word)) {
            kind = WordKind::word_switch;
            if (whole->check != nullptr && i + 1 < count) {
                word_pending = whole;
            } else if (whole->check == nullptr) {
                analysis.word_switches.push_back({whole, nullptr});
            }
            continue;
        }
        const ValueSwitch* named = value_switch_named(word);
        if (is_tag_switch(named)) {
            kind = WordKind::tag_switch;
            pending = named;
            pending_at = at;
            continue;
        }
        if (known_spelling(word)) {
            kind = WordKind::switch_argument;
            word_spellings[at] = word;
            pending = named;
            pending_at = at;
            lame_pending = named == nullptr && is_lame_value_switch(word);
            continue;
        }
        if (word[1] == '\0') continue;  // a lone "-" is standard input or output
        const ValueSwitch* joined = joined_value_outside_table(word);
        if (joined != nullptr) {
            kind = WordKind::ignored;
            analysis.ignored.push_back({joined->name, word + std::strlen(joined->name), joined->valid});
            continue;
        }
        kind = WordKind::unknown_switch;
        note_unknown(analysis, word);
        lame_pending = is_lame_value_switch(word);
    }
    for (const std::string& spelling : word_spellings)
        if (!spelling.empty()) analysis.spellings.push_back(spelling);
    return analysis;
}

// Only switch words count: a switch spelling inside the program's path, a
// file name (live-rec.wav, ~/my-progs/) or a tag's text must not change the run.
bool join_spellings(const std::vector<std::string>& spellings, CommandText& command_text) {
    std::size_t length = 0;
    bool complete = true;
    command_text.spellings.clear();
    for (const std::string& spelling : spellings) {
        if (spelling.size() > kCommandTextCapacity - length) {
            complete = false;
            break;
        }
        std::memcpy(command_text.text + length, spelling.data(), spelling.size());
        length += spelling.size();
        command_text.spellings.push_back(spelling);
    }
    std::memset(command_text.text + length, 0, sizeof command_text.text - length);
    command_text.complete = complete;
    return complete;
}

// Unknown switches, tag switches, ignored switches and the values they take
// name no file and change nothing: naming looks at the other words only, in their order.
ArgumentChoice choose_names(const std::vector<WordKind>& kinds, int count) {
    std::vector<int> words;
    for (int i = 0; i < count; ++i) {
        WordKind kind = kinds[static_cast<std::size_t>(i)];
        if (kind == WordKind::switch_argument || kind == WordKind::file_name) words.push_back(i);
    }
    auto is_name = [&](std::size_t word) {
        return word < words.size() && kinds[static_cast<std::size_t>(words[word])] == WordKind::file_name;
    };
    std::size_t input = 0;
    while (input < words.size() && !is_name(input)) ++input;
    if (input == words.size())
        return {count == 1 ? NamingOutcome::refused_switch : NamingOutcome::refused_switches, -1, -1};
    int output = is_name(input + 1) ? words[input + 1] : words[input];
    return {NamingOutcome::named, words[input], output};
}

ArgumentChoice choose_names_of(const std::vector<WordKind>& kinds, int count) {
    // An empty word is a slip (an unset variable, a stray pair of quotes), never a name.
    for (WordKind kind : kinds)
        if (kind == WordKind::empty) return {NamingOutcome::empty_argument, -1, -1};
    return choose_names(kinds, count);
}

NamingOutcome accept_names(const ArgumentChoice& choice, const char* const* arguments,
                           const CommandText& command_text, FileNames& names) {
    if (choice.outcome != NamingOutcome::named) return choice.outcome;
    // A user's switches are never dropped in silence.
    if (!command_text.complete) return NamingOutcome::refused_switches;
    const char* input = arguments[choice.input_index];
    const char* output = arguments[choice.output_index];
    // Both names, and the output with its extension, must fit their 255-byte fields.
    if (std::strlen(input) > kNameCapacity || std::strlen(output) > kNameCapacity ||
        derived_output_length(output) > kNameCapacity)
        return NamingOutcome::name_too_long;
    std::snprintf(names.input_name, sizeof names.input_name, "%s", input);
    std::snprintf(names.output_name, sizeof names.output_name, "%s", output);
    derive_output_name(names.output_name);
    return NamingOutcome::named;
}

bool starts_with_letter(const std::string& spelling, const char* letter) {
    std::size_t length = std::strlen(letter);
    return spelling.compare(0, length, letter) == 0 &&
           (spelling.size() == length || (spelling[length] >= '0' && spelling[length] <= '9'));
}

// Several presets: the later row of kPresetNames wins, and any bitrate over a
// name, the highest bitrate over the others, whatever their order.
Preset preset_of_spellings(const CommandText& command_text) {
    Preset chosen{PresetMode::none, 0};
    int chosen_rank = -1;
    const std::size_t prefix = sizeof kPresetName - 1;
    for (const std::string& spelling : command_text.spellings) {
        if (spelling.size() <= prefix || spelling.compare(0, prefix, kPresetName) != 0) continue;
        Preset preset;
        if (!preset_of(spelling.c_str() + prefix, preset)) continue;
        int rank = preset.mode == PresetMode::abr ? 100 + preset.value : 0;
        for (int row = 0; row < static_cast<int>(sizeof kPresetNames / sizeof kPresetNames[0]); ++row)
            if (spelling.compare(prefix, std::string::npos, kPresetNames[row].name) == 0) rank = row;
        if (rank > chosen_rank) {
            chosen = preset;
            chosen_rank = rank;
        }
    }
    return chosen;
}

RunKind run_kind_of(const CommandText& command_text, NamingOutcome naming) {
    if (switch_present(command_text, "--help")) return RunKind::help;
    if (switch_present(command_text, "--version")) return RunKind::version;
    // With file names, "-h" is LAME's quality switch; alone it asks for help.
    bool names_nothing = naming == NamingOutcome::refused_switch || naming == NamingOutcome::refused_switches;
    if (names_nothing && switch_present(command_text, "-h")) return RunKind::help;
    return RunKind::encode;
}

}  // namespace

std::vector<WordKind> classify_words(int count, const char* const* arguments) {
    return analyse_words(count, arguments).kinds;
}

bool build_command_text(int argument_count, const char* const* arguments, CommandText& command_text) {
    return join_spellings(analyse_words(argument_count, arguments).spellings, command_text);
}

bool switch_present(const CommandText& command_text, const char* spelling) {
    for (const std::string& given : command_text.spellings)
        if (given == spelling) return true;
    return false;
}

bool raw_input_requested(const CommandText& command_text) { return switch_present(command_text, "-r"); }

Switches read_switches(const CommandText& command_text) {
    Switches switches{};
    for (const SpellingTable& spelling_table : kSpellingTables) {
        switches.*spelling_table.value = spelling_table.none;
        for (std::size_t row = 0; row < spelling_table.count; ++row) {
            if (switch_present(command_text, spelling_table.rows[row].spelling))
                switches.*spelling_table.value = spelling_table.rows[row].value;
        }
    }
    for (const auto& spelling : kFlagSpellings) switches.*spelling.flag = switch_present(command_text, spelling.spelling);
    for (const auto& letter : kLetterSpellings)
        for (const std::string& spelling : command_text.spellings)
            switches.*letter.flag = switches.*letter.flag || starts_with_letter(spelling, letter.letter);
    switches.preset = preset_of_spellings(command_text);
    return switches;
}

ArgumentChoice classify_arguments(int count, const char* const* arguments) {
    return choose_names_of(classify_words(count, arguments), count);
}

NamingOutcome accept_file_names(int count, const char* const* arguments, const CommandText& command_text,
                                FileNames& names) {
    return accept_names(classify_arguments(count, arguments), arguments, command_text, names);
}

NamingOutcome decide_command_line(int count, const char* const* arguments, RunRequest& request) {
    const WordAnalysis analysis = analyse_words(count, arguments);
    CommandText command_text;
    join_spellings(analysis.spellings, command_text);
    const ArgumentChoice choice = choose_names_of(analysis.kinds, count);
    const NamingOutcome outcome = accept_names(choice, arguments, command_text, request.names);
    request.kind = run_kind_of(command_text, choice.outcome);
    request.switches = read_switches(command_text);
    // Unknown switches, tag switches, ignored switches and their values change
    // nothing, so they do not count either where the rules ask how many arguments were given.
    request.argument_count = 1;
    for (WordKind kind : analysis.kinds)
        if (kind == WordKind::switch_argument || kind == WordKind::file_name) ++request.argument_count;

    request.tags = TagFields{};
    for (const auto& tag : analysis.tags) request.tags.*tag.first = tag.second;
    request.ignored = analysis.ignored;
    request.raw_switches = RawSwitches{};
    request.no_tags = false;
    for (const auto& given : analysis.word_switches) given.first->apply(request, given.second);
    // Known even when the names are refused, so that no refusal reaches an MP3 stream.
    request.mp3_to_standard_output = choice.outcome == NamingOutcome::named &&
                                     is_standard_stream(arguments[choice.output_index]);
    request.input_is_standard_input = choice.outcome == NamingOutcome::named &&
                                      is_standard_stream(arguments[choice.input_index]);
    // Standard input is read once, as it comes: there is no file to read tags from.
    request.tags_from_input = outcome == NamingOutcome::named && !request.input_is_standard_input &&
                              !request.switches.raw_input && !request.no_tags;
    return outcome;
}

bool any_tag(const TagFields& tags) {
    for (const ValueSwitch& value_switch : kValueSwitches)
        if (value_switch.tag != nullptr && tags.*value_switch.tag != nullptr) return true;
    return false;
}
