// vantrel-cli read: finds the frame-number strip in every picture of a file
// and checks the sequence of numbers, for material that went through a chain:
// any input a picture source opens, standard input ("-") included.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/progress.h"
#include "check/strip_follow.h"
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

// One picture's row: the strip reading, its time, and whether the decoder
// failed on it (then the reading counts as unreadable in the sequence).
struct Row {
    CStripReader::Reading r;
    double seconds = -1;
    bool damaged = false;
};

const char* StatusText(const Row& row) { return row.damaged ? "damaged" : ResultText(row.r.result); }

void PrintRow(Style style, int picture, const Row& row, bool firstRow)
{
    const CStripReader::Reading& r = row.r;
    const bool read = r.result == CStripReader::Result::kRead, seen = r.top >= 0, timed = row.seconds >= 0;
    const std::string time = timed ? Format("%.6f", row.seconds) : "";
    switch (style) {
    case Style::kTable:
        if (firstRow) std::printf("picture  number  last  line   cell  status            time\n");
        std::printf("%7d  %6s  %4s  %4s  %5s  %-10s  %10s\n", picture, read ? std::to_string(r.number).c_str() : "-",
                    read ? (r.last ? "yes" : "no") : "-", seen ? std::to_string(r.line).c_str() : "-",
                    seen ? Format("%.2f", r.cell).c_str() : "-", StatusText(row), timed ? time.c_str() : "-");
        break;
    case Style::kCsv:
        if (firstRow) std::printf("picture,number,last,line,cell,status,time\n");
        std::printf("%d,%s,%s,%s,%s,%s,%s\n", picture, read ? std::to_string(r.number).c_str() : "",
                    read ? (r.last ? "1" : "0") : "", seen ? std::to_string(r.line).c_str() : "",
                    seen ? Format("%.2f", r.cell).c_str() : "", StatusText(row), time.c_str());
        break;
    case Style::kJson:
        std::printf("%s\n    {\"picture\": %d, \"status\": \"%s\", \"number\": %s, \"last\": %s, \"line\": %s, "
                    "\"cell\": %s, \"time\": %s}",
                    firstRow ? "" : ",", picture, StatusText(row), read ? std::to_string(r.number).c_str() : "null",
                    read ? (r.last ? "true" : "false") : "null", seen ? std::to_string(r.line).c_str() : "null",
                    seen ? Format("%.2f", r.cell).c_str() : "null", timed ? time.c_str() : "null");
        break;
    }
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
    // Burned numbers before the first and after the last one read (or read
    // beyond the count: negative), when the count is known.
    int64_t MissingStart() const { return s.read ? s.lowest - 1 : expect.count; }
    int64_t MissingEnd() const { return s.read ? expect.count - s.highest : 0; }
    bool Expected() const
    {
        return (!expect.last || s.lastFlagSeen) && (!expect.count || (MissingStart() == 0 && MissingEnd() == 0));
    }
    bool Complete() const { return s.Complete() && stopped.empty() && Expected(); }
};

std::vector<std::pair<std::string, std::string>> SummaryLines(const Tally& t)
{
    auto lines = SummaryLines(t.s, t.damaged, !t.stopped.empty());
    // Which stream was read, where there was a choice.
    if (t.stream.videoStreams > 1)
        lines.insert(lines.begin(), {"stream", Format("%d (of %d video streams)", t.stream.index,
                                                      t.stream.videoStreams)});
    if (t.expect.count) {
        lines.insert(lines.end() - 1, {{"missing start", std::to_string(t.MissingStart())},
                                       {"missing end", std::to_string(t.MissingEnd())}});
    }
    if (!t.Expected() && lines.back().second == "complete")
        lines.back().second = t.expect.last && !t.s.lastFlagSeen ? "faults (the last picture's flag not seen)"
                                                                  : "faults (not the numbers expected)";
    return lines;
}

