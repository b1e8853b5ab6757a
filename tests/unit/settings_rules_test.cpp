// The settings rules, called directly: command line and header in, both records out.
// Each case states only how the result differs from the records' defaults; every
// other byte of the engine record and every other run setting must keep its default.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "decisions/command_line.h"
#include "decisions/engine_record.h"
#include "decisions/job_request.h"
#include "decisions/run_settings.h"
#include "decisions/settings_rules.h"
#include "decisions/audio_format.h"

namespace {

// What the reader says of a 16-bit PCM WAV file.
AudioInfo wav(uint32_t channels, uint32_t rate) {
    // Builds the AudioInfo the reader reports for an opened, seekable file with the given channels
    // and rate; every other field keeps its default.
    AudioInfo probe;
    probe.opened = true;
    probe.seekable = true;
    probe.channels = channels;
    probe.sample_rate = rate;
    probe.frames = 1000;
    return probe;
}

const AudioInfo kStereo44 = wav(2, 44100);
const AudioInfo kMono44 = wav(1, 44100);
const AudioInfo kStereo48 = wav(2, 48000);
const AudioInfo kStereo32 = wav(2, 32000);
// Raw samples without a header: nothing is known of their channels.
const AudioInfo kRawHeaderless = AudioInfo{};

using Expectation = void (*)(EngineConfig& config, RunSettings& settings);

// One settings case: the arguments after the program's path, the header the reader reports, and a
// function that edits the default records into the expected ones. Only the fields that differ from
// the defaults are set by it.
struct Case {
    const char* why;
    std::vector<std::string> args;  // after the program's path
    AudioInfo probe;
    Expectation expect;
};

// Sets the same bitrate in both records. It leaves effective_bitrate alone, so each caller sets
// that itself where it changes.
void bitrate(EngineConfig& c, RunSettings& s, int kbps) {
    c.bitrate = kbps;
    s.bitrate = kbps;
}

// What "-vbr" stores besides the bitrate: VBR on with the header, the engine's
// maximum 320 while the shown one stays at 256, and the floor when raised.
void vbr_switch(EngineConfig& c, RunSettings& s, int kbps, uint32_t engine_maximum, bool floor_raised) {
    bitrate(c, s, kbps);
    c.max_bitrate = engine_maximum;
    s.max_bitrate = 256;
    c.vbr_flag = 1;
    s.vbr_flag = 1;
    c.vbr_header_flag = 1;
    c.vbr_quality = 0;
    // fixed_flag is 1 only when the floor raised the minimum: -vbr alone and -vbr -b64 pass true,
    // while -b80 (already at the floor) and -B256 (no floor) pass false.
    s.fixed_flag = floor_raised ? 1 : 0;
    s.effective_bitrate = 256;
}

// A VBR preset: LAME's quality with LAME's own bounds, 32 to 320.
void preset_vbr(EngineConfig& c, RunSettings& s, int quality) {
    // Unlike vbr_switch, this leaves vbr_header_flag at its default, and both records carry the
    // same quality and the 320 maximum. The effective bitrate is that maximum.
    bitrate(c, s, 32);
    c.max_bitrate = 320;
    s.max_bitrate = 320;
    c.vbr_flag = 1;
    s.vbr_flag = 1;
    c.vbr_quality = quality;
    s.vbr_quality = quality;
    s.effective_bitrate = 320;
}

// An average-bitrate preset: the engine is given LAME's preset number, the
// average and the ABR field.
void preset_abr(EngineConfig& c, RunSettings& s, int kbps) {
    // The effective bitrate is the average itself. The preset number and the abr field are set
    // only in the engine record; RunSettings has neither.
    bitrate(c, s, kbps);
    s.effective_bitrate = kbps;
    c.abr = 1;
    c.preset = kbps;
}

// The engine's mode constant and the run settings' mode kind are separate numbering schemes, so
// each case sets both.
void mode(EngineConfig& c, RunSettings& s, int32_t engine_mode, int mode_kind) {
    c.mode = engine_mode;
    s.mode_kind = mode_kind;
}

// The input rate goes into both records, as an int in RunSettings. The output rate exists only in
// the engine record.
void rates(EngineConfig& c, RunSettings& s, uint32_t input, uint32_t output) {
    c.input_rate = input;
    c.output_rate = output;
    s.input_rate = static_cast<int>(input);
}

// Every expect function runs on records from init_engine_config and init_run_settings with
// effective_bitrate 192. So a lambda that does nothing means the line gives exactly the defaults.
const Case kCases[] = {
    // --- defaults and the single-argument reset ---
    {"two names and no switch: the defaults", {"in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig&, RunSettings&) {}},
    {"the input alone: the reset stores engine VBR quality 0, not 4", {"in.wav"}, kStereo44,
     [](EngineConfig& c, RunSettings&) { c.vbr_quality = 0; }},
    {"a mono file alone stays Mono through the reset, then gets the mono default", {"in.wav"}, kMono44,
     [](EngineConfig& c, RunSettings& s) {
         // With only an input named, the reset stores engine VBR quality 0, so even a plain lone
         // name differs from the defaults here.
         c.vbr_quality = 0;
         mode(c, s, kEngineModeMono, kModeMono);
         bitrate(c, s, 96);  // the effective bitrate (192) was taken before
     }},
    {"a mono file alone whose name says -ms is still Mono: a name is no switch",
     {"x-ms.wav"}, kMono44,
     [](EngineConfig& c, RunSettings& s) {
         c.vbr_quality = 0;
         // The - inside x-ms.wav is part of a file name, so no -ms switch is seen and the mono
         // header's mode stands.
         mode(c, s, kEngineModeMono, kModeMono);
         bitrate(c, s, 96);
     }},
    {"spellings inside the lone name take no part; the header's rate still follows the reset",
     {"a-b64-V5-c-PRIVATE-o-ms.wav"}, kStereo48,
     [](EngineConfig& c, RunSettings& s) {
         c.vbr_quality = 0;
         // None of -b64, -V5, -c, -PRIVATE, -o or -ms inside the name acts; only the 48 kHz header
         // changes the rates, to 48000 in and out.
         rates(c, s, 48000, 48000);
     }},

    // --- bitrate table: row order, substrings, separate values ---
    {"-b64 then -b128: the later row wins", {"-b64", "-b128", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 128);
         // The effective bitrate follows -b too, which is why the 44.1 kHz input needs no
         // down-sampling at 128.
         s.effective_bitrate = 128;
     }},
    {"-b128 then -b64: still the later row, not the later argument", {"-b128", "-b64", "in.wav", "out.mp3"},
     kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         // The bitrate table is walked in its own row order, so -b128 wins here too even though
         // -b64 comes after it on the line.
         bitrate(c, s, 128);
         s.effective_bitrate = 128;
     }},
    {"-b320 holds -b32 and wins by coming later", {"-b320", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         // The word -b320 holds -b32 as well, so both rows match. The 320 row comes later and sets
         // the result, with no down-sampling.
         bitrate(c, s, 320);
         s.effective_bitrate = 320;
     }},
    // The words once joined into "-b320"; a word after a whole spelling is now a file name.
    {"-b32 followed by an argument 0: 32 kbps, the 0 names a file", {"-b32", "0", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 32);
         s.effective_bitrate = 32;
         // 32 kbps stereo at 44.1 kHz falls in the 11025 row of the down-sampling table.
         c.output_rate = 11025;
     }},
    {"-b then 128 as separate arguments", {"-b", "128", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 128);
         s.effective_bitrate = 128;
     }},
    // Once "-b" still counted and kept the 192 of the defaults; a value outside the table
    // now takes its switch with it, so the mono default applies as with no -b at all.
    {"-b 100 has no row, and the pair counts for nothing: the mono default", {"-b", "100", "in.wav", "out.mp3"},
     kMono44,
     [](EngineConfig& c, RunSettings& s) {
         mode(c, s, kEngineModeMono, kModeMono);
         // bitrate becomes the mono default 96 while effective_bitrate keeps 192. The mono default
         // changes only the bitrate, after the effective rate has already chosen the down-sampling
         // row.
         bitrate(c, s, 96);
     }},
    {"-b alone still blocks the mono default", {"-b", "in.wav", "out.mp3"}, kMono44,
     [](EngineConfig& c, RunSettings& s) { mode(c, s, kEngineModeMono, kModeMono); }},
    {"-V 10 is not -V1: no VBR, no quality", {"-V", "10", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig&, RunSettings&) {}},
    {"-b 3200 is not -b320", {"-b", "3200", "in.wav", "out.mp3"}, kStereo44, [](EngineConfig&, RunSettings&) {}},

    // --- channel rule, mode table, mono default ---
    {"a mono file with two names: 96 kbps, rate kept since 192 steered the down-sampling",
     {"in.wav", "out.mp3"}, kMono44,
     [](EngineConfig& c, RunSettings& s) {
         mode(c, s, kEngineModeMono, kModeMono);
         // The effective 192 matches no down-sampling row, so the 44.1 kHz output rate stays at
         // its default.
         bitrate(c, s, 96);
     }},
    {"a mono file with -b128 keeps 128", {"-b128", "in.wav", "out.mp3"}, kMono44,
     [](EngineConfig& c, RunSettings& s) {
         mode(c, s, kEngineModeMono, kModeMono);
         bitrate(c, s, 128);
         s.effective_bitrate = 128;
     }},
    {"channel byte 0 says nothing: not taken for mono", {"in.wav", "out.mp3"}, wav(0, 44100),
     [](EngineConfig&, RunSettings&) {}},
    {"-ms on a mono file: the mode table comes after the header", {"-ms", "in.wav", "out.mp3"}, kMono44,
     [](EngineConfig& c, RunSettings& s) { mode(c, s, kEngineModeStereo, kModeStereo); }},
    {"-mm over -mj, whatever the argument order", {"-mm", "-mj", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         mode(c, s, kEngineModeMono, kModeMono);
         // -mm makes even a stereo file mono, and then the mono default of 96 applies as it would
         // for a mono header.
         bitrate(c, s, 96);
     }},
    {"-md over -mm, -mj and -ms", {"-md", "-mm", "-mj", "-ms", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) { mode(c, s, kEngineModeDualChannel, kModeDualChannel); }},
    {"-mj over -ms", {"-mj", "-ms", "in.wav", "out.mp3"}, kMono44,
     [](EngineConfig& c, RunSettings& s) { mode(c, s, kEngineModeJointStereo, kModeJointStereo); }},
    {"raw data without a header: stereo, whatever its 23rd byte holds", {"-r", "-s48000", "in.raw", "out.mp3"},
     kRawHeaderless, [](EngineConfig& c, RunSettings& s) { rates(c, s, 48000, 48000); }},
    {"raw input that begins with a mono WAV header takes its channel count", {"-r", "-s48000", "in.wav", "out.mp3"},
     kMono44,
     [](EngineConfig& c, RunSettings& s) {
         mode(c, s, kEngineModeMono, kModeMono);
         bitrate(c, s, 96);
         // With -r the rate comes from -s48000, yet the mono header's channel count is still taken
         // and brings the mono default.
         rates(c, s, 48000, 48000);
     }},

    // --- automatic down-sampling: one case per row, and the edges just outside ---
    {"32 kbps stereo: 11025", {"-b32", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 32);
         s.effective_bitrate = 32;
         c.output_rate = 11025;
     }},
    {"48 kbps, the second bitrate of its row: 16000", {"-b48", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 48);
         s.effective_bitrate = 48;
         // 48 kbps is the second bitrate of the 16000 row, so both its bitrates map to that rate.
         c.output_rate = 16000;
     }},
    {"56 kbps: 22050", {"-b56", "in.wav", "out.mp3"}, kStereo32,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 56);
         s.effective_bitrate = 56;
         // With a 32 kHz input both records store 32000 in, and 56 kbps lowers the output to
         // 22050.
         rates(c, s, 32000, 22050);
     }},
    {"96 kbps on 48 kHz: 32000", {"-b96", "in.wav", "out.mp3"}, kStereo48,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 96);
         s.effective_bitrate = 96;
         // 96 kbps lowers a 48 kHz input to 32000.
         rates(c, s, 48000, 32000);
     }},
    {"80 kbps on 32 kHz input leaves 32000", {"-b80", "in.wav", "out.mp3"}, kStereo32,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 80);
         s.effective_bitrate = 80;
         // 80 kbps on a 32 kHz input leaves the output at 32000, which rates records explicitly
         // since it differs from the default.
         rates(c, s, 32000, 32000);
     }},
    {"112 kbps on 48 kHz: 44100", {"-b112", "in.wav", "out.mp3"}, kStereo48,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 112);
         s.effective_bitrate = 112;
         // 112 kbps lowers only a 48 kHz input, to 44100.
         rates(c, s, 48000, 44100);
     }},
    {"112 kbps on 44.1 kHz: unchanged, that row needs 48 kHz", {"-b112", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 112);
         // At 44.1 kHz no row matches 112 kbps, so only the bitrate fields differ from the
         // defaults.
         s.effective_bitrate = 112;
     }},
    {"32 kbps mono: 22050, not the stereo row's 11025", {"-b32", "in.wav", "out.mp3"}, kMono44,
     [](EngineConfig& c, RunSettings& s) {
         mode(c, s, kEngineModeMono, kModeMono);
         bitrate(c, s, 32);
         s.effective_bitrate = 32;
         // The mono rows are separate: 32 kbps on one channel gives 22050, where stereo gave
         // 11025.
         c.output_rate = 22050;
     }},
    {"40 kbps mono: 32000", {"-b40", "in.wav", "out.mp3"}, kMono44,
     [](EngineConfig& c, RunSettings& s) {
         mode(c, s, kEngineModeMono, kModeMono);
         bitrate(c, s, 40);
         s.effective_bitrate = 40;
         // 40 kbps on one channel gives 32000.
         c.output_rate = 32000;
     }},
    {"56 kbps mono: unchanged, the mono rows end at 48", {"-b56", "in.wav", "out.mp3"}, kMono44,
     [](EngineConfig& c, RunSettings& s) {
         mode(c, s, kEngineModeMono, kModeMono);
         bitrate(c, s, 56);
         // No mono row holds 56, so the output rate stays at its default.
         s.effective_bitrate = 56;
     }},

    // --- VBR: the bitrate pair, the quality table, the floor ---
    {"-V5 alone: 32 to 256, quality 5, no header, no down-sampling, no floor", {"-V5", "in.wav", "out.mp3"},
     kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 32);
         c.max_bitrate = 256;
         s.max_bitrate = 256;
         c.vbr_flag = 1;
         s.vbr_flag = 1;
         c.vbr_quality = 5;
         s.vbr_quality = 5;
         // -V5 sets the 32 to 256 pair and quality 5 in both records, and the effective bitrate
         // becomes the maximum 256. That 256 matches no down-sampling row, and no VBR header flag
         // is set.
         s.effective_bitrate = 256;
     }},
    {"-V2 and -V7: the higher digit's row comes later", {"-V7", "-V2", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 32);
         c.max_bitrate = 256;
         s.max_bitrate = 256;
         c.vbr_flag = 1;
         s.vbr_flag = 1;
         c.vbr_quality = 7;
         // The quality rows go in digit order, so -V7 wins over -V2 whichever comes first.
         s.vbr_quality = 7;
         s.effective_bitrate = 256;
     }},
    {"-vbr alone: engine maximum 320 and the header; floor to 80; shown maximum stays 256",
     {"-vbr", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         // -vbr alone: the floor raises the 32 minimum to 80 and sets fixed_flag, with the engine
         // maximum 320.
         vbr_switch(c, s, 80, 320, true);
     }},
    {"-vbr with -b64: raised to the floor", {"-vbr", "-b64", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         // -b64 lies below the floor, so it too is raised to 80.
         vbr_switch(c, s, 80, 320, true);
     }},
    {"-vbr with -b80: at the floor, not raised", {"-vbr", "-b80", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         // -b80 is already at the floor: the bitrate is 80, but nothing was raised, so fixed_flag
         // stays 0.
         vbr_switch(c, s, 80, 320, false);
     }},
    {"-vbr with -B256: the maximum is no longer 320, so no floor", {"-vbr", "-B256", "in.wav", "out.mp3"},
     kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         // With -B256 the maximum is not 320, so the floor rule does not apply and the minimum
         // stays at 32.
         vbr_switch(c, s, 32, 256, false);
     }},
    {"-V4 with -B320: the pair fires without -b, and -B320 brings the floor", {"-V4", "-B320", "in.wav", "out.mp3"},
     kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 80);
         c.max_bitrate = 320;
         s.max_bitrate = 320;
         c.vbr_flag = 1;
         s.vbr_flag = 1;
         c.vbr_quality = 4;
         s.vbr_quality = 4;
         s.fixed_flag = 1;
         // -V4 with -B320 and no -b: the pair gives a 32 minimum, the 320 maximum brings the floor
         // to 80 with fixed_flag 1, and the effective bitrate is 320.
         s.effective_bitrate = 320;
     }},
    {"-V4 with -b128 and -B192: both letters present, so no pair", {"-V4", "-b128", "-B192", "in.wav", "out.mp3"},
     kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 128);
         c.max_bitrate = 192;
         s.max_bitrate = 192;
         c.vbr_flag = 1;
         s.vbr_flag = 1;
         c.vbr_quality = 4;
         s.vbr_quality = 4;
         // When both -b and -B are given, their values stand as given, and the effective bitrate
         // is the maximum 192.
         s.effective_bitrate = 192;
     }},
    {"-V4 with bare -b and -B: VBR on with no maximum anywhere; the effective 0 down-samples nothing",
     {"-V4", "-b", "-B", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         c.vbr_flag = 1;
         s.vbr_flag = 1;
         s.vbr_quality = 4;
         // Only the run record gets quality 4, and the bitrate fields keep their defaults. The
         // effective 0 matches no down-sampling row.
         s.effective_bitrate = 0;
     }},
    {"-V without a digit: the pair without VBR, so a constant 32 kbps down-sampled", {"-V", "in.wav", "out.mp3"},
     kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 32);
         c.max_bitrate = 256;
         s.max_bitrate = 256;
         s.effective_bitrate = 32;
         // -V without a digit sets the pair but not VBR, so the 32 minimum is a constant bitrate
         // and selects the stereo 11025 row.
         c.output_rate = 11025;
     }},
    {"-V without a digit on a mono file: 22050, then the mono default", {"-V", "in.wav", "out.mp3"}, kMono44,
     [](EngineConfig& c, RunSettings& s) {
         mode(c, s, kEngineModeMono, kModeMono);
         bitrate(c, s, 96);
         c.max_bitrate = 256;
         s.max_bitrate = 256;
         s.effective_bitrate = 32;
         // Down-sampling used the effective 32 and chose the mono 22050 row before the mono
         // default replaced the bitrate with 96. The effective 32 and the 22050 therefore both
         // remain.
         c.output_rate = 22050;
     }},
    {"-vbr on a mono file: the mono default replaces the floor, the fixed flag stays",
     {"-vbr", "in.wav", "out.mp3"}, kMono44,
     [](EngineConfig& c, RunSettings& s) {
         mode(c, s, kEngineModeMono, kModeMono);
         // The mono default's 96 replaces the floor's 80, while fixed_flag, set when the floor
         // raised the minimum, stays 1.
         vbr_switch(c, s, 96, 320, true);
     }},

    // --- frame flags, progress style, engine-only flags ---
    {"-PRIVATE marks private and is no -p", {"-PRIVATE", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         c.private_flag = 1;
         // -PRIVATE is matched whole and sets the private flag in both records; -p's meaning does
         // not come with it.
         s.private_flag = 1;
     }},
    {"lower-case -private is no switch argument: it names the output and changes nothing", {"in.wav", "-private"},
     kStereo44, [](EngineConfig&, RunSettings&) {}},
    {"-c copyright, -o clears original", {"-c", "-o", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         c.copyright_flag = 1;
         s.copyright_flag = 1;
         c.original_flag = 0;
         s.original_flag = 0;
     }},
    {"-PROG2 after -PROG1 in rule order: the statistics line", {"-PROG2", "-PROG1", "in.wav", "out.mp3"},
     kStereo44, [](EngineConfig&, RunSettings& s) { s.progress_style = kProgressStatistics; }},
    {"--nores, --strictly-enforce-ISO and --ABR touch one engine field each",
     {"--nores", "--strictly-enforce-ISO", "--ABR", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings&) {
         c.no_reservoir_flag = 1;
         c.strict_iso_flag = 1;
         // These three switches set only engine fields; the run settings keep every default.
         c.abr = 1;
     }},
    {"--abr, -q0, -h and -GUI are accepted and change nothing", {"--abr", "-q0", "-h", "-GUI", "in.wav", "out.mp3"},
     kStereo44, [](EngineConfig&, RunSettings&) {}},

    // --- LAME's presets: LAME's settings, unless a switch of ours sets the mode ---
    {"--preset standard: VBR quality 2 between LAME's bounds 32 and 320, no floor", {"--preset", "standard",
     "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) { preset_vbr(c, s, 2); }},
    {"--preset medium is quality 4, extreme quality 0", {"--preset", "medium", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) { preset_vbr(c, s, 4); }},
    {"--preset fast extreme is extreme", {"--preset", "fast", "extreme", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) { preset_vbr(c, s, 0); }},
    {"--preset standard on a mono file keeps LAME's minimum: no mono default", {"--preset", "standard", "in.wav",
     "out.mp3"}, kMono44,
     [](EngineConfig& c, RunSettings& s) {
         preset_vbr(c, s, 2);
         // A preset keeps its own 32 minimum on a mono file; the mono default's 96 does not
         // replace it.
         mode(c, s, kEngineModeMono, kModeMono);
     }},
    {"--preset standard with -B256: the maximum given stays", {"--preset", "standard", "-B", "256", "in.wav",
     "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         preset_vbr(c, s, 2);
         c.max_bitrate = 256;
         s.max_bitrate = 256;
         // A -B given with the preset replaces its 320 maximum in both records, and the effective
         // bitrate follows to 256.
         s.effective_bitrate = 256;
     }},
    {"--preset insane: 320 kbps constant", {"--preset", "insane", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 320);
         // insane means a constant 320 kbps, with no VBR fields set.
         s.effective_bitrate = 320;
     }},
    {"--preset insane on a mono file: still 320", {"--preset", "insane", "in.wav", "out.mp3"}, kMono44,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 320);
         s.effective_bitrate = 320;
         // On one channel the preset's 320 holds; only the mode differs from the stereo case.
         mode(c, s, kEngineModeMono, kModeMono);
     }},
    {"--preset 128: LAME's average-bitrate preset, 44.1 kHz kept", {"--preset", "128", "in.wav", "out.mp3"},
     kStereo44, [](EngineConfig& c, RunSettings& s) { preset_abr(c, s, 128); }},
    {"--preset 103: one below the bitrate where LAME keeps 44.1 kHz on two channels", {"--preset", "103",
     "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         preset_abr(c, s, 103);
         // At 103 kbps on two channels at 44.1 kHz, the preset lowers the output to 32000.
         c.output_rate = 32000;
     }},
    {"--preset 104 on 48 kHz: 44100, LAME goes to 48000 only from 120", {"--preset", "104", "in.wav",
     "out.mp3"}, kStereo48,
     [](EngineConfig& c, RunSettings& s) {
         preset_abr(c, s, 104);
         // At 104 kbps on a 48 kHz input the output is 44100; 48000 needs 120 or more.
         rates(c, s, 48000, 44100);
     }},
    {"--preset 120 on 48 kHz: 48000", {"--preset", "120", "in.wav", "out.mp3"}, kStereo48,
     [](EngineConfig& c, RunSettings& s) {
         preset_abr(c, s, 120);
         // At 120 kbps the 48 kHz input keeps 48000 out.
         rates(c, s, 48000, 48000);
     }},
    {"--preset 150 on 32 kHz: never above the input's rate", {"--preset", "150", "in.wav", "out.mp3"}, kStereo32,
     [](EngineConfig& c, RunSettings& s) {
         preset_abr(c, s, 150);
         // The output never rises above the input's 32000, even at 150 kbps.
         rates(c, s, 32000, 32000);
     }},
    {"--preset 60 on one channel: 44100, where two channels would get 24000", {"--preset", "60", "in.wav",
     "out.mp3"}, kMono44,
     [](EngineConfig& c, RunSettings& s) {
         preset_abr(c, s, 60);
         // On one channel 60 kbps keeps 44.1 kHz, so only the mode and preset fields differ.
         mode(c, s, kEngineModeMono, kModeMono);
     }},
    {"--preset 8: 8000 Hz", {"--preset", "8", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         preset_abr(c, s, 8);
         // The preset number 8 gives an 8000 Hz output.
         c.output_rate = 8000;
     }},
    {"--preset 64 with --resample 44.1: the re-sample rate given wins", {"--preset", "64", "--resample", "44.1",
     "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) { preset_abr(c, s, 64); }},
    {"-b 128 wins over --preset standard", {"--preset", "standard", "-b", "128", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 128);
         // A -b given with the preset replaces all of the preset's settings, leaving only the 128
         // constant bitrate.
         s.effective_bitrate = 128;
     }},
    {"-V 5 wins over --preset insane", {"-V5", "--preset", "insane", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 32);
         c.max_bitrate = 256;
         s.max_bitrate = 256;
         c.vbr_flag = 1;
         s.vbr_flag = 1;
         c.vbr_quality = 5;
         s.vbr_quality = 5;
         // -V5 wins over insane; the records are those of -V5 alone.
         s.effective_bitrate = 256;
     }},
    {"--ABR wins over --preset 128: kovex's ABR at the default 192", {"--ABR", "--preset", "128", "in.wav",
     "out.mp3"}, kStereo44, [](EngineConfig& c, RunSettings&) { c.abr = 1; }},
    {"-vbr wins over --preset standard", {"-vbr", "--preset", "standard", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings& s) { vbr_switch(c, s, 80, 320, true); }},
    {"--preset 7 is ignored: the defaults", {"--preset", "7", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig&, RunSettings&) {}},

    // --- input rate: the header, "-s", raw input ---
    {"the header's 32000", {"in.wav", "out.mp3"}, kStereo32,
     [](EngineConfig& c, RunSettings& s) { rates(c, s, 32000, 32000); }},
    {"-s48000 on a 44.1 kHz header: the header comes later and wins", {"-s48000", "in.wav", "out.mp3"},
     kStereo44, [](EngineConfig&, RunSettings&) {}},
    {"a 16 kHz header is taken as it is; libmp3lame picks the output rate (record 0)", {"in.wav", "out.mp3"},
     wav(2, 16000), [](EngineConfig& c, RunSettings& s) { rates(c, s, 16000, 0); }},
    {"96 kHz: no down-sampling row applies beyond the three rates the rows were made for",
     {"-b32", "in.wav", "out.mp3"}, wav(2, 96000), [](EngineConfig& c, RunSettings& s) {
         rates(c, s, 96000, 0);
         bitrate(c, s, 32);
         // The 96 kHz rate is stored as read, and the output rate is left 0 for the library to
         // choose. The -b32 row is not applied at this rate.
         s.effective_bitrate = 32;
     }},

    {"-r: -s decides, the later row of -s32000 and -s48000", {"-r", "-s48000", "-s32000", "in.raw", "out.mp3"},
     kStereo44, [](EngineConfig& c, RunSettings& s) { rates(c, s, 48000, 48000); }},
    {"-r inside a file name is no raw input: the 48 kHz header is read", {"live-rec.wav", "out.mp3"}, kStereo48,
     [](EngineConfig& c, RunSettings& s) { rates(c, s, 48000, 48000); }},

    // --- resample table ---
    {"--resample22050 on a 48 kHz file: the -r inside it is no raw input, so 48000 in",
     {"--resample22050", "in.wav", "out.mp3"}, kStereo48,
     [](EngineConfig& c, RunSettings& s) { rates(c, s, 48000, 22050); }},
    {"-r with a resample switch is raw input: the header's 48000 is not read", {"-r", "--resample22050", "in.wav",
     "out.mp3"}, kStereo48, [](EngineConfig& c, RunSettings&) { c.output_rate = 22050; }},
    {"--resample then 22.05 as separate arguments", {"--resample", "22.05", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings&) { c.output_rate = 22050; }},
    {"--resample16000 and --resample22050: the higher row wins", {"--resample22050", "--resample16000", "in.wav",
     "out.mp3"}, kStereo44, [](EngineConfig& c, RunSettings&) { c.output_rate = 22050; }},
    {"--resample8, the short spelling", {"--resample8", "in.wav", "out.mp3"}, kStereo44,
     [](EngineConfig& c, RunSettings&) { c.output_rate = 8000; }},
    {"--resample44.1 overrides the down-sampling of -b32", {"-b32", "--resample44.1", "in.wav", "out.mp3"},
     kStereo44,
     [](EngineConfig& c, RunSettings& s) {
         bitrate(c, s, 32);
         s.effective_bitrate = 32;
         // --resample44.1 sets the output to 44100, overriding the 11025 that -b32 alone would
         // choose.
         c.output_rate = 44100;
     }},
    {"-s48000 --resample32 on a WAV: the header's rate wins over -s", {"-s48000", "--resample32", "in.wav",
     "out.mp3"}, kStereo44, [](EngineConfig& c, RunSettings&) { c.output_rate = 32000; }},
};

