// The one forward walk over the RIFF chunks of an AVI file.
#include <memory>
#include <new>
#include <vector>

#include "avi/avi.h"
#include "avi/block_reader.h"
#include "avi/riff.h"
#include "platform/messages.h"

namespace {

enum class WalkEnd { Goes, NextRiff, Stop };

class CWalk {
public:
    CWalk(CAVI& avi, CBlockReader& reader) : m_avi(avi), m_r(reader) {}

    void Run();
    int m_nPictures = 0;

private:
    // Reads up to 4 bytes as a little-endian number; the count read goes to *got.
    uint32_t Read32(int64_t* got);
    void Skip(int64_t count);
    void SkipJunkOrIndex(uint32_t id);
    WalkEnd Chunks();
    WalkEnd List(uint32_t size);
    WalkEnd Pictures();
    // Reads a header payload of n bytes when 1 <= n <= limit and kMaxHeaderChunk.
    bool ReadHeader(uint32_t n, uint32_t limit, std::vector<unsigned char>& data);
    bool JudgeStreamHeader(const std::vector<unsigned char>& strh);
    void Fail(AviError::Kind kind, const std::string& text)
    {
        Refuse(kind, text);
        m_bFailed = true;
    }
    // Every refusal ends the walk; it stays with the picture so that a caller
    // never takes the pictures found before it for the whole file.
    void Refuse(AviError::Kind kind, const std::string& text) { m_avi.m_walkError = {kind, text}; }
    // Whether a chunk of the movi list belongs to the video stream, by the
    // stream number in its first two bytes.
    bool IsVideoChunk(uint32_t id) const;
    void Append(uint64_t pos, uint32_t size);
    void AppendAudio(uint32_t id, uint64_t pos, uint32_t size);