void PrintSummary(Style style, const Tally& t)
{
    const CStripSequence::Summary& s = t.s;
    const int unreadable = s.unreadable - t.damaged;
    if (style == Style::kJson) {
        std::printf("  \"summary\": {\"pictures\": %d, \"read\": %d, \"unreadable\": %d, \"no_strip\": %d, "
                    "\"damaged\": %d, \"dropped\": %d, \"repeated\": %d, \"out_of_order\": %d, "
                    "\"last_flag_seen\": %s, \"complete\": %s",
                    s.pictures, s.read, unreadable, s.noStrip, t.damaged, s.dropped, s.repeated, s.outOfOrder,
                    s.lastFlagSeen ? "true" : "false", t.Complete() ? "true" : "false");
        if (t.expect.count)
            std::printf(", \"expect_count\": %lld, \"missing_start\": %lld, \"missing_end\": %lld",
                        static_cast<long long>(t.expect.count), static_cast<long long>(t.MissingStart()),
                        static_cast<long long>(t.MissingEnd()));
        if (t.expect.last) std::printf(", \"expect_last\": true");
        if (t.stream.videoStreams > 1)
            std::printf(", \"stream\": %d, \"video_streams\": %d", t.stream.index, t.stream.videoStreams);
        if (!t.stopped.empty()) std::printf(", \"stopped\": %s", JsonString(t.stopped).c_str());
        std::printf("}");
        return;
    }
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
                                     {"--stream", nullptr, true},
                                     {"--size", nullptr, true},
                                     {"--pix-fmt", nullptr, true},
                                     {"--rate", nullptr, true}},
                                    parsed))
        return *done;
    if (parsed.files.empty()) return UsageError("read needs a FILE");
    if (parsed.files.size() > 1) return UsageError("read takes one FILE");
    if (parsed.Has("--csv") && parsed.Has("--json")) return UsageError("--csv and --json exclude each other");
    const std::string& source = parsed.files[0];
    const std::string html = parsed.Value("--html");
    if (parsed.Has("--html") && html.empty()) return UsageError("--html needs a file name");
    std::string refused;
    if (!html.empty() && !ReportTargetAllowed(html, {source}, refused)) return UsageError(refused);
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

    long stream = -1;
    if (parsed.Has("--stream") && !ParseInt(parsed.Value("--stream"), 0, 65535, stream))
        return UsageError("--stream needs the number of a stream, 0 or more");

    RawOptions raw;
    if (const auto bad = ParseRawOptions(parsed, source, raw)) return *bad;
    const RawVideo rawVideo{raw.layout.width, raw.layout.height, raw.layout.PixelFormatName(), raw.rate};

    MediaError error;
    const std::unique_ptr<IPictureSource> pictures =
        OpenPictureSource(source, error, static_cast<int>(stream), raw.given ? &rawVideo : nullptr);
    if (!pictures) {
        PrintError(error.text);
        return kExitFailed;
    }
    tally.stream = pictures->Chosen();
    CStripFollower follower(search);
    CStripSequence sequence;
    std::vector<Row> rows;
    const int64_t count = pictures->Count();
    if (!quiet && count > 0) rows.reserve(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));

    CProgressHost progress("reading", count > INT_MAX ? -1 : static_cast<int>(count));
    InstallInterruptHandler(&progress);
    MediaPicture p;
    for (;;) {
        Row row;
        CStripReader::Reading& r = row.r;
        if (!follower.Next(*pictures, false, p, r)) break;
        row.seconds = p.seconds;
        // The decoder failed on the picture: a strip in it may be concealment
        // copied from another picture, and the picture may hold the next number.
        // Unreadable to the sequence.
        row.damaged = p.damaged;
        if (row.damaged) {
            ++tally.damaged;
            r.result = CStripReader::Result::kUnreadable;
        }
        sequence.Add(r);
        if (!quiet || !html.empty()) rows.push_back(row);
        progress.RefreshTitleAndViews();
        if (progress.m_bClosing) break;
    }
    InstallInterruptHandler(nullptr);
    progress.Finish();
    if (progress.m_bClosing) {
        std::cerr << "Interrupted after " << p.number << " pictures.\n";
        return kExitFailed;
    }
    tally.s = sequence.Tally();
    if (pictures->Error().code != MediaError::Code::kEnd) {
        PrintError(pictures->Error().text);
        if (tally.s.pictures == 0) return kExitFailed;
        tally.stopped = pictures->Error().text;
    } else if (tally.s.pictures == 0) {
        PrintError(source + " holds no pictures to read.");
        return kExitFailed;
    }

    if (style == Style::kJson) {
        std::printf("{\n  \"file\": %s,\n", JsonString(source).c_str());
        PrintSummary(style, tally);
        if (!quiet) {
            std::printf(",\n  \"pictures\": [");
            for (size_t i = 0; i < rows.size(); ++i) PrintRow(style, static_cast<int>(i) + 1, rows[i], i == 0);
            std::printf("\n  ]");
        }
        std::printf("\n}\n");
    } else {
        if (!quiet)
            for (size_t i = 0; i < rows.size(); ++i) PrintRow(style, static_cast<int>(i) + 1, rows[i], i == 0);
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
        const std::vector<CStripSequence::Step> steps = sequence.Steps();
        for (size_t i = 0; i < rows.size(); ++i) {
            const bool read = rows[i].r.result == CStripReader::Result::kRead;
            page.pictures.push_back({static_cast<int64_t>(i) + 1, rows[i].seconds, read ? rows[i].r.number : 0,
                                     StatusText(rows[i]), steps[i]});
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
