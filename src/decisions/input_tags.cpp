/*
 * Recognises an input's container from its first bytes, then judges one chunk or block header at a
 * time whether it carries tags. tag_container_of picks the container, and first_tag_header_offset
 * says where the walk starts. judge_tag_header returns, for each header, whether it carries tags,
 * where the next header stands and whether to stop. For a LIST INFO chunk it asks the caller to
 * read the body and hand it to info_list_carries_tags. No file is read here.
 */
#include "decisions/input_tags.h"

#include <cstring>

#include "tagger_interface/id3_tagger_api.h"

namespace {

bool starts_with(const unsigned char* bytes, std::size_t length, std::size_t at, const char* text) {
    const std::size_t text_length = std::strlen(text);
    return length >= at + text_length && std::memcmp(bytes + at, text, text_length) == 0;
}

uint32_t little_endian(const unsigned char* bytes) {
    // The top byte is cast first so that its 24-bit shift is done in unsigned 32 bits rather than
    // in a signed int, where a byte above 0x7F would overflow.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint32_t big_endian(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

// The ID3 chunks TagLib reads tags from; the text chunks are the tagger's.
const char* const kId3Chunks[] = {"id3 ", "ID3 "};

bool is_id3_chunk(const unsigned char* id) {
    for (const char* known : kId3Chunks)
        if (std::memcmp(id, known, 4) == 0) return true;
    return false;
}

// A template over the array's size, so that carried-chunk tables of different lengths can be
// passed; ids are compared as four raw bytes.
template <std::size_t N>
bool is_text_chunk(const unsigned char* id, const CarriedTextChunk (&chunks)[N]) {
    for (const CarriedTextChunk& chunk : chunks)
        if (std::memcmp(id, chunk.id, 4) == 0) return true;
    return false;
}

constexpr unsigned kFlacVorbisComment = 4;
constexpr unsigned kFlacPicture = 6;

}  // namespace

TagContainer tag_container_of(const unsigned char* head, std::size_t length) {
    const struct {
        const char* magic;
        const char* form;  // at byte 8
        TagContainer container;
    } kContainers[] = {
        {"RIFF", "WAVE", TagContainer::riff_wave},
        {"FORM", "AIFF", TagContainer::aiff},
        {"FORM", "AIFC", TagContainer::aiff},
        {"fLaC", "", TagContainer::flac},
        {"OggS", "", TagContainer::tagged},
        {"ID3", "", TagContainer::tagged},
    };
    // A row with an empty form still needs at least 8 bytes read to match. A RIFF whose form is
    // not WAVE, or a head shorter than 8 bytes, gives none.
    for (const auto& row : kContainers)
        if (starts_with(head, length, 0, row.magic) && starts_with(head, length, 8, row.form))
            return row.container;
    return TagContainer::none;
}

uint64_t first_tag_header_offset(TagContainer container) { return container == TagContainer::flac ? 4 : 12; }

TagHeaderVerdict judge_tag_header(TagContainer container, uint64_t offset, const unsigned char* bytes,
                                  std::size_t length) {
    // The default verdict has no tags, last set and the next offset unchanged, so a short read or
    // a container with no headers ends the walk.
    TagHeaderVerdict verdict{false, true, offset, false, 0, 0, 0};
    switch (container) {
        case TagContainer::riff_wave:
        case TagContainer::aiff: {
            if (length < 8) return verdict;
            const bool riff = container == TagContainer::riff_wave;
            const uint32_t size = riff ? little_endian(bytes + 4) : big_endian(bytes + 4);
            // Bytes 8 to 11 are the body's first four, so a LIST is taken as INFO only when all 12
            // header bytes were read.
            const bool info = riff && starts_with(bytes, length, 0, "LIST") && starts_with(bytes, length, 8, "INFO");
            verdict.carries_tags = is_id3_chunk(bytes) || (!riff && is_text_chunk(bytes, kCarriedAiffChunks));
            verdict.read_body = info;
            verdict.body_offset = offset + 8;
            // The read is capped at kInfoBytesRead, while body_size keeps the full size so that a
            // longer list can still be judged.
            verdict.body_length = size < kInfoBytesRead ? size : kInfoBytesRead;
            verdict.body_size = size;
            // RIFF and AIFF mark no last chunk; their walk ends only when fewer than 8 header
            // bytes can be read.
            verdict.last = false;
            // A chunk of odd length is followed by a pad byte.
            verdict.next_offset = offset + 8 + size + (size & 1);
            return verdict;
        }
        case TagContainer::flac: {
            if (length < 4) return verdict;
            const unsigned type = bytes[0] & 0x7F;
            const uint32_t size = static_cast<uint32_t>(bytes[1]) << 16 | bytes[2] << 8 | bytes[3];
            // A comment block holds its vendor's text and a count: any more is a comment.
            const bool comments = type == kFlacVorbisComment && length >= 8 &&
                                  static_cast<uint64_t>(size) > 8 + static_cast<uint64_t>(little_endian(bytes + 4));
            // For example, with a vendor length of 10, a block size of 18 holds only the vendor
            // text and the count, so it carries no tags; a size of 19 or more does.
            verdict.carries_tags = type == kFlacPicture || comments;
            // The header's top bit flags the last metadata block, and its low seven bits are the
            // type.
            verdict.last = (bytes[0] & 0x80) != 0;
            verdict.next_offset = offset + 4 + size;
            return verdict;
        }
        case TagContainer::tagged:
            verdict.carries_tags = true;
            return verdict;
        case TagContainer::none:
            return verdict;
    }
    return verdict;
}

bool info_list_carries_tags(const unsigned char* body, std::size_t length, uint64_t whole_length) {
    // Each field: an id, a little-endian length, the text and a pad byte after odd text.
    uint64_t at = 4;
    // The loop stops once a whole field header no longer fits in the bytes read. For example,
    // reading 4096 of 5000 bytes and stopping at 4090 leaves room for another header in the whole
    // list, so the result is true.
    while (at + 8 <= length) {
        const uint32_t text_length = little_endian(body + at + 4);
        // A field with empty text counts as absent, even when its id is one that is carried.
        if (text_length > 0 && is_text_chunk(body + at, kCarriedInfoChunks)) return true;
        at += 8 + static_cast<uint64_t>(text_length) + (text_length & 1);
    }
    // Fields beyond what was read are not known: the tagger judges them.
    return length < whole_length && at + 8 <= whole_length;
}
