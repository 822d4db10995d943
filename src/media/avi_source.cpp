// The own fast path for uncompressed IYUV AVI: planes are read straight from
// the picture chunks the walk found, with no decoding.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "avi/avi.h"
#include "avi/block_reader.h"
#include "media/sources.h"
#include "platform/messages.h"

namespace {

class CAviPictureSource : public IPictureSource {
public:
    bool Open(const std::string& name, MediaError& error);

    bool Next(MediaPicture& picture) override { return Give(m_nCurrent + 1, true, 0, m_nHeight - 1, picture); }
    bool Get(int64_t number, MediaPicture& picture) override
    {
        if (number < 1 || number > Count()) {
            m_error = {MediaError::Code::kUnsupported,
                       Format("picture %lld is not in %s.", static_cast<long long>(number), m_strName.c_str())};
            return false;
        }
        return Give(number, true, 0, m_nHeight - 1, picture);
    }
    int64_t Count() const override { return static_cast<int64_t>(m_records.size()); }
    double Rate() const override
    {
        return m_avi.m_nRate > 0 && m_avi.m_nScale > 0 ? static_cast<double>(m_avi.m_nRate) / m_avi.m_nScale : 0;
    }
    double Origin() const override
    {
        return m_avi.m_nRate > 0 ? static_cast<double>(m_avi.m_nStart) * m_avi.m_nScale / m_avi.m_nRate : 0;
    }
    const MediaError& Error() const override { return m_error; }
    SourceTraits Traits() const override { return {MediaReader::kAvi, true, "IYUV", "yuv420p"}; }
    bool NextLuma(int first, int last, MediaPicture& picture) override
    {
        return Give(m_nCurrent + 1, false, first, last, picture);
    }
    bool MoreLuma(int first, int last, MediaPicture& picture) override;

private:
    bool Give(int64_t number, bool whole, int first, int last, MediaPicture& picture);
    bool ReadBytes(uint64_t offset, uint64_t count);
    bool Truncated();

    std::string m_strName;
    CAVI m_avi;
    CBlockReader m_reader;
    std::vector<const CPicture*> m_records;  // by number - 1
    // One stored picture: Y, then Cb, then Cr. Made by calloc, which hands a
    // large block out as fresh pages: those of planes never read (the chroma,
    // when only the luma is asked for) are never touched, nor counted.
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], Free> m_buffer;
    size_t m_nBufferBytes = 0;
    int m_nWidth = 0, m_nHeight = 0;
    int64_t m_nCurrent = 0;                  // the number last given
    MediaError m_error;
};

bool CAviPictureSource::Open(const std::string& name, MediaError& error)
{
    m_strName = name;
    AviError refusal;
    if (!m_avi.Open(name, refusal)) {
        // The first reason counts: the walk's comes before the size checks.
        const std::string& text = m_avi.m_walkError ? m_avi.m_walkError.text : refusal.text;
        error = {MediaError::Code::kUnsupported,
                 text.empty() ? name + " holds no pictures to read." : name + ": " + text};
        return false;
    }
    if (!m_reader.Open(name)) {
        error = {MediaError::Code::kCannotOpen, "can't open " + name};
        return false;
    }
    m_nWidth = m_avi.m_nWidth;
    m_nHeight = m_avi.m_nHeight;
    for (const CPicture* record = m_avi.m_pFirstPicture; record; record = record->m_pNext) m_records.push_back(record);
    // The size was checked against the walk's limits and picture 1 is whole.
    m_nBufferBytes = m_avi.FrameBytes();
    m_buffer.reset(static_cast<uint8_t*>(std::calloc(m_nBufferBytes, 1)));
    if (!m_buffer) {
        error = {MediaError::Code::kTooLarge, "Not enough memory!"};
        return false;
    }
    return true;
}

bool CAviPictureSource::ReadBytes(uint64_t offset, uint64_t count)
{
    const CPicture* record = m_records[static_cast<size_t>(m_nCurrent - 1)];
    m_reader.Seek(static_cast<int64_t>(record->m_nFilePos + offset));
    return m_reader.Read(m_buffer.get() + offset, static_cast<int64_t>(count)) == static_cast<int64_t>(count);
}

bool CAviPictureSource::Truncated()
{
    m_error = {MediaError::Code::kTruncated,
               Format("picture %lld of %s cannot be read whole: the file ends early or cannot be read.",
                      static_cast<long long>(m_nCurrent), m_strName.c_str())};
    return false;
}

bool CAviPictureSource::Give(int64_t number, bool whole, int first, int last, MediaPicture& picture)
{
    picture = MediaPicture{};
    if (number > Count()) {
        // A walk stopped by a refusal found only part of the file's pictures.
        if (m_avi.m_walkError)
            m_error = {MediaError::Code::kUnsupported,
                       Format("%s could not be read past picture %lld: %s", m_strName.c_str(),
                              static_cast<long long>(Count()), m_avi.m_walkError.text.c_str())};
        else if (m_avi.m_bEndsEarly)
            m_error = {MediaError::Code::kTruncated, m_avi.EndsEarlyText(m_strName)};
        else
            m_error = {MediaError::Code::kEnd, ""};
        return false;
    }
    m_nCurrent = number;
    picture.number = number;
    if (m_avi.m_nRate > 0 && m_avi.m_nScale > 0)
        picture.seconds = static_cast<double>(number - 1) * m_avi.m_nScale / m_avi.m_nRate;
    // A shorter chunk is no picture of this file's format; a longer one holds
    // the picture in its first bytes.
    if (m_records[static_cast<size_t>(number - 1)]->m_nSize < m_nBufferBytes) return true;
    const size_t luma = static_cast<size_t>(m_nWidth) * m_nHeight;
    picture.planes[0] = m_buffer.get();
    picture.stride[0] = static_cast<size_t>(m_nWidth);
    picture.width = m_nWidth;
    picture.height = m_nHeight;
    picture.chromaWidth = m_nWidth / 2;
    picture.chromaHeight = m_nHeight / 2;
    if (whole) {
        if (!ReadBytes(0, m_nBufferBytes)) return Truncated();
        picture.planes[1] = m_buffer.get() + luma;
        picture.planes[2] = m_buffer.get() + luma + luma / 4;
        picture.stride[1] = picture.stride[2] = static_cast<size_t>(m_nWidth / 2);
        return true;
    }
    return MoreLuma(first, last, picture);
}

bool CAviPictureSource::MoreLuma(int first, int last, MediaPicture& picture)
{
    if (m_nCurrent < 1 || !picture.planes[0]) return true;
    first = std::max(first, 0);
    last = std::min(last, m_nHeight - 1);
    if (first > last) return true;
    const uint64_t width = static_cast<uint64_t>(m_nWidth);
    if (!ReadBytes(first * width, (last - first + 1) * width)) return Truncated();
    return true;
}

}  // namespace

std::unique_ptr<IPictureSource> OpenAviSource(const std::string& name, MediaError& error)
{
    auto source = std::make_unique<CAviPictureSource>();
    if (!source->Open(name, error)) return nullptr;
    return source;
}
