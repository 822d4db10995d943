/*
 * Takes file paths apart and finds the numbered picture sequence a file belongs to.
 * SplitSequenceName works on the text alone, and both ProposeTimecodeName and OpenGraphicFile
 * build on its result. OpenGraphicFile then probes the disk for neighbouring numbers and records
 * the range in the CDib members that the drawing titles and texts count from.
 */
#include "image/filenames.h"

#include <algorithm>
#include <cctype>

#include "image/dib.h"
#include "platform/messages.h"

namespace {
size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }
}  // namespace

void SplitPath(const std::string& path, std::string& directory, std::string& fileName)
{
    directory = path;
    fileName = path;
    const size_t p = LastSeparator(path);
    if (p == std::string::npos) return;
    fileName = path.substr(p + 1);
    directory = path.substr(0, p + 1);
}

int SplitSequenceName(const std::string& path, std::string& base, std::string& extension)
{
    const long d = static_cast<long>(path.rfind('.') == std::string::npos ? -1 : path.rfind('.'));
    const size_t sep = LastSeparator(path);
    const long b = sep == std::string::npos ? -1 : static_cast<long>(sep);
    // A dot inside a directory name is no extension: "a.b/c" has its last dot before the separator
    // and returns here. Without dot and separator both values are -1, which returns too.
    if (d <= b) return 0;
    long pos = d - 1;
    // Every trailing digit belongs to the number; its value is capped so
    // that an int holds it and the one after it.
    constexpr long kMaxNumber = 999999999;
    long number = 0, weight = 1;
    bool digits = false;
    // Digits are taken from the right: "img012.bmp" adds 2, then 1 * 10, then 0, which makes 12.
    // After nine digits weight exceeds the cap and stops growing, so a long run of digits cannot
    // overflow it; from then on a nonzero digit only sets the number to the cap.
    while (pos > b && pos >= 0 && std::isdigit(static_cast<unsigned char>(path[pos]))) {
        if (weight <= kMaxNumber) number = std::min(kMaxNumber, number + (path[pos] - '0') * weight);
        if (path[pos] != '0' && weight > kMaxNumber) number = kMaxNumber;
        if (weight <= kMaxNumber) weight *= 10;
        digits = true;
        --pos;
    }
    base = path.substr(0, static_cast<size_t>(digits ? pos + 1 : d));
    extension = path.substr(static_cast<size_t>(d));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return digits ? static_cast<int>(number) + 1 : 0;
}

std::string ProposeTimecodeName(const std::string& sourcePath, const std::string& extension)
{
    std::string base, sourceExtension;
    // The result 0 covers two cases. Only an empty extension tells that the outputs were left
    // untouched, so the base must be set here.
    if (SplitSequenceName(sourcePath, base, sourceExtension) == 0 && sourceExtension.empty()) base = sourcePath;
    if (!base.empty() && base.back() == '_') base.pop_back();
    return base + " with Time Code" + extension;
}

BOOL CDib::OpenGraphicFile(std::string path)
{
    std::string base, extension;
    // Taking 1 off turns "no number" into -1 and keeps 0 as a valid file number.
    const int n = SplitSequenceName(path, base, extension) - 1;
    m_nFirstFileNumber = n;
    m_strExtension = extension.empty() ? extension : extension.substr(1);
    if (n < 0) {
        if (!FileExists(path)) return 0;
        m_nLastPicture = m_nPictureCount = 1;
        m_nDigits = 0;
        m_nPicture = 1;
        return 1;
    }
    // Digits of the spelling in which number m exists: 0 unpadded, 1..9 padded, -1 none.
    const auto spelling = [&](int m) -> int {
        if (FileExists(Format("%s%d%s", base.c_str(), m, extension.c_str()))) return 0;
        for (int k = 1; k <= 9; ++k)
            if (FileExists(Format("%s%0*d%s", base.c_str(), k, m, extension.c_str()))) return k;
        return -1;
    };
    const int digits = spelling(n);
    if (digits < 0) return 0;
    if (digits > 0) m_nDigits = digits;
    int last = n;
    while (last < 0x7FFFFFFF && spelling(last + 1) >= 0) ++last;
    int first = n;
    // Going down can reveal padding the opened name does not show: from 10 with 09 below it, the
    // unpadded probe finds 10, and 9 is then found with two digits.
    for (int k; first > 0 && (k = spelling(first - 1)) >= 0; --first)
        if (k > 0) m_nDigits = k;
    m_nLastPicture = m_nPictureCount = last - first + 1;
    m_nFirstFileNumber = first;
    // Pictures count from 1: with files 3 to 7 and number 5 opened, first is 3, the count 5 and
    // the picture 3.
    m_nPicture = n - first + 1;
    m_nFirstPicture = 1;
    return 1;
}
