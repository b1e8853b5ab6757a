// The command line turned, once, into what the run needs: the two file names
// and what the switches say. Nothing below this decision sees the command text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decisions/audio_format.h"
#include "tagger_interface/id3_tagger_api.h"

constexpr std::size_t kCommandTextCapacity = 299;
constexpr std::size_t kNameCapacity = 254;

// The switch words in their known spellings ("-b" followed by "128" is the
// one spelling "-b128"), in the order given.
struct CommandText {
    char text[kCommandTextCapacity + 1];  // the spellings joined without separators
    bool complete;                        // false when they did not all fit
    std::vector<std::string> spellings;   // each whole, as far as `text` holds them
};

struct FileNames {
    char input_name[kNameCapacity + 1];
    char output_name[kNameCapacity + 1];
};

// A preset of LAME's: a VBR quality, a constant bitrate, or an average bitrate.
enum class PresetMode { none, vbr, cbr, abr };
struct Preset {
    PresetMode mode;
    int value;  // the VBR quality, or the bitrate in kbps
};

// What the switches say. Each known spelling counts when it is one of the
// command's switch words; where a table of spellings gives a value, the last
// present row's value is kept (0, or -1 where 0 is a value, when none is present).
struct Switches {
    bool vbr;                 // "-vbr"
    bool vbr_letter;          // "-V", alone or with its value
    bool bitrate_letter;      // "-b", alone or with its value
    bool max_bitrate_letter;  // "-B", alone or with its value
    int bitrate;              // "-b32" ... "-b320"
    int input_rate;           // "-s8000" ... "-s192000", or the same rates in kHz ("-s44.1")
    bool private_flag;        // "-PRIVATE"
    bool crc;                 // "-p"
    bool copyright;           // "-c"
    bool copy;                // "-o": not original
    int vbr_quality;          // "-V0" ... "-V9", or -1
    int progress_style;       // "-PROG1" bar, "-PROG2" statistics, or -1
    int max_bitrate;          // "-B32" ... "-B320"
    int mode_kind;            // "-ms", "-mj", "-mm", "-md"
    bool no_reservoir;        // "--nores"
    bool strict_iso;          // "--strictly-enforce-ISO"
    bool raw_input;           // "-r"
    bool abr;                 // "--ABR"
    int resample_rate;        // "--resample8000" ... "--resample48", both forms
    bool gui;                 // "-GUI"
    Preset preset;            // "--preset medium|standard|extreme|insane|8...320"
};

// The text of the ID3 fields the tag switches give (--tt title, --ta artist,
// --tl album, --ty year, --tn track, --tg genre, --tc comment); null where none is given.
using TagFields = Id3TagFields;

bool any_tag(const TagFields& tags);

// How many files a folder job encodes at once; a run of one file steps over the count.
constexpr char kJobsWord[] = "--jobs";
constexpr char kJobsLetterWord[] = "-j";
constexpr unsigned kMostJobs = 256;

// "-" names standard input as the input, standard output as the output.
constexpr const char kStandardStream[] = "-";

enum class NamingOutcome {
    named,
    refused_switch,
    refused_switches,
    name_too_long,
    empty_argument,
};

// What the run is asked to do.
enum class RunKind { encode, help, version };

// A word the run steps over, with the line it gets on standard error: an
// unknown switch (no value), or a switch whose value is outside its table.
struct IgnoredWord {
    const char* word;
    const char* value;  // null for an unknown switch
    const char* valid;  // what the valid values are; null for an unknown switch
};

struct RunRequest {
    RunKind kind;
    FileNames names;
    Switches switches;
    TagFields tags;
    int argument_count;  // the switch words and file names; the program's own path counts as one
    std::vector<IgnoredWord> ignored;  // in the order given; each unknown switch once
    RawSwitches raw_switches;          // what raw input's samples are
    bool input_is_standard_input;
    bool mp3_to_standard_output;  // then every screen text goes to standard error
    bool no_tags;                 // "--notags": nothing of the input's own tags is carried
    // The input is a file by name, read as audio rather than raw samples, and
    // "--notags" is absent: its own tags go into the MP3 under the tag switches'.
    bool tags_from_input;
};

// The whole decision: the names and the switches, or why the command line is
// refused. `arguments` excludes the program's path; there is at least one.
NamingOutcome decide_command_line(int count, const char* const* arguments, RunRequest& request);

// The pieces of the decision.

// What each word of the command line is. A word is a switch argument when it
// begins with "-" and is a known spelling, or when it is the value right
// after one of our value switches and the two form a known spelling. A value
// of ours outside its table is ignored together with its switch; a word of
// two or more characters that begins with "-" and is no known spelling is an
// unknown switch; the word after a tag switch or one of LAME's value switches
// is that switch's value; every other word is a file name. A word switch
// ("--notags", LAME's raw-format switches) is known by the whole word, never
// joins the switch text and counts as no argument, so it changes no rule.
enum class WordKind { switch_argument, file_name, unknown_switch, tag_switch, value, ignored, empty, word_switch };
std::vector<WordKind> classify_words(int count, const char* const* arguments);

// True for a whole word that is a known switch spelling on its own.
bool known_spelling(const char* word);

// Joins the spellings of the switch words among `arguments` in order; false,
// with the text cut before the first that does not fit, when they exceed its capacity.
bool build_command_text(int argument_count, const char* const* arguments, CommandText& command_text);

// True when the spelling is one of the switch words.
bool switch_present(const CommandText& command_text, const char* spelling);

// True when "-r" is one of the switch words.
bool raw_input_requested(const CommandText& command_text);

Switches read_switches(const CommandText& command_text);

struct ArgumentChoice {
    NamingOutcome outcome;
    int input_index;  // into the arguments after the program's path
    int output_index;
};

// Picks which arguments name the input and output.
ArgumentChoice classify_arguments(int count, const char* const* arguments);

// Classifies, checks that the switches fit the command text and the names fit
// their fields (with the output's extension), copies the names and gives the
// output its extension.
NamingOutcome accept_file_names(int count, const char* const* arguments, const CommandText& command_text,
                                FileNames& names);

// The value switches of LAME's command-line encoder that kovex knows by name
// only: the word after each is that switch's value and never a file name.
enum class LameSource {
    longhelp,      // listed by `lame --longhelp`
    lame,          // taken by the lame program, though not listed there
    other_builds,  // of LAME builds for other systems or older versions
};
struct LameValueSwitch {
    const char* name;
    LameSource source;
};
extern const LameValueSwitch kLameValueSwitches[];
extern const std::size_t kLameValueSwitchCount;

// True for a switch, ours or LAME's, whose value is the next word.
bool takes_value_word(const char* word);
