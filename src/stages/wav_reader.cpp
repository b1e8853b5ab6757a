/*
 * Reads a WAV header forward from the input's start through a bounded reader, handing each chunk
 * header to the header decision, which fills a WavProbe and says what to read or skip next. The
 * input is then moved to the probe's sample offset: by seeking when it can, or by reading past
 * bytes on a pipe. wav_audio_seconds measures a file's length and turns the same probe's sample
 * bytes into seconds.
 */
#include "stages/wav_reader.h"

#include <sys/types.h>

namespace {

// The input read forward from its start, never past `limit`.
struct HeaderReader {
    std::FILE* file;
    uint64_t limit;
    // Bytes consumed since the start; reads only add what fits under `limit`, so it never passes
    // it.
    uint64_t position;

    bool read(unsigned char* into, std::size_t size) {
        // Compared as `limit - position` so that a huge size cannot overflow the sum.
        if (size > limit - position) return false;
        std::size_t got = std::fread(into, 1, size, file);
        position += got;
        return got == size;
    }

    bool skip(uint64_t size) {
        if (size > limit - position) return false;
        // Sizes beyond off_t's range, and streams where the seek fails, fall through to the
        // reading loop.
        if (size <= static_cast<uint64_t>(INT64_MAX) && fseeko(file, static_cast<off_t>(size), SEEK_CUR) == 0) {
            position += size;
            return true;
        }
        unsigned char discard[4096];  // a stream that cannot seek is read past
        while (size > 0) {
            std::size_t piece = size < sizeof discard ? static_cast<std::size_t>(size) : sizeof discard;
            if (!read(discard, piece)) return false;
            size -= piece;
        }
        return true;
    }
};

}  // namespace

WavProbe read_wav_header(std::FILE* input, uint64_t file_size, bool raw_input) {
    WavProbe probe{};
    // A stream that cannot seek back (a pipe) is read forward only, and raw
    // input's header is looked for in the 44 bytes that are not encoded anyway.
    probe.seekable = file_size != kUnknownSize && std::fseek(input, 0, SEEK_SET) == 0;
    HeaderReader reader{input, raw_input && !probe.seekable ? kRawSkippedBytes : UINT64_MAX, 0};
    unsigned char riff[kRiffHeaderBytes];
    if (reader.read(riff, sizeof riff) && is_riff_wave(riff)) {
        probe.riff_wave = 1;
        for (;;) {
            unsigned char header[kChunkHeaderBytes];
            if (!reader.read(header, sizeof header)) break;
            // `reader.position` is here the offset just past this chunk's header.
            ChunkStep step = next_chunk_step(header, reader.position, file_size, probe);
            if (step.action == ChunkAction::read_format) {
                unsigned char body[kFormatBytesRead];
                if (!reader.read(body, step.read_bytes)) break;
                step = take_format_chunk(body, step.read_bytes, step.chunk_size, probe);
            }
            // A skip fails at the limit or on a short read, which ends the walk.
            if (step.action == ChunkAction::stop || !reader.skip(step.skip_bytes)) break;
        }
    }
    finish_probe(file_size, raw_input, probe);
    // Leaves the input where the samples begin.
    if (probe.seekable) {
        fseeko(input, static_cast<off_t>(probe.sample_offset), SEEK_SET);
    } else if (reader.position < probe.sample_offset) {
        // The raw limit no longer applies; bytes up to the samples are read past, and nothing is
        // done if the reader is already past them.
        reader.limit = UINT64_MAX;
        reader.skip(probe.sample_offset - reader.position);
    }
    return probe;
}

double wav_audio_seconds(const char* path) {
    std::FILE* input = std::fopen(path, "rb");
    if (input == nullptr) return 0;
    uint64_t size = kUnknownSize;
    if (fseeko(input, 0, SEEK_END) == 0) {
        const off_t end = ftello(input);
        if (end >= 0) size = static_cast<uint64_t>(end);
    }
    const WavProbe probe = read_wav_header(input, size, false);
    std::fclose(input);
    // E.g. 2 channels of 16 bits make 4-byte frames; 176400 sample bytes at 44100 Hz give 1.0 s.
    const uint64_t frame_bytes = static_cast<uint64_t>(probe.channels) * (probe.bits_per_sample / 8);
    if (frame_bytes == 0 || probe.sample_rate == 0 || probe.sample_bytes == kUnknownSize) return 0;
    return static_cast<double>(probe.sample_bytes / frame_bytes) / probe.sample_rate;
}
