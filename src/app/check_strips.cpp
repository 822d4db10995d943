// Check Strips: a loop over the pictures of the active document's file,
// with its progress in the status bar, ending in the check window; and the
// search for the picture that shows a strip number (Go to Picture).
#include "app/check_strips.h"

#include <QElapsedTimer>
#include <climits>
#include <cmath>
#include <memory>

#include "app/compare_pair.h"
#include "app/vantrel_doc.h"
#include "check/reference.h"
#include "image/filenames.h"
#include "media/picture_source.h"
#include "platform/messages.h"

// Only the lines about to be searched are converted to 8 bits; the rest of the buffer stays zero.
// That is why a failed try at the known place converts the whole picture before Find looks at it.
CStripReader::Reading ReadStrip(const CDib& picture, const CStripReader::Reading& where)
{
    const int w = picture.m_nWidth, h = picture.m_nHeight;
    if (!picture.m_pY || w < 1 || h < 1) return {};
    std::vector<uint8_t> luma(static_cast<size_t>(w) * h);
    const auto lines = [&](int first, int last) {
        // Both line numbers are inclusive. The high byte of each 16-bit sample is its 8-bit value.
        for (size_t i = static_cast<size_t>(first) * w; i < static_cast<size_t>(last + 1) * w; ++i)
            luma[i] = static_cast<uint8_t>(picture.m_pY[i] >> 8);
    };
    static const CStripReader reader;
    if (where.top >= 0) {
        int first = 0, last = 0;
        CStripReader::DecodeLines(where, h, first, last);
        lines(first, last);
        const CStripReader::Reading r = reader.Decode(luma.data(), w, h, static_cast<size_t>(w), where);
        if (r.result == CStripReader::Result::kRead) return r;
    }
    lines(0, h - 1);
    // A place can come from a strip that was seen but not read; its number is then no hint, and 0
    // is passed instead.
    const int previous = where.result == CStripReader::Result::kRead ? where.number : 0;
    return reader.Find(luma.data(), w, h, static_cast<size_t>(w), previous);
}

std::string StripSummaryText(const StripCheck& check)
{
    std::string text;
    // Label and colon fill 15 columns, the same width as the fixed "stopped:" label below.
    for (const auto& [label, value] : SummaryLines(check.read.summary, check.read.damaged, !check.stopped.empty()))
        text += Format("%-15s%s\n", (label + ":").c_str(), value.c_str());
    return text + (check.stopped.empty() ? std::string() : "stopped:       " + check.stopped + "\n");
}

// Returns the picture's number and leaves that picture loaded, 0 when no picture carries the
// strip, or -1 when the search was paused or the document is closing.
int CVantrelDoc::FindStrip(int number)
{
    CAVI* picture = m_pAVI;
    const int first = picture->GetFirstPicture(), last = picture->GetLastPicture();
    const int start = picture->GetPictureNumber();
    CStripReader::Reading where;
    // Loads picture n as the document's current one. The place is kept whenever a strip was seen,
    // read or not, so that the next picture is tried there first.
    const auto carries = [&](int n) {
        if (!picture->GotoPicture(n)) return false;
        const CStripReader::Reading r = ReadStrip(*picture, where);
        if (r.top >= 0) where = r;
        return r.result == CStripReader::Result::kRead && r.number == number;
    };
    // In an unbroken run the picture is as far from this one as its number is.
    const CStripReader::Reading here = ReadStrip(*picture);
    if (here.result == CStripReader::Result::kRead) {
        if (here.number == number) return start;
        // If picture 100 reads 340 and 350 is wanted, the guess is picture 110. It is computed in
        // 64 bits so that the sum cannot overflow, and it counts only if that picture really reads
        // the number.
        const long long guess = static_cast<long long>(start) + number - here.number;
        where = here;
        if (guess >= first && guess <= last && carries(static_cast<int>(guess))) return static_cast<int>(guess);
    }
    // Otherwise every picture from the first, with Pause to give up.
    picture->m_bRunning = true;
    picture->m_bPausable = true;
    int found = 0;
    for (int n = first; n <= last && !found; ++n) {
        if (carries(n)) found = n;
        // Events are handled at the first picture and then at every 16th. A handler that clears
        // m_bRunning or sets m_bClosing ends the search through -1, which also stops the loop
        // condition.
        if (!found && (n - first) % 16 == 0) {
            emit Progress(n - first, last - first + 1, QString());
            PumpMessages();
            if (m_bClosing || !picture->m_bRunning) found = -1;
        }
    }
    picture->m_bRunning = false;
    emit ProgressEnded();
    // The search moved the document, so a failed one goes back to where it began, unless the
    // document is closing anyway.
    if (found <= 0 && !m_bClosing) picture->GotoPicture(start);
    return found;
}

