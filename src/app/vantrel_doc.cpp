#include "app/vantrel_doc.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/check_strips.h"
#include "app/compare_pair.h"
#include "app/main_window.h"
#include "app/media_picture.h"
#include "app/pacing.h"
#include "app/vantrel_app.h"
#include "image/filenames.h"
#include "platform/messages.h"
#include "res/resource.h"
#include "timecode/strip_reader.h"
#include "yuv/yuv_file.h"

namespace {

constexpr const char* kRawSection = "RAW VIDEO";

// How the raw file at path stores its pictures, as the person gives it in
// the raw video dialog (proposed: the layout given last); empty when cancelled.
std::optional<InputFormat> AskRawFormat(CVantrelApp& app, const char* path)
{
    std::string directory, fileName;
    SplitPath(path, directory, fileName);
    const InputFormat proposal{"", app.GetProfileInt(kRawSection, "WIDTH", 0),
                               app.GetProfileInt(kRawSection, "HEIGHT", 0),
                               app.GetProfileString(kRawSection, "PIXEL_FORMAT").toStdString(),
                               app.GetProfileString(kRawSection, "RATE").toStdString()};
    std::optional<InputFormat> format =
        app.MainWindow()->AskRawFormat(fileName, QFileInfo(QString::fromUtf8(path)).size(), proposal);
    if (!format) return std::nullopt;
    app.WriteProfileInt(kRawSection, "WIDTH", format->width);
    app.WriteProfileInt(kRawSection, "HEIGHT", format->height);
    app.WriteProfileString(kRawSection, "PIXEL_FORMAT", QString::fromStdString(format->pixelFormat));
    app.WriteProfileString(kRawSection, "RATE", QString::fromStdString(format->rate));
    return format;
}

}  // namespace

CVantrelDoc::CVantrelDoc()
{
    m_decodeAhead.setSingleShot(true);
    QObject::connect(&m_decodeAhead, &QTimer::timeout, [this] {
        if (!m_pAVI || m_pAVI->m_bRunning || m_bClosing) return;
        if (auto* media = dynamic_cast<CMediaPicture*>(m_pAVI)) media->DecodeAhead();
        if (m_pCompare) m_pCompare->DecodeAhead();
    });
    MapCommand(ID_FIRST_FRAME, [this] { OnFirstFrame(); });
    MapCommand(ID_PREVIOUS_FRAME, [this] { OnPreviousFrame(); });
    MapCommand(ID_PAUSE, [this] { OnPause(); });
    MapCommand(ID_PLAY, [this] { OnPlay(); });
    MapCommand(ID_NEXT_FRAME, [this] { OnNextFrame(); });
    MapCommand(ID_LAST_FRAME, [this] { OnLastFrame(); });
    const auto backward = [this](CCmdUI& ui) {
        ui.Enable(m_pAVI && m_pAVI->GetPictureNumber() > m_pAVI->GetFirstPicture() && !m_pAVI->m_bRunning);
    };
    const auto forward = [this](CCmdUI& ui) {
        ui.Enable(m_pAVI && m_pAVI->GetPictureNumber() < m_pAVI->GetLastPicture() && !m_pAVI->m_bRunning);
    };
    MapUpdate(ID_FIRST_FRAME, backward);
    MapUpdate(ID_PREVIOUS_FRAME, backward);
    MapUpdate(ID_PLAY, forward);
    MapUpdate(ID_NEXT_FRAME, forward);
    MapUpdate(ID_LAST_FRAME, forward);
    MapUpdate(ID_PAUSE, [this](CCmdUI& ui) {
        ui.Enable(m_pAVI && m_pAVI->m_bRunning && (m_pAVI->m_bPausable || m_save.running));
    });

    MapCommand(ID_GOTO_PICTURE, [this] { OnGoToPicture(); });
    MapUpdate(ID_GOTO_PICTURE, [this](CCmdUI& ui) { ui.Enable(m_pAVI && !m_pAVI->m_bRunning); });
    MapCommand(ID_CHECK_STRIPS, [this] { OnCheckStrips(); });
    MapUpdate(ID_CHECK_STRIPS, [this](CCmdUI& ui) { ui.Enable(m_pAVI && !m_pAVI->m_bRunning); });
    MapCommand(ID_SAVE_TIMECODE, [this] { OnSaveTimeCode(); });
    MapUpdate(ID_SAVE_TIMECODE, [this](CCmdUI& ui) {
        ui.Enable(m_pAVI && !m_pAVI->m_bRunning && m_pAVI->HasYCbCrPlanes() && !IsReadOnly());
        if (IsReadOnly())
            ui.SetToolTip("<b>Save Time Code (AVI)</b><br>Not for this document: it is read-only, opened through "
                          "the decoder. The copy with time code is made from an uncompressed IYUV AVI, a Y4M or "
                          "a raw YUV file.");
    });

    MapCommand(ID_ORIGINAL_SIZE, [this] {
        m_bOriginalSize = !m_bOriginalSize;
        // The toggle gives the scale back to the window's rule, whatever the wheel chose.
        if (m_pAVI) m_pAVI->m_nZoomRequest = 0;
    });
    MapUpdate(ID_ORIGINAL_SIZE, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(m_bOriginalSize ? 1 : 0);
        // The toggled setting reaches the picture and the screen here, at the next update.
        if (m_pAVI && m_pAVI->m_bReduce == m_bOriginalSize) {
            m_pAVI->m_bReduce = !m_bOriginalSize;
            RefreshViews();
        }
    });

    MapUpdate(ID_FILE_PRINT, [this](CCmdUI& ui) { ui.Enable(m_pAVI != nullptr); });
    MapCommand(ID_FILE_CLOSE, [this] { OnCloseDocument(); });
}

