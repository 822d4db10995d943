#pragma once
// Shared by the AVI suites: every test gets its own directory and records the
// messages the core shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "avi/avi.h"
#include "avi_builder.h"
#include "platform/messages.h"

class AviTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = SetMessageSink(&m_sink);
        m_dir = avitest::TempDir();
    }
    void TearDown() override
    {
        SetMessageSink(m_previous);
        std::filesystem::remove_all(m_dir);
    }
    std::string Write(const avitest::Bytes& bytes, const std::string& name = "test.avi")
    {
        return avitest::WriteFile(m_dir + "/" + name, bytes);
    }
    std::vector<std::string> Messages() const { return m_sink.Texts(); }

    CRecordingMessageSink m_sink;
    IMessageSink* m_previous = nullptr;
    std::string m_dir;
};

// The payload a record points at, cut at the end of the file.
inline avitest::Bytes PayloadOf(const avitest::Bytes& file, const CPicture& record)
{
    const size_t begin = std::min<size_t>(record.m_nFilePos, file.size());
    const size_t end = std::min<size_t>(record.m_nFilePos + record.m_nSize, file.size());
    return avitest::Bytes(file.begin() + begin, file.begin() + end);
}

inline std::vector<const CPicture*> Records(const CAVI& avi)
{
    std::vector<const CPicture*> records;
    for (const CPicture* p = avi.m_pFirstPicture; p; p = p->m_pNext) records.push_back(p);
    return records;
}

// The planes of the picture hold the stored I420 samples: luma one to one,
// each chroma sample spread over its 2 x 2 block, all in the high byte.
inline ::testing::AssertionResult PlanesHold(const CAVI& avi, const avitest::Bytes& stored)
{
    const size_t w = static_cast<size_t>(avi.m_nWidth), h = static_cast<size_t>(avi.m_nHeight), n = w * h;
    if (!avi.HasYCbCrPlanes()) return ::testing::AssertionFailure() << "no planes";
    if (stored.size() < n * 3 / 2) return ::testing::AssertionFailure() << "stored picture too short";
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const size_t i = y * w + x, c = (y / 2) * (w / 2) + x / 2;
            const unsigned want[3] = {stored[i] * 256u, stored[n + c] * 256u, stored[n + n / 4 + c] * 256u};
            const unsigned got[3] = {avi.m_pY[i], avi.m_pCb[i], avi.m_pCr[i]};
            for (int p = 0; p < 3; ++p)
                if (want[p] != got[p])
                    return ::testing::AssertionFailure() << "plane " << p << " at (" << x << ", " << y << "): " << got[p]
                                                         << " instead of " << want[p];
        }
    return ::testing::AssertionSuccess();
}

// Loads each given picture (numbers from 1) and compares it with its slice
// of a raw yuv420p stream of the same size.
inline ::testing::AssertionResult PicturesMatch(CAVI& avi, const avitest::Bytes& yuv, const std::vector<int>& numbers)
{
    const size_t frame = static_cast<size_t>(avi.FrameBytes());
    for (int number : numbers) {
        if (static_cast<size_t>(number) * frame > yuv.size())
            return ::testing::AssertionFailure() << "picture " << number << " is not in the decoded stream";
        if (!avi.GotoPicture(number)) return ::testing::AssertionFailure() << "picture " << number << " not loaded";
        const avitest::Bytes stored(yuv.begin() + static_cast<ptrdiff_t>((number - 1) * frame),
                                    yuv.begin() + static_cast<ptrdiff_t>(number * frame));
        if (auto r = PlanesHold(avi, stored); !r) return r << " in picture " << number;
    }
    return ::testing::AssertionSuccess();
}
