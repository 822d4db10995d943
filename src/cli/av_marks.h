#pragma once
// The audio marks of read and compare: found in a file's sound, paired with
// its pictures, and told as summary lines and JSON.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check/audio_marks.h"
#include "cli/cli.h"
#include "cli/json_out.h"
#include "cli/report_html.h"

// The marks and what they tell of the sound against the pictures.
struct AvCheck {
    AvSync sync;
    std::string none;     // why no offset was measured; empty when marks were found
    double limitMs = -1;  // the largest offset allowed either way; -1: none
    // An offset beyond the limit, or none to measure with a limit given.
    bool OverLimit() const;
};

// The option of read and compare that limits the offset.
inline constexpr OptionSpec kMaxAvOffsetOption{"--max-av-offset", nullptr, true};
// The limit of --max-av-offset in limitMs, left as it is when not given; kExitUsage after a message when wrong.
std::optional<int> ParseAvLimit(const ParsedArgs& parsed, double& limitMs);
// Why av fails its limit, for the summary's result; empty when it holds.
std::string AvFault(const AvCheck& av);

// The marks in the sound of source, paired with its pictures: seconds and
// numbers (unwrapped) of every picture, origin where their times count from
// on the file's clock, rate their pictures per second. readOnce: a pipe or
// a live stream, whose sound cannot be had after its pictures. limitMs as
// in AvCheck.
AvCheck FindAvMarks(const std::string& source, bool readOnce, double origin, double rate,
                    const std::vector<double>& seconds, const std::vector<std::optional<int64_t>>& numbers,
                    double limitMs);

// value with decimals places; a value that rounds to zero is "0.0...", never "-0.0...".
std::string Fixed(double value, int decimals);
// "av marks", "av offset" and "av drift" as the summary prints them, or "av marks" with why none.
std::vector<std::pair<std::string, std::string>> AvLines(const AvCheck& av);
// Adds the summary's members: av_marks, av_offset_ms, av_drift_ms_per_min, ...
void AvJsonMembers(const AvCheck& av, Json& summary);
// The list member "marks", one mark a line.
void AvJsonMarks(const AvCheck& av, CJsonObject& out);
// The marks' offsets and their limit on the report page.
void AvReport(const AvCheck& av, ReportPage& page);
