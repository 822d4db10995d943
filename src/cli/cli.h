#pragma once
// The verbs of vantrel-cli. Each gets the arguments after its name and
// returns the process exit code.
#include <string>
#include <vector>

using Args = std::vector<std::string>;

// Exit codes shared by the verbs.
enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitFaults = 3 };

int RunInfo(const Args& args);
int RunBurn(const Args& args);
int RunRead(const Args& args);
int RunCompare(const Args& args);

// Parses a whole decimal integer within [lo, hi].
bool ParseInt(const std::string& text, long lo, long hi, long& value);
// text as a JSON string, quotes included.
std::string JsonString(const std::string& text);
// Prints "vantrel-cli: text" and a hint to --help on stderr; gives kExitUsage.
int UsageError(const std::string& text);
