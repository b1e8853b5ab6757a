#include "decisions/input_tags.h"

#include <cstring>

namespace {

bool starts_with(const unsigned char* bytes, std::size_t length, std::size_t at, const char* text) {
    const std::size_t text_length = std::strlen(text);
    return length >= at + text_length && std::memcmp(bytes + at, text, text_length) == 0;
}

uint32_t little_endian(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint32_t big_endian(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

// The chunks TagLib reads tags from, besides the LIST chunk of type INFO.
const char* const kRiffTagChunks[] = {"id3 ", "ID3 "};
const char* const kAiffTagChunks[] = {"ID3 ", "id3 ", "NAME", "AUTH", "(c) ", "ANNO"};

template <std::size_t N>
bool is_one_of(const unsigned char* id, const char* const (&ids)[N]) {
    for (const char* known : ids)
        if (std::memcmp(id, known, 4) == 0) return true;
    return false;
}

constexpr unsigned kFlacVorbisComment = 4;
constexpr unsigned kFlacPicture = 6;

}  // namespace

TagContainer tag_container_of(const unsigned char* head, std::size_t length) {
    const struct {
        const char* magic;
        std::size_t at;
        const char* form;
        TagContainer container;
    } kContainers[] = {
        {"RIFF", 0, "WAVE", TagContainer::riff_wave},
        {"FORM", 0, "AIFF", TagContainer::aiff},
        {"FORM", 0, "AIFC", TagContainer::aiff},
        {"fLaC", 0, "", TagContainer::flac},
        {"OggS", 0, "", TagContainer::tagged},
        {"ID3", 0, "", TagContainer::tagged},
    };
    for (const auto& row : kContainers)
        if (starts_with(head, length, row.at, row.magic) && starts_with(head, length, 8, row.form))
            return row.container;
    return TagContainer::none;
}

uint64_t first_tag_header_offset(TagContainer container) { return container == TagContainer::flac ? 4 : 12; }

TagHeaderVerdict judge_tag_header(TagContainer container, uint64_t offset, const unsigned char* bytes,
                                  std::size_t length) {
    TagHeaderVerdict verdict{false, true, offset};
    switch (container) {
        case TagContainer::riff_wave:
        case TagContainer::aiff: {
            if (length < 8) return verdict;
            const bool riff = container == TagContainer::riff_wave;
            const uint32_t size = riff ? little_endian(bytes + 4) : big_endian(bytes + 4);
            verdict.carries_tags = riff ? is_one_of(bytes, kRiffTagChunks) ||
                                              (starts_with(bytes, length, 0, "LIST") &&
                                               starts_with(bytes, length, 8, "INFO"))
                                        : is_one_of(bytes, kAiffTagChunks);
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
            verdict.carries_tags = type == kFlacPicture || comments;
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
