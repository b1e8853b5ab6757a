// The ID3v2 tag of the tag switches and of the tags the input carries, through
// the ID3 tagger library, which is loaded only for a run that has a tag to write.
#pragma once

#include <cstdio>

#include "decisions/command_line.h"
#include "tagger_interface/id3_tagger_api.h"

struct Id3Tagger {
    void* library = nullptr;  // never unloaded
    Id3TaggerApi api{};
};

// Loads kovex_id3.so where the engine is looked for and binds its entry points,
// or prints why not and returns false.
bool load_id3_tagger(const char* program_path, Id3Tagger& tagger);

// Into a finished MP3 file, in front of its frames, once its LAME tag is in
// place: the tags and cover of the input file `carried_from` (null for none),
// each tag switch's field over the input's. False, with its message, when it
// cannot be written.
bool write_id3_tag(const Id3Tagger& tagger, const char* mp3_path, const TagFields& tags, const char* carried_from);

// Onto a stream that cannot be rewritten (a pipe), before its first frame.
bool write_id3_tag_to_stream(const Id3Tagger& tagger, std::FILE* output, const TagFields& tags,
                             const char* carried_from);
