/*
 * Owns the memory of one picture, its matrix, its sample planes and the matrix used for viewing,
 * and supplies base behaviour for stepping through pictures and reporting errors. Row arrays carry
 * no length, so they are freed by m_nHeight, and a matrix has to be released before that member
 * changes. The view matrix is either an alias of the picture matrix or a separate allocation, as
 * m_bOwnViewMatrix tells. PrepareViewMatrix settles which one it is and runs after a method
 * replaces the picture matrix.
 */
#include "image/dib.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "image/color.h"
#include "platform/app_values.h"
#include "platform/file.h"
#include "platform/messages.h"

namespace {
constexpr const char* kNotImplemented = "Function not implemented!";
}

WORD* AllocPlane(int width, int height)
{
    if (width < 0 || height < 0) return nullptr;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A plane without samples still gets one element, so null means failure. The samples are not
    // initialised, and the caller releases them with delete[].
    return new (std::nothrow) WORD[n ? n : 1];
}

CDib::CDib()
{
    // Allocated with malloc, so the destructor uses free. The pointer stays null if this fails,
    // which Copy checks.
    m_pBMI = static_cast<BitmapInfo*>(std::malloc(sizeof(BitmapInfo)));
    if (m_pBMI) {
        std::memset(m_pBMI, 0, sizeof(BitmapInfo));
        InitBitmapInfoHeader(&m_pBMI->bmiHeader);
    }
    m_strTempFile = MakeTempFileName();
}

const char* CDib::GetRuntimeClass() const { return "CDib"; }

CDib::~CDib()
{
    std::free(m_pBMI);
    m_pBMI = nullptr;
    // Virtual calls no longer reach a derived class from here, so a derived class has to free what
    // it added in its own destructor.
    CDib::FreePicture();
    m_strStatus = "";
}

void CDib::Serialize(void*) {}

void CDib::FreeRows(Matrix rows, int height)
{
    if (!rows) return;
    for (int i = 0; i < height; ++i) delete[] rows[i];
    delete[] rows;
}

void CDib::FreePictureMatrix()
{
    // Relies on m_nHeight still being the row count the matrix was allocated with.
    FreeRows(m_ppMatrix, m_nHeight);
    // An alias is dropped before the ownership test, or the same rows would be freed twice.
    if (m_ppViewMatrix == m_ppMatrix) m_ppViewMatrix = nullptr;
    m_ppMatrix = nullptr;
    if (m_ppViewMatrix && m_bOwnViewMatrix) FreeMatrix(m_ppViewMatrix);
    m_ppViewMatrix = nullptr;
}

void CDib::FreePicture()
{
    // Planes and matrices go first: once m_nHeight is 0, FreeRows would free the row array but
    // none of its rows.
    FreePlanes();
    FreePictureMatrix();
    m_nFileSize = 0;
    m_strFileName = "C:\\dummy.bmp";
    m_nBitCount = 0;
    m_nWidth = 0;
    m_nHeight = 0;
    // The reserved temporary name is never created by this program, so a file
    // of that name belongs to somebody else and is left alone.
    std::free(m_pLogPalette);
    m_pLogPalette = nullptr;
}

void CDib::FreePlanes()
{
    for (WORD** plane : {&m_pY, &m_pR, &m_pCb, &m_pG, &m_pCr, &m_pB}) {
        delete[] *plane;
        *plane = nullptr;
    }
}

// The leading :: picks the global function; without it the method would call itself.
BOOL CDib::FileExists(std::string name) { return ::FileExists(name) ? 1 : 0; }

void CDib::InitBitmapInfoHeader(BitmapInfoHeader* h)
{
    std::memset(h, 0, sizeof(*h));
    h->biSize = 40;
    h->biWidth = -1;
    h->biHeight = 1;
    h->biPlanes = 1;
    h->biBitCount = 24;
}

void CDib::SetExtension(std::string extension)
{
    const size_t dot = m_strFileName.rfind('.');
    // The extension is appended as given, so it must bring its own dot: "a.bmp" with ".tga"
    // becomes "a.tga". A dot at the very start of the name is not taken for an extension.
    if (dot != std::string::npos && dot > 0) m_strFileName.resize(dot);
    m_strFileName += extension;
}

BOOL CDib::GotoPicture(int) { return 1; }

BOOL CDib::NextPicture(int step)
{
    // On picture 9 of 10 a step of 2 would reach 11, so the call gives 0 and the position stays.
    // The getters and GotoPicture are virtual, so a derived class's numbering applies here too.
    if (GetPictureNumber() + step > GetPictureCount()) return 0;
    return GotoPicture(GetPictureNumber() + step);
}

