// vantrel-cli compare: every picture of a test file matched by its strip
// number with the reference picture of that number, and measured against it
// (PSNR and SSIM as ffmpeg's filters define them), whatever the chain
// dropped, repeated or reordered in between.
#include <sys/stat.h>

#include <algorithm>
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
#include "cli/json_out.h"
#include "cli/progress.h"
#include "cli/report_html.h"
#include "media/picture_source.h"
#include "platform/messages.h"
#include "quality/quality_meter.h"

namespace {

enum class Style { kTable, kCsv, kJson };

std::string Number(double value, int decimals)
{
    return std::isinf(value) ? "inf" : Format("%.*f", decimals, value);
}

// The summary's lines as the table and the report show them.
std::vector<std::pair<std::string, std::string>> SummaryLines(const CompareSummary& s, const AvCheck& av)
{
    const CStripSequence::Summary& q = s.sequence;
    std::vector<std::pair<std::string, std::string>> lines;
    // Which stream of the test was measured, where there was a choice.
    if (s.stream.videoStreams > 1)
        lines.emplace_back("stream", Format("%d (of %d video streams)", s.stream.index, s.stream.videoStreams));
    lines.insert(lines.end(), {
        {"pictures", std::to_string(q.pictures)},
        {"compared", std::to_string(s.compared)},
        {"no strip", std::to_string(q.noStrip)},
        {"unreadable", std::to_string(q.unreadable)},
        {"not in reference", std::to_string(s.notInReference)},
        {"missing at start", std::to_string(s.missingStart) + (s.partial && s.missingStart ? " (partial)" : "")},
        {"missing at end", std::to_string(s.missingEnd) + (s.partial && s.missingEnd ? " (partial)" : "")},
        {"dropped", std::to_string(q.dropped)},
        {"repeated", std::to_string(q.repeated)},
        {"out of order", std::to_string(q.outOfOrder)},
        {"longest frozen run", std::to_string(s.longestFrozenRun)},
    });
    const auto spread = [&](const char* name, const Spread& v, int decimals, const char* unit) {
        lines.emplace_back(std::string(name) + " mean", v.any ? Number(v.mean, decimals) + unit : "-");
        lines.emplace_back(std::string(name) + " min", v.any ? Number(v.min, decimals) + unit : "-");
        lines.emplace_back(std::string(name) + " 5th percentile", v.any ? Number(v.p5, decimals) + unit : "-");
    };
    spread("psnr_avg", s.psnr, 2, " dB");
    spread("ssim_all", s.ssim, 6, "");
    if (!s.scaled.empty()) lines.emplace_back("scaled", s.scaled);
    if (!s.converted.empty()) lines.emplace_back("converted", s.converted);
    if (!s.stopped.empty()) lines.emplace_back("stopped", s.stopped);
    if (!std::isnan(s.minPsnr))
        lines.emplace_back("min psnr", Format("%.2f dB, %d pictures below", s.minPsnr, s.belowPsnr));
    if (!std::isnan(s.minSsim))
        lines.emplace_back("min ssim", Format("%.4f, %d pictures below", s.minSsim, s.belowSsim));
    const auto avLines = AvLines(av);
    lines.insert(lines.end(), avLines.begin(), avLines.end());
    lines.emplace_back("result", s.Result());
    return lines;
}

// The summary as JSON, null where a value is not known.
Json SummaryJson(const CompareSummary& s, const AvCheck& av)
{
    const CStripSequence::Summary& q = s.sequence;
    Json j = {{"pictures", q.pictures},
              {"compared", s.compared},
              {"no_strip", q.noStrip},
              {"unreadable", q.unreadable},
              {"not_in_reference", s.notInReference},
              {"missing_start", s.missingStart},
              {"missing_end", s.missingEnd},
              {"dropped", q.dropped},
              {"repeated", q.repeated},
              {"out_of_order", q.outOfOrder},
              {"longest_frozen_run", s.longestFrozenRun}};
    const auto spread = [&j](const std::string& name, const Spread& v, int decimals) {
        j[name + "_mean"] = v.any ? JsonNumber(v.mean, decimals) : Json(nullptr);
        j[name + "_min"] = v.any ? JsonNumber(v.min, decimals) : Json(nullptr);
        j[name + "_p5"] = v.any ? JsonNumber(v.p5, decimals) : Json(nullptr);
    };
    spread("psnr_avg", s.psnr, 4);
    spread("ssim_all", s.ssim, 6);
    j["scaled"] = s.scaled.empty() ? Json(nullptr) : Json(s.scaled);
    j["converted"] = s.converted.empty() ? Json(nullptr) : Json(s.converted);
    j["min_psnr"] = JsonNumber(s.minPsnr, 4);
    j["min_ssim"] = JsonNumber(s.minSsim, 6);
    j["below_min_psnr"] = s.belowPsnr;
    j["below_min_ssim"] = s.belowSsim;
    j["complete"] = s.Complete();
    j["passed"] = s.Passed();
    if (!s.stopped.empty()) j["stopped"] = s.stopped;
    if (s.stream.videoStreams > 1) {
        j["stream"] = s.stream.index;
        j["video_streams"] = s.stream.videoStreams;
    }
    AvJsonMembers(av, j);
    return j;
}

constexpr const char* kColumns[] = {"psnr_y", "psnr_u", "psnr_v", "psnr_avg", "ssim_y", "ssim_u", "ssim_v", "ssim_all"};

// The row's eight metrics: PSNR with 3 decimals, SSIM with 6; none when not measured.
std::vector<std::string> Metrics(const CompareRow& r, const char* none, const char* infinite)
{
    std::vector<std::string> out;
    for (int k = 0; k < 8; ++k) {
        const double v = k < 4 ? r.quality.psnr[k] : r.quality.ssim[k - 4];
        out.push_back(!r.measured ? none : std::isinf(v) ? infinite : Format("%.*f", k < 4 ? 3 : 6, v));
    }
    return out;
}

// The row as a line of the table or of the CSV.
void PrintRow(Style style, const CompareRow& r, bool firstRow)
{
    const bool timed = r.seconds >= 0, numbered = r.number > 0;
    if (style == Style::kTable) {
        if (firstRow) {
            std::printf("picture        time  number  status            ");
            for (const char* c : kColumns) std::printf("%10s", c);
            std::printf("\n");
        }
        std::printf("%7lld  %10s  %6s  %-16s  ", static_cast<long long>(r.picture),
                    timed ? Format("%.6f", r.seconds).c_str() : "-", numbered ? std::to_string(r.number).c_str() : "-",
                    CompareStatusText(r.status));
        for (const std::string& m : Metrics(r, "-", "inf")) std::printf("%10s", m.c_str());
        std::printf("\n");
        return;
    }
    if (firstRow) {
        std::printf("picture,time,number,status");
        for (const char* c : kColumns) std::printf(",%s", c);
        std::printf("\n");
    }
    std::printf("%lld,%s,%s,%s", static_cast<long long>(r.picture), timed ? Format("%.6f", r.seconds).c_str() : "",
                numbered ? std::to_string(r.number).c_str() : "", CompareStatusText(r.status));
    for (const std::string& m : Metrics(r, "", "inf")) std::printf(",%s", m.c_str());
    std::printf("\n");
}

// The row as JSON: the metrics rounded as Metrics rounds them, null when not measured or infinite.
Json RowJson(const CompareRow& r)
{
    Json j = {{"picture", r.picture},
              {"time", r.seconds >= 0 ? JsonNumber(r.seconds, 6) : Json(nullptr)},
              {"number", r.number > 0 ? Json(r.number) : Json(nullptr)},
              {"status", CompareStatusText(r.status)}};
    for (int k = 0; k < 8; ++k)
        j[kColumns[k]] = r.measured ? JsonNumber(k < 4 ? r.quality.psnr[k] : r.quality.ssim[k - 4], k < 4 ? 3 : 6)
                                    : Json(nullptr);
    return j;
}

}  // namespace

