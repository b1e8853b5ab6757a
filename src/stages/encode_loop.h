// The encode loop: the input's samples through the engine into the output.
#pragma once

#include <cstdint>
#include <cstdio>

#include "decisions/sample_layout.h"
#include "engine_interface/engine_api.h"
#include "stages/audio_reader.h"

// Told after every chunk how much of the input is encoded so far, counted as
// the bytes of the same sound in 16-bit PCM of at most two channels.
struct ProgressReport {
    void (*chunk_done)(void* context, uint64_t bytes_read);
    void* context;
};

// What the loop holds while the stream is open.
struct EncodeStream {
    EngineStream handle = 0;
    uint32_t samples_per_chunk = 0;
    uint32_t output_buffer_size = 0;
    void* sample_buffer = nullptr;      // a chunk as read and as converted
    int16_t* narrow_buffer = nullptr;   // a wider chunk brought to 16 bits
    uint8_t* encoded_buffer = nullptr;
    bool placeholder_pending = false;   // the engine's first frame is still to be left out
    DitherState dither;                 // what the dither counted clipped
};

// Opens the engine stream with the record, into which the engine writes back
// what it really uses; or prints why not and returns false.
bool open_encode_stream(const EngineApi& engine, EngineConfig& config, EncodeStream& stream);

// Encodes the samples chunk by chunk through the entry point the layout names
// (mixed down or doubled when the file's channels differ from the mode's),
// flushes, writes what the engine returns, closes the stream and frees its
// buffers. The files stay open. An output that will get no VBR header (a pipe)
// gets no room for one either: `drop_vbr_placeholder` leaves out the frame the
// engine reserves for it. On a failure it prints its message and returns false.
bool encode_samples(const EngineApi& engine, EncodeStream& stream, AudioReader& reader, const SampleLayout& layout,
                    std::FILE* output, bool drop_vbr_placeholder, ProgressReport progress);
