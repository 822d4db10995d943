// The walk over the RIFF chunks and the loading of pictures, on files built in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "avi/block_reader.h"
#include "avi_fixture.h"
#include "platform/byte_source.h"

using namespace avitest;

namespace {

// Small AVI files are put together from chunk trees, turned into bytes by Serialize and handed to
// CAVI, either as a file in the test's own directory or as a buffer in memory. What comes back is
// checked at several levels: the linked picture records, the refusal as a value, the messages
// shown, and the planes after loading. Pictures are numbered from 1 but their content from seed 0,
// so picture k is expected to hold Picture(w, h, k - 1). The message sink adds up over a whole
// test, so loops that compare exact messages clear it before each case.
constexpr int kW = 8, kH = 4;

// One RIFF of form "AVI " around the given chunks; tests that need an AVIX part or another form
// call Serialize and Riff themselves.
Bytes AviFile(std::vector<Chunk> chunks) { return Serialize(Riff("AVI ", std::move(chunks))); }

// Picture i of the list has the content of seed + i, which lets a test tell which one was read. An
// 8 x 4 picture takes 32 luma and twice 8 chroma bytes, 48 in all, the figure that the payload
// cases below are built around.
Chunk Movi(int pictures, int seed = 0)
{
    std::vector<Chunk> chunks;
    for (int i = 0; i < pictures; ++i) chunks.push_back(Data("00dc", Picture(kW, kH, seed + i)));
    return List("movi", chunks);
}

// A header list with its own avih size and rcFrame.
Chunk SizedHdrl(uint32_t avihW, uint32_t avihH, uint16_t frameW, uint16_t frameH)
{
    // The strf stays at 8 x 4 whatever is passed in, so a different size found by the walk must
    // have come from avih or rcFrame.
    return List("hdrl", {Data("avih", Avih(avihW, avihH)),
                         List("strl", {Data("strh", Strh("vids", "IYUV", frameW, frameH)),
                                       Data("strf", StrfVideo(kW, kH))})});
}

}  // namespace

TEST_F(AviTest, CommonLayoutGivesEveryPictureAndTheAvihSize)
{
    const Bytes file = MakeAvi({.width = 64, .height = 48, .pictures = 5});
    CAVI avi;
    EXPECT_EQ(avi.OpenGraphicFile(Write(file)), 1);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(avi.m_nWidth, 64);
    EXPECT_EQ(avi.m_nHeight, 48);
    EXPECT_EQ(avi.m_nLastPicture, 5);
    EXPECT_EQ(avi.m_nPictureCount, 5);
    EXPECT_EQ(avi.m_nRiffCount, 1);
    EXPECT_FALSE(avi.m_bAudio);
    const auto records = Records(avi);
    ASSERT_EQ(records.size(), 5u);
    // PayloadOf cuts the file at the recorded position and size, so a record that pointed at the
    // 8-byte chunk header instead of the payload would fail here.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(PayloadOf(file, *records[k]), Picture(64, 48, k)) << "picture " << k + 1;
}

// Every refusal of the walk: exactly one message, and the pictures recorded
// before it stay.
TEST_F(AviTest, WalkRefusesWithItsMessage)
{
    const Chunk hdrl = Hdrl(kW, kH);
    const Bytes pic = Picture(kW, kH, 0);
    // Two pictures follow the header in these files, so an expected count of 0 means that the walk
    // stopped at the header, not that there was nothing to find.
    const auto withHandler = [&](const std::string& handler) { return AviFile({Hdrl(kW, kH, handler), Movi(2)}); };
    // The last field counts the pictures found before the refusal, not those in the file: with an
    // unknown chunk after two of three pictures it is 2.
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
        int pictures;
    };
    // Walked from a file and from memory: the same refusal, told only as a value.
    const Case cases[] = {
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "File is not a RIFF (AVI) container!", 0},
        {"text file", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "File is not a RIFF (AVI) container!", 0},
        {"WAVE", Serialize(Riff("WAVE", {Data("fmt ", Bytes(16, 0))})),
         "File is a WAVE container for audio only, no AVI!", 0},
        {"other form", Serialize(Riff("AVI2", {hdrl, Movi(2)})), "File is not an AVI container!", 0},
        {"form cut short", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V'}, "File is not an AVI container!", 0},
        {"hdrl without avih", AviFile({List("hdrl", {Data("strh", Strh("vids", "IYUV"))}), Movi(2)}),
         "AVI Header structure not found!", 0},
        {"strl without strh",
         AviFile({List("hdrl", {Data("avih", Avih(kW, kH)), List("strl", {Data("strf", StrfVideo(kW, kH))})}), Movi(2)}),
         "LIST structure not supported!", 0},
        {"RV24", withHandler("RV24"), "RGB24 format not supported!", 0},
        {"HFYU", withHandler("HFYU"), "HUF-YUV format not supported!", 0},
        {"lower-case iyuv", withHandler("iyuv"), "Data format 'iyuv' not supported!", 0},
        {"MJPG", withHandler("MJPG"), "Data format 'MJPG' not supported!", 0},
        {"unprintable handler", withHandler(std::string("\0\x1b[2", 4)), "Data format '\\x00\\x1b[2' not supported!", 0},
        {"text stream",
         AviFile({List("hdrl", {Data("avih", Avih(kW, kH)), List("strl", {Data("strh", Strh("txts", "IYUV"))})}), Movi(2)}),
         "Data not supported!", 0},
        {"palette change", AviFile({hdrl, List("movi", {Data("00dc", pic), Data("00pc", Bytes(4, 0)), Data("00dc", pic)})}),
         "Pallette change not supported!", 1},
        {"rec list", AviFile({hdrl, List("movi", {Data("00dc", pic), List("rec ", {Data("00dc", pic)}), Data("00dc", pic)})}),
         "LIST structure not supported!", 1},
        {"unknown chunk in movi",
         AviFile({hdrl, List("movi", {Data("00dc", pic), Data("00dc", pic), Data("zzzz", Bytes(4, 0)), Data("00dc", pic)})}),
         "LIST structure not supported!", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the exact comparison below would also see the messages of the cases before.
        m_sink.m_messages.clear();
        CAVI avi;
        // The result is 1 even for a refused file: it says that the file could be opened, and the
        // refusal has to be taken from the messages or from m_walkError.
        EXPECT_EQ(avi.OpenGraphicFile(Write(c.file)), 1);
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(avi.m_nLastPicture, c.pictures);
        EXPECT_EQ(Records(avi).size(), static_cast<size_t>(c.pictures));
        EXPECT_EQ(avi.m_walkError.text, c.message);

        // Cleared again, because the walk over the file has just left its message and the one from
        // memory has to leave none.
        m_sink.m_messages.clear();
        CAVI fromMemory;
        fromMemory.SetBytes(std::make_shared<CMemoryBytes>(c.file.data(), c.file.size()));
        // Walk hands back its refusal and shows nothing, while OpenGraphicFile shows it. The name
        // given here is not opened, since bytes have been set.
        const AviError refusal = fromMemory.Walk("memory.avi");
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(refusal.text, c.message);
        // The table holds no kind, so the walk over the file serves as the reference here; fixed
        // kinds are checked in the next test.
        EXPECT_EQ(refusal.kind, avi.m_walkError.kind);
        EXPECT_EQ(fromMemory.m_walkError.text, c.message);
        EXPECT_EQ(Records(fromMemory).size(), static_cast<size_t>(c.pictures));
    }
}

