// Inputs that carry tags and a front cover, one per container, each made by
// the tools that make such files (flac and metaflac, ffmpeg, sox, mutagen),
// and the ID3 tag of an MP3 as mutagen reads it back.
#pragma once

#include <ostream>
#include <string>

namespace kt {

struct TaggedInput {
    const char* container;  // "FLAC", "Ogg Vorbis", "WAV", "AIFF"
    const char* file_name;  // the fixture's name in its folder
    // What mutagen reads from the MP3's tag when every field is carried
    // (see id3_listing); the front cover is the fixture's cover.
    const char* listing;
};

// Test names and messages show the container.
inline void PrintTo(const TaggedInput& input, std::ostream* out) { *out << input.container; }

// FLAC with Vorbis comments and a PICTURE block; Ogg Vorbis with comments and
// a picture comment; WAV with LIST INFO (ffmpeg) and an `id3 ` chunk with the
// cover; AIFF with an `ID3 ` chunk with the cover and AUTH, NAME and ANNO chunks.
extern const TaggedInput kTaggedInputs[4];

// Makes `folder/<input.file_name>` from the 16-bit WAV `folder/<wav_name>`,
// with the cover `folder/cover.png` (made first when absent); false when a tool failed.
bool make_tagged_input(const TaggedInput& input, const std::string& folder, const std::string& wav_name);

// The bytes of the cover each tagged input carries: a small PNG of our own.
std::string tagged_input_cover(const std::string& folder);

// Every frame of the MP3's ID3v2 tag as mutagen reads it, one line each after
// "ID3v2.<version>": "KEY<TAB>text", several values joined by " | ", line ends
// as "\n"; a picture as "APIC:<description><TAB><mime> type <n>", its bytes in
// `*picture`; "(not UTF-16)" after non-ASCII text stored otherwise.
// "no tag" when mutagen finds none.
std::string id3_listing(const std::string& mp3_path, const std::string& folder, std::string* picture = nullptr);

}  // namespace kt
