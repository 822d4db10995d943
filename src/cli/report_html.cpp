/*
 * Turns a ReportPage into one self-contained HTML page, with style, script and SVG plots inline.
 * HtmlReport appends the sections in page order, and the plot functions share one path: find the
 * data range, build Axes from it, let Frame draw the grid, then lay traces and dots over it.
 * Sections without data are left out. Free text goes through Escape on its way into markup and
 * through ScriptJson on its way into the embedded rows. The embedded script finds the picture
 * under the pointer from those rows, so their layout and the plot margins must agree with it.
 */
#include "cli/report_html.h"

#include <algorithm>
#include <cstdio>

#include "cli/cli.h"
#include "cli/json_out.h"
#include "platform/messages.h"

namespace {

// Text for the page: control characters and bytes that are not UTF-8 (from a
// file name) shown as on the terminal, so the page stays valid UTF-8.
std::string Escape(const std::string& text)
{
    // One pass over the characters, so the & of an entity just written is not escaped again. The
    // apostrophe is left as it is, so an attribute holding this text has to be in double quotes.
    std::string out;
    for (const char ch : PrintableText(text)) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += ch;
        }
    }
    return out;
}

// value as JSON text that may sit in a script element: '<' occurs only
// within strings there, where \u003c reads the same, so no "</script>" in a
// file name can end the element.
std::string ScriptJson(const Json& value)
{
    // Escape would not do here: a browser does not decode entities inside a script element, so
    // JSON.parse would see the literal &lt; in the text.
    std::string out;
    for (const char ch : JsonText(value)) {
        if (ch == '<') out += "\\u003c";
        else out += ch;
    }
    return out;
}

// Fixed-point text with one decimal by default, which is a tenth of a plot unit for coordinates
// and keeps long paths short. snprintf cuts a longer number off at the buffer's end instead of
// running past it.
std::string Num(double value, int decimals = 1)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

using Step = CStripSequence::Step;

// A plot area of kWidth x kHeight with the axes drawn around it.
constexpr double kWidth = 960, kHeight = 240, kLeft = 64, kRight = 16, kTop = 12, kBottom = 40;

// Maps data values to plot units. With x from 1 to 101, picture 51 lies at 64 + 0.5 * 880 = 504.
// An empty range puts everything in the middle instead of dividing by zero. Values outside the
// range are not clamped, so callers have to widen it to cover all they draw.
struct Axes {
    double x0, x1, y0, y1;  // data range
    double X(double x) const { return kLeft + (x1 > x0 ? (x - x0) / (x1 - x0) : 0.5) * (kWidth - kLeft - kRight); }
    // SVG's y grows downward, hence the subtraction: y0 lands on the bottom axis at 200 and y1 on
    // the top edge at 12.
    double Y(double y) const
    {
        return kHeight - kBottom - (y1 > y0 ? (y - y0) / (y1 - y0) : 0.5) * (kHeight - kTop - kBottom);
    }
};

// Round tick spacing: 1, 2 or 5 times a power of ten, about count ticks.
double TickStep(double range, int count)
{
    // Written as a negation so that NaN is caught along with zero and negative ranges; log10 below
    // needs a positive number.
    if (!(range > 0)) return 1;
    // For a range of 299 and count 10, raw is 29.9 and power 10; 10 and 20 are too small, so the
    // step is 50. The step is not below raw, which keeps the number of ticks to about count or
    // fewer.
    const double raw = range / count, power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0})
        if (m * power >= raw) return m * power;
    // Reached when raw is more than 5 times power: a raw step of 7 becomes 10.
    return 10 * power;
}

