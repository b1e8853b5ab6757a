// The output file. A regular file is written under a temporary name beside it
// (".<name>.kovex-XXXXXX"), gets its VBR header and tag there, is flushed to
// disk and only then renamed over the name the user gave, so the name holds
// either the complete MP3 or what it held before. A run that fails, or that a
// signal ends, removes its temporary file. A lock (".<name>.kovex-lock")
// keeps a second run off the same output meanwhile. Standard output, a pipe
// or a device is written as it stands.
#pragma once

#include "decisions/command_line.h"
#include "stages/run_files.h"

// Opens the output for writing, or prints why not and returns false.
bool open_output_file(const FileNames& names, RunFiles& files);

// Makes a regular output complete: flushed to disk and, for a named output,
// renamed over its name; then releases its lock. False, with its message,
// when any of it fails.
bool complete_output_file(RunFiles& files);
