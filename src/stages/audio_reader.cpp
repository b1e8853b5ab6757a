/*
 * Turns the input descriptor into a stream of whole sample frames, by one of two paths chosen at
 * open time: libsndfile for known formats, or a byte converter for raw input and for a WAV whose
 * data length reads as 0. open_audio_input resets the AudioReader, finds out whether the input is
 * a seekable regular file, fills the AudioInfo, and sets the remaining frame or value counts that
 * every later read counts down. Bytes read ahead while looking for a raw header stay in the
 * reader's ahead buffer. Every byte read goes through that buffer before any fresh read(), so none
 * are lost. Reads follow the open; close releases only the library handle.
 */
#include "stages/audio_reader.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// How far ahead raw input is read to find a RIFF header's `fmt ` chunk.
constexpr std::size_t kRawHeaderReach = 16u << 20;
// The first look for a header reads this many bytes. Each later look multiplies the total by four,
// up to kRawHeaderReach: 44, 176, 704, and so on up to 11534336, then 16777216.
constexpr std::size_t kRawFirstLook = 44;

SNDFILE* sound_of(const AudioReader& reader) { return static_cast<SNDFILE*>(reader.sound); }

// Up to `size` bytes, fewer only at the end of the input or on a failure.
std::size_t read_fully(AudioReader& reader, unsigned char* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size && reader.ahead_at < reader.ahead.size()) into[done++] = reader.ahead[reader.ahead_at++];
    while (done < size) {
        const ssize_t got = read(reader.descriptor, into + done, size - done);
        // A read cut short by a signal is retried rather than taken as the end.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) reader.failed = true;
        // A result of 0 is the end of input, and a negative result is a failure already recorded;
        // either way the caller gets what was gathered so far.
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Raw input's header, when it has one, is read ahead and kept: its bytes from
// byte 44 on are samples all the same.
uint32_t look_for_raw_header(AudioReader& reader) {
    std::size_t wanted = kRawFirstLook;
    for (;;) {
        const std::size_t had = reader.ahead.size();
        reader.ahead.resize(wanted);
        reader.ahead_at = wanted;  // read() only: what is ahead is being filled
        std::size_t got = 0;
        // Only the shortfall is read: the `had` bytes from the previous look stay in place at the
        // front of the buffer.
        while (had + got < wanted) {
            const ssize_t n = read(reader.descriptor, reader.ahead.data() + had + got, wanted - had - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) reader.failed = true;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // The buffer is trimmed to what really arrived, so the header parser never sees unfilled
        // bytes.
        reader.ahead.resize(had + got);
        reader.ahead_at = 0;
        bool more = false;
        const uint32_t channels = riff_header_channels(reader.ahead.data(), reader.ahead.size(), more);
        // The search stops when the parser needs no more bytes, when the input ended before the
        // requested size, or when the reach is exhausted.
        if (!more || reader.ahead.size() < wanted || wanted >= kRawHeaderReach) return channels;
        wanted *= 4;
        if (wanted > kRawHeaderReach) wanted = kRawHeaderReach;
    }
}

// Skipping goes through read_fully, so it also works on a pipe and takes read-ahead bytes first.
// It stops quietly on a short read; the reads that follow then find the end.
void skip_bytes(AudioReader& reader, uint64_t count) {
    unsigned char discard[4096];
    while (count > 0) {
        const std::size_t piece = count < sizeof discard ? static_cast<std::size_t>(count) : sizeof discard;
        if (read_fully(reader, discard, piece) != piece) return;
        count -= piece;
    }
}

void copy_name(char* into, std::size_t capacity, const char* name) {
    // A null name becomes an empty string, and a longer name is cut to fit `capacity`.
    std::snprintf(into, capacity, "%s", name != nullptr ? name : "");
}

void name_format(SNDFILE* sound, int format, char* into, std::size_t capacity) {
    SF_FORMAT_INFO format_info{};
    format_info.format = format;
    // When the library cannot name the format, the field keeps whatever it already held.
    if (sf_command(sound, SFC_GET_FORMAT_INFO, &format_info, sizeof format_info) == 0)
        copy_name(into, capacity, format_info.name);
}

// The PCM encodings a WAV's data length of 0 leaves to be read to the end.
bool raw_form_of_pcm(int encoding, RawFormat& format) {
    static const struct {
        int encoding;
        uint32_t bits;
        bool is_signed;
    } kPcm[] = {{SF_FORMAT_PCM_U8, 8, false}, {SF_FORMAT_PCM_16, 16, true},
                {SF_FORMAT_PCM_24, 24, true}, {SF_FORMAT_PCM_32, 32, true}};
    for (const auto& pcm : kPcm) {
        if (pcm.encoding == encoding) {
            format.bits = pcm.bits;
            format.is_signed = pcm.is_signed;
            format.big_endian = false;
            format.offset = 0;
            return true;
        }
    }
    // Any other encoding keeps the library's handle, and its reading of the file as empty stands.
    return false;
}

uint64_t bytes_left(int descriptor, uint64_t file_size) {
    const off_t position = lseek(descriptor, 0, SEEK_CUR);
    // A position that cannot be found, or one past the measured size, counts as nothing left.
    if (position < 0 || static_cast<uint64_t>(position) > file_size) return 0;
    return file_size - static_cast<uint64_t>(position);
}

void open_raw(AudioReader& reader, const RawFormat& raw_format, uint64_t file_size, AudioInfo& info) {
    reader.raw_bytes = true;
    reader.raw_format = raw_format;
    info.raw = true;
    copy_name(info.container_name, sizeof info.container_name, "raw");
    info.bits = raw_format.bits;
    // A RIFF header's channel count holds for plain -r; samples described by
    // the format switches start at byte 0 and have none.
    if (raw_format.offset > 0) info.channels = look_for_raw_header(reader);
    skip_bytes(reader, raw_format.offset);
    if (info.seekable) {
        const uint64_t data = file_size > raw_format.offset ? file_size - raw_format.offset : 0;
        // For example, 1000044 bytes with an offset of 44 and 16-bit values give 1000000 data
        // bytes, which are 500000 values. On an input that cannot be sought, raw_values is left as
        // it was.
        info.raw_values = data / (raw_format.bits / 8);
    }
}

void open_sound(AudioReader& reader, uint64_t file_size, AudioInfo& info) {
    SF_INFO sound_info{};
    SNDFILE* sound = sf_open_fd(reader.descriptor, SFM_READ, &sound_info, 0);
    if (sound == nullptr) {
        copy_name(info.library_reason, sizeof info.library_reason, sf_strerror(nullptr));
        return;
    }
    reader.sound = sound;
    info.opened = true;
    // The library's non-positive counts are stored as 0 for judge_audio_input to refuse.
    info.channels = sound_info.channels > 0 ? static_cast<uint32_t>(sound_info.channels) : 0;
    info.sample_rate = sound_info.samplerate > 0 ? static_cast<uint32_t>(sound_info.samplerate) : 0;
    info.container = sound_info.format & SF_FORMAT_TYPEMASK;
    const int encoding = sound_info.format & SF_FORMAT_SUBMASK;
    name_format(sound, info.container, info.container_name, sizeof info.container_name);
    name_format(sound, encoding, info.encoding_name, sizeof info.encoding_name);
    sample_form_of(encoding, info.kind, info.bits);
    info.pipe_readable = container_streams(info.container);
    // The channel map is asked for only when the count fits the record's array. If the request
    // fails, the map is zeroed rather than left half filled.
    if (info.channels >= 1 && info.channels <= kMostChannels &&
        sf_command(sound, SFC_GET_CHANNEL_MAP_INFO, info.channel_map, static_cast<int>(sizeof(int) * info.channels)) !=
            SF_TRUE)
        std::memset(info.channel_map, 0, sizeof info.channel_map);
    const uint64_t stated = sound_info.frames > 0 ? static_cast<uint64_t>(sound_info.frames) : 0;
    // A width below one byte counts as one, so frame_bytes is never 0 for a non-zero channel
    // count. For example, 2 channels of 24 bits give 6 bytes.
    const uint64_t frame_bytes = uint64_t{info.channels} * (info.bits / 8 > 0 ? info.bits / 8 : 1);
    info.frames = known_frames(stated, frame_bytes, info.seekable);

    // A WAV whose data length was never filled in (0) is taken by the library
    // as empty; its samples run to the end, from where the library left off.
    RawFormat pcm;
    const bool wav = info.container == SF_FORMAT_WAV || info.container == SF_FORMAT_WAVEX;
    if (stated == 0 && wav && info.channels > 0 && raw_form_of_pcm(encoding, pcm)) {
        sf_close(sound);
        reader.sound = nullptr;
        reader.raw_bytes = true;
        reader.raw_format = pcm;
        const uint64_t frame_size = uint64_t{info.channels} * (pcm.bits / 8);
        // The descriptor stands where the library stopped reading, so those bytes are the samples.
        // For example, 400000 bytes left in a 2-channel 16-bit file give 100000 frames.
        info.frames = info.seekable ? bytes_left(reader.descriptor, file_size) / frame_size : kUnknownFrames;
    }
}

template <typename Sample>
std::size_t read_frames(AudioReader& reader, uint32_t channels, Sample* samples, std::size_t frames) {
    if (channels == 0 || frames == 0) return 0;
    // Reads are capped by what is still owed. With 7 raw values left and 2 channels, at most 3
    // frames are read, and the odd value is never asked for.
    if (reader.frames_left != kUnknownFrames && frames > reader.frames_left)
        frames = static_cast<std::size_t>(reader.frames_left);
    if (reader.raw_values_left != kUnknownSize && frames > reader.raw_values_left / channels)
        frames = static_cast<std::size_t>(reader.raw_values_left / channels);
    if (frames == 0) return 0;
    std::size_t got = 0;
    if (reader.raw_bytes) {
        const std::size_t width = reader.raw_format.bits / 8;
        reader.bytes.resize(frames * channels * width);
        // Whole frames only: a value without its partners at the end is dropped.
        got = read_fully(reader, reader.bytes.data(), reader.bytes.size()) / (channels * width);
        if constexpr (std::is_same<Sample, int16_t>::value) {
            raw_to_int16(reader.bytes.data(), got * channels, reader.raw_format, samples);
        } else if constexpr (std::is_same<Sample, int32_t>::value) {
            raw_to_int32(reader.bytes.data(), got * channels, reader.raw_format, samples);
        } else {
            static_assert(std::is_same<Sample, float>::value, "16-bit, 32-bit or float samples");
            raw_to_float(reader.bytes.data(), got * channels, reader.raw_format, samples);
        }
    } else {
        SNDFILE* sound = sound_of(reader);
        const auto count = static_cast<sf_count_t>(frames);
        sf_count_t read_count = 0;
        if constexpr (std::is_same<Sample, int16_t>::value) {
            read_count = sf_readf_short(sound, samples, count);
        } else if constexpr (std::is_same<Sample, int32_t>::value) {
            read_count = sf_readf_int(sound, samples, count);
        } else {
            read_count = sf_readf_float(sound, samples, count);
            // The library hands floats on a scale of about ±1.0; they are scaled to the same range
            // as 16-bit values.
            for (sf_count_t i = 0; i < read_count * channels; ++i) samples[i] *= 32768.0f;
        }
        got = read_count > 0 ? static_cast<std::size_t>(read_count) : 0;
        // A short but non-empty read is not a failure; only a read that yields nothing while the
        // library reports an error is.
        if (got == 0 && sf_error(sound) != SF_ERR_NO_ERROR) reader.failed = true;
    }
    if (reader.raw_values_left != kUnknownSize) {
        reader.raw_values_left -= got * channels;
        // Because frames was capped above 0, getting nothing here means the input ended while
        // values were still owed.
        if (got == 0) reader.failed = true;
    }
    if (reader.frames_left != kUnknownFrames) {
        reader.frames_left -= got;
        // A file that ends before the length measured at the start shrank meanwhile.
        if (got == 0) reader.failed = true;
    }
    return got;
}

}  // namespace

AudioInfo open_audio_input(std::FILE* input, bool raw_input, const RawFormat& raw_format, AudioReader& reader) {
    AudioInfo info;
    // The reader is reset to its defaults, so nothing carries over from an earlier open.
    reader = AudioReader{};
    reader.descriptor = fileno(input);
    struct stat status;
    uint64_t file_size = 0;
    if (fstat(reader.descriptor, &status) == 0) {
        info.from_pipe = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
        // Only a regular file that can be rewound to its start counts as seekable and has its size
        // trusted; pipes and sockets are only flagged.
        if (S_ISREG(status.st_mode) && lseek(reader.descriptor, 0, SEEK_SET) == 0) {
            info.seekable = true;
            file_size = static_cast<uint64_t>(status.st_size);
        }
    }
    if (raw_input) {
        open_raw(reader, raw_format, file_size, info);
    } else {
        open_sound(reader, file_size, info);
    }
    // The counts are enforced only for seekable input; on others they stay unknown, and reading
    // ends wherever the input ends.
    if (info.seekable && !info.raw) reader.frames_left = info.frames;
    if (info.seekable && info.raw) reader.raw_values_left = info.raw_values;
    return info;
}

std::size_t read_audio_frames(AudioReader& reader, uint32_t channels, int16_t* samples, std::size_t frames) {
    return read_frames(reader, channels, samples, frames);
}
std::size_t read_audio_frames(AudioReader& reader, uint32_t channels, int32_t* samples, std::size_t frames) {
    return read_frames(reader, channels, samples, frames);
}
std::size_t read_audio_frames(AudioReader& reader, uint32_t channels, float* samples, std::size_t frames) {
    return read_frames(reader, channels, samples, frames);
}

void close_audio_input(AudioReader& reader) {
    // Only the library's handle is closed here; the descriptor belongs to the run's FILE.
    if (reader.sound != nullptr) sf_close(sound_of(reader));
    reader.sound = nullptr;
}

double audio_file_seconds(const char* path) {
    SF_INFO sound_info{};
    SNDFILE* sound = sf_open(path, SFM_READ, &sound_info);
    if (sound == nullptr) return 0;
    sf_close(sound);
    // SF_COUNT_MAX is treated as a length the library does not know. For example, 441000 frames at
    // 44100 Hz give 10 seconds.
    if (sound_info.samplerate <= 0 || sound_info.frames <= 0 || sound_info.frames == SF_COUNT_MAX) return 0;
    return static_cast<double>(sound_info.frames) / sound_info.samplerate;
}