// Field names of the engine record, for readable failures.
struct EngineField {
    // One engine field for failure messages: its name, its byte offset in EngineConfig, and how
    // many bytes to compare.
    const char* name;
    std::size_t offset;
    std::size_t size;
};

// The sizes are the widths field_value reads: 4 for the 32-bit fields, 2 for quality, and the
// whole reserved array for reserved.
const EngineField kEngineFields[] = {
    {"config_kind", offsetof(EngineConfig, config_kind), 4},
    {"struct_version", offsetof(EngineConfig, struct_version), 4},
    {"struct_size", offsetof(EngineConfig, struct_size), 4},
    {"input_rate", offsetof(EngineConfig, input_rate), 4},
    {"output_rate", offsetof(EngineConfig, output_rate), 4},
    {"mode", offsetof(EngineConfig, mode), 4},
    {"bitrate", offsetof(EngineConfig, bitrate), 4},
    {"max_bitrate", offsetof(EngineConfig, max_bitrate), 4},
    {"preset", offsetof(EngineConfig, preset), 4},
    {"mpeg_version", offsetof(EngineConfig, mpeg_version), 4},
    {"psy_model", offsetof(EngineConfig, psy_model), 4},
    {"emphasis", offsetof(EngineConfig, emphasis), 4},
    {"private_flag", offsetof(EngineConfig, private_flag), 4},
    {"crc_flag", offsetof(EngineConfig, crc_flag), 4},
    {"copyright_flag", offsetof(EngineConfig, copyright_flag), 4},
    {"original_flag", offsetof(EngineConfig, original_flag), 4},
    {"vbr_header_flag", offsetof(EngineConfig, vbr_header_flag), 4},
    {"vbr_flag", offsetof(EngineConfig, vbr_flag), 4},
    {"vbr_quality", offsetof(EngineConfig, vbr_quality), 4},
    {"abr", offsetof(EngineConfig, abr), 4},
    {"vbr_method", offsetof(EngineConfig, vbr_method), 4},
    {"no_reservoir_flag", offsetof(EngineConfig, no_reservoir_flag), 4},
    {"strict_iso_flag", offsetof(EngineConfig, strict_iso_flag), 4},
    {"quality", offsetof(EngineConfig, quality), 2},
    {"reserved", offsetof(EngineConfig, reserved), sizeof(EngineConfig::reserved)},
};