CVantrelDoc::~CVantrelDoc()
{
    if (m_pAVI) {
        m_pAVI->FreePicture();
        delete m_pAVI;
    }
}

BOOL CVantrelDoc::OnOpenDocument(const char* path, const InputFormat* raw)
{
    CVantrelApp* app = TheApp();
    if (!app || !app->MainWindow()) return 0;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QFile file(QString::fromUtf8(path));
        const bool folder = QFileInfo(file.fileName()).isDir();
        const bool opened = !folder && file.open(QIODevice::ReadOnly);
        QApplication::restoreOverrideCursor();
        if (!opened) {
            const std::string reason = folder ? "This is a folder, not a file." : file.errorString().toStdString();
            ShowMessage(kApplicationTitle, Format("%s\n%s\n\nFailed to open document.", path, reason.c_str()),
                        MessageIcon::Warning);
            return 0;
        }
    }
    m_bOriginalSize = app->MainWindow()->OriginalSize();

    // A raw file tells nothing of its pictures: the person does, unless the caller knows.
    std::optional<InputFormat> rawFormat;
    if (raw) rawFormat = *raw;
    else if (CYuvFile::HasRawName(path) && !CYuvFile::LooksLikeY4m(path) && !(rawFormat = AskRawFormat(*app, path)))
        return 0;

    // An AVI file the own reader takes stays with it; any other video the
    // media layer reads opens through it, read-only unless it is a Y4M or raw
    // file. A file neither takes that is named like an AVI gets the own
    // reader's reasons.
    const std::string upper = QString::fromUtf8(path).toUpper().toStdString();
    const size_t at = upper.find(".AVI");
    const bool aviName = at != std::string::npos && at >= 1;
    MediaError refusal;
    std::unique_ptr<IPictureSource> source = OpenPictureSource(path, refusal, -1, rawFormat ? &*rawFormat : nullptr);
    CMediaPicture* media = nullptr;
    if ((source && source->Traits().reader == MediaReader::kAvi) || (!source && !rawFormat && aviName)) {
        m_pAVI = new CAVI;
    } else {
        m_pAVI = media = new CMediaPicture;
        media->m_raw = rawFormat;
    }
    m_pAVI->m_strFileName = path;
    m_pAVI->m_bReduce = !m_bOriginalSize;
    // The picture reports its own failures, except a file without pictures.
    if (!(media ? media->LoadSource(path, std::move(source), refusal) : m_pAVI->LoadPicture(path))) {
        if (m_pAVI->m_loadError.kind == AviError::Kind::kNoPictures)
            ShowMessage("Open Graphic File", Format("%s holds no pictures.", path), MessageIcon::Warning);
        return 0;
    }
    if (!m_pAVI->IsSupportedSize()) ShowMessage("Information", "Picture size not supported!", MessageIcon::Error);
    if (m_pAVI->IsPartOfPicture()) SetModifiedFlag();

    m_sizeDisplay = m_pAVI->GetDisplaySize();
    emit Opened();
    SetTitle(nullptr);
    RefreshViews();
    return 1;
}

void CVantrelDoc::SetTitle(const char* text)
{
    if (!m_pAVI) return;
    m_bPictureTitle = text == nullptr;
    QString title = text ? QString::fromUtf8(text) : QString::fromStdString(m_pAVI->GetTitleText());
    // What limits the document shows in every title, the file name's too.
    if (m_pAVI->m_bEndsEarly) title += " (file ends early, pictures missing)";
    else if (m_pAVI->m_walkError) title += " (file read only in part)";
    if (IsReadOnly()) title += " (read-only)";
    if (IsModified()) title += " *";
    if (title == m_strTitle) return;
    m_strTitle = title;
    emit TitleChanged();
}

void CVantrelDoc::OnZoomChanged()
{
    if (m_bPictureTitle) SetTitle(nullptr);
}

