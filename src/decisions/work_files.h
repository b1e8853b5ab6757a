// The names a run writes its output under until the MP3 is complete: beside
// the output, in its own folder, so that the last step is a rename within one
// file system. Both begin with the output's own name, so a user (or a folder
// run cleaning up) can tell whose they are.
#pragma once

#include <climits>

struct WorkFileNames {
    char temporary_template[PATH_MAX];  // "<folder>/.<name>.kovex-XXXXXX", the X's for mkostemp
    char lock[PATH_MAX];                // "<folder>/.<name>.kovex-lock", held while a run writes the output
};

// False when the names do not fit a path.
bool work_file_names_of(const char* output_path, WorkFileNames& names);
