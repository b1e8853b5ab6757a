// Our kovex_id3.so called directly, loaded by path as the program loads it:
// the tags and front cover of every container the program reads go into the
// MP3's ID3v2.3 tag, read back by mutagen, both into a finished file and onto
// a stream; each tag switch's field replaces the input's own; a tag with
// nothing in it is not written.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/tagged_inputs.h"
#include "support/test_support.h"
#include "tagger_interface/id3_tagger_api.h"

namespace {

const Id3TaggerApi& tagger() {
    static Id3TaggerApi api = [] {
        Id3TaggerApi bound{};
        void* library = dlopen(KOVEX_ID3_TAGGER, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", KOVEX_ID3_TAGGER, dlerror());
            std::abort();
        }
        bound.write_tag = reinterpret_cast<decltype(bound.write_tag)>(dlsym(library, "kovexWriteCarriedId3Tag"));
        bound.write_tag_to_stream =
            reinterpret_cast<decltype(bound.write_tag_to_stream)>(dlsym(library, "kovexWriteCarriedId3TagToStream"));
        if (bound.write_tag == nullptr || bound.write_tag_to_stream == nullptr) std::abort();
        return bound;
    }();
    return api;
}

// The bytes after an ID3v2 tag at the file's start: its size is syncsafe, after a 10-byte header.
std::string after_id3v2(const std::string& bytes) {
    if (bytes.compare(0, 3, "ID3") != 0 || bytes.size() < 10) return bytes;
    std::size_t size = 0;
    for (int i = 6; i < 10; ++i) size = size << 7 | (static_cast<unsigned char>(bytes[i]) & 0x7F);
    return bytes.substr(std::min(bytes.size(), 10 + size));
}

// A folder with a plain WAV of music-like sound and LAME's untagged MP3 of it.
struct Folder {
    kt::ScratchDir dir;
    std::string plain_mp3;

    Folder() {
        kt::write_file(dir.file("plain.wav"), kt::wav_file({}, kt::music_samples(22050, 2, 44100)));
        EXPECT_EQ(kt::shell("lame --quiet -b 128 " + dir.file("plain.wav") + " " + dir.file("plain.mp3")), 0);
        plain_mp3 = kt::read_file(dir.file("plain.mp3"));
    }

    // The plain MP3 copied to `name`, the tag written into it; the tagger's result.
    int tag_file(const std::string& name, const char* input, const Id3TagFields& fields) {
        kt::write_file(dir.file(name), plain_mp3);
        return tagger().write_tag(dir.file(name).c_str(), input, &fields);
    }

