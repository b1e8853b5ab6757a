// Reads the input's header, forward from its start, as the header decision
// asks, and leaves the input where its samples begin. `file_size` is
// kUnknownSize for a stream that cannot be measured.
#pragma once

#include <cstdint>
#include <cstdio>

#include "decisions/wav_header.h"

WavProbe read_wav_header(std::FILE* input, uint64_t file_size, bool raw_input);

// The length in seconds of the samples of the WAV file at `path`, as its header
// tells it; 0 when it cannot be opened or tells no length.
double wav_audio_seconds(const char* path);