    CAVI& m_avi;
    CBlockReader& m_r;
    CPicture* m_pTail = nullptr;
    bool m_bFailed = false;
    bool m_bNoBytes = false;
    // Inside a list: bytes consumed and the size of the innermost list.
    int64_t m_nConsumed = 0;
    uint32_t m_nListSize = 0;
    uint32_t m_nMaxWidth = 0, m_nMaxHeight = 0;
    // Stream headers seen so far, and the number of the video stream (-1: none yet).
    int m_nStreams = 0;
    int m_nVideoStream = -1;
    // The strl being read is an audio stream's: its strf is a WAVEFORMAT.
    bool m_bAudioStrl = false;
};

// Two ASCII digits as a stream number, -1 when they are none.
int StreamNumber(uint32_t id)
{
    const int a = static_cast<int>(id & 0xFF) - '0', b = static_cast<int>((id >> 8) & 0xFF) - '0';
    return a >= 0 && a <= 9 && b >= 0 && b <= 9 ? a * 10 + b : -1;
}

// The standard index chunks of OpenDML files: ix00, ix01, ... one per stream.
bool IsStreamIndex(uint32_t id)
{
    return (id & 0xFFFF) == (FourCC("ix00") & 0xFFFF) && StreamNumber(id >> 16) >= 0;
}

bool CWalk::IsVideoChunk(uint32_t id) const
{
    // Files without stream headers keep every video chunk.
    return m_nVideoStream < 0 || StreamNumber(id) == m_nVideoStream;
}

uint32_t CWalk::Read32(int64_t* got)
{
    unsigned char b[4] = {0, 0, 0, 0};
    const int64_t n = m_r.Read(b, 4);
    *got = n < 0 ? 0 : n;
    if (*got == 0) m_bNoBytes = true;
    m_nConsumed += *got;
    return ReadLE32(b);
}

void CWalk::Skip(int64_t count)
{
    m_r.Seek(m_r.Tell() + count);
    m_nConsumed += count;
}

void CWalk::Append(uint64_t pos, uint32_t size)
{
    auto* record = new (std::nothrow) CPicture;
    if (!record) {
        Fail(AviError::Kind::kNoMemory, "Not enough memory!");
        return;
    }
    record->m_nFilePos = pos;
    record->m_nSize = size;
    if (m_pTail) m_pTail->m_pNext = record;
    else m_avi.m_pFirstPicture = record;
    m_pTail = record;
    m_avi.m_pPicture = record;
    ++m_nPictures;
}

void CWalk::AppendAudio(uint32_t id, uint64_t pos, uint32_t size)
{
    const int number = StreamNumber(id);
    for (CAudioStream& audio : m_avi.m_audio) {
        if (audio.number != number) continue;
        try {
            audio.chunks.push_back({pos, size});
        } catch (const std::bad_alloc&) {
            Fail(AviError::Kind::kNoMemory, "Not enough memory!");
        }
        return;
    }
}

bool CWalk::ReadHeader(uint32_t n, uint32_t limit, std::vector<unsigned char>& data)
{
    if (n < 1 || n > kMaxHeaderChunk || n > limit) return false;
    try {
        data.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int64_t got = m_r.Read(data.data(), n);
    m_nConsumed += got < 0 ? 0 : got;
    if (got <= 0) m_bNoBytes = true;
    if (n & 1) Skip(1);
    return got == n;
}

void CWalk::Run()
{
    int64_t got;
    const uint32_t riff = Read32(&got);
    if (got < 4) return;
    if (riff != FourCC("RIFF")) {
        Refuse(AviError::Kind::kNotAvi, "File is not a RIFF (AVI) container!");
        return;
    }
    while (m_r.Tell() + 1 < m_r.m_nLength) {
        const uint32_t size = Read32(&got);
        // A writer that could not go back to fill in the size leaves 0 or ~0.
        if (got == 4 && size != 0 && size != 0xFFFFFFFF && m_r.Tell() + int64_t{size} > m_r.m_nLength)
            m_avi.m_bEndsEarly = true;
        const uint32_t form = Read32(&got);
        if (got == 4 && (form == FourCC("AVI ") || form == FourCC("AVIX"))) {
            ++m_avi.m_nRiffCount;
            if (Chunks() == WalkEnd::NextRiff) continue;
            return;
        }
        if (got == 4 && form == FourCC("WAVE"))
            Refuse(AviError::Kind::kNotAvi, "File is a WAVE container for audio only, no AVI!");
        else
            Refuse(AviError::Kind::kNotAvi, "File is not an AVI container!");
        return;
    }
}

// JUNK is skipped whole; of idx1 and indx only their whole entries, so that
// bytes after the last one are scanned like unknown data.
void CWalk::SkipJunkOrIndex(uint32_t id)
{
    int64_t got;
    if (id == FourCC("JUNK")) {
        const uint32_t n = Read32(&got);
        Skip(int64_t(n) + (n & 1));
    } else if (id == FourCC("idx1")) {
        const uint32_t n = Read32(&got);
        Skip(int64_t(n / 16) * 16);
    } else if (id == FourCC("indx")) {
        const uint32_t n = Read32(&got);
        Skip(8);
        if (n >= 24) Skip(int64_t((n - 8) / 16) * 16);
    }
}

WalkEnd CWalk::Chunks()
{
    for (;;) {
        int64_t got;
        const uint32_t id = Read32(&got);
        if (got == 0) return WalkEnd::Stop;
        if (got < 4) continue;
        if (id == FourCC("LIST")) {
            const uint32_t size = Read32(&got);
            const int64_t start = m_r.Tell();
            m_bNoBytes = false;
            const WalkEnd end = List(size);
            m_r.Seek(start + size + (size & 1));
            if (m_bNoBytes || m_bFailed || end == WalkEnd::Stop) return WalkEnd::Stop;
        } else if (id == FourCC("RIFF")) {
            return WalkEnd::NextRiff;
        } else {
            // Anything else is scanned 4 bytes at a time until a known id turns up.
            SkipJunkOrIndex(id);
        }
    }
}

bool CWalk::JudgeStreamHeader(const std::vector<unsigned char>& strh)
{
    const uint32_t type = ReadLE32(&strh[kStrhType]);
    const uint32_t handler = ReadLE32(&strh[kStrhHandler]);
    const int stream = m_nStreams++;
    m_bAudioStrl = type == FourCC("auds");
    if (m_bAudioStrl) {
        m_avi.m_bAudio = true;
        CAudioStream audio;
        audio.number = stream;
        audio.scale = ReadLE32(&strh[kStrhScale]);
        audio.rate = ReadLE32(&strh[kStrhRate]);
        audio.start = ReadLE32(&strh[kStrhStart]);
        try {
            m_avi.m_audio.push_back(std::move(audio));
        } catch (const std::bad_alloc&) {
            Fail(AviError::Kind::kNoMemory, "Not enough memory!");
            return false;
        }
        return true;
    }
    if (type != FourCC("vids")) {
        Fail(AviError::Kind::kUnsupported, "Data not supported!");
        return false;
    }
    // The first video stream holds the pictures; a further one is data to copy.
    if (m_nVideoStream >= 0) return true;
    if (handler == FourCC("IYUV") || handler == FourCC("I420")) {
        m_nVideoStream = stream;
        // The video stream's picture rate gives the pictures their times.
        m_avi.m_nScale = ReadLE32(&strh[kStrhScale]);
        m_avi.m_nRate = ReadLE32(&strh[kStrhRate]);
        m_avi.m_nStart = ReadLE32(&strh[kStrhStart]);
        const uint32_t right = ReadLE16(&strh[kStrhFrameRight]);
        const uint32_t bottom = ReadLE16(&strh[kStrhFrameBottom]);
        if (right > m_nMaxWidth) m_avi.m_nWidth = static_cast<int>(m_nMaxWidth = right);
        if (bottom > m_nMaxHeight) m_avi.m_nHeight = static_cast<int>(m_nMaxHeight = bottom);
        return true;
    }
    m_avi.m_bOtherCodec = true;
    constexpr auto kUnsupported = AviError::Kind::kUnsupported;
    if (handler == FourCC("RV24")) Fail(kUnsupported, "RGB24 format not supported!");
    else if (handler == FourCC("HFYU")) Fail(kUnsupported, "HUF-YUV format not supported!");
    else
        Fail(kUnsupported, "Data format '" + PrintableFourCC(&strh[kStrhHandler]) + "' not supported!");
    return false;
}

WalkEnd CWalk::List(uint32_t size)
{
    m_nConsumed = 0;
    m_nListSize = size;
    std::vector<unsigned char> data;
    while (m_nConsumed < size && !m_bNoBytes && !m_bFailed) {
        int64_t got;
        const uint32_t id = Read32(&got);
        if (got == 0) break;
        if (id == FourCC("hdrl")) {
            if (Read32(&got) != FourCC("avih")) {
                Fail(AviError::Kind::kMalformed, "AVI Header structure not found!");
                break;
            }
            const uint32_t n = Read32(&got);
            if (ReadHeader(n, size, data) && n >= kAvihHeight + 4) {
                const uint32_t w = ReadLE32(&data[kAvihWidth]), h = ReadLE32(&data[kAvihHeight]);
                m_nMaxWidth = w;
                m_nMaxHeight = h;
                if (w && h) {
                    // Out-of-range sizes are kept clipped here and refused by the loader.
                    m_avi.m_nWidth = static_cast<int>(std::min<uint32_t>(w, 0x7FFFFFFF));
                    m_avi.m_nHeight = static_cast<int>(std::min<uint32_t>(h, 0x7FFFFFFF));
                }
            }
        } else if (id == FourCC("LIST")) {
            m_nListSize = Read32(&got);
        } else if (id == FourCC("strl")) {
            if (Read32(&got) != FourCC("strh")) {
                Fail(AviError::Kind::kUnsupported, "LIST structure not supported!");
                break;
            }
            const uint32_t n = Read32(&got);
            if (ReadHeader(n, size, data) && n >= kStrhMinSize && !JudgeStreamHeader(data)) break;
        } else if (id == FourCC("strf")) {
            const uint32_t n = Read32(&got);
            if (ReadHeader(n, m_nListSize, data) && m_bAudioStrl && !m_avi.m_audio.empty())
                ReadAudioFormat(data.data(), data.size(), m_avi.m_audio.back());
            m_bAudioStrl = false;
        } else if (id == FourCC("movi")) {
            return Pictures();
        } else {
            SkipJunkOrIndex(id);
        }
    }
    return m_bFailed ? WalkEnd::Stop : WalkEnd::Goes;
}

WalkEnd CWalk::Pictures()
{
    while (m_nConsumed + 16 < m_nListSize && m_r.Tell() < m_r.m_nLength && !m_bFailed) {
        int64_t got;
        const uint32_t id = Read32(&got);
        const uint32_t n = Read32(&got);
        if (got == 0) return WalkEnd::Stop;
        const int64_t p = m_r.Tell();
        const uint32_t kind = id >> 16;
        if (kind == (FourCC("00db") >> 16) || kind == (FourCC("00dc") >> 16)) {
            if (n > 0 && IsVideoChunk(id)) Append(static_cast<uint64_t>(p), n);
        } else if (kind == (FourCC("00wb") >> 16)) {
            if (n > 0) AppendAudio(id, static_cast<uint64_t>(p), n);
        } else if (kind == (FourCC("00pc") >> 16)) {
            if (n > 0) {
                Fail(AviError::Kind::kUnsupported, "Pallette change not supported!");
                break;
            }
        } else if (id != FourCC("JUNK") && !IsStreamIndex(id) && id != FourCC("idx1") && id != FourCC("indx")) {
            Fail(AviError::Kind::kUnsupported, "LIST structure not supported!");
            break;
        }
        const int64_t pad = n & 1;
        m_r.Seek(p + n + pad);
        m_nConsumed += n + pad;
    }
    return m_bFailed ? WalkEnd::Stop : WalkEnd::Goes;
}

}  // namespace

void CAVI::FreeRecords()
{
    while (m_pFirstPicture) {
        CPicture* next = m_pFirstPicture->m_pNext;
        delete m_pFirstPicture;
        m_pFirstPicture = next;
    }
    m_pPicture = nullptr;
}

std::string CAVI::EndsEarlyText(const std::string& name) const
{
    return Format("%s ends early: its structure goes on past the end of the file, so the pictures after picture %d "
                  "are missing.",
                  name.c_str(), m_nLastPicture);
}

int CAVI::OpenReader(CBlockReader& reader, const std::string& name) const
{
    return m_pBytes ? reader.Open(m_pBytes) : reader.Open(name);
}

AviError CAVI::Walk(const std::string& name)
{
    // A second walk starts afresh instead of appending a second copy.
    FreeRecords();
    m_nRiffCount = 0;
    m_bAudio = false;
    m_audio.clear();
    m_walkError = {};
    m_bOtherCodec = false;
    m_bEndsEarly = false;
    m_nRate = m_nScale = m_nStart = 0;
    auto reader = std::make_unique<CBlockReader>();
    if (!OpenReader(*reader, name)) {
        m_nLastPicture = m_nPictureCount = 0;
        return {AviError::Kind::kCannotOpen, "Can't open graphic file!"};
    }
    m_nFileSize = static_cast<uint64_t>(reader->m_nLength);
    CWalk walk(*this, *reader);
    walk.Run();
    m_nLastPicture = m_nPictureCount = walk.m_nPictures;
    reader->Close();
    return m_walkError;
}

// The picture's own interface shows what the walk refused, once.
BOOL CAVI::OpenGraphicFile(std::string name)
{
    const AviError error = Walk(name);
    if (error) ShowError(error.text);
    return error.kind != AviError::Kind::kCannotOpen;
}
