#pragma once
// The reference of a comparison: which of its pictures carries which strip
// number, and those pictures by number. `compare` and the desktop's compare
// view both find the reference picture of a test picture here.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "media/picture_source.h"

// Strip numbers counted on past the wrap from 65,536 back to 1: each the
// nearest to the number before, as the sequence tally counts them.
class CUnwrapper {
public:
    int64_t Next(int number);

private:
    int64_t m_nPrevious = 0;
    bool m_bAny = false;
};

// The pictures are read from the file when needed: an IYUV AVI gives any
// picture at once; a decoded one keeps the last pictures it gave for the
// repeats and swaps a chain makes, and goes further back by seeking (or by
// decoding afresh from the start where it cannot).
class CReference {
public:
    // Reads the strip of every picture once; false with the reason in error
    // when the file cannot be read to its end or holds no readable strip.
    bool Open(const std::string& name, std::string& error);
    // Numbers here are unwrapped (CUnwrapper).
    bool Has(int64_t number) const { return m_pictureOf.count(number) != 0; }
    // How many of its numbers lie before first and after last.
    int64_t Before(int64_t first) const;
    int64_t After(int64_t last) const;
    int64_t Numbers() const { return static_cast<int64_t>(m_pictureOf.size()); }
    // The lowest number it holds (Numbers() > 0 after a good Open).
    int64_t First() const { return m_pictureOf.empty() ? 0 : m_pictureOf.begin()->first; }
    // The picture (1-based, in stream order) that carries number; 0 when none does.
    int64_t PictureOf(int64_t number) const;
    // The picture that carries number (Has(number) must hold); false with the
    // reason in error when it cannot be read. Valid until the next Get, or
    // while a copy of its owner lives when it has one (a decoded reference's).
    bool Get(int64_t number, MediaPicture& picture, std::string& error);
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }

private:
    std::map<int64_t, int64_t> m_pictureOf;  // strip number to picture number (the first with it)
    std::unique_ptr<IPictureSource> m_access;
    int m_nWidth = 0, m_nHeight = 0;
};
