// The pure decisions around the output: how names are shown on a terminal,
// the names a run writes under before the MP3 is complete, and the check of
// what the ID3 tagger wrote.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "decisions/name_display.h"
#include "decisions/tag_check.h"
#include "decisions/work_files.h"

namespace {

// Checks terminal_safe_text. Every byte below 0x20, DEL, and each C1 control, whether a lone byte
// or a two-byte UTF-8 form, becomes \xHH in upper-case hex. So does every byte of an invalid,
// truncated, overlong, surrogate or out-of-range UTF-8 sequence. Valid UTF-8 outside those
// controls, and the backslash itself, pass unchanged.
TEST(TerminalSafeText, EscapesWhatCouldSteerATerminalAndNothingElse) {
    struct Case {
        std::string text;
        std::string shown;
        const char* why;
    } cases[] = {
        {"in.wav", "in.wav", "a plain name stays"},
        {"Caf\xC3\xA9 \xE2\x99\xAA \xF0\x9F\x8E\xB5.wav", "Caf\xC3\xA9 \xE2\x99\xAA \xF0\x9F\x8E\xB5.wav",
         "UTF-8 letters and symbols of two, three and four bytes stay"},
        {"a\x1b]0;owned\x07.wav", "a\\x1B]0;owned\\x07.wav", "a title change: ESC and BEL"},
        {"a\x1b[2J", "a\\x1B[2J", "clearing the screen"},
        {"tab\there\nnew\rline", "tab\\x09here\\x0Anew\\x0Dline", "tab, line feed, carriage return"},
        {"del\x7f", "del\\x7F", "DEL"},
        {"c1\xC2\x9B" "31m", "c1\\xC2\\x9B31m", "the C1 CSI, as UTF-8"},
        {"c1\xC2\x85", "c1\\xC2\\x85", "the C1 next-line, as UTF-8"},
        {"nbsp\xC2\xA0", "nbsp\xC2\xA0", "U+00A0, just past the C1 controls, stays"},
        {"raw\x9b" "31m", "raw\\x9B31m", "a lone C1 byte, which 8-bit terminals obey"},
        {"latin1 \xE9t\xE9", "latin1 \\xE9t\\xE9", "Latin-1 bytes that are no UTF-8"},
        {"cut \xE2\x99", "cut \\xE2\\x99", "a sequence cut short at the end"},
        {"overlong \xC0\xAF", "overlong \\xC0\\xAF", "an overlong form"},
        {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80", "a UTF-16 surrogate"},
        {"beyond \xF4\x90\x80\x80", "beyond \\xF4\\x90\\x80\\x80", "past U+10FFFF"},
        {"back\\slash", "back\\slash", "a backslash stays as it is"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case's reason to any failure inside this pass, since the
        // expectation itself prints only the two strings.
        SCOPED_TRACE(c.why);
        EXPECT_EQ(terminal_safe_text(c.text.c_str()), c.shown);
    }
}

// displayed_name escapes only when its second argument says the stream is a terminal; otherwise
// the bytes pass as they are.
TEST(TerminalSafeText, OnlyForATerminal) {
    EXPECT_EQ(displayed_name("a\x1b[2J", true), "a\\x1B[2J");
    EXPECT_EQ(displayed_name("a\x1b[2J", false), "a\x1b[2J");
}

// Only the single word - maps to the stream names; any other name, even --, is returned unchanged.
TEST(EmulatedNames, StandardStreamsAsLameNamesThem) {
    EXPECT_STREQ(emulated_input_name("-"), "<stdin>");
    EXPECT_STREQ(emulated_output_name("-"), "<stdout>");
    EXPECT_STREQ(emulated_input_name("in.wav"), "in.wav");
    EXPECT_STREQ(emulated_output_name("--"), "--");
}

// Checks work_file_names_of. Both work files sit in the output's own folder, kept up to its last
// slash. Each is named with a dot, the output's file name and a suffix. The temporary name ends in
// the XXXXXX of a template for a unique name.
TEST(WorkFileNames, BesideTheOutputAndNamedAfterIt) {
    struct Case {
        std::string output;
        std::string temporary;
        std::string lock;
        const char* why;
    } cases[] = {
        {"out.mp3", ".out.mp3.kovex-XXXXXX", ".out.mp3.kovex-lock", "in the current folder"},
        {"music/out.mp3", "music/.out.mp3.kovex-XXXXXX", "music/.out.mp3.kovex-lock", "in a folder: the same folder"},
        {"/out.mp3", "/.out.mp3.kovex-XXXXXX", "/.out.mp3.kovex-lock", "in the root folder"},
        {"a.b/c", "a.b/.c.kovex-XXXXXX", "a.b/.c.kovex-lock", "a dot in the folder's name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        WorkFileNames names;
        // The result is false when the names cannot be built; ASSERT_TRUE stops the test before
        // names is read in that case.
        ASSERT_TRUE(work_file_names_of(c.output.c_str(), names));
        EXPECT_EQ(std::string(names.temporary_template), c.temporary);
        EXPECT_EQ(std::string(names.lock), c.lock);
    }
}

// A file name of NAME_MAX bytes plus a dot and suffix would pass NAME_MAX. The check shows the
// name part is shortened from its end, while the leading dot and the whole suffix stay.
TEST(WorkFileNames, LongNamesAreCutToFitAFileName) {
    // A name of NAME_MAX bytes is a valid output; its work files must be valid names too.
    const std::string name(NAME_MAX, 'n');
    WorkFileNames names;
    ASSERT_TRUE(work_file_names_of(("dir/" + name).c_str(), names));
    // Dropping the four characters of dir/ leaves just the file-name part, the part NAME_MAX
    // limits.
    const std::string temporary = std::string(names.temporary_template).substr(4);
    const std::string lock = std::string(names.lock).substr(4);
    EXPECT_LE(temporary.size(), static_cast<std::size_t>(NAME_MAX));
    EXPECT_LE(lock.size(), static_cast<std::size_t>(NAME_MAX));
    // The last 13 characters must be the whole suffix with its XXXXXX, so the cut never falls
    // inside the template.
    EXPECT_EQ(temporary.substr(temporary.size() - 13), ".kovex-XXXXXX");
    // A dot and the first ten n's remain, so the cut comes off the end of the name, not its start.
    EXPECT_EQ(temporary.substr(0, 11), ".nnnnnnnnnn");

    // A path that cannot hold the work file's name is refused, not cut.
    const std::string deep(PATH_MAX - 5, 'd');
    // The folder of PATH_MAX - 5 bytes plus /out is PATH_MAX - 1 bytes, a valid output path, but
    // the longer work file names cannot fit, so false is expected.
    EXPECT_FALSE(work_file_names_of((deep + "/out").c_str(), names));
}

// Checks id3v2_tag_length. The length is 10 header bytes plus the size in bytes 6 to 9, seven bits
// from each. 0x08 0x00 gives 8 << 7 = 1024, and 0x01 0x7F gives 128 + 127 = 255. A v2.4 header
// with bit 0x10 set in byte 5 adds a 10-byte footer. A size byte with its high bit set, a bad
// version, or no ID3 start gives 0.
TEST(Id3TagLength, FromTheHeaderOrNoneForOtherBytes) {
    struct Case {
        uint8_t header[10];
        uint64_t length;
        const char* why;
    } cases[] = {
        {{'I', 'D', '3', 3, 0, 0, 0, 0, 0x08, 0x00}, 10 + 1024, "ID3v2.3 with 1024 bytes after the header"},
        {{'I', 'D', '3', 3, 0, 0, 0, 0, 0x01, 0x7F}, 10 + 255, "7 bits a byte"},
        {{'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 0x0A}, 10 + 10 + 10, "a v2.4 footer counts"},
        {{'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0x00}, 0, "a size byte with its high bit is no ID3 size"},
        {{'I', 'D', '3', 0xFF, 0, 0, 0, 0, 0, 0}, 0, "version 0xFF is no ID3v2"},
        {{0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0}, 0, "an MPEG frame: no tag in front"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(id3v2_tag_length(c.header), c.length);
    }
}

// checksum_of takes a running value. Feeding the first 7 bytes, then using that result as the
// start for the rest, must equal one pass from kChecksumStart, so the MP3 can be checked piece by
// piece.
TEST(Checksum, RunsOverPiecesAsOverTheWhole) {
    const std::string bytes = "the frames of an MP3 file";
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint64_t whole = checksum_of(kChecksumStart, data, bytes.size());
    EXPECT_EQ(checksum_of(checksum_of(kChecksumStart, data, 7), data + 7, bytes.size() - 7), whole);
    std::string changed = bytes;
    // Flipping one bit of one byte must change the result.
    changed[10] ^= 1;
    EXPECT_NE(checksum_of(kChecksumStart, reinterpret_cast<const uint8_t*>(changed.data()), changed.size()), whole);
}

}  // namespace