void CVantrelDoc::SetPathName(const QString& path)
{
    m_strPathName = path;
    std::string directory, fileName;
    SplitPath(path.toStdString(), directory, fileName);
    SetTitle(fileName.c_str());
}

void CVantrelDoc::RefreshViews()
{
    m_bStripKnown = false;
    m_bFormatKnown = false;
    // The paint chooses the scale, and with it the size shown.
    emit RepaintRequested();
    if (m_pAVI) m_sizeDisplay = m_pAVI->GetDisplaySize();
    PumpMessages();
    if (!m_bClosing) FollowCompare();
}

void CVantrelDoc::UpdateViews() { emit UpdateRequested(); }

void CVantrelDoc::FollowCompare()
{
    // A save shows its pictures only to follow its progress: nothing to measure.
    if (!m_pCompare || !m_pAVI || m_save.running) return;
    const auto* media = dynamic_cast<const CMediaPicture*>(m_pAVI);
    // The own reader's planes spread 4:2:0 chroma.
    const int chromaWidth = media ? media->ChromaWidth() : m_pAVI->m_nWidth / 2;
    const int chromaHeight = media ? media->ChromaHeight() : m_pAVI->m_nHeight / 2;
    m_pCompare->Follow(m_pAVI->GetPictureNumber(), *m_pAVI, chromaWidth, chromaHeight, StripReading(),
                       media ? &media->Shown() : nullptr);
}

bool CVantrelDoc::SetReference(const QString& path)
{
    auto pair = std::make_unique<CComparePair>();
    std::string error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool opened = pair->Open(path.toStdString(), error);
    QApplication::restoreOverrideCursor();
    if (!opened) {
        ShowMessage("Compare with Reference", error, MessageIcon::Warning);
        return false;
    }
    m_pCompare = std::move(pair);
    FollowCompare();
    return true;
}

