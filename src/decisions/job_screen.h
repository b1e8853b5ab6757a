// The folder job's screen and verdicts, built from its counts and times; pure.
// The stage prints them: the per-file lines, the live line of the whole job,
// the closing summary and the refusals of a job's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decisions/job_request.h"

// "m:ss", or "h:mm:ss" from an hour on.
std::string audio_time_text(double seconds);

// One line for each file that ended: its name, its length, the MP3's average
// bitrate and "done"; or its name and the reason it failed.
std::string done_file_line(const std::string& name, double seconds, uint64_t mp3_bytes);
std::string failed_file_line(const std::string& name, const std::string& reason);

// The live line (carriage return first, no newline): files done of all, audio
// time done, speed as a multiple of real time and the time left.
struct JobProgress {
    unsigned files_done;   // ended, done or failed
    unsigned files_total;  // to be encoded in this job, skipped ones not counted
    double audio_done;     // seconds, with the done part of each file in progress
    double audio_total;
    double elapsed;        // seconds of wall time since the job began
};
constexpr std::size_t kLiveLineWidth = 72;
std::string job_progress_line(const JobProgress& progress);
// A file's line over the live line: the live line's place cleared first.
std::string over_live_line(const std::string& line);

struct FailedFile {
    std::string name;
    std::string reason;
};
std::string job_summary_text(unsigned encoded, unsigned skipped, const std::vector<FailedFile>& failures);
std::string job_interrupted_text(unsigned finished, unsigned total);

const char* job_refusal_text(JobVerdict verdict);
extern const char kSameOutputReason[];  // followed by the other input's name

// How a file's run ended, and what it said on its two streams (the output's
// last bytes only): why it failed, in one line, or "" when it did not.
struct RunEnd {
    bool exited;  // else ended by the signal
    int status;   // exit status, or the signal's number
};
std::string failure_reason(const RunEnd& end, const std::string& errors, const std::string& output_tail);

// The last "(NN%)" of a -GUI progress line in `text`, or -1.
int gui_progress_percent(const std::string& text);
