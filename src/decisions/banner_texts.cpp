// The title banner shown after the engine is bound, and the three help pages
// of a run without arguments.
#include <cstring>

#include "decisions/screen_texts.h"
#include "decisions/text_building.h"

namespace {

// The maker's notices. Each sits in a cell of fixed width, or on a line of
// its own within the 77-column rules, so the boxes stay aligned.
constexpr std::size_t kTitleNoticeWidth = 29;
// Both widths match border runs drawn below: 29 columns in the title box's third cell and 76
// between the side bars of its lower lines.
constexpr std::size_t kBoxNoticeWidth = 76;
const char kTitleNotice[] = "  by the kovex project";
const char kBoxNotice[] = " Made by the kovex project.  MP3 engine: LAME, by the LAME project.";
const char kBannerNotice[] = "kovex project - encoding with the LAME MP3 engine (lame_enc.dll)";
// On page 1 each of these is printed on its own line, led by one space, between two rules.
const char* const kHelpNotices[3] = {
    "kovex is made by the kovex project.",
    "All rights to kovex are held by the kovex project's contributors.",
    "MP3 engine: LAME, by the LAME project, loaded from lame_enc.dll.",
};

// Printed above and below the help notices on page 1.
const char kRule[] = " =============================================================================\n";

// Page 1 is the title box, this usage text, the ruled notices and then kHelpPage1Closing, in that
// order.
const char kHelpPage1Usage[] =
    " \n"
    " Usage: kovex <filename.wav> (Uses default output settings)\n"
    " Usage: kovex [-<options>{settings}] <filein.wav> <fileout.mp3>\n"
    "\n"
    " If using a GUI (frontend) for LAME, add the -GUI switch to the frontend.\n"
    " All switches are explained on the next screen.\n"
    " \n";

const char kHelpPage1Closing[] =
    " \n"
    " All Switches are compatible with the LAME Encoder.\n"
    " Input file settings are now automatically detected.\n"
    " You can only use 16-Bit WAV files.\n"
    " \n";

// Returned whole as page 2; its columns are aligned by hand with spaces, so edits must keep the
// switch descriptions lined up.
const char kHelpPage2[] =
    "\n"
    " \n"
    " \n"
    " General Switches:\n"
    "         -b <bitrate>       Specifies the bitrate to use. 192kbps is default\n"
    "         -B <bitrate>       Specifies the Maximum bitrate to use for VBR.\n"
    "         -vbr               Turns VBR on. Uses -b as the minimum bitrate.\n"
    "                            If no bitrate is specified, 192kbps is used.\n"
    "         -V <0-9>           Specify VBR quality. 0 highest, 9 Lowest.\n"
    "                            Also turns VBR on automatically.\n"
    "         -s <frequency      Specifies the input sample rate. (Required for RAW)\n"
    "         -m <s|j|d|m>       Specifies whether input file is (s)stereo\n"
    "                            (j)joint stereo (d)dual cannel (m)mono.\n"
    "                            If input is stereo, you can use Joint Stereo too.\n"
    "         -p                 Adds Checksum protection data to MP3 file.\n"
    "         -c                 Make the file copyrighted.\n"
    "         -o                 Output is not original. (Output is copied).\n"
    "         -private           Mark Output as Private.\n"
    "         -PROG <1-2>        Select progress indicator.(1 default,2 Statistics)\n"
    "         -r                 Specifies that file is RAW.\n"
    "         -GUI               Emulates LAME screen output, to work with LAME\n"
    "                            frontends (GUI's)\n"
    "         --resample <rate>  Select a sample rate that you want the out put file\n"
    "                            to be. Low samplerates, may reduce bitrate\n"
    "                            automatically.\n"
    "         --ABR              (Temporary switch!) Turns ABR on, uses -b as the \n"
    "                            average rate. Read WARNING.txt for details.\n";

// Written as it stands: the "100%" is a plain character, not a conversion.
const char kHelpPage3[] =
    "\n"
    "\n"
    "       --strictly-enforce-ISO    Encodes the output to strict MP3 format\n"
    "                                 specifications.\n"
    "                                 This will reduce quality, KOVEX outputs 100%\n"
    "                                 compatible MP3 files for all decoders anyway.\n"
    " \n"
    " \n"
    " \n"
    " \n"
    " \n"
    " \n"
    " NOTE: --ABR(--abr in future), is still not functioning correctly.\n"
    " \n"
    " \n"
    " \n"
    " \n"
    " General Information:\n"
    "\n"
    " Valid Bitrates are: 32/40/48/56/64/80/96/112/128/160/192/224/256/320\n"
    "\n"
    " Valid Input Sample rates are: 32000/44100/48000\n"
    " \n"
    " Valid re-sample rates are: 8000/11025/12000/16000/22050/24000/32000/44100/48000\n";

// Indexed by page minus one; only the last page's prompt speaks of exiting.
const char* const kHelpPrompts[3] = {
    " Press Enter to Continue...",
    " Press Enter to Continue...",
    " Press Enter to EXIT...",
};

// The byte repeated for every horizontal run of the box borders; corner and junction bytes are
// written inline.
constexpr unsigned char kHorizontal = 0xCD;

}  // namespace

