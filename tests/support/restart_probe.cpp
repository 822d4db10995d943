// Starts again with huge pages as the command line's decoding verbs do, then
// prints each argument in brackets and GLIBC_TUNABLES, a line each.
#include <cstdio>
#include <cstdlib>

#include "platform/huge_pages.h"

int main(int argc, char** argv)
{
    RestartWithHugePages();
    for (int i = 1; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("%s\n", tunables ? tunables : "(none)");
    return 0;
}
