// burn --audio-mark: the format table, and copies made from ffmpeg's files,
// decoded again by ffmpeg to find each burst where its picture starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "avi/audio_mark.h"
#include "avi/riff.h"
#include "avi_fixture.h"
#include "command.h"
#include "ffmpeg.h"

using namespace avitest;

namespace {

// A WAVEFORMATEX (or EXTENSIBLE when subtype is given) payload.
Bytes WaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int subtype = -1, int align = -1)
{
    Bytes b;
    // With a subtype the tag argument is ignored, which is why the extensible cases pass 0.
    Put16(b, subtype >= 0 ? 0xFFFE : tag);
    Put16(b, channels);
    Put32(b, rate);
    // Bytes of one sample across all channels: 6 channels of 24 bits give 18. A given align
    // overrides it, for blocks that do not follow from the bits.
    const uint16_t block = static_cast<uint16_t>(align >= 0 ? align : channels * bits / 8);
    Put32(b, rate * block);
    Put16(b, block);
    Put16(b, bits);
    // The extension's size: 2 bytes of valid bits, 4 of channel mask and 16 of GUID make 22.
    Put16(b, subtype >= 0 ? 22 : 0);
    if (subtype >= 0) {
        Put16(b, bits);
        Put32(b, 3);
        const uint8_t guid[16] = {0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        b.insert(b.end(), guid, guid + 16);
        // Byte 24 is where the GUID starts, after 18 bytes of base format, 2 of valid bits and 4
        // of mask. The format tag sits in its first two bytes, low byte first.
        b[24] = static_cast<uint8_t>(subtype);
        b[25] = static_cast<uint8_t>(subtype >> 8);
    }
    return b;
}

struct FormatCase {
    const char* name;
    Bytes strf;
    const char* text;  // what info says; starts "not PCM" when refused
};

}  // namespace

TEST(AudioMarkFormat, TakesEveryPcmLayoutAndNothingElse)
{
    // Refused formats name the tag found, for extensible ones the subtype's. The 12-bit case
    // passes a block of 4 because 2 * 12 / 8 would give 3. The last case is only 14 bytes long,
    // and 0x0000 is expected although its bytes are all 1.
    const FormatCase cases[] = {
        {"u8 mono", WaveFormat(1, 1, 8000, 8), "PCM 8-bit, 1 channel, 8000 Hz"},
        {"s16 stereo", WaveFormat(1, 2, 48000, 16), "PCM 16-bit, 2 channels, 48000 Hz"},
        {"s24 5.1", WaveFormat(1, 6, 96000, 24), "PCM 24-bit, 6 channels, 96000 Hz"},
        {"s32", WaveFormat(1, 2, 44100, 32), "PCM 32-bit, 2 channels, 44100 Hz"},
        {"f32", WaveFormat(3, 2, 48000, 32), "PCM 32-bit float, 2 channels, 48000 Hz"},
        {"f64", WaveFormat(3, 1, 32000, 64), "PCM 64-bit float, 1 channel, 32000 Hz"},
        {"extensible s24", WaveFormat(0, 8, 48000, 24, 1), "PCM 24-bit, 8 channels, 48000 Hz"},
        {"extensible f32", WaveFormat(0, 2, 48000, 32, 3), "PCM 32-bit float, 2 channels, 48000 Hz"},
        {"mp2", WaveFormat(0x50, 2, 48000, 0), "not PCM, format 0x0050"},
        {"12-bit", WaveFormat(1, 2, 48000, 12, -1, 4), "not PCM, format 0x0001"},
        {"16-bit float", WaveFormat(3, 2, 48000, 16), "not PCM, format 0x0003"},
        {"block too long", WaveFormat(1, 2, 48000, 16, -1, 6), "not PCM, format 0x0001"},
        {"no channels", WaveFormat(1, 0, 48000, 16), "not PCM, format 0x0001"},
        {"extensible of mp2", WaveFormat(0, 2, 48000, 16, 0x50), "not PCM, format 0x0050"},
        {"short", Bytes(14, 1), "not PCM, format 0x0000"},
    };
    for (const FormatCase& c : cases) {
        CAudioStream stream;
        ReadAudioFormat(c.strf.data(), c.strf.size(), stream);
        EXPECT_EQ(stream.Text(), c.text) << c.name;
        EXPECT_EQ(stream.pcm, std::string(c.text).rfind("PCM", 0) == 0) << c.name;
    }
}