void CVantrelDoc::PumpMessages()
{
    if (TheApp()) TheApp()->OnIdle();
    if (m_bClosing || !m_pAVI || !m_pAVI->m_bRunning) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CVantrelDoc::RefreshTitleAndViews()
{
    if (!m_save.running) {
        SetTitle(nullptr);
        RefreshViews();
        return;
    }
    // The writer comes here once for each picture it has passed.
    ++m_save.written;
    // A save runs at full speed: the view, title and progress follow only
    // now and then, and the events (Pause, Esc, a close) are seen as often.
    const int64_t now = m_save.clock.elapsed();
    if (m_save.showing) {
        m_save.showing = false;
        ShowSaveProgress();
        SetTitle(nullptr);
        RefreshViews();
        m_save.lastShown = m_save.lastEvents = m_save.clock.elapsed();
        m_save.showCost = m_save.lastShown - m_save.showStart;
    } else if (now - m_save.lastEvents >= kViewIntervalMs) {
        ShowSaveProgress();
        PumpMessages();
        m_save.lastEvents = m_save.clock.elapsed();
    }
}

bool CVantrelDoc::ShowsNextPicture()
{
    if (!m_save.running) return true;
    const int64_t now = m_save.clock.elapsed();
    m_save.showing = ViewDue(now - m_save.lastShown, m_save.showCost);
    if (m_save.showing) m_save.showStart = now;
    return m_save.showing;
}

void CVantrelDoc::ShowSaveProgress()
{
    if (!m_pAVI) return;
    const int done = m_save.written;
    m_pAVI->SetStatusText(Format("Writing picture %d of %d", done, m_save.total));
    const double seconds = static_cast<double>(std::max<int64_t>(m_save.clock.nsecsElapsed(), 1)) / 1e9;
    emit Progress(done, m_save.total, QString("%v of %m \u00b7 %1 pictures/s").arg(std::lround(done / seconds)));
}

bool CVantrelDoc::CanCloseFrame()
{
    m_bCloseRequested = true;
    m_bClosing = true;
    return !IsLoopRunning();
}

bool CVantrelDoc::OnCloseDocument()
{
    if (!CanCloseFrame()) return false;
    emit CloseRequested();
    return true;
}

void CVantrelDoc::Step(bool (*move)(CAVI&))
{
    // The enable rules keep these off during a loop; a stale trigger must not move it either.
    if (!m_pAVI || m_pAVI->m_bRunning) return;
    move(*m_pAVI);
    SetTitle(nullptr);
    RefreshViews();
    DecodeAheadWhenIdle();
}

void CVantrelDoc::GoToPicture(int number)
{
    if (!m_pAVI || m_pAVI->m_bRunning) return;
    m_pAVI->GotoPicture(number);
    SetTitle(nullptr);
    RefreshViews();
    DecodeAheadWhenIdle();
}

void CVantrelDoc::DecodeAheadWhenIdle()
{
    if (IsReadOnly() || m_pCompare) m_decodeAhead.start(0);
}

void CVantrelDoc::OnFirstFrame()
{
    Step([](CAVI& p) { return p.GotoPicture(p.GetFirstPicture()) != 0; });
}

void CVantrelDoc::OnPreviousFrame()
{
    Step([](CAVI& p) { return p.PreviousPicture(1) != 0; });
}

void CVantrelDoc::OnNextFrame()
{
    Step([](CAVI& p) { return p.NextPicture(1) != 0; });
}

void CVantrelDoc::OnLastFrame()
{
    Step([](CAVI& p) { return p.GotoPicture(p.GetLastPicture()) != 0; });
}

void CVantrelDoc::OnPause()
{
    if (!m_pAVI) return;
    if (!m_save.running) {
        m_pAVI->m_bRunning = false;
        return;
    }
    // A save stops the way a close stops it: the writer leaves nothing behind.
    m_save.cancelled = true;
    m_bClosing = true;
}

void CVantrelDoc::OnPlay()
{
    if (!m_pAVI || m_pAVI->m_bRunning) return;
    CAVI* picture = m_pAVI;
    picture->m_bRunning = true;
    // Unpaced: the next picture as soon as this one is painted and the events
    // are handled. Real Time: each at its time from the first one shown.
    const IMainWindow* mainWindow = TheApp() ? TheApp()->MainWindow() : nullptr;
    const double rate = PictureRate();
    const bool realTime = mainWindow && mainWindow->RealTime() && rate > 0;
    QElapsedTimer clock;
    double start = -1;
    bool shown = true;
    for (int n = picture->GetPictureNumber(); n <= picture->GetLastPicture(); ++n) {
        if (!picture->m_bRunning) break;
        if (!picture->GotoPicture(n)) continue;
        bool show = true;
        if (realTime) {
            const double seconds = PictureSeconds();
            if (start < 0) {
                start = seconds;
                clock.start();
            }
            const double due = seconds - start;
            const double nextDue = n < picture->GetLastPicture() ? due + 1 / rate : -1;
            const PaceDecision pace = PacePicture(due, nextDue, clock.nsecsElapsed() / 1e9);
            show = pace.kind == PaceDecision::Kind::kShow;
            if (pace.waitSeconds > 0) {
                // Waits with the events handled, so Pause and a close come through.
                QEventLoop wait;
                QTimer::singleShot(static_cast<int>(std::ceil(pace.waitSeconds * 1000)), Qt::PreciseTimer, &wait,
                                   &QEventLoop::quit);
                wait.exec();
                if (m_bClosing) break;
            }
        }
        shown = show;
        if (show) {
            SetTitle(nullptr);
            RefreshViews();
        }
        PumpMessages();
        if (m_bClosing) break;
    }
    picture->m_bRunning = false;
    // A play stopped on a skipped picture shows the one it stopped at.
    if (!shown && !m_bClosing) RefreshTitleAndViews();
}

bool CVantrelDoc::IsReadOnly() const
{
    const auto* media = dynamic_cast<const CMediaPicture*>(m_pAVI);
    return media && !media->InPlaceFile();
}

const InputFormat* CVantrelDoc::RawFormat() const
{
    const auto* media = dynamic_cast<const CMediaPicture*>(m_pAVI);
    return media && media->m_raw ? &*media->m_raw : nullptr;
}

const CStripReader::Reading& CVantrelDoc::StripReading()
{
    if (m_bStripKnown) return m_stripReading;
    m_bStripKnown = true;
    m_stripReading = {};
    if (!m_pAVI || !m_pAVI->m_pY || m_pAVI->m_nWidth < 1 || m_pAVI->m_nHeight < 1) return m_stripReading;
    m_stripReading = ReadStrip(*m_pAVI, m_stripWhere);
    if (m_stripReading.top >= 0) m_stripWhere = m_stripReading;
    return m_stripReading;
}

QString CVantrelDoc::FormatText()
{
    if (!m_bFormatKnown) {
        // The depth is told by looking at every sample.
        m_strFormat = m_pAVI ? QString::fromStdString(m_pAVI->GetFormatText()) : QString();
        m_bFormatKnown = true;
    }
    return m_strFormat;
}

QString CVantrelDoc::StripText()
{
    if (!m_pAVI || !m_pAVI->m_pY || m_pAVI->m_nWidth < 1 || m_pAVI->m_nHeight < 1) return QString();
    const CStripReader::Reading& reading = StripReading();
    switch (reading.result) {
    case CStripReader::Result::kRead:
        return reading.last ? QString("Strip %1 (last)").arg(reading.number) : QString("Strip %1").arg(reading.number);
    case CStripReader::Result::kUnreadable: return "Strip unreadable";
    case CStripReader::Result::kNoStrip: break;
    }
    return "No strip";
}
