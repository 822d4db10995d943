#pragma once
// CDib: one picture as a blue-green-red matrix for drawing and as 16-bit
// sample planes, with the bookkeeping of a picture inside a file or a
// numbered sequence of files.
#include <cstdint>
#include <string>

class CFileWriter;

typedef int BOOL;
typedef uint16_t WORD;
typedef uint8_t BYTE;

struct BitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

struct RgbQuad {
    uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

// Header and one colour entry: 44 bytes.
struct BitmapInfo {
    BitmapInfoHeader bmiHeader;
    RgbQuad bmiColors[1];
};
static_assert(sizeof(BitmapInfo) == 44);

struct LogPalette;

// Rows of blue-green-red triples, top line first; each row 3 x width bytes
// rounded up to a multiple of 4.
typedef BYTE** Matrix;

struct DisplaySize {
    int cx = 0;
    int cy = 0;
};

// Row stride of a matrix row of the given width.
inline int64_t MatrixStride(int64_t width) { return (3 * width + 3) & ~int64_t(3); }

// Takes lines of blue-green-red pixels: the screen, a printer, a test.
class CLineSurface {
public:
    virtual ~CLineSurface() = default;
    // Draws width pixels from bgr at view point (x, y), stretched to destWidth.
    virtual void DrawLine(int x, int y, const BYTE* bgr, int width, int destWidth) = 0;
};

class CDib {
public:
    CDib();
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // Virtual interface, in this order.
    virtual const char* GetRuntimeClass() const;
    virtual ~CDib();
    virtual void Serialize(void* archive);
    virtual void FreePicture();
    virtual void FreePlanes();
    virtual BOOL FileExists(std::string name);
    virtual void InitBitmapInfoHeader(BitmapInfoHeader* header);
    virtual void SetExtension(std::string extension);
    virtual BOOL GotoPicture(int number);
    virtual BOOL NextPicture(int step);
    virtual BOOL PreviousPicture(int step);
    virtual BOOL Reserved1(int, int);
    virtual void SetSampleBytes(int bytes);
    virtual BOOL OpenGraphicFile(std::string name);
    virtual int GetPictureNumber();
    virtual int GetFirstPicture();
    virtual int GetPictureCount();
    virtual int GetLastPicture();
    virtual BOOL Reserved2();
    virtual BOOL Reserved3();
    virtual BOOL IsPartOfPicture();
    virtual BOOL InsertBlock(BYTE** rows, int x, int y, int width, int height, const BYTE key[3], BOOL useKey);
    virtual BOOL Copy(CDib* source);
    virtual BOOL IsSupportedSize();
    virtual BOOL RenderPlanes(WORD* a, WORD* b, WORD* c);
    virtual BOOL WriteYCbCr(CFileWriter* file, WORD* a, WORD* b, WORD* c, int format, int kind, BOOL progressive);
    virtual BOOL WriteStatistics(CFileWriter* file, WORD* a, WORD* b, WORD* c, int format, int kind, BOOL progressive);
    virtual BOOL Reserved4();
    virtual std::string GetFormatText();
    virtual std::string GetTitleText();
    virtual void ShowError();
    virtual void ShowError(std::string caption, std::string text);
    virtual void ShowError(std::string text);
    virtual void ShowHeader(std::string text);
    virtual BOOL LoadPicture(std::string name);
    virtual BOOL Unimplemented1(std::string text, int);
    virtual BOOL Unimplemented2(std::string text1, std::string text2);
    virtual BOOL Unimplemented3(std::string text);
    virtual BOOL Unimplemented4(std::string text, int);
    virtual BOOL SequenzTimecodeEinblenden(std::string outFile, int position, int first, int last, class CLoopHost* host);
    virtual BOOL Unimplemented5(std::string text, int, int, int, int, int, int, int);
    virtual BOOL SequenzFilm();
    virtual BOOL ShowInformation();
    virtual BOOL Options();
    virtual BOOL Reserved5(int);
    virtual BOOL Reserved6();
    virtual BOOL Reserved7();
    virtual BOOL Reserved8();
    virtual BOOL Reserved9();
    virtual BOOL Reserved10();

