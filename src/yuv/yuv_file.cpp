// Layouts of planar YUV pictures, the Y4M stream header and the walk over
// the pictures of a Y4M or raw file.
#include "yuv/yuv_file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <iterator>
#include <new>
#include <sstream>
#include <vector>

#include "platform/file.h"
#include "platform/messages.h"

namespace {

// Turns layout names and Y4M headers into a YuvLayout and finds where each picture of a file
// starts. OpenY4m reads the stream header, lets ParseStreamHeader fill the layout and tags, then
// has NextPicture step from one FRAME header to the next until the file ends, noting each
// payload's offset. OpenRaw takes the layout from its caller and needs only the file length,
// judged by RawLengthProblem. One of the two must succeed before PictureAt is asked, since it uses
// the layout and, for Y4M, the offsets they leave in the object. Failed opens return false with
// the reason in m_strError.
constexpr char kSignature[] = "YUV4MPEG2";
// Longest headers taken: real ones are far shorter, and a file without a
// line end soon is no Y4M file.
constexpr int kMaxStreamHeader = 4096;
constexpr int kMaxFrameHeader = 1024;

// Depths that FFmpeg has planar formats of.
constexpr int kDepths[] = {8, 9, 10, 12, 14, 16};
bool KnownDepth(int depth) { return std::find(std::begin(kDepths), std::end(kDepths), depth) != std::end(kDepths); }

// The sampling part of a name: "420", "422", "444" or the mono word.
bool ParseSampling(const std::string& text, YuvLayout& layout)
{
    layout.mono = false;
    if (text == "420") layout.shiftX = layout.shiftY = 1;
    else if (text == "422") layout.shiftX = 1, layout.shiftY = 0;
    else if (text == "444") layout.shiftX = layout.shiftY = 0;
    else return false;
    return true;
}

// "12" in "10".."16" for a depth above 8; empty is 8.
bool ParseDepth(const std::string& text, YuvLayout& layout)
{
    long depth = 8;
    // Only an empty text gives 8: a written "8" is below the lowest number taken and fails, and
    // "11" is not in kDepths. The layout keeps its old depth on failure.
    if (!text.empty() && (!ParseInt(text, 9, 16, depth) || !KnownDepth(static_cast<int>(depth)))) return false;
    layout.depth = static_cast<int>(depth);
    return true;
}

// A Y4M colour space (the C tag without its letter): 420jpeg, 420paldv,
// 420mpeg2, 420, 422, 444 and mono, with p10 ... p16 (mono10 ...) for the
// deeper ones, as FFmpeg writes them.
bool ParseColourSpace(const std::string& tag, YuvLayout& layout)
{
    // Tested first because the mono word has no three-digit sampling part. For "mono10" the text
    // after the fourth letter is "10"; plain "mono" leaves it empty, which means 8 bits.
    if (tag.rfind("mono", 0) == 0) {
        layout.mono = true;
        layout.shiftX = layout.shiftY = 0;
        return ParseDepth(tag.substr(4), layout);
    }
    if (tag.size() < 3 || !ParseSampling(tag.substr(0, 3), layout)) return false;
    const std::string rest = tag.substr(3);
    // The siting words go only with 4:2:0, the one sampling with shiftY 1, so "422jpeg" is
    // refused. "paldv" must be caught here, before its p is taken for the start of a depth.
    if (layout.shiftY == 1 && (rest == "jpeg" || rest == "paldv" || rest == "mpeg2")) return ParseDepth("", layout);
    if (rest.empty()) return ParseDepth("", layout);
    // The size test refuses a bare "420p", whose empty depth would otherwise pass as 8 bits.
    // "420p10" hands on "10".
    return rest[0] == 'p' && rest.size() > 1 && ParseDepth(rest.substr(1), layout);
}

}  // namespace

std::string YuvLayout::SamplingText() const
{
    if (mono) return "mono";
    if (shiftX == 1 && shiftY == 1) return "4:2:0";
    if (shiftX == 1) return "4:2:2";
    return "4:4:4";
}

