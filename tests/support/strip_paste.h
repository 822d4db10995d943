#pragma once
// Puts a drawn strip into an 8-bit luma plane the way the writer does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "timecode/timecode.h"

namespace avitest {

// Every pixel of strip that is not its white background becomes the luma of
// its colour at (x, y) + its place in the strip; cellLuma gives whole cells
// (cell, luma) another value instead, to damage them.
void PasteStrip(const CTimeCode& strip, uint8_t* luma, size_t stride, int x, int y,
                const std::vector<std::pair<int, int>>& cellLuma = {});

// Writes path, an 8-bit 4:2:0 Y4M file of 352 x 288 grey pictures, one for
// each number: its strip burned in the middle; 0 leaves the strip out and -1
// burns 1 with most of its cells smudged, so that no number can be read.
std::string WriteStripY4m(const std::string& path, const std::vector<int>& numbers);

}  // namespace avitest
