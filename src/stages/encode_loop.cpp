/*
 * Encodes one input into MP3: open_encode_stream lets the engine fill in the chunk size, the
 * output buffer size and the handle, and encode_samples then sizes its buffers from them. It reads
 * chunks of whole frames, converts their channels, and passes 16-bit, dithered, float or 32-bit
 * values to the matching engine entry point, writing each chunk's bytes to the output. Once the
 * input ends it flushes with deinit_stream, writes the last bytes and closes the stream. Every
 * return from encode_samples goes through release_buffers.
 */
#include "stages/encode_loop.h"

#include <cstdlib>
#include <type_traits>

#include "decisions/mpeg_frame.h"
#include "decisions/screen_texts.h"

namespace {

// The loop allocated the buffers, so it frees them, also when it fails.
bool release_buffers(EncodeStream& stream, bool outcome) {
    // std::free of a null pointer does nothing, so this also serves when only some of the buffers
    // were allocated.
    std::free(stream.sample_buffer);
    std::free(stream.narrow_buffer);
    std::free(stream.encoded_buffer);
    // Cleared so the record never keeps a pointer that has been freed.
    stream.sample_buffer = nullptr;
    stream.narrow_buffer = nullptr;
    stream.encoded_buffer = nullptr;
    return outcome;
}

bool write_bytes(EncodeStream& stream, std::FILE* output, const uint8_t* bytes, uint32_t count) {
    if (stream.placeholder_pending && count != 0) {
        // The reserved frame comes first in the engine's first bytes, whole.
        stream.placeholder_pending = false;
        // Only the first write that has bytes is checked; the flag is cleared first, so every
        // later write goes out whole.
        const std::size_t placeholder = vbr_placeholder_length(bytes, count);
        bytes += placeholder;
        count -= static_cast<uint32_t>(placeholder);
    }
    // A zero count succeeds without calling fwrite.
    return count == 0 || std::fwrite(bytes, 1, count, output) == count;
}

// The dithered and wider paths read 4-byte samples, float or int32; dithered values are narrowed
// into narrow_buffer afterwards.
std::size_t sample_width(SamplePath path) { return path == SamplePath::int16 ? 2 : 4; }

// Reads one chunk in the form its path takes, converts its channels, and
// hands it to the engine; `frames_read` is 0 at the end.
template <typename Sample>
EngineResult encode_chunk_of(const EngineApi& engine, EncodeStream& stream, AudioReader& reader,
                             const SampleLayout& layout, std::size_t frames, std::size_t& frames_read,
                             uint32_t& encoded_bytes) {
    auto* samples = static_cast<Sample*>(stream.sample_buffer);
    frames_read = read_audio_frames(reader, layout.file_channels, samples, frames);
    const std::size_t values = convert_channels(layout, samples, frames_read);
    // No values means no engine call; because encode_chunk zeroed encoded_bytes, the loop then
    // writes nothing for this chunk.
    if (values == 0) return 0;
    const auto count = static_cast<uint32_t>(values);
    // The int16 instantiation hands the samples over as read; the float and int32 instantiations
    // only reach the else branch.
    if constexpr (std::is_same<Sample, int16_t>::value) {
        return engine.encode_chunk(stream.handle, count, samples, stream.encoded_buffer, &encoded_bytes);
    } else {
        if (layout.path == SamplePath::dithered16) {
            // Clipped values are counted in stream.dither, which the record keeps across chunks.
            dither_to_int16(samples, values, stream.narrow_buffer, stream.dither);
            return engine.encode_chunk(stream.handle, count, stream.narrow_buffer, stream.encoded_buffer,
                                       &encoded_bytes);
        }
        if constexpr (std::is_same<Sample, float>::value) {
            return engine.encode_chunk_float(stream.handle, count, samples, stream.encoded_buffer, &encoded_bytes);
        } else {
            return engine.encode_chunk_int32(stream.handle, count, samples, stream.encoded_buffer, &encoded_bytes);
        }
    }
}

EngineResult encode_chunk(const EngineApi& engine, EncodeStream& stream, AudioReader& reader,
                          const SampleLayout& layout, std::size_t frames, std::size_t& frames_read,
                          uint32_t& encoded_bytes) {
    // Reset before every chunk so that bytes from an earlier chunk are never written again.
    encoded_bytes = 0;
    if (layout.path == SamplePath::int16)
        return encode_chunk_of<int16_t>(engine, stream, reader, layout, frames, frames_read, encoded_bytes);
    // Neither int16 nor float: the wider integer path reads int32 samples.
    if (layout.float_source)
        return encode_chunk_of<float>(engine, stream, reader, layout, frames, frames_read, encoded_bytes);
    return encode_chunk_of<int32_t>(engine, stream, reader, layout, frames, frames_read, encoded_bytes);
}

}  // namespace

