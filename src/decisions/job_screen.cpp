/*
 * Builds the folder job's screen text from counts, times and what a file's run printed: per-file
 * lines, the live line and the text that replaces it, the summary, the interruption notice and the
 * refusals. Every function returns a new string and prints nothing. audio_time_text supplies the
 * time fields of the other lines. gui_progress_percent lets last_said_line skip a run's own
 * progress lines, and failure_reason uses last_said_line to reduce a run's end and its captured
 * text to one line.
 */
#include "decisions/job_screen.h"

#include <cstring>

#include "decisions/text_building.h"

const char kSameOutputReason[] = "same MP3 as ";

std::string audio_time_text(double seconds) {
    // Rounds to the nearest second, and any value not above zero, NaN included, shows 0:00: 3725.4
    // becomes 3725, shown as 1:02:05, and 59.6 becomes 1:00.
    const long whole = seconds > 0 ? static_cast<long>(seconds + 0.5) : 0;
    std::string out;
    if (whole >= 3600) {
        append_format(out, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        append_format(out, "%ld:%02ld", whole / 60, whole % 60);
    }
    return out;
}

std::string done_file_line(const std::string& name, double seconds, uint64_t mp3_bytes) {
    std::string out = name + "  " + audio_time_text(seconds) + "  ";
    // An input of no length has no bitrate.
    if (seconds > 0) {
        // The average bitrate comes from the MP3's size: 4,800,000 bytes over 240 seconds is
        // 38,400,000 bits / 240 / 1000, shown as 160.0 kbps.
        append_format(out, "%.1f kbps", static_cast<double>(mp3_bytes) * 8 / seconds / 1000);
    } else {
        out += "-- kbps";
    }
    return out + "  done\n";
}

std::string failed_file_line(const std::string& name, const std::string& reason) {
    return name + "  failed: " + reason + "\n";
}

std::string job_progress_line(const JobProgress& progress) {
    std::string out = "\r";
    append_format(out, "  %u of %u files  ", progress.files_done, progress.files_total);
    out += audio_time_text(progress.audio_done) + " of " + audio_time_text(progress.audio_total) + "  ";
    // Speed and time left wait for the first second of work and of audio.
    if (progress.elapsed >= 1 && progress.audio_done >= 1) {
        // Speed is audio seconds per wall second: 600 seconds of audio in 60 seconds is 10.0x, and
        // with 1800 in all, the 1200 left take 120 seconds, shown as 2:00 left.
        const double speed = progress.audio_done / progress.elapsed;
        const double left = progress.audio_total > progress.audio_done ? progress.audio_total - progress.audio_done : 0;
        append_format(out, "%.1fx  ", speed);
        out += audio_time_text(left / speed) + " left";
    } else {
        out += "--x  --:-- left";
    }
    // Padded to the width plus one for the leading carriage return, so a shorter line covers every
    // column an earlier one wrote; a longer line is not cut.
    if (out.size() < kLiveLineWidth + 1) out.append(kLiveLineWidth + 1 - out.size(), ' ');
    return out;
}

std::string over_live_line(const std::string& line) {
    std::string out = "\r";
    out += line;
    // The line ends in "\n"; what the live line held beyond it is blanked first.
    std::size_t shown = line.size() - 1;
    // The spaces go before the final newline: a line of 18 bytes shows 17, so 55 spaces bring it
    // to the live line's 72 columns.
    if (shown < kLiveLineWidth) out.insert(out.size() - 1, kLiveLineWidth - shown, ' ');
    return out;
}

std::string job_summary_text(unsigned encoded, unsigned skipped, const std::vector<FailedFile>& failures) {
    std::string out;
    append_format(out, "\n  Files encoded: %u, skipped: %u, failed: %u\n", encoded, skipped,
                  static_cast<unsigned>(failures.size()));
    for (const FailedFile& failure : failures) out += "  Failed: " + failure.name + ": " + failure.reason + "\n";
    return out;
}

std::string job_interrupted_text(unsigned finished, unsigned total) {
    std::string out;
    append_format(out, "\n  Interrupted: %u of %u files finished; each finished MP3 is kept.\n", finished, total);
    return out;
}

const char* job_refusal_text(JobVerdict verdict) {
    static const struct {
        JobVerdict verdict;
        const char* message;
    } kRefusals[] = {
        {JobVerdict::no_output_folder, "Cannot accept kovex --outdir without a folder\n"},
        {JobVerdict::bad_jobs, "Cannot accept kovex --jobs: a number of files at once from 1 to 256 is needed\n"},
        {JobVerdict::no_inputs, "Cannot accept kovex --outdir DIR without a file or folder to encode\n"},
    };
    for (const auto& refusal : kRefusals)
        if (refusal.verdict == verdict) return refusal.message;
    // Any verdict not in the table, accepted among them, gives an empty text.
    return "";
}

namespace {

// The last line that says something, from its last carriage return on (a
// progress line redraws itself), without the spaces around it. Lines of
// switches ignored and progress lines are no reason.
std::string last_said_line(const std::string& text) {
    std::string found;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Trailing spaces and carriage returns go first, so a line ending in a carriage return
        // keeps its text instead of being cut to nothing there; for "50%\rdisk full\r" the line
        // kept is "disk full".
        const std::size_t last = line.find_last_not_of(" \t\r");
        if (last == std::string::npos) continue;
        line.erase(last + 1);
        const std::size_t carriage = line.rfind('\r');
        if (carriage != std::string::npos) line.erase(0, carriage + 1);
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        line.erase(0, first);
        // A line starting with "Ignoring " or holding a -GUI percentage is passed over, so an
        // earlier line stays the reason.
        if (line.compare(0, 9, "Ignoring ") != 0 && gui_progress_percent(line) < 0) found = line;
    }
    return found;
}

}  // namespace

std::string failure_reason(const RunEnd& end, const std::string& errors, const std::string& output_tail) {
    if (end.exited && end.status == 0) return "";
    std::string reason = last_said_line(errors);
    // The error stream is searched first, and the output's tail only when the errors said nothing.
    if (reason.empty()) reason = last_said_line(output_tail);
    // A run ended by a signal always names it after any reason found, as "reason; ended by signal
    // N (name)", with "unknown" where strsignal gives no name.
    if (!end.exited) {
        const char* name = strsignal(end.status);
        std::string ended;
        append_format(ended, "ended by signal %d (%s)", end.status, name != nullptr ? name : "unknown");
        return reason.empty() ? ended : reason + "; " + ended;
    }
    // An exit that said nothing on either stream still gets its status as the reason.
    if (reason.empty()) append_format(reason, "ended with status %d", end.status);
    return reason;
}

int gui_progress_percent(const std::string& text) {
    const std::size_t close = text.rfind("%)");
    if (close == std::string::npos) return -1;
    const std::size_t open = text.rfind('(', close);
    // Between "(" and "%" one to three characters must stand, all digits: "(42%)" gives 42, while
    // "(1000%)" and "(%)" give -1, as does any value above 100.
    if (open == std::string::npos || close - open < 2 || close - open > 4) return -1;
    int percent = 0;
    for (std::size_t i = open + 1; i < close; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        percent = percent * 10 + (text[i] - '0');
    }
    return percent <= 100 ? percent : -1;
}