BOOL CDib::PreviousPicture(int step)
{
    if (GetPictureNumber() - step < GetFirstPicture()) return 0;
    return GotoPicture(GetPictureNumber() - step);
}

BOOL CDib::Reserved1(int, int) { return 1; }
void CDib::SetSampleBytes(int) {}
int CDib::GetPictureNumber() { return m_nPicture; }
int CDib::GetFirstPicture() { return m_nFirstPicture; }
// This is the number of the last picture, the limit NextPicture tests against; m_nPictureCount is
// kept separately.
int CDib::GetPictureCount() { return m_nLastPicture; }
int CDib::GetLastPicture() { return m_nLastPicture; }
BOOL CDib::Reserved2() { return 0; }
BOOL CDib::Reserved3() { return 0; }
BOOL CDib::IsPartOfPicture() { return m_bPartOfPicture; }

// source must be another object, because this one's planes and matrix are freed before the
// source's are read.
BOOL CDib::Copy(CDib* source)
{
    if (!m_pBMI) return 0;
    if (source->m_pBMI) std::memcpy(m_pBMI, source->m_pBMI, sizeof(BitmapInfo));
    FreePlanes();
    // Has to come before m_nHeight takes the source's value, since the old rows are counted by the
    // old height.
    FreePictureMatrix();
    m_nWidth = source->m_nWidth;
    m_nHeight = source->m_nHeight;
    m_nBitCount = source->m_nBitCount;
    m_nZoom = source->m_nZoom;
    m_strFileName = source->m_strFileName;
    m_nFileSize = source->m_nFileSize;
    m_strTempFile = MakeTempFileName();
    if (source->m_ppMatrix) {
        m_ppMatrix = AllocMatrix(m_nWidth, m_nHeight);
        if (m_ppMatrix) CopyMatrixBlock(m_ppMatrix, m_nHeight, 0, source->m_ppMatrix, m_nWidth);
    }
    // Only the YCbCr planes are copied. A source with RGB planes alone hands over just its matrix.
    if (source->HasYCbCrPlanes()) {
        const size_t n = static_cast<size_t>(m_nWidth) * m_nHeight;
        m_pY = AllocPlane(m_nWidth, m_nHeight);
        m_pCb = AllocPlane(m_nWidth, m_nHeight);
        m_pCr = AllocPlane(m_nWidth, m_nHeight);
        if (HasYCbCrPlanes()) {
            std::copy_n(source->m_pY, n, m_pY);
            std::copy_n(source->m_pCb, n, m_pCb);
            std::copy_n(source->m_pCr, n, m_pCr);
        } else {
            // The three planes are kept together or not at all; a failed allocation gives up those
            // already made.
            FreePlanes();
        }
    }
    PrepareViewMatrix();
    return 1;
}

BOOL CDib::IsSupportedSize()
{
    switch (m_nFileType) {
    case 3: case 4: case 6: case 7: case 13: case 14:
        // Only these file types are checked against the size table; another type gives 0 whatever
        // its size.
        return IsStandardSize();
    default:
        return 0;
    }
}

BOOL CDib::IsStandardSize() const
{
    static constexpr int kSizes[][2] = {{1920, 1080}, {1280, 720}, {720, 576},   {720, 480},   {640, 480},
                                        {800, 600},   {1024, 768}, {1280, 768},  {1280, 800},  {1280, 1024},
                                        {1360, 768},  {1440, 900}, {1600, 1200}, {1680, 1050}, {1920, 1200}};
    // Width and height must both match exactly: 1920 x 1088 is not a standard size.
    for (const auto& s : kSizes)
        if (m_nWidth == s[0] && m_nHeight == s[1]) return 1;
    return 0;
}

BOOL CDib::RenderPlanes(WORD* a, WORD* b, WORD* c)
{
    if (!m_ppMatrix) m_ppMatrix = AllocMatrix(m_nWidth, m_nHeight);
    if (!a || !b || !c || !m_ppMatrix) return 0;
    // a, b, c stand for R, G, B, or for Cr, Y, Cb when m_nPlaneSet is 1.
    WORD** slots[3] = {&m_pR, &m_pG, &m_pB};
    if (m_nPlaneSet == 1) {
        slots[0] = &m_pCr;
        slots[1] = &m_pY;
        slots[2] = &m_pCb;
    }
    WORD* given[3] = {a, b, c};
    // The caller's planes are put into the members only while RenderMatrix reads them. If they
    // stayed, FreePlanes would later delete memory this object does not own.
    WORD* previous[3];
    for (int i = 0; i < 3; ++i) {
        previous[i] = *slots[i];
        *slots[i] = given[i];
    }
    RenderMatrix(m_ppMatrix, 0, this);
    PrepareViewMatrix();
    // The planes stay the caller's; whatever the slots held before comes back.
    for (int i = 0; i < 3; ++i) *slots[i] = previous[i];
    return 0;
}

