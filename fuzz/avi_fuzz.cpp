// Any bytes as an AVI file: the walk, then the loading of every picture.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "avi/avi.h"
#include "fuzz_input.h"
#include "platform/messages.h"

namespace {

// The walk reads a named file, so each input is written to one.
std::string InputPath()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
    return dir + "/vantrel-fuzz-" + std::to_string(getpid()) + ".avi";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = InputPath();
    static CRecordingMessageSink messages;
    static const bool once = [] {
        SetMessageSink(&messages);
        std::atexit([] { std::remove(path.c_str()); });
        return true;
    }();
    (void)once;

    WriteInput(path, data, size);

    CAVI avi;
    if (avi.LoadPicture(path)) {
        for (int n = 2; n <= avi.GetLastPicture(); ++n) avi.GotoPicture(n);
        avi.GotoPicture(1);
        avi.GetFormatText();
    }
    // A second walk of the same picture starts afresh.
    avi.OpenGraphicFile(path);
    messages.m_messages.clear();
    return 0;
}