// Reads a field for printing. Two bytes are put together low byte first, and four bytes are copied
// into an int32_t. Any other size is reported as the count of nonzero bytes.
long field_value(const EngineConfig& config, const EngineField& field) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&config) + field.offset;
    if (field.size == 2) return bytes[0] | bytes[1] << 8;
    if (field.size == 4) {
        int32_t value;
        // memcpy avoids reading an int32_t through a byte pointer that may not be aligned for it.
        std::memcpy(&value, bytes, 4);
        return value;
    }
    long nonzero = 0;
    for (std::size_t i = 0; i < field.size; ++i) nonzero += bytes[i] != 0;
    return nonzero;  // the reserved bytes: how many are not zero
}

// Compares the raw bytes of each listed field and prints only those that differ. Bytes outside the
// listed fields can fail the whole-record memcmp in the tests without producing a line here.
std::string engine_differences(const EngineConfig& got, const EngineConfig& want) {
    std::ostringstream out;
    for (const EngineField& field : kEngineFields) {
        const auto* a = reinterpret_cast<const unsigned char*>(&got) + field.offset;
        const auto* b = reinterpret_cast<const unsigned char*>(&want) + field.offset;
        if (std::memcmp(a, b, field.size) != 0)
            out << "  EngineConfig." << field.name << ": got " << field_value(got, field) << ", want "
                << field_value(want, field) << "\n";
    }
    return out.str();
}

