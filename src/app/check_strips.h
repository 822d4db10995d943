#pragma once
// Check Strips (Ctrl+K): the strip of every picture of a document, told as
// `read` tells it, and the strip of the picture on screen.
#include <string>
#include <vector>

#include "check/read_loop.h"
#include "image/dib.h"
#include "timecode/strip_reader.h"

// The strip of the picture in the planes of a loaded picture: first where an
// earlier reading saw it (only those lines are looked at, cheap enough for
// every picture played), over the whole picture when that does not read.
CStripReader::Reading ReadStrip(const CDib& picture, const CStripReader::Reading& where = {});

// What a check has read: the read loop's result (a row and a step for each
// picture, damaged pictures counted unreadable, and the summary).
struct StripCheck {
    ReadResult read;
    // With a reference: each picture's psnr_avg and ssim_all against the
    // reference picture of its number, NaN where there is no pair; empty
    // without a reference.
    std::vector<double> psnr, ssim;
    // Why the check ended before the last picture (the input's reason, a
    // pause, a picture that cannot be measured); empty when it read them all.
    std::string stopped;
};

// The summary as `read` prints it, one "name: value" line each.
std::string StripSummaryText(const StripCheck& check);
