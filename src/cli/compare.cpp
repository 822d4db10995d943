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
#include <optional>
#include <string>
#include <vector>

#include "check/strip_timing.h"
#include "cli/av_marks.h"
#include "cli/cli.h"
#include "cli/json_out.h"
#include "cli/progress.h"
#include "cli/report_html.h"
#include "check/reference.h"
#include "check/strip_follow.h"
#include "media/picture_source.h"
#include "platform/messages.h"
#include "quality/quality_meter.h"
#include "timecode/strip_sequence.h"

namespace {

enum class Style { kTable, kCsv, kJson };
enum class Status { kCompared, kNoStrip, kUnreadable, kNotInReference };

const char* StatusText(Status status)
{
    switch (status) {
    case Status::kCompared: return "compared";
    case Status::kNoStrip: return "no strip";
    case Status::kUnreadable: return "unreadable";
    case Status::kNotInReference: break;
    }
    return "not in reference";
}

struct Row {
    int64_t picture = 0;
    double seconds = -1;
    int number = 0;  // 0: none read
    Status status = Status::kNoStrip;
    bool measured = false;
    Quality quality;
};

// Mean, minimum and 5th percentile (nearest rank) of a list of values.
struct Spread {
    bool any = false;
    double mean = 0, min = 0, p5 = 0;
};

Spread SpreadOf(std::vector<double> values, double mean)
{
    Spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.any = true;
    s.mean = mean;
    s.min = values.front();
    const size_t rank = static_cast<size_t>(std::ceil(0.05 * static_cast<double>(values.size())));
    s.p5 = values[rank ? rank - 1 : 0];
    return s;
}

struct Summary {
    CStripSequence::Summary sequence;
    int compared = 0, notInReference = 0, longestFrozenRun = 0;
    // Reference numbers before the lowest and after the highest the test
    // holds; all of them count before when the test holds none.
    int64_t missingStart = 0, missingEnd = 0;
    bool partial = false;  // a clip of the reference is expected: the missing ones are no fault
    StreamChoice stream;   // of the test
    Spread psnr, ssim;
    std::string scaled;     // the test's size to the reference's; empty when the same
    std::string converted;  // its format and range to the reference's; empty when the same
    std::string stopped; // why the test ended early; empty when it was read to its end
    double minPsnr = NAN, minSsim = NAN;
    int belowPsnr = 0, belowSsim = 0;
    AvCheck av;  // the test's audio marks

    bool Complete() const
    {
        return sequence.Complete() && notInReference == 0 && compared > 0 && stopped.empty() &&
               (partial || (missingStart == 0 && missingEnd == 0));
    }
    bool Passed() const { return Complete() && belowPsnr == 0 && belowSsim == 0; }
    std::string Result() const
    {
        std::string text = !stopped.empty()            ? "stopped early"
                           : Complete()                ? "complete"
                           : compared == 0             ? "nothing compared"
                           : sequence.unreadInside     ? "faults (and pictures without a code inside the sequence)"
                                                       : "faults";
        if (belowPsnr || belowSsim) text += ", below the threshold";
        return text;
    }
};

std::string Number(double value, int decimals)
{
    return std::isinf(value) ? "inf" : Format("%.*f", decimals, value);
}

// The summary's lines as the table and the report show them.
std::vector<std::pair<std::string, std::string>> SummaryLines(const Summary& s)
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
    const auto av = AvLines(s.av);
    lines.insert(lines.end(), av.begin(), av.end());
    lines.emplace_back("result", s.Result());
    return lines;
}

// The summary as JSON, null where a value is not known.
Json SummaryJson(const Summary& s)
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
    AvJsonMembers(s.av, j);
    return j;
}

constexpr const char* kColumns[] = {"psnr_y", "psnr_u", "psnr_v", "psnr_avg", "ssim_y", "ssim_u", "ssim_v", "ssim_all"};

// The row's eight metrics: PSNR with 3 decimals, SSIM with 6; none when not measured.
std::vector<std::string> Metrics(const Row& r, const char* none, const char* infinite)
{
    std::vector<std::string> out;
    for (int k = 0; k < 8; ++k) {
        const double v = k < 4 ? r.quality.psnr[k] : r.quality.ssim[k - 4];
        out.push_back(!r.measured ? none : std::isinf(v) ? infinite : Format("%.*f", k < 4 ? 3 : 6, v));
    }
    return out;
}