// One run setting for failure messages: its name and a pointer to its int member, read as
// got.*member.
struct RunField {
    const char* name;
    int RunSettings::*member;
};

const RunField kRunFields[] = {
    {"bitrate", &RunSettings::bitrate},
    {"max_bitrate", &RunSettings::max_bitrate},
    {"vbr_flag", &RunSettings::vbr_flag},
    {"vbr_quality", &RunSettings::vbr_quality},
    {"input_rate", &RunSettings::input_rate},
    {"copyright_flag", &RunSettings::copyright_flag},
    {"original_flag", &RunSettings::original_flag},
    {"private_flag", &RunSettings::private_flag},
    {"crc_flag", &RunSettings::crc_flag},
    {"fixed_flag", &RunSettings::fixed_flag},
    {"effective_bitrate", &RunSettings::effective_bitrate},
    {"mode_kind", &RunSettings::mode_kind},
    {"progress_style", &RunSettings::progress_style},
};

// Returns one line per differing field, so an empty string means all fields in kRunFields match.
// Only those fields are compared.
std::string run_differences(const RunSettings& got, const RunSettings& want) {
    std::ostringstream out;
    for (const RunField& field : kRunFields) {
        if (got.*field.member != want.*field.member)
            out << "  RunSettings." << field.name << ": got " << got.*field.member << ", want "
                << want.*field.member << "\n";
    }
    return out.str();
}

