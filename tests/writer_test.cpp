// The time code strip and the copy that carries it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "avi/avi.h"
#include "avi_builder.h"
#include "platform/byte_source.h"
#include "platform/file.h"
#include "platform/loop_host.h"
#include "platform/messages.h"
#include "platform/patched_copy.h"
#include "timecode/timecode.h"

namespace fs = std::filesystem;
using avitest::Bytes;

namespace {

struct RecordMessages {
    CRecordingMessageSink sink;
    IMessageSink* previous = SetMessageSink(&sink);
    ~RecordMessages() { SetMessageSink(previous); }
};

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// Records the pictures it is shown; may ask to close after a given count.
struct TestHost : CLoopHost {
    bool shows = true;
    int refreshes = 0;
    int closeAfter = -1;
    void RefreshTitleAndViews() override
    {
        if (++refreshes == closeAfter) m_bClosing = true;
    }
    bool ShowsPictures() const override { return shows; }
    // Shows one picture in showEvery, as a view that follows at its own pace.
    int showEvery = 1, asked = 0;
    bool ShowsNextPicture() override { return ++asked % showEvery == 0; }
};

// Decodes a strip of known geometry from an I420 picture's luma: the number
// and the flag, or -1 when the patterns or the two copies disagree.
struct Strip {
    int number = -1;
    bool flag = false;
};
Strip DecodeAt(const uint8_t* luma, int width, int x, int y, int cell)
{
    bool on[CTimeCode::kCells];
    for (int k = 0; k < CTimeCode::kCells; ++k)
        on[k] = luma[static_cast<size_t>(y + cell / 2) * width + x + k * cell + cell / 2] > 128;
    Strip s;
    const bool patterns = on[0] && !on[1] && on[2] && !on[3] && !on[37] && on[38] && !on[39] && on[40];
    int lsb = 0, msb = 0;
    for (int b = 0; b < 16; ++b) {
        lsb |= on[4 + b] << b;
        msb |= on[36 - b] << b;
    }
    if (patterns && lsb == msb) s.number = lsb + 1;
    s.flag = on[20];
    return s;
}

struct Copy {
    std::string dir = avitest::TempDir();
    ~Copy() { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // Files in the directory other than the given ones (left-over temporaries).
    size_t Others(std::initializer_list<std::string> known) const
    {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir))
            if (std::find(known.begin(), known.end(), e.path().filename().string()) == known.end()) ++n;
        return n;
    }
};

// Runs body in a child process whose files cannot grow past 100,000 bytes,
// as on a full disk; true when it returned true there.
bool WithFilesUnder100000Bytes(const std::function<bool()>& body)
{
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Payload offsets of every picture, as the walk recorded them.
std::vector<std::pair<size_t, size_t>> Payloads(CAVI& avi)
{
    std::vector<std::pair<size_t, size_t>> out;
    for (CPicture* p = avi.m_pFirstPicture; p; p = p->m_pNext) out.emplace_back(p->m_nFilePos, p->m_nSize);
    return out;
}

}  // namespace

TEST(Strip, CellSizes)
{
    for (const auto& [width, cell] : std::vector<std::pair<int, int>>{
             {720, 12}, {1280, 20}, {1920, 24}, {704, 12}, {1024, 16}, {176, 4}, {351, 4}, {352, 6}, {640, 10}, {1440, 24}, {3840, 64}})
        EXPECT_EQ(CTimeCode::CellSizeFor(width), cell) << width;
    CTimeCode strip(176);
    EXPECT_EQ(strip.m_nWidth, 164);
    EXPECT_EQ(strip.m_nHeight, 4);
}

TEST(Strip, CellMeanings)
{
    const auto cells = [](int number, int last) {
        std::string s;
        for (int k = 0; k < CTimeCode::kCells; ++k) s += CTimeCode::CellOn(k, number, last) ? '1' : '0';
        return s;
    };
    EXPECT_EQ(cells(1, 2), "1010" "0000000000000000" "0" "0000000000000000" "0101");
    EXPECT_EQ(cells(1, 1), "1010" "0000000000000000" "1" "0000000000000000" "0101");
    EXPECT_EQ(cells(2, 9), "1010" "1000000000000000" "0" "0000000000000001" "0101");
    EXPECT_EQ(cells(65537, 9), cells(1, 9));
}

