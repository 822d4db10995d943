// Any bytes as an AVI file, read from memory: the walk, then the loading of
// every picture.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "avi/avi.h"
#include "platform/byte_source.h"
#include "platform/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CRecordingMessageSink messages;
    static const bool once = [] {
        SetMessageSink(&messages);
        return true;
    }();
    (void)once;

    // The name only appears in texts: every byte comes from the input.
    const std::string name = "input.avi";
    CAVI avi;
    avi.SetBytes(std::make_shared<CMemoryBytes>(data, size));
    // Opened or refused, never both, and never silently but for no pictures.
    AviError refusal;
    const bool opened = avi.Open(name, refusal);
    if (opened == static_cast<bool>(refusal) ||
        (refusal && refusal.text.empty() != (refusal.kind == AviError::Kind::kNoPictures)))
        std::abort();
    if (avi.LoadPicture(name)) {
        for (int n = 2; n <= avi.GetLastPicture(); ++n) avi.GotoPicture(n);
        avi.GotoPicture(1);
        avi.GetFormatText();
    }
    // A second walk of the same picture starts afresh.
    avi.OpenGraphicFile(name);
    messages.m_messages.clear();
    return 0;
}