TEST(SettingsRules, EachCommandLineGivesItsRecords) {
    for (const Case& test : kCases) {
        std::vector<const char*> arguments;
        // The pointers look into test.args, which lives in kCases for the whole run.
        for (const std::string& arg : test.args) arguments.push_back(arg.c_str());
        CommandText command_text;
        // The joined CommandText feeds read_switches below and is printed with every failure of
        // this case.
        build_command_text(static_cast<int>(arguments.size()), arguments.data(), command_text);

        // The + 1 counts the program's path, which a case's args leave out, so the count matches a
        // real argc.
        RunSettings settings =
            resolve_settings(read_switches(command_text), static_cast<int>(arguments.size()) + 1, test.probe);
        EngineConfig config = engine_config_of(settings);

        EngineConfig want_config;
        RunSettings want_settings;
        init_engine_config(want_config);
        init_run_settings(want_settings);
        // Every case expects 192 as the effective bitrate unless it changes it, so 192 is set here
        // before the case's function adds its own differences.
        want_settings.effective_bitrate = 192;
        test.expect(want_config, want_settings);

        // The whole record is compared with memcmp, so the reserved bytes and any byte not listed
        // must match as well.
        EXPECT_EQ(std::memcmp(&config, &want_config, sizeof config), 0)
            << test.why << " [" << command_text.text << "]\n"
            << engine_differences(config, want_config);
        EXPECT_EQ(run_differences(settings, want_settings), "") << test.why << " [" << command_text.text << "]";
    }
}