TEST(Strip, RoundDotsAndColours)
{
    CTimeCode strip(720);
    ASSERT_EQ(strip.m_nCellSize, 12);
    ASSERT_TRUE(strip.GotoPicture(1));
    // Cell 0 is on: rows 1 and 10 span columns 3..8, rows 2 and 9 span 2..9, rows 3..8 span 1..10.
    const auto painted = [&](int row, int col) { return strip.m_ppMatrix[row][3 * col] != 255; };
    const int spans[12][2] = {{-1, -1}, {3, 8}, {2, 9}, {1, 10}, {1, 10}, {1, 10}, {1, 10}, {1, 10}, {1, 10}, {2, 9}, {3, 8}, {-1, -1}};
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 12; ++c) EXPECT_EQ(painted(r, c), c >= spans[r][0] && c <= spans[r][1] && spans[r][0] >= 0) << r << "," << c;
    const BYTE* on = strip.m_ppMatrix[5] + 3 * 5;
    EXPECT_EQ(std::vector<int>(on, on + 3), (std::vector<int>{0xBD, 0xCF, 0xB1}));
    const BYTE* off = strip.m_ppMatrix[5] + 3 * (12 + 5);
    EXPECT_EQ(std::vector<int>(off, off + 3), (std::vector<int>{0x40, 0x40, 0x00}));

    CTimeCode small(176);
    ASSERT_TRUE(small.GotoPicture(1));
    int dotPixels = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) dotPixels += small.m_ppMatrix[r][3 * c] != 255;
    EXPECT_EQ(dotPixels, 4);
}

TEST(Strip, Placement)
{
    const auto at = CTimeCode::Place(720, 576, 12, 94);
    EXPECT_EQ(at.x, 114);
    EXPECT_EQ(at.y, 535);
    EXPECT_EQ(at.x + 41 * 12 - 1, 605);
    EXPECT_EQ(at.y + 12 - 1, 546);
}

class Writer : public ::testing::Test {
protected:
    Copy files;
    std::string source;
    CAVI avi;
    RecordMessages messages;

    void Make(const avitest::Layout& layout)
    {
        source = avitest::WriteFile(files.Path("source.avi"), avitest::MakeAvi(layout));
        ASSERT_TRUE(avi.LoadPicture(source));
    }
};

TEST_F(Writer, RangeInTheMiddle)
{
    Make({.width = 176, .height = 144, .pictures = 10, .audio = true});
    const std::string out = files.Path("out.avi");
    ASSERT_TRUE(avi.SequenzTimecodeEinblenden(out, 50, 5, 7, nullptr));
    const Bytes a = ReadAll(source), b = ReadAll(out);
    ASSERT_EQ(a.size(), b.size());
    const auto payloads = Payloads(avi);
    const auto at = CTimeCode::Place(176, 144, 4, 50);
    std::vector<bool> changed(a.size(), false);
    for (size_t i = 0; i < payloads.size(); ++i) {
        const auto [pos, size] = payloads[i];
        const bool inRange = i + 1 >= 5 && i + 1 <= 7;
        EXPECT_EQ(std::equal(a.begin() + pos, a.begin() + pos + size, b.begin() + pos), !inRange) << i + 1;
        const Strip s = DecodeAt(&b[pos], 176, at.x, at.y, 4);
        EXPECT_EQ(s.number, inRange ? static_cast<int>(i) - 3 : -1) << i + 1;
        EXPECT_FALSE(inRange && s.flag);
        if (inRange) std::fill(changed.begin() + pos, changed.begin() + pos + size, true);
    }
    for (size_t i = 0; i < a.size(); ++i)
        if (!changed[i]) {
            ASSERT_EQ(a[i], b[i]) << "byte " << i;
        }
    EXPECT_TRUE(messages.sink.m_messages.empty());
    EXPECT_FALSE(avi.m_bRunning);
    EXPECT_TRUE(avi.m_bPausable);
}

TEST_F(Writer, WholeFileFlagsTheLastPictureAndEmptyRangeCopies)
{
    Make({.width = 176, .height = 144, .pictures = 4, .avixRiffs = 1});
    const std::string out = files.Path("all.avi");
    ASSERT_TRUE(avi.SequenzTimecodeEinblenden(out, 94, 1, 1000, nullptr));
    const Bytes b = ReadAll(out);
    const auto at = CTimeCode::Place(176, 144, 4, 94);
    const auto payloads = Payloads(avi);
    for (size_t i = 0; i < payloads.size(); ++i) {
        const Strip s = DecodeAt(&b[payloads[i].first], 176, at.x, at.y, 4);
        EXPECT_EQ(s.number, static_cast<int>(i) + 1);
        EXPECT_EQ(s.flag, i + 1 == payloads.size());
    }
    const std::string same = files.Path("same.avi");
    ASSERT_TRUE(avi.SequenzTimecodeEinblenden(same, 94, 7, 3, nullptr));
    EXPECT_EQ(ReadAll(same), ReadAll(source));
}

