// File names holding terminal controls: on a terminal they are shown with
// those bytes escaped, so a name cannot move the cursor or retitle the
// window; to a pipe (a front end reading the screen) they go as given.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/pty_run.h"
#include "support/test_support.h"

namespace {

const std::string kTitleChange = "t\x1b]0;owned\x07";  // sets the window's title
const std::string kClearScreen = "c\x1b[2J";           // clears the screen
const std::string kShownTitleChange = "t\\x1B]0;owned\\x07";
const std::string kShownClearScreen = "c\\x1B[2J";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(NameDisplay, EscapedOnATerminalAsGivenToAPipe) {
    struct Case {
        std::vector<std::string> args;
        bool make_input;  // the input named by the second argument is made; in.wav is always there
        std::string on_terminal;  // what the terminal shows
        std::string to_pipe;      // what a pipe receives, on either stream
        const char* why;
    } cases[] = {
        {{"-GUI", kTitleChange + ".wav", kClearScreen + ".mp3"}, true,
         "Encoding " + kShownTitleChange + ".wav to " + kShownClearScreen + ".mp3\r\n",
         "Encoding " + kTitleChange + ".wav to " + kClearScreen + ".mp3\n", "the -GUI header"},
        {{"-GUI", kTitleChange + ".wav", "out.mp3"}, false, " Could not find " + kShownTitleChange + ".wav",
         " Could not find " + kTitleChange + ".wav", "a missing input"},
        {{"-GUI", "in.wav", kClearScreen + "/out.mp3"}, false, " Error creating file " + kShownClearScreen + "/out.mp3",
         " Error creating file " + kClearScreen + "/out.mp3", "an output in a missing folder"},
        {{"-GUI", "--x" + kClearScreen, "in.wav", "out.mp3"}, false,
         "  Ignoring unknown switch --x" + kShownClearScreen + "\r\n",
         "  Ignoring unknown switch --x" + kClearScreen + "\n", "an unknown switch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        kt::ProgramFolder folder(kt::Engine::fake);
        const std::string wav = kt::wav_file({}, kt::counting_samples(100));
        kt::write_file(folder.dir.file("in.wav"), wav);
        if (c.make_input) kt::write_file(folder.dir.file(c.args[1]), wav);

        kt::PtyRun run;
        kt::start_on_pty(run, folder.program, c.args);
        ASSERT_TRUE(kt::finish(run));
        EXPECT_TRUE(contains(run.transcript, c.on_terminal)) << run.transcript;
        EXPECT_FALSE(contains(run.transcript, "\x1b")) << "a raw escape reached the terminal";

        kt::RunResult piped = kt::run_program(folder.program, c.args);
        EXPECT_TRUE(contains(piped.out + piped.err, c.to_pipe)) << piped.out << piped.err;
    }
}

}  // namespace
