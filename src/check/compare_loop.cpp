/*
 * Measures each picture of a test video against the reference picture with the same strip number,
 * then condenses the rows into a summary. CompareWithReference adds one row per picture, in order,
 * and hands the meter the row's index as a tag, so a result may arrive after later pictures have
 * been submitted. Only after the meter is flushed and drained does Summarize turn the measured
 * rows into counts, means and low percentiles.
 */
#include "check/compare_loop.h"

#include <algorithm>
#include <climits>

#include "check/strip_follow.h"
#include "platform/messages.h"

const char* CompareStatusText(CompareStatus status)
{
    switch (status) {
    case CompareStatus::kCompared: return "compared";
    case CompareStatus::kNoStrip: return "no strip";
    case CompareStatus::kUnreadable: return "unreadable";
    case CompareStatus::kNotInReference: break;
    }
    return "not in reference";
}

// A partial comparison excuses pictures missing before the first or after the last one compared,
// but not faults in the sequence between them.
bool CompareSummary::Complete() const
{
    return sequence.Complete() && notInReference == 0 && compared > 0 && stopped.empty() &&
           (partial || (missingStart == 0 && missingEnd == 0));
}

std::string CompareSummary::Result() const
{
    // The first case that holds wins, so an early stop hides every other verdict. The threshold
    // note is added after any of them, "complete" included.
    std::string text = !stopped.empty()            ? "stopped early"
                       : Complete()                ? "complete"
                       : compared == 0             ? "nothing compared"
                       : sequence.unreadInside     ? "faults (and pictures without a code inside the sequence)"
                                                   : "faults";
    if (belowPsnr || belowSsim) text += ", below the threshold";
    return text;
}

namespace {

// The mean comes from the caller because for PSNR it is not the average of the values. The vector
// is taken by value since it gets sorted here.
Spread SpreadOf(std::vector<double> values, double mean)
{
    Spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.any = true;
    s.mean = mean;
    s.min = values.front();
    // Nearest rank, counted from 1: 50 values give ceil(2.5) = 3, hence values[2]; up to 20 values
    // give the minimum.
    const size_t rank = static_cast<size_t>(std::ceil(0.05 * static_cast<double>(values.size())));
    s.p5 = values[rank ? rank - 1 : 0];
    return s;
}

// The statistics over the rows measured, and the runs of one number.
void Summarize(const std::vector<CompareRow>& rows, CompareSummary& summary)
{
    std::vector<double> psnr, ssim;
    double mseSum = 0, ssimSum = 0;
    int run = 0, previous = 0;
    for (const CompareRow& r : rows) {
        // Counts repeats, not pictures: numbers 7, 7, 7 give a run of 2. A row whose number is not
        // above 0 ends the run.
        run = r.number > 0 && r.number == previous ? run + 1 : 0;
        previous = r.number;
        summary.longestFrozenRun = std::max(summary.longestFrozenRun, run);
        if (r.status == CompareStatus::kNotInReference) ++summary.notInReference;
        if (!r.measured) continue;
        ++summary.compared;
        psnr.push_back(r.quality.psnr[3]);
        ssim.push_back(r.quality.ssim[3]);
        mseSum += r.quality.mseAvg;
        ssimSum += r.quality.ssim[3];
        if (r.quality.psnr[3] < summary.minPsnr) ++summary.belowPsnr;
        if (r.quality.ssim[3] < summary.minSsim) ++summary.belowSsim;
    }
    // The mean PSNR from the mean squared error, as ffmpeg averages it.
    const double meanMse = psnr.empty() ? 0 : mseSum / static_cast<double>(psnr.size());
    // Squared errors of 1 and 3 average to 2, about 45.12 dB, where averaging their two PSNRs
    // would give about 45.7. A mean error of zero gives infinity.
    summary.psnr = SpreadOf(psnr, meanMse > 0 ? 10 * std::log10(255.0 * 255.0 / meanMse) : INFINITY);
    summary.ssim = SpreadOf(ssim, ssim.empty() ? 0 : ssimSum / static_cast<double>(ssim.size()));
}

}  // namespace

