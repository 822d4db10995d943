// Loading one picture of an AVI file into planes and display matrix.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "avi/avi.h"
#include "avi/block_reader.h"
#include "image/color.h"
#include "platform/messages.h"

CAVI::CAVI()
{
    m_strType = "AVI";
    // Copy tests for this same value before it sets the .avi extension.
    m_nFileType = 19;
    m_nPicture = 0;
    m_nFirstPicture = 0;
    m_nLastPicture = 0;
}

CAVI::~CAVI() { FreeRecords(); }

const char* CAVI::GetRuntimeClass() const { return "CAVI"; }

// Only a file that cannot be opened ends here at once. Any other refusal of the walk is dropped
// from error, because the pictures recorded before it may still be usable; the checks below then
// decide by what was found.
BOOL CAVI::Open(const std::string& name, AviError& error)
{
    FreePicture();
    error = Walk(name);
    if (error.kind == AviError::Kind::kCannotOpen) return 0;
    error = {};
    m_strFileName = name;
    m_nOrigWidth = m_nWidth;
    m_nOrigHeight = m_nHeight;
    if (m_nLastPicture == 0) {
        error = {AviError::Kind::kNoPictures, ""};
        return 0;
    }
    // Sizes come from the file: check them before anything is allocated.
    if (m_nWidth < 1 || m_nHeight < 1 || m_nWidth > kMaxSide || m_nHeight > kMaxSide) {
        error = {AviError::Kind::kUnsupported,
                 Format("Picture size %d x %d not supported: width and height must be 1 to %d pixels!", m_nWidth,
                        m_nHeight, kMaxSide)};
        return 0;
    }
    // Picture 1 must be there whole before memory of its size is spent: a few
    // bytes of header must not cost the memory of a huge picture.
    error = PictureRefusal(*m_pFirstPicture, 1, m_nWidth, m_nHeight, m_nFileSize);
    return error ? 0 : 1;
}

// Opens the file, sets up the display matrix and the bitmap header, then lets GotoPicture read
// picture 1. The sizes must have passed Open before the matrix is allocated from them.
BOOL CAVI::LoadPicture(std::string name)
{
    SetStatusText("... loading AVI graphic");
    const BOOL opened = Open(name, m_loadError);
    // The desktop's picture shows each refusal once, in the order it arose.
    if (m_walkError) ShowError(m_walkError.text);
    if (!opened) {
        SetStatusText("");
        if (!m_loadError.text.empty()) ShowError(m_loadError.text);
        // No pictures because the walk refused: that reason was shown.
        else if (m_walkError) m_loadError = m_walkError;
        return 0;
    }
    // A null matrix is not tested here: ReadPicture refuses it with its own message.
    m_ppMatrix = AllocMatrix(m_nWidth, m_nHeight);
    auto* bmi = static_cast<BitmapInfo*>(std::malloc(sizeof(BitmapInfo)));
    if (!bmi) {
        ShowError("[CAVI::LoadPicture] Can't allocate BMI-Speicher!");
        return 0;
    }
    std::memset(bmi, 0, sizeof(BitmapInfo));
    InitBitmapInfoHeader(&bmi->bmiHeader);
    bmi->bmiHeader.biWidth = m_nWidth;
    // The old header is freed only once the new one exists, so a failed allocation leaves m_pBMI
    // as it was.
    std::free(m_pBMI);
    m_pBMI = bmi;
    m_nPicture = 1;
    // Must be set before GotoPicture, whose range check uses it; from here on picture 0 is
    // refused.
    m_nFirstPicture = 1;
    const BOOL result = GotoPicture(1);
    SetStatusText("");
    PrepareViewMatrix();
    return result;
}

// Opens a reader of its own for each move, so the file is not held open between pictures. A number
// out of range returns 0 without a message; the later failures show one.
BOOL CAVI::GotoPicture(int number)
{
    if (number > m_nLastPicture || number < m_nFirstPicture) return 0;
    if (!m_pFirstPicture) {
        ShowError("Loading of graphic failed!");
        return 0;
    }
    auto reader = std::make_unique<CBlockReader>();
    if (!OpenReader(*reader, m_strFileName)) {
        ShowError("Can't open graphic file!");
        return 0;
    }
    if (!ReadPicture(reader.get(), m_ppMatrix, number, m_nWidth, m_nHeight)) {
        ShowError(m_strError);
        return 0;
    }
    reader->Close();
    m_nBitCount = 24;
    m_nFieldMode = 0;
    // Set only after the read succeeded, so a failed move keeps the number of the picture shown
    // before.
    m_nPicture = number;
    PrepareViewMatrix();
    return 1;
}