TEST(SettingsRules, NoTagsKeepsTheMeaningOfEveryCase) {
    // Every command line of the cases above, with "--notags" before, among and
    // after its words, names the same files and gives the same records.
    for (const Case& test : kCases) {
        std::vector<const char*> arguments;
        for (const std::string& arg : test.args) arguments.push_back(arg.c_str());
        // The value-initialized request starts with every field zero or empty before
        // decide_command_line fills it.
        RunRequest plain{};
        const NamingOutcome plain_naming =
            decide_command_line(static_cast<int>(arguments.size()), arguments.data(), plain);
        // The switches and argument count are taken from the request, which resolves the same way
        // as the plain line.
        const RunSettings plain_settings = resolve_settings(plain.switches, plain.argument_count, test.probe);
        const EngineConfig plain_config = engine_config_of(plain_settings);
        // Among the words, but never between a switch and its value: before a switch word.
        std::size_t among = arguments.size() / 2;
        while (among < arguments.size() && arguments[among][0] != '-') ++among;
        // --notags goes at the start, at the first switch word from the middle on, and at the end.
        // For -md -mm -mj -ms in.wav out.mp3, the middle is index 3, -ms, so it goes there. For -b
        // 128 in.wav out.mp3, no '-' word follows index 2, so the middle position also reaches the
        // end.
        for (std::size_t at : {std::size_t{0}, among, arguments.size()}) {
            // Each position starts from a fresh copy of the plain words, so only one --notags is
            // ever inserted.
            std::vector<const char*> with = arguments;
            // The literal has static storage, so its pointer stays valid in with after this line.
            with.insert(with.begin() + static_cast<std::ptrdiff_t>(at), "--notags");
            RunRequest request{};
            const NamingOutcome naming = decide_command_line(static_cast<int>(with.size()), with.data(), request);
            const RunSettings settings = resolve_settings(request.switches, request.argument_count, test.probe);
            const EngineConfig config = engine_config_of(settings);
            SCOPED_TRACE(std::string(test.why) + ", --notags at " + std::to_string(at));
            EXPECT_TRUE(request.no_tags);
            EXPECT_EQ(naming, plain_naming);
            EXPECT_STREQ(request.names.input_name, plain.names.input_name);
            EXPECT_STREQ(request.names.output_name, plain.names.output_name);
            EXPECT_EQ(request.argument_count, plain.argument_count);
            // ASSERT_EQ stops here when the counts differ, so the loop below never reads past
            // request.ignored.
            ASSERT_EQ(request.ignored.size(), plain.ignored.size());
            for (std::size_t i = 0; i < plain.ignored.size(); ++i)
                EXPECT_STREQ(request.ignored[i].word, plain.ignored[i].word);
            // The records must match the plain line's byte for byte; --notags sets only no_tags.
            EXPECT_EQ(std::memcmp(&config, &plain_config, sizeof config), 0) << engine_differences(config, plain_config);
            EXPECT_EQ(run_differences(settings, plain_settings), "");
        }
    }
}