BOOL CDib::WriteYCbCr(CFileWriter*, WORD*, WORD*, WORD*, int, int, BOOL) { return 0; }
BOOL CDib::Reserved4() { return 1; }

void CDib::ShowError() { ShowError(m_strError); }

void CDib::ShowError(std::string caption, std::string text) { ShowMessage(caption, text, MessageIcon::Error); }

void CDib::ShowError(std::string text)
{
    // The caption falls back to "Error" when none is set. The version without arguments ends up
    // here with m_strError.
    ShowError(m_strErrorCaption.empty() ? std::string("Error") : m_strErrorCaption, text);
}

void CDib::ShowHeader(std::string text) { ShowMessage("Graphic-Header ...", text, MessageIcon::None); }

BOOL CDib::LoadPicture(std::string)
{
    ShowError(kNotImplemented);
    return 0;
}

BOOL CDib::Unimplemented1(std::string, int)
{
    ShowError(kNotImplemented);
    return 0;
}

BOOL CDib::Unimplemented2(std::string, std::string)
{
    ShowError(kNotImplemented);
    return 0;
}

BOOL CDib::Unimplemented3(std::string)
{
    ShowError(kNotImplemented);
    return 0;
}

// Unlike its neighbours this one shows no message and reports success.
BOOL CDib::Unimplemented4(std::string, int) { return 1; }

BOOL CDib::SequenzTimecodeEinblenden(std::string, int, int, int, CLoopHost*)
{
    ShowError(kNotImplemented);
    return 0;
}

BOOL CDib::Unimplemented5(std::string, int, int, int, int, int, int, int)
{
    ShowError(kNotImplemented);
    return 0;
}

BOOL CDib::SequenzFilm()
{
    ShowMessage(kApplicationTitle, "[CDib::SequenzFilm] Function not yet implemented!", MessageIcon::None);
    return 0;
}

BOOL CDib::Options()
{
    ShowMessage(kApplicationTitle, "[CDib::Options] Function not yet implemented!", MessageIcon::None);
    return 0;
}

BOOL CDib::Reserved5(int) { return 0; }
BOOL CDib::Reserved6() { return 0; }
BOOL CDib::Reserved7() { return 0; }
BOOL CDib::Reserved8() { return 0; }
BOOL CDib::Reserved9() { return 0; }
BOOL CDib::Reserved10() { return 0; }

Matrix CDib::AllocMatrix(int width, int height)
{
    // Recorded before anything can fail; GetDisplaySize works from these two and not from m_nWidth
    // and m_nHeight.
    m_nMatrixWidth = width;
    m_nMatrixHeight = height;
    // done is the number of rows already allocated, so a failure at row i frees exactly rows 0 to
    // i - 1.
    const auto fail = [this](Matrix rows, int done, const std::string& text) -> Matrix {
        FreeRows(rows, done);
        ShowError("AllocMatrix", text);
        SetStatusText("");
        return nullptr;
    };
    // A row array or a row whose byte count overflows counts as a failed allocation.
    if (width < 0 || height < 0 || static_cast<uint64_t>(height) * sizeof(BYTE*) > 0xFFFFFFFFull)
        return fail(nullptr, 0, "Can't allocate memory for matrix!");
    Matrix rows = new (std::nothrow) BYTE*[height ? height : 1];
    if (!rows) return fail(nullptr, 0, "Can't allocate memory for matrix!");
    // Rows are padded to a multiple of 4: a width of 5 needs 15 bytes and gets 16.
    const int64_t stride = MatrixStride(width);
    for (int i = 0; i < height; ++i) {
        rows[i] = new (std::nothrow) BYTE[static_cast<size_t>(stride ? stride : 1)];
        if (!rows[i]) return fail(rows, i, Format("Can't allocate memory for line  %d!", i));
        // New rows start out white, which shows wherever no picture is copied in, as in the gap
        // that CombinePair leaves.
        std::memset(rows[i], 0xFF, static_cast<size_t>(stride));
    }
    return rows;
}

