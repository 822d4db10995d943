#pragma once
// CAVI: the picture of an uncompressed IYUV/I420 AVI file (AVI 1.0 and
// OpenDML), with the place of every picture chunk, the loading of one
// picture, and the copy with the time code strip burned in.
#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "avi/audio_mark.h"
#include "image/dib.h"

class CBlockReader;
class CLoopHost;
class IByteSource;

// Why the AVI reader refused a file, as a value: the caller decides whether
// and where to show it. The text is the sentence a user sees.
struct AviError {
    enum class Kind { kNone, kCannotOpen, kNotAvi, kUnsupported, kMalformed, kTruncated, kNoMemory, kNoPictures };
    Kind kind = Kind::kNone;
    // Empty for kNoPictures: each caller says that in its own words.
    std::string text;
    explicit operator bool() const { return kind != Kind::kNone; }
};

// One picture chunk: where its payload starts and how long it is.
class CPicture {
public:
    virtual ~CPicture() = default;
    uint64_t m_nFilePos = 0;
    uint32_t m_nSize = 0;
    CPicture* m_pNext = nullptr;
};

class CAVI : public CDib {
public:
    // Largest width and height accepted from a file's headers.
    static constexpr int kMaxSide = 16384;

    CAVI();
    ~CAVI() override;

    const char* GetRuntimeClass() const override;
    BOOL OpenGraphicFile(std::string name) override;
    BOOL LoadPicture(std::string name) override;
    BOOL GotoPicture(int number) override;
    std::string GetFormatText() override;
    BOOL IsSupportedSize() override;
    void SetSampleBytes(int bytes) override;
    BOOL Copy(CDib* source) override;
    BOOL SequenzTimecodeEinblenden(std::string outFile, int position, int first, int last, CLoopHost* host) override;

    // Walks the file and records its pictures; shows no message. Gives the
    // refusal that stopped the walk; one inside the file also stays in
    // m_walkError, with the pictures found before it.
    AviError Walk(const std::string& name);
    // Walks the file and checks its picture size without loading a picture:
    // all the copy needs. Shows no message: on 0, error says why (kNoPictures
    // also after a walk refused before the first picture: m_walkError then
    // says why). A walk refused later may still leave pictures to use.
    BOOL Open(const std::string& name, AviError& error);
    // Reads these bytes in place of the named file from now on (walk,
    // pictures, copy); the name stays for the texts. Null reads files again.
    void SetBytes(std::shared_ptr<IByteSource> bytes) { m_pBytes = std::move(bytes); }
    // The format text of the stored pictures, without loading one.
    std::string StoredFormatText() const;
    BOOL ReadPicture(CBlockReader* reader, Matrix matrix, int number, int w, int h);
    BOOL UnpackI420Planes(const BYTE* data, int w, int h);
    void PlanesToMatrix(Matrix matrix);
    BOOL UnpackI420Frame(const BYTE* data, int w, int h, Matrix matrix);

    // Bytes of one stored picture of the current size.
    uint64_t FrameBytes() const { return static_cast<uint64_t>(m_nWidth) * m_nHeight * 3 / 2; }

    std::string m_strColourModel = "YUV";
    int m_nSampling = 420;
    CPicture* m_pFirstPicture = nullptr;
    CPicture* m_pPicture = nullptr;

    // What the walk saw besides the pictures: RIFF forms ("AVI " and "AVIX")
    // and whether an audio stream is declared.
    int m_nRiffCount = 0;
    bool m_bAudio = false;
    // The audio streams, with the place of their chunks.
    std::vector<CAudioStream> m_audio;
    // The copy also puts the audio mark into every audio stream; refused
    // unless all of them are PCM.
    bool m_bAudioMark = false;
    // Why the walk stopped before the end of the file; none when it read the
    // whole structure. The pictures found before such a stop are only part
    // of the file: they can be shown, never copied or counted as the whole.
    AviError m_walkError;
    // Why the last LoadPicture could not open its file; none when it could
    // (a failure after that is shown all the same). The text was shown;
    // kNoPictures has none and nothing was shown, for the document to say in
    // its own words.
    AviError m_loadError;
    // The video is stored in another format than IYUV: the walk stops at its
    // stream header (FFmpeg may still decode the file).
    bool m_bOtherCodec = false;
    // The file's bytes end before its last RIFF does: it was cut, and the
    // pictures after the cut are missing (no refusal: what is left can be
    // shown).
    bool m_bEndsEarly = false;
    // Says so, for a file opened as name.
    std::string EndsEarlyText(const std::string& name) const;
    // The video stream's picture rate as rate / scale pictures per second
    // (strh); 0 when the file does not give it.
    uint32_t m_nRate = 0, m_nScale = 0;
    // The video stream's dwStart, in pictures.
    uint32_t m_nStart = 0;

private:
    void FreeRecords();
    // Opens the reader on m_pBytes, or on the file name when there are none.
    int OpenReader(CBlockReader& reader, const std::string& name) const;
    std::string SamplingText() const;
    // Why the record does not hold a whole w x h picture inside a file of the
    // given length; none when it does.
    static AviError PictureRefusal(const CPicture& record, int number, int w, int h, uint64_t fileLength);
    // Refusals shared by loading and copying.
    static std::string OddSizeText(int w, int h);
    static std::string PayloadSizeText(int number, uint32_t size, int w, int h);

    std::shared_ptr<IByteSource> m_pBytes;
};