// Background of a plot: area, grid lines with tick labels, and the two axis titles. Callers put it
// first in the body because SVG paints in document order and the data must lie on top. yDecimals
// affects only the y tick labels; x ticks are printed as whole numbers.
std::string Frame(const Axes& a, const std::string& xLabel, const std::string& yLabel, int yDecimals)
{
    std::string s;
    const double bottom = kHeight - kBottom;
    s += "<rect class=\"area\" x=\"" + Num(kLeft) + "\" y=\"" + Num(kTop) + "\" width=\"" +
         Num(kWidth - kLeft - kRight) + "\" height=\"" + Num(bottom - kTop) + "\"/>";
    // At least 1, since x labels have no decimals: a step of 0.1 over the range 1 to 2 would print
    // the same label several times.
    const double xStep = std::max(1.0, TickStep(a.x1 - a.x0, 10));
    // Starts at the first multiple of the step inside the range: with x0 = 1 and a step of 50, at
    // 50. The small allowance keeps a tick that rounding has pushed just past the end.
    for (double x = std::ceil(a.x0 / xStep) * xStep; x <= a.x1 + 1e-9; x += xStep)
        s += "<line class=\"grid\" x1=\"" + Num(a.X(x)) + "\" x2=\"" + Num(a.X(x)) + "\" y1=\"" + Num(kTop) +
             "\" y2=\"" + Num(bottom) + "\"/><text class=\"tick\" x=\"" + Num(a.X(x)) + "\" y=\"" + Num(bottom + 14) +
             "\" text-anchor=\"middle\">" + Num(x, 0) + "</text>";
    const double yStep = TickStep(a.y1 - a.y0, 5);
    // The allowance is relative to the step here, because y steps may be small fractions, as on
    // the SSIM plot.
    for (double y = std::ceil(a.y0 / yStep) * yStep; y <= a.y1 + yStep * 1e-9; y += yStep)
        s += "<line class=\"grid\" x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kWidth - kRight) + "\" y1=\"" + Num(a.Y(y)) +
             "\" y2=\"" + Num(a.Y(y)) + "\"/><text class=\"tick\" x=\"" + Num(kLeft - 6) + "\" y=\"" +
             Num(a.Y(y) + 4) + "\" text-anchor=\"end\">" + Num(y, yDecimals) + "</text>";
    s += "<text class=\"label\" x=\"" + Num((kLeft + kWidth - kRight) / 2) + "\" y=\"" + Num(kHeight - 6) +
         "\" text-anchor=\"middle\">" + Escape(xLabel) + "</text>";
    s += "<text class=\"label\" transform=\"translate(14 " + Num((kTop + bottom) / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">" + Escape(yLabel) + "</text>";
    return s;
}

// title is escaped here, but id and body go in as markup and must already be fit for it. The
// viewBox fixes the plot units while the style stretches the image to the page width, so the
// script has to scale pointer positions back.
std::string Svg(const std::string& id, const std::string& title, const std::string& body)
{
    return "<svg id=\"" + id + "\" class=\"plot\" viewBox=\"0 0 " + Num(kWidth, 0) + " " + Num(kHeight, 0) +
           "\" role=\"img\" aria-label=\"" + Escape(title) + "\">" + body + "</svg>\n";
}

// Dots as zero-length round-capped segments in one path: light for long inputs.
std::string Dots(const std::string& cls, const std::vector<std::pair<double, double>>& points)
{
    if (points.empty()) return "";
    std::string d;
    // Each point gets its own M, so no line joins the dots; what shows of a segment of length zero
    // is the round cap set by the dots class.
    for (const auto& [x, y] : points) d += "M" + Num(x) + " " + Num(y) + "h0";
    return "<path class=\"dots " + cls + "\" d=\"" + d + "\"/>";
}

// Strip number against picture: a thin trace through the numbers read, with dots coloured by step
// on top. A number of 0 or less counts as not read.
std::string StripPlot(const ReportPage& page)
{
    const auto& pictures = page.pictures;
    // 0 stands for nothing found yet, which cannot clash with a number read, as those are above 0.
    int lo = 0, hi = 0;
    for (const ReportPicture& p : pictures)
        if (p.number > 0) {
            lo = lo ? std::min(lo, p.number) : p.number;
            hi = std::max(hi, p.number);
        }
    // The lower bounds keep both ranges from being empty: a single picture gets an x axis from 1
    // to 2, and pictures that all carry number 7 get a y axis from 7 to 8. With no number read at
    // all, y runs from 0 to 1.
    const Axes a{1, static_cast<double>(std::max<size_t>(pictures.size(), 2)), static_cast<double>(lo ? lo : 0),
                 static_cast<double>(hi ? std::max(hi, lo + 1) : 1)};
    std::string body = Frame(a, "picture", "strip number", 0);
    std::string line;
    // One list per Step value, so that each colour becomes a single path.
    std::vector<std::pair<double, double>> dots[5];
    for (size_t i = 0; i < pictures.size(); ++i) {
        const double x = a.X(static_cast<double>(pictures[i].picture));
        if (pictures[i].number > 0) {
            const double y = a.Y(pictures[i].number);
            // Pictures without a number add nothing to the trace, so it runs straight from the
            // last number read to the next one.
            line += (line.empty() ? "M" : "L") + Num(x) + " " + Num(y);
            dots[static_cast<int>(pictures[i].step)].emplace_back(x, y);
        } else {
            // There is no y value to plot, so the dot sits 3 units above the bottom axis, under
            // kNone whatever the picture's step says.
            dots[static_cast<int>(Step::kNone)].emplace_back(x, kHeight - kBottom - 3);
        }
    }
    if (!line.empty()) body += "<path class=\"trace\" d=\"" + line + "\"/>";
    // Indexed by the numeric value of Step, so the order has to follow that enum; the texts in
    // HtmlReport depend on it in the same way.
    const char* classes[] = {"in-order", "after-gap", "repeat", "back", "none"};
    for (int k = 0; k < 5; ++k) body += Dots(classes[k], dots[k]);
    return Svg("plot-strip", "strip number against picture", body);
}

// A metric over the pictures: one trace broken where a picture was not measured,
// identical pictures (infinite PSNR) pinned to the top, the threshold dashed.
std::string MetricPlot(const ReportPage& page, const std::string& id, const std::string& name, bool psnr)
{
    const double threshold = psnr ? page.minPsnr : page.minSsim;
    double lo = INFINITY, hi = -INFINITY;
    for (const ReportPicture& p : page.pictures) {
        if (!p.measured) continue;
        const double v = psnr ? p.psnrAvg : p.ssimAll;
        // An infinite PSNR must stay out of the range, or the axis would have no finite scale.
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    // Nothing finite was measured, for instance when all pictures are identical; a nominal value
    // still gives the axis a place to stand.
    if (!std::isfinite(lo)) lo = hi = psnr ? 50 : 1;
    // A threshold that is not finite means there is none. A finite one widens the range, so its
    // dashed line falls inside the plot even when every picture is far above it.
    if (std::isfinite(threshold)) {
        lo = std::min(lo, threshold);
        hi = std::max(hi, threshold);
    }
    // 8 % of air on both sides, with a floor for flat data. PSNR from 40 to 45 with a threshold of
    // 35 gives a pad of 0.8 and an axis from 34.2 to 45.8; a constant 50 gives 49.92 to 50.08.
    const double pad = std::max(hi - lo, psnr ? 1.0 : 0.001) * 0.08;
    lo -= pad;
    hi += pad;
    // 1 is the highest SSIM, so the padding must not extend the axis beyond it.
    if (!psnr) hi = std::min(hi, 1.0);
    const Axes a{1, static_cast<double>(std::max<size_t>(page.pictures.size(), 2)), lo, hi};
    std::string body = Frame(a, "picture", name, psnr ? 1 : 3);
    std::string d;
    std::vector<std::pair<double, double>> identical;
    // Whether the previous picture left a point to draw on from. Values for finite, finite, not
    // measured, finite become M, L, M: two separate pieces.
    bool pen = false;
    for (const ReportPicture& p : page.pictures) {
        const double v = psnr ? p.psnrAvg : p.ssimAll;
        if (!p.measured || std::isinf(v)) {
            if (p.measured) identical.emplace_back(a.X(static_cast<double>(p.picture)), kTop + 3);
            pen = false;
            continue;
        }
        d += (pen ? "L" : "M") + Num(a.X(static_cast<double>(p.picture))) + " " + Num(a.Y(v));
        if (!pen) d += "h0";  // a lone point stays visible
        pen = true;
    }
    if (!d.empty()) body += "<path class=\"metric\" d=\"" + d + "\"/>";
    body += Dots("identical", identical);
    if (std::isfinite(threshold))
        body += "<line class=\"threshold\" x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kWidth - kRight) + "\" y1=\"" +
                Num(a.Y(threshold)) + "\" y2=\"" + Num(a.Y(threshold)) + "\"/><text class=\"threshold-label\" x=\"" +
                Num(kWidth - kRight - 4) + "\" y=\"" + Num(a.Y(threshold) - 4) + "\" text-anchor=\"end\">minimum " +
                Num(threshold, psnr ? 2 : 4) + "</text>";
    return Svg(id, name + " over the pictures", body);
}

// How long each picture stays on screen, the nominal period dashed.
std::string DurationPlot(const ReportPage& page)
{
    // Without a finite nominal period the scale comes from the durations alone.
    double hi = std::isfinite(page.periodMs) ? page.periodMs : 0;
    for (const ReportPicture& p : page.pictures) hi = std::max(hi, p.duration * 1000);
    // 8 % of headroom: a longest duration of 40 ms gives an axis up to 43.2. The floor of 1 ms
    // keeps the range from being empty when all durations are 0.
    const Axes a{1, static_cast<double>(std::max<size_t>(page.pictures.size(), 2)), 0, std::max(hi * 1.08, 1.0)};
    std::string body = Frame(a, "picture", "duration (ms)", 0);
    std::string d;
    // A negative duration means not known. Such a picture is skipped without lifting the pen, so
    // unlike in MetricPlot the trace bridges the gap.
    for (const ReportPicture& p : page.pictures)
        if (p.duration >= 0)
            d += (d.empty() ? "M" : "L") + Num(a.X(static_cast<double>(p.picture))) + " " + Num(a.Y(p.duration * 1000));
    if (!d.empty()) body += "<path class=\"metric\" d=\"" + d + "\"/>";
    if (std::isfinite(page.periodMs))
        body += "<line class=\"threshold\" x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kWidth - kRight) + "\" y1=\"" +
                Num(a.Y(page.periodMs)) + "\" y2=\"" + Num(a.Y(page.periodMs)) +
                "\"/><text class=\"threshold-label\" x=\"" + Num(kWidth - kRight - 4) + "\" y=\"" +
                Num(a.Y(page.periodMs) - 4) + "\" text-anchor=\"end\">nominal " + Num(page.periodMs, 2) + "</text>";
    return Svg("plot-duration", "duration of each picture", body);
}

// The A/V offset of each audio mark over video time, the limit dashed on both sides.
std::string AvOffsetPlot(const ReportPage& page)
{
    // Needs at least one offset, as front() on an empty vector is undefined; HtmlReport checks
    // this before the call. lo and hi start at 0 so that perfect sync is on the axis even if all
    // marks are late.
    double lo = 0, hi = 0, t0 = page.avOffsets.front().first, t1 = t0;
    for (const auto& [t, ms] : page.avOffsets) {
        lo = std::min(lo, ms);
        hi = std::max(hi, ms);
        t0 = std::min(t0, t);
        t1 = std::max(t1, t);
    }
    if (std::isfinite(page.maxAvOffsetMs)) {
        lo = std::min(lo, -page.maxAvOffsetMs);
        hi = std::max(hi, page.maxAvOffsetMs);
    }
    // Offsets from -20 to 30 with a limit of 45 span -45 to 45; the pad is 7.2, so the axis runs
    // from -52.2 to 52.2.
    const double pad = std::max((hi - lo) * 0.08, 1.0);
    // At least one second wide, because Frame sets x ticks no closer than 1 and a shorter span
    // could end up without a tick.
    const Axes a{t0, std::max(t1, t0 + 1), lo - pad, hi + pad};
    std::string body = Frame(a, "video time (s)", "A/V offset (ms)", 0);
    std::string d;
    std::vector<std::pair<double, double>> dots;
    for (const auto& [t, ms] : page.avOffsets) {
        d += (d.empty() ? "M" : "L") + Num(a.X(t)) + " " + Num(a.Y(ms));
        dots.emplace_back(a.X(t), a.Y(ms));
    }
    body += "<path class=\"metric\" d=\"" + d + "\"/>" + Dots("in-order", dots);
    if (std::isfinite(page.maxAvOffsetMs))
        for (const double y : {page.maxAvOffsetMs, -page.maxAvOffsetMs})
            body += "<line class=\"threshold\" x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kWidth - kRight) + "\" y1=\"" +
                    Num(a.Y(y)) + "\" y2=\"" + Num(a.Y(y)) + "\"/>";
    return Svg("plot-av", "A/V offset of each audio mark", body);
}

// Negative seconds mean no time is known; NaN fails the comparison too and also gives the dash.
std::string Time(double seconds) { return seconds >= 0 ? Num(seconds, 3) : "-"; }
// The C standard lets printf write infinity as either inf or infinity, so the word is fixed here.
std::string Psnr(double v) { return std::isinf(v) ? "inf" : Num(v, 2); }

// notes runs parallel to rows and needs an entry for each of them, if only an empty one. quality
// adds its two columns to the head and to the rows alike, so both places have to change together.
std::string PictureTable(const std::string& id, const std::vector<const ReportPicture*>& rows, bool quality,
                         const std::vector<std::string>& notes)
{
    std::string s = "<table id=\"" + id + "\" class=\"pictures\"><thead><tr><th>picture</th><th>time</th>"
                    "<th>number</th><th>status</th>";
    if (quality) s += "<th>psnr_avg</th><th>ssim_all</th>";
    s += "<th></th></tr></thead><tbody>";
    for (size_t i = 0; i < rows.size(); ++i) {
        const ReportPicture& p = *rows[i];
        s += "<tr><td>" + std::to_string(p.picture) + "</td><td>" + Time(p.seconds) + "</td><td>" +
             (p.number > 0 ? std::to_string(p.number) : "-") + "</td><td>" + Escape(p.status) + "</td>";
        if (quality)
            s += "<td>" + (p.measured ? Psnr(p.psnrAvg) : "-") + "</td><td>" + (p.measured ? Num(p.ssimAll, 4) : "-") +
                 "</td>";
        s += "<td>" + Escape(notes[i]) + "</td></tr>";
    }
    return s + "</tbody></table>\n";
}

// The class names are those the plot functions write. HtmlReport repeats the dot and threshold
// colours as inline styles in its legends, so a colour changed here has to be changed there as
// well.
constexpr const char* kStyle = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 24px auto; max-width: 1000px; color: #1d2330; background: #fff; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 16px; margin: 28px 0 8px; }
.inputs { color: #4a5363; margin: 0 0 12px; }
.verdict { display: inline-block; padding: 4px 12px; border-radius: 4px; font-weight: 600; color: #fff; }
.verdict.passed { background: #23824a; } .verdict.failed { background: #b3261e; }
table { border-collapse: collapse; }
#summary td { padding: 2px 16px 2px 0; } #summary td:first-child { color: #4a5363; }
table.pictures th, table.pictures td { padding: 3px 10px; border-bottom: 1px solid #e3e6ec; text-align: right; }
table.pictures td:last-child { text-align: left; color: #4a5363; }
svg.plot { width: 100%; height: auto; display: block; }
.area { fill: #f7f8fa; stroke: #c9ced8; } .grid { stroke: #e3e6ec; }
.tick { font-size: 11px; fill: #4a5363; } .label { font-size: 12px; fill: #1d2330; }
.trace { fill: none; stroke: #9fb3d6; stroke-width: 1; }
.metric { fill: none; stroke: #2457b3; stroke-width: 1.5; stroke-linecap: round; stroke-linejoin: round; }
.dots { fill: none; stroke-width: 5; stroke-linecap: round; }
.in-order { stroke: #2457b3; } .after-gap { stroke: #d9822b; } .repeat { stroke: #8e44ad; }
.back { stroke: #b3261e; } .none { stroke: #6b7280; } .identical { stroke: #23824a; }
.threshold { stroke: #b3261e; stroke-dasharray: 6 4; stroke-width: 1.5; } .threshold-label { font-size: 11px; fill: #b3261e; }
.legend span { margin-right: 16px; } .legend i { display: inline-block; width: 10px; height: 10px; border-radius: 5px; margin-right: 5px; }
#readout { min-height: 1.4em; color: #4a5363; font-variant-numeric: tabular-nums; }
)";

// Shows the picture under the pointer: data from the table of rows embedded below.
constexpr const char* kScript = R"(
(function () {
  var data = JSON.parse(document.getElementById('picture-data').textContent);
  var out = document.getElementById('readout');
  document.querySelectorAll('svg.plot:not(#plot-av)').forEach(function (svg) {
    svg.addEventListener('mousemove', function (e) {
      var box = svg.getBoundingClientRect(), scale = box.width / svg.viewBox.baseVal.width;
      var x = (e.clientX - box.left) / scale, left = data.left, right = data.right;
      var i = Math.round((x - left) / (right - left) * (data.rows.length - 1));
      if (i < 0 || i >= data.rows.length) return;
      var r = data.rows[i];
      out.textContent = 'picture ' + r[0] + '  time ' + r[1] + '  number ' + r[2] + '  ' + r[3] +
        (r.length > 4 ? '  psnr_avg ' + r[4] + '  ssim_all ' + r[5] : '');
    });
  });
})();
)";

}  // namespace

// Builds the whole page as one string, in the order it is shown. The script element comes last, so
// the plots and the readout it looks up already exist when it runs.
std::string HtmlReport(const ReportPage& page)
{
    std::string s = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                    "<title>vantrel-cli " + Escape(page.verb) + "</title><style>" + kStyle + "</style></head><body>\n";
    s += "<h1>vantrel-cli " + Escape(page.verb) + "</h1><div class=\"inputs\">";
    for (const auto& [label, file] : page.inputs) s += Escape(label) + ": <b>" + Escape(file) + "</b>&emsp;";
    s += "</div><div id=\"verdict\" class=\"verdict " + std::string(page.passed ? "passed" : "failed") + "\">" +
         Escape(page.verdict) + "</div>\n";

    s += "<h2>Summary</h2><table id=\"summary\">";
    for (const auto& [label, value] : page.summary)
        s += "<tr><td>" + Escape(label) + "</td><td>" + Escape(value) + "</td></tr>";
    s += "</table>\n";

    s += "<h2>Strip number per picture</h2>\n" + StripPlot(page);
    s += "<div class=\"legend\"><span><i style=\"background:#2457b3\"></i>in order</span>"
         "<span><i style=\"background:#d9822b\"></i>after a drop (numbers missing)</span>"
         "<span><i style=\"background:#8e44ad\"></i>repeated</span>"
         "<span><i style=\"background:#b3261e\"></i>out of order</span>"
         "<span><i style=\"background:#6b7280\"></i>no number read</span></div>\n";
    if (std::any_of(page.pictures.begin(), page.pictures.end(), [](const ReportPicture& p) { return p.duration >= 0; }))
        s += "<h2>Duration (ms) per picture</h2>\n" + DurationPlot(page);
    // This check is what lets AvOffsetPlot take the first offset without looking.
    if (!page.avOffsets.empty())
        s += "<h2>A/V offset (ms) per audio mark, positive when the sound is late</h2>\n" + AvOffsetPlot(page);
    if (page.quality) {
        s += "<h2>PSNR (psnr_avg, dB) per picture</h2>\n" + MetricPlot(page, "plot-psnr", "psnr_avg (dB)", true);
        s += "<div class=\"legend\"><span><i style=\"background:#23824a\"></i>identical (infinite PSNR)</span>"
             "<span><i style=\"background:#b3261e\"></i>threshold</span></div>\n";
        s += "<h2>SSIM (ssim_all) per picture</h2>\n" + MetricPlot(page, "plot-ssim", "ssim_all", false);
    }
    s += "<div id=\"readout\"></div>\n";

    // Pictures to look at: the lowest PSNR for compare, every fault for read.
    std::vector<const ReportPicture*> rows;
    // Filled in step with rows, so that notes[i] belongs to rows[i].
    std::vector<std::string> notes;
    if (page.quality) {
        for (const ReportPicture& p : page.pictures)
            if (p.measured) rows.push_back(&p);
        // Ties in PSNR go to the lower SSIM, and full ties keep picture order. With PSNR 30.1,
        // 28.4, 28.4 and SSIM 0.90, 0.95, 0.91 the third picture comes first, then the second,
        // then the first. Infinite PSNR sorts to the end.
        std::stable_sort(rows.begin(), rows.end(), [](const ReportPicture* a, const ReportPicture* b) {
            return a->psnrAvg < b->psnrAvg || (a->psnrAvg == b->psnrAvg && a->ssimAll < b->ssimAll);
        });
        // The minimum matters: resize to a plain 10 would fill a shorter list with null pointers,
        // which PictureTable would then dereference.
        rows.resize(std::min<size_t>(rows.size(), 10));
        // Runs after the sort and the cut, so the notes follow the final order. A picture below
        // both limits gets both texts.
        for (const ReportPicture* p : rows) {
            std::string note;
            if (std::isfinite(page.minPsnr) && p->psnrAvg < page.minPsnr) note += "below minimum PSNR ";
            if (std::isfinite(page.minSsim) && p->ssimAll < page.minSsim) note += "below minimum SSIM";
            notes.push_back(note);
        }
        s += "<h2>Worst pictures (lowest psnr_avg)</h2>\n";
    } else {
        const char* texts[] = {"", "after a drop", "repeated", "out of order", ""};
        for (size_t i = 0; i < page.pictures.size() && rows.size() < 50; ++i)
            if (page.pictures[i].step != Step::kInOrder) {
                rows.push_back(&page.pictures[i]);
                notes.emplace_back(texts[static_cast<int>(page.pictures[i].step)]);
            }
        s += "<h2>Pictures to look at (first 50)</h2>\n";
    }
    s += rows.empty() ? "<p id=\"worst\">None.</p>\n" : PictureTable("worst", rows, page.quality, notes);

    // left and right are the plot units of the first and last row. The script spreads the rows
    // evenly between them, so there must be one row per picture, in order. It leaves out the A/V
    // plot, whose x axis is time.
    s += "<script type=\"application/json\" id=\"picture-data\">{\"left\": " + ScriptJson(kLeft) +
         ", \"right\": " + ScriptJson(kWidth - kRight) + ", \"rows\": [";
    // Row by row: the whole list as one value would take many times the memory of its text.
    for (size_t i = 0; i < page.pictures.size(); ++i) {
        const ReportPicture& p = page.pictures[i];
        // The script reads these by position: picture, time, number, status. Missing values are
        // the same dash as in the table.
        Json row = {p.picture, Time(p.seconds), p.number > 0 ? std::to_string(p.number) : "-", p.status};
        // The script shows the two metrics only when a row has more than four entries, so both are
        // added or neither.
        if (page.quality) {
            row.push_back(p.measured ? Psnr(p.psnrAvg) : "-");
            row.push_back(p.measured ? Num(p.ssimAll, 4) : "-");
        }
        s += (i ? "," : "") + ScriptJson(row);
    }
    s += "]}</script>\n<script>" + std::string(kScript) + "</script>\n</body></html>\n";
    return s;
}

// The page is complete in memory before the file is touched; the result and the error text are
// those of WriteWholeFile.
bool WriteHtmlReport(const std::string& path, const ReportPage& page, std::string& error)
{
    return WriteWholeFile(path, HtmlReport(page), error);
}
