#include "platform/huge_pages.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb=";

// "always" needs no advice, "never" takes none.
bool KernelTakesAdvice()
{
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(mode, text);
    return text.find("[madvise]") != std::string::npos;
}

// The arguments as the process was started with them, empty ones included.
std::vector<std::string> StartArguments()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\0', at);
        if (end == std::string::npos) return {};  // cut short: not to be trusted
        arguments.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return arguments;
}

}  // namespace

void RestartWithHugePages()
{
    const char* value = std::getenv(kTunables);
    const bool given = value != nullptr;
    const std::string before = given ? value : "";
    // Said already, by an earlier start of ours or by the user (=0 to keep 4 KB pages).
    if (before.find(kHugePages) != std::string::npos || !KernelTakesAdvice()) return;
    std::vector<std::string> arguments = StartArguments();
    if (arguments.empty()) return;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string after = (before.empty() ? "" : before + ":") + kHugePages + "1";
    if (::setenv(kTunables, after.c_str(), 1) != 0) return;
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv.data());
    if (given)
        ::setenv(kTunables, before.c_str(), 1);
    else
        ::unsetenv(kTunables);
}
