// A folder job: every audio file of the named files and folders encoded into
// the output folder, several at once. Each file is encoded by a run of this
// very program (/proc/self/exe) with the job's switch words, exactly the run a
// user gets for that one file; this stage only walks the folders, makes the
// output folders, starts and reaps the runs, and draws the job's screen.
#pragma once

// One input's length in seconds, 0 when it cannot be told.
using AudioSeconds = double (*)(const char* path);

// `words` are the command line's words after the program's path. True when
// every file was encoded or skipped; false when any failed, when the command
// line is refused, or when a signal ended the job.
bool run_folder_job(const char* program_name, int count, const char* const* words, AudioSeconds audio_seconds);
