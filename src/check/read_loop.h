#pragma once
// The read loop: the strip of every picture of a source followed, damaged
// pictures counted unreadable, the sequence of numbers and the pictures'
// timing. The rows and the summary are what the command line prints, the
// report draws and the desktop's check shows.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/strip_timing.h"
#include "media/picture_source.h"
#include "timecode/strip_reader.h"
#include "timecode/strip_sequence.h"

// One picture: the strip reading, its time, and whether the decoder failed
// on it (then the reading counts as unreadable).
struct ReadRow {
    CStripReader::Reading reading;
    double seconds = -1;
    int64_t arrival = 0;  // UTC microseconds; 0: not known
    bool damaged = false;
};

struct ReadOptions {
    bool search = false;    // look over every whole picture, not first where the strip was
    bool keepRows = true;   // false: only the per-picture values below, no rows
    double freezeMs = 0;    // the freeze threshold; 0 for two periods
    bool whole = false;     // every plane of each picture valid in goingOn (to measure it), not only the strip's lines
};

// Filled while the loop runs, so that goingOn may look at what came so far.
struct ReadResult {
    std::vector<ReadRow> rows;  // when kept
    CStripSequence sequence;
    // Of every picture: its time, arrival and strip number as read (none
    // where none was).
    std::vector<double> times;
    std::vector<int64_t> arrivals;
    std::vector<std::optional<int>> strips;
    int damaged = 0;
    // After the loop: the tally, each picture's step and unwrapped number,
    // and the timing of the pictures.
    CStripSequence::Summary summary;
    std::vector<CStripSequence::Step> steps;
    std::vector<std::optional<int64_t>> numbers;
    StripTiming timing;
    std::string stopped;       // why the source ended early; empty when read to its end or interrupted
    bool interrupted = false;  // goingOn() said no
};

// Called after each picture with it and its row; false stops the loop.
using ReadGoingOn = std::function<bool(const MediaPicture& picture, const ReadRow& row)>;

// Reads source until its end or until goingOn says no.
void ReadStrips(IPictureSource& source, const ReadOptions& options, const ReadGoingOn& goingOn, ReadResult& result);
