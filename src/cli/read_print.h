#pragma once
// read's output: the rows and the summary of a reading as a table, CSV or
// JSON, and as the report's page.
#include <cstdint>
#include <string>

#include "check/latency.h"
#include "check/read_loop.h"
#include "cli/av_marks.h"
#include "cli/report_html.h"
#include "media/picture_source.h"

enum class ReadStyle { kTable, kCsv, kJson };

// What the user says was burned: numbers 1 ... count, the last with its flag.
struct Expectation {
    int64_t count = 0;  // 0: not said
    bool last = false;
};

// What one run of read found: the read loop's result and what the run adds.
struct ReadRun {
    ReadResult read;
    std::string stopped;  // why the input ended early; empty when it was read to its end
    Expectation expect;
    StreamChoice stream;
    bool live = false;
    int64_t inputErrors = 0;
    const char* late = nullptr;  // "latency_ms" or "delay_ms" when measured
    Latency latency;
    AvCheck av;
    // Burned numbers before the first and after the last one read (or read
    // beyond the count: negative), when the count is known.
    int64_t MissingStart() const;
    int64_t MissingEnd() const;
    bool Expected() const;
    bool Complete() const;
};

// The rows (none when quiet) and the summary on stdout; after CSV rows the
// summary goes to stderr, so that stdout stays one table.
void PrintReading(ReadStyle style, bool quiet, const std::string& source, const ReadRun& run);
ReportPage ReadingPage(const std::string& source, const ReadRun& run);