std::string YuvLayout::PixelFormatName() const
{
    // mono wins over the shifts, which may still hold the 4:2:0 defaults, as in PixelFormatNames.
    // Ten bits of 4:2:2 give "yuv422p10le"; 8 bits get no suffix.
    std::string name = mono ? "gray" : shiftY ? "yuv420p" : shiftX ? "yuv422p" : "yuv444p";
    return depth > 8 ? name + std::to_string(depth) + "le" : name;
}

bool ParsePixelFormat(const std::string& name, YuvLayout& layout)
{
    // Parsed into a copy, so a refused name leaves the caller's layout as it was and an accepted
    // one keeps the caller's width and height.
    YuvLayout parsed = layout;
    std::string depth;
    if (name.rfind("gray", 0) == 0) {
        parsed.mono = true;
        parsed.shiftX = parsed.shiftY = 0;
        depth = name.substr(4);
    } else if (name.size() >= 7 && name.rfind("yuv", 0) == 0 && name[6] == 'p' && ParseSampling(name.substr(3, 3), parsed)) {
        depth = name.substr(7);
    } else {
        return false;
    }
    // Deeper samples only little-endian, as Y4M stores them.
    if (!depth.empty() && (depth.size() < 3 || depth.compare(depth.size() - 2, 2, "le") != 0)) return false;
    // Only the digits remain: "yuv420p10le" had "10le" here and passes on "10". The length test
    // above already refused a bare "le", so at least one character is left.
    if (!depth.empty()) depth.resize(depth.size() - 2);
    if (!ParseDepth(depth, parsed)) return false;
    if (!depth.empty() && parsed.depth == 8) return false;
    layout = parsed;
    return true;
}

const char* RawPixelFormats()
{
    return "yuv420p, yuv422p, yuv444p, gray, and with 9, 10, 12, 14 or 16 bits little-endian "
           "(yuv420p10le, gray16le, ...)";
}

std::vector<std::string> PixelFormatNames()
{
    std::vector<std::string> names;
    for (const int depth : kDepths) {
        for (const std::string sampling : {"420", "422", "444", "mono"}) {
            YuvLayout layout;
            layout.depth = depth;
            // ParseSampling runs only for the three chroma names. It succeeds for them, so the
            // negation gives false and the shifts are set on the way; for mono it is skipped.
            layout.mono = sampling == "mono" || !ParseSampling(sampling, layout);
            names.push_back(layout.PixelFormatName());
        }
    }
    return names;
}

bool ParseRate(const std::string& text, double& value)
{
    const size_t split = text.find_first_of("/:");
    if (split == std::string::npos) return ParseReal(text, 1e-3, 1e6, value) && value > 0;
    long num = 0, den = 0;
    // Both parts start at 1, so there is no division by zero and "0:0" is refused. "30000/1001"
    // gives about 29.97. The value is not written when either part fails.
    if (!ParseInt(text.substr(0, split), 1, 0x7FFFFFFF, num) || !ParseInt(text.substr(split + 1), 1, 0x7FFFFFFF, den))
        return false;
    value = static_cast<double>(num) / static_cast<double>(den);
    return true;
}

bool CYuvFile::LooksLikeY4m(const std::string& name)
{
    CFileReader file;
    char head[sizeof kSignature - 1];
    return !IsSpecialFile(name) && file.Open(name) &&
           file.ReadAt(0, head, sizeof head) == static_cast<int64_t>(sizeof head) &&
           std::memcmp(head, kSignature, sizeof head) == 0;
}

bool CYuvFile::HasRawName(const std::string& name)
{
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".yuv";
}

