/*
 * Runs shell commands through popen and quotes text for them; output is read to its end before
 * pclose collects the exit status.
 */
#include "command.h"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

namespace avitest {

CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    // Single quotes allow no escape inside them, so a quote closes, escapes and reopens them: it's
    // becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace avitest
