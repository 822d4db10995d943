// read's output: the rows and the summary of a reading as a table, CSV or
// JSON, and as the report's page.
#include "cli/read_print.h"

#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "cli/cli.h"
#include "cli/json_out.h"
#include "platform/messages.h"
#include "timecode/strip_reader.h"
#include "timecode/strip_sequence.h"

// Numbers are expected to start at 1, so a lowest number of 4 means 3 missing. When none was read,
// the whole expected count is put here and MissingEnd gives 0, so that no picture is counted
// twice.
int64_t ReadRun::MissingStart() const
{
    const CStripSequence::Summary& s = read.summary;
    return s.read ? s.lowest - 1 : expect.count;
}

// With 100 expected and 98 the highest read, 2 are missing. A highest of 103 gives -3, which
// Expected() refuses too, as it asks for exactly 0.
int64_t ReadRun::MissingEnd() const
{
    const CStripSequence::Summary& s = read.summary;
    return s.read ? expect.count - s.highest : 0;
}

// An expectation that was not set, a false last or a count of 0, is taken as met. The count is
// judged by the lowest and highest number alone; gaps between them are left to the summary.
bool ReadRun::Expected() const
{
    return (!expect.last || read.summary.lastFlagSeen) &&
           (!expect.count || (MissingStart() == 0 && MissingEnd() == 0));
}

// Decides read's exit code, the "complete" member of the JSON and whether the page says passed.
// SummaryLines words its verdict from tests of its own, so a new kind of fault has to be added in
// both places.
bool ReadRun::Complete() const
{
    return read.summary.Complete() && stopped.empty() && Expected() && inputErrors == 0 && !av.OverLimit();
}