// Without a view the strip goes straight into the stored bytes on their way
// (a regular file or a FIFO): it must give exactly what unpacking, pasting
// and re-encoding give; odd strip corners, BT.601 and BT.709 widths included.
TEST_F(Writer, FastPathsEqualFullPath)
{
    for (const auto& [w, h, position] : std::vector<std::tuple<int, int, int>>{{178, 144, 51}, {720, 576, 94}, {1024, 64, 50}}) {
        Make({.width = w, .height = h, .pictures = 3, .audio = true});
        TestHost full, fast, mixed;
        fast.shows = false;
        mixed.showEvery = 2;
        ASSERT_TRUE(avi.SequenzTimecodeEinblenden(files.Path("full.avi"), position, 2, 3, &full));
        ASSERT_TRUE(avi.SequenzTimecodeEinblenden(files.Path("fast.avi"), position, 2, 3, &fast));
        ASSERT_TRUE(avi.SequenzTimecodeEinblenden(files.Path("mixed.avi"), position, 2, 3, &mixed));
        EXPECT_EQ(full.refreshes, 3);
        EXPECT_EQ(mixed.refreshes, 3);
        const Bytes expected = ReadAll(files.Path("full.avi"));
        EXPECT_TRUE(expected == ReadAll(files.Path("fast.avi"))) << w << "x" << h;
        EXPECT_TRUE(expected == ReadAll(files.Path("mixed.avi"))) << w << "x" << h;
        EXPECT_NE(expected, ReadAll(source));

        const std::string fifo = files.Path("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Bytes streamed;
        std::thread drain([&] { streamed = ReadAll(fifo); });
        EXPECT_TRUE(avi.SequenzTimecodeEinblenden(fifo, position, 2, 3, &fast));
        drain.join();
        EXPECT_TRUE(expected == streamed) << w << "x" << h;
        fs::remove(fifo);
    }
}

// A source read from memory gives the copy its file gives, byte for byte,
// also where the file is copied inside the kernel.
TEST_F(Writer, SourceInMemoryGivesTheSameCopy)
{
    Make({.width = 176, .height = 144, .pictures = 6, .audio = true});
    const Bytes bytes = ReadAll(source);
    CAVI fromMemory;
    fromMemory.SetBytes(std::make_shared<CMemoryBytes>(bytes.data(), bytes.size()));
    AviError refusal;
    ASSERT_TRUE(fromMemory.Open(files.Path("in-memory.avi"), refusal)) << refusal.text;
    TestHost shown, unseen;
    unseen.shows = false;
    for (TestHost* host : {&shown, &unseen}) {
        ASSERT_TRUE(avi.SequenzTimecodeEinblenden(files.Path("file.avi"), 50, 2, 5, host));
        ASSERT_TRUE(fromMemory.SequenzTimecodeEinblenden(files.Path("memory.avi"), 50, 2, 5, host));
        const Bytes copy = ReadAll(files.Path("memory.avi"));
        EXPECT_TRUE(copy == ReadAll(files.Path("file.avi")));
        EXPECT_FALSE(copy == bytes);
    }
    EXPECT_TRUE(messages.sink.m_messages.empty());
}

TEST_F(Writer, RefusalsLeaveNothingBehind)
{
    Make({.width = 176, .height = 144, .pictures = 3});
    const std::string existing = avitest::WriteFile(files.Path("existing.avi"), Bytes{1, 2, 3});
    // The source itself, also through a link, is never the output.
    fs::create_symlink(source, files.Path("link.avi"));
    EXPECT_FALSE(avi.SequenzTimecodeEinblenden(files.Path("link.avi"), 94, 1, 3, nullptr));
    EXPECT_FALSE(avi.SequenzTimecodeEinblenden(source, 94, 1, 3, nullptr));
    // A closed document ends the copy: nothing written, the old file untouched.
    TestHost host;
    host.closeAfter = 2;
    EXPECT_FALSE(avi.SequenzTimecodeEinblenden(existing, 94, 1, 3, &host));
    EXPECT_EQ(ReadAll(existing), (Bytes{1, 2, 3}));
    EXPECT_EQ(ReadAll(source).size(), avitest::MakeAvi({.width = 176, .height = 144, .pictures = 3}).size());
    // A directory that cannot be written.
    EXPECT_FALSE(avi.SequenzTimecodeEinblenden(files.Path("absent/out.avi"), 94, 1, 3, nullptr));
    EXPECT_EQ(files.Others({"source.avi", "existing.avi", "link.avi"}), 0u);
    ASSERT_EQ(messages.sink.m_messages.size(), 3u);
    EXPECT_EQ(messages.sink.m_messages[0].text,
              "Can't write the copy over its own source " + files.Path("link.avi") + "! Choose another file name.");
    EXPECT_EQ(messages.sink.m_messages[2].text, "Can't open file " + files.Path("absent/out.avi") +
                                                    " for writing: can't create a file in the folder " +
                                                    files.Path("absent") + ": No such file or directory!");
}

TEST_F(Writer, StripThatDoesNotFitIsRefused)
{
    Make({.width = 160, .height = 32, .pictures = 2});
    EXPECT_FALSE(avi.SequenzTimecodeEinblenden(files.Path("narrow.avi"), 94, 1, 2, nullptr));
    EXPECT_EQ(messages.sink.Texts(),
              (std::vector<std::string>{"The time code strip (164 x 4 pixels) does not fit into 160 x 32 pictures at 94 %!"}));
    // Outside the range the strip does not matter.
    EXPECT_TRUE(avi.SequenzTimecodeEinblenden(files.Path("narrow.avi"), 94, 5, 9, nullptr));
}

TEST_F(Writer, ShortenedSourceAndWrongPayloadFail)
{
    Make({.width = 176, .height = 144, .pictures = 3});
    const std::string out = files.Path("out.avi");
    fs::resize_file(source, fs::file_size(source) - 20000);
    // Also when the picture cut lies outside the range.
    for (const int last : {3, 1}) {
        messages.sink.m_messages.clear();
        EXPECT_FALSE(avi.SequenzTimecodeEinblenden(out, 94, 1, last, nullptr));
        EXPECT_EQ(messages.sink.Texts(), (std::vector<std::string>{"Can't read " + source +
                                                                   " completely: it ended early or changed since it was opened!"}));
        EXPECT_FALSE(fs::exists(out));
    }

    // A picture of another size inside the range stops the copy.
    using namespace avitest;
    const Bytes odd = Serialize(Riff("AVI ", {List("hdrl", {Data("avih", Avih(176, 144)),
                                                             List("strl", {Data("strh", Strh("vids", "IYUV", 176, 144))})}),
                                              List("movi", {Data("00dc", Picture(176, 144, 1)), Data("00dc", Bytes(1001, 7)),
                                                            Data("00dc", Picture(176, 144, 2))})}));
    CAVI other;
    ASSERT_TRUE(other.LoadPicture(WriteFile(files.Path("odd.avi"), odd)));
    messages.sink.m_messages.clear();
    EXPECT_FALSE(other.SequenzTimecodeEinblenden(out, 94, 1, 3, nullptr));
    EXPECT_EQ(messages.sink.Texts(), (std::vector<std::string>{"Picture 2 holds 1001 bytes, but a 176 x 144 IYUV picture needs 38016!"}));
    EXPECT_FALSE(fs::exists(out));
    // Outside the range such a picture is copied as it is.
    ASSERT_TRUE(other.SequenzTimecodeEinblenden(out, 94, 3, 3, nullptr));
    EXPECT_EQ(ReadAll(out).size(), odd.size());
}

// A payload longer than a picture holds the picture in its first bytes: the
// strip goes there and the rest is copied unchanged, with or without a view.
TEST_F(Writer, LongerPayloadKeepsItsTail)
{
    using namespace avitest;
    const int w = 176, h = 144;
    const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
    Bytes longer = Picture(w, h, 1);
    for (int i = 0; i < 301; ++i) longer.push_back(static_cast<uint8_t>(i));
    const auto file = [&](const Bytes& second) {
        return Serialize(Riff("AVI ", {Hdrl(w, h), List("movi", {Data("00dc", Picture(w, h, 0)), Data("00dc", second)})}));
    };
    CAVI plain;
    ASSERT_TRUE(plain.LoadPicture(WriteFile(files.Path("plain.avi"), file(Picture(w, h, 1)))));
    ASSERT_TRUE(plain.SequenzTimecodeEinblenden(files.Path("plain out.avi"), 94, 1, 2, nullptr));
    const Bytes expected = ReadAll(files.Path("plain out.avi"));
    const size_t at = Payloads(plain)[1].first;

    CAVI avi;
    ASSERT_TRUE(avi.LoadPicture(WriteFile(files.Path("long.avi"), file(longer))));
    for (const bool view : {false, true}) {
        TestHost host;
        host.shows = view;
        const std::string out = files.Path(view ? "viewed.avi" : "long out.avi");
        ASSERT_TRUE(avi.SequenzTimecodeEinblenden(out, 94, 1, 2, &host)) << view;
        const Bytes b = ReadAll(out);
        ASSERT_EQ(b.size(), ReadAll(files.Path("long.avi")).size());
        EXPECT_TRUE(std::equal(expected.begin() + at, expected.begin() + at + frame, b.begin() + at)) << view;
        EXPECT_TRUE(std::equal(longer.begin() + frame, longer.end(), b.begin() + at + frame)) << view;
    }
    EXPECT_TRUE(messages.sink.m_messages.empty());
}

// The copy takes the target's place in one step: while it is written, the
// folder shows nothing new; a replaced file keeps its permissions; a link
// stays a link and its file gets the copy; a long name fits.
TEST_F(Writer, ReplacingTheTarget)
{
    Make({.width = 176, .height = 144, .pictures = 3});
    struct Watcher : TestHost {
        const Copy* files = nullptr;
        size_t othersSeen = 0;
        void RefreshTitleAndViews() override
        {
            TestHost::RefreshTitleAndViews();
            othersSeen = std::max(othersSeen, files->Others({"source.avi", "old.avi", "real.avi", "link.avi"}));
        }
    } watcher;
    watcher.files = &files;
    watcher.shows = false;
    const std::string old = avitest::WriteFile(files.Path("old.avi"), Bytes{1});
    ASSERT_EQ(chmod(old.c_str(), 0600), 0);
    ASSERT_TRUE(avi.SequenzTimecodeEinblenden(old, 94, 1, 3, &watcher));
    EXPECT_EQ(watcher.othersSeen, 0u);
    struct stat st {};
    ASSERT_EQ(stat(old.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const Bytes copy = ReadAll(old);
    EXPECT_EQ(copy.size(), ReadAll(source).size());

    const std::string real = avitest::WriteFile(files.Path("real.avi"), Bytes{2});
    fs::create_symlink("real.avi", files.Path("link.avi"));
    ASSERT_TRUE(avi.SequenzTimecodeEinblenden(files.Path("link.avi"), 94, 1, 3, nullptr));
    EXPECT_TRUE(fs::is_symlink(files.Path("link.avi")));
    EXPECT_EQ(ReadAll(real), copy);

    const std::string longName = files.Path(std::string(246, 'n') + ".avi");
    ASSERT_TRUE(avi.SequenzTimecodeEinblenden(longName, 94, 1, 3, nullptr));
    EXPECT_EQ(ReadAll(longName), copy);
    EXPECT_EQ(files.Others({"source.avi", "old.avi", "real.avi", "link.avi", std::string(246, 'n') + ".avi"}), 0u);
    EXPECT_TRUE(messages.sink.m_messages.empty());
}

// A stop that arrives after the last picture, while the copy goes to the
// device, still keeps the old target.
TEST_F(Writer, StopDuringTheFlushKeepsTheOldTarget)
{
    Make({.width = 176, .height = 144, .pictures = 3});
    struct LateStop : TestHost {
        void CheckClosing() override { m_bClosing = true; }
    } host;
    host.shows = false;
    const std::string old = avitest::WriteFile(files.Path("old.avi"), Bytes{1, 2});
    EXPECT_FALSE(avi.SequenzTimecodeEinblenden(old, 94, 1, 3, &host));
    EXPECT_EQ(host.refreshes, 3);
    EXPECT_EQ(ReadAll(old), (Bytes{1, 2}));
    EXPECT_EQ(files.Others({"source.avi", "old.avi"}), 0u);
}

// A file whose structure could not be read to its end is never copied as if
// its pictures were all there.
TEST_F(Writer, PartlyReadFileIsRefused)
{
    using namespace avitest;
    const Bytes pic = Picture(176, 144, 0);
    const std::string path = WriteFile(files.Path("rec.avi"), Serialize(Riff("AVI ", {Hdrl(176, 144), List("movi", {Data("00dc", pic), List("rec ", {Data("00dc", pic)}), Data("00dc", pic)})})));
    ASSERT_TRUE(avi.LoadPicture(path));
    EXPECT_EQ(avi.GetPictureCount(), 1);
    messages.sink.m_messages.clear();
    EXPECT_FALSE(avi.SequenzTimecodeEinblenden(files.Path("out.avi"), 94, 1, 1, nullptr));
    EXPECT_EQ(messages.sink.Texts(),
              (std::vector<std::string>{"Can't copy " + path +
                                        ": its structure could not be read to the end (LIST structure not supported!), so "
                                        "pictures after that point would get no strip!"}));
    EXPECT_FALSE(fs::exists(files.Path("out.avi")));
}

// A device that is always full is written directly and reports the failure.
TEST_F(Writer, FullDeviceReportsTheFailure)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "this machine has no /dev/full";
    Make({.width = 176, .height = 144, .pictures = 6});
    EXPECT_FALSE(avi.SequenzTimecodeEinblenden("/dev/full", 94, 1, 6, nullptr));
    ASSERT_FALSE(messages.sink.m_messages.empty());
    EXPECT_EQ(messages.sink.m_messages.back().text.rfind("Can't write /dev/full: ", 0), 0u);
}

TEST_F(Writer, FailedWritesLeaveNoPartialFile)
{
    Make({.width = 176, .height = 144, .pictures = 6});
    // A full disk while writing the temporary file: the old target survives, no part file stays.
    const std::string existing = avitest::WriteFile(files.Path("existing.avi"), Bytes{9});
    EXPECT_TRUE(WithFilesUnder100000Bytes([&] { return !avi.SequenzTimecodeEinblenden(existing, 94, 1, 6, nullptr); }));
    EXPECT_EQ(ReadAll(existing), Bytes{9});
    EXPECT_EQ(files.Others({"source.avi", "existing.avi"}), 0u);
}

// The copy with patches, laid over the copy or written in order: the same
// bytes through the kernel into a file (on tmpfs through a pipe too), from
// memory, and in turn into a pipe; every failure stops it with its reason.
TEST(PatchedCopy, LaysThePatchesOverTheCopyAndStopsOnAFault)
{
    Copy files;
    // A file system whose copies go through memory, for the spliced path.
    const bool haveShm = fs::is_directory("/dev/shm");
    const std::string shm = haveShm ? avitest::TempDir("/dev/shm") : "";
    Bytes data(300000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7 + i / 251);
    const std::string source = avitest::WriteFile(files.Path("source.bin"), data);
    constexpr int kItems = 60;
    // Item i: 300 bytes of i at 4,000 i + 100; item 7 a second patch too.
    // The maker's patches hold what an earlier item left: each is filled whole.
    const auto patchesOf = [](int item, CPatches& patches, int64_t shift = 0) {
        std::fill_n(patches.Add(4000 * item + 100 - shift, 300), 300, static_cast<unsigned char>(item));
        if (item == 7) std::copy_n("\1\2\3", 3, patches.Add(4000 * item + 3000, 3));
    };
    Bytes expected = data;
    for (int i = 0; i < kItems; ++i) {
        CPatches patches;
        patchesOf(i, patches);
        for (const BytePatch& patch : patches) std::copy(patch.bytes.begin(), patch.bytes.end(), expected.begin() + patch.pos);
    }
    const auto written = [](int) { return true; };
    using Result = CPatchedCopy::Result;
    using Order = CPatchedCopy::Order;

    CFileReader file;
    ASSERT_TRUE(file.Open(source));
    CMemoryBytes memory(data.data(), data.size());
    ASSERT_EQ(mkfifo(files.Path("pipe").c_str(), 0600), 0);
    for (const Order order : {Order::kOverTheCopy, Order::kInOrder})
        for (const std::string& target : {files.Path("copy.bin"), files.Path("pipe"), haveShm ? shm + "/copy.bin" : ""})
            for (IByteSource* from : {static_cast<IByteSource*>(&file), static_cast<IByteSource*>(&memory)}) {
                if (target.empty()) continue;
                const bool pipe = target == files.Path("pipe");
                SCOPED_TRACE(target + (order == Order::kInOrder ? " in order" : " over the copy") +
                             (from == &file ? " from a file" : " from memory"));
                Bytes piped;
                std::thread reader;
                if (pipe) reader = std::thread([&] { piped = avitest::ReadFile(target); });
                CFileWriter out;
                ASSERT_TRUE(out.Create(target));
                EXPECT_EQ(out.Seekable(), !pipe);
                if (haveShm && target.rfind(shm, 0) == 0) {
                    EXPECT_TRUE(out.CopiesThroughMemory());
                }
                EXPECT_EQ(CPatchedCopy::Run(*from, from->Length(), out, kItems,
                                            [&](int i, CPatches& p) { patchesOf(i, p); return true; }, written, order),
                          Result::kDone);
                ASSERT_TRUE(out.Close());
                if (pipe) reader.join();
                EXPECT_TRUE((pipe ? piped : avitest::ReadFile(target)) == expected);
            }

    struct Fault {
        const char* what;
        int64_t length;
        std::function<bool(int, CPatches&)> make;
        std::function<bool(int)> written;
        Result result;
        int writtenItems;         // items reported written before the stop, over the copy
        int writtenInOrder = -1;  // in order, when not the same
    };
    const auto make = [&](int i, CPatches& p) { patchesOf(i, p); return true; };
    const Fault faults[] = {
        {"the maker fails", 300000, [&](int i, CPatches& p) { return i < 10 && make(i, p); }, written,
         Result::kMakerFailed, 10},
        {"the caller stops", 300000, make, [](int i) { return i < 5; }, Result::kStopped, 5},
        {"a patch overlaps the one before", 300000,
         [&](int i, CPatches& p) {
             patchesOf(i, p, i == 3 ? 3801 : 0);
             return true;
         },
         written, Result::kOverlap, 3},
        {"a patch past the end", 200000, make, written, Result::kReadFailed, 50},
        // Over the copy the first piece finds the end; in order its turn does.
        {"the source shorter than its length", 400000, make, written, Result::kReadFailed, 0, kItems},
    };
    for (const Order order : {Order::kOverTheCopy, Order::kInOrder})
        for (const std::string& target : {files.Path("fault.bin"), haveShm ? shm + "/fault.bin" : ""})
            for (const Fault& f : faults) {
                if (target.empty()) continue;
                SCOPED_TRACE(target + (order == Order::kInOrder ? " in order: " : " over the copy: ") + f.what);
                CFileWriter out;
                ASSERT_TRUE(out.Create(target));
                int count = 0;
                EXPECT_EQ(CPatchedCopy::Run(file, f.length, out, kItems, f.make,
                                            [&](int i) {
                                                const bool go = f.written(i);
                                                count += go;
                                                return go;
                                            },
                                            order),
                          f.result);
                EXPECT_EQ(count, order == Order::kInOrder && f.writtenInOrder >= 0 ? f.writtenInOrder : f.writtenItems);
            }

    // A write that fails part of the way, through the pipe too, says why.
    for (const std::string& target : {files.Path("limit.bin"), haveShm ? shm + "/limit.bin" : ""}) {
        if (target.empty()) continue;
        SCOPED_TRACE(target);
        EXPECT_TRUE(WithFilesUnder100000Bytes([&] {
            CFileWriter out;
            return out.Create(target) &&
                   CPatchedCopy::Run(file, file.Length(), out, kItems, make, written, Order::kInOrder) ==
                       Result::kWriteFailed &&
                   out.m_strError == std::strerror(EFBIG);
        }));
    }
    if (haveShm) fs::remove_all(shm);
}

// In order the patches' memory goes back to the maker only once the file has
// it: many large patches, which the maker refills while the copy writes.
TEST(PatchedCopy, InOrderHandsPatchesBackOnlyOnceWritten)
{
    Copy files;
    const bool haveShm = fs::is_directory("/dev/shm");
    const std::string shm = haveShm ? avitest::TempDir("/dev/shm") : "";
    constexpr int kItems = 100;
    constexpr int64_t kStep = 160 << 10;
    constexpr size_t kPatch = 64 << 10;
    Bytes data(static_cast<size_t>(kItems * kStep));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i / 4093);
    const std::string source = avitest::WriteFile(files.Path("source.bin"), data);
    const auto at = [&](int item) { return item * kStep + 123; };
    Bytes expected = data;
    for (int i = 0; i < kItems; ++i) std::fill_n(expected.begin() + at(i), kPatch, static_cast<BYTE>(i ^ 0x5a));
    CFileReader file;
    ASSERT_TRUE(file.Open(source));
    for (const std::string& target : {files.Path("copy.bin"), haveShm ? shm + "/copy.bin" : ""}) {
        if (target.empty()) continue;
        SCOPED_TRACE(target);
        CFileWriter out;
        ASSERT_TRUE(out.Create(target));
        EXPECT_EQ(CPatchedCopy::Run(
                      file, file.Length(), out, kItems,
                      [&](int i, CPatches& p) {
                          std::fill_n(p.Add(at(i), kPatch), kPatch, static_cast<BYTE>(i ^ 0x5a));
                          return true;
                      },
                      [](int) { return true; }, CPatchedCopy::Order::kInOrder),
                  CPatchedCopy::Result::kDone);
        ASSERT_TRUE(out.Close());
        EXPECT_TRUE(avitest::ReadFile(target) == expected);
    }
    if (haveShm) fs::remove_all(shm);
}

// Over the copy, a maker that falls behind holds up neither the copy nor its
// own patches: the copy runs on to the end, and the late patches land over it.
TEST(PatchedCopy, CopiesOnWhileTheMakerIsBehind)
{
    Copy files;
    // Longer than one kernel copy of the copy's own, sparse so it costs little.
    constexpr int64_t kLength = int64_t{40} << 20;
    const std::string source = avitest::WriteFile(files.Path("source.bin"), Bytes(4096, 5));
    fs::resize_file(source, kLength);
    const std::string copy = files.Path("copy.bin");
    const int64_t at[] = {100, 200, kLength - 10};
    const auto make = [&](int i, CPatches& patches) {
        // Item 1 waits until the whole file is copied (bounded, so that a
        // copy that waits for the maker fails instead of hanging).
        for (int tries = 0; i == 1 && static_cast<int64_t>(fs::file_size(copy)) < kLength; ++tries) {
            if (tries == 20000) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::fill_n(patches.Add(at[i], 3), 3, static_cast<unsigned char>(i + 1));
        return true;
    };
    CFileReader file;
    ASSERT_TRUE(file.Open(source));
    CFileWriter out;
    ASSERT_TRUE(out.Create(copy));
    EXPECT_EQ(CPatchedCopy::Run(file, kLength, out, 3, make, [](int) { return true; }, CPatchedCopy::Order::kOverTheCopy),
              CPatchedCopy::Result::kDone);
    ASSERT_TRUE(out.Close());
    Bytes expected(4096, 5);
    expected.resize(static_cast<size_t>(kLength));
    for (int i = 0; i < 3; ++i) std::fill_n(expected.begin() + at[i], 3, static_cast<BYTE>(i + 1));
    EXPECT_TRUE(avitest::ReadFile(copy) == expected);
}

TEST(BurnCommand, UsageAndResult)
{
    Copy files;
    const std::string source = avitest::WriteFile(files.Path("clip_0001.avi"), avitest::MakeAvi({.width = 176, .height = 144, .pictures = 3}));
    const auto run = [](const std::string& args) {
        const int status = std::system((std::string(VANTREL_CLI) + " " + args + " 2>/dev/null >/dev/null").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("burn '" + source + "' --position 95"), 2);
    EXPECT_EQ(run("burn '" + source + "' --first 0"), 2);
    EXPECT_EQ(run("burn"), 2);
    EXPECT_EQ(run("burn '" + source + "' --bogus"), 2);
    EXPECT_EQ(run("burn '" + files.Path("absent.avi") + "'"), 1);
    // Ranges that name no picture of the file, empty names, numbers that are
    // not plain decimal digits: usage errors, nothing written.
    for (const char* options : {"--first 3 --last 2", "--first 4", "-o ''", "--first +2", "--first ' 2'", "--last 0x2"}) {
        EXPECT_EQ(run("burn '" + source + "' " + options), 2) << options;
        EXPECT_EQ(files.Others({"clip_0001.avi"}), 0u) << options;
    }
    EXPECT_EQ(run("burn '" + source + "' --first 2"), 0);
    EXPECT_TRUE(fs::exists(files.Path("clip with Time Code.avi")));
    EXPECT_EQ(run("burn '" + source + "' -o '" + source + "'"), 1);
    // After --, a name may start with a dash.
    fs::copy_file(source, files.Path("-dash.avi"));
    EXPECT_EQ(run("burn -o '" + files.Path("dashed.avi") + "' -- -dash.avi"), 1);  // not in this folder
    EXPECT_EQ(run("burn -o '" + files.Path("dashed.avi") + "' -- '" + files.Path("-dash.avi") + "'"), 0);
    EXPECT_TRUE(fs::exists(files.Path("dashed.avi")));
}

#include "ffmpeg.h"

// A file written by ffmpeg, copied with strips: same length, ffmpeg still
// decodes every picture, and outside the strip every sample is the source's.
TEST(WriterOutsideTruth, FfmpegFileKeepsEverythingButTheStrip)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    Copy files;
    const int w = 720, h = 576, pictures = 12;
    const std::string source = avitest::FfmpegAvi(files.Path("src.avi"), w, h, pictures, true);
    CAVI avi;
    ASSERT_TRUE(avi.LoadPicture(source));
    ASSERT_EQ(avi.GetPictureCount(), pictures);
    const std::string out = files.Path("out.avi");
    ASSERT_TRUE(avi.SequenzTimecodeEinblenden(out, 94, 1, pictures, nullptr));
    EXPECT_EQ(fs::file_size(out), fs::file_size(source));

    const Bytes a = avitest::FfmpegDecode(source), b = avitest::FfmpegDecode(out);
    const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
    ASSERT_EQ(a.size(), frame * pictures);
    ASSERT_EQ(b.size(), a.size());
    // The strip covers columns 114..605 and lines 535..546, chroma the blocks over them.
    const auto inStrip = [](int x, int y, int scale) {
        return x >= 114 / scale && x <= 605 / scale && y >= 535 / scale && y <= 546 / scale;
    };
    for (int p = 0; p < pictures; ++p) {
        const uint8_t* sa = &a[p * frame];
        const uint8_t* sb = &b[p * frame];
        size_t differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                differing += !inStrip(x, y, 1) && sa[y * w + x] != sb[y * w + x];
        for (int c = 0; c < 2; ++c)
            for (int y = 0; y < h / 2; ++y)
                for (int x = 0; x < w / 2; ++x) {
                    const size_t i = static_cast<size_t>(w) * h + c * (w / 2) * (h / 2) + y * (w / 2) + x;
                    differing += !inStrip(x, y, 2) && sa[i] != sb[i];
                }
        EXPECT_EQ(differing, 0u) << "picture " << p + 1;
        const Strip s = DecodeAt(sb, w, 114, 535, 12);
        EXPECT_EQ(s.number, p + 1);
        EXPECT_EQ(s.flag, p + 1 == pictures);
    }
}
