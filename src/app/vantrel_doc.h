#pragma once
// The document of one opened AVI file: owns its CAVI, moves its current
// picture, and hosts the picture loops (playback, the time code writer). Its
// windows follow it through its signals.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "app/check_strips.h"
#include "app/command_router.h"
#include "avi/avi.h"
#include "media/picture_source.h"
#include "platform/loop_host.h"
#include "timecode/strip_reader.h"

class CComparePair;
struct GoToTarget;

class CVantrelDoc : public QObject, public CCmdTarget, public CLoopHost {
    Q_OBJECT
public:
    CVantrelDoc();
    ~CVantrelDoc() override;
    CVantrelDoc(const CVantrelDoc&) = delete;
    CVantrelDoc& operator=(const CVantrelDoc&) = delete;

    // Null stands for the picture's own title text.
    void SetTitle(const char* text);
    // A paint has drawn the picture at another scale: a title that is the
    // picture's own text follows it.
    void OnZoomChanged();
    // A document exists only for an opened file.
    BOOL OnNewDocument() { return 0; }
    // raw: how to take a raw .yuv file; null asks the person when the name says raw.
    BOOL OnOpenDocument(const char* path, const InputFormat* raw = nullptr);
    // Requests the close; closes unless a picture loop runs. True when it closed.
    bool OnCloseDocument();
    // Marks the close as requested; true when nothing keeps the document open.
    bool CanCloseFrame();

    // Repaints every view at once and brings its scroll size up to date.
    void RefreshViews();
    // Every view repaints at its next paint event.
    void UpdateViews();
    // Idle pass, and while a picture loop runs, the pending events.
    void PumpMessages();
    void RefreshTitleAndViews() override;
    // During a save: the view is due only now and then (pacing.h).
    bool ShowsNextPicture() override;

    const QString& GetTitle() const { return m_strTitle; }
    const QString& GetPathName() const { return m_strPathName; }
    // Stores the path and shows the file name as title.
    void SetPathName(const QString& path);
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }
    // The strip of the picture on screen: "Strip 17", "Strip 17 (last)",
    // "Strip unreadable" or "No strip"; empty without a picture.
    QString StripText();
    // The reading behind StripText.
    const CStripReader::Reading& StripReading();
    // The picture's size and sample depth, as the picture tells them; empty
    // without a picture. Both are worked out once for each picture shown.
    QString FormatText();
    // A video decoded through the media layer: shown, never saved with time code.
    bool IsReadOnly() const;
    // The layout of the raw file shown; null for any other.
    const InputFormat* RawFormat() const;
    bool IsLoopRunning() const { return m_pAVI && m_pAVI->m_bRunning; }
    bool IsSaving() const { return m_save.running; }

    CAVI* m_pAVI = nullptr;
    DisplaySize m_sizeDisplay{200, 100};
    bool m_bOriginalSize = false;

    // Navigation and playback.
    void OnFirstFrame();
    void OnPreviousFrame();
    void OnPause();
    void OnPlay();
    void OnNextFrame();
    void OnLastFrame();
    // Makes a picture current, unless a loop runs (the check window's clicks).
    void GoToPicture(int number);
    // Moves by count pictures, stopping at the first and the last (Page Up/Down, Shift+Left/Right).
    void StepBy(int count);
    // Pictures per second as the file gives them; 0 when it does not.
    double PictureRate() const;
    // The time of the picture on screen from the file's start; -1 without a rate.
    double PictureSeconds() const;
    // "Picture 17 of 250 · 00:00:00.640" (no time without a rate); empty without a picture.
    QString PositionText() const;
    // Go to Picture (Ctrl+G): the dialog, then GoTo (goto_picture.cpp).
    void OnGoToPicture();
    // Makes the target current; false, after saying why, when there is no such picture.
    bool GoTo(const GoToTarget& target);
    // Check Strips (Ctrl+K): reads every picture, then the check window (check_strips.cpp).
    void OnCheckStrips();
    // Compare with Reference (Ctrl+R): reads the reference's strips and
    // pairs every picture shown with it from then on; false, after saying
    // why, when the file cannot be a reference (this one stays then).
    bool SetReference(const QString& path);
    // The pair of the picture on screen; null without a reference.
    CComparePair* Compare() const { return m_pCompare.get(); }
    // Save with time code (Ctrl+T): the time code dialog, the save dialog and the writer (save_timecode.cpp).
    void OnSaveTimeCode();

signals:
    // The title has changed: the windows show it.
    void TitleChanged();
    // A file has opened: the view takes its size and fits its window around the picture.
    void Opened();
    // The views repaint now, each then taking the picture's size as drawn.
    void RepaintRequested();
    // The views repaint at their next paint event.
    void UpdateRequested();
    // The document's window closes.
    void CloseRequested();
    // A loop's progress in the status bar (format as QProgressBar takes it;
    // empty for the percentage), and its end.
    void Progress(int done, int total, const QString& format);
    void ProgressEnded();
    // A strip check of the file fileName has ended: its window shows it.
    void StripsChecked(const QString& fileName, const StripCheck& check);

private:
    void Step(bool (*move)(CAVI&));
    // The picture whose strip shows number: a guess from the strip on screen,
    // then every picture (check_strips.cpp). 0 when none does, -1 when
    // paused; the picture on screen stays then.
    int FindStrip(int number);
    // After a move, once the events are handled: a decoded video decodes the
    // picture after the one shown, and a reference the picture of the next
    // number, so the next Next Frame finds them ready.
    void DecodeAheadWhenIdle();
    QTimer m_decodeAhead;
    // The save under way: its progress and when the view last followed it.
    struct SaveRun {
        bool running = false;
        bool cancelled = false;  // Pause or Esc
        bool showing = false;    // the picture being written is shown
        int total = 0;
        int written = 0;  // pictures the writer has passed
        QElapsedTimer clock;
        int64_t lastShown = 0, showCost = 0, lastEvents = 0, showStart = 0;
    } m_save;
    bool m_bCloseRequested = false;
    // Runs the writer with this document as a paced host; false when it failed or was stopped.
    bool RunSave(const std::string& outFile, int position, int first, int last);
    void ShowSaveProgress();
    QString m_strTitle;
    bool m_bPictureTitle = false;  // the title is the picture's own text, not a given one
    QString m_strPathName;
    bool m_bModified = false;
    // Pairs the picture on screen with its reference picture.
    void FollowCompare();
    std::unique_ptr<CComparePair> m_pCompare;
    // The strip of the picture last shown, until another is shown.
    CStripReader::Reading m_stripReading;
    bool m_bStripKnown = false;
    QString m_strFormat;
    bool m_bFormatKnown = false;
    CStripReader::Reading m_stripWhere;  // where a strip was last seen
};
