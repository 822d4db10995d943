/*
 * Makes a video behind an IPictureSource usable as a picture: 8-bit planes come in, and 16-bit
 * planes of full size and the display matrix come out. LoadSource has to run first, as it fixes
 * the size, the numbering from 1, the time origin and the matrix. Show then converts the first
 * picture and, through GotoPicture, each later one into the same buffers. Methods that load or
 * show return 0 on failure.
 */
#include "app/media_picture.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "image/color.h"
#include "platform/loop_host.h"
#include "platform/messages.h"
#include "yuv/yuv_file.h"

namespace {

// A source's refusal as the picture's: the end before any picture is none.
AviError LoadError(const MediaError& error)
{
    switch (error.code) {
    case MediaError::Code::kEnd: return {AviError::Kind::kNoPictures, ""};
    case MediaError::Code::kCannotOpen: return {AviError::Kind::kCannotOpen, error.text};
    case MediaError::Code::kTruncated: return {AviError::Kind::kTruncated, error.text};
    default: return {AviError::Kind::kUnsupported, error.text};
    }
}

}  // namespace

CMediaPicture::CMediaPicture()
{
    m_strType = "Video";
    // Nothing of a bitmap's loading steps to report: the decoder does them.
    SetStatusText("");
}

const char* CMediaPicture::GetRuntimeClass() const { return "CMediaPicture"; }

BOOL CMediaPicture::LoadPicture(std::string name)
{
    MediaError error;
    // Set ahead of LoadSource, because OpenAnotherSource opens the file by this name.
    m_strFileName = name;
    std::unique_ptr<IPictureSource> source = OpenAnotherSource(error);
    return LoadSource(std::move(name), std::move(source), error);
}

// Takes over an opened source, or null with the reason in error. A source without pictures brings
// no message box; the caller learns of it from m_loadError.
BOOL CMediaPicture::LoadSource(std::string name, std::unique_ptr<IPictureSource> source, const MediaError& error)
{
    FreePicture();
    m_strFileName = std::move(name);
    m_loadError = {};
    m_pSource = std::move(source);
    if (!m_pSource) {
        m_loadError = LoadError(error);
        if (m_loadError.kind != AviError::Kind::kNoPictures) ShowError("Open Graphic File", error.text);
        return 0;
    }
    m_traits = m_pSource->Traits();
    MediaPicture picture;
    if (!m_pSource->Get(1, picture)) {
        // A source that cannot seek still gives its first picture.
        if (m_pSource->Error().code != MediaError::Code::kUnsupported || !m_pSource->Next(picture)) {
            m_loadError = LoadError(m_pSource->Error());
            if (m_loadError.kind != AviError::Kind::kNoPictures) ShowError("Open Graphic File", m_loadError.text);
            return 0;
        }
    }
    int64_t count = m_pSource->Count();
    if (count < 0) {
        // Nothing says how many there are: count them once.
        MediaPicture walk;
        // Picture 1 is already read, so the walk adds the ones after it: in a file of three,
        // NextLuma succeeds twice.
        count = 1;
        while (m_pSource->NextLuma(0, 0, walk)) ++count;
        // The walk counts only if it stopped at the end and not at an error. It has also moved the
        // source on, so the first picture is read again for Show.
        if (m_pSource->Error().code != MediaError::Code::kEnd || !m_pSource->Get(1, picture)) {
            ShowError("Open Graphic File", m_pSource->Error().text);
            return 0;
        }
    }
    // Needed before Show, which measures each picture's time from it.
    m_dFirstSeconds = picture.seconds;
    if (count > INT_MAX) count = INT_MAX;
    m_nLastPicture = m_nPictureCount = static_cast<int>(count);
    m_nFirstPicture = 1;
    m_nWidth = m_nOrigWidth = picture.width;
    m_nHeight = m_nOrigHeight = picture.height;
    m_ppMatrix = AllocMatrix(m_nWidth, m_nHeight);
    auto* bmi = static_cast<BitmapInfo*>(std::calloc(1, sizeof(BitmapInfo)));
    if (!m_ppMatrix || !bmi) {
        // Either allocation may be the one that failed; free accepts null.
        std::free(bmi);
        ShowError("Not enough memory!");
        return 0;
    }
    InitBitmapInfoHeader(&bmi->bmiHeader);
    bmi->bmiHeader.biWidth = m_nWidth;
    std::free(m_pBMI);
    m_pBMI = bmi;
    return Show(picture);
}

