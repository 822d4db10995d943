#pragma once
// Running a program from a test and keeping what it prints.
#include <string>

namespace avitest {

struct CommandResult {
    int exitCode = -1;   // -1 when the command did not end normally
    std::string output;  // standard output
};

// Runs a shell command; stderr goes where the test's stderr goes.
CommandResult RunCommand(const std::string& command);
// The text in single quotes for the shell.
std::string Quote(const std::string& text);

}  // namespace avitest