    // The tag written onto a stream into `name`; the tagger's result.
    int tag_stream(const std::string& name, const char* input, const Id3TagFields& fields) {
        std::FILE* stream = std::fopen(dir.file(name).c_str(), "wb");
        int result = tagger().write_tag_to_stream(stream, input, &fields);
        std::fclose(stream);
        return result;
    }
};

class EveryContainer : public testing::TestWithParam<kt::TaggedInput> {};

TEST_P(EveryContainer, CarriesEveryFieldAndTheCoverIntoTheFileAndOntoAStream) {
    const kt::TaggedInput& input = GetParam();
    Folder f;
    ASSERT_TRUE(kt::make_tagged_input(input, f.dir.path(), "plain.wav")) << "the fixture could not be made";
    const std::string source = f.dir.file(input.file_name);
    const std::string cover = kt::tagged_input_cover(f.dir.path());

    ASSERT_EQ(f.tag_file("out.mp3", source.c_str(), Id3TagFields{}), 0);
    std::string picture;
    EXPECT_EQ(kt::id3_listing(f.dir.file("out.mp3"), f.dir.path(), &picture), input.listing);
    EXPECT_TRUE(picture == cover) << "the cover's bytes changed: " << picture.size() << " of " << cover.size();
    EXPECT_TRUE(after_id3v2(kt::read_file(f.dir.file("out.mp3"))) == f.plain_mp3) << "the frames changed";

    ASSERT_EQ(f.tag_stream("stream.mp3", source.c_str(), Id3TagFields{}), 0);
    EXPECT_EQ(kt::id3_listing(f.dir.file("stream.mp3"), f.dir.path(), &picture), input.listing);
    EXPECT_TRUE(picture == cover) << "the cover's bytes changed on the stream";
}

INSTANTIATE_TEST_SUITE_P(Tagger, EveryContainer, testing::ValuesIn(kt::kTaggedInputs),
                         [](const testing::TestParamInfo<kt::TaggedInput>& info) {
                             std::string name = info.param.container;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

TEST(CarriedTags, EachSwitchFieldReplacesTheInputsOwnAndNoOther) {
    // The FLAC's title, artists, album, date (day and month too), track, genre and
    // comment are each replaced whole; its album artist, disc, cover and the rest stay.
    Folder f;
    ASSERT_TRUE(kt::make_tagged_input(kt::kTaggedInputs[0], f.dir.path(), "plain.wav"));
    Id3TagFields fields{"Titel", "Solo", "Other album", "1999", "7", "Jazz", "Mine"};
    ASSERT_EQ(f.tag_file("out.mp3", f.dir.file("in.flac").c_str(), fields), 0);
    EXPECT_EQ(kt::id3_listing(f.dir.file("out.mp3"), f.dir.path()),
              "ID3v2.3\n"
              "APIC:\timage/png type 3\n"
              "COMM::eng\tMine\n"
              "TALB\tOther album\n"
              "TCOM\tBach\n"
              "TCON\tJazz\n"
              "TIT2\tTitel\n"
              "TPE1\tSolo\n"
              "TPE2\tVarious\n"
              "TPOS\t1/2\n"
              "TRCK\t7\n"
              "TXXX:ALBUMSORT\tAlbum, The\n"
              "TXXX:MUSICBRAINZ ALBUM ID\t7e57a1b0-aaaa-bbbb-cccc-ddddeeeeffff\n"
              "TXXX:REPLAYGAIN_TRACK_GAIN\t-6.50 dB\n"
              "TYER\t1999\n"
              "UFID:http://musicbrainz.org\t0b3f4c1e-1111-2222-3333-444455556666\n"
              "USLT:LYRICS:XXX\tla la\\nlü\n");
}

// WAV files of our own bytes: the fmt chunk, one LIST chunk and the samples.
std::string wav_with_list(const std::string& list_body) {
    return kt::riff_wave({kt::riff_chunk("fmt ", kt::fmt_body(kt::pcm_format(2))), kt::riff_chunk("LIST", list_body),
                          kt::riff_chunk("data", kt::music_samples(4410, 2, 44100))});
}

TEST(CarriedTags, WhatIsCarriedFromFilesOfOtherMakers) {
    const struct {
        const char* why;
        std::string input;  // bytes of the input, or empty for a name that does not exist
        Id3TagFields fields;
        const char* listing;
    } cases[] = {
        {"an INFO text that is not UTF-8 was written by an older tool in Latin-1: kept, not lost",
         wav_with_list("INFO" + kt::riff_chunk("INAM", "\xE9t\xE9") + kt::riff_chunk("IART", "Zo\xEB")),
         {}, "ID3v2.3\nTIT2\tété\nTPE1\tZoë\n"},
        {"of two INFO chunks for the track, the first is kept, not both as two values",
         wav_with_list("INFO" + kt::riff_chunk("IPRT", std::string("4/9\0", 4)) + kt::riff_chunk("ITRK", "5")),
         {}, "ID3v2.3\nTRCK\t4/9\n"},
        {"the software that wrote the WAV says nothing about the MP3",
         wav_with_list("INFO" + kt::riff_chunk("ISFT", "Lavf60.16.100") + kt::riff_chunk("IGNR", "Rock")),
         {}, "ID3v2.3\nTCON\tRock\n"},
        {"a LIST of another kind (cue labels) carries no tag",
         wav_with_list("adtl" + kt::riff_chunk("labl", std::string("\1\0\0\0Intro\0", 10))),
         {}, "no tag"},
        {"an input TagLib cannot read still gets the tag switches' fields",
         "", {"Only this", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, "ID3v2.3\nTIT2\tOnly this\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Folder f;
        if (!c.input.empty()) kt::write_file(f.dir.file("in.wav"), c.input);
        ASSERT_EQ(f.tag_file("out.mp3", f.dir.file("in.wav").c_str(), c.fields), 0);
        EXPECT_EQ(kt::id3_listing(f.dir.file("out.mp3"), f.dir.path()), c.listing);
    }
}

TEST(CarriedTags, AnAiffWithTextChunksOnlyIsCarried) {
    // No ID3 chunk at all: NAME, AUTH, (c) and ANNO are what the file says.
    Folder f;
    ASSERT_EQ(kt::shell("sox " + f.dir.file("plain.wav") + " " + f.dir.file("in.aiff")), 0);
    ASSERT_EQ(kt::shell("/usr/bin/python3 -c \"import struct,sys\n"
                        "d=bytearray(open(sys.argv[1],'rb').read())\n"
                        "for i,t in ((b'NAME',b'Song'),(b'AUTH',b'Band'),(b'(c) ',b'2024 us'),(b'ANNO',b'one'),(b'ANNO',b'two')):\n"
                        "    d+=i+struct.pack('>I',len(t))+t+(b'\\0' if len(t)%2 else b'')\n"
                        "d[4:8]=struct.pack('>I',len(d)-8)\n"
                        "open(sys.argv[1],'wb').write(bytes(d))\" " +
                        f.dir.file("in.aiff")),
              0);
    ASSERT_EQ(f.tag_file("out.mp3", f.dir.file("in.aiff").c_str(), Id3TagFields{}), 0);
    EXPECT_EQ(kt::id3_listing(f.dir.file("out.mp3"), f.dir.path()),
              // Two comments are two values of one field, which TagLib keeps in TXXX rather than COMM.
              "ID3v2.3\nTCOP\t2024 us\nTIT2\tSong\nTPE1\tBand\nTXXX:COMMENT\tone | two\n");
}

TEST(CarriedTags, NothingToCarryAndNoFieldWritesNothing) {
    // A FLAC whose only comment is the encoder's vendor text: the MP3 keeps its bytes,
    // and nothing goes onto a stream, not even an empty tag's header.
    Folder f;
    ASSERT_EQ(kt::shell("flac -s -f -o " + f.dir.file("in.flac") + " " + f.dir.file("plain.wav")), 0);
    ASSERT_EQ(f.tag_file("out.mp3", f.dir.file("in.flac").c_str(), Id3TagFields{}), 0);
    EXPECT_TRUE(kt::read_file(f.dir.file("out.mp3")) == f.plain_mp3) << "the MP3 changed";
    ASSERT_EQ(f.tag_stream("stream.mp3", f.dir.file("in.flac").c_str(), Id3TagFields{}), 0);
    EXPECT_EQ(kt::read_file(f.dir.file("stream.mp3")), "");
}

}  // namespace
