#pragma once
// The audio mark read back: the tone bursts that burn --audio-mark puts into
// the sound once a second of the strip numbering, found in mono samples
// (onset to the sample, pitch), and each paired with the picture that starts
// its second, which gives the offset of the sound against the pictures.
#include <cstdint>
#include <optional>
#include <vector>

// One burst found in the sound.
struct AudioBurst {
    int64_t sample = 0;  // onset, in samples from the first one given
    double seconds = 0;  // onset on the pictures' clock
    int pitch = 0;       // index into kMarkFrequencies: the burst's second mod 8
};

// Finds bursts in mono samples given in pieces of any size, holding only a
// few bursts' worth of them.
class CMarkFinder {
public:
    // rate: samples per second; start: the first sample's time on the
    // pictures' clock; pictureRate: pictures per second (a burst is one
    // picture period long).
    CMarkFinder(uint32_t rate, double start, double pictureRate);

    void Add(const float* samples, size_t count);
    // Looks through what is left; the bursts found, in order of onset.
    std::vector<AudioBurst> Finish();

private:
    // Finds bursts with onsets in [m_nNext, until) (absolute samples).
    void Scan(int64_t until);

    uint32_t m_nRate;
    double m_start;
    int64_t m_nBurst;   // samples of one burst
    int64_t m_nBlock;   // samples of one block of the envelope
    int64_t m_nBlocks;  // blocks of one burst
    int64_t m_nSearch;  // the matched filter looks this far around the envelope's onset
    int64_t m_nMatch;   // samples of the matched filter
    std::vector<std::vector<float>> m_templates;  // the start of a burst of each pitch
    std::vector<float> m_samples;  // absolute samples m_nBase ...
    int64_t m_nBase = 0;
    int64_t m_nNext = 0;  // first onset not yet looked at
    std::vector<AudioBurst> m_bursts;
};

// A burst paired with the picture that starts its second.
struct AvMark {
    int64_t number = 0;    // strip number of the picture that starts the burst's second
    double videoTime = 0;  // seconds: when that picture is shown (from its neighbours when it is missing)
    double audioTime = 0;  // seconds: the burst's onset
    double offsetMs = 0;   // audioTime - videoTime: positive when the sound is late
};

struct AvSync {
    std::vector<AvMark> marks;   // in order of number
    int64_t expected = 0;        // seconds started by the numbers read
    double meanMs = 0, minMs = 0, maxMs = 0;  // of the offsets; 0 without marks
    std::optional<double> driftMsPerMin;      // slope of the offset over video time; none below two marks
};

// Pairs bursts with pictures: seconds and numbers are each picture's time
// and unwrapped strip number (none where not read); a second k starts at
// number k * round(pictureRate) + 1, and a burst's pitch (k mod 8) tells
// which of the seconds within 4 s of its own time it marks. Bursts of
// seconds whose number lies outside the numbers read are left out, as are
// repeats of a second.
AvSync PairMarks(const std::vector<AudioBurst>& bursts, const std::vector<double>& seconds,
                 const std::vector<std::optional<int64_t>>& numbers, double pictureRate);