int RunCompare(const Args& args)
{
    ParsedArgs parsed;
    if (const auto done = ParseArgs("compare", args,
                                    {{"--csv"}, {"--json"}, {"--quiet", "-q"}, {"--html", nullptr, true},
                                     {"--min-psnr", nullptr, true}, {"--min-ssim", nullptr, true}, {"--partial"},
                                     {"--stream", nullptr, true}},
                                    parsed))
        return *done;
    if (parsed.Has("--csv") && parsed.Has("--json")) return UsageError("--csv and --json exclude each other");
    const Style style = parsed.Has("--csv") ? Style::kCsv : parsed.Has("--json") ? Style::kJson : Style::kTable;
    const bool quiet = parsed.Has("--quiet"), partial = parsed.Has("--partial");
    const std::string html = parsed.Value("--html");
    if (parsed.Has("--html") && html.empty()) return UsageError("--html needs a file name");
    double minPsnr = NAN, minSsim = NAN;
    if (parsed.Has("--min-psnr") && !ParseReal(parsed.Value("--min-psnr"), 0, 1000, minPsnr))
        return UsageError("--min-psnr takes decibels from 0 to 1000");
    if (parsed.Has("--min-ssim") && !ParseReal(parsed.Value("--min-ssim"), -1, 1, minSsim))
        return UsageError("--min-ssim takes a value from -1 to 1");
    long stream = -1;
    if (parsed.Has("--stream") && !ParseInt(parsed.Value("--stream"), 0, 65535, stream))
        return UsageError("--stream needs the number of a stream, 0 or more");
    const std::vector<std::string>& files = parsed.files;
    if (files.size() != 2) return UsageError("compare takes a REFERENCE and a TEST file");
    const std::string& referenceName = files[0];
    const std::string& testName = files[1];
    // A pipe (standard input, <(...)) gives its pictures once only.
    struct stat st;
    const bool piped = referenceName == "-" || (::stat(referenceName.c_str(), &st) == 0 &&
                                                (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode)));
    if (piped) return UsageError("the reference must be a file: it is read twice");
    std::string refused;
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
    CProgressHost progress("comparing", count > INT_MAX ? -1 : static_cast<int>(count));
    InstallInterruptHandler(&progress);
    CompareResult result;
    const auto goingOn = [&] {
        progress.RefreshTitleAndViews();
        return !progress.m_bClosing;
    };
    const bool compared = CompareWithReference(*test, testName, reference, meter, {minPsnr, minSsim, partial},
                                               goingOn, result, error);
    InstallInterruptHandler(nullptr);
    progress.Finish();
    if (!compared) {
        PrintError(error);
        return kExitFailed;
    }
    const std::vector<CompareRow>& rows = result.rows;
    if (result.interrupted) {
        std::cerr << "Interrupted after " << rows.size() << " pictures.\n";
        return kExitFailed;
    }
    const CompareSummary& summary = result.summary;
    if (!summary.stopped.empty()) PrintError(summary.stopped);
    std::vector<double> times;
    for (const CompareRow& r : rows) times.push_back(r.seconds);
    double rate = test->Rate();
    if (rate <= 0) rate = MeasureTiming(times, result.numbers, 0, 0).measuredRate;
    const AvCheck av = FindAvMarks(testName, test->Live(), test->Origin(), rate, times, result.numbers);

    if (style == Style::kJson) {
        CJsonObject out(StdoutSink());
        out.Member("reference", referenceName);
        out.Member("test", testName);
        out.Member("summary", SummaryJson(summary, av));
        if (!quiet) {
            out.BeginList("pictures");
            for (const CompareRow& row : rows) out.Element(RowJson(row));
            out.EndList();
            AvJsonMarks(av, out);
        }
        out.End();
    } else {
        if (!quiet)
            for (size_t i = 0; i < rows.size(); ++i) PrintRow(style, rows[i], i == 0);
        if (!quiet && style == Style::kTable && !rows.empty()) std::printf("\n");
        // With --csv the rows alone go to stdout, so that it stays one table.
        FILE* out = style == Style::kCsv ? stderr : stdout;
        for (const auto& [label, value] : SummaryLines(summary, av))
            std::fprintf(out, "%-26s%s\n", (label + ":").c_str(), PrintableText(value).c_str());
    }
    FlushOutput();

    if (!html.empty()) {
        ReportPage page;
        page.verb = "compare";
        page.inputs = {{"reference", referenceName}, {"test", testName}};
        page.summary = SummaryLines(summary, av);
        page.summary.pop_back();  // the result is the verdict
        page.verdict = summary.Result();
        page.passed = summary.Passed();
        page.quality = true;
        page.minPsnr = minPsnr;
        page.minSsim = minSsim;
        for (const AvMark& m : av.sync.marks) page.avOffsets.push_back({m.videoTime, m.offsetMs});
        for (size_t i = 0; i < rows.size(); ++i) {
            const CompareRow& r = rows[i];
            page.pictures.push_back({r.picture, r.seconds, -1, r.number, CompareStatusText(r.status), result.steps[i],
                                     r.measured, r.quality.psnr[3], r.quality.ssim[3]});
        }
        if (!WriteHtmlReport(html, page, error)) {
            PrintError(error);
            return kExitFailed;
        }
    }
    const double seconds = progress.Seconds();
    std::fprintf(stderr, "%s: %d of %zu pictures compared with %s in %.2f s (%.0f pictures/s)\n",
                 PrintableText(testName).c_str(), summary.compared, rows.size(), PrintableText(referenceName).c_str(),
                 seconds,
                 seconds > 0 ? static_cast<double>(rows.size()) / seconds : 0.0);
    return summary.Passed() ? kExitOk : kExitFaults;
}
