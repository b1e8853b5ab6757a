// The input's own tags and front cover travel into the MP3: every field as
// mutagen reads it back, the cover's bytes, and the frames and decoded length
// of the untagged MP3 unchanged, whether the MP3 is a file or a pipe. A tag
// switch replaces its one field; --notags and standard input carry nothing;
// and the tagger is loaded only for a run that has a tag to write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tagged_inputs.h"
#include "support/test_support.h"

namespace {

using kt::ProgramFolder;
using kt::RunOptions;
using kt::RunResult;

// 1.5 seconds, not a whole number of MP3 frames, so the flush and the padding matter.
constexpr uint32_t kFrames = 66666;

std::string after_id3v2(const std::string& bytes) {
    if (bytes.compare(0, 3, "ID3") != 0 || bytes.size() < 10) return bytes;
    std::size_t size = 0;
    for (int i = 6; i < 10; ++i) size = size << 7 | (static_cast<unsigned char>(bytes[i]) & 0x7F);
    return bytes.substr(std::min(bytes.size(), 10 + size));
}

// A program folder with plain.wav (music-like sound) and one tagged input made from it.
struct Folder {
    ProgramFolder folder;
    const kt::TaggedInput& input;
    bool made = false;

    explicit Folder(const kt::TaggedInput& tagged) : input(tagged) {
        kt::write_file(folder.dir.file("plain.wav"), kt::wav_file({}, kt::music_samples(kFrames, 2, 44100)));
        made = kt::make_tagged_input(input, folder.dir.path(), "plain.wav");
    }
    RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) const {
        return kt::run_program(folder.program, args, options);
    }
    std::string file(const std::string& name) const { return folder.dir.file(name); }
    std::string listing(const std::string& mp3, std::string* picture = nullptr) const {
        return kt::id3_listing(file(mp3), folder.dir.path(), picture);
    }
};

class EveryContainer : public testing::TestWithParam<kt::TaggedInput> {};

