// The copy of an AVI file with the time code strip burned into a range of
// pictures: every byte is copied unchanged except the payloads of the
// pictures in the range, each replaced by one of the same size.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "avi/avi.h"
#include "avi/block_reader.h"
#include "image/color.h"
#include "platform/file.h"
#include "platform/loop_host.h"
#include "platform/messages.h"
#include "timecode/timecode.h"

namespace {

constexpr const char* kWriterCaption = "SequenzTimecodeEinblenden";
// Gaps, tails and pictures outside the range are copied in pieces of at most this size.
constexpr size_t kCopyPiece = 4u << 20;
constexpr BYTE kWhite[3] = {255, 255, 255};

bool IsWhite(const BYTE* bgr) { return bgr[0] == 255 && bgr[1] == 255 && bgr[2] == 255; }

// The output: a temporary file beside the target, renamed over it only after
// a complete, flushed copy; a device or FIFO is written directly.
class COutput {
public:
    bool Open(const std::string& target)
    {
        m_strTarget = target;
        m_bDirect = IsSpecialFile(target);
        return m_bDirect ? m_writer.Create(target) : m_writer.CreateBeside(target, m_strTemp);
    }
    bool Write(const void* data, size_t count) { return m_writer.Write(data, count); }
    bool Commit()
    {
        if (!m_writer.Close()) return false;
        if (!m_bDirect && !RenameFile(m_strTemp, m_strTarget)) {
            m_writer.m_strError = LastSystemError();
            return false;
        }
        m_bCommitted = true;
        return true;
    }
    const std::string& Error() const { return m_writer.m_strError; }
    ~COutput()
    {
        if (m_bCommitted) return;
        m_writer.Close();
        if (!m_bDirect && !m_strTemp.empty()) RemoveFile(m_strTemp);
    }

private:
    CFileWriter m_writer;
    std::string m_strTarget, m_strTemp;
    bool m_bDirect = false;
    bool m_bCommitted = false;
};

}  // namespace

// Burns the strip into a stored I420 payload of the picture's size with the
// bytes that unpacking, InsertBlock and BuildI420Frame give, touching only the
// strip's rectangle: its dots' luma, and each 2 x 2 chroma block it covers as
// the truncated mean of dot samples and the block's own replicated sample.
static void BurnStrip(const CDib& picture, BYTE* frame, const CTimeCode& strip, int x, int y)
{
    const int w = picture.m_nWidth, h = picture.m_nHeight;
    const int sw = strip.m_nWidth, sh = strip.m_nHeight;
    // Converted (Cr, Cb, Y) of the last colour met; the strip has two dot colours.
    BYTE lastColour[3] = {255, 255, 255};
    WORD converted[3] = {0, 0, 0};
    const auto dot = [&](int row, int col) -> const WORD* {
        const int i = row - y, j = col - x;
        if (i < 0 || j < 0 || i >= sh || j >= sw) return nullptr;
        const BYTE* bgr = strip.m_ppMatrix[i] + 3 * j;
        if (IsWhite(bgr)) return nullptr;
        if (!std::equal(bgr, bgr + 3, lastColour)) {
            std::copy(bgr, bgr + 3, lastColour);
            converted[0] = static_cast<WORD>(bgr[0] * 256);
            converted[1] = static_cast<WORD>(bgr[1] * 256);
            converted[2] = static_cast<WORD>(bgr[2] * 256);
            RgbToYCbCr16(&picture, converted);
        }
        return converted;
    };
    const int rowEnd = std::min(y + sh, h), colEnd = std::min(x + sw, w);
    for (int row = std::max(y, 0); row < rowEnd; ++row)
        for (int col = std::max(x, 0); col < colEnd; ++col)
            if (const WORD* c = dot(row, col)) frame[static_cast<size_t>(row) * w + col] = static_cast<BYTE>(c[2] >> 8);
    BYTE* planes[2] = {frame + static_cast<size_t>(w) * h, frame + static_cast<size_t>(w) * h * 5 / 4};
    const int cw = w / 2;
    for (int br = std::max(y, 0) / 2; br <= (rowEnd - 1) / 2; ++br) {
        for (int bc = std::max(x, 0) / 2; bc <= (colEnd - 1) / 2; ++bc) {
            const size_t at = static_cast<size_t>(br) * cw + bc;
            unsigned sum[2] = {0, 0};
            for (int p = 0; p < 2; ++p) {
                const unsigned own = planes[p][at] * 256u;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const WORD* c = dot(2 * br + dy, 2 * bc + dx);
                        sum[p] += c ? c[p == 0 ? 1 : 0] : own;
                    }
            }
            planes[0][at] = static_cast<BYTE>(sum[0] >> 10);
            planes[1][at] = static_cast<BYTE>(sum[1] >> 10);
        }
    }
}