// The refusals carry a kind for callers that tell them apart.
TEST_F(AviTest, WalkRefusalsHaveTheirKind)
{
    using Kind = AviError::Kind;
    struct Case {
        const char* name;
        Bytes file;
        Kind kind;
    };
    // The kinds separate three situations: data of another type altogether, an AVI whose structure
    // lacks a required part, and a well-formed AVI in a format that is not taken.
    const Case cases[] = {
        {"not RIFF", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, Kind::kNotAvi},
        {"WAVE", Serialize(Riff("WAVE", {Data("fmt ", Bytes(16, 0))})), Kind::kNotAvi},
        {"hdrl without avih", AviFile({List("hdrl", {Data("strh", Strh("vids", "IYUV"))}), Movi(2)}), Kind::kMalformed},
        {"MJPG", AviFile({Hdrl(kW, kH, "MJPG"), Movi(2)}), Kind::kUnsupported},
        {"whole", AviFile({Hdrl(kW, kH), Movi(2)}), Kind::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAVI avi;
        EXPECT_EQ(avi.Walk(Write(c.file)).kind, c.kind);
    }
    CAVI avi;
    const AviError missing = avi.Walk(m_dir + "/missing.avi");
    EXPECT_EQ(missing.kind, Kind::kCannotOpen);
    EXPECT_EQ(missing.text, "Can't open graphic file!");
    // When the file cannot be opened no walk takes place, so m_walkError stays empty and the
    // returned value alone tells of the failure.
    EXPECT_FALSE(avi.m_walkError);
    EXPECT_TRUE(Messages().empty());
}

// Open shows nothing: it gives its own refusal, the walk's stays beside it.
TEST_F(AviTest, OpenGivesItsRefusalAsAValue)
{
    using Kind = AviError::Kind;
    const Bytes pic = Picture(kW, kH, 0);
    Bytes cutInPicture1 = AviFile({Hdrl(kW, kH), Movi(1)});
    // The picture is the last thing in the file, so its chunk still claims 48 bytes while 43 are
    // left. The walk goes by the claim and has no objection; the fault comes out when Open reads
    // the picture.
    cutInPicture1.resize(cutInPicture1.size() - 5);
    const Chunk paletteAfterOne = List("movi", {Data("00dc", pic), Data("00pc", Bytes(4, 0)), Data("00dc", pic)});
    // Two texts are needed because the walk and Open can both refuse the same file. With the odd
    // size, picture 1 is recorded, the palette change ends the walk, and Open then turns down 5 x
    // 4; neither text may replace the other.
    struct Case {
        const char* name;
        Bytes file;
        bool opened;
        Kind kind;
        std::string text, walk;
    };
    // The cases also fix the order of the checks. An empty file has size 0 x 0 but is reported as
    // having no pictures, so the count comes before the size. The 16386 x 2 file holds 48 bytes
    // where 49158 would be needed, but is refused for its size, so the size comes before the
    // payload.
    const Case cases[] = {
        {"whole", AviFile({Hdrl(kW, kH), Movi(2)}), true, Kind::kNone, "", ""},
        {"empty", Bytes{}, false, Kind::kNoPictures, "", ""},
        {"no movi", AviFile({Hdrl(kW, kH)}), false, Kind::kNoPictures, "", ""},
        {"refused before picture 1", AviFile({Hdrl(kW, kH, "RV24"), Movi(2)}), false, Kind::kNoPictures, "",
         "RGB24 format not supported!"},
        {"refused after picture 1", AviFile({Hdrl(kW, kH), paletteAfterOne}), true, Kind::kNone, "",
         "Pallette change not supported!"},
        {"refused after picture 1 of an odd size", AviFile({SizedHdrl(5, 4, 0, 0), paletteAfterOne}), false,
         Kind::kUnsupported, "Picture size 5 x 4 not supported: IYUV needs an even width and height!",
         "Pallette change not supported!"},
        {"too large", AviFile({SizedHdrl(16386, 2, 0, 0), Movi(1)}), false, Kind::kUnsupported,
         "Picture size 16386 x 2 not supported: width and height must be 1 to 16384 pixels!", ""},
        {"payload too short", AviFile({Hdrl(kW, kH), List("movi", {Data("00dc", Bytes(47, 9))})}), false,
         Kind::kMalformed, "Picture 1 holds 47 bytes, but a 8 x 4 IYUV picture needs 48!", ""},
        {"cut in picture 1", cutInPicture1, false, Kind::kTruncated,
         "Picture 1 cannot be read whole: the file ends early or cannot be read!", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAVI avi;
        // Starts out filled, so that the successful cases show that Open resets both kind and
        // text.
        AviError refusal{Kind::kCannotOpen, "left over"};
        EXPECT_EQ(avi.Open(Write(c.file), refusal), c.opened ? 1 : 0);
        EXPECT_EQ(refusal.kind, c.kind);
        EXPECT_EQ(refusal.text, c.text);
        // The refusal of the walk is kept even where Open succeeds: after a palette change behind
        // picture 1 the file opens with that one picture.
        EXPECT_EQ(avi.m_walkError.text, c.walk);
        EXPECT_TRUE(Messages().empty());
    }
    CAVI avi;
    AviError refusal;
    EXPECT_EQ(avi.Open(m_dir + "/missing.avi", refusal), 0);
    EXPECT_EQ(refusal.kind, Kind::kCannotOpen);
    EXPECT_EQ(refusal.text, "Can't open graphic file!");
    EXPECT_TRUE(Messages().empty());
}

// Loading shows the walk's refusal, then Open's; a file without pictures
// shows nothing and says so in its value, for the document's own words.
TEST_F(AviTest, LoadingShowsEachRefusalOnceAndKeepsItsValue)
{
    using Kind = AviError::Kind;
    const Bytes pic = Picture(kW, kH, 0);
    const Chunk paletteAfterOne = List("movi", {Data("00dc", pic), Data("00pc", Bytes(4, 0)), Data("00dc", pic)});
    struct Case {
        const char* name;
        Bytes file;
        Kind kind;
        std::vector<std::string> messages;
    };
    // The RV24 file gives kUnsupported here, where Open by itself gives kNoPictures: when a
    // refused walk leaves no pictures, m_loadError takes the walk's reason. After a refusal behind
    // picture 1 the load succeeds, so the kind is kNone although a message was shown.
    const Case cases[] = {
        {"empty", Bytes{}, Kind::kNoPictures, {}},
        {"refused before picture 1", AviFile({Hdrl(kW, kH, "RV24"), Movi(2)}), Kind::kUnsupported,
         {"RGB24 format not supported!"}},
        {"refused after picture 1", AviFile({Hdrl(kW, kH), paletteAfterOne}), Kind::kNone,
         {"Pallette change not supported!"}},
        {"refused after picture 1 of an odd size", AviFile({SizedHdrl(5, 4, 0, 0), paletteAfterOne}),
         Kind::kUnsupported,
         {"Pallette change not supported!", "Picture size 5 x 4 not supported: IYUV needs an even width and height!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_sink.m_messages.clear();
        CAVI avi;
        EXPECT_EQ(avi.LoadPicture(Write(c.file)), c.kind == Kind::kNone ? 1 : 0);
        EXPECT_EQ(avi.m_loadError.kind, c.kind);
        // The comparison covers the order too: the walk's message has to come before the one about
        // the size.
        EXPECT_EQ(Messages(), c.messages);
    }
}

// A result of 0 from OpenGraphicFile means that the file could not be opened, as opposed to the 1
// it gives for a file that opens and is then refused.
TEST_F(AviTest, FileThatCannotBeOpenedGivesZero)
{
    CAVI avi;
    EXPECT_EQ(avi.OpenGraphicFile(m_dir + "/missing.avi"), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Can't open graphic file!"});
    EXPECT_EQ(avi.LoadPicture(m_dir + "/missing.avi"), 0);
    EXPECT_EQ(avi.m_nLastPicture, 0);
}

// A file of no bytes is not reported as something other than RIFF, unlike a short text file. The
// walk ends quietly with no pictures, and the failure shows first in the result of LoadPicture.
TEST_F(AviTest, EmptyFileGivesNoPicturesAndNoMessage)
{
    const std::string path = Write({});
    CAVI avi;
    EXPECT_EQ(avi.OpenGraphicFile(path), 1);
    EXPECT_EQ(avi.m_nLastPicture, 0);
    EXPECT_EQ(avi.LoadPicture(path), 0);
    EXPECT_TRUE(Messages().empty());
}

// The file fails on two counts, its handler and its lack of recorded pictures, but the user is
// told the cause and not also the consequence.
TEST_F(AviTest, LoadingAFileWithoutPicturesFailsAfterTheWalksMessageOnly)
{
    CAVI avi;
    EXPECT_EQ(avi.LoadPicture(Write(AviFile({Hdrl(kW, kH, "RV24"), Movi(2)}))), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"RGB24 format not supported!"});
}

TEST_F(AviTest, ChunksOfSizeZeroTakeNoNumber)
{
    // An empty 00pc passes here, while one with 4 bytes of data ends the walk in the refusal
    // tests. The 00db chunk is taken as a picture just as 00dc is.
    const Bytes file = AviFile({Hdrl(kW, kH), List("movi", {Data("00dc", Picture(kW, kH, 0)), Data("00dc", {}),
                                                           Data("00pc", {}), Data("00db", Picture(kW, kH, 2))})});
    CAVI avi;
    avi.OpenGraphicFile(Write(file));
    EXPECT_TRUE(Messages().empty());
    const auto records = Records(avi);
    ASSERT_EQ(records.size(), 2u);
    // The fourth chunk becomes picture 2, since the two empty ones between take no number.
    EXPECT_EQ(PayloadOf(file, *records[1]), Picture(kW, kH, 2));
}

TEST_F(AviTest, OpenDmlRiffsAreNumberedOnAndTheirIndexesSkipped)
{
    const auto pic = [](int k) { return Data("00dc", Picture(kW, kH, k)); };
    // The index chunks hold nothing but zeros, so the pictures can be found by stepping through
    // the movi lists alone. Seeds 0 and 1 lie in the first RIFF, 2 in the second, 3 and 4 in the
    // third, and the numbering has to run on across them. Lists and chunks that carry no pictures,
    // such as INFO, odml and JUNK, are put in between to be passed over.
    const Bytes file = Serialize({
        Riff("AVI ", {List("hdrl", {Data("avih", Avih(kW, kH)),
                                    List("strl", {Data("strh", Strh("vids", "I420", kW, kH)), Data("strf", StrfVideo(kW, kH)),
                                                  Data("indx", Bytes(24 + 32, 0))}),
                                    List("odml", {Data("dmlh", Bytes(248, 0))})}),
                      List("INFO", {Data("ISFT", Bytes{'t', 'e', 's', 't', 0})}), Data("JUNK", Bytes(13, 0)),
                      List("movi", {Data("ix00", Bytes(40, 0)), pic(0), pic(1)}), Data("idx1", Bytes(32, 0))}),
        Riff("AVIX", {List("movi", {Data("ix00", Bytes(40, 0)), pic(2)})}),
        Riff("AVIX", {List("movi", {pic(3), Data("ix01", Bytes(40, 0)), pic(4), Data("JUNK", Bytes(20, 0))})}),
    });
    CAVI avi;
    avi.OpenGraphicFile(Write(file));
    EXPECT_TRUE(Messages().empty());
    // The count includes the leading "AVI " RIFF: one and two AVIX make 3.
    EXPECT_EQ(avi.m_nRiffCount, 3);
    const auto records = Records(avi);
    ASSERT_EQ(records.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(PayloadOf(file, *records[k]), Picture(kW, kH, k)) << "picture " << k + 1;
}

// Only the video stream's chunks are pictures; every stream's standard
// index chunk (ix00 ... ix99) is stepped over, as OpenDML files with two or
// more audio tracks have them.
TEST_F(AviTest, OnlyTheVideoStreamsChunksArePictures)
{
    // Built by count, because a string made from a literal of zero bytes would end at the first
    // one.
    const std::string none(4, '\0');
    const auto strl = [](const std::string& type, const std::string& handler) {
        return List("strl", {Data("strh", Strh(type, handler, kW, kH)), Data("strf", StrfVideo(kW, kH))});
    };
    // A stream's number is its place in the header list: 0 is audio, 1 the IYUV video, 2 audio and
    // 3 a second video. The MJPG handler of stream 3 would be refused in a file where it is the
    // sole video stream, but behind an accepted one it does no harm.
    const Chunk hdrl = List("hdrl", {Data("avih", Avih(kW, kH)), strl("auds", none), strl("vids", "IYUV"),
                                     strl("auds", none), strl("vids", "MJPG")});
    const auto pic = [](int k) { return Data("01dc", Picture(kW, kH, k)); };
    // Seeds 9 and 8 mark the chunks to be left out: 03dc belongs to the second video and 00dc to
    // an audio stream. A walk that went by the letters "dc" without the stream number would record
    // six pictures instead of four.
    const Bytes file = Serialize({
        Riff("AVI ", {hdrl, List("movi", {Data("ix00", Bytes(40, 0)), Data("ix01", Bytes(40, 0)), pic(0),
                                          Data("00wb", Bytes(20, 1)), Data("03dc", Picture(kW, kH, 9)), pic(1)})}),
        Riff("AVIX", {List("movi", {Data("ix02", Bytes(40, 0)), Data("ix03", Bytes(40, 0)), pic(2),
                                    Data("02wb", Bytes(20, 1)), Data("00dc", Picture(kW, kH, 8)), pic(3)})}),
    });
    CAVI avi;
    avi.OpenGraphicFile(Write(file));
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(avi.m_walkError);
    const auto records = Records(avi);
    ASSERT_EQ(records.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(PayloadOf(file, *records[k]), Picture(kW, kH, k));
}

TEST_F(AviTest, AudioStreamIsAcceptedAndIgnored)
{
    // The extra AVIX RIFF makes sure that audio chunks do not disturb the numbering across a RIFF
    // boundary either.
    const Bytes file = MakeAvi({.width = kW, .height = kH, .pictures = 4, .audio = true, .avixRiffs = 1});
    CAVI avi;
    avi.OpenGraphicFile(Write(file));
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(avi.m_bAudio);
    const auto records = Records(avi);
    ASSERT_EQ(records.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(PayloadOf(file, *records[k]), Picture(kW, kH, k));
}

// Odd chunks are followed by a pad byte at every level.
TEST_F(AviTest, PadBytesAfterOddChunksAreSteppedOver)
{
    // One byte more gives the strf an odd size, so a pad byte is needed inside strl as well.
    Bytes strf = StrfVideo(kW, kH);
    strf.push_back(0);
    Bytes odd = Picture(kW, kH, 1);
    odd.push_back(0x55);
    // RIFF follows a chunk of odd size with one byte that the size field does not count. Odd
    // chunks stand here in hdrl, strl, movi and directly in the RIFF; a walk that missed the pad
    // byte at one of these levels would read the following chunk header from the wrong place.
    const Bytes file = AviFile({List("hdrl", {Data("avih", Avih(kW, kH)), Data("JUNK", Bytes(3, 0)),
                                              List("strl", {Data("strh", Strh("vids", "IYUV")), Data("strf", strf)})}),
                                Data("JUNK", Bytes(5, 0)),
                                List("movi", {Data("00dc", Picture(kW, kH, 0)), Data("00dc", odd), Data("01wb", Bytes(3, 0)),
                                              Data("00dc", Picture(kW, kH, 2))})});
    CAVI avi;
    avi.OpenGraphicFile(Write(file));
    EXPECT_TRUE(Messages().empty());
    const auto records = Records(avi);
    ASSERT_EQ(records.size(), 3u);
    // The record covers the chunk's own 49 bytes, without the pad byte behind them.
    EXPECT_EQ(PayloadOf(file, *records[1]), odd);
    EXPECT_EQ(PayloadOf(file, *records[2]), Picture(kW, kH, 2));
}

// A chunk needs more than 16 bytes of its movi list from its start on.
TEST_F(AviTest, ChunkInTheLast16BytesOfMoviIsNotRecorded)
{
    // The chunk header takes 8 bytes. A payload of 8 therefore leaves exactly 16 bytes of the
    // list, counted from the start of the chunk, and is passed over; a payload of 9 goes beyond 16
    // and is recorded.
    for (const auto& [payload, pictures] : {std::pair{8, 1}, std::pair{9, 2}}) {
        SCOPED_TRACE(payload);
        const Bytes file = AviFile({Hdrl(kW, kH), List("movi", {Data("00dc", Picture(kW, kH, 0)),
                                                                Data("00dc", Bytes(static_cast<size_t>(payload), 1))})});
        CAVI avi;
        avi.OpenGraphicFile(Write(file));
        EXPECT_EQ(avi.m_nLastPicture, pictures);
    }
}

TEST_F(AviTest, PictureSizeComesFromAvihAndLargerRcFrame)
{
    // Width and height are each the larger of the two headers' values, chosen separately: avih 8 x
    // 4 with rcFrame 16 x 2 gives 16 x 4, a size that neither header states.
    struct Case {
        uint32_t avihW, avihH;
        uint16_t frameW, frameH;
        int width, height;
    };
    const Case cases[] = {
        {kW, kH, 0, 0, kW, kH},       // rcFrame left empty
        {0, 0, kW, kH, kW, kH},       // avih left empty
        {kW, kH, 16, 2, 16, kH},      // a larger rcFrame side wins
        {16, 8, kW, kH, 16, 8},       // a smaller one does not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.avihW << "x" << c.avihH << " " << c.frameW << "x" << c.frameH);
        CAVI avi;
        // The walk alone is enough here. Loading would refuse some of these files, since 16 x 8
        // needs 192 bytes and the stored picture has 48.
        avi.OpenGraphicFile(Write(AviFile({SizedHdrl(c.avihW, c.avihH, c.frameW, c.frameH), Movi(1)})));
        EXPECT_EQ(avi.m_nWidth, c.width);
        EXPECT_EQ(avi.m_nHeight, c.height);
    }
}

TEST_F(AviTest, SecondWalkDoesNotDoubleTheRecords)
{
    CAVI avi;
    const std::string path = Write(MakeAvi({.width = kW, .height = kH, .pictures = 3}));
    ASSERT_EQ(avi.LoadPicture(path), 1);
    // The same object walks again with its list already filled. It has to start from an empty list
    // and a count of zero, otherwise there would be 6 records.
    avi.OpenGraphicFile(path);
    EXPECT_EQ(avi.m_nLastPicture, 3);
    EXPECT_EQ(Records(avi).size(), 3u);
}

TEST_F(AviTest, LoadShowsFirstPictureAndGotoAnyOther)
{
    const Bytes file = MakeAvi({.width = 64, .height = 48, .pictures = 5, .audio = true});
    CAVI avi;
    ASSERT_EQ(avi.LoadPicture(Write(file)), 1);
    EXPECT_EQ(avi.m_nPicture, 1);
    EXPECT_EQ(avi.m_nFirstPicture, 1);
    ASSERT_NE(avi.m_ppMatrix, nullptr);
    EXPECT_TRUE(PlanesHold(avi, Picture(64, 48, 0)));
    // Picture 4 has the content of seed 3.
    ASSERT_EQ(avi.GotoPicture(4), 1);
    EXPECT_EQ(avi.m_nPicture, 4);
    EXPECT_TRUE(PlanesHold(avi, Picture(64, 48, 3)));
    // NextPicture goes on from the current number, here from 4 to 5, the last picture of the file.
    EXPECT_EQ(avi.NextPicture(1), 1);
    EXPECT_TRUE(PlanesHold(avi, Picture(64, 48, 4)));
    EXPECT_TRUE(Messages().empty());
    const std::string format = avi.GetFormatText();
    EXPECT_TRUE(format.ends_with(", YUV 4:2:0")) << format;
}

TEST_F(AviTest, GotoOutsideTheFileGivesZeroSilently)
{
    CAVI avi;
    ASSERT_EQ(avi.LoadPicture(Write(MakeAvi({.width = kW, .height = kH, .pictures = 3}))), 1);
    ASSERT_EQ(avi.GotoPicture(2), 1);
    // Kept to show that a refused jump leaves the planes themselves in place, not merely planes
    // with equal content.
    const WORD* y = avi.m_pY;
    // The range is 1 to m_nLastPicture, so with three pictures 0 and 4 are the nearest numbers
    // outside it.
    EXPECT_EQ(avi.GotoPicture(0), 0);
    EXPECT_EQ(avi.GotoPicture(4), 0);
    EXPECT_EQ(avi.GotoPicture(-1), 0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(avi.m_nPicture, 2);
    EXPECT_EQ(avi.m_pY, y);
}

TEST_F(AviTest, EveryLoadReadsTheFileAgain)
{
    CAVI avi;
    const std::string path = Write(MakeAvi({.width = kW, .height = kH, .pictures = 2}));
    ASSERT_EQ(avi.LoadPicture(path), 1);
    Bytes changed = MakeAvi({.width = kW, .height = kH, .pictures = 2});
    const Bytes first = Picture(kW, kH, 0), other = Picture(kW, kH, 7);
    // The bytes of picture 1 are overwritten where they stand, so the file keeps its length and
    // the positions recorded by the first walk still fit.
    const auto at = std::search(changed.begin(), changed.end(), first.begin(), first.end());
    std::copy(other.begin(), other.end(), at);
    Write(changed);
    // Leaving picture 1 and coming back makes the next call a real change of picture; it has to
    // find the new bytes in the file and not the ones loaded at first.
    ASSERT_EQ(avi.GotoPicture(2), 1);
    ASSERT_EQ(avi.GotoPicture(1), 1);
    EXPECT_TRUE(PlanesHold(avi, other));
}

// A picture that cannot be shown as stored is refused with a message, and the
// picture shown before stays, planes and number.
TEST_F(AviTest, PictureThatCannotBeShownIsRefusedAndTheCurrentOneStays)
{
    const Bytes good = Picture(kW, kH, 0);
    Bytes truncated = AviFile({Hdrl(kW, kH), Movi(2)});
    // Picture 2 is last in the file, so 43 of its 48 bytes remain.
    truncated.resize(truncated.size() - 5);
    struct Case {
        const char* name;
        Bytes file;
        uint32_t recorded;  // the walk records the size the chunk claims
        std::string message;
    };
    // The two cases fail at different points. A chunk of 47 bytes is refused by its recorded size,
    // while the cut one claims the full 48, passes that check and fails when its bytes are read.
    const Case cases[] = {
        {"payload too short", AviFile({Hdrl(kW, kH), List("movi", {Data("00dc", good), Data("00dc", Bytes(47, 9))})}), 47,
         "Picture 2 holds 47 bytes, but a 8 x 4 IYUV picture needs 48!"},
        {"file ends inside the payload", truncated, 48,
         "Picture 2 cannot be read whole: the file ends early or cannot be read!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_sink.m_messages.clear();
        CAVI avi;
        // Loading succeeds because it reads picture 1 alone; the fault in picture 2 stays
        // unnoticed until it is asked for.
        ASSERT_EQ(avi.LoadPicture(Write(c.file)), 1);
        ASSERT_EQ(avi.m_nLastPicture, 2);
        EXPECT_EQ(Records(avi)[1]->m_nSize, c.recorded);
        const WORD* y = avi.m_pY;
        EXPECT_EQ(avi.GotoPicture(2), 0);
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(avi.m_nPicture, 1);
        // The same pointer, number and samples as before: a picture has to be checked and read
        // before it may replace the current one.
        EXPECT_EQ(avi.m_pY, y);
        EXPECT_TRUE(PlanesHold(avi, good));
    }
}

TEST_F(AviTest, GotoAfterTheFileIsGoneSaysSo)
{
    CAVI avi;
    const std::string path = Write(MakeAvi({.width = kW, .height = kH, .pictures = 2}));
    ASSERT_EQ(avi.LoadPicture(path), 1);
    std::filesystem::remove(path);
    // The records from the walk are still there, but the file is opened by name again for the
    // picture. On POSIX systems a file held open could still be read after its removal, so this
    // also shows that no open handle is used again between pictures.
    EXPECT_EQ(avi.GotoPicture(2), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Can't open graphic file!"});
    EXPECT_EQ(avi.m_nPicture, 1);
}

// Sizes from the headers are judged before the matrix or any plane is allocated.
TEST_F(AviTest, UnusablePictureSizeIsRefusedBeforeAllocation)
{
    struct Case {
        uint32_t width, height;
        std::string message;
    };
    // The last case has the largest size allowed and an even one, so it passes the checks on the
    // size itself. It is stopped by comparing the payload with 16384 x 16384 x 3 / 2 = 402653184
    // bytes.
    const Case cases[] = {
        {0, 0, "Picture size 0 x 0 not supported: width and height must be 1 to 16384 pixels!"},
        {16386, 2, "Picture size 16386 x 2 not supported: width and height must be 1 to 16384 pixels!"},
        {2, 20000, "Picture size 2 x 20000 not supported: width and height must be 1 to 16384 pixels!"},
        {5, 4, "Picture size 5 x 4 not supported: IYUV needs an even width and height!"},
        // A size the file is far too small to hold.
        {16384, 16384, "Picture 1 holds 48 bytes, but a 16384 x 16384 IYUV picture needs 402653184!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        m_sink.m_messages.clear();
        CAVI avi;
        EXPECT_EQ(avi.LoadPicture(Write(AviFile({SizedHdrl(c.width, c.height, 0, 0), Movi(2)}))), 0);
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
        // The object is new for each case, so a null matrix means that this load did not leave one
        // allocated.
        EXPECT_EQ(avi.m_ppMatrix, nullptr);
        EXPECT_FALSE(avi.HasYCbCrPlanes());
    }
}

// The example of a 4 x 2 picture: each chroma sample covers its 2 x 2 block.
TEST(AviUnpack, ChromaCoversItsTwoByTwoBlock)
{
    // Eight luma samples, then two for Cb (100, 110) and two for Cr (200, 210). Each is stored
    // times 256, so 100 becomes 25600. With 4 pixels in a row the first chroma sample covers
    // columns 0 and 1, the second columns 2 and 3, and both rows are the same.
    const BYTE data[12] = {0, 1, 2, 3, 4, 5, 6, 7, 100, 110, 200, 210};
    CAVI avi;
    // No file is walked here, so the size that a walk would have taken from the headers is set by
    // hand.
    avi.m_nWidth = 4;
    avi.m_nHeight = 2;
    ASSERT_EQ(avi.UnpackI420Planes(data, 4, 2), 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(avi.m_pY[i], i * 256);
    const std::vector<WORD> cb(avi.m_pCb, avi.m_pCb + 8), cr(avi.m_pCr, avi.m_pCr + 8);
    EXPECT_EQ(cb, (std::vector<WORD>{25600, 25600, 28160, 28160, 25600, 25600, 28160, 28160}));
    EXPECT_EQ(cr, (std::vector<WORD>{51200, 51200, 53760, 53760, 51200, 51200, 53760, 53760}));
}

// The refusals of ReadPicture, which GotoPicture shows from m_strError.
TEST_F(AviTest, ReadPictureRefusesWithoutReaderMatrixOrNumber)
{
    CAVI avi;
    ASSERT_EQ(avi.LoadPicture(Write(MakeAvi({.width = kW, .height = kH, .pictures = 2}))), 1);
    // A reader of the test's own, opened on the name that LoadPicture stored, so that ReadPicture
    // can be called directly with one wrong argument at a time and each text can be traced to its
    // cause.
    CBlockReader reader;
    ASSERT_EQ(reader.Open(avi.m_strFileName), 1);
    EXPECT_EQ(avi.ReadPicture(nullptr, avi.m_ppMatrix, 1, kW, kH), 0);
    EXPECT_EQ(avi.m_strError, "File not open!");
    EXPECT_EQ(avi.ReadPicture(&reader, nullptr, 1, kW, kH), 0);
    EXPECT_EQ(avi.m_strError, "No DIB memory allocated!");
    EXPECT_EQ(avi.ReadPicture(&reader, avi.m_ppMatrix, 0, kW, kH), 0);
    EXPECT_EQ(avi.m_strError, "Wrong picture number!");
    EXPECT_EQ(avi.ReadPicture(&reader, avi.m_ppMatrix, 2, kW, kH), 1);
    // Success clears the text that the refused call before it left behind.
    EXPECT_EQ(avi.m_strError, "");
    EXPECT_TRUE(PlanesHold(avi, Picture(kW, kH, 1)));
    reader.Close();
}

// Files that once made the loader misbehave, kept as they were found.
TEST_F(AviTest, RegressionFilesAreRefusedCleanly)
{
    struct Case {
        const char* file;
        std::string message;
    };
    const Case cases[] = {
        // Claimed 16384 x 16384 in 336 bytes: the 805 MB matrix was allocated and filled before picture 1 failed.
        {"avi_huge_size_tiny_file.avi", "Picture 1 holds 48 bytes, but a 16384 x 16384 IYUV picture needs 402653184!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        m_sink.m_messages.clear();
        CAVI avi;
        EXPECT_EQ(avi.LoadPicture(std::string(VANTREL_TEST_DATA) + "/" + c.file), 0);
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
        // No matrix may be left behind: the 48 bytes of the chunk already rule out the claimed
        // size.
        EXPECT_EQ(avi.m_ppMatrix, nullptr);
    }
}

// A buffer reads as a file of the same bytes does, by itself and under the
// block reader: short at the end, nothing past it, -1 for a negative place.
TEST_F(AviTest, MemoryBytesReadAsAFileOfTheSameBytes)
{
    // Three whole blocks and a part of one, so that the block reader also meets a last block that
    // is not full.
    Bytes bytes(3 * CBlockReader::kBlockSize + 100);
    // With i * 7 alone the bytes would repeat every 256, and a read from the wrong place could go
    // unnoticed; the slowly growing i / 251 breaks that repetition.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const std::string path = Write(bytes);
    const int64_t length = static_cast<int64_t>(bytes.size());
    CFileReader file;
    ASSERT_TRUE(file.Open(path));
    CMemoryBytes memory(bytes.data(), bytes.size());
    EXPECT_EQ(memory.Length(), file.Length());
    EXPECT_EQ(memory.Descriptor(), -1);
    struct Case {
        int64_t pos, count;
    };
    // No results are listed, since the file reader supplies them. The reads cover a count of zero,
    // a read that runs over the end, one that starts at the end or behind it, a negative position
    // and a negative count.
    const Case reads[] = {{0, 0},          {0, 10},         {4090, 12},         {length - 5, 10}, {length, 1},
                          {length + 9, 5}, {-1, 4},         {0, -1},            {0, length},      {1, length + 100}};
    for (const Case& c : reads) {
        SCOPED_TRACE(std::to_string(c.pos) + " " + std::to_string(c.count));
        // One byte more than asked for, zero in both buffers, so that comparing them whole also
        // reveals a reader that writes one byte too many. The maximum keeps a negative count from
        // turning into an enormous size.
        Bytes a(static_cast<size_t>(std::max<int64_t>(c.count, 0)) + 1, 0), b = a;
        const int64_t n = file.ReadAt(c.pos, a.data(), c.count);
        EXPECT_EQ(memory.ReadAt(c.pos, b.data(), c.count), n);
        EXPECT_EQ(a, b);
    }

    // The same seeks and reads through the block reader, whole blocks bypassing its buffer included.
    CBlockReader fromFile, fromMemory;
    ASSERT_EQ(fromFile.Open(path), 1);
    ASSERT_EQ(fromMemory.Open(std::make_shared<CMemoryBytes>(bytes.data(), bytes.size())), 1);
    EXPECT_EQ(fromMemory.m_nLength, length);
    // These run one after another on the same two readers, so each step starts from the position
    // and buffer that the last one left. The seek to 100 goes back after a long read, and the last
    // two go behind the end and before the start.
    const Case steps[] = {{0, 3}, {4095, 2}, {8192, 2 * CBlockReader::kBlockSize}, {100, 9000}, {length - 3, 8},
                          {length + 50, 4}, {-20, 5}};
    for (const Case& c : steps) {
        SCOPED_TRACE(std::to_string(c.pos) + " " + std::to_string(c.count));
        // Even where a seek leads outside the data, both readers must give the same result and
        // stand at the same place, because the following read starts from there.
        EXPECT_EQ(fromMemory.Seek(c.pos), fromFile.Seek(c.pos));
        EXPECT_EQ(fromMemory.Tell(), fromFile.Tell());
        Bytes a(static_cast<size_t>(c.count), 0), b = a;
        EXPECT_EQ(fromMemory.Read(b.data(), c.count), fromFile.Read(a.data(), c.count));
        EXPECT_EQ(a, b);
        EXPECT_EQ(fromMemory.Tell(), fromFile.Tell());
    }
    // Opening on a null source fails and also ends the use of the earlier one: the reader had been
    // working on the buffer until now, but its next read gives -1.
    EXPECT_EQ(fromMemory.Open(std::shared_ptr<IByteSource>()), 0);
    EXPECT_EQ(fromMemory.Read(bytes.data(), 1), -1);
}

// Bytes set on the picture replace its file for the walk and every picture.
TEST_F(AviTest, PicturesLoadFromMemoryAsFromTheFile)
{
    const Bytes file = MakeAvi({.width = 64, .height = 48, .pictures = 3});
    CAVI avi;
    // The buffer is declared before the picture and so outlives it, which keeps the pointer passed
    // here valid for all the loads below.
    avi.SetBytes(std::make_shared<CMemoryBytes>(file.data(), file.size()));
    // No such file: only the bytes are read.
    ASSERT_EQ(avi.LoadPicture(m_dir + "/never-written.avi"), 1);
    EXPECT_EQ(avi.m_nLastPicture, 3);
    EXPECT_EQ(avi.m_nFileSize, file.size());
    // Out of order, so that the reads go backwards as well as forwards in the buffer.
    for (int k : {3, 1, 2}) {
        ASSERT_EQ(avi.GotoPicture(k), 1);
        EXPECT_TRUE(PlanesHold(avi, Picture(64, 48, k - 1))) << "picture " << k;
    }
    EXPECT_TRUE(Messages().empty());
    // Without its bytes the picture goes back to the file name it was loaded under. That file does
    // not exist, so picture 1, which loaded a moment ago, is now refused.
    avi.SetBytes(nullptr);
    EXPECT_EQ(avi.GotoPicture(1), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Can't open graphic file!"});
}
