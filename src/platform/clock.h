#pragma once
// The wall clock as the schedules and rows of live runs give it: UTC
// microseconds since 1970, comparable between machines whose clocks agree.
#include <chrono>
#include <cstdint>

inline int64_t UtcMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
