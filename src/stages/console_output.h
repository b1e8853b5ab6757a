// The screen: program text to standard output (code page 437 boxes as UTF-8
// on a UTF-8 terminal), the progress line after every chunk, and the texts of
// each moment of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decisions/command_line.h"
#include "decisions/progress_arithmetic.h"
#include "decisions/run_settings.h"
#include "decisions/audio_format.h"
#include "decisions/sample_layout.h"
#include "engine_interface/engine_api.h"

void console_write(const char* bytes, std::size_t length);
void console_flush();

// Bytes exactly as given, for text that is not the program's own (file names),
// which must reach a front end untouched.
void console_write_raw(const char* bytes, std::size_t length);

// A help page and its prompt; the wait for Enter is the caller's.
void show_help_page(int page, const char* version_string);
// The three help pages one after another, without prompts: the answer to --help.
void show_help_pages_without_waits(const char* version_string);
void show_version(const EngineVersion& version, const char* version_string);
void show_title_banner(const EngineVersion& version, const char* version_string);
void show_command_line_refusal(NamingOutcome outcome);
// One line on standard error for each switch that is ignored.
void show_ignored_words(const std::vector<IgnoredWord>& ignored);
// The refusal and, unless `gui`, the prompt before the wait for Enter.
void show_input_refusal(InputVerdict verdict, const AudioInfo& info, bool gui);
// The line on a mixdown of more than two channels; under -GUI on standard error,
// where it cannot disturb a front end reading the LAME-style lines.
void show_channel_mix(const SampleLayout& layout, bool gui);
// The line on samples clipped on their way to 16 bits, when any were.
void show_clipping(uint64_t clipped, bool gui);
void show_settings_summary(const RunSettings& settings, uint64_t input_size);
void show_emulation_header(const EngineVersion& version, const char* version_string, const FileNames& names,
                           const RunSettings& settings);

// The progress line, plugged into the encode loop as its report of each chunk.
struct ProgressDisplay {
    int style;
    uint64_t input_size;
    TimeEstimates estimates;
};
ProgressDisplay progress_display_for(const RunSettings& settings, uint64_t input_size);
void show_progress(void* display, uint64_t bytes_read);

// Milliseconds since the program started.
uint64_t program_clock_ms();

// Under -GUI the closing lines (the last of them only when a LAME tag was
// written into a file: `lame_tag`); otherwise the prompt before the last wait for Enter.
void show_run_complete(const RunSettings& settings, bool lame_tag);
