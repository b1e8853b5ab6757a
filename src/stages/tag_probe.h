// Whether the named input file carries tags, read from its chunk or block
// headers before anything else touches it, so that the tagger is loaded only
// when there is something to carry.
#pragma once

// True when the regular file `input_name` holds a tag chunk or block that the
// tagger can carry into the MP3. A pipe, a device or a file that cannot be
// opened carries nothing; this never reads from one.
bool input_carries_tags(const char* input_name);
