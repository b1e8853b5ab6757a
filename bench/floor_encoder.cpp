// floor_encoder IN OUT.mp3 CHANNELS (cbr KBPS | vbr QUALITY) [int32 | float]
//
// The floor for kovex's speed: libmp3lame driven directly, with what the
// engine does on a default run and nothing else. The samples are read from
// byte 44 as 16-bit samples, or, with int32 or float, read with libsndfile as
// kovex reads a source of more than 16 bits: 32-bit integers for libmp3lame's
// integer call, or floats scaled to the 16-bit scale for its float call (parted
// into two channels, which that call wants). One MP3 frame per call (1152
// samples a channel); each call's bytes are written at once; then the flush,
// and the LAME tag over the first frame. Joint stereo for two channels, mono
// for one; the library's default quality; VBR is LAME's default VBR mode with
// the minimum 32 and maximum 256 kbps. The input rate is the file's, and the
// output rate the same (44.1 kHz, as the benchmark's inputs are).
#include <lame/lame.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long kFirstSampleOffset = 44;
constexpr int kFrameSamples = 1152;

void be_silent(const char*, va_list) {}

int fail(const char* what) {
    std::fprintf(stderr, "floor_encoder: %s\n", what);
    return 1;
}

enum class Source { pcm16, int32, float32 };

short g_pcm[kFrameSamples * 2];
int g_pcm32[kFrameSamples * 2];
float g_float[kFrameSamples * 2];
float g_left[kFrameSamples];
float g_right[kFrameSamples];

// One frame's samples read and encoded, as the engine hands them to libmp3lame;
// returns the frames read (0 at the end), or -1 when libmp3lame fails.
int encode_frame(lame_t lame, Source source, std::FILE* in, SNDFILE* file, int channels, unsigned char* mp3,
                 int size, int* produced) {
    int frames = 0;
    if (source == Source::pcm16) {
        frames = static_cast<int>(std::fread(g_pcm, 2, static_cast<std::size_t>(kFrameSamples) * channels, in)) /
                 channels;
        if (frames == 0) return 0;
        *produced = channels == 1 ? lame_encode_buffer(lame, g_pcm, g_pcm, frames, mp3, size)
                                  : lame_encode_buffer_interleaved(lame, g_pcm, frames, mp3, size);
    } else if (source == Source::int32) {
        frames = static_cast<int>(sf_readf_int(file, g_pcm32, kFrameSamples));
        if (frames <= 0) return 0;
        *produced = channels == 1 ? lame_encode_buffer_int(lame, g_pcm32, g_pcm32, frames, mp3, size)
                                  : lame_encode_buffer_interleaved_int(lame, g_pcm32, frames, mp3, size);
    } else {
        frames = static_cast<int>(sf_readf_float(file, g_float, kFrameSamples));
        if (frames <= 0) return 0;
        for (int i = 0; i < frames * channels; ++i) g_float[i] *= 32768.0f;
        if (channels == 1) {
            *produced = lame_encode_buffer_float(lame, g_float, g_float, frames, mp3, size);
        } else {
            for (int i = 0; i < frames; ++i) {
                g_left[i] = g_float[2 * i];
                g_right[i] = g_float[2 * i + 1];
            }
            *produced = lame_encode_buffer_float(lame, g_left, g_right, frames, mp3, size);
        }
    }
    return *produced < 0 ? -1 : frames;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: %s IN OUT.mp3 CHANNELS (cbr KBPS | vbr QUALITY) [int32 | float]\n", argv[0]);
        return 2;
    }
    const int channels = std::atoi(argv[3]);
    const bool vbr = std::strcmp(argv[4], "vbr") == 0;
    const int value = std::atoi(argv[5]);
    const char* kind = argc == 7 ? argv[6] : "pcm16";
    const Source source = std::strcmp(kind, "int32") == 0   ? Source::int32
                          : std::strcmp(kind, "float") == 0 ? Source::float32
                                                            : Source::pcm16;
    if ((channels != 1 && channels != 2) || (!vbr && std::strcmp(argv[4], "cbr") != 0) ||
        (source == Source::pcm16 && std::strcmp(kind, "pcm16") != 0))
        return fail("bad arguments");

    std::FILE* in = nullptr;
    SNDFILE* file = nullptr;
    int rate = 44100;
    if (source == Source::pcm16) {
        in = std::fopen(argv[1], "rb");
        if (in == nullptr) return fail("cannot open the input");
        std::fseek(in, kFirstSampleOffset, SEEK_SET);
    } else {
        SF_INFO info{};
        file = sf_open(argv[1], SFM_READ, &info);
        if (file == nullptr || info.channels != channels) return fail("cannot read the input with libsndfile");
        rate = info.samplerate;
    }
    std::FILE* out = std::fopen(argv[2], "wb+");
    if (out == nullptr) return fail("cannot create the output");

    lame_t lame = lame_init();
    if (lame == nullptr) return fail("lame_init failed");
    lame_set_errorf(lame, be_silent);
    lame_set_debugf(lame, be_silent);
    lame_set_msgf(lame, be_silent);
    lame_set_write_id3tag_automatic(lame, 0);
    lame_set_bWriteVbrTag(lame, 1);
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    if (vbr) {
        lame_set_VBR(lame, vbr_mtrh);
        lame_set_VBR_q(lame, value);
        lame_set_VBR_min_bitrate_kbps(lame, 32);
        lame_set_VBR_max_bitrate_kbps(lame, 256);
    } else {
        lame_set_brate(lame, value);
    }
    if (lame_init_params(lame) < 0) return fail("lame_init_params refused the settings");

    static unsigned char mp3[LAME_MAXMP3BUFFER];
    for (;;) {
        int produced = 0;
        const int frames = encode_frame(lame, source, in, file, channels, mp3, sizeof mp3, &produced);
        if (frames < 0) return fail("encoding failed");
        if (frames == 0) break;
        if (std::fwrite(mp3, 1, static_cast<std::size_t>(produced), out) != static_cast<std::size_t>(produced))
            return fail("write failed");
    }
    const int flushed = lame_encode_flush(lame, mp3, sizeof mp3);
    if (flushed < 0) return fail("flush failed");
    if (std::fwrite(mp3, 1, static_cast<std::size_t>(flushed), out) != static_cast<std::size_t>(flushed))
        return fail("write failed");

    const std::size_t tag = lame_get_lametag_frame(lame, mp3, sizeof mp3);
    if (tag > 0 && tag <= sizeof mp3) {
        std::fseek(out, 0, SEEK_SET);
        if (std::fwrite(mp3, 1, tag, out) != tag) return fail("tag write failed");
    }
    lame_close(lame);
    if (in != nullptr) std::fclose(in);
    if (file != nullptr) sf_close(file);
    return std::fclose(out) == 0 ? 0 : fail("closing the output failed");
}
