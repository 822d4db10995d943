#pragma once
// CStripSequence: the readings of a file's pictures, in picture order, told
// as a chain check: codes read, pictures without a code, and which numbers
// went missing, came twice or came out of order. Numbers follow the strip's
// wrap from 65,536 back to 1.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "timecode/strip_reader.h"

class CStripSequence {
public:
    struct Summary {
        int pictures = 0;
        int read = 0;
        int unreadable = 0;
        int noStrip = 0;
        // Numbers missing between the first and the last code read, less the
        // pictures among them that carry no readable code (they may hold them).
        int dropped = 0;
        // Codes read again after their first picture.
        int repeated = 0;
        // Codes outside the longest run of rising numbers: the fewest moves
        // that put the sequence in order.
        int outOfOrder = 0;
        // Pictures without a readable code between the first and the last code read.
        int unreadInside = 0;
        bool lastFlagSeen = false;
        // The lowest and the highest number read (unwrapped); 0 when none.
        int64_t lowest = 0, highest = 0;

        // Every picture between the first and the last code carries the next
        // number, and none is unreadable.
        bool Complete() const;
    };

    // How a picture's number follows the numbers before it. Against the
    // highest one before: one higher is in order; higher by more is after a
    // gap only when a number in between never comes (a swap is no gap);
    // lower is out of order (back), or a repeat when it came before.
    enum class Step { kInOrder, kAfterGap, kRepeat, kBack, kNone };

    void Add(const CStripReader::Reading& reading);
    Summary Tally() const;
    // One step for each picture added; kNone where no number was read.
    std::vector<Step> Steps() const;
    // Each picture's number, unwrapped; none where no number was read.
    std::vector<std::optional<int64_t>> Numbers() const;
    // The number nearest to previous (an unwrapped number) that shows as
    // number (1 ... 65,536) on the strip.
    static int64_t Unwrap(int64_t previous, int number);

private:
    struct Entry {
        int picture;      // 0-based order of Add
        int64_t number;   // unwrapped across 65,536
    };
    std::vector<Entry> m_codes;
    std::vector<int> m_unread;  // pictures without a readable code
    Summary m_summary;
};

// The summary's lines as read prints them, label and value, the result last.
// damaged: pictures the decoder failed on (the sequence counts them among the
// unreadable ones, the lines apart); stopped: the input ended early.
std::vector<std::pair<std::string, std::string>> SummaryLines(const CStripSequence::Summary& s, int damaged,
                                                              bool stopped);