std::string CAVI::OddSizeText(int w, int h)
{
    return Format("Picture size %d x %d not supported: IYUV needs an even width and height!", w, h);
}

std::string CAVI::PayloadSizeText(int number, uint32_t size, int w, int h)
{
    return Format("Picture %d holds %u bytes, but a %d x %d IYUV picture needs %llu!", number, size, w, h,
                  static_cast<unsigned long long>(w) * h * 3 / 2);
}

// The size is tested first because the byte count w * h * 3 / 2 holds for even sides: 720 x 576
// needs 622080 bytes. A payload longer than that is accepted, and ReadPicture reads just the
// needed part.
AviError CAVI::PictureRefusal(const CPicture& record, int number, int w, int h, uint64_t fileLength)
{
    if (w < 2 || h < 2 || (w & 1) || (h & 1)) return {AviError::Kind::kUnsupported, OddSizeText(w, h)};
    const uint64_t need = static_cast<uint64_t>(w) * h * 3 / 2;
    if (record.m_nSize < need) return {AviError::Kind::kMalformed, PayloadSizeText(number, record.m_nSize, w, h)};
    // The position is compared before the subtraction, which would otherwise wrap around in
    // unsigned arithmetic for a record beyond the end.
    if (record.m_nFilePos > fileLength || fileLength - record.m_nFilePos < need)
        return {AviError::Kind::kTruncated,
                Format("Picture %d cannot be read whole: the file ends early or cannot be read!", number)};
    return {};
}

// A picture that cannot be shown as it is stored fails here with the reason in
// m_strError, before the planes of the current picture are touched.
BOOL CAVI::ReadPicture(CBlockReader* reader, Matrix matrix, int number, int w, int h)
{
    if (!reader) {
        m_strError = "File not open!";
        return 0;
    }
    if (!matrix) {
        m_strError = "No DIB memory allocated!";
        return 0;
    }
    if (number < 1) {
        m_strError = "Wrong picture number!";
        return 0;
    }
    CPicture* record = m_pFirstPicture;
    // The records form a linked list, so reaching picture n takes n - 1 steps from the first.
    for (int i = 1; i < number && record; ++i) record = record->m_pNext;
    if (!record) {
        m_strError = Format("Picture %d is not in the file!", number);
        return 0;
    }
    m_pPicture = record;
    // Tests against the length of the reader in use, not the size the walk saw, and does so before
    // the buffer is allocated.
    if (const AviError refusal = PictureRefusal(*record, number, w, h, static_cast<uint64_t>(reader->m_nLength))) {
        m_strError = refusal.text;
        return 0;
    }
    const uint64_t need = static_cast<uint64_t>(w) * h * 3 / 2;
    SetStatusText("... allocating memory for AVI data");
    // The nothrow form turns a shortage of memory into a null pointer, and so into a message
    // instead of an exception.
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[need]);
    if (!buffer) {
        SetStatusText("");
        m_strError = "Not enough memory!";
        return 0;
    }
    reader->Seek(static_cast<int64_t>(record->m_nFilePos));
    if (static_cast<uint64_t>(reader->Read(buffer.get(), static_cast<int64_t>(need))) != need) {
        SetStatusText("");
        m_strError = Format("Picture %d cannot be read whole: the file ends early or cannot be read!", number);
        return 0;
    }
    // The old planes go only after the whole payload is in the buffer. The new size must be stored
    // before unpacking, because PlanesToMatrix takes it from the members and not from w and h.
    FreePlanes();
    m_nWidth = w;
    m_nHeight = h;
    if (!UnpackI420Frame(buffer.get(), w, h, matrix)) {
        SetStatusText("");
        m_strError = "Not enough memory!";
        return 0;
    }
    SetStatusText("");
    m_strError = "";
    return 1;
}

