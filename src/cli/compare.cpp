// vantrel-cli compare: every picture of a test file matched by its strip
// number with the reference picture of that number, and measured against it
// (PSNR and SSIM as ffmpeg's filters define them), whatever the chain
// dropped, repeated or reordered in between.
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "check/compare_loop.h"
#include "check/reference.h"
#include "check/strip_timing.h"
#include "cli/av_marks.h"
#include "cli/cli.h"
#include "cli/compare_print.h"
#include "cli/progress.h"
#include "cli/report_html.h"
#include "media/picture_source.h"
#include "platform/messages.h"
#include "quality/quality_meter.h"

// Checks every option before a file is opened, then compares, prints and writes the report. Wrong
// arguments give kExitUsage; a file that cannot be opened, an interrupt or a report that cannot be
// written gives kExitFailed; a comparison that ran but did not pass gives kExitFaults.
int RunCompare(const Args& args)
{
    ParsedArgs parsed;
    if (const auto done = ParseArgs("compare", args,
                                    {{"--csv"}, {"--json"}, {"--quiet", "-q"}, {"--html", nullptr, true},
                                     {"--min-psnr", nullptr, true}, {"--min-ssim", nullptr, true}, {"--partial"},
                                     {"--stream", nullptr, true}, kMaxAvOffsetOption},
                                    parsed))
        return *done;
    if (parsed.Has("--csv") && parsed.Has("--json")) return UsageError("--csv and --json exclude each other");
    const CompareStyle style = parsed.Has("--csv")    ? CompareStyle::kCsv
                               : parsed.Has("--json") ? CompareStyle::kJson
                                                      : CompareStyle::kTable;
    const bool quiet = parsed.Has("--quiet"), partial = parsed.Has("--partial");
    const std::string html = parsed.Value("--html");
    if (parsed.Has("--html") && html.empty()) return UsageError("--html needs a file name");
    // NaN stands for "no limit" and is tested with isnan later. A number such as -1 would not do,
    // as it is a valid SSIM limit.
    double minPsnr = NAN, minSsim = NAN;
    if (parsed.Has("--min-psnr") && !ParseReal(parsed.Value("--min-psnr"), 0, 1000, minPsnr))
        return UsageError("--min-psnr takes decibels from 0 to 1000");
    if (parsed.Has("--min-ssim") && !ParseReal(parsed.Value("--min-ssim"), -1, 1, minSsim))
        return UsageError("--min-ssim takes a value from -1 to 1");
    double avLimitMs = -1;
    if (const auto bad = ParseAvLimit(parsed, avLimitMs)) return *bad;
    // Stays -1 when no stream was asked for; user values start at 0, so the two cannot be
    // confused.
    long stream = -1;
    if (parsed.Has("--stream") && !ParseInt(parsed.Value("--stream"), 0, 65535, stream))
        return UsageError("--stream needs the number of a stream, 0 or more");
    const std::vector<std::string>& files = parsed.files;
    if (files.size() != 2) return UsageError("compare takes a REFERENCE and a TEST file");
    const std::string& referenceName = files[0];
    const std::string& testName = files[1];
    // A pipe (standard input, <(...)) gives its pictures once only.
    struct stat st;
    // stat follows links, so a link to a FIFO is caught as well. A name that cannot be looked up
    // passes here and is left to reference.Open to refuse. The test file may be a pipe.
    const bool piped = referenceName == "-" || (::stat(referenceName.c_str(), &st) == 0 &&
                                                (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode)));
    if (piped) return UsageError("the reference must be a file: it is read twice");
    std::string refused;
    // Both inputs are passed, so the report can replace neither the reference nor the test file.
    if (!html.empty() && !TargetAllowed("--html", "report", html, files, refused)) return UsageError(refused);

    std::string error;
    CReference reference;
    if (!reference.Open(referenceName, error)) {
        PrintError(error);
        return kExitFailed;
    }
    MediaError opened;
    std::unique_ptr<IPictureSource> test = OpenPictureSource(testName, opened, static_cast<int>(stream));
    if (!test) {
        PrintError(opened.text);
        return kExitFailed;
    }

    CQualityMeter meter;
    const int64_t count = test->Count();
    // The progress host takes an int, so a count above INT_MAX is passed as -1 instead of being
    // cut to a wrong number.
    CProgressHost progress("comparing", count > INT_MAX ? -1 : static_cast<int>(count));
    InstallInterruptHandler(&progress);
    CompareResult result;
    // Handed to the comparison to keep the progress display moving and to carry an interrupt into
    // it: false asks it to stop.
    const auto goingOn = [&] {
        progress.RefreshTitleAndViews();
        return !progress.m_bClosing;
    };
    const bool compared = CompareWithReference(*test, testName, reference, meter, {minPsnr, minSsim, partial},
                                               goingOn, result, error);
    InstallInterruptHandler(nullptr);
    progress.Finish();
    // false means the comparison itself failed. An interrupt is told apart by result.interrupted,
    // which is looked at only after this.
    if (!compared) {
        PrintError(error);
        return kExitFailed;
    }
    const std::vector<CompareRow>& rows = result.rows;
    // An interrupted run prints no rows, summary or report, as its totals would cover part of the
    // test file.
    if (result.interrupted) {
        std::cerr << "Interrupted after " << rows.size() << " pictures.\n";
        return kExitFailed;
    }
    const CompareSummary& summary = result.summary;
    // Unlike an interrupt, this does not end the verb: the pictures compared so far are still
    // printed and judged.
    if (!summary.stopped.empty()) PrintError(summary.stopped);
    std::vector<double> times;
    for (const CompareRow& r : rows) times.push_back(r.seconds);
    double rate = test->Rate();
    // A source that states no rate gets the one measured from the picture times and strip numbers,
    // which is why this waits until the rows are complete.
    if (rate <= 0) rate = MeasureTiming(times, result.numbers, 0, 0).measuredRate;
    // The source must still be open here for its traits and origin. One that cannot seek counts as
    // read once, so its sound cannot be fetched after the pictures.
    const AvCheck av =
        FindAvMarks(testName, !test->Traits().seekable, test->Origin(), rate, times, result.numbers, avLimitMs);

    PrintComparison(style, quiet, referenceName, testName, result, av);
    // The comparison goes out before the report is tried, so a report that fails to write does not
    // cost the printed result.
    FlushOutput();

    if (!html.empty() && !WriteHtmlReport(html, ComparisonPage(referenceName, testName, result, av), error)) {
        PrintError(error);
        return kExitFailed;
    }
    const double seconds = progress.Seconds();
    std::fprintf(stderr, "%s: %d of %zu pictures compared with %s in %.2f s (%.0f pictures/s)\n",
                 PrintableText(testName).c_str(), summary.compared, rows.size(), PrintableText(referenceName).c_str(),
                 seconds,
                 seconds > 0 ? static_cast<double>(rows.size()) / seconds : 0.0);
    // The verdict comes from the same function as "passed" in the JSON and on the page, so the
    // exit code agrees with both.
    return ComparisonPassed(summary, av) ? kExitOk : kExitFaults;
}
