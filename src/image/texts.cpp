// The texts a picture gives about itself, and the statistics report.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/dib.h"
#include "platform/file.h"
#include "platform/messages.h"

std::string CDib::GetTitleText()
{
    std::string text = Format("%s - %s", m_strType.c_str(), m_strFileName.c_str());
    // The sign of m_nZoom carries the direction: -4 is a reduction shown as [1:4], 4 a
    // magnification shown as [4:1], and 0 adds nothing.
    if (m_nZoom < 0) text += Format(" [1:%d]", -m_nZoom);
    if (m_nZoom > 0) text += Format(" [%d:1]", m_nZoom);
    if (m_nLastPicture > 1)
        text += Format(m_bPicturePair ? " - Pictures pair %d of %d" : " - Picture %d of %d", m_nPicture - m_nFirstPicture + 1,
                       m_nPictureCount);
    if (m_nLastPicture != m_nPictureCount) text += " (part of sequence!)";
    if (m_nFieldMode == 1) text += " - top field";
    else if (m_nFieldMode != 0) text += " - bottom field";
    if (m_bPartOfPicture) text += " (part of picture!)";
    return text;
}

namespace {

// Depth of a plane set from the low bytes of its samples (the samples are
// aligned to the most significant bit).
std::string DepthText(const WORD* a, const WORD* b, const WORD* c, size_t count)
{
    // Stays empty when no low byte has a bit set, so 8-bit planes get no depth in the text.
    std::string text;
    // Nine bits is a provisional result, since a later pixel may use more. After 100 pixels of
    // that kind the scan stops and keeps it.
    int nineBit = 0;
    for (size_t i = 0; i < count && nineBit < 100; ++i) {
        // 8-bit samples tell nothing: step over them four pixels at a time.
        for (uint64_t x, y, z; i + 4 <= count; i += 4) {
            // Copied with memcpy because a plane of WORDs need not be aligned for 64-bit access.
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            std::memcpy(&z, c + i, 8);
            // The mask picks the low byte of each of the four samples. A hit leaves i at the start
            // of the block, and the code below then looks at its pixels one by one.
            if ((x | y | z) & 0x00FF00FF00FF00FFull) break;
        }
        // The block loop can run right up to count, and a[i] would then lie behind the plane.
        if (i >= count) break;
        const unsigned low = (a[i] | b[i] | c[i]) & 0xFFu;
        if (low == 0) continue;
        // Only bit 7 of the low byte is set, as in 0x80: one bit more than the eight of the high
        // byte.
        if ((low & 0x7F) == 0) {
            text = " 9Bit";
            ++nineBit;
            continue;
        }
        // From ten bits on, the first such pixel settles the text. The lowest set bit decides:
        // 0x40 gives 10, 0x20 gives 11, anything below gives 12 or more.
        if ((low & 0x3F) == 0) return " 10Bit";
        if ((low & 0x1F) != 0) return " >= 12Bit";
        return " 11Bit";
    }
    return text;
}

}  // namespace

std::string CDib::GetFormatText()
{
    std::string text = Format("Format %d x %d", m_nWidth, m_nHeight);
    const size_t count = static_cast<size_t>(m_nWidth) * m_nHeight;
    if (HasYCbCrPlanes()) text += ", YCbCr" + DepthText(m_pY, m_pCb, m_pCr, count);
    if (HasRgbPlanes()) text += ", RGB" + DepthText(m_pR, m_pG, m_pB, count);
    return text;
}

BOOL CDib::ShowInformation()
{
    if (!m_ppMatrix) return 0;
    std::string text = Format("File name\t: %s\n", m_strFileName.c_str());
    text += Format("File size\t: %ld\n", static_cast<long>(static_cast<uint32_t>(m_nFileSize)));
    text += m_nPictureCount >= 1 ? Format("Picture no.\t\t: %d of %d\n", m_nPicture, m_nPictureCount)
                                 : std::string("Picture no.\t\t: <Single>\n");
    text += Format("Picture size\t: %ld x %ld\n", static_cast<long>(m_nWidth), static_cast<long>(m_nHeight));
    ShowMessage("Graphic-Information", text, MessageIcon::None);
    return 1;
}

