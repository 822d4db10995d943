#include <iostream>

#include "avi/avi.h"
#include "cli/cli.h"
#include "platform/messages.h"

int RunInfo(const Args& args)
{
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') return UsageError("info takes one FILE");
    CRecordingMessageSink messages;
    IMessageSink* previous = SetMessageSink(&messages);
    CAVI avi;
    // The walk and the size checks tell everything: no picture is loaded, so
    // a header that claims a huge size costs nothing.
    const bool usable = avi.Open(args[0]);
    SetMessageSink(previous);

    std::cout << "file: " << args[0] << "\n";
    std::cout << "size: " << avi.m_nWidth << "x" << avi.m_nHeight << "\n";
    std::cout << "pictures: " << avi.GetPictureCount() << "\n";
    if (usable) std::cout << "format: " << avi.StoredFormatText() << "\n";
    if (avi.m_nRiffCount > 1) std::cout << "layout: OpenDML (" << avi.m_nRiffCount << " RIFFs)\n";
    else if (avi.m_nRiffCount == 1) std::cout << "layout: AVI 1.0\n";
    std::cout << "audio: " << (avi.m_bAudio ? "yes" : "no") << "\n";
    for (const auto& text : messages.Texts()) std::cout << "refused: " << text << "\n";
    if (!usable && messages.m_messages.empty()) std::cout << "refused: no pictures\n";
    // Pictures found before a refusal are only part of the file.
    return usable && messages.m_messages.empty() ? kExitOk : kExitFailed;
}