// Returns false with error set when the reference or the meter fails, or when the test yields no
// picture at all. An interruption, or a test that stops after some pictures, still returns true
// with a summary of the rows so far.
bool CompareWithReference(IPictureSource& test, const std::string& testName, CReference& reference,
                          IQualityMeter& meter, const CompareOptions& options,
                          const std::function<bool()>& goingOn, CompareResult& result, std::string& error)
{
    result = {};
    std::vector<CompareRow>& rows = result.rows;
    CStripFollower follower(false);
    CUnwrapper unwrapper;
    CStripSequence sequence;
    // The start values leave lowest above highest until a picture is compared, which the missing
    // counts below rely on.
    int64_t lowest = INT64_MAX, highest = INT64_MIN;  // of the numbers compared
    int scaledWidth = 0, scaledHeight = 0;
    const auto takeResults = [&] {
        Quality quality;
        int64_t tag = 0;
        // The tag indexes rows, so a row must be pushed before its picture is measured.
        while (meter.Take(quality, tag)) {
            rows[static_cast<size_t>(tag)].quality = quality;
            rows[static_cast<size_t>(tag)].measured = true;
        }
    };
    MediaPicture picture;
    CStripReader::Reading reading;
    while (!result.interrupted && follower.Next(test, true, picture, reading)) {
        CompareRow row;
        row.picture = static_cast<int64_t>(rows.size()) + 1;
        row.seconds = picture.seconds;
        // A damaged picture's strip may be concealment copied from another picture.
        if (picture.damaged) reading.result = CStripReader::Result::kUnreadable;
        const bool read = reading.result == CStripReader::Result::kRead;
        // The unwrapper advances only on numbers really read. The 0 used otherwise is never looked
        // up, as the status tests below settle those pictures first.
        const int64_t number = read ? unwrapper.Next(reading.number) : 0;
        if (read) row.number = reading.number;
        row.status = reading.result == CStripReader::Result::kUnreadable ? CompareStatus::kUnreadable
                     : reading.result == CStripReader::Result::kNoStrip  ? CompareStatus::kNoStrip
                     : !reference.Has(number)                             ? CompareStatus::kNotInReference
                                                                          : CompareStatus::kCompared;
        sequence.Add(reading);
        rows.push_back(row);
        // One entry per row, empty where nothing was read, so that both vectors share an index.
        result.numbers.push_back(read ? std::optional<int64_t>(number) : std::nullopt);
        if (row.status == CompareStatus::kCompared) {
            lowest = std::min(lowest, number);
            highest = std::max(highest, number);
            MediaPicture original;
            if (!reference.Get(number, original, error)) return false;
            if (picture.width != original.width || picture.height != original.height) {
                scaledWidth = picture.width;
                scaledHeight = picture.height;
            }
            if (!meter.Measure(original, picture, static_cast<int64_t>(rows.size()) - 1)) {
                error = "cannot measure picture " + std::to_string(row.picture) + " of " + testName + ": " +
                        meter.Error() + ".";
                return false;
            }
            takeResults();
        }
        // Asked once a picture is fully handled, so an interruption leaves no half-filled row.
        result.interrupted = !goingOn();
    }
    CompareSummary& summary = result.summary;
    // Why the test ended early; what came before is still reported.
    if (!result.interrupted && test.Error().code != MediaError::Code::kEnd) {
        if (rows.empty()) {
            error = test.Error().text;
            return false;
        }
        summary.stopped = test.Error().text;
    }
    // Draws out results the meter still holds, after an interruption too; rows left without one
    // would not count as compared.
    if (!meter.Flush()) {
        error = "cannot measure the pictures of " + testName + ": " + meter.Error() + ".";
        return false;
    }
    takeResults();

    summary.sequence = sequence.Tally();
    // The thresholds must be in place before Summarize, which counts the rows below them.
    summary.minPsnr = options.minPsnr;
    summary.minSsim = options.minSsim;
    summary.partial = options.partial;
    summary.stream = test.Chosen();
    // With nothing compared, all the reference's numbers count as missing at the start and none at
    // the end, so none is counted twice.
    summary.missingStart = lowest <= highest ? reference.Before(lowest) : reference.Numbers();
    summary.missingEnd = lowest <= highest ? reference.After(highest) : 0;
    Summarize(rows, summary);
    // Zero means that each compared picture had the reference's size; otherwise this is the last
    // differing size seen.
    if (scaledWidth)
        summary.scaled = Format("%dx%d to %dx%d, bicubic", scaledWidth, scaledHeight, reference.Width(),
                                reference.Height());
    if (!meter.Converted().empty()) summary.converted = meter.Converted() + ", bicubic";
    result.steps = sequence.Steps();
    return true;
}
