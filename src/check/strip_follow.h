#pragma once
// Reads the strip of each picture of a source in turn, first where the
// picture before showed it (the cheap way) and over the whole picture only
// when that fails or when asked to search every picture.
#include "media/picture_source.h"
#include "timecode/strip_reader.h"

class CStripFollower {
public:
    explicit CStripFollower(bool search) : m_bSearch(search) {}

    // The next picture and its reading. whole: all planes are valid
    // afterwards, else only what the strip needed of the luma. False at the
    // end or on failure (the source's Error() says which).
    bool Next(IPictureSource& source, bool whole, MediaPicture& picture, CStripReader::Reading& reading);

private:
    CStripReader m_reader;
    CStripReader::Reading m_where;  // the last place a strip was seen
    int m_nHeight = 0;              // of the picture it was seen in
    int m_nPrevious = 0;            // the last number read: chooses between strips that read
    bool m_bSearch;
};