BOOL CMediaPicture::GotoPicture(int number)
{
    if (!m_pSource || number < m_nFirstPicture || number > m_nLastPicture) return 0;
    // Already on screen: nothing to decode. The planes are tested too, since without them no
    // picture has been converted yet.
    if (number == m_nPicture && HasYCbCrPlanes()) return 1;
    MediaPicture picture;
    if (!m_pSource->Get(number, picture)) {
        ShowError(m_pSource->Error().text);
        return 0;
    }
    return Show(picture);
}

// Reads the next picture and drops it; the gain is whatever the source keeps for the coming step.
// The picture on screen stays, and a failure is silent here because GotoPicture reports its own.
void CMediaPicture::DecodeAhead()
{
    if (!m_pSource || m_nPicture < m_nFirstPicture || m_nPicture >= m_nLastPicture) return;
    MediaPicture picture;
    m_pSource->Get(m_nPicture + 1, picture);
}

// Missing planes or another size are refused before anything is overwritten, so the picture on
// screen stays whole.
BOOL CMediaPicture::Show(const MediaPicture& picture)
{
    if (!picture.planes[0] || !picture.planes[1] || !picture.planes[2]) {
        ShowError(Format("Picture %lld of %s cannot be decoded.", static_cast<long long>(picture.number),
                         m_strFileName.c_str()));
        return 0;
    }
    if (picture.width != m_nWidth || picture.height != m_nHeight) {
        ShowError(Format("Picture %lld of %s has another size (%d x %d) than the first.",
                         static_cast<long long>(picture.number), m_strFileName.c_str(), picture.width,
                         picture.height));
        return 0;
    }
    // A stamp of 10.04 after a first one of 10.00 gives 0.04; if either is missing the time is -1,
    // and the document falls back on the rate.
    m_dSeconds = picture.seconds >= 0 && m_dFirstSeconds >= 0 ? picture.seconds - m_dFirstSeconds : -1;
    m_nChromaWidth = picture.chromaWidth;
    m_nChromaHeight = picture.chromaHeight;
    // Planes left from an earlier picture fit, because the size was just compared. The chroma
    // planes have full size too, one sample for each pixel.
    if (!HasYCbCrPlanes()) {
        m_pY = AllocPlane(m_nWidth, m_nHeight);
        m_pCb = AllocPlane(m_nWidth, m_nHeight);
        m_pCr = AllocPlane(m_nWidth, m_nHeight);
        if (!HasYCbCrPlanes()) {
            ShowError("Not enough memory!");
            return 0;
        }
    }
    // The planes and, in the same pass, the 8-bit luma and pairwise chroma
    // the matrix is made from (as PlanesToMatrix would make them from the
    // planes), in buffers kept from picture to picture: fresh memory for
    // every step costs more than the conversion.
    const size_t w = static_cast<size_t>(m_nWidth);
    const size_t n = w * static_cast<size_t>(m_nHeight);
    m_luma.resize(n);
    m_chroma.resize(n);
    // Each chroma sample covers the pixels it stands for (replication).
    const bool halfWidth = picture.chromaWidth * 2 == m_nWidth;
    // The column for each pixel is worked out once and used by every row: for 180 chroma columns
    // under 720 pixels, pixel 7 reads column 7 * 180 / 720 = 1.
    if (!halfWidth) {
        m_chromaColumn.resize(w);
        for (size_t x = 0; x < w; ++x) m_chromaColumn[x] = x * picture.chromaWidth / w;
    }
    for (int y = 0; y < m_nHeight; ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        // Rows lie stride bytes apart, which can be more than the width, so each is located and
        // copied by itself.
        const uint8_t* luma = picture.planes[0] + static_cast<size_t>(y) * picture.stride[0];
        std::memcpy(m_luma.data() + row, luma, w);
        WORD* yRow = m_pY + row;
        // The 8-bit sample goes into the high byte: 235 becomes 60160.
        for (size_t x = 0; x < w; ++x) yRow[x] = static_cast<WORD>(luma[x] << 8);
        const size_t cy = static_cast<size_t>(y) * picture.chromaHeight / m_nHeight;
        const uint8_t* cb = picture.planes[1] + cy * picture.stride[1];
        const uint8_t* cr = picture.planes[2] + cy * picture.stride[2];
        WORD* cbRow = m_pCb + row;
        WORD* crRow = m_pCr + row;
        BYTE* pairs = m_chroma.data() + row;
        if (halfWidth) {
            // Half-width chroma under an even width, the usual case, in pairs:
            // each pair starts on an even place, Cb first.
            for (size_t x = 0; x < w; x += 2) {
                const BYTE b = cb[x / 2], r = cr[x / 2];
                cbRow[x] = cbRow[x + 1] = static_cast<WORD>(b << 8);
                crRow[x] = crRow[x + 1] = static_cast<WORD>(r << 8);
                pairs[x] = b;
                pairs[x + 1] = r;
            }
            continue;
        }
        // Cb at even, Cr at odd places counted over the whole picture.
        const size_t crFirst = row % 2 == 0 ? 1 : 0;
        // The order carries on from row to row: at width 5 the second row starts at place 5, which
        // is odd, so its first byte is Cr.
        for (size_t x = 0; x < w; ++x) {
            const size_t cx = m_chromaColumn[x];
            cbRow[x] = static_cast<WORD>(cb[cx] << 8);
            crRow[x] = static_cast<WORD>(cr[cx] << 8);
            pairs[x] = x % 2 == crFirst ? cr[cx] : cb[cx];
        }
    }
    YCbCr422ToMatrix(this, m_ppMatrix, m_luma.data(), m_chroma.data());
    m_nBitCount = 24;
    m_nFieldMode = 0;
    // Number and source picture are recorded after the conversion, so they name what the planes
    // and the matrix now hold.
    m_nPicture = static_cast<int>(picture.number);
    m_shown = picture;
    PrepareViewMatrix();
    return 1;
}

std::string CMediaPicture::GetFormatText()
{
    std::string text = Format("Format %d x %d", m_nWidth, m_nHeight);
    if (m_pSource) text += ", " + m_traits.codec + " " + m_traits.pixelFormat;
    return text;
}

std::unique_ptr<IPictureSource> CMediaPicture::OpenAnotherSource(MediaError& error) const
{
    // A separate source on the same file, leaving m_pSource and its position alone. The raw format
    // is passed on only when one was set.
    return OpenPictureSource(m_strFileName, error, -1, m_raw ? &*m_raw : nullptr);
}

// Works on the file itself and not on the converted picture, so it needs a source that InPlaceFile
// can give as a CYuvFile; others are refused before Burn is called.
BOOL CMediaPicture::SequenzTimecodeEinblenden(std::string outFile, int position, int first, int last, CLoopHost* host)
{
    CYuvFile* file = InPlaceFile();
    if (!file) {
        ShowError("Saving with time code needs an uncompressed IYUV AVI, a Y4M or a raw YUV file.");
        return 0;
    }
    if (file->Burn(outFile, position, first, last, host)) return 1;
    // A stop has nothing to tell; the caller says it was aborted.
    if (!host || !host->m_bClosing) ShowError(file->m_strError);
    return 0;
}