TEST_P(EveryContainer, EveryFieldAndTheCoverTravelIntoAFileAndAPipe) {
    Folder f(GetParam());
    ASSERT_TRUE(f.made) << "the fixture could not be made";
    const std::string name = f.input.file_name;

    // The same input without its tags: the MP3 the tagged one must hold after its tag.
    RunResult untagged_run = f.run({"-GUI", "--notags", name, "untagged.mp3"});
    ASSERT_EQ(untagged_run.status, 0) << untagged_run.out << untagged_run.err;
    const std::string untagged = kt::read_file(f.file("untagged.mp3"));
    EXPECT_NE(untagged.compare(0, 3, "ID3"), 0) << "--notags wrote a tag";

    const std::string cover = kt::tagged_input_cover(f.folder.dir.path());
    RunResult result = f.run({"-GUI", name, "out.mp3"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string picture;
    EXPECT_EQ(f.listing("out.mp3", &picture), f.input.listing);
    EXPECT_TRUE(picture == cover) << "the cover's bytes changed: " << picture.size() << " of " << cover.size();
    EXPECT_TRUE(after_id3v2(kt::read_file(f.file("out.mp3"))) == untagged) << "the frames after the tag changed";
    kt::DecodedAudio audio = kt::decode_mp3(f.file("out.mp3"));
    ASSERT_TRUE(audio.ok);
    EXPECT_EQ(audio.samples.size(), 2u * kFrames) << "gapless: exactly the input's length";

    // A pipe cannot be rewritten: the tag goes before the first frame.
    RunResult piped = f.run({"-GUI", name, "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    RunResult bare = f.run({"-GUI", "--notags", name, "-"});
    EXPECT_TRUE(after_id3v2(piped.out) == bare.out) << "the frames after the tag are not the untagged stream's";
    kt::write_file(f.file("piped.mp3"), piped.out);
    EXPECT_EQ(f.listing("piped.mp3", &picture), f.input.listing);
    EXPECT_TRUE(picture == cover) << "the cover's bytes changed on the pipe";
}

INSTANTIATE_TEST_SUITE_P(TagsFromInput, EveryContainer, testing::ValuesIn(kt::kTaggedInputs),
                         [](const testing::TestParamInfo<kt::TaggedInput>& info) {
                             std::string name = info.param.container;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

// The WAV case, which this build reads: LIST INFO and an id3 chunk with the cover.
const kt::TaggedInput& tagged_wav() {
    for (const kt::TaggedInput& input : kt::kTaggedInputs)
        if (std::string(input.container) == "WAV") return input;
    return kt::kTaggedInputs[0];
}

std::string with_line(std::string listing, const std::string& key, const std::string& line) {
    const std::size_t at = listing.find("\n" + key + "\t");
    if (at != std::string::npos) listing.erase(at + 1, listing.find('\n', at + 1) - at);
    listing.insert(at + 1, line);
    return listing;
}

TEST(TagsFromInput, ASwitchReplacesItsOneFieldAndNoTagsCarriesNothing) {
    Folder f(tagged_wav());
    ASSERT_TRUE(f.made);
    const struct {
        const char* why;
        std::vector<std::string> args;
        RunOptions options;
        std::string listing;
    } cases[] = {
        {"--tt replaces the title alone; artist, album, cover and the rest come from the input",
         {"-GUI", "--tt", "Mein Titel", "in.wav", "out.mp3"}, {},
         with_line(f.input.listing, "TIT2", "TIT2\tMein Titel\n")},
        {"--tn replaces the track, total and all", {"-GUI", "in.wav", "out.mp3", "--tn", "7"}, {},
         with_line(f.input.listing, "TRCK", "TRCK\t7\n")},
        {"--notags: the tag switches' fields alone", {"-GUI", "--notags", "--tt", "Mein Titel", "in.wav", "out.mp3"},
         {}, "ID3v2.3\nTIT2\tMein Titel\n"},
        {"--notags without a tag switch: no tag at all", {"-GUI", "in.wav", "out.mp3", "--notags"}, {}, "no tag"},
        {"standard input is read once, as it comes: nothing is carried", {"-GUI", "-", "out.mp3"},
         [&] {
             RunOptions options;
             options.stdin_file = f.file("in.wav");
             return options;
         }(),
         "no tag"},
        {"from standard input the tag switches still count", {"-GUI", "--tt", "Mein Titel", "-", "out.mp3"},
         [&] {
             RunOptions options;
             options.stdin_file = f.file("in.wav");
             return options;
         }(),
         "ID3v2.3\nTIT2\tMein Titel\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RunResult result = f.run(c.args, c.options);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "") << "no switch here is unknown";
        EXPECT_EQ(f.listing("out.mp3"), c.listing);
    }
}

TEST(TagsFromInput, TheTaggerIsLoadedOnlyForARunWithATagToWrite) {
    // Without kovex_id3.so beside it, a run that loads the tagger fails with its
    // message; every other run must not load it (TagLib costs a plain run its memory).
    Folder f(tagged_wav());
    ASSERT_TRUE(f.made);
    std::filesystem::remove(f.file("kovex_id3.so"));
    RunOptions from_stdin;
    from_stdin.stdin_file = f.file("in.wav");
    const struct {
        const char* why;
        std::vector<std::string> args;
        RunOptions options;
        bool loads;
    } cases[] = {
        {"a WAV of fmt and data alone", {"-GUI", "plain.wav", "out.mp3"}, {}, false},
        {"a tagged WAV with --notags", {"-GUI", "--notags", "in.wav", "out.mp3"}, {}, false},
        {"a tagged WAV on standard input", {"-GUI", "-", "out.mp3"}, from_stdin, false},
        {"a tagged WAV read as raw samples", {"-GUI", "-r", "-s44100", "in.wav", "out.mp3"}, {}, false},
        {"a tagged WAV by name", {"-GUI", "in.wav", "out.mp3"}, {}, true},
        {"a tag switch", {"-GUI", "--tt", "x", "plain.wav", "out.mp3"}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RunResult result = f.run(c.args, c.options);
        EXPECT_EQ(result.status, c.loads ? 255 : 0) << result.err;
        EXPECT_EQ(result.err.find("Could not load the ID3 tagger") != std::string::npos, c.loads) << result.err;
    }
}

}  // namespace
