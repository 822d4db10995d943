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
    const bool loaded = avi.LoadPicture(args[0]);
    SetMessageSink(previous);

    std::cout << "file: " << args[0] << "\n";
    std::cout << "size: " << avi.m_nWidth << "x" << avi.m_nHeight << "\n";
    std::cout << "pictures: " << avi.GetPictureCount() << "\n";
    if (loaded) std::cout << "format: " << avi.GetFormatText() << "\n";
    if (avi.m_nRiffCount > 1) std::cout << "layout: OpenDML (" << avi.m_nRiffCount << " RIFFs)\n";
    else if (avi.m_nRiffCount == 1) std::cout << "layout: AVI 1.0\n";
    std::cout << "audio: " << (avi.m_bAudio ? "yes" : "no") << "\n";
    for (const auto& text : messages.Texts()) std::cout << "refused: " << text << "\n";
    if (!loaded && messages.m_messages.empty()) std::cout << "refused: no pictures\n";
    return loaded ? kExitOk : kExitFailed;
}
