#pragma once
// CMediaPicture: any video the media layer reads (MP4, MKV, TS, MOV, Y4M,
// raw pictures, compressed AVI) shown like an IYUV AVI: the pictures come from
// a picture source by random access instead of from chunks in place. Read-only,
// except Y4M and raw files, whose copy with time code is burned in place.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "avi/avi.h"
#include "media/picture_source.h"

class CMediaPicture : public CAVI {
public:
    CMediaPicture();

    const char* GetRuntimeClass() const override;
    BOOL LoadPicture(std::string name) override;
    // Like LoadPicture, with the source opened on name already; null, with
    // the refusal in error, when it could not be opened.
    BOOL LoadSource(std::string name, std::unique_ptr<IPictureSource> source, const MediaError& error);
    BOOL GotoPicture(int number) override;
    // Codec and pixel format as FFmpeg names them.
    std::string GetFormatText() override;
    // The copy of a Y4M or raw file burned in place; any other input is refused.
    BOOL SequenzTimecodeEinblenden(std::string outFile, int position, int first, int last, CLoopHost* host) override;
    // Decodes the picture after the current one into the source's cache,
    // while the current one is looked at; a failure shows when it is gone to.
    void DecodeAhead();
    // Pictures per second as the container gives them; 0 when it does not.
    double FrameRate() const { return m_pSource ? m_pSource->Rate() : 0; }
    // The file whose copy with time code is burned in place (Y4M, raw); null
    // for a decoded input.
    CYuvFile* InPlaceFile() const { return m_pSource ? m_pSource->InPlaceFile() : nullptr; }
    // Another source on the same input, for a pass of its own.
    std::unique_ptr<IPictureSource> OpenAnotherSource(MediaError& error) const;
    // How to take a raw file: set before LoadPicture; empty for any other input.
    std::optional<InputFormat> m_raw;
    // The time stamp of the picture shown, from the first picture's; -1 when
    // the input gives none.
    double Seconds() const { return m_dSeconds; }
    // The picture shown last as its source gave it: valid until the source's
    // next call, or as long as its owner when it has one.
    const MediaPicture& Shown() const { return m_shown; }
    // The size of the chroma planes of the picture shown (the planes hold them
    // spread over every pixel).
    int ChromaWidth() const { return m_nChromaWidth; }
    int ChromaHeight() const { return m_nChromaHeight; }

private:
    // The picture given by the source into the planes and the matrix.
    BOOL Show(const MediaPicture& picture);

    std::unique_ptr<IPictureSource> m_pSource;
    SourceTraits m_traits;
    // Kept from picture to picture: the 8-bit luma and pairwise chroma for
    // the matrix, and the chroma column of each pixel column.
    std::vector<BYTE> m_luma, m_chroma;
    MediaPicture m_shown;
    std::vector<size_t> m_chromaColumn;
    double m_dFirstSeconds = -1, m_dSeconds = -1;
    int m_nChromaWidth = 0, m_nChromaHeight = 0;
};