BOOL CDib::FreeMatrix(Matrix rows)
{
    // rows must have m_nHeight rows at the time of the call.
    FreeRows(rows, m_nHeight);
    return 1;
}

BOOL CDib::CopyMatrixBlock(Matrix destination, int rows, int x, Matrix source, int width)
{
    // x counts pixels, hence the factor 3. Nothing is checked: each destination row must hold x +
    // width pixels and both matrices at least the given rows.
    for (int i = 0; i < rows; ++i) std::memcpy(destination[i] + 3 * x, source[i], 3 * static_cast<size_t>(width));
    return 1;
}

BOOL CDib::PrepareViewMatrix()
{
    CAppValues& app = AppValues();
    // 0 bits means not yet known. The depth is asked for once and then kept for the whole
    // application.
    if (app.m_nScreenBits == 0 && app.m_queryDisplayDepth) app.m_nScreenBits = app.m_queryDisplayDepth();
    if (app.m_nScreenBits >= 16) {
        // A separate view matrix is freed before the alias replaces it, otherwise its rows would
        // be lost.
        if (m_bOwnViewMatrix && m_ppViewMatrix && m_ppViewMatrix != m_ppMatrix) FreeMatrix(m_ppViewMatrix);
        m_bOwnViewMatrix = 0;
        m_ppViewMatrix = m_ppMatrix;
    } else {
        // A pointer that is not owned is only forgotten, as its rows belong to m_ppMatrix. An
        // owned view matrix is kept and used again.
        if (!m_bOwnViewMatrix) m_ppViewMatrix = nullptr;
        if (!m_ppViewMatrix) {
            m_ppViewMatrix = AllocMatrix(m_nWidth, m_nHeight);
            if (!m_ppViewMatrix) {
                m_strError = "Can't allocate View-Matrix!";
                return 0;
            }
            m_bOwnViewMatrix = 1;
        }
    }
    app.m_bPrepareViewMatrix = false;
    return 1;
}

DisplaySize CDib::GetDisplaySize() const
{
    // A zoom of 2 turns 100 pixels into 200, and -3 turns them into 33. With m_bReduce off, a
    // negative zoom counts only if m_nZoomRequest is below -1.
    DisplaySize size{m_nMatrixWidth, m_nMatrixHeight};
    if (m_nZoom > 0) {
        size.cx *= m_nZoom;
        size.cy *= m_nZoom;
    } else if (m_nZoom < 0 && (m_bReduce || m_nZoomRequest < -1)) {
        size.cx /= -m_nZoom;
        size.cy /= -m_nZoom;
    }
    return size;
}

std::string CDib::MakeTempFileName()
{
    // Tries RV000000.TMP, RV000001.TMP and so on until a name is free. No file is created, so two
    // objects can hold the same name.
    for (int i = 0;; ++i) {
        std::string name = Format("RV%06d.TMP", i);
        if (!::FileExists(name)) return name;
    }
}

void CDib::CombinePair(CDib* left, CDib* right)
{
    FreePictureMatrix();
    m_nWidth = std::max(left->m_nWidth, right->m_nWidth);
    m_nHeight = std::max(left->m_nHeight, right->m_nHeight);
    // The matrix is wider than m_nWidth says: two pictures 720 wide need 1490 pixels, with the
    // right one starting at 770. The row count equals m_nHeight, as freeing requires.
    m_ppMatrix = AllocMatrix(left->m_nWidth + right->m_nWidth + 50, m_nHeight);
    if (m_ppMatrix) {
        if (right->m_ppMatrix)
            CopyMatrixBlock(m_ppMatrix, right->m_nHeight, left->m_nWidth + 50, right->m_ppMatrix, right->m_nWidth);
        if (left->m_ppMatrix) CopyMatrixBlock(m_ppMatrix, left->m_nHeight, 0, left->m_ppMatrix, left->m_nWidth);
    }
    // Stepping ends with the shorter side, so that both have a picture; m_nPictureCount takes the
    // longer one.
    m_nLastPicture = std::min(left->m_nLastPicture, right->m_nLastPicture);
    m_nPictureCount = std::max(left->m_nLastPicture, right->m_nLastPicture);
    // Otherwise both numbers are halved, rounding down: 25 becomes 12.
    if (!m_bPairAllPictures) {
        m_nLastPicture /= 2;
        m_nPictureCount /= 2;
    }
    m_nFirstPicture = std::max(left->m_nFirstPicture, right->m_nFirstPicture);
    m_nBitCount = std::min(left->m_nBitCount, right->m_nBitCount);
    PrepareViewMatrix();
}
