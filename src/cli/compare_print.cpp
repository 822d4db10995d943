// compare's output: the rows and the summary of a comparison as a table,
// CSV or JSON, and as the report's page.
#include "cli/compare_print.h"

#include <cmath>
#include <cstdio>

#include "cli/cli.h"
#include "platform/messages.h"

namespace {

// Identical pictures have an infinite PSNR, since their error is zero; it is written as "inf"
// whatever the decimals.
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
    // The "(partial)" note needs both the option and a count above zero: 3 missing at the start
    // prints "3 (partial)", none prints "0".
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
    // Adds three lines for one metric. v.any is false when no value was gathered; the lines then
    // stay, with "-" in place of a number.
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
    // NaN means no limit was given, and the line is left out rather than shown empty.
    if (!std::isnan(s.minPsnr))
        lines.emplace_back("min psnr", Format("%.2f dB, %d pictures below", s.minPsnr, s.belowPsnr));
    if (!std::isnan(s.minSsim))
        lines.emplace_back("min ssim", Format("%.4f, %d pictures below", s.minSsim, s.belowSsim));
    const auto avLines = AvLines(av);
    lines.insert(lines.end(), avLines.begin(), avLines.end());
    const std::string fault = AvFault(av);
    // This line must stay last: ComparisonPage takes the final pair as the verdict. A fault of the
    // sound offset is added after the result of the pictures, parted by a comma.
    lines.emplace_back("result", fault.empty() ? s.Result() : s.Result() + ", " + fault);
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
    // Builds the keys from the metric's name, so "psnr_avg" gives psnr_avg_mean, psnr_avg_min and
    // psnr_avg_p5. All three exist even without values, as null.
    const auto spread = [&j](const std::string& name, const Spread& v, int decimals) {
        j[name + "_mean"] = v.any ? JsonNumber(v.mean, decimals) : Json(nullptr);
        j[name + "_min"] = v.any ? JsonNumber(v.min, decimals) : Json(nullptr);
        j[name + "_p5"] = v.any ? JsonNumber(v.p5, decimals) : Json(nullptr);
    };
    // PSNR keeps 4 decimals here against 2 in the table, so the two outputs can differ in
    // rounding.
    spread("psnr_avg", s.psnr, 4);
    spread("ssim_all", s.ssim, 6);
    j["scaled"] = s.scaled.empty() ? Json(nullptr) : Json(s.scaled);
    j["converted"] = s.converted.empty() ? Json(nullptr) : Json(s.converted);
    j["min_psnr"] = JsonNumber(s.minPsnr, 4);
    j["min_ssim"] = JsonNumber(s.minSsim, 6);
    j["below_min_psnr"] = s.belowPsnr;
    j["below_min_ssim"] = s.belowSsim;
    j["complete"] = s.Complete();
    // Takes the offset limit into account, which s.Complete() above is not given: a comparison can
    // be complete and still not pass.
    j["passed"] = ComparisonPassed(s, av);
    // This member and the two stream members below are absent when they do not apply, unlike
    // "scaled" and "converted", which are then null.
    if (!s.stopped.empty()) j["stopped"] = s.stopped;
    if (s.stream.videoStreams > 1) {
        j["stream"] = s.stream.index;
        j["video_streams"] = s.stream.videoStreams;
    }
    AvJsonMembers(av, j);
    return j;
}

// The order is tied to the index k in Metrics and RowJson: 0 to 3 are the entries of quality.psnr,
// 4 to 7 those of quality.ssim. Moving a name here would label the wrong value.
constexpr const char* kColumns[] = {"psnr_y", "psnr_u", "psnr_v", "psnr_avg", "ssim_y", "ssim_u", "ssim_v", "ssim_all"};

// The row's eight metrics: PSNR with 3 decimals, SSIM with 6; none when not measured.
std::vector<std::string> Metrics(const CompareRow& r, const char* none, const char* infinite)
{
    std::vector<std::string> out;
    for (int k = 0; k < 8; ++k) {
        // For k = 5 this takes ssim[1], which is the column ssim_u, and the format below gives it
        // 6 decimals.
        const double v = k < 4 ? r.quality.psnr[k] : r.quality.ssim[k - 4];
        // The test for measured comes first, so whatever an unmeasured row holds in its metrics is
        // never shown.
        out.push_back(!r.measured ? none : std::isinf(v) ? infinite : Format("%.*f", k < 4 ? 3 : 6, v));
    }
    return out;
}