namespace {

// The channels and rate must repeat what the ffmpeg options ask for, as the test computes sample
// positions from them.
struct MarkCase {
    const char* name;
    const char* audio;  // ffmpeg options of the audio stream
    int channels;
    uint32_t rate;
    double audioStart;  // seconds: the audio stream's dwStart is set to this
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class AudioMarkTest : public AviTest, public ::testing::WithParamInterface<MarkCase> {};

// dwStart of the first audio stream header, in its own unit, set to seconds.
void SetAudioStart(Bytes& file, double seconds)
{
    for (size_t i = 0; i + 64 < file.size(); ++i) {
        // A chunk's type is followed by 4 bytes of size, so the stream type is 8 bytes on. The
        // loop bound keeps these reads and the write below inside the file.
        if (std::memcmp(&file[i], "strh", 4) != 0 || std::memcmp(&file[i + 8], "auds", 4) != 0) continue;
        const unsigned char* strh = &file[i + 8];
        const uint32_t scale = ReadLE32(strh + 20), rate = ReadLE32(strh + 24);
        // Scale and rate give units per second: at 48000 units per second 0.25 s becomes 12000,
        // stored low byte first as E0 2E 00 00.
        const auto start = static_cast<uint32_t>(std::llround(seconds * rate / scale));
        for (int k = 0; k < 4; ++k) file[i + 8 + 28 + k] = static_cast<uint8_t>(start >> (8 * k));
        return;
    }
    FAIL() << "no audio stream header";
}

// The magnitude of a window of samples at frequency f.
double Magnitude(const std::vector<double>& x, size_t from, size_t count, double f, uint32_t rate)
{
    // Sums against cosine and sine together make the result independent of the tone's phase. It is
    // not divided by count, so only windows of equal length compare.
    double re = 0, im = 0;
    for (size_t i = 0; i < count; ++i) {
        const double a = 2 * 3.14159265358979323846 * f * static_cast<double>(i) / rate;
        re += x[from + i] * std::cos(a);
        im += x[from + i] * std::sin(a);
    }
    return std::hypot(re, im);
}

}  // namespace

// Pictures 11..60 of 75 at 25 per second are marked: bursts start with
// pictures 11 and 36 (0.4 s and 1.4 s), silence fills the rest of 0.4..2.4 s,
// and every other byte of the copy is the source's.
TEST_P(AudioMarkTest, BurstsSitWherePicturesStartAndNothingElseChanges)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const MarkCase& c = GetParam();
    const std::string made = m_dir + "/made.avi", source = m_dir + "/source.avi", copy = m_dir + "/copy.avi";
    // Both inputs end by themselves: with the video cut at 75 pictures
    // instead, ffmpeg muxed 2.3 to 2.8 s of sound, from run to run.
    ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=176x144:rate=25:duration=3 -f lavfi -i "
                    "sine=frequency=440:duration=3 -c:v rawvideo -pix_fmt yuv420p -vtag I420 " +
                    std::string(c.audio) + " '" + made + "'"),
              0);
    Bytes bytes = ReadFile(made);
    if (c.audioStart > 0) SetAudioStart(bytes, c.audioStart);
    WriteFile(source, bytes);

    const CommandResult r =
        RunCommand(std::string(VANTREL_CLI) + " burn --audio-mark --first 11 --last 60 " + Quote(source) + " -o " + Quote(copy));
    ASSERT_EQ(r.exitCode, 0);

    CAVI avi;
    AviError refusal;
    ASSERT_TRUE(avi.Open(source, refusal)) << refusal.text;
    ASSERT_EQ(avi.m_audio.size(), 1u);
    const CAudioStream& audio = avi.m_audio[0];
    ASSERT_TRUE(audio.pcm);
    const uint64_t align = static_cast<uint64_t>(audio.format.blockAlign);
    const auto sampleAt = [&](double seconds) { return static_cast<int64_t>(std::llround((seconds - c.audioStart) * c.rate)); };
    const int64_t spanBegin = sampleAt(0.4), spanEnd = sampleAt(2.4);

    // Only picture payloads and the marked span's audio bytes may differ.
    const Bytes out = ReadFile(copy);
    ASSERT_EQ(out.size(), bytes.size());
    std::vector<bool> mayDiffer(bytes.size(), false);
    for (const CPicture* p : Records(avi)) std::fill_n(mayDiffer.begin() + static_cast<ptrdiff_t>(p->m_nFilePos), p->m_nSize, true);
    uint64_t data = 0;
    for (const auto& chunk : audio.chunks) {
        for (uint64_t i = 0; i < chunk.size; ++i)
            if ((data + i) / align >= static_cast<uint64_t>(spanBegin) && (data + i) / align < static_cast<uint64_t>(spanEnd))
                mayDiffer[chunk.pos + i] = true;
        data += chunk.size;
    }
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_TRUE(mayDiffer[i] || bytes[i] == out[i]) << "byte " << i << " changed";

    // ffmpeg still takes the copy, pictures and sound.
    EXPECT_EQ(FfmpegDecode(copy).size(), 75u * 176 * 144 * 3 / 2);
    const std::vector<double> all = FfmpegDecodeAudio(copy), before = FfmpegDecodeAudio(source);
    ASSERT_EQ(all.size(), before.size());
    std::vector<double> x(all.size() / c.channels);
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = all[i * c.channels];
        for (int ch = 1; ch < c.channels; ++ch) ASSERT_EQ(all[i * c.channels + ch], x[i]) << "channel " << ch;
    }
    ASSERT_GE(x.size(), static_cast<size_t>(spanEnd));

    const auto burst = static_cast<int64_t>(std::llround(c.rate / 25.0));
    const int64_t onsets[2] = {sampleAt(0.4), sampleAt(1.4)};
    for (int second = 0; second < 2; ++second) {
        const int64_t onset = onsets[second];
        SCOPED_TRACE(second);
        // Silence up to the onset, sound in the burst's middle, silence after it.
        const int64_t quietFrom = second == 0 ? spanBegin : onsets[0] + burst;
        for (int64_t i = quietFrom; i < onset; ++i) ASSERT_EQ(x[i], 0.0) << "sample " << i;
        const int64_t ramp = std::llround(kMarkRampSeconds * c.rate);
        double peak = 0;
        for (int64_t i = onset + ramp; i < onset + burst - ramp; ++i) peak = std::max(peak, std::abs(x[i]));
        EXPECT_NEAR(peak, kMarkLevel, 0.02);
        for (int64_t i = onset + burst; i < onset + burst + 100; ++i) ASSERT_EQ(x[i], 0.0) << "sample " << i;
        // The pitch tells the second.
        std::vector<double> power;
        for (double f : kMarkFrequencies) power.push_back(Magnitude(x, static_cast<size_t>(onset), static_cast<size_t>(burst), f, c.rate));
        const auto best = static_cast<size_t>(std::max_element(power.begin(), power.end()) - power.begin());
        EXPECT_EQ(best, static_cast<size_t>(second));
    }
    for (int64_t i = onsets[1] + burst; i < spanEnd; ++i) ASSERT_EQ(x[i], 0.0) << "sample " << i;
    // Outside the span the sound is the source's.
    for (int64_t i = 0; i < spanBegin; ++i) ASSERT_EQ(all[i * c.channels], before[i * c.channels]) << "sample " << i;
    for (size_t i = static_cast<size_t>(spanEnd) * c.channels; i < all.size(); ++i) ASSERT_EQ(all[i], before[i]);
}