    // Non-virtual operations.
    Matrix AllocMatrix(int width, int height);
    BOOL FreeMatrix(Matrix rows);
    BOOL CopyMatrixBlock(Matrix destination, int rows, int x, Matrix source, int width);
    BOOL PrepareViewMatrix();
    // The current picture into a client area of cw x ch scrolled by (scrollX, scrollY):
    // one-to-one, or reduced by a whole factor and centred while m_bReduce is set;
    // m_nZoomRequest, when set, fixes the scale instead.
    BOOL DrawPicture(CLineSurface* dc, int cw, int ch, int scrollX, int scrollY);
    // The picture at twice its pixel size from the top-left corner of the page.
    BOOL PrintPicture(CLineSurface* dc);
    DisplaySize GetDisplaySize() const;
    void SetStatusText(const std::string& text) { m_strStatus = text; }
    static std::string MakeTempFileName();
    BOOL IsStandardSize() const;
    void CombinePair(CDib* left, CDib* right);

    bool HasYCbCrPlanes() const { return m_pY && m_pCb && m_pCr; }
    bool HasRgbPlanes() const { return m_pR && m_pG && m_pB; }

    // Members, in declaration order.
    BitmapInfo* m_pBMI = nullptr;
    int m_nMatrixWidth = 0;
    int m_nMatrixHeight = 0;
    Matrix m_ppViewMatrix = nullptr;
    BOOL m_bOwnViewMatrix = 0;
    LogPalette* m_pLogPalette = nullptr;
    WORD m_nBitCount = 0;
    uint64_t m_nFileSize = 0;
    std::string m_strType = "DIB";
    std::string m_strTempFile;
    std::string m_strError;
    std::string m_strErrorCaption;
    Matrix m_ppMatrix = nullptr;
    std::string m_strStatus = "DIB";
    std::string m_strFileName;
    std::string m_strExtension = "*";
    int m_nFileType = 0;
    int m_nFieldMode = 0;
    int m_nZoom = 0;
    bool m_bReduce = true;
    // The scale asked for, written as m_nZoom writes the scale drawn (-n is 1:n,
    // n is n:1) except that 1 asks for one-to-one; 0 lets the window decide.
    int m_nZoomRequest = 0;
    int m_nDrawX = 0;
    int m_nDrawY = 0;
    bool m_bRunning = false;
    bool m_bPausable = true;
    int m_nWidth = 0;
    int m_nHeight = 0;
    WORD* m_pY = nullptr;
    WORD* m_pR = nullptr;
    WORD* m_pCb = nullptr;
    WORD* m_pG = nullptr;
    WORD* m_pCr = nullptr;
    WORD* m_pB = nullptr;
    int m_nColorMatrix = 0;
    bool m_bWarnNoYUV = true;
    int m_nDigits = 1;
    int m_nPicture = 1;
    int m_nLastPicture = 0;
    int m_nPictureCount = 0;
    int m_nSampleBytes = 1;
    int m_nFirstFileNumber = 0;
    int m_nFirstPicture = 1;
    int m_nOrigWidth = 0;
    int m_nOrigHeight = 0;
    BOOL m_bPartOfPicture = 0;
    int m_nPartX = 0;
    int m_nPartY = 0;
    int m_nPlaneSet = 0;
    bool m_bPicturePair = false;
    bool m_bPairAllPictures = false;

protected:
    // Frees the rows and row array of a matrix of the given row count.
    static void FreeRows(Matrix rows, int height);
    // Frees and nulls the picture matrix (and an own view matrix).
    void FreePictureMatrix();
};

// Allocates a plane of width x height samples (no throw); null when it does not fit.
WORD* AllocPlane(int width, int height);