// The row as a line of the table or of the CSV.
void PrintRow(CompareStyle style, const CompareRow& r, bool firstRow)
{
    // A negative time means the picture has none, while 0 is a valid time. Strip numbers start at
    // 1, so 0 or less means none was read.
    const bool timed = r.seconds >= 0, numbered = r.number > 0;
    if (style == CompareStyle::kTable) {
        // The header is printed with the first row, so a comparison without rows prints no header.
        if (firstRow) {
            std::printf("picture        time  number  status            ");
            for (const char* c : kColumns) std::printf("%10s", c);
            std::printf("\n");
        }
        // The c_str() pointers belong to temporary strings that live until the end of this
        // statement; storing the pointers in variables first would leave them dangling.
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
    // Unknown values become empty fields here, not "-", and the commas stay, so each row has the
    // same twelve columns.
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
    // Follows the same split of k and the same rounding as Metrics, so a change to one has to be
    // made in the other.
    for (int k = 0; k < 8; ++k)
        j[kColumns[k]] = r.measured ? JsonNumber(k < 4 ? r.quality.psnr[k] : r.quality.ssim[k - 4], k < 4 ? 3 : 6)
                                    : Json(nullptr);
    return j;
}

}  // namespace

// The single place where pictures and sound offset are joined into a verdict; the exit code, the
// JSON and the report page all use it.
bool ComparisonPassed(const CompareSummary& summary, const AvCheck& av) { return summary.Passed() && !av.OverLimit(); }

// quiet drops the rows, and in JSON the marks as well, but never the summary.
void PrintComparison(CompareStyle style, bool quiet, const std::string& referenceName, const std::string& testName,
                     const CompareResult& result, const AvCheck& av)
{
    const std::vector<CompareRow>& rows = result.rows;
    if (style == CompareStyle::kJson) {
        // The members are given in the order they should appear: the names and the summary come
        // before the long list of pictures. The list has to be ended before the marks are added,
        // and the object after them.
        CJsonObject out(StdoutSink());
        out.Member("reference", referenceName);
        out.Member("test", testName);
        out.Member("summary", SummaryJson(result.summary, av));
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
        if (!quiet && style == CompareStyle::kTable && !rows.empty()) std::printf("\n");
        // With --csv the rows alone go to stdout, so that it stays one table.
        FILE* out = style == CompareStyle::kCsv ? stderr : stdout;
        // The longest label, "psnr_avg 5th percentile:", has 24 characters, so a width of 26 keeps
        // the values aligned. Values pass through PrintableText because some are free text, such
        // as the reason for a stop.
        for (const auto& [label, value] : SummaryLines(result.summary, av))
            std::fprintf(out, "%-26s%s\n", (label + ":").c_str(), PrintableText(value).c_str());
    }
}

// Fills the page from the same summary lines as the table, so report and terminal show the same
// figures.
ReportPage ComparisonPage(const std::string& referenceName, const std::string& testName, const CompareResult& result,
                          const AvCheck& av)
{
    const CompareSummary& summary = result.summary;
    ReportPage page;
    page.verb = "compare";
    page.inputs = {{"reference", referenceName}, {"test", testName}};
    page.summary = SummaryLines(summary, av);
    // Relies on SummaryLines ending with the result. The value is copied out before pop_back
    // removes the pair it lives in.
    page.verdict = page.summary.back().second;
    page.summary.pop_back();  // the result is the verdict
    page.passed = ComparisonPassed(summary, av);
    page.quality = true;
    page.minPsnr = summary.minPsnr;
    page.minSsim = summary.minSsim;
    AvReport(av, page);
    for (size_t i = 0; i < result.rows.size(); ++i) {
        const CompareRow& r = result.rows[i];
        // steps is read with the index of the row, so it must hold an entry for every row. Index 3
        // is the overall value of each metric, psnr_avg and ssim_all; r.measured goes along to
        // tell whether they count.
        page.pictures.push_back({r.picture, r.seconds, -1, r.number, CompareStatusText(r.status), result.steps[i],
                                 r.measured, r.quality.psnr[3], r.quality.ssim[3]});
    }
    return page;
}
