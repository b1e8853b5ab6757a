// What a finished MP3 must look like once the ID3 tagger has put its tag in
// front of it: the tag library can report success for a write that fell short.
#pragma once

#include <cstddef>
#include <cstdint>

// A running 64-bit FNV-1a checksum of bytes.
constexpr uint64_t kChecksumStart = 0xcbf29ce484222325ull;
uint64_t checksum_of(uint64_t checksum, const uint8_t* bytes, std::size_t count);

// The length of the ID3v2 tag whose 10-byte header is `header` (header, body
// and footer), or 0 when the bytes are no ID3v2 header.
uint64_t id3v2_tag_length(const uint8_t (&header)[10]);
