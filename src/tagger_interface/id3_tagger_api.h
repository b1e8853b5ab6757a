// The ID3 tagger kovex_id3.so, our library on TagLib. The program loads it
// only when there is a tag to write: a tag switch, or an input file that
// carries tags of its own. A run without either loads neither TagLib nor the
// C++ runtime TagLib needs. Shared by the program and id3_tagger/; it
// includes nothing of either.
#pragma once

#include <cstdio>

// The text of each ID3 field, UTF-8; null where none is given.
struct Id3TagFields {
    const char* title;
    const char* artist;
    const char* album;
    const char* year;
    const char* track;
    const char* genre;
    const char* comment;
};

// The tag holds the tags and front cover that `input_path` carries (any file
// TagLib reads: FLAC, Ogg, WAV LIST INFO and ID3 chunks, AIFF ID3 and text
// chunks), then each field of `fields` in place of the input's own. A null
// `input_path` carries nothing; a tag left empty is not written.
extern "C" {
// Writes the tag in front of the frames of a finished MP3 file; 0 when written or empty.
int kovexWriteCarriedId3Tag(const char* mp3_path, const char* input_path, const Id3TagFields* fields);
// Writes the tag onto a stream that cannot be rewritten, before its first frame; 0 when written or empty.
int kovexWriteCarriedId3TagToStream(std::FILE* stream, const char* input_path, const Id3TagFields* fields);
}

struct Id3TaggerApi {
    decltype(&kovexWriteCarriedId3Tag) write_tag;
    decltype(&kovexWriteCarriedId3TagToStream) write_tag_to_stream;
};

constexpr const char* kId3TaggerFileName = "kovex_id3.so";

// The text chunks the tagger carries, each as a property key of TagLib's: the
// fields of a WAV file's LIST INFO and an AIFF file's own chunks. The program
// looks for these ids before it loads the tagger. Of two chunks of one key
// the first wins. The software that wrote a WAV (ISFT) says nothing about the
// MP3 and is not carried.
struct CarriedTextChunk {
    char id[5];
    const char* key;
};
constexpr CarriedTextChunk kCarriedInfoChunks[] = {
    {"INAM", "TITLE"},       {"IART", "ARTIST"},      {"IPRD", "ALBUM"},    {"ICRD", "DATE"},
    {"IPRT", "TRACKNUMBER"}, {"ITRK", "TRACKNUMBER"}, {"IGNR", "GENRE"},    {"ICMT", "COMMENT"},
    {"ICOP", "COPYRIGHT"},   {"IMUS", "COMPOSER"},    {"IWRI", "LYRICIST"}, {"IENG", "ENGINEER"},
    {"ITCH", "ENCODEDBY"},   {"ILNG", "LANGUAGE"},    {"IMED", "MEDIA"},    {"IBPM", "BPM"},
};
constexpr CarriedTextChunk kCarriedAiffChunks[] = {
    {"NAME", "TITLE"}, {"AUTH", "ARTIST"}, {"(c) ", "COPYRIGHT"}, {"ANNO", "COMMENT"},
};