void CVantrelDoc::OnCheckStrips()
{
    // The loop below handles events, so this command can arrive again while a check or a search is
    // running; the flag turns it away.
    if (!m_pAVI || m_pAVI->m_bRunning) return;
    MediaError error;
    const std::unique_ptr<IPictureSource> pictures = OpenPictureSource(m_pAVI->m_strFileName, error, -1, RawFormat());
    if (!pictures) {
        ShowMessage("Check Strips", error.text, MessageIcon::Warning);
        return;
    }
    CAVI* picture = m_pAVI;
    // A negative count means the source does not know its length, so the document's count serves
    // for the progress.
    const int64_t count = pictures->Count() >= 0 ? pictures->Count() : picture->GetPictureCount();
    const int total = count > INT_MAX ? INT_MAX : static_cast<int>(count);
    picture->m_bRunning = true;
    picture->m_bPausable = true;
    emit Progress(0, total, QString());

    StripCheck check;
    // With a reference each picture is measured against its pair, as `compare` does.
    CComparePair* const pair = m_pCompare.get();
    CUnwrapper unwrapper;
    std::string measureError;  // why the check ended before its end
    int done = 0;
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    // Called with each picture and its row; returning false ends the reading.
    const auto goingOn = [&](const MediaPicture& p, const ReadRow& row) {
        ++done;
        if (pair) {
            Quality quality;
            const bool read = row.reading.result == CStripReader::Result::kRead;
            std::string error;
            // Without a readable strip, or with a number the reference lacks, the picture gets NaN
            // and the check goes on. Only a filled error ends it. Either way both lists gain one
            // entry, so they stay in step with the pictures.
            const bool measured = read && pair->Measure(unwrapper.Next(row.reading.number), p, quality, error);
            check.psnr.push_back(measured ? quality.psnr[3] : NAN);
            check.ssim.push_back(measured ? quality.ssim[3] : NAN);
            if (!error.empty()) {
                measureError = Format("picture %d cannot be measured: %s.", done, error.c_str());
                return false;
            }
        }
        // The events (Pause, a close) after the first picture, then a few times a
        // second, not at every picture.
        if (done == 1 || sinceEvents.elapsed() >= 50) {
            sinceEvents.restart();
            emit Progress(done, total, QString());
            PumpMessages();
            if (m_bClosing || !picture->m_bRunning) return false;
        }
        return true;
    };
    ReadOptions options;
    options.whole = pair != nullptr;
    ReadStrips(*pictures, options, goingOn, check.read);
    // Taken before the flag is cleared here: if it is already down, an event handler lowered it,
    // which means a pause.
    const bool paused = !picture->m_bRunning;
    picture->m_bRunning = false;
    emit ProgressEnded();
    // A close asked for during the loop is carried out now that the loop no longer uses the
    // document, and no result is sent.
    if (m_bClosing) {
        OnCloseDocument();
        return;
    }
    if (!measureError.empty())
        check.stopped = measureError;
    else if (paused)
        check.stopped = Format("paused after %d pictures.", done);
    else
        check.stopped = check.read.stopped;
    std::string directory, fileName;
    SplitPath(m_pAVI->m_strFileName, directory, fileName);
    emit StripsChecked(QString::fromStdString(fileName), check);
}