bool CYuvFile::ParseStreamHeader(const std::string& header)
{
    const char* name = m_strName.c_str();
    std::istringstream tokens(header.substr(sizeof kSignature - 1));
    std::string token;
    // -1 stands for a tag not seen, which keeps a missing W or H apart from a written 0: each case
    // has its own message below.
    long width = -1, height = -1;
    // Cleared so that a second open does not inherit tags. Without a C tag the layout stays at its
    // defaults, 4:2:0 of 8 bits, matching the "420jpeg" set below.
    m_layout = YuvLayout{};
    m_strRate.clear();
    m_strInterlace.clear();
    m_strAspect.clear();
    m_strRange.clear();
    m_strColourSpace = "420jpeg";  // the default when C is not given
    while (tokens >> token) {
        const std::string value = token.substr(1);
        switch (token[0]) {
        case 'W':
        case 'H':
            if (!ParseInt(value, 0, 999999999999L, token[0] == 'W' ? width : height)) {
                m_strError = Format("%s: the Y4M %s %s is not a whole number.", name,
                                    token[0] == 'W' ? "width" : "height", token.c_str());
                return false;
            }
            break;
        case 'C':
            if (!ParseColourSpace(value, m_layout)) {
                m_strError = Format("%s: the Y4M colour space %s is not supported; 4:2:0 in any siting, 4:2:2, "
                                    "4:4:4 and mono of 8 to 16 bits are.",
                                    name, token.c_str());
                return false;
            }
            m_strColourSpace = value;
            break;
        case 'F': m_strRate = value; break;
        case 'I': m_strInterlace = value; break;
        case 'A': m_strAspect = value; break;
        case 'X':
            if (value.rfind("COLORRANGE=", 0) == 0) m_strRange = value.substr(11);
            break;  // kept as they are, like any other tag
        default: break;
        }
    }
    if (width < 0 || height < 0) {
        m_strError = Format("%s: the Y4M stream header gives no picture %s.", name, width < 0 ? "width (W)" : "height (H)");
        return false;
    }
    // The words FFmpeg's reader uses for the same file.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        m_strError = Format("%s: picture size %ld x %ld not supported: width and height must be 1 to %d pixels.", name,
                            width, height, kMaxSide);
        return false;
    }
    m_layout.width = static_cast<int>(width);
    m_layout.height = static_cast<int>(height);
    return true;
}

bool CYuvFile::NextPicture(CFileReader& file, int64_t pos, int number, int64_t& payload)
{
    const char* name = m_strName.c_str();
    const uint64_t bytes = m_layout.PictureBytes();
    const auto picture = [&]() {
        return Format("%d x %d %s pictures of %d bits (%llu bytes)", m_layout.width, m_layout.height,
                      m_layout.SamplingText().c_str(), m_layout.depth, static_cast<unsigned long long>(bytes));
    };
    payload = pos;
    if (m_bY4m) {
        char head[kMaxFrameHeader];
        const int64_t got = file.ReadAt(pos, head, sizeof head);
        // Must come before got is used as a length: a negative value cast to size_t would be huge.
        if (got < 0) {
            m_strError = Format("Can't read %s: %s.", name, LastSystemError().c_str());
            return false;
        }
        const char* end = static_cast<const char*>(std::memchr(head, '\n', static_cast<size_t>(got)));
        // The count is tested first so that the comparisons look only at bytes that were read. A
        // header with no line end within kMaxFrameHeader bytes fails here too.
        if (got < 6 || std::memcmp(head, "FRAME", 5) != 0 || (head[5] != ' ' && head[5] != '\n') || !end) {
            m_strError = Format("%s: picture %d has no FRAME header at byte %lld where the stream header's %s put it.",
                                name, number, static_cast<long long>(pos), picture().c_str());
            return false;
        }
        // The payload starts past the line end: for a bare FRAME line at byte 50 the line end is
        // at offset 5, so the payload starts at 56.
        payload = pos + (end - head) + 1;
    }
    if (payload + static_cast<int64_t>(bytes) > m_nLength) {
        m_strError = Format("%s ends inside picture %d: %lld of its %llu bytes are there (%s).", name, number,
                            static_cast<long long>(m_nLength - payload), static_cast<unsigned long long>(bytes),
                            picture().c_str());
        return false;
    }
    return true;
}