// The row as a line of the table or of the CSV.
void PrintRow(Style style, const Row& r, bool firstRow)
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
                    StatusText(r.status));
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
                numbered ? std::to_string(r.number).c_str() : "", StatusText(r.status));
    for (const std::string& m : Metrics(r, "", "inf")) std::printf(",%s", m.c_str());
    std::printf("\n");
}

// The row as JSON: the metrics rounded as Metrics rounds them, null when not measured or infinite.
Json RowJson(const Row& r)
{
    Json j = {{"picture", r.picture},
              {"time", r.seconds >= 0 ? JsonNumber(r.seconds, 6) : Json(nullptr)},
              {"number", r.number > 0 ? Json(r.number) : Json(nullptr)},
              {"status", StatusText(r.status)}};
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

    CStripFollower follower(false);
    CUnwrapper unwrapper;
    CQualityMeter meter;
    CStripSequence sequence;
    std::vector<Row> rows;
    // Of every test picture, for the audio marks.
    std::vector<double> times;
    std::vector<std::optional<int64_t>> numbers;
    int64_t lowest = INT64_MAX, highest = INT64_MIN;  // of the numbers compared
    int scaledWidth = 0, scaledHeight = 0;
    const int64_t count = test->Count();
    CProgressHost progress("comparing", count > INT_MAX ? -1 : static_cast<int>(count));
    InstallInterruptHandler(&progress);
    const auto takeResults = [&] {
        Quality quality;
        int64_t tag = 0;
        while (meter.Take(quality, tag)) {
            rows[static_cast<size_t>(tag)].quality = quality;
            rows[static_cast<size_t>(tag)].measured = true;
        }
    };
    MediaPicture picture;
    CStripReader::Reading reading;
    bool failed = false;
    while (!progress.m_bClosing && follower.Next(*test, true, picture, reading)) {
        Row row;
        row.picture = static_cast<int64_t>(rows.size()) + 1;
        row.seconds = picture.seconds;
        // A damaged picture's strip may be concealment copied from another picture.
        if (picture.damaged) reading.result = CStripReader::Result::kUnreadable;
        const bool read = reading.result == CStripReader::Result::kRead;
        const int64_t number = read ? unwrapper.Next(reading.number) : 0;
        if (read) row.number = reading.number;
        row.status = reading.result == CStripReader::Result::kUnreadable ? Status::kUnreadable
                     : reading.result == CStripReader::Result::kNoStrip  ? Status::kNoStrip
                     : !reference.Has(number)                             ? Status::kNotInReference
                                                                          : Status::kCompared;
        sequence.Add(reading);
        rows.push_back(row);
        times.push_back(picture.seconds);
        numbers.push_back(read ? std::optional<int64_t>(number) : std::nullopt);
        if (row.status == Status::kCompared) {
            lowest = std::min(lowest, number);
            highest = std::max(highest, number);
            MediaPicture original;
            if (!reference.Get(number, original, error)) {
                failed = true;
                break;
            }
            if (picture.width != original.width || picture.height != original.height) {
                scaledWidth = picture.width;
                scaledHeight = picture.height;
            }
            if (!meter.Measure(original, picture, static_cast<int64_t>(rows.size()) - 1)) {
                error = "cannot measure picture " + std::to_string(row.picture) + " of " + testName + ": " +
                        meter.m_strError + ".";
                failed = true;
                break;
            }
            takeResults();
        }
        progress.RefreshTitleAndViews();
    }
    InstallInterruptHandler(nullptr);
    progress.Finish();
    std::string stopped;  // why the test ended early; what came before is still reported
    if (!failed && !progress.m_bClosing && test->Error().code != MediaError::Code::kEnd) {
        error = test->Error().text;
        if (rows.empty()) failed = true;
        else
            stopped = error;
    }
    if (!failed && !meter.Flush()) {
        error = "cannot measure the pictures of " + testName + ": " + meter.m_strError + ".";
        failed = true;
    }
    if (failed) {
        PrintError(error);
        return kExitFailed;
    }
    if (progress.m_bClosing) {
        std::cerr << "Interrupted after " << rows.size() << " pictures.\n";
        return kExitFailed;
    }
    takeResults();
    if (!stopped.empty()) PrintError(stopped);

    Summary summary;
    summary.stopped = stopped;
    summary.sequence = sequence.Tally();
    summary.minPsnr = minPsnr;
    summary.minSsim = minSsim;
    summary.partial = partial;
    summary.stream = test->Chosen();
    summary.missingStart = lowest <= highest ? reference.Before(lowest) : reference.Numbers();
    summary.missingEnd = lowest <= highest ? reference.After(highest) : 0;
    std::vector<double> psnr, ssim;
    double mseSum = 0, ssimSum = 0;
    int run = 0, previous = 0;
    for (const Row& r : rows) {
        run = r.number > 0 && r.number == previous ? run + 1 : 0;
        previous = r.number;
        summary.longestFrozenRun = std::max(summary.longestFrozenRun, run);
        if (r.status == Status::kNotInReference) ++summary.notInReference;
        if (!r.measured) continue;
        ++summary.compared;
        psnr.push_back(r.quality.psnr[3]);
        ssim.push_back(r.quality.ssim[3]);
        mseSum += r.quality.mseAvg;
        ssimSum += r.quality.ssim[3];
        if (r.quality.psnr[3] < minPsnr) ++summary.belowPsnr;
        if (r.quality.ssim[3] < minSsim) ++summary.belowSsim;
    }
    // The mean PSNR from the mean squared error, as ffmpeg averages it.
    const double meanMse = psnr.empty() ? 0 : mseSum / static_cast<double>(psnr.size());
    summary.psnr = SpreadOf(psnr, meanMse > 0 ? 10 * std::log10(255.0 * 255.0 / meanMse) : INFINITY);
    summary.ssim = SpreadOf(ssim, ssim.empty() ? 0 : ssimSum / static_cast<double>(ssim.size()));
    if (scaledWidth)
        summary.scaled = Format("%dx%d to %dx%d, bicubic", scaledWidth, scaledHeight, reference.Width(),
                                reference.Height());
    if (!meter.Converted().empty()) summary.converted = meter.Converted() + ", bicubic";
    double rate = test->Rate();
    if (rate <= 0) rate = MeasureTiming(times, numbers, 0, 0).measuredRate;
    summary.av = FindAvMarks(testName, test->Live(), test->Origin(), rate, times, numbers);

    if (style == Style::kJson) {
        CJsonObject out(StdoutSink());
        out.Member("reference", referenceName);
        out.Member("test", testName);
        out.Member("summary", SummaryJson(summary));
        if (!quiet) {
            out.BeginList("pictures");
            for (const Row& row : rows) out.Element(RowJson(row));
            out.EndList();
            AvJsonMarks(summary.av, out);
        }
        out.End();
    } else {
        if (!quiet)
            for (size_t i = 0; i < rows.size(); ++i) PrintRow(style, rows[i], i == 0);
        if (!quiet && style == Style::kTable && !rows.empty()) std::printf("\n");
        // With --csv the rows alone go to stdout, so that it stays one table.
        FILE* out = style == Style::kCsv ? stderr : stdout;
        for (const auto& [label, value] : SummaryLines(summary))
            std::fprintf(out, "%-26s%s\n", (label + ":").c_str(), PrintableText(value).c_str());
    }
    FlushOutput();

    if (!html.empty()) {
        ReportPage page;
        page.verb = "compare";
        page.inputs = {{"reference", referenceName}, {"test", testName}};
        page.summary = SummaryLines(summary);
        page.summary.pop_back();  // the result is the verdict
        page.verdict = summary.Result();
        page.passed = summary.Passed();
        page.quality = true;
        page.minPsnr = minPsnr;
        page.minSsim = minSsim;
        for (const AvMark& m : summary.av.sync.marks) page.avOffsets.push_back({m.videoTime, m.offsetMs});
        const std::vector<CStripSequence::Step> steps = sequence.Steps();
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            page.pictures.push_back({r.picture, r.seconds, -1, r.number, StatusText(r.status), steps[i], r.measured,
                                     r.quality.psnr[3], r.quality.ssim[3]});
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
