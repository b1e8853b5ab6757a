/*
 * Computes a running FNV-1a checksum that callers can feed in pieces, and reads the total tag
 * length an ID3v2 header announces.
 */
#include "decisions/tag_check.h"

uint64_t checksum_of(uint64_t checksum, const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        checksum ^= bytes[i];
        checksum *= 0x100000001b3ull;
    }
    return checksum;
}

uint64_t id3v2_tag_length(const uint8_t (&header)[10]) {
    if (header[0] != 'I' || header[1] != 'D' || header[2] != '3') return 0;
    if (header[3] == 0xFF || header[4] == 0xFF) return 0;
    uint64_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (header[i] & 0x80) return 0;  // the size is "synchsafe": 7 bits a byte
        body = body << 7 | header[i];
    }
    constexpr uint8_t kFooterFlag = 0x10;
    // A footer, flagged in byte 5, adds ten more bytes; size bytes 00 00 02 01 give a body of 257,
    // so 267 without a footer.
    return 10 + body + ((header[5] & kFooterFlag) != 0 ? 10 : 0);
}