namespace {

const char* ResultText(CStripReader::Result result)
{
    switch (result) {
    case CStripReader::Result::kRead: return "read";
    case CStripReader::Result::kUnreadable: return "unreadable";
    case CStripReader::Result::kNoStrip: break;
    }
    // Reached by kNoStrip through its break. Without a default label a compiler can warn when a
    // new result is not handled.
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

// What each kept row adds, in the rows' order.
std::vector<RowTiming> RowTimings(const ReadRun& run)
{
    // rows, numbers, durations and latency.ms are read with the same index: entry i in each
    // belongs to the same picture.
    const ReadResult& result = run.read;
    const std::vector<std::optional<int64_t>>& numbers = result.numbers;
    // Each mark on the first picture of its number.
    std::vector<std::optional<double>> avMs(numbers.size());
    std::map<int64_t, size_t> firstOf;
    // emplace keeps the first entry: if pictures at index 10 and 11 both carry number 7,
    // firstOf[7] stays 10, and a mark's offset is shown once and not on the repeat.
    for (size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i]) firstOf.emplace(*numbers[i], i);
    // A mark whose number was not read in any picture has no row to stand on and is passed over.
    for (const AvMark& m : run.av.sync.marks)
        if (const auto it = firstOf.find(m.number); it != firstOf.end()) avMs[it->second] = m.offsetMs;
    std::vector<RowTiming> timings;
    // durations and latency.ms are indexed only when the input has times or a latency was asked
    // for. The marks switch is the same for all rows, so that each line has the same columns.
    for (size_t i = 0; i < result.rows.size(); ++i)
        timings.push_back({result.timing.Timed() ? result.timing.durations[i] : -1.0, run.live, run.late,
                           run.late ? run.latency.ms[i] : std::nullopt, !run.av.sync.marks.empty(), avMs[i]});
    return timings;
}

// Damage goes before the result of the reading, so a damaged picture is never listed as read.
const char* StatusText(const ReadRow& row) { return row.damaged ? "damaged" : ResultText(row.reading.result); }

// The row as a line of the table or of the CSV.
void PrintRow(ReadStyle style, int picture, const ReadRow& row, const RowTiming& t, bool firstRow)
{
    const CStripReader::Reading& r = row.reading;
    // A strip can be seen without its number being readable: line and cell are then shown, while
    // number and last stay empty.
    const bool read = r.result == CStripReader::Result::kRead, seen = r.top >= 0, timed = row.seconds >= 0;
    // 0 is a valid time, so only a negative value means none. For the arrival below it is 0 that
    // means none.
    const std::string time = timed ? Format("%.6f", row.seconds) : "";
    const std::string duration = t.duration >= 0 ? Format("%.6f", t.duration) : "";
    const std::string arrival = row.arrival ? std::to_string(row.arrival) : "";
    const std::string late = t.lateMs ? Format("%.3f", *t.lateMs) : "";
    if (style == ReadStyle::kTable) {
        // The heading is printed with the first row because its last columns depend on what that
        // row carries. The table marks unknown values with "-", the CSV leaves the field empty.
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
    // These three stand in the order and under the conditions of the heading above. A column
    // changed in one place must be changed in the other, or values land under the wrong name.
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
    // The key is left out when the column does not apply to this run, and null when it applies but
    // this picture has no value.
    if (t.live) j["arrival"] = row.arrival ? Json(row.arrival) : Json(nullptr);
    if (t.late) j[t.late] = t.lateMs ? JsonNumber(*t.lateMs, 3) : Json(nullptr);
    if (t.marks) j["av_offset_ms"] = t.avMs ? JsonNumber(*t.avMs, 3) : Json(nullptr);
    return j;
}

std::vector<std::pair<std::string, std::string>> TimingLines(const StripTiming& t)
{
    const std::string nominal = t.nominalRate > 0 ? Format("%.3f", t.nominalRate) : "not declared";
    std::vector<std::pair<std::string, std::string>> lines;
    // Without picture times the lines for freezes, stutter and jitter are left out, since a 0
    // there would read as a good result.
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
    // The number of measured values is also the test: with none, min to max would describe
    // nothing.
    return l.measured ? Format("min %.1f ms, median %.1f ms, p99 %.1f ms, max %.1f ms (%d numbers)", l.min, l.median,
                               l.p99, l.max, l.measured)
                      : "none measured";
}

std::vector<std::pair<std::string, std::string>> SummaryLines(const ReadRun& t)
{
    // The last line from this call is the verdict. Everything below goes in before lines.end() - 1
    // to keep it last, and ReadingPage relies on that place too.
    auto lines = SummaryLines(t.read.summary, t.read.damaged, !t.stopped.empty());
    // Which stream was read, where there was a choice.
    if (t.stream.videoStreams > 1)
        lines.insert(lines.begin(), {"stream", Format("%d (of %d video streams)", t.stream.index,
                                                      t.stream.videoStreams)});
    const auto timing = TimingLines(t.read.timing);
    lines.insert(lines.end() - 1, timing.begin(), timing.end());
    // A live input always gets this line, even with 0 errors; a file only when there were some.
    if (t.live || t.inputErrors) lines.insert(lines.end() - 1, {"input errors", std::to_string(t.inputErrors)});
    if (t.late)
        lines.insert(lines.end() - 1,
                     {std::string(t.late) == "delay_ms" ? "delay" : "latency", LatencyText(t.latency)});
    // Each of these changes replaces only the text "complete", so the first fault found keeps its
    // wording: input errors, then the expectations, then the audio offset. With input errors and a
    // last flag not seen, the verdict speaks of the input errors alone.
    if (t.inputErrors && lines.back().second == "complete") lines.back().second = "faults (input errors)";
    const auto av = AvLines(t.av);
    lines.insert(lines.end() - 1, av.begin(), av.end());
    if (t.expect.count) {
        lines.insert(lines.end() - 1, {{"missing start", std::to_string(t.MissingStart())},
                                       {"missing end", std::to_string(t.MissingEnd())}});
    }
    // When both expectations fail, the missing last flag is the one named.
    if (!t.Expected() && lines.back().second == "complete")
        lines.back().second = t.expect.last && !t.read.summary.lastFlagSeen
                                  ? "faults (the last picture's flag not seen)"
                                  : "faults (not the numbers expected)";
    if (t.av.OverLimit() && lines.back().second == "complete") lines.back().second = "faults (" + AvFault(t.av) + ")";
    return lines;
}

// The summary as JSON, null where a value is not known.
Json SummaryJson(const ReadRun& t)
{
    const CStripSequence::Summary& s = t.read.summary;
    // The summary's unreadable count includes the damaged pictures, so they are taken out here: 5
    // unreadable with 2 of them damaged are given as 3 and 2.
    Json j = {{"pictures", s.pictures},
              {"read", s.read},
              {"unreadable", s.unreadable - t.read.damaged},
              {"no_strip", s.noStrip},
              {"damaged", t.read.damaged},
              {"dropped", s.dropped},
              {"repeated", s.repeated},
              {"out_of_order", s.outOfOrder},
              {"last_flag_seen", s.lastFlagSeen},
              {"complete", t.Complete()}};
    // What was not asked for is left out rather than given as 0, so that a missing count cannot be
    // taken for a check that passed.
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
    const StripTiming& timing = t.read.timing;
    // Gives null for a value that is not known, where a plain 0 would look like a measurement.
    const auto number = [](bool known, double value) { return known ? JsonNumber(value, 3) : Json(nullptr); };
    j["frame_rate"] = {{"nominal", number(timing.nominalRate > 0, timing.nominalRate)},
                       {"measured", number(timing.measuredRate > 0, timing.measuredRate)}};
    const bool timed = timing.Timed();
    j["freeze_ms"] = number(timed, timing.freezeMs);
    j["freezes"] = timed ? Json(timing.freezes) : Json(nullptr);
    j["longest_freeze_ms"] = number(timed, timing.longestFreezeMs);
    j["stutter"] = timed ? Json(timing.stutter) : Json(nullptr);
    // Stays null without picture times and is replaced by an object when there are some, so the
    // key is always there.
    j["jitter_ms"] = nullptr;
    if (timed)
        j["jitter_ms"] = {{"p50", JsonNumber(timing.jitterP50Ms, 3)}, {"p99", JsonNumber(timing.jitterP99Ms, 3)}};
    j["cadence"] = timing.cadence.empty() ? Json(nullptr) : Json(timing.cadence);
    j["input_errors"] = t.inputErrors;
    if (t.late) {
        const Latency& l = t.latency;
        // The key is "latency_ms" or "delay_ms", as run.late says. Null here means that it was
        // asked for but no number could be measured.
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

}  // namespace

void PrintReading(ReadStyle style, bool quiet, const std::string& source, const ReadRun& run)
{
    const std::vector<ReadRow>& rows = run.read.rows;
    // quiet leaves this empty, so every use of timings below has to stay behind a test of quiet.
    const std::vector<RowTiming> timings = quiet ? std::vector<RowTiming>() : RowTimings(run);
    if (style == ReadStyle::kJson) {
        CJsonObject out(StdoutSink());
        out.Member("file", source);
        // The summary goes out before the pictures, so a reader has the result without going
        // through the whole list. The pictures follow one element at a time.
        out.Member("summary", SummaryJson(run));
        if (!quiet) {
            out.BeginList("pictures");
            // Pictures are counted from 1 in the output, while rows and timings are indexed from
            // 0.
            for (size_t i = 0; i < rows.size(); ++i) out.Element(RowJson(static_cast<int>(i) + 1, rows[i], timings[i]));
            out.EndList();
            AvJsonMarks(run.av, out);
        }
        out.End();
    } else {
        if (!quiet)
            for (size_t i = 0; i < rows.size(); ++i)
                PrintRow(style, static_cast<int>(i) + 1, rows[i], timings[i], i == 0);
        if (!quiet && style == ReadStyle::kTable) std::printf("\n");
        // With --csv the rows alone go to stdout, so that it stays one table.
        FILE* out = style == ReadStyle::kCsv ? stderr : stdout;
        // Label and colon are padded to 15 columns: "missing start:" takes 14, and a label of more
        // than 14 letters would push its value out of line.
        for (const auto& [label, value] : SummaryLines(run))
            std::fprintf(out, "%-15s%s\n", (label + ":").c_str(), PrintableText(value).c_str());
    }
}

ReportPage ReadingPage(const std::string& source, const ReadRun& run)
{
    const ReadResult& result = run.read;
    ReportPage page;
    page.verb = "read";
    page.inputs = {{"file", source}};
    page.summary = SummaryLines(run);
    // The verdict is the last summary line; it is moved to its own field and taken off the list,
    // so that the page does not show it twice.
    page.verdict = page.summary.back().second;
    page.summary.pop_back();
    page.passed = run.Complete();
    // A declared rate of 25 gives a period of 40 ms. Without a declared rate periodMs keeps its
    // initial value, which also avoids a division by zero.
    if (result.timing.nominalRate > 0) page.periodMs = 1000 / result.timing.nominalRate;
    AvReport(run.av, page);
    // Built regardless of --quiet, which concerns only the printed rows. RunRead has the rows kept
    // whenever a page is asked for.
    const std::vector<RowTiming> timings = RowTimings(run);
    for (size_t i = 0; i < result.rows.size(); ++i) {
        const ReadRow& row = result.rows[i];
        const bool read = row.reading.result == CStripReader::Result::kRead;
        // A picture whose number was not read gets 0 here, so its status text has to be looked at
        // before the number is used. steps has an entry for each row, under the same index.
        page.pictures.push_back({static_cast<int64_t>(i) + 1, row.seconds, timings[i].duration,
                                 read ? row.reading.number : 0, StatusText(row), result.steps[i]});
    }
    return page;
}