BOOL CAVI::SequenzTimecodeEinblenden(std::string outFile, int position, int first, int last, CLoopHost* host)
{
    SetStatusText("... saving AVI graphic");
    m_nPicture = 1;
    std::unique_ptr<CTimeCode> strip(new (std::nothrow) CTimeCode(m_nWidth));
    if (!strip) return 0;
    const int sw = strip->m_nWidth, sh = strip->m_nHeight;
    const CTimeCode::Placement at = CTimeCode::Place(m_nWidth, m_nHeight, strip->m_nCellSize, position);
    const auto inRange = [&](int number) {
        return static_cast<unsigned>(first) <= static_cast<unsigned>(number) &&
               static_cast<unsigned>(number) <= static_cast<unsigned>(last);
    };
    bool anyInRange = false;
    for (int number = 1; number <= m_nLastPicture && !anyInRange; ++number) anyInRange = inRange(number);
    if (anyInRange) {
        if ((m_nWidth & 1) || (m_nHeight & 1) || m_nWidth < 2 || m_nHeight < 2) {
            ShowError(Format("Picture size %d x %d not supported: IYUV needs an even width and height!", m_nWidth,
                             m_nHeight));
            return 0;
        }
        if (at.x < 0 || at.y < 0 || at.y + sh > m_nHeight) {
            ShowError(Format("The time code strip (%d x %d pixels) does not fit into %d x %d pictures at %d %%!", sw, sh,
                             m_nWidth, m_nHeight, position));
            return 0;
        }
    }
    if (SameFile(outFile, m_strFileName)) {
        ShowError(Format("Can't write the copy over its own source %s! Choose another file name.", outFile.c_str()));
        return 0;
    }
    auto reader = std::make_unique<CBlockReader>();
    if (!reader->Open(m_strFileName)) {
        ShowError("Can't open graphic file!");
        return 0;
    }
    COutput output;
    if (!output.Open(outFile)) {
        ShowError(Format("Can't open file %s for writing!", outFile.c_str()));
        return 0;
    }
    m_bRunning = true;
    m_bPausable = false;
    struct EndOfRun {
        CDib& picture;
        ~EndOfRun()
        {
            picture.m_bRunning = false;
            picture.m_bPausable = true;
        }
    } endOfRun{*this};

    const bool show = host && host->ShowsPictures();
    const uint64_t frameBytes = FrameBytes();
    std::vector<BYTE> buffer;
    try {
        buffer.resize(std::max<size_t>(kCopyPiece, frameBytes));
    } catch (const std::bad_alloc&) {
        ShowError("Not enough memory!");
        return 0;
    }
    int64_t copied = 0;
    const auto fail = [&](const std::string& text) {
        ShowError(text);
        return 0;
    };
    const auto readFailure = [&]() {
        return Format("Can't read %s completely: it ended early or changed since it was opened!", m_strFileName.c_str());
    };
    const auto writeFailure = [&]() { return Format("Can't write %s: %s!", outFile.c_str(), output.Error().c_str()); };
    // Copies count source bytes unchanged, piece by piece.
    const auto copyBytes = [&](uint64_t count) {
        while (count > 0) {
            const int64_t piece = static_cast<int64_t>(std::min<uint64_t>(count, buffer.size()));
            if (reader->Read(buffer.data(), piece) != piece) return fail(readFailure());
            if (!output.Write(buffer.data(), static_cast<size_t>(piece))) return fail(writeFailure());
            copied += piece;
            count -= static_cast<uint64_t>(piece);
        }
        return 1;
    };

    int n = 1;
    for (m_pPicture = m_pFirstPicture; m_pPicture; m_pPicture = m_pPicture->m_pNext) {
        const int64_t gap = static_cast<int64_t>(m_pPicture->m_nFilePos) - copied;
        if (gap < 0 || !copyBytes(static_cast<uint64_t>(gap))) return gap < 0 ? fail(readFailure()) : 0;
        const uint32_t size = m_pPicture->m_nSize;
        const bool burn = inRange(m_nPicture);
        if (burn && size != frameBytes)
            return fail(Format("Picture %d holds %u bytes, but a %d x %d IYUV picture needs %llu!", m_nPicture, size,
                               m_nWidth, m_nHeight, static_cast<unsigned long long>(frameBytes)));
        if (size == frameBytes) {
            if (reader->Read(buffer.data(), size) != size) return fail(readFailure());
            copied += size;
            if (show) UnpackI420Planes(buffer.data(), m_nWidth, m_nHeight);
            if (burn) {
                strip->m_nLastPicture = m_nLastPicture;
                if (!strip->GotoPicture(n)) {
                    ShowMessage(kWriterCaption, "Error loading Time Code", MessageIcon::Error);
                    return 0;
                }
                ++n;
                if (show) {
                    InsertBlock(strip->m_ppMatrix, at.x, at.y, sw, sh, kWhite, 1);
                    const I420Frame frame = BuildI420Frame(this);
                    if (!frame.data) return fail(m_strError);
                    std::copy_n(frame.data.get(), size, buffer.data());
                } else {
                    BurnStrip(*this, buffer.data(), *strip, at.x, at.y);
                }
            }
            if (!output.Write(buffer.data(), size)) return fail(writeFailure());
            if (show) {
                PlanesToMatrix(m_ppMatrix);
                PrepareViewMatrix();
            }
        } else if (!copyBytes(size)) {
            return 0;
        }
        if (host) {
            host->RefreshTitleAndViews();
            if (host->m_bClosing) return 0;
        }
        ++m_nPicture;
    }
    if (!copyBytes(static_cast<uint64_t>(std::max<int64_t>(reader->m_nLength - copied, 0)))) return 0;
    if (!output.Commit()) return fail(writeFailure());
    PrepareViewMatrix();
    return m_nPicture >= m_nLastPicture ? 1 : 0;
}
