// Whether an input carries tags, judged from its headers before the tagger is
// loaded: a wrong "no" loses the input's tags, a wrong "yes" costs every plain
// run the load of TagLib. Files of our own bytes, probed by the stage itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "stages/tag_probe.h"
#include "support/test_support.h"

namespace {

// Writes the value's four bytes most significant first, so 34 becomes "\0\0\0\x22", the byte order
// of AIFF and FLAC headers.
std::string big_endian(uint32_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

// Lays out an AIFF chunk as id, body length and body, then adds one zero byte when the length is
// odd so the next chunk starts on an even offset: body "x" gives length 1 followed by "x\0".
std::string aiff_chunk(const std::string& id, const std::string& body) {
    return id + big_endian(static_cast<uint32_t>(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

std::string aiff(const std::vector<std::string>& chunks) {
    std::string body = "AIFF";
    for (const std::string& chunk : chunks) body += chunk;
    // The FORM length counts the "AIFF" type and every chunk after it, but not the eight bytes of
    // "FORM" and the length itself.
    return "FORM" + big_endian(static_cast<uint32_t>(body.size())) + body;
}

// A FLAC block header: the last-block flag, the type and a 24-bit length.
std::string flac_block(int type, const std::string& body, bool last) {
    // The type fills the low seven bits and 0x80 marks the final metadata block, so a picture
    // block (6) flagged last gives 0x86.
    std::string header(1, static_cast<char>(type | (last ? 0x80 : 0)));
    // Dropping the top byte of the four leaves a 24-bit length: a 34-byte body gives "\0\0\x22".
    return header + big_endian(static_cast<uint32_t>(body.size())).substr(1) + body;
}

std::string little_endian32(uint32_t value) {
    std::string out;
    // Least significant byte first, the order used for Vorbis comment lengths and counts.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// A Vorbis comment block's body: the vendor's text and the comments.
std::string comments(const std::vector<std::string>& fields) {
    // The vendor length 9 matches the nine letters of "reference", and the comment count follows
    // it, so no fields still gives a valid block holding only the vendor's text.
    std::string body = little_endian32(9) + "reference" + little_endian32(static_cast<uint32_t>(fields.size()));
    for (const std::string& field : fields) body += little_endian32(static_cast<uint32_t>(field.size())) + field;
    return body;
}

std::string flac(const std::vector<std::string>& blocks) {
    // Every stream opens with a 34-byte STREAMINFO block (type 0) that is never flagged last, so
    // the blocks passed in must carry the last flag themselves.
    std::string out = "fLaC" + flac_block(0, std::string(34, '\0'), false);
    for (const std::string& block : blocks) out += block;
    return out + std::string(64, '\x55');  // frames
}

// A LIST INFO chunk of fields, each an id and its text.
std::string list_info(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body = "INFO";
    // Each INFO field is built as a RIFF chunk of its own, nested in the LIST body after the
    // "INFO" type.
    for (const auto& field : fields) body += kt::riff_chunk(field.first, field.second);
    return kt::riff_chunk("LIST", body);
}

const std::string kFmt = kt::riff_chunk("fmt ", kt::fmt_body(kt::pcm_format(2)));
const std::string kData = kt::riff_chunk("data", std::string(4000, '\1'));
// A LIST INFO holding a single title, the shape most cases below place before or after the
// samples.
const std::string kInfo = kt::riff_chunk("LIST", "INFO" + kt::riff_chunk("INAM", "Song"));

// Each case pairs the built bytes with the expected answer, and "why" names the case in any
// failure.
TEST(TagProbe, FindsTheChunksAndBlocksThatCarryTags) {
    const struct {
        const char* why;
        std::string bytes;
        bool carries;
    } cases[] = {
        {"a WAV of fmt and data alone: the runs that must not load TagLib", kt::riff_wave({kFmt, kData}), false},
        {"LIST INFO before the samples, where ffmpeg writes it", kt::riff_wave({kFmt, kInfo, kData}), true},
        {"LIST INFO after the samples, where editors write it", kt::riff_wave({kFmt, kData, kInfo}), true},
        {"an id3 chunk after the samples", kt::riff_wave({kFmt, kData, kt::riff_chunk("id3 ", "ID3...")}), true},
        {"a chunk of odd length before LIST INFO: its pad byte must be stepped over",
         kt::riff_wave({kFmt, kt::riff_chunk("junk", "odd"), kInfo, kData}), true},
        {"a LIST of cue labels holds no tag", kt::riff_wave({kFmt, kt::riff_chunk("LIST", "adtl"), kData}), false},
        {"ffmpeg's LIST INFO names ffmpeg alone: nothing to carry, no TagLib for every file it writes",
         kt::riff_wave({kFmt, list_info({{"ISFT", std::string("Lavf60.16.100\0", 14)}}), kData}), false},
        {"a title after ffmpeg's name", kt::riff_wave({kFmt, list_info({{"ISFT", "Lavf"}, {"INAM", "Song"}}), kData}),
         true},
        {"an odd-length field before the title: its pad byte stepped over",
         kt::riff_wave({kFmt, list_info({{"ISFT", "odd"}, {"IART", "Band"}}), kData}), true},
        {"fields the tagger does not carry, or empty", kt::riff_wave({kFmt, list_info({{"IXYZ", "x"}, {"INAM", ""}}), kData}),
         false},
        {"a field beyond the bytes read is left to the tagger",
         kt::riff_wave({kFmt, list_info({{"ISFT", std::string(5000, 'a')}, {"INAM", "Song"}}), kData}), true},
        {"AIFF with an ID3 chunk", aiff({aiff_chunk("COMM", std::string(18, '\0')), aiff_chunk("ID3 ", "ID3")}), true},
        {"AIFF with an author only", aiff({aiff_chunk("AUTH", "Band"), aiff_chunk("SSND", "x")}), true},
        {"AIFF with sox's COMT stamp only", aiff({aiff_chunk("COMT", "Processed"), aiff_chunk("SSND", "x")}), false},
        {"FLAC whose comments are the vendor's text alone", flac({flac_block(4, comments({}), true)}), false},
        {"FLAC with a comment", flac({flac_block(4, comments({"TITLE=x"}), true)}), true},
        {"FLAC with a picture after a padding block",
         flac({flac_block(1, std::string(100, '\0'), false), flac_block(6, "picture", true)}), true},
        {"FLAC whose last block is passed: the frames are never read as blocks",
         flac({flac_block(1, std::string(8, '\0'), true)}) + flac_block(6, "", true), false},
        {"an Ogg stream always has its comment header", "OggS" + std::string(60, '\0'), true},
        {"raw samples", std::string(4096, '\x12'), false},
        {"an empty file", "", false},
        {"a WAV header cut short", kt::riff_wave({kFmt}).substr(0, 20), false},
    };
    // One scratch directory serves every case; the same input file is rewritten before each probe.
    kt::ScratchDir dir;
    for (const auto& c : cases) {
        // Tags any failing expectation with the case's "why", since the loop alone would not say
        // which case failed.
        SCOPED_TRACE(c.why);
        kt::write_file(dir.file("input"), c.bytes);
        EXPECT_EQ(input_carries_tags(dir.file("input").c_str()), c.carries);
    }
}

TEST(TagProbe, NeverOpensWhatIsNotARegularFile) {
    // Opening a FIFO would let a writer waiting for a reader go ahead and then
    // die of a broken pipe; a missing file is for the input stage to report.
    kt::ScratchDir dir;
    // ASSERT stops the test at once if the FIFO cannot be made, since the probe below would
    // otherwise test a missing file.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(input_carries_tags(dir.file("fifo").c_str()));
    EXPECT_FALSE(input_carries_tags(dir.file("missing").c_str()));
    // The directory's own path: it exists but is not a regular file, so it must also give false.
    EXPECT_FALSE(input_carries_tags(dir.path().c_str()));
}

}  // namespace
