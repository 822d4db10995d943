#pragma once
// CTimeCode: the strip of 41 round dots that carries one picture number.
//   cells 0..3   start pattern on, off, on, off
//   cells 4..19  bits 0..15 of N-1, least significant first
//   cell  20     on for the last picture (N == m_nLastPicture)
//   cells 21..36 bits 15..0 of N-1, most significant first
//   cells 37..40 stop pattern off, on, off, on
#include <memory>

#include "image/dib.h"

class CTimeCode : public CDib {
public:
    static constexpr int kCells = 41;

    // width: the width of the picture that will carry the strip.
    explicit CTimeCode(int width);
    ~CTimeCode() override;

    const char* GetRuntimeClass() const override;
    BOOL GotoPicture(int number) override;
    BOOL LoadPicture(std::string name) override;

    // Cell side for a picture width.
    static int CellSizeFor(int width);
    // Whether cell k is on for number N with the given last-picture number.
    static bool CellOn(int k, int number, int lastPicture);
    // Top-left corner of the strip in a picture of W x H at position percent.
    struct Placement {
        int x, y;
    };
    static Placement Place(int pictureWidth, int pictureHeight, int cellSize, int positionPercent);

    int m_nCellSize = 4;
    int* m_pInset = nullptr;

    // Rows of stored planar YUV that hold the strip: luma lines from yRow,
    // chroma lines from cRow; the rest of the planes need not be present.
    // Samples above 8 bits take two bytes, little-endian.
    struct StoredRows {
        BYTE* luma;
        size_t lumaStride;  // bytes
        int yRow;
        BYTE* cb;  // null for a picture without chroma
        BYTE* cr;
        size_t chromaStride;
        int cRow;
        int shiftX, shiftY;  // chroma subsampling as powers of two
        int depth;           // bits per sample, 8 to 16
    };
    // Burns the strip of number N, as GotoPicture draws it, into the stored
    // rows with its top-left corner at (x, y); colours is the picture whose
    // size or matrix picks the conversion. A chroma sample the strip covers
    // becomes the truncated mean of its block, dots and the sample's own
    // value standing for the pixels the strip leaves. The strip's own planes
    // and matrix are neither needed nor changed.
    void BurnInto(int number, const CDib& colours, const StoredRows& rows, int x, int y) const;

    // The strip's colours as 16-bit (R, G, B).
    static constexpr WORD kOn[3] = {0xB1B1, 0xCFCF, 0xBDBD};
    static constexpr WORD kOff[3] = {0x0000, 0x4040, 0x4040};

private:
    // The strip columns [from, to) that line r of cell k's dot covers.
    struct Run {
        int from, to;
    };
    Run DotRun(int k, int r) const;
    // Paints the dot of cell k and moves on to cell k + 1.
    void PaintCell(int& k, bool on);
};
