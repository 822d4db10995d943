#pragma once
// How late each picture of a live run arrives: against the schedule that
// play wrote (when each strip number was sent), or, without one, against a
// steady rate from the first arrival (the change of latency over the run).
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct Schedule {
    double rate = 0;
    int64_t start = 0;  // UTC microseconds
    // Send times (UTC microseconds) of each strip number, in the order sent:
    // a file played in a loop sends each number once a round.
    std::unordered_map<int, std::vector<int64_t>> sends;
};

// Reads a schedule that play wrote; false with the reason in error.
bool LoadSchedule(const std::string& path, Schedule& schedule, std::string& error);

// The send of number that an arrival at arrival answers: the last one before
// it (the earliest when the clocks disagree); none when it was never sent.
std::optional<int64_t> SendOf(const Schedule& schedule, int number, int64_t arrival);

struct Latency {
    // Per picture, in ms; none where no number was read or it was never sent.
    std::vector<std::optional<double>> ms;
    // Over the first arrival of each number (a repeat is no later picture).
    int measured = 0;
    double min = 0, median = 0, p99 = 0, max = 0;
};

// strip: each picture's strip number (1 ... 65536), none where none was read;
// unwrapped: the same numbers unwrapped across 65536 (for the rate);
// arrivals: UTC microseconds, 0 where not known.
// With a schedule: arrival minus the last send of the number before it
// arrived (the earliest when the clocks disagree); a repeat counts from its
// first arrival. Without one, rate > 0: arrival minus the time a steady
// stream anchored at the first arrival would bring the number.
Latency MeasureLatency(const std::vector<std::optional<int>>& strip,
                       const std::vector<std::optional<int64_t>>& unwrapped, const std::vector<int64_t>& arrivals,
                       const Schedule* schedule, double rate);
