#pragma once
// CStripReader: finds the 41-dot strip of CTimeCode in one picture's 8-bit
// luma and decodes its number, with no prior knowledge of where it is: any
// line, any horizontal offset, any cell pitch from about 4 pixels up (and
// a strip across at least a tenth of the picture's width), also a
// non-integer pitch after scaling.
//
// A place is only taken for a strip when it looks like one: start and stop
// patterns 36 pitches apart, dots no taller than a few pitches with picture
// content around them, and every cell at one of two levels that lie where
// the burned colours lie. A number is only given when every data cell is
// clearly on or off, with content of another level at its border, and both
// copies of the number agree; anything less is "unreadable", never a wrong
// number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class CStripReader {
public:
    enum class Result { kNoStrip, kUnreadable, kRead };

    struct Reading {
        Result result = Result::kNoStrip;
        int number = 0;      // 1 ... 65536 (the strip shows N - 1 in 16 bits)
        bool last = false;   // the last-picture flag
        // Where the strip was seen (also for kUnreadable):
        int line = -1;       // picture line of the strip's centre row
        double cell = 0;     // horizontal cell pitch in pixels
        double left = 0;     // left edge of cell 0
        int top = -1, bottom = -1;  // first and last line of the dots
        // How clearly the least clear data cell was decided, 0 ... 1.
        double confidence = 0;
    };

    CStripReader();

    // Searches the whole picture: luma rows of width bytes, stride apart.
    // Every place that shows the end patterns is examined, and the strip
    // that validates best is given. previous, the number read in the picture
    // before (0: none), only chooses among strips that read: a strip showing
    // it or the number after it wins. earlier, where a picture before showed a
    // strip (or null), is examined too, whatever its end patterns show: the
    // search finds whatever following it would.
    Reading Find(const uint8_t* luma, int width, int height, size_t stride, int previous = 0,
                 const Reading* earlier = nullptr) const;
    // Decodes at the place of an earlier reading (one that has a top line),
    // touching only the lines top - 2 ... bottom + 2: the cheap way to follow
    // a strip from picture to picture.
    Reading Decode(const uint8_t* luma, int width, int height, size_t stride, const Reading& where) const;
    // The lines Decode looks at for an earlier reading, clipped to the picture.
    static void DecodeLines(const Reading& where, int height, int& first, int& last);

    // Expected 8-bit luma of the dot colours, the mean over the two colour
    // matrices the writer may use; the search splits bright from dark halfway.
    int m_nOnLuma = 0;
    int m_nOffLuma = 0;

private:
    struct Plane {
        const uint8_t* luma;
        int width, height;
        size_t stride;
        int firstLine, lastLine;  // lines that may be looked at
    };
    struct Run {
        int start, end;  // [start, end)
        bool bright;
    };
    struct EndPattern {
        double centre;  // centre of the run of cell 2 (start) or cell 38 (stop)
        double pitch;
    };

    // Lines for which an examination at one place has decided.
    struct Settled {
        int first, last;
    };
    // Validates a strip whose cell 0 starts at left, seen on line. settled
    // gets the lines that this examination has decided for.
    Reading Examine(const Plane& plane, int line, double left, double pitch, Settled& settled) const;
    // The stages of an examination, in turn; each false ends it without a strip.
    struct Fit;
    struct Bits;
    // Start and stop patterns on the line, the cells placed to the pixel.
    bool Align(Fit& f, int line) const;
    // The dots' lines: no taller than a few pitches, and tall enough.
    bool FindDotLines(Fit& f, int line, Settled& settled) const;
    // Every cell measured, two levels where the burned ones lie.
    bool TakeLevels(Fit& f) const;
    // The alternation stops past both ends.
    bool EndsAtBothEnds(const Fit& f) const;
    // The levels change at the cells' boundaries.
    bool ChangesAtBoundaries(const Fit& f) const;
    // The data cells' bits and whether both copies decide them (no stage: no refusal).
    void ReadCells(const Fit& f, Bits& bits) const;
    // The picture above or below the strip is not flat at the off level.
    bool PictureAround(const Fit& f) const;
    // The on cells end above and below, as dots do, not as strokes.
    bool OnCellsAreDots(const Fit& f) const;
    // The runs of bright and dark pixels of a line, in runs (room for one a
    // pixel).
    std::span<const Run> ScanLine(const Plane& plane, int line, Run* runs) const;
    // A place a line shows start and stop patterns for.
    struct Candidate {
        float left, pitch;
        int line;
        int key;  // left in whole pixels
        int votes;
    };
    static bool SamePlace(const Candidate& a, const Candidate& b)
    {
        return std::abs(a.key - b.key) <= 1 && std::abs(a.pitch - b.pitch) <= 0.15 + 0.01 * b.pitch;
    }
    // Puts the places seen on most lines in a row first.
    static void Rank(std::vector<Candidate>& candidates);
    // The start and stop patterns of at least minPitch a line's runs show,
    // with their pitches.
    static void AddEndPatterns(std::span<const Run> runs, double minPitch, std::vector<EndPattern>& starts,
                               std::vector<EndPattern>& stops);
};