// The folder job's words added to every case above: once the job has taken
// them out, what it passes on and names as inputs gives the case's own switch
// text and argument count, so a file's run has exactly the case's settings.
TEST(SettingsRules, TheFolderJobsWordsChangeNoCase) {
    // Every word here belongs to the job itself: a folder, two counts and --force. None of them
    // should reach a file's run.
    const std::vector<std::string> job_words = {"--outdir", "out", "-j", "2", "--force", "--jobs", "3"};
    for (const Case& test : kCases) {
        std::vector<const char*> plain;
        for (const std::string& arg : test.args) plain.push_back(arg.c_str());
        std::vector<const char*> with_job;
        for (const std::string& word : job_words) with_job.push_back(word.c_str());
        // The job's words come first, then the case's own words in their order.
        with_job.insert(with_job.end(), plain.begin(), plain.end());

        JobRequest job;
        const JobVerdict verdict = decide_job_request(static_cast<int>(with_job.size()), with_job.data(), job);
        CommandText case_text;
        build_command_text(static_cast<int>(plain.size()), plain.data(), case_text);
        CommandText passed_text;
        build_command_text(static_cast<int>(job.passed_words.size()), job.passed_words.data(), passed_text);
        // Rebuilt from the passed words, the switch text must equal the case's own, so the job has
        // removed exactly its own words.
        EXPECT_STREQ(passed_text.text, case_text.text) << test.why;
        // Every case word is either passed on or named as an input, none dropped or counted twice.
        EXPECT_EQ(job.passed_words.size() + job.inputs.size(), plain.size()) << test.why;
        // A case whose words name nothing is refused as no_inputs; any other must be accepted.
        EXPECT_EQ(verdict, job.inputs.empty() ? JobVerdict::no_inputs : JobVerdict::accepted) << test.why;

        // The count a single run would have: the passed words, the input names and the program's
        // path.
        const int arguments = static_cast<int>(job.passed_words.size() + job.inputs.size()) + 1;
        // Only the passed words form the switch text, as each file's run receives them, and the
        // records must match the case's own expectation.
        RunSettings settings = resolve_settings(read_switches(passed_text), arguments, test.probe);
        EngineConfig config = engine_config_of(settings);
        EngineConfig want_config;
        RunSettings want_settings;
        init_engine_config(want_config);
        init_run_settings(want_settings);
        want_settings.effective_bitrate = 192;
        test.expect(want_config, want_settings);
        EXPECT_EQ(std::memcmp(&config, &want_config, sizeof config), 0) << test.why << "\n"
                                                                         << engine_differences(config, want_config);
        EXPECT_EQ(run_differences(settings, want_settings), "") << test.why;
    }
}

}  // namespace