// The border runs of 28, 17 and 29 must equal the widths of the three cells in the row between
// them, or the bars stop lining up.
std::string title_box_text(const char* version_string) {
    std::string out;
    append_border(out, {{0xC9, 1}, {kHorizontal, 28}, {0xCB, 1}, {kHorizontal, 17}, {0xCB, 1},
                        {kHorizontal, 29}, {0xBB, 1}});
    // The first cell's text is exactly 28 columns; "  Version %s  " fills the 17-column cell only
    // when the version string has five characters, and any other length shifts the row's
    // right-hand bars.
    append_format(out, " \xBA  KOVA Enhanced MP3 Encoder \xBA  Version %s  \xBA", version_string);
    append_cell(out, kTitleNotice, kTitleNoticeWidth);
    out += "\xBA\n";
    append_border(out, {{0xCC, 1}, {kHorizontal, 28}, {0xCA, 1}, {kHorizontal, 17}, {0xCA, 1},
                        {kHorizontal, 29}, {0xB9, 1}});
    // These fixed lines are padded by hand to the 76 columns the bottom border spans; changing
    // their words needs the trailing spaces adjusted.
    out += " \xBA Enhanced CBR|VBR|ABR MP3 Encoder. Encode the WORLD!                        \xBA\n";
    out += " \xBA (Encodes to 192kbps (96 if mono) by default - Use 256kbps for studio use)  \xBA\n";
    out += " \xBA";
    append_cell(out, kBoxNotice, kBoxNoticeWidth);
    out += "\xBA\n";
    append_border(out, {{0xC8, 1}, {kHorizontal, 76}, {0xBC, 1}});
    return out;
}

std::string help_page_text(int page, const char* version_string) {
    // Pages 2 and 3 are plain text without the box; any page number other than 2 or 3 yields page
    // 1.
    if (page == 2) return kHelpPage2;
    if (page == 3) return kHelpPage3;
    std::string out = title_box_text(version_string);
    out += kHelpPage1Usage;
    out += kRule;
    for (const char* notice : kHelpNotices) {
        out += ' ';
        out += notice;
        out += '\n';
    }
    out += kRule;
    out += kHelpPage1Closing;
    return out;
}

const char* help_page_prompt(int page) {
    // A page outside 1 to 3 gets an empty prompt instead of an index outside the array.
    return page >= 1 && page <= 3 ? kHelpPrompts[page - 1] : "";
}

std::string title_banner_text(const EngineVersion& version, const char* version_string) {
    std::string out = title_box_text(version_string);
    out += "  ";
    out += kBannerNotice;
    out += '\n';
    // %02u pads the minor number, so minor 5 prints as ".05"; the release date prints as
    // day/month/year.
    append_format(out, "  Initialized: lame_enc.dll version %u.%02u (%u/%u/%u)\n",
                  unsigned{version.library_major}, unsigned{version.library_minor},
                  unsigned{version.release_day}, unsigned{version.release_month},
                  unsigned{version.release_year});
    append_format(out, "  Initialized: LAME MP3 Engine version %u.%02u\n", unsigned{version.engine_major},
                  unsigned{version.engine_minor});
    return out;
}

// The same engine figures as the banner, on plain lines without the box or notices.
std::string version_text(const EngineVersion& version, const char* version_string) {
    std::string out;
    append_format(out, "kovex %s\n", version_string);
    append_format(out, "lame_enc.dll %u.%02u (%u/%u/%u)\n", unsigned{version.library_major},
                  unsigned{version.library_minor}, unsigned{version.release_day}, unsigned{version.release_month},
                  unsigned{version.release_year});
    append_format(out, "libmp3lame %u.%02u\n", unsigned{version.engine_major}, unsigned{version.engine_minor});
    return out;
}
