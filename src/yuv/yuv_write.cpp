// The copy of a Y4M or raw file with the strip burned into a range of
// pictures: every byte is copied unchanged (in the kernel where it can)
// except the strip's rows of the pictures in the range.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "image/dib.h"
#include "platform/file.h"
#include "platform/loop_host.h"
#include "platform/messages.h"
#include "platform/patched_copy.h"
#include "timecode/timecode.h"
#include "yuv/yuv_file.h"

// Writes a copy of the opened file in which pictures first to last carry the time code strip.
// After the checks on fit, on target and source being one file and on the source's length,
// CPatchedCopy::Run asks make for each picture's changes: make steps over the FRAME header with
// NextPicture, reads the strip's rows from the source and has the strip burn into them. Pictures
// outside the range get no patch. Run's result is turned into a message, and only after a flush
// and a last look for a stop is the copy committed. OpenY4m or OpenRaw must have succeeded before.
bool CYuvFile::Burn(const std::string& outFile, int position, int first, int last, CLoopHost* host)
{
    const auto fail = [&](const std::string& text) {
        m_strError = text;
        return false;
    };
    std::unique_ptr<CTimeCode> strip(new (std::nothrow) CTimeCode(m_layout.width));
    if (!strip) return fail("Not enough memory!");
    const YuvLayout& l = m_layout;
    const int w = l.width, h = l.height, sw = strip->m_nWidth, sh = strip->m_nHeight;
    const CTimeCode::Placement at = CTimeCode::Place(w, h, strip->m_nCellSize, position);
    const auto inRange = [&](int number) { return first <= number && number <= last; };
    // A range that touches no picture, with first past the end or last before first, leaves the
    // pictures alone, so the strip need not fit then.
    if (first <= m_nPictures && first <= last && (at.x < 0 || at.y < 0 || at.y + sh > h))
        return fail(Format("The time code strip (%d x %d pixels) does not fit into %d x %d pictures at %d %%!", sw, sh,
                           w, h, position));
    if (SameFile(outFile, m_strName))
        return fail(Format("Can't write the copy over its own source %s! Choose another file name.", outFile.c_str()));
    CFileReader source;
    if (!source.Open(m_strName)) return fail(Format("Can't open %s: %s.", m_strName.c_str(), LastSystemError().c_str()));
    if (source.Length() != m_nLength)
        return fail(Format("Can't copy %s: it changed since it was opened!", m_strName.c_str()));
    CCopyOutput output;
    if (!output.Open(outFile))
        return fail(Format("Can't open file %s for writing: %s!", outFile.c_str(), output.m_strError.c_str()));
    CFileWriter& out = output.Writer();

    // Only the lines under the strip pass through memory, made on the copy's
    // second thread while the kernel copies the rest.
    const size_t sample = static_cast<size_t>(l.SampleBytes());
    const size_t lumaStride = static_cast<size_t>(w) * sample, chromaStride = static_cast<size_t>(l.ChromaWidth()) * sample;
    const int yRow = std::max(at.y, 0), cRow = yRow >> l.shiftY;
    // Counted from the first to the last chroma row touched, not as half of sh: luma rows 101 to
    // 116 at shiftY 1 touch chroma rows 50 to 58, nine rows for sixteen.
    const int cRows = l.mono ? 0 : ((at.y + sh - 1) >> l.shiftY) - cRow + 1;
    const size_t yLen = static_cast<size_t>(sh) * lumaStride, cLen = static_cast<size_t>(cRows) * chromaStride;
    // The conversion of the dots follows the picture size, as for AVI files.
    CDib colours;
    colours.m_nWidth = w;
    colours.m_nHeight = h;

    const auto readFailure = [&]() {
        return fail(Format("Can't read %s completely: it ended early or changed since it was opened!", m_strName.c_str()));
    };
    const auto writeFailure = [&]() { return fail(Format("Can't write %s: %s!", outFile.c_str(), out.m_strError.c_str())); };
    // The maker's own: where the next picture's header is, the next strip number.
    int64_t pos = m_nHeaderBytes;
    // Counts marked pictures, not positions in the file: with first at 11, picture 11 gets strip
    // number 1.
    int n = 1;
    // Tells a short read from a failure in NextPicture, which has already put its own reason in
    // m_strError.
    bool readFailed = false;
    const auto make = [&](int item, CPatches& patches) {
        const int number = item + 1;
        int64_t payload = 0;
        if (!NextPicture(source, pos, number, payload)) return false;
        // Moved on before the range test, since the next call needs it after skipped pictures too.
        // Both pos and n carry over between calls, so items must come in order.
        pos = payload + static_cast<int64_t>(l.PictureBytes());
        if (!inRange(number)) return true;
        strip->m_nLastPicture = m_nPictures;
        const int64_t yAt = payload + static_cast<int64_t>(yRow) * static_cast<int64_t>(lumaStride);
        const int64_t cbAt =
            payload + static_cast<int64_t>(l.LumaBytes()) + static_cast<int64_t>(cRow) * static_cast<int64_t>(chromaStride);
        const int64_t crAt = cbAt + static_cast<int64_t>(l.ChromaBytes());
        const int64_t where[3] = {yAt, cbAt, crAt};
        BYTE* bytes[3] = {};
        // Mono has no chroma rows: only luma is patched, and cb and cr stay null.
        for (int p = 0; p < (cLen ? 3 : 1); ++p) {
            const size_t count = p ? cLen : yLen;
            // The patch's buffer first receives the source's rows; BurnInto below then works on
            // the same bytes.
            bytes[p] = patches.Add(where[p], count);
            if (source.ReadAt(where[p], bytes[p], static_cast<int64_t>(count)) != static_cast<int64_t>(count)) {
                readFailed = true;
                return false;
            }
        }
        const CTimeCode::StoredRows rows{.luma = bytes[0],
                                         .lumaStride = lumaStride,
                                         .yRow = yRow,
                                         .cb = bytes[1],
                                         .cr = bytes[2],
                                         .chromaStride = chromaStride,
                                         .cRow = cRow,
                                         .shiftX = l.shiftX,
                                         .shiftY = l.shiftY,
                                         .depth = l.depth};
        strip->BurnInto(n++, colours, rows, at.x, at.y);
        return true;
    };
    const auto written = [&](int) {
        if (!host) return true;
        // The flag is read after the refresh, so a stop that arrives during it counts at once.
        host->RefreshTitleAndViews();
        return !host->m_bClosing;
    };
    switch (CPatchedCopy::Run(source, m_nLength, out, m_nPictures, make, written)) {
    case CPatchedCopy::Result::kDone: break;
    case CPatchedCopy::Result::kMakerFailed:
        if (readFailed) return readFailure();
        return false;
    case CPatchedCopy::Result::kNoMemory: return fail("Not enough memory!");
    case CPatchedCopy::Result::kWriteFailed: return writeFailure();
    case CPatchedCopy::Result::kStopped: return fail("Interrupted");
    case CPatchedCopy::Result::kReadFailed:
    case CPatchedCopy::Result::kOverlap: return readFailure();
    }
    if (!output.Flush()) return writeFailure();
    // A stop asked for while the copy went to the device still keeps the old target.
    if (host) {
        host->CheckClosing();
        if (host->m_bClosing) return fail("Interrupted");
    }
    // The last step: every failure above returns before the copy is committed.
    if (!output.Commit()) return writeFailure();
    return true;
}
