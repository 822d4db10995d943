// vantrel-cli read: finds the frame-number strip in every picture of a file
// and checks the sequence of numbers, for material that went through a chain:
// any input a picture source opens, standard input ("-") included.
#include <climits>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/av_marks.h"
#include "cli/cli.h"
#include "cli/json_out.h"
#include "cli/progress.h"
#include "check/latency.h"
#include "check/read_loop.h"
#include "check/strip_timing.h"
#include "cli/report_html.h"
#include "media/picture_source.h"
#include "platform/messages.h"
#include "timecode/strip_reader.h"
#include "timecode/strip_sequence.h"

namespace {

enum class Style { kTable, kCsv, kJson };

const char* ResultText(CStripReader::Result result)
{
    switch (result) {
    case CStripReader::Result::kRead: return "read";
    case CStripReader::Result::kUnreadable: return "unreadable";
    case CStripReader::Result::kNoStrip: break;
    }
    return "no strip";
}

// What a row adds after the reading: its duration (seconds; -1 when the
// input gives no times), for a live input its arrival, and when asked for
// its latency or delay in ms.
struct RowTiming {
    double duration = -1;
    bool live = false;
    const char* late = nullptr;  // "latency_ms" or "delay_ms"; null: neither
    std::optional<double> lateMs;
    bool marks = false;            // the audio marks' column is shown
    std::optional<double> avMs;    // the offset of the mark whose second this picture starts
};

const char* StatusText(const ReadRow& row) { return row.damaged ? "damaged" : ResultText(row.reading.result); }

// The row as a line of the table or of the CSV.
void PrintRow(Style style, int picture, const ReadRow& row, const RowTiming& t, bool firstRow)
{
    const CStripReader::Reading& r = row.reading;
    const bool read = r.result == CStripReader::Result::kRead, seen = r.top >= 0, timed = row.seconds >= 0;
    const std::string time = timed ? Format("%.6f", row.seconds) : "";
    const std::string duration = t.duration >= 0 ? Format("%.6f", t.duration) : "";
    const std::string arrival = row.arrival ? std::to_string(row.arrival) : "";
    const std::string late = t.lateMs ? Format("%.3f", *t.lateMs) : "";
    if (style == Style::kTable) {
        if (firstRow)
            std::printf("picture  number  last  line   cell  status            time   duration%s%s\n",
                        t.late ? (std::string(t.late) == "delay_ms" ? "   delay ms" : " latency ms") : "",
                        t.marks ? "  av offset ms" : "");
        std::printf("%7d  %6s  %4s  %4s  %5s  %-10s  %10s  %9s", picture, read ? std::to_string(r.number).c_str() : "-",
                    read ? (r.last ? "yes" : "no") : "-", seen ? std::to_string(r.line).c_str() : "-",
                    seen ? Format("%.2f", r.cell).c_str() : "-", StatusText(row), timed ? time.c_str() : "-",
                    t.duration >= 0 ? duration.c_str() : "-");
        if (t.late) std::printf("  %9s", t.lateMs ? late.c_str() : "-");
        if (t.marks) std::printf("  %12s", t.avMs ? Fixed(*t.avMs, 3).c_str() : "-");
        std::printf("\n");
        return;
    }
    if (firstRow)
        std::printf("picture,number,last,line,cell,status,time,duration%s%s%s\n", t.live ? ",arrival" : "",
                    t.late ? (std::string(",") + t.late).c_str() : "", t.marks ? ",av_offset_ms" : "");
    std::printf("%d,%s,%s,%s,%s,%s,%s,%s", picture, read ? std::to_string(r.number).c_str() : "",
                read ? (r.last ? "1" : "0") : "", seen ? std::to_string(r.line).c_str() : "",
                seen ? Format("%.2f", r.cell).c_str() : "", StatusText(row), time.c_str(), duration.c_str());
    if (t.live) std::printf(",%s", arrival.c_str());
    if (t.late) std::printf(",%s", late.c_str());
    if (t.marks) std::printf(",%s", t.avMs ? Fixed(*t.avMs, 3).c_str() : "");
    std::printf("\n");
}

// The row as JSON, null where a value is not known.
Json RowJson(int picture, const ReadRow& row, const RowTiming& t)
{
    const CStripReader::Reading& r = row.reading;
    const bool read = r.result == CStripReader::Result::kRead, seen = r.top >= 0;
    Json j = {{"picture", picture},
              {"status", StatusText(row)},
              {"number", read ? Json(r.number) : Json(nullptr)},
              {"last", read ? Json(r.last) : Json(nullptr)},
              {"line", seen ? Json(r.line) : Json(nullptr)},
              {"cell", seen ? JsonNumber(r.cell, 2) : Json(nullptr)},
              {"time", row.seconds >= 0 ? JsonNumber(row.seconds, 6) : Json(nullptr)},
              {"duration", t.duration >= 0 ? JsonNumber(t.duration, 6) : Json(nullptr)}};
    if (t.live) j["arrival"] = row.arrival ? Json(row.arrival) : Json(nullptr);
    if (t.late) j[t.late] = t.lateMs ? JsonNumber(*t.lateMs, 3) : Json(nullptr);
    if (t.marks) j["av_offset_ms"] = t.avMs ? JsonNumber(*t.avMs, 3) : Json(nullptr);
    return j;
}

// What the user says was burned: numbers 1 ... count, the last with its flag.
struct Expectation {
    int64_t count = 0;  // 0: not said
    bool last = false;
};

// The sequence's tally with damaged pictures told apart from unreadable strips.
struct Tally {
    CStripSequence::Summary s;
    int damaged = 0;
    std::string stopped;  // why the input ended early; empty when it was read to its end
    Expectation expect;
    StreamChoice stream;
    StripTiming timing;
    bool live = false;
    int64_t inputErrors = 0;
    const char* late = nullptr;  // "latency_ms" or "delay_ms" when measured
    Latency latency;
    AvCheck av;
    // Burned numbers before the first and after the last one read (or read
    // beyond the count: negative), when the count is known.
    int64_t MissingStart() const { return s.read ? s.lowest - 1 : expect.count; }
    int64_t MissingEnd() const { return s.read ? expect.count - s.highest : 0; }
    bool Expected() const
    {
        return (!expect.last || s.lastFlagSeen) && (!expect.count || (MissingStart() == 0 && MissingEnd() == 0));
    }
    bool Complete() const
    {
        return s.Complete() && stopped.empty() && Expected() && inputErrors == 0 && !av.OverLimit();
    }
};

std::vector<std::pair<std::string, std::string>> TimingLines(const StripTiming& t)
{
    const std::string nominal = t.nominalRate > 0 ? Format("%.3f", t.nominalRate) : "not declared";
    std::vector<std::pair<std::string, std::string>> lines;
    if (!t.Timed()) {
        lines.push_back({"frame rate", nominal + ", no picture times to measure"});
    } else {
        lines.push_back({"frame rate", nominal + ", measured " + Format("%.3f", t.measuredRate)});
        lines.push_back({"freezes", t.freezes ? Format("%d (longest %.1f ms)", t.freezes, t.longestFreezeMs) : "0"});
        lines.push_back({"stutter", std::to_string(t.stutter)});
        lines.push_back({"jitter", Format("p50 %.1f ms, p99 %.1f ms", t.jitterP50Ms, t.jitterP99Ms)});
    }
    lines.push_back({"cadence", t.cadence.empty() ? "-" : t.cadence});
    return lines;
}

std::string LatencyText(const Latency& l)
{
    return l.measured ? Format("min %.1f ms, median %.1f ms, p99 %.1f ms, max %.1f ms (%d numbers)", l.min, l.median,
                               l.p99, l.max, l.measured)
                      : "none measured";
}

std::vector<std::pair<std::string, std::string>> SummaryLines(const Tally& t)
{
    auto lines = SummaryLines(t.s, t.damaged, !t.stopped.empty());
    // Which stream was read, where there was a choice.
    if (t.stream.videoStreams > 1)
        lines.insert(lines.begin(), {"stream", Format("%d (of %d video streams)", t.stream.index,
                                                      t.stream.videoStreams)});
    const auto timing = TimingLines(t.timing);
    lines.insert(lines.end() - 1, timing.begin(), timing.end());
    if (t.live || t.inputErrors) lines.insert(lines.end() - 1, {"input errors", std::to_string(t.inputErrors)});
    if (t.late)
        lines.insert(lines.end() - 1, {std::string(t.late) == "delay_ms" ? "delay" : "latency", LatencyText(t.latency)});
    if (t.inputErrors && lines.back().second == "complete") lines.back().second = "faults (input errors)";
    const auto av = AvLines(t.av);
    lines.insert(lines.end() - 1, av.begin(), av.end());
    if (t.expect.count) {
        lines.insert(lines.end() - 1, {{"missing start", std::to_string(t.MissingStart())},
                                       {"missing end", std::to_string(t.MissingEnd())}});
    }
    if (!t.Expected() && lines.back().second == "complete")
        lines.back().second = t.expect.last && !t.s.lastFlagSeen ? "faults (the last picture's flag not seen)"
                                                                  : "faults (not the numbers expected)";
    if (t.av.OverLimit() && lines.back().second == "complete")
        lines.back().second = t.av.sync.marks.empty() ? "faults (no audio marks to measure the A/V offset)"
                                                      : Format("faults (A/V offset beyond %g ms)", t.av.limitMs);
    return lines;
}

// The summary as JSON, null where a value is not known.
Json SummaryJson(const Tally& t)
{
    const CStripSequence::Summary& s = t.s;
    Json j = {{"pictures", s.pictures},
              {"read", s.read},
              {"unreadable", s.unreadable - t.damaged},
              {"no_strip", s.noStrip},
              {"damaged", t.damaged},
              {"dropped", s.dropped},
              {"repeated", s.repeated},
              {"out_of_order", s.outOfOrder},
              {"last_flag_seen", s.lastFlagSeen},
              {"complete", t.Complete()}};
    if (t.expect.count) {
        j["expect_count"] = t.expect.count;
        j["missing_start"] = t.MissingStart();
        j["missing_end"] = t.MissingEnd();
    }
    if (t.expect.last) j["expect_last"] = true;
    if (t.stream.videoStreams > 1) {
        j["stream"] = t.stream.index;
        j["video_streams"] = t.stream.videoStreams;
    }
    if (!t.stopped.empty()) j["stopped"] = t.stopped;
    const StripTiming& timing = t.timing;
    const auto number = [](bool known, double value) { return known ? JsonNumber(value, 3) : Json(nullptr); };
    j["frame_rate"] = {{"nominal", number(timing.nominalRate > 0, timing.nominalRate)},
                       {"measured", number(timing.measuredRate > 0, timing.measuredRate)}};
    const bool timed = timing.Timed();
    j["freeze_ms"] = number(timed, timing.freezeMs);
    j["freezes"] = timed ? Json(timing.freezes) : Json(nullptr);
    j["longest_freeze_ms"] = number(timed, timing.longestFreezeMs);
    j["stutter"] = timed ? Json(timing.stutter) : Json(nullptr);
    j["jitter_ms"] = nullptr;
    if (timed)
        j["jitter_ms"] = {{"p50", JsonNumber(timing.jitterP50Ms, 3)}, {"p99", JsonNumber(timing.jitterP99Ms, 3)}};
    j["cadence"] = timing.cadence.empty() ? Json(nullptr) : Json(timing.cadence);
    j["input_errors"] = t.inputErrors;
    if (t.late) {
        const Latency& l = t.latency;
        j[t.late] = l.measured ? Json{{"min", JsonNumber(l.min, 3)},
                                      {"median", JsonNumber(l.median, 3)},
                                      {"p99", JsonNumber(l.p99, 3)},
                                      {"max", JsonNumber(l.max, 3)},
                                      {"measured", l.measured}}
                               : Json(nullptr);
    }
    AvJsonMembers(t.av, j);
    return j;
}

// The summary's lines after the table, or on stderr after the CSV.
void PrintSummary(Style style, const Tally& t)
{
    // With --csv the rows alone go to stdout, so that it stays one table.
    FILE* out = style == Style::kCsv ? stderr : stdout;
    for (const auto& [label, value] : SummaryLines(t))
        std::fprintf(out, "%-15s%s\n", (label + ":").c_str(), PrintableText(value).c_str());
}

}  // namespace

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
                                     {"--max-av-offset", nullptr, true}},
                                    parsed))
        return *done;
    if (parsed.files.empty()) return UsageError("read needs a FILE");
    if (parsed.files.size() > 1) return UsageError("read takes one FILE");
    if (parsed.Has("--csv") && parsed.Has("--json")) return UsageError("--csv and --json exclude each other");
    const std::string& source = parsed.files[0];
    const std::string html = parsed.Value("--html");
    if (parsed.Has("--html") && html.empty()) return UsageError("--html needs a file name");
    std::string refused;
    if (!html.empty() && !TargetAllowed("--html", "report", html, {source}, refused)) return UsageError(refused);
    const Style style = parsed.Has("--csv") ? Style::kCsv : parsed.Has("--json") ? Style::kJson : Style::kTable;
    const bool quiet = parsed.Has("--quiet"), search = parsed.Has("--search");
    Tally tally;
    tally.expect.last = parsed.Has("--expect-last");
    if (parsed.Has("--expect-count")) {
        long count = 0;
        if (!ParseInt(parsed.Value("--expect-count"), 1, 65536L * 1024, count))
            return UsageError("--expect-count needs a whole number of pictures, 1 or more");
        tally.expect.count = count;
    }

    double freezeMs = 0;  // two periods
    if (parsed.Has("--freeze-ms") && !ParseReal(parsed.Value("--freeze-ms"), 1, 86400e3, freezeMs))
        return UsageError("--freeze-ms needs a time in milliseconds, 1 or more");

    if (parsed.Has("--max-av-offset") && !ParseReal(parsed.Value("--max-av-offset"), 0, 86400e3, tally.av.limitMs))
        return UsageError("--max-av-offset needs a time in milliseconds, 0 or more");

    long stream = -1;
    if (parsed.Has("--stream") && !ParseInt(parsed.Value("--stream"), 0, 65535, stream))
        return UsageError("--stream needs the number of a stream, 0 or more");
    double duration = 0;
    if (parsed.Has("--duration") && !ParseReal(parsed.Value("--duration"), 0.001, 1e9, duration))
        return UsageError("--duration needs a time in seconds, more than 0");
    // --rate: a raw file's rate, or the pace a live stream's pictures should keep.
    RawOptions raw;
    if (const auto bad = ParseRawOptions(parsed, source, raw, true)) return *bad;
    InputFormat format{parsed.Value("--format"), 0, 0, "", ""};
    if (raw.given) format = {format.format, raw.layout.width, raw.layout.height, raw.layout.PixelFormatName(), raw.rate};
    if (parsed.Has("--schedule") && parsed.Has("--rate") && !raw.given)
        return UsageError("--schedule and --rate exclude each other: the schedule has the times");
    // play writes its schedule when it ends, which may be after this run
    // starts: it is read at the end, and now only when it is there already.
    const std::string schedulePath = parsed.Value("--schedule");
    Schedule schedule;
    std::string failure;
    if (parsed.Has("--schedule")) {
        if (schedulePath.empty()) return UsageError("--schedule needs a file name");
        if (access(schedulePath.c_str(), F_OK) == 0 && !LoadSchedule(schedulePath, schedule, failure)) {
            PrintError(failure);
            return kExitFailed;
        }
        tally.late = "latency_ms";
    }

    MediaError error;
    const std::unique_ptr<IPictureSource> pictures =
        OpenPictureSource(source, error, static_cast<int>(stream),
                          raw.given || !format.format.empty() ? &format : nullptr);
    if (!pictures) {
        PrintError(error.text);
        return kExitFailed;
    }
    tally.stream = pictures->Chosen();
    tally.live = pictures->Live();
    if (parsed.Has("--rate") && !raw.given && !parsed.Has("--schedule")) {
        if (!tally.live) return UsageError("--rate without --size and --pix-fmt is the pace of a live stream");
        tally.late = "delay_ms";
    }
    const int64_t count = pictures->Count();
    ReadResult result;
    CProgressHost progress("reading", count > INT_MAX ? -1 : static_cast<int>(count));
    InstallInterruptHandler(&progress);
    const auto overtime = [&] { return duration > 0 && progress.Seconds() >= duration; };
    bool timedOut = false;
    // A live input waiting for its next picture ends on Ctrl+C or at the end of --duration.
    pictures->StopWhen([&] {
        progress.CheckClosing();
        timedOut = timedOut || overtime();
        return progress.m_bClosing || timedOut;
    });
    if (tally.live)
        progress.ShowStatus([&] {
            const CStripSequence::Summary s = result.sequence.Tally();
            const int seconds = static_cast<int>(progress.Seconds());
            std::string text = Format("%02d:%02d:%02d  %d pictures  %d read  %d dropped  %d repeated", seconds / 3600,
                                      seconds / 60 % 60, seconds % 60, s.pictures, s.read, s.dropped, s.repeated);
            const std::vector<std::optional<int>>& strips = result.strips;
            const std::vector<int64_t>& arrivals = result.arrivals;
            for (size_t i = strips.size(); i-- > 0;) {
                if (!strips[i]) continue;
                text += "  last " + std::to_string(*strips[i]);
                const std::optional<int64_t> sent =
                    parsed.Has("--schedule") ? SendOf(schedule, *strips[i], arrivals[i]) : std::nullopt;
                if (sent) text += Format("  latency %.1f ms", static_cast<double>(arrivals[i] - *sent) / 1000);
                break;
            }
            return text;
        });
    const auto goingOn = [&](const MediaPicture&, const ReadRow&) {
        progress.RefreshTitleAndViews();
        // A live input ends through its source, which gives what its decoder holds first.
        if (tally.live) return true;
        if (progress.m_bClosing) return false;
        timedOut = overtime();
        return !timedOut;
    };
    ReadStrips(*pictures, {search, !quiet || !html.empty(), freezeMs, false}, goingOn, result);
    const std::vector<ReadRow>& rows = result.rows;
    InstallInterruptHandler(nullptr);
    progress.Finish();
    // A live input runs until it is stopped: its summary follows as after the end of a file.
    if (progress.m_bClosing && !tally.live) {
        std::cerr << "Interrupted after " << result.summary.pictures << " pictures.\n";
        return kExitFailed;
    }
    tally.s = result.summary;
    tally.damaged = result.damaged;
    if (timedOut && !tally.live) tally.stopped = Format("read for %g s as --duration asked", duration);
    tally.inputErrors = pictures->InputErrors();
    const std::vector<std::optional<int64_t>>& numbers = result.numbers;
    const std::vector<double>& times = result.times;
    tally.timing = result.timing;
    if (!schedulePath.empty() && !LoadSchedule(schedulePath, schedule, failure)) {
        PrintError(failure);
        return kExitFailed;
    }
    if (tally.late)
        tally.latency = MeasureLatency(result.strips, numbers, result.arrivals,
                                       parsed.Has("--schedule") ? &schedule : nullptr, raw.rateValue);
    const double limitMs = tally.av.limitMs;
    tally.av = FindAvMarks(source, !pictures->Traits().seekable, pictures->Origin(),
                           tally.timing.nominalRate > 0 ? tally.timing.nominalRate : tally.timing.measuredRate, times,
                           numbers);
    tally.av.limitMs = limitMs;
    // Each mark on the first picture of its number.
    std::vector<std::optional<double>> avMs(numbers.size());
    std::map<int64_t, size_t> firstOf;
    for (size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i]) firstOf.emplace(*numbers[i], i);
    for (const AvMark& m : tally.av.sync.marks)
        if (const auto it = firstOf.find(m.number); it != firstOf.end()) avMs[it->second] = m.offsetMs;
    const auto timing = [&](size_t i) {
        return RowTiming{tally.timing.Timed() ? tally.timing.durations[i] : -1.0, tally.live, tally.late,
                         tally.late ? tally.latency.ms[i] : std::nullopt, !tally.av.sync.marks.empty(), avMs[i]};
    };
    if (!result.stopped.empty() && !timedOut) {
        PrintError(result.stopped);
        if (tally.s.pictures == 0) return kExitFailed;
        tally.stopped = result.stopped;
    } else if (tally.s.pictures == 0) {
        PrintError(source + " holds no pictures to read.");
        return kExitFailed;
    }

    if (style == Style::kJson) {
        CJsonObject out(StdoutSink());
        out.Member("file", source);
        out.Member("summary", SummaryJson(tally));
        if (!quiet) {
            out.BeginList("pictures");
            for (size_t i = 0; i < rows.size(); ++i) out.Element(RowJson(static_cast<int>(i) + 1, rows[i], timing(i)));
            out.EndList();
            AvJsonMarks(tally.av, out);
        }
        out.End();
    } else {
        if (!quiet)
            for (size_t i = 0; i < rows.size(); ++i) PrintRow(style, static_cast<int>(i) + 1, rows[i], timing(i), i == 0);
        if (!quiet && style == Style::kTable) std::printf("\n");
        PrintSummary(style, tally);
    }
    if (!html.empty()) {
        ReportPage page;
        page.verb = "read";
        page.inputs = {{"file", source}};
        page.summary = SummaryLines(tally);
        page.verdict = page.summary.back().second;
        page.summary.pop_back();
        page.passed = tally.Complete();
        if (tally.timing.nominalRate > 0) page.periodMs = 1000 / tally.timing.nominalRate;
        for (const AvMark& m : tally.av.sync.marks) page.avOffsets.push_back({m.videoTime, m.offsetMs});
        if (tally.av.limitMs >= 0) page.maxAvOffsetMs = tally.av.limitMs;
        for (size_t i = 0; i < rows.size(); ++i) {
            const bool read = rows[i].reading.result == CStripReader::Result::kRead;
            page.pictures.push_back({static_cast<int64_t>(i) + 1, rows[i].seconds, timing(i).duration,
                                     read ? rows[i].reading.number : 0, StatusText(rows[i]), result.steps[i]});
        }
        std::string failure;
        if (!WriteHtmlReport(html, page, failure)) {
            PrintError(failure);
            return kExitFailed;
        }
    }
    const double seconds = progress.Seconds();
    const int total = tally.s.pictures;
    std::fprintf(stderr, "%s: %d pictures read in %.2f s (%.0f pictures/s)\n", PrintableText(source).c_str(), total,
                 seconds, seconds > 0 ? total / seconds : 0.0);
    return tally.Complete() ? kExitOk : kExitFaults;
}