namespace {

// Texts go to the file as UTF-16LE without a terminating zero.
bool WriteUtf16(CFileWriter* file, const std::string& text)
{
    // Each byte becomes one code unit with a zero high byte, which is right for ASCII text such as
    // the report.
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() * 2);
    for (unsigned char c : text) {
        bytes.push_back(c);
        bytes.push_back(0);
    }
    return file->Write(bytes.data(), bytes.size());
}

}  // namespace

// The packed 4:2:2 data after the report holds, per pixel pair, four 16-bit
// little-endian samples in the order C, B(2k), A, B(2k+1), i.e. the UYVY
// order at full sample depth; C and A are the pair's chroma means.
BOOL CDib::WriteStatistics(CFileWriter* file, WORD* A, WORD* B, WORD* C, int format, int kind, BOOL progressive)
{
    // Only this one combination of format and kind is written; any other is refused before the
    // file is touched.
    if (!file || !A || !B || !C || format != 422 || kind != 24) return 0;
    const int w = m_nWidth, h = m_nHeight;
    std::vector<long> histogram(4096, 0);
    // The first sample of each plane is the reference all differences are measured from, so the
    // planes must hold at least one sample.
    const int b0 = B[0], c0 = C[0], a0 = A[0];
    std::vector<int> lines;
    if (progressive) {
        for (int l = 0; l < h; ++l) lines.push_back(l);
    } else {
        for (int l = 0; l < h; l += 2) lines.push_back(l);
        for (int l = 1; l < h; l += 2) lines.push_back(l);
    }
    // Samples have 16 bits, so a difference is at most 65535 and the index at most 255, well
    // inside the histogram. A sample of 0x8200 against 0x8000 differs by 512 and counts in class
    // 2.
    const auto count = [&](int v, int ref) { ++histogram[static_cast<size_t>(std::abs(v - ref) >> 8)]; };
    for (int l : lines) {
        const size_t row = static_cast<size_t>(l) * w;
        for (int k = 0; 2 * k + 1 < w; ++k) {
            const size_t i = row + 2 * k;
            count(B[i], b0);
            count((C[i] + C[i + 1]) >> 1, c0);
            count(B[i + 1], b0);
            count((A[i] + A[i + 1]) >> 1, a0);
        }
    }
    // The first seven classes hold the differences below 7 * 256 = 1792.
    long o = 0;
    for (int i = 0; i < 7; ++i) o += histogram[i];
    // Each pixel pair counts four values, thus two per pixel for an even width. An empty picture
    // gives 0 and must not be divided by.
    const long n = 2L * w * h;
    const double x = n ? static_cast<double>(o) / static_cast<double>(n) : 0.0;
    // The divisor is a mean weighted by the share x of small differences, 5 for them and 10 for
    // the rest: x = 1 gives 1.600, x = 0.5 gives 1.067 and x = 0 gives 0.800.
    std::string report = Format("\r\n-- %ld / %ld ergibt %.3f", o, n, 8 / ((1 - x) * 10 + x * 5));
    for (int i = 0; i < 4096; ++i) report += Format("\r\n--[%4d]: +/- %10ld", i, histogram[i]);
    if (!WriteUtf16(file, report)) return 0;

    // Four samples of two bytes make 8 bytes per pair. With an odd width the last column is left
    // out here and in the loops alike: a width of 5 gives 2 pairs.
    const size_t pairs = static_cast<size_t>(w / 2) * h;
    std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[pairs * 8 + 1]);
    if (!packed) return 0;
    unsigned char* out = packed.get();
    const auto put = [&out](unsigned v) {
        *out++ = static_cast<unsigned char>(v & 0xFF);
        *out++ = static_cast<unsigned char>(v >> 8);
    };
    // The samples are stored from top to bottom whatever progressive says; it only orders the
    // counting above.
    for (int l = 0; l < h; ++l) {
        const size_t row = static_cast<size_t>(l) * w;
        for (int k = 0; 2 * k + 1 < w; ++k) {
            const size_t i = row + 2 * k;
            put((C[i] + C[i + 1]) >> 1);
            put(B[i]);
            put((A[i] + A[i + 1]) >> 1);
            put(B[i + 1]);
        }
    }
    return file->Write(packed.get(), pairs * 8) ? 1 : 0;
}
