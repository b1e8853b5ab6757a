// Reads the input's samples, named file or standard input alike: through
// libsndfile for every format it knows, through our own small converter for
// raw input (and for a WAV whose data length was never filled in, which the
// library takes as empty). One face for all: open with the info record, read
// frames as 16-bit, 32-bit or float values, close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "decisions/audio_format.h"

struct AudioReader {
    void* sound = nullptr;      // the library's handle (SNDFILE*), null for raw bytes
    int descriptor = -1;        // the input's descriptor; its FILE stays the run's
    bool raw_bytes = false;     // read by our converter
    RawFormat raw_format;
    std::vector<unsigned char> ahead;  // bytes read ahead to find a raw header, not yet delivered
    std::size_t ahead_at = 0;
    std::vector<unsigned char> bytes;  // one chunk of raw bytes
    uint64_t frames_left = kUnknownFrames;  // a file must deliver them all
    uint64_t raw_values_left = kUnknownSize;  // the same for raw input, whose channels the mode says
    bool failed = false;        // a read failed, or a file ended before its stated length
};

// Opens `input` (read from its start) as audio, or as raw samples when
// `raw_input`. The record says what it holds; judge it with judge_audio_input.
AudioInfo open_audio_input(std::FILE* input, bool raw_input, const RawFormat& raw_format, AudioReader& reader);

// Read up to `frames` whole frames of `channels` values each; 0 at the end or
// on a failure (then `reader.failed`).
std::size_t read_audio_frames(AudioReader& reader, uint32_t channels, int16_t* samples, std::size_t frames);
std::size_t read_audio_frames(AudioReader& reader, uint32_t channels, int32_t* samples, std::size_t frames);
// Floats on the +-32768 scale.
std::size_t read_audio_frames(AudioReader& reader, uint32_t channels, float* samples, std::size_t frames);

void close_audio_input(AudioReader& reader);

// The length in seconds of the audio file at `path`, as the library tells it;
// 0 when it cannot be read as audio or tells no length.
double audio_file_seconds(const char* path);
