// vantrel-cli read: finds the frame-number strip in every picture of a file
// and checks the sequence of numbers, for material that went through a chain:
// any input a picture source opens, standard input ("-") included.
#include <climits>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "check/latency.h"
#include "check/read_loop.h"
#include "cli/av_marks.h"
#include "cli/cli.h"
#include "cli/progress.h"
#include "cli/read_print.h"
#include "cli/report_html.h"
#include "media/picture_source.h"
#include "platform/messages.h"
#include "timecode/strip_sequence.h"

// Fills one ReadRun step by step: expectations from the options, the reading from ReadStrips, then
// latency and audio marks. The printed output, the HTML page and the exit code all come from it,
// so it must be whole before PrintReading. A reading with faults ends with kExitFaults;
// kExitFailed is for a run that could not be carried through.
int RunRead(const Args& args)
{
    ParsedArgs parsed;
    if (const auto done = ParseArgs("read", args,
                                    {{"--csv"},
                                     {"--json"},
                                     {"--quiet", "-q"},
                                     {"--search"},
                                     {"--html", nullptr, true},
                                     {"--expect-last"},
                                     {"--expect-count", nullptr, true},
                                     {"--freeze-ms", nullptr, true},
                                     {"--schedule", nullptr, true},
                                     {"--rate", nullptr, true},
                                     {"--duration", nullptr, true},
                                     {"--stream", nullptr, true},
                                     {"--size", nullptr, true},
                                     {"--pix-fmt", nullptr, true},
                                     {"--format", nullptr, true},
                                     kMaxAvOffsetOption},
                                    parsed))
        return *done;
    if (parsed.files.empty()) return UsageError("read needs a FILE");
    if (parsed.files.size() > 1) return UsageError("read takes one FILE");
    if (parsed.Has("--csv") && parsed.Has("--json")) return UsageError("--csv and --json exclude each other");
    const std::string& source = parsed.files[0];
    const std::string html = parsed.Value("--html");
    if (parsed.Has("--html") && html.empty()) return UsageError("--html needs a file name");
    std::string refused;
    // Refused now rather than after the reading, when the report would be written.
    if (!html.empty() && !TargetAllowed("--html", "report", html, {source}, refused)) return UsageError(refused);
    const ReadStyle style = parsed.Has("--csv")    ? ReadStyle::kCsv
                            : parsed.Has("--json") ? ReadStyle::kJson
                                                   : ReadStyle::kTable;
    const bool quiet = parsed.Has("--quiet"), search = parsed.Has("--search");
    ReadRun run;
    run.expect.last = parsed.Has("--expect-last");
    if (parsed.Has("--expect-count")) {
        long count = 0;
        // The lower bound is 1 because a count of 0 means in ReadRun that none was asked for. The
        // upper bound is 67108864.
        if (!ParseInt(parsed.Value("--expect-count"), 1, 65536L * 1024, count))
            return UsageError("--expect-count needs a whole number of pictures, 1 or more");
        run.expect.count = count;
    }

    double freezeMs = 0;  // two periods
    if (parsed.Has("--freeze-ms") && !ParseReal(parsed.Value("--freeze-ms"), 1, 86400e3, freezeMs))
        return UsageError("--freeze-ms needs a time in milliseconds, 1 or more");

    double avLimitMs = -1;
    if (const auto bad = ParseAvLimit(parsed, avLimitMs)) return *bad;

    // -1 stays when no stream was asked for and is passed on like that to the source.
    long stream = -1;
    if (parsed.Has("--stream") && !ParseInt(parsed.Value("--stream"), 0, 65535, stream))
        return UsageError("--stream needs the number of a stream, 0 or more");
    double duration = 0;
    if (parsed.Has("--duration") && !ParseReal(parsed.Value("--duration"), 0.001, 1e9, duration))
        return UsageError("--duration needs a time in seconds, more than 0");
    // --rate: a raw file's rate, or the pace a live stream's pictures should keep.
    RawOptions raw;
    if (const auto bad = ParseRawOptions(parsed, source, raw, true)) return *bad;
    const InputFormat format = InputFormatOf(raw, parsed.Value("--format"));
    // With raw.given the rate describes the file's pictures and does not compete with the
    // schedule, so the two may then stand together.
    if (parsed.Has("--schedule") && parsed.Has("--rate") && !raw.given)
        return UsageError("--schedule and --rate exclude each other: the schedule has the times");
    // play writes its schedule when it ends, which may be after this run
    // starts: it is read at the end, and now only when it is there already.
    const std::string schedulePath = parsed.Value("--schedule");
    Schedule schedule;
    std::string failure;
    if (parsed.Has("--schedule")) {
        if (schedulePath.empty()) return UsageError("--schedule needs a file name");
        // Loading it now finds a bad schedule before a long run and lets the status line show
        // latencies while reading. A file that is not there yet is no error at this point.
        if (access(schedulePath.c_str(), F_OK) == 0 && !LoadSchedule(schedulePath, schedule, failure)) {
            PrintError(failure);
            return kExitFailed;
        }
        // One string serves as the switch, the JSON key and the CSV heading; null means that
        // neither latency nor delay was asked for.
        run.late = "latency_ms";
    }

    MediaError error;
    const std::unique_ptr<IPictureSource> pictures =
        OpenPictureSource(source, error, static_cast<int>(stream),
                          raw.given || !format.format.empty() ? &format : nullptr);
    if (!pictures) {
        PrintError(error.text);
        return kExitFailed;
    }
    run.stream = pictures->Chosen();
    run.live = pictures->Live();
    // Whether the input is live is known only once it is open, so this check cannot stand with the
    // other options.
    if (parsed.Has("--rate") && !raw.given && !parsed.Has("--schedule")) {
        if (!run.live) return UsageError("--rate without --size and --pix-fmt is the pace of a live stream");
        run.late = "delay_ms";
    }
    const int64_t count = pictures->Count();
    ReadResult& result = run.read;
    // A count that does not fit an int is treated as unknown, -1, since the cast could not keep
    // it.
    CProgressHost progress("reading", count > INT_MAX ? -1 : static_cast<int>(count));
    InstallInterruptHandler(&progress);
    // Without --duration this is never true.
    const auto overtime = [&] { return duration > 0 && progress.Seconds() >= duration; };
    bool timedOut = false;
    // A live input waiting for its next picture ends on Ctrl+C or at the end of --duration.
    pictures->StopWhen([&] {
        // While no picture arrives nothing calls RefreshTitleAndViews, so the interrupt flag has
        // to be looked at here.
        progress.CheckClosing();
        // Once true it stays true, so that the code after the loop can tell an end by --duration
        // from other ends.
        timedOut = timedOut || overtime();
        return progress.m_bClosing || timedOut;
    });
    if (run.live)
        progress.ShowStatus([&] {
            const CStripSequence::Summary s = result.sequence.Tally();
            // 3725 seconds become 01:02:05: 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5.
            const int seconds = static_cast<int>(progress.Seconds());
            std::string text = Format("%02d:%02d:%02d  %d pictures  %d read  %d dropped  %d repeated", seconds / 3600,
                                      seconds / 60 % 60, seconds % 60, s.pictures, s.read, s.dropped, s.repeated);
            const std::vector<std::optional<int>>& strips = result.strips;
            const std::vector<int64_t>& arrivals = result.arrivals;
            // Goes back from the newest picture to the last one whose number was read. Testing i
            // before lowering it makes the loop end after index 0 and skips it for an empty list.
            // strips and arrivals share their index.
            for (size_t i = strips.size(); i-- > 0;) {
                if (!strips[i]) continue;
                text += "  last " + std::to_string(*strips[i]);
                const std::optional<int64_t> sent =
                    parsed.Has("--schedule") ? SendOf(schedule, *strips[i], arrivals[i]) : std::nullopt;
                // Both times are in microseconds: a difference of 12500 is shown as 12.5 ms.
                if (sent) text += Format("  latency %.1f ms", static_cast<double>(arrivals[i] - *sent) / 1000);
                break;
            }
            return text;
        });
    const auto goingOn = [&](const MediaPicture&, const ReadRow&) {
        // Must come before the test of m_bClosing, because it is this call that carries a signal
        // over into it.
        progress.RefreshTitleAndViews();
        // A live input ends through its source, which gives what its decoder holds first.
        if (run.live) return true;
        if (progress.m_bClosing) return false;
        timedOut = overtime();
        return !timedOut;
    };
    // With --quiet and no --html nothing shows the rows, so the second setting is false only then.
    // goingOn is asked with each picture and ends the reading by returning false.
    ReadStrips(*pictures, {search, !quiet || !html.empty(), freezeMs, false}, goingOn, result);
    InstallInterruptHandler(nullptr);
    progress.Finish();
    // A live input runs until it is stopped: its summary follows as after the end of a file.
    if (progress.m_bClosing && !run.live) {
        std::cerr << "Interrupted after " << result.summary.pictures << " pictures.\n";
        return kExitFailed;
    }
    // A file cut off by --duration gets a reason in run.stopped, which makes Complete() false. For
    // a live input the end of the time is a normal end, so it can still be complete.
    if (timedOut && !run.live) run.stopped = Format("read for %g s as --duration asked", duration);
    run.inputErrors = pictures->InputErrors();
    // Loaded again even if it was read at the start, as play may have written it since. This time
    // there is no test for the file first.
    if (!schedulePath.empty() && !LoadSchedule(schedulePath, schedule, failure)) {
        PrintError(failure);
        return kExitFailed;
    }
    // With a schedule the send times come from it; without one the null pointer leaves
    // raw.rateValue as the pace to measure against.
    if (run.late)
        run.latency = MeasureLatency(result.strips, result.numbers, result.arrivals,
                                     parsed.Has("--schedule") ? &schedule : nullptr, raw.rateValue);
    const StripTiming& timing = result.timing;
    // The declared rate goes first; the measured one stands in only when none is declared.
    run.av = FindAvMarks(source, !pictures->Traits().seekable, pictures->Origin(),
                         timing.nominalRate > 0 ? timing.nominalRate : timing.measuredRate, result.times,
                         result.numbers, avLimitMs);
    // After --duration ran out a stop is what was asked for and not an error. Otherwise a reading
    // that broke off after some pictures is still printed: the cause goes into run.stopped, so the
    // run ends with kExitFaults. With no picture at all there is nothing to print.
    if (!result.stopped.empty() && !timedOut) {
        PrintError(result.stopped);
        if (result.summary.pictures == 0) return kExitFailed;
        run.stopped = result.stopped;
    } else if (result.summary.pictures == 0) {
        PrintError(source + " holds no pictures to read.");
        return kExitFailed;
    }

    PrintReading(style, quiet, source, run);
    // Written after the reading is printed, so that a page that cannot be written does not cost
    // the user the result.
    if (!html.empty() && !WriteHtmlReport(html, ReadingPage(source, run), failure)) {
        PrintError(failure);
        return kExitFailed;
    }
    const double seconds = progress.Seconds();
    const int total = result.summary.pictures;
    // On stderr, so that stdout holds nothing but the reading and stays valid as CSV or JSON.
    std::fprintf(stderr, "%s: %d pictures read in %.2f s (%.0f pictures/s)\n", PrintableText(source).c_str(), total,
                 seconds, seconds > 0 ? total / seconds : 0.0);
    return run.Complete() ? kExitOk : kExitFaults;
}
