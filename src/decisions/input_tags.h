// Whether an input file carries tags of its own, judged from its container's
// chunk or block headers alone, so that the tagger and TagLib are loaded only
// for a file that has something to carry. Pure: the probing stage reads the
// headers where it is told and hands them here.
#pragma once

#include <cstddef>
#include <cstdint>

enum class TagContainer {
    none,       // nothing kovex carries tags from (raw samples, an unknown container)
    tagged,     // an Ogg stream (its comment header is always there), or an ID3v2 tag at the start
    riff_wave,  // LIST INFO and `id3 ` chunks
    aiff,       // `ID3 `, NAME, AUTH, (c) and ANNO chunks
    flac,       // Vorbis comments and pictures among the metadata blocks
};

// The most header bytes one step needs: a chunk's id and size and the first
// four bytes of its body (a LIST's type), or a FLAC block's header and vendor length.
constexpr std::size_t kTagHeaderBytes = 12;

// From the file's first bytes (`length` of them, at most kTagHeaderBytes).
TagContainer tag_container_of(const unsigned char* head, std::size_t length);

// Where the first chunk or block header stands.
uint64_t first_tag_header_offset(TagContainer container);

struct TagHeaderVerdict {
    bool carries_tags;
    bool last;             // no header follows
    uint64_t next_offset;  // where the next header stands
    // A LIST INFO chunk: whether it carries anything rests on its fields, so
    // the stage reads `body_length` bytes of its `body_size` from `body_offset`.
    bool read_body;
    uint64_t body_offset;
    uint32_t body_length;
    uint32_t body_size;
};

// The most of a LIST INFO body that is read; ffmpeg's, with every field it
// writes, is a few hundred bytes. A longer list is taken to carry tags.
constexpr uint32_t kInfoBytesRead = 4096;

// One chunk or block header at `offset`, `length` bytes of it read.
TagHeaderVerdict judge_tag_header(TagContainer container, uint64_t offset, const unsigned char* bytes,
                                  std::size_t length);

// Whether a LIST INFO body (`length` bytes read of its `whole_length`, its
// "INFO" type first) holds a field the tagger carries. A WAV that ffmpeg
// wrote names ffmpeg in it and nothing else: no reason to load the tagger.
bool info_list_carries_tags(const unsigned char* body, std::size_t length, uint64_t whole_length);