bool open_encode_stream(const EngineApi& engine, EngineConfig& config, EncodeStream& stream) {
    EngineResult result =
        engine.init_stream(&config, &stream.samples_per_chunk, &stream.output_buffer_size, &stream.handle);
    if (result != 0) {
        std::fprintf(stderr, "  Error opening encoding stream (%lu)", static_cast<unsigned long>(result));
        return false;
    }
    return true;
}

bool encode_samples(const EngineApi& engine, EncodeStream& stream, AudioReader& reader, const SampleLayout& layout,
                    std::FILE* output, bool drop_vbr_placeholder, ProgressReport progress) {
    stream.placeholder_pending = drop_vbr_placeholder;
    // A chunk holds as many whole frames as the engine takes values.
    std::size_t frames = stream.samples_per_chunk / layout.engine_channels;
    // An engine that takes fewer values than there are channels still gets one frame per chunk.
    if (frames == 0) frames = 1;
    const std::size_t values = buffer_values(layout, frames);

    // Each allocation is tried only if the one before it succeeded; the test below catches a
    // failure at any step.
    stream.encoded_buffer = static_cast<uint8_t*>(std::malloc(stream.output_buffer_size));
    if (stream.encoded_buffer != nullptr)
        stream.sample_buffer = std::malloc(values * sample_width(layout.path));
    if (stream.sample_buffer != nullptr && layout.path == SamplePath::dithered16)
        stream.narrow_buffer = static_cast<int16_t*>(std::malloc(values * sizeof(int16_t)));
    if (stream.encoded_buffer == nullptr || stream.sample_buffer == nullptr ||
        (layout.path == SamplePath::dithered16 && stream.narrow_buffer == nullptr)) {
        std::fputs("  Out of memory", stdout);
        return release_buffers(stream, false);
    }

    uint32_t encoded_bytes = 0;
    uint64_t progress_values_read = 0;
    for (;;) {
        std::size_t frames_read = 0;
        EngineResult result = encode_chunk(engine, stream, reader, layout, frames, frames_read, encoded_bytes);
        // The end of input is tested before the engine's result, so a chunk that read nothing
        // never counts as an engine failure.
        if (frames_read == 0) {
            // Fewer frames than a file held at the start: a failed read, or an
            // input that shrank meanwhile. Either way the MP3 would be cut short.
            if (reader.failed) {
                std::fputs(kInputReadError, stderr);
                return release_buffers(stream, false);
            }
            break;
        }
        if (result != 0) {
            // On an engine failure the stream is closed without a flush.
            engine.close_stream(stream.handle);
            std::fprintf(stderr, "beEncodeChunk() failed (%lu)", static_cast<unsigned long>(result));
            return release_buffers(stream, false);
        }
        if (!write_bytes(stream, output, stream.encoded_buffer, encoded_bytes)) {
            std::fputs("  There was a write error, check diskspace.", stderr);
            return release_buffers(stream, false);
        }
        progress_values_read += progress_values(frames_read, layout.file_channels);
        // The doubling turns values into bytes of 16-bit PCM, the unit ProgressReport asks for.
        progress.chunk_done(progress.context, 2 * progress_values_read);
    }

    encoded_bytes = 0;
    // The flush returns the engine's remaining bytes in the same encoded_buffer.
    EngineResult result = engine.deinit_stream(stream.handle, stream.encoded_buffer, &encoded_bytes);
    if (result != 0) {
        engine.close_stream(stream.handle);
        std::fprintf(stderr, "  Exit Stream failed (%lu)", static_cast<unsigned long>(result));
        return release_buffers(stream, false);
    }
    // If no chunk produced bytes, the reserved frame is left out here instead.
    if (!write_bytes(stream, output, stream.encoded_buffer, encoded_bytes)) {
        std::fputs(kOutputWriteError, stderr);
        return release_buffers(stream, false);
    }
    engine.close_stream(stream.handle);
    return release_buffers(stream, true);
}
