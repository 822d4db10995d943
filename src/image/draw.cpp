// Drawing the current picture line by line onto a surface.
#include <algorithm>
#include <new>
#include <vector>

#include "image/dib.h"
#include "platform/app_values.h"

namespace {

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

// Every n x n block of the matrix averaged into one triple, Wr x Hr triples without padding.
void ReduceMatrix(Matrix rows, int n, int wr, int hr, BYTE* out)
{
    std::vector<unsigned> sums(static_cast<size_t>(wr) * 3);
    const unsigned area = static_cast<unsigned>(n) * n;
    // Each possible sum's mean, looked up while the table is small: a
    // division for every value cost more than the sums.
    std::vector<BYTE> mean;
    if (n <= 16) {
        mean.resize(255 * area + 1);
        for (size_t s = 0; s < mean.size(); ++s) mean[s] = static_cast<BYTE>(s / area);
    }
    for (int by = 0; by < hr; ++by) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int k = 0; k < n; ++k) {
            const BYTE* src = rows[by * n + k];
            unsigned* sum = sums.data();
            for (int bx = 0; bx < wr; ++bx, sum += 3)
                for (int i = 0; i < n; ++i, src += 3) {
                    sum[0] += src[0];
                    sum[1] += src[1];
                    sum[2] += src[2];
                }
        }
        BYTE* dst = out + static_cast<size_t>(by) * wr * 3;
        for (size_t i = 0; i < sums.size(); ++i)
            dst[i] = mean.empty() ? static_cast<BYTE>(sums[i] / area) : mean[sums[i]];
    }
}

// Lines first .. first+count-1, the even offsets first, then the odd ones.
template <typename F>
void ForLinesInterlaced(int first, int count, F draw)
{
    for (int pass = 0; pass < 2; ++pass)
        for (int i = pass; i < count; i += 2) draw(first + i);
}

}  // namespace

BOOL CDib::DrawPicture(CLineSurface* dc, int cw, int ch, int scrollX, int scrollY)
{
    if (cw <= 0 || ch <= 0) return 1;
    if (AppValues().m_bPrepareViewMatrix || !m_ppViewMatrix) PrepareViewMatrix();
    if (!m_ppViewMatrix) return 1;
    const int w = m_nMatrixWidth, h = m_nMatrixHeight;
    int n = 1, k = 1;  // reduction, magnification
    if (m_nZoomRequest > 1) k = m_nZoomRequest;
    else if (m_nZoomRequest < -1) n = -m_nZoomRequest;
    else if (m_nZoomRequest == 0 && m_bReduce && (w > cw || h > ch)) n = std::max(CeilDiv(w, cw), CeilDiv(h, ch));
    m_nZoom = n > 1 ? -n : k > 1 ? k : 0;
    m_nDrawX = m_nDrawY = 0;
    if (k > 1) {
        // Each pixel a k x k block: source column sx starts at display column sx * k.
        const int sx = std::max(0, scrollX) / k;
        const int width = w - sx;
        if (width <= 0 || scrollY < 0) return 1;
        const int count = std::min(ch, h * k - scrollY);
        ForLinesInterlaced(scrollY, count, [&](int y) {
            dc->DrawLine(sx * k, y, m_ppViewMatrix[y / k] + 3 * static_cast<size_t>(sx), width, width * k);
        });
        return 1;
    }
    if (n > 1) {
        const int wr = w / n, hr = h / n;
        // Centred while it fits; a chosen reduction larger than the window scrolls.
        m_nDrawX = std::max(0, (cw - wr) / 2);
        m_nDrawY = std::max(0, (ch - hr) / 2);
        const int count = std::min(ch, hr - scrollY);
        BYTE* buffer = new (std::nothrow) BYTE[static_cast<size_t>(wr) * hr * 3 + 1];
        if (!buffer) return 1;
        ReduceMatrix(m_ppViewMatrix, n, wr, hr, buffer);
        if (m_pBMI) {
            m_pBMI->bmiHeader.biWidth = wr;
            m_pBMI->bmiHeader.biHeight = 1;
        }
        ForLinesInterlaced(scrollY, count, [&](int y) {
            dc->DrawLine(m_nDrawX, m_nDrawY + y, buffer + static_cast<size_t>(y) * wr * 3, wr, wr);
        });
        delete[] buffer;
        return 1;
    }
    // The row's fill bytes are white; a width leaving 3 on division by 4 shows one of them.
    const int p = w % 4 ? 4 - (((-w) % 4) + 4) % 4 : 0;
    const int d = (3 * w + p) / 3;
    if (m_pBMI) {
        m_pBMI->bmiHeader.biWidth = w;
        m_pBMI->bmiHeader.biHeight = 1;
    }
    const int width = d - scrollX;
    if (width <= 0 || scrollX < 0) return 1;
    const int count = std::min(ch, h - scrollY);
    ForLinesInterlaced(scrollY, count, [&](int y) {
        if (y >= 0) dc->DrawLine(scrollX, y, m_ppViewMatrix[y] + 3 * static_cast<size_t>(scrollX), width, width);
    });
    return 1;
}

BOOL CDib::PrintPicture(CLineSurface* dc)
{
    if (!m_ppViewMatrix) return 1;
    if (m_pBMI) {
        m_pBMI->bmiHeader.biWidth = m_nWidth;
        m_pBMI->bmiHeader.biHeight = 1;
    }
    for (int y = 0; y < 2 * m_nHeight; ++y) dc->DrawLine(0, y, m_ppViewMatrix[y / 2], m_nWidth, 2 * m_nWidth);
    return 1;
}