// data must hold w * h * 3 / 2 bytes, with w and h even; ReadPicture has this checked by
// PictureRefusal. The three planes get full size, chroma included, and a failed allocation returns
// 0.
BOOL CAVI::UnpackI420Planes(const BYTE* data, int w, int h)
{
    delete[] m_pY;
    delete[] m_pCb;
    delete[] m_pCr;
    m_pY = AllocPlane(w, h);
    m_pCb = AllocPlane(w, h);
    m_pCr = AllocPlane(w, h);
    if (!HasYCbCrPlanes() || !data) return 0;
    SetStatusText("... loading YCbCr (4:2:0) data");
    const size_t n = static_cast<size_t>(w) * h;
    // The 8-bit sample goes into the high byte of the word, 0x80 becoming 0x8000; PlanesToMatrix
    // shifts it back.
    for (size_t i = 0; i < n; ++i) m_pY[i] = static_cast<WORD>(data[i] << 8);
    // Each chroma sample covers its 2 x 2 block (replication).
    const size_t cw = static_cast<size_t>(w) / 2, ch = static_cast<size_t>(h) / 2;
    // Cb follows the luma and Cr follows Cb, each a quarter of its size: for 4 x 2 pixels, luma is
    // at 0, Cb at 8 and Cr at 10.
    const BYTE* sources[2] = {data + n, data + n + n / 4};
    WORD* planes[2] = {m_pCb, m_pCr};
    for (int p = 0; p < 2; ++p) {
        const BYTE* src = sources[p];
        for (size_t r = 0; r < ch; ++r) {
            // Chroma row r fills picture rows 2r and 2r + 1: sample 3 of row 1 lands in columns 6
            // and 7 of rows 2 and 3.
            WORD* top = planes[p] + 2 * r * w;
            WORD* bottom = top + w;
            for (size_t c = 0; c < cw; ++c) {
                const WORD v = static_cast<WORD>(src[r * cw + c] << 8);
                top[2 * c] = top[2 * c + 1] = bottom[2 * c] = bottom[2 * c + 1] = v;
            }
        }
    }
    SetStatusText("... converting YCrCb values to display");
    return 1;
}

// Converts the planes to 8-bit luma and interleaved 4:2:2 chroma, the input YCbCr422ToMatrix
// takes. Without planes, a matrix or memory for the two buffers it returns before converting.
void CAVI::PlanesToMatrix(Matrix matrix)
{
    if (!matrix || !HasYCbCrPlanes()) return;
    const size_t n = static_cast<size_t>(m_nWidth) * m_nHeight;
    std::unique_ptr<BYTE[]> luma(new (std::nothrow) BYTE[n ? n : 1]);
    std::unique_ptr<BYTE[]> chroma(new (std::nothrow) BYTE[n ? n : 1]);
    if (!luma || !chroma) return;
    for (size_t i = 0; i < n; ++i) luma[i] = static_cast<BYTE>(m_pY[i] >> 8);
    // Each pixel pair shares one Cb and one Cr: pixel 0 carries Cb and pixel 1 carries Cr. The
    // index runs on across rows, so pairs start at each row's first pixel only when the width is
    // even.
    for (size_t i = 0; i + 1 < n; i += 2) {
        chroma[i] = static_cast<BYTE>(m_pCb[i] >> 8);
        chroma[i + 1] = static_cast<BYTE>(m_pCr[i + 1] >> 8);
    }
    // With an odd pixel count the last pixel has no partner and carries Cb alone.
    if (n % 2) chroma[n - 1] = static_cast<BYTE>(m_pCb[n - 1] >> 8);
    YCbCr422ToMatrix(this, matrix, luma.get(), chroma.get());
}

BOOL CAVI::UnpackI420Frame(const BYTE* data, int w, int h, Matrix matrix)
{
    if (!UnpackI420Planes(data, w, h)) return 0;
    PlanesToMatrix(matrix);
    return 1;
}

std::string CAVI::SamplingText() const
{
    // Any value other than 420 and 422 reads as 4:4:4.
    const char* sampling = m_nSampling == 420 ? " 4:2:0" : m_nSampling == 422 ? " 4:2:2" : " 4:4:4";
    return ", " + m_strColourModel + sampling;
}

std::string CAVI::GetFormatText() { return CDib::GetFormatText() + SamplingText(); }

// IYUV samples have 8 bits, so the depth needs no look at a picture.
std::string CAVI::StoredFormatText() const
{
    // Needs just the width and height, so it works after Open, before planes exist.
    return Format("Format %d x %d, YCbCr", m_nWidth, m_nHeight) + SamplingText();
}

BOOL CAVI::IsSupportedSize() { return 1; }

void CAVI::SetSampleBytes(int bytes) { m_nSampleBytes = bytes; }

// The base class copies first; then the file named by m_strFileName is opened again, since the
// picture records are members of CAVI that a CDib source does not offer.
BOOL CAVI::Copy(CDib* source)
{
    CDib::Copy(source);
    if (m_nFileType == 19) {
        SetExtension(".avi");
        m_strType = "AVI";
    }
    OpenGraphicFile(m_strFileName);
    PrepareViewMatrix();
    return 1;
}
