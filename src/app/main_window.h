#pragma once
// The main window as the application and its documents use it: the windows
// (ui/) implement it, the program hands the application their maker, and the
// documents tell their own windows through signals. So nothing here needs to
// know a window class.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_router.h"
#include "media/picture_source.h"

class CVantrelDoc;

// What the time code dialog took on OK.
struct TimecodeChoice {
    unsigned first = 1, last = 1;  // the pictures that get strips
    unsigned position = 94;        // the strip's centre line, % of the picture height
    bool audioMark = false;
};

// The time code dialog, kept while a save asks again after a refused target,
// so that the values typed stay.
class ITimecodeDialog {
public:
    virtual ~ITimecodeDialog() = default;
    // Runs it; true on OK, with choice filled.
    virtual bool Run(TimecodeChoice& choice) = 0;
};

class IMainWindow : public CCmdTarget {
public:
    // Look, ribbon, status bar. False: the program ends.
    virtual bool Create() = 0;
    // Laid out, then shown: before any document is fitted into it.
    virtual void Show() = 0;
    virtual void Close() = 0;
    // Idle pass: every command's state, the status panes, the title.
    virtual void OnIdleUpdate() = 0;
    // Queues a command; it runs once the current handlers have returned.
    virtual void PostCommand(int id) = 0;
    // Original Size as a document opened now starts; Real Time as Play paces.
    virtual bool OriginalSize() const = 0;
    virtual bool RealTime() const = 0;

    // A window for a document about to open, placed like a cascade; hidden until ShowDocument.
    virtual void AddDocument(std::unique_ptr<CVantrelDoc> document) = 0;
    // Its window shown and active, its view at its first update.
    virtual void ShowDocument(CVantrelDoc& document) = 0;
    virtual void ActivateDocument(CVantrelDoc& document) = 0;
    // Closes its window at once; false when the document refuses (a picture loop runs).
    virtual bool CloseDocument(CVantrelDoc& document) = 0;
    // Drops the window of a document that did not open.
    virtual void DeleteDocument(CVantrelDoc& document) = 0;
    // The documents whose windows are open (a closed window waits for its deletion).
    virtual std::vector<CVantrelDoc*> Documents() const = 0;

    // The raw video dialog for the file fileName of length bytes, proposal
    // filled in (an empty pixel format or rate: the dialog's own); empty when cancelled.
    virtual std::optional<InputFormat> AskRawFormat(const std::string& fileName, int64_t length,
                                                    const InputFormat& proposal) = 0;
    // The time code dialog for pictures lowest.. of frames, first proposed.
    virtual std::unique_ptr<ITimecodeDialog> MakeTimecodeDialog(int lowest, unsigned first, int frames) = 0;
};

using MainWindowMaker = std::function<std::unique_ptr<IMainWindow>()>;
