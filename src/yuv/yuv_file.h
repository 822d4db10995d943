#pragma once
// Planar YUV files burned in place: Y4M (a stream header, then each
// picture behind its own FRAME header) and raw .yuv (pictures back to back,
// their layout given by the user). Nothing here holds a whole picture: the
// copy reads only the rows under the strip.
#include <cstdint>
#include <string>
#include <vector>

class CLoopHost;
class CFileReader;

// How one picture is stored: the planes Y, Cb, Cr (Y alone for mono), one
// after another, each line after line without padding.
struct YuvLayout {
    int width = 0, height = 0;
    int depth = 8;               // bits per sample, 8 to 16; above 8 two bytes, little-endian
    int shiftX = 1, shiftY = 1;  // chroma subsampling as powers of two
    bool mono = false;

    int SampleBytes() const { return depth > 8 ? 2 : 1; }
    int ChromaWidth() const { return (width + (1 << shiftX) - 1) >> shiftX; }
    int ChromaHeight() const { return (height + (1 << shiftY) - 1) >> shiftY; }
    uint64_t LumaBytes() const { return static_cast<uint64_t>(width) * height * SampleBytes(); }
    uint64_t ChromaBytes() const
    {
        return mono ? 0 : static_cast<uint64_t>(ChromaWidth()) * ChromaHeight() * SampleBytes();
    }
    uint64_t PictureBytes() const { return LumaBytes() + 2 * ChromaBytes(); }
    // "4:2:0", "4:2:2", "4:4:4" or "mono".
    std::string SamplingText() const;
    // FFmpeg's name of the layout ("yuv420p", "yuv422p10le", "gray12le").
    std::string PixelFormatName() const;
};

// The layout an FFmpeg pixel format name stands for (the planar YUV and
// gray formats of 8 to 16 bits, little-endian); false for any other name.
bool ParsePixelFormat(const std::string& name, YuvLayout& layout);
// The names ParsePixelFormat takes, for messages and help.
const char* RawPixelFormats();
// Every name ParsePixelFormat takes, by depth, 8 bits first.
std::vector<std::string> PixelFormatNames();
// Pictures per second: "25", "29.97", "30000/1001" (also "30000:1001", as
// Y4M writes it), above 0.
bool ParseRate(const std::string& text, double& value);

class CYuvFile {
public:
    // Largest width and height taken, as for AVI files.
    static constexpr int kMaxSide = 16384;

    // A file that starts with the Y4M signature.
    static bool LooksLikeY4m(const std::string& name);
    // A name ending in .yuv (any case): raw pictures, whose layout the user gives.
    static bool HasRawName(const std::string& name);

    // Reads the stream header and walks every FRAME header to the end: the
    // file is taken only when it holds whole pictures and nothing else.
    bool OpenY4m(const std::string& name);
    // A raw file of pictures of the given layout: taken only when its length
    // is a whole number of them.
    bool OpenRaw(const std::string& name, const YuvLayout& layout);
    // Why a raw file of length bytes is refused for pictures of layout, as
    // OpenRaw says it; empty when it holds a whole number of them.
    static std::string RawLengthProblem(const std::string& name, int64_t length, const YuvLayout& layout);
    // Where picture number (1-based, of an opened file) starts: past its
    // FRAME header for Y4M.
    int64_t PictureAt(int number) const;

    // The copy with the strip burned into pictures first..last at position
    // percent; only the strip's rows of those pictures change. Gives false
    // with the reason in m_strError, having left nothing behind; also when
    // host asked to stop.
    bool Burn(const std::string& outFile, int position, int first, int last, CLoopHost* host);

    std::string m_strName;
    bool m_bY4m = false;
    YuvLayout m_layout;
    int m_nPictures = 0;
    int64_t m_nLength = 0;
    // Y4M stream header tags as written ("25:1", "p", "1:1", "420jpeg");
    // empty when the header does not give them.
    std::string m_strRate, m_strInterlace, m_strAspect, m_strColourSpace;
    // The XCOLORRANGE tag's value ("FULL", "LIMITED"); empty when not given.
    std::string m_strRange;
    std::string m_strError;

private:
    // Where the picture after the one ending at pos starts: past its FRAME
    // header for Y4M. False with m_strError when none is there.
    bool NextPicture(CFileReader& file, int64_t pos, int number, int64_t& payload);
    bool ParseStreamHeader(const std::string& header);
    int64_t m_nHeaderBytes = 0;
    std::vector<int64_t> m_pictureAt;  // of Y4M pictures, by number - 1
};
