#pragma once
// The report page of read and compare: one self-contained HTML file (inline
// CSS, SVG and script, nothing loaded from anywhere) with the summary, the
// strip number and the duration of every picture, the A/V offset of the
// audio marks, and for compare PSNR and SSIM over the
// pictures with the thresholds and the worst pictures.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "timecode/strip_sequence.h"

struct ReportPicture {
    int64_t picture = 0;     // 1, 2, ... in the order read
    double seconds = -1;     // -1: no time
    double duration = -1;    // seconds until the next picture; -1: no time
    int number = 0;          // the strip's number; 0 when none was read
    std::string status;      // as in the rows printed
    CStripSequence::Step step = CStripSequence::Step::kNone;  // how its number follows the ones before
    bool measured = false;   // psnrAvg and ssimAll hold values
    double psnrAvg = 0;      // +infinity for identical pictures
    double ssimAll = 0;
};

struct ReportPage {
    std::string verb;                                           // "read" or "compare"
    std::vector<std::pair<std::string, std::string>> inputs;   // label, file
    std::vector<std::pair<std::string, std::string>> summary;  // label, value as printed
    std::string verdict;                                        // the summary's result line
    bool passed = false;
    bool quality = false;                                       // draw PSNR, SSIM and the worst pictures
    double minPsnr = NAN, minSsim = NAN;                        // NaN: no threshold
    double periodMs = NAN;                                      // the nominal picture period; NaN: none
    std::vector<std::pair<double, double>> avOffsets;           // audio marks: video seconds, offset ms
    double maxAvOffsetMs = NAN;                                 // the offset's limit; NaN: none
    std::vector<ReportPicture> pictures;
};

// Writes the page to path as WriteWholeFile does; false with the reason in error.
bool WriteHtmlReport(const std::string& path, const ReportPage& page, std::string& error);
// The page as text (what WriteHtmlReport writes).
std::string HtmlReport(const ReportPage& page);