// The cases vary sample format, channel count and rate, and the last shifts the audio against the
// pictures. Their names become part of the test names, so they keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, AudioMarkTest,
    ::testing::Values(MarkCase{"s16_stereo_48k", "-c:a pcm_s16le -ac 2 -ar 48000", 2, 48000, 0.0},
                      MarkCase{"u8_mono_22k", "-c:a pcm_u8 -ac 1 -ar 22050", 1, 22050, 0.0},
                      MarkCase{"f32_stereo_audio_starts_later", "-c:a pcm_f32le -ac 2 -ar 48000", 2, 48000, 0.25}),
    [](const auto& info) { return std::string(info.param.name); });

// Sound of another codec cannot be marked: burn says so and writes nothing.
TEST_F(AviTest, AudioMarkRefusesCompressedSound)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string source = m_dir + "/mp2.avi", copy = m_dir + "/copy.avi";
    ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=176x144:rate=25 -f lavfi -i sine=duration=1 "
                    "-frames:v 10 -c:v rawvideo -pix_fmt yuv420p -vtag I420 -c:a mp2 '" + source + "'"),
              0);
    const CommandResult info = RunCommand(std::string(VANTREL_CLI) + " info " + Quote(source));
    EXPECT_NE(info.output.find("audio: yes (not PCM, format 0x0050)\n"), std::string::npos) << info.output;
    const CommandResult r =
        RunCommand(std::string(VANTREL_CLI) + " burn --audio-mark " + Quote(source) + " -o " + Quote(copy) + " 2>&1");
    EXPECT_EQ(r.exitCode, 1);
    // The command's 2>&1 puts stderr into the output too, so the text is found on either stream.
    EXPECT_NE(r.output.find("only PCM audio can be marked"), std::string::npos) << r.output;
    // A refusal must not leave a started file behind.
    EXPECT_FALSE(std::filesystem::exists(copy));
    // Without the mark the same file is burned.
    EXPECT_EQ(RunCommand(std::string(VANTREL_CLI) + " burn " + Quote(source) + " -o " + Quote(copy) + " 2>/dev/null").exitCode, 0);
}
