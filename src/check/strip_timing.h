#pragma once
// When the pictures of a chain's output are shown: how long each stays on
// screen, the runs where one number stays too long (freezes), pictures whose
// time is off the picture rate (stutter), and the repeating pattern in which
// numbers come (the cadence of a rate conversion or a pulldown).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct StripTiming {
    // Seconds until the next picture's time; the last picture's is the
    // nominal period. Empty when the pictures carry no time.
    std::vector<double> durations;

    double nominalRate = 0;   // pictures per second as the stream says; 0 when it does not
    double measuredRate = 0;  // from the median period; 0 with fewer than two timed pictures
    double freezeMs = 0;      // the threshold used
    int freezes = 0;          // runs of one number on screen longer than freezeMs
    double longestFreezeMs = 0;
    int stutter = 0;          // pictures whose duration is off the period by more than a quarter
    double jitterP50Ms = 0, jitterP99Ms = 0;  // of |duration - period|
    // "1:1", "2:3 pulldown", "25 to 30: 1 in 5 repeated", "50 to 25: every
    // other dropped", ... or "irregular"; empty when too few numbers were read.
    std::string cadence;

    bool Timed() const { return !durations.empty(); }
};

// seconds: each picture's time (-1 when it has none); numbers: each
// picture's unwrapped strip number, none where no number was read.
// nominalRate: the stream's (0 unknown); freezeMs: the freeze threshold,
// 0 for two periods.
StripTiming MeasureTiming(const std::vector<double>& seconds, const std::vector<std::optional<int64_t>>& numbers,
                          double nominalRate, double freezeMs);

// The value below which a share p (0 ... 1) of values lies (nearest rank); 0 when empty.
double Percentile(std::vector<double> values, double p);

// The cadence alone, from the pictures' numbers in order (pictures within a
// freeze beyond its first left out); rate: the pictures' (0 unknown).
std::string Cadence(const std::vector<std::optional<int64_t>>& numbers, double rate);
