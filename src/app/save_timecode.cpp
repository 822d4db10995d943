// Save with time code (Ctrl+T): the time code dialog, the save dialog, the
// writer with this document as loop host, and the reopening of the copy.
#include "app/save_timecode.h"

#include <climits>

#include "app/host_services.h"
#include "app/main_window.h"
#include "app/media_picture.h"
#include "app/pacing.h"
#include "app/vantrel_app.h"
#include "app/vantrel_doc.h"
#include "image/filenames.h"
#include "platform/file.h"
#include "platform/messages.h"
#include "res/resource.h"
#include "yuv/yuv_file.h"

namespace {
constexpr const char* kSection = "MAIN DLG TIMECODE DATA";
constexpr const char* kOutDirEntry = "AVI_OUT_DIR";

// What the save dialog offers for a copy of the same kind as its source.
struct CopyKind {
    const char* extension;
    const char* filter;
    const char* suffix;
};
constexpr CopyKind kAviCopy{".avi", "Container for IYUV (*.avi)|*.avi|All Files (*.*)|*.*||", "avi"};
constexpr CopyKind kY4mCopy{".y4m", "YUV4MPEG2 (*.y4m)|*.y4m|All Files (*.*)|*.*||", "y4m"};
constexpr CopyKind kRawCopy{".yuv", "Raw YUV (*.yuv)|*.yuv|All Files (*.*)|*.*||", "yuv"};

void Information(const std::string& text) { ShowMessage("Information", text, MessageIcon::Error); }

// The proposal's file name, its base shortened when the name would exceed
// what the file system takes; the cut never splits a UTF-8 character.
std::string FitFileName(const std::string& fileName, const std::string& suffix)
{
    constexpr size_t kLimit = NAME_MAX;
    if (fileName.size() <= kLimit || suffix.size() >= kLimit) return fileName;
    size_t keep = kLimit - suffix.size();
    while (keep > 0 && (static_cast<unsigned char>(fileName[keep]) & 0xC0) == 0x80) --keep;
    return fileName.substr(0, keep) + suffix;
}
}  // namespace

std::string ProposedTimecodeFileName(const std::string& sourcePath, const std::string& extension)
{
    std::string directory, fileName;
    SplitPath(ProposeTimecodeName(sourcePath, extension), directory, fileName);
    return FitFileName(fileName, " with Time Code" + extension);
}

void CVantrelDoc::OnSaveTimeCode()
{
    PumpMessages();
    CVantrelApp* app = TheApp();
    if (m_bClosing || !m_pAVI || !app || !app->MainWindow()) return;
    CAVI* picture = m_pAVI;
    // Every way out clears it: the picture commands and this one stay off meanwhile.
    picture->m_bRunning = true;
    struct ClearRunning {
        CAVI* picture;
        ~ClearRunning() { picture->m_bRunning = false; }
    } clearRunning{picture};

    const std::unique_ptr<ITimecodeDialog> dialog = app->MainWindow()->MakeTimecodeDialog(
        picture->GetFirstPicture(), static_cast<unsigned>(picture->GetPictureNumber()), picture->GetPictureCount());
    TimecodeChoice choice;
    const auto* media = dynamic_cast<const CMediaPicture*>(picture);
    const CYuvFile* inPlace = media ? media->InPlaceFile() : nullptr;
    const CopyKind& kind = !inPlace ? kAviCopy : inPlace->m_bY4m ? kY4mCopy : kRawCopy;
    const std::string proposal = ProposedTimecodeFileName(picture->m_strFileName, kind.extension);
    QString chosen;
    // A refused target brings the dialog back with the values typed.
    for (;;) {
        if (!dialog->Run(choice)) return;
        if (picture->GetPictureCount() < 1) {
            Information("Not enough frames!");
            return;
        }
        const QString startDirectory = app->GetProfileString(kSection, kOutDirEntry);
        chosen = Dialogs().GetSaveFileName(startDirectory, QString::fromStdString(proposal), kind.filter, kind.suffix);
        if (chosen.isEmpty()) return;
        // Written over while being read, the source would be lost.
        if (!SameFile(chosen.toStdString(), picture->m_strFileName)) break;
        Information(
            Format("%s is the file being copied. Choose another name for the copy.", chosen.toStdString().c_str()));
    }
    const std::string outFile = chosen.toStdString();
    std::string directory, fileName;
    SplitPath(outFile, directory, fileName);
    app->WriteProfileString(kSection, kOutDirEntry, QString::fromStdString(directory));

    picture->m_bAudioMark = choice.audioMark;
    const bool ok = RunSave(outFile, static_cast<int>(choice.position), static_cast<int>(choice.first),
                            static_cast<int>(choice.last));
    picture->m_bAudioMark = false;
    picture->GotoPicture(1);
    RefreshTitleAndViews();
    if (!ok) {
        // The writer has removed its own partial file and never touches an
        // existing target, so there is nothing to delete here.
        Information("Aborted!");
        return;
    }
    app->m_strReopenPath = chosen;
    app->m_nReopenPicture = static_cast<int>(choice.first);
    // A raw copy holds its pictures as its source does.
    app->m_reopenRaw = RawFormat() ? std::optional<InputFormat>(*RawFormat()) : std::nullopt;
    app->MainWindow()->PostCommand(ID_REOPEN_TIMECODE_COPY);
}

bool CVantrelDoc::RunSave(const std::string& outFile, int position, int first, int last)
{
    m_save = SaveRun{};
    m_save.running = true;
    m_save.total = m_pAVI->GetPictureCount();
    m_save.clock.start();
    // The first picture is shown at once; a writer that shows none (Y4M, raw)
    // shows its progress and sees the events at once.
    m_save.lastShown = m_save.lastEvents = -kViewIntervalMs;
    const bool ok = m_pAVI->SequenzTimecodeEinblenden(outFile, position, first, last, this) != 0;
    m_save.running = false;
    // A stop by Pause or Esc leaves the document open and usable.
    if (m_save.cancelled && !m_bCloseRequested) m_bClosing = false;
    m_pAVI->SetStatusText("");
    emit ProgressEnded();
    return ok;
}
