#pragma once
// The compare loop: every picture of a test source matched by its strip
// number with the reference picture of that number and measured against it,
// whatever the chain dropped, repeated or reordered in between. The rows and
// the summary are what the command line prints and the report draws.
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/reference.h"
#include "media/picture_source.h"
#include "quality/quality_meter.h"
#include "timecode/strip_sequence.h"

enum class CompareStatus { kCompared, kNoStrip, kUnreadable, kNotInReference };
const char* CompareStatusText(CompareStatus status);

struct CompareRow {
    int64_t picture = 0;
    double seconds = -1;
    int number = 0;  // as on the strip; 0: none read
    CompareStatus status = CompareStatus::kNoStrip;
    bool measured = false;
    Quality quality;
};

// Mean, minimum and 5th percentile (nearest rank) of a list of values.
struct Spread {
    bool any = false;
    double mean = 0, min = 0, p5 = 0;
};

struct CompareOptions {
    double minPsnr = NAN, minSsim = NAN;  // NaN: no threshold
    bool partial = false;                 // a clip of the reference is expected: the missing ones are no fault
};

struct CompareSummary {
    CStripSequence::Summary sequence;
    int compared = 0, notInReference = 0, longestFrozenRun = 0;
    // Reference numbers before the lowest and after the highest the test
    // holds; all of them count before when the test holds none.
    int64_t missingStart = 0, missingEnd = 0;
    bool partial = false;
    StreamChoice stream;  // of the test
    Spread psnr, ssim;
    std::string scaled;     // the test's size to the reference's; empty when the same
    std::string converted;  // its format and range to the reference's; empty when the same
    std::string stopped;    // why the test ended early; empty when it was read to its end
    double minPsnr = NAN, minSsim = NAN;
    int belowPsnr = 0, belowSsim = 0;

    bool Complete() const;
    bool Passed() const { return Complete() && belowPsnr == 0 && belowSsim == 0; }
    std::string Result() const;
};

struct CompareResult {
    std::vector<CompareRow> rows;
    CompareSummary summary;
    // Of each row: how its number follows the ones before, and the number
    // unwrapped (none where no number was read).
    std::vector<CStripSequence::Step> steps;
    std::vector<std::optional<int64_t>> numbers;
    bool interrupted = false;  // goingOn() said no: the rows and summary are of what came before
};

// Reads test to its end through the reference. testName names the test in
// messages; goingOn, called after each picture, stops the loop when it
// returns false. False with the reason in error when a picture cannot be
// had from the reference or measured, or the test gives no picture at all;
// a test that fails later is reported up to there (summary.stopped).
bool CompareWithReference(IPictureSource& test, const std::string& testName, CReference& reference,
                          IQualityMeter& meter, const CompareOptions& options,
                          const std::function<bool()>& goingOn, CompareResult& result, std::string& error);
