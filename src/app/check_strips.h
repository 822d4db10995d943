#pragma once
// Check Strips (Ctrl+K): the strip of every picture of a document, told as
// `read` tells it, and the strip of the picture on screen.
#include <string>
#include <vector>

#include "image/dib.h"
#include "timecode/strip_reader.h"
#include "timecode/strip_sequence.h"

// The strip of the picture in the planes of a loaded picture: first where an
// earlier reading saw it (only those lines are looked at, cheap enough for
// every picture played), over the whole picture when that does not read.
CStripReader::Reading ReadStrip(const CDib& picture, const CStripReader::Reading& where = {});

// What a check has read, picture by picture.
struct StripCheck {
    // Of each picture read, in order: its reading (damaged pictures count as
    // unreadable) and whether the decoder failed on it.
    std::vector<CStripReader::Reading> readings;
    std::vector<bool> damaged;
    CStripSequence::Summary summary;
    // How each picture's number follows the ones before, as `read` tells it.
    std::vector<CStripSequence::Step> steps;
    int damagedCount = 0;
    // With a reference: each picture's psnr_avg and ssim_all against the
    // reference picture of its number, NaN where there is no pair; empty
    // without a reference.
    std::vector<double> psnr, ssim;
    std::string stopped;  // why the check ended before the last picture; empty when it read them all
};

// The summary as `read` prints it, one "name: value" line each.
std::string StripSummaryText(const StripCheck& check);
