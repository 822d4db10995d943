#pragma once
// Puts a drawn strip into an 8-bit luma plane the way the writer does.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "timecode/timecode.h"

namespace avitest {

// Every pixel of strip that is not its white background becomes the luma of
// its colour at (x, y) + its place in the strip; cellLuma gives whole cells
// (cell, luma) another value instead, to damage them.
void PasteStrip(const CTimeCode& strip, uint8_t* luma, size_t stride, int x, int y,
                const std::vector<std::pair<int, int>>& cellLuma = {});

}  // namespace avitest
