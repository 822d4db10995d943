#pragma once
// compare's output: the rows and the summary of a comparison as a table,
// CSV or JSON, and as the report's page.
#include <string>

#include "check/compare_loop.h"
#include "cli/av_marks.h"
#include "cli/report_html.h"

enum class CompareStyle { kTable, kCsv, kJson };

// The sequence complete and every limit held, the A/V offset's too.
bool ComparisonPassed(const CompareSummary& summary, const AvCheck& av);
// The rows (none when quiet) and the summary on stdout; after CSV rows the
// summary goes to stderr, so that stdout stays one table.
void PrintComparison(CompareStyle style, bool quiet, const std::string& referenceName, const std::string& testName,
                     const CompareResult& result, const AvCheck& av);
ReportPage ComparisonPage(const std::string& referenceName, const std::string& testName, const CompareResult& result,
                          const AvCheck& av);