bool CYuvFile::OpenY4m(const std::string& name)
{
    m_strName = name;
    m_bY4m = true;
    m_nPictures = 0;
    m_pictureAt.clear();
    CFileReader file;
    if (!file.Open(name)) {
        m_strError = Format("Can't open %s: %s.", name.c_str(), LastSystemError().c_str());
        return false;
    }
    m_nLength = file.Length();
    std::vector<char> head(kMaxStreamHeader);
    const int64_t got = file.ReadAt(0, head.data(), kMaxStreamHeader);
    // The signature plus one more byte must be there, as the character behind it is examined too;
    // that refuses a longer word that begins alike.
    if (got < static_cast<int64_t>(sizeof kSignature) || std::memcmp(head.data(), kSignature, sizeof kSignature - 1) != 0 ||
        (head[sizeof kSignature - 1] != ' ' && head[sizeof kSignature - 1] != '\n')) {
        m_strError = Format("%s is no Y4M file: it does not start with %s.", name.c_str(), kSignature);
        return false;
    }
    const auto end = std::find(head.begin(), head.begin() + got, '\n');
    if (end == head.begin() + got) {
        m_strError = got < kMaxStreamHeader
                         ? Format("%s ends inside its Y4M stream header.", name.c_str())
                         : Format("%s: the Y4M stream header does not end within %d bytes.", name.c_str(), kMaxStreamHeader);
        return false;
    }
    if (!ParseStreamHeader(std::string(head.begin(), end))) return false;
    m_nHeaderBytes = end - head.begin() + 1;
    int64_t pos = m_nHeaderBytes;
    // Ends only when pos lands exactly on the file's end, so trailing bytes are taken for another
    // picture and refused. With 176 x 144 in 4:2:0 a picture has 38016 bytes: a payload at 56 puts
    // the next header at 38072.
    while (pos < m_nLength) {
        // Checked before the picture number is formed, since m_nPictures + 1 would overflow.
        if (m_nPictures == INT_MAX) {
            m_strError = Format("%s holds more than %d pictures.", name.c_str(), INT_MAX);
            return false;
        }
        int64_t payload = 0;
        if (!NextPicture(file, pos, m_nPictures + 1, payload)) return false;
        try {
            m_pictureAt.push_back(payload);
        } catch (const std::bad_alloc&) {
            m_strError = "Not enough memory!";
            return false;
        }
        pos = payload + static_cast<int64_t>(m_layout.PictureBytes());
        ++m_nPictures;
    }
    if (m_nPictures == 0) {
        m_strError = Format("%s holds no pictures.", name.c_str());
        return false;
    }
    return true;
}

bool CYuvFile::OpenRaw(const std::string& name, const YuvLayout& layout)
{
    m_strName = name;
    m_bY4m = false;
    m_layout = layout;
    m_nPictures = 0;
    m_pictureAt.clear();
    m_nHeaderBytes = 0;
    CFileReader file;
    if (!file.Open(name)) {
        m_strError = Format("Can't open %s: %s.", name.c_str(), LastSystemError().c_str());
        return false;
    }
    m_nLength = file.Length();
    m_strError = RawLengthProblem(name, m_nLength, layout);
    if (!m_strError.empty()) return false;
    const auto bytes = static_cast<int64_t>(layout.PictureBytes());
    m_nPictures = static_cast<int>(m_nLength / bytes);
    return true;
}

std::string CYuvFile::RawLengthProblem(const std::string& name, int64_t length, const YuvLayout& layout)
{
    const auto bytes = static_cast<int64_t>(layout.PictureBytes());
    // A layout of no bytes is caught first, before it can divide. For 38016-byte pictures, 80000
    // bytes are 2 whole and 3968 over. A length of 0 passes this test and gets its own message.
    if (bytes <= 0 || length % bytes != 0)
        return Format("%s: its %lld bytes are no whole number of %d x %d %s pictures of %lld bytes "
                      "(%lld whole, %lld bytes over).",
                      name.c_str(), static_cast<long long>(length), layout.width, layout.height,
                      layout.PixelFormatName().c_str(), static_cast<long long>(bytes),
                      static_cast<long long>(bytes > 0 ? length / bytes : 0),
                      static_cast<long long>(bytes > 0 ? length % bytes : length));
    if (length == 0) return Format("%s holds no pictures.", name.c_str());
    if (length / bytes > INT_MAX) return Format("%s holds more than %d pictures.", name.c_str(), INT_MAX);
    return std::string();
}

int64_t CYuvFile::PictureAt(int number) const
{
    // The number is not checked here: it must be 1 to m_nPictures.
    if (m_bY4m) return m_pictureAt[static_cast<size_t>(number - 1)];
    // Raw picture 3 of 38016 bytes starts at 76032. Both factors are widened before the product,
    // as offsets in large files exceed 32 bits.
    return static_cast<int64_t>(number - 1) * static_cast<int64_t>(m_layout.PictureBytes());
}
