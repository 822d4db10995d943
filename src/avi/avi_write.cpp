// The copy of an AVI file with the time code strip burned into a range of
// pictures: every byte is copied unchanged except the payloads of the
// pictures in the range, each replaced by one of the same size.
#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <vector>

#include "avi/avi.h"
#include "avi/block_reader.h"
#include "image/color.h"
#include "platform/file.h"
#include "platform/loop_host.h"
#include "platform/messages.h"
#include "platform/patched_copy.h"
#include "timecode/timecode.h"

namespace {

// Copies an AVI file to a new file of the same length, drawing the strip into the pictures of a
// range and, if asked, replacing stretches of PCM audio with marked sound. It works on the picture
// list, audio chunks and error that the walk left in the CAVI object, so the walk must have run
// before. Checks come first, then the output is opened, and then one of two ways does the copying:
// two threads through CPatchedCopy when no view shows pictures, otherwise a loop over the picture
// list. Both go forward through the source once and end in finish, which alone commits the output.
constexpr const char* kWriterCaption = "SequenzTimecodeEinblenden";
constexpr BYTE kWhite[3] = {255, 255, 255};

}  // namespace

// Returns 1 once the copy is committed and the picture counter has reached the last picture, and 0
// on a failed check, a read or write error or a stop. Pictures count from 1, and first and last
// are both included. All returns before the commit leave the old target in place.
BOOL CAVI::SequenzTimecodeEinblenden(std::string outFile, int position, int first, int last, CLoopHost* host)
{
    SetStatusText("... saving AVI graphic");
    m_nPicture = 1;
    std::unique_ptr<CTimeCode> strip(new (std::nothrow) CTimeCode(m_nWidth));
    if (!strip) return 0;
    const int w = m_nWidth, h = m_nHeight, sw = strip->m_nWidth, sh = strip->m_nHeight;
    const CTimeCode::Placement at = CTimeCode::Place(w, h, strip->m_nCellSize, position);
    // The unsigned comparison makes a negative last an open end: -1 becomes 4294967295, so first 3
    // and last -1 take in picture 3 and all after it. A negative first becomes just as large and
    // matches no picture.
    const auto inRange = [&](int number) {
        return static_cast<unsigned>(first) <= static_cast<unsigned>(number) &&
               static_cast<unsigned>(number) <= static_cast<unsigned>(last);
    };
    bool anyInRange = false;
    // With no picture in the range, as with first 5 and last 3, the size and position checks are
    // skipped, so a file with odd picture sizes can still be copied.
    for (int number = 1; number <= m_nLastPicture && !anyInRange; ++number) anyInRange = inRange(number);
    if (anyInRange) {
        // The chroma planes have half the width and half the height, so the offsets worked out
        // below by halving hold only for even sizes.
        if ((w & 1) || (h & 1) || w < 2 || h < 2) {
            ShowError(OddSizeText(w, h));
            return 0;
        }
        if (at.x < 0 || at.y < 0 || at.y + sh > h) {
            ShowError(Format("The time code strip (%d x %d pixels) does not fit into %d x %d pictures at %d %%!", sw, sh,
                             w, h, position));
            return 0;
        }
    }
    if (m_walkError) {
        ShowError(Format("Can't copy %s: its structure could not be read to the end (%s), so pictures after that "
                         "point would get no strip!",
                         m_strFileName.c_str(), m_walkError.text.c_str()));
        return 0;
    }
    // Where the audio mark replaces audio bytes, in file order.
    struct AudioPatch {
        // Offset in the file where the replaced bytes start; to - from bytes are replaced there.
        uint64_t pos;
        uint64_t from, to;  // of the stream's data
        // Index into markers rather than a pointer, since that vector still grows while patches
        // are collected.
        size_t marker;
    };
    std::vector<CAudioMarker> markers;
    std::vector<AudioPatch> patches;
    if (m_bAudioMark) {
        if (m_audio.empty()) {
            ShowError(Format("Can't mark the audio of %s: it holds no audio stream!", m_strFileName.c_str()));
            return 0;
        }
        // One stream that is not PCM refuses the whole copy, before the output is opened.
        for (const CAudioStream& audio : m_audio) {
            if (!audio.pcm) {
                ShowError(Format("Can't mark the audio of %s: audio stream %d is %s; only PCM audio can be marked!",
                                 m_strFileName.c_str(), audio.number, audio.Text().c_str()));
                return 0;
            }
        }
        // The rate in pictures per second is rate divided by scale: 25 / 1 passes, 1 / 3 is about
        // 0.33 and is refused. The tests for zero come first and keep the division defined.
        if (m_nRate == 0 || m_nScale == 0 || static_cast<double>(m_nRate) / m_nScale < 0.5) {
            ShowError(Format("Can't mark the audio of %s: its video stream gives no usable picture rate!",
                             m_strFileName.c_str()));
            return 0;
        }
        try {
            for (const CAudioStream& audio : m_audio) {
                markers.emplace_back(audio, m_nRate, m_nScale, m_nStart, first, std::min(last, m_nLastPicture));
                uint64_t data = 0;
                // The chunks of a stream are seen as one run of bytes, and data is the offset in
                // that run where the current chunk starts.
                for (const CAudioStream::Chunk& chunk : audio.chunks) {
                    // Bytes past the end of a cut file stay missing.
                    const uint64_t size = std::min<uint64_t>(chunk.size, m_nFileSize > chunk.pos ? m_nFileSize - chunk.pos : 0);
                    uint64_t from, to;
                    markers.back().Overlap(data, size, from, to);
                    // Turns the stream offset back into a file offset. If a chunk at file offset
                    // 5000 starts at stream offset 1000 and the overlap is 1200 to 1500, the patch
                    // covers 300 bytes from file offset 5200.
                    if (to > from) patches.push_back({chunk.pos + (from - data), from, to, markers.size() - 1});
                    // Advances by the size the chunk declares, not by the clipped one, so that
                    // stream offsets stay tied to the declared layout even when the file is cut.
                    data += chunk.size;
                }
            }
        } catch (const std::bad_alloc&) {
            ShowError("Not enough memory!");
            return 0;
        }
        // Patches were gathered stream by stream, but the copy passes them with one index that
        // only moves forward, so they must be in order of file offset across all streams.
        std::sort(patches.begin(), patches.end(), [](const AudioPatch& a, const AudioPatch& b) { return a.pos < b.pos; });
    }
    if (SameFile(outFile, m_strFileName)) {
        ShowError(Format("Can't write the copy over its own source %s! Choose another file name.", outFile.c_str()));
        return 0;
    }
    auto reader = std::make_unique<CBlockReader>();
    if (!OpenReader(*reader, m_strFileName)) {
        ShowError("Can't open graphic file!");
        return 0;
    }
    CCopyOutput output;
    if (!output.Open(outFile)) {
        ShowError(Format("Can't open file %s for writing: %s!", outFile.c_str(), output.m_strError.c_str()));
        return 0;
    }
    CFileWriter& out = output.Writer();
    m_bRunning = true;
    m_bPausable = false;
    // Resets the two flags on every way out of the method, so none of the returns below has to do
    // it. The member is a reference to this object's CDib base, not a copy.
    struct EndOfRun {
        CDib& picture;
        ~EndOfRun()
        {
            picture.m_bRunning = false;
            picture.m_bPausable = true;
        }
    } endOfRun{*this};

    const bool show = host && host->ShowsPictures();
    // Without a view only the rows under the strip pass through memory; the
    // rest of every picture is copied in pieces, in the kernel where it can,
    // so memory stays small at any picture size and any output works.
    const uint64_t frameBytes = FrameBytes();
    const size_t lumaBytes = static_cast<size_t>(w) * h;
    const int yRow = std::max(at.y, 0), cRow = yRow / 2;
    // Counts the chroma rows touched by the strip's luma rows, partly covered ones included. At y
    // 101 with height 20 the luma rows are 101 to 120, the chroma rows 50 to 60, so 120 / 2 - 50 +
    // 1 = 11; at y 100 it would be 10.
    const int cRows = (at.y + sh - 1) / 2 - cRow + 1;
    // Both the source offset reached and the number of bytes written in the loop below. The two
    // stay equal because each replacement has the size of what it replaces.
    int64_t copied = 0;
    // Shows the text and gives 0, so that the method and its int lambdas can report and leave in
    // one statement. A caller that gets 0 from such a lambda must not report again.
    const auto fail = [&](const std::string& text) {
        ShowError(text);
        return 0;
    };
    const auto readFailure = [&]() {
        return Format("Can't read %s completely: it ended early or changed since it was opened!", m_strFileName.c_str());
    };
    const auto writeFailure = [&]() { return Format("Can't write %s: %s!", outFile.c_str(), out.m_strError.c_str()); };
    // A negative result is a write error, a short one means the source ran out. The offset moves
    // on only when all count bytes were copied.
    const auto copyBytes = [&](int64_t count) {
        const int64_t n = out.CopyFrom(reader->Bytes(), copied, count);
        if (n < 0) return fail(writeFailure());
        if (n < count) return fail(readFailure());
        copied += n;
        return 1;
    };
    // Reads count source bytes at pos into dst, whole or not at all.
    const auto readAt = [&](int64_t pos, BYTE* dst, int64_t count) {
        return reader->Bytes().ReadAt(pos, dst, count) == count;
    };

    const auto overlapText = [&]() {
        return Format("Can't mark the audio of %s: an audio chunk overlaps another chunk!", m_strFileName.c_str());
    };
    // The order matters: flushed data first, then the last chance to stop, then the commit. The
    // counter has been raised after each picture, so five pictures leave it at 6; an empty list
    // leaves it at 1 against a last picture of 0, which also counts as success.
    const auto finish = [&]() {
        if (!output.Flush()) return fail(writeFailure());
        // A stop asked for while the copy went to the device still keeps the old target.
        if (host) {
            host->CheckClosing();
            if (host->m_bClosing) return 0;
        }
        if (!output.Commit()) return fail(writeFailure());
        PrepareViewMatrix();
        return m_nPicture >= m_nLastPicture ? 1 : 0;
    };

    if (!show && m_pFirstPicture) {
        // Without a view the kernel copies long pieces while a second thread
        // reads the strip's rows, draws into them and marks the audio ahead.
        std::vector<CPicture*> pictures;
        try {
            for (CPicture* p = m_pFirstPicture; p; p = p->m_pNext) pictures.push_back(p);
        } catch (const std::bad_alloc&) {
            return fail("Not enough memory!");
        }
        // The maker's own state, read here once it has ended.
        std::string makerError;
        size_t nextSound = 0;
        int64_t madeTo = 0;  // the end of the last picture or patch the maker passed
        // Counts only pictures that get a strip: with a range of 10 to 12 they get the numbers 1,
        // 2 and 3.
        int n = 1;
        const size_t yLen = static_cast<size_t>(sh) * w, cLen = static_cast<size_t>(cRows) * (w / 2);
        // Prepares the replacements for one picture and the marked audio before it. It must be
        // called with rising items, since nextSound, madeTo and n carry over from one call to the
        // next. Before it returns false, makerError is set.
        const auto make = [&](int item, CPatches& made) {
            // The marked audio before pos, in file order.
            const auto sound = [&](int64_t pos) {
                for (; nextSound < patches.size() && static_cast<int64_t>(patches[nextSound].pos) < pos; ++nextSound) {
                    const AudioPatch& patch = patches[nextSound];
                    // A patch that starts inside something already passed is refused. After a
                    // picture of 500 bytes at offset 1000, madeTo is 1500, so a patch at 1200
                    // fails on the next call.
                    if (static_cast<int64_t>(patch.pos) < madeTo) {
                        makerError = overlapText();
                        return false;
                    }
                    const size_t count = patch.to - patch.from;
                    markers[patch.marker].Fill(patch.from, patch.to, made.Add(static_cast<int64_t>(patch.pos), count));
                    madeTo = static_cast<int64_t>(patch.pos + count);
                }
                return true;
            };
            const CPicture& picture = *pictures[static_cast<size_t>(item)];
            const int64_t payload = static_cast<int64_t>(picture.m_nFilePos);
            if (!sound(payload)) return false;
            if (payload < madeTo) {
                makerError = readFailure();
                return false;
            }
            const uint32_t size = picture.m_nSize;
            madeTo = payload + size;
            // Every picture is copied whole, in the range or not.
            if (madeTo > reader->m_nLength) {
                makerError = readFailure();
                return false;
            }
            if (inRange(item + 1)) {
                if (size < frameBytes) {
                    makerError = PayloadSizeText(item + 1, size, w, h);
                    return false;
                }
                strip->m_nLastPicture = m_nLastPicture;
                // The planes lie one after another: luma, Cb, Cr. For 640 x 480 and strip row 400,
                // luma starts at 400 * 640 = 256000, Cb at 307200 + 200 * 320 = 371200, and Cr
                // another 76800 further at 448000, all counted from the payload.
                const int64_t yAt = payload + static_cast<int64_t>(yRow) * w;
                const int64_t cbAt = payload + static_cast<int64_t>(lumaBytes) + static_cast<int64_t>(cRow) * (w / 2);
                const int64_t crAt = cbAt + static_cast<int64_t>(lumaBytes / 4);
                BYTE* rows[3];
                int p = 0;
                // The source's own rows are read into the patch memory first, because the strip
                // covers only part of them and the rest must go out unchanged. The pointers are
                // kept across later Add calls, so Add must not move blocks it has already handed
                // out.
                for (const auto& [pos, count] : {std::pair{yAt, yLen}, std::pair{cbAt, cLen}, std::pair{crAt, cLen}}) {
                    rows[p] = made.Add(pos, count);
                    if (!readAt(pos, rows[p++], static_cast<int64_t>(count))) {
                        makerError = readFailure();
                        return false;
                    }
                }
                strip->BurnInto(n++, *this,
                                {.luma = rows[0],
                                 .lumaStride = static_cast<size_t>(w),
                                 .yRow = yRow,
                                 .cb = rows[1],
                                 .cr = rows[2],
                                 .chromaStride = static_cast<size_t>(w / 2),
                                 .cRow = cRow,
                                 .shiftX = 1,
                                 .shiftY = 1,
                                 .depth = 8},
                                at.x, at.y);
            }
            // The marked audio after the last picture goes with it.
            return static_cast<size_t>(item) + 1 < pictures.size() || sound(INT64_MAX);
        };
        // Sets the picture and its number before the host refreshes, so that the title and views
        // match the picture just written. The number is raised afterwards because finish compares
        // it with the last picture. Returning false stops the run.
        const auto written = [&](int item) {
            m_pPicture = pictures[static_cast<size_t>(item)];
            m_nPicture = item + 1;
            if (host) {
                host->RefreshTitleAndViews();
                if (host->m_bClosing) return false;
            }
            ++m_nPicture;
            return true;
        };
        const CPatchedCopy::Result result = CPatchedCopy::Run(reader->Bytes(), reader->m_nLength, out,
                                                              static_cast<int>(pictures.size()), make, written);
        m_pPicture = nullptr;
        // Only kDone leads to the commit; the other results return 0 and leave the output
        // uncommitted.
        switch (result) {
        case CPatchedCopy::Result::kDone: return finish();
        case CPatchedCopy::Result::kMakerFailed: return fail(makerError);
        case CPatchedCopy::Result::kNoMemory: return fail("Not enough memory!");
        case CPatchedCopy::Result::kReadFailed: return fail(readFailure());
        case CPatchedCopy::Result::kWriteFailed: return fail(writeFailure());
        case CPatchedCopy::Result::kOverlap: return fail(overlapText());
        case CPatchedCopy::Result::kStopped: return 0;
        }
    }

    std::vector<BYTE> buffer;
    try {
        // The buffer serves either way of the loop: the strip's luma rows plus two chroma blocks
        // of cRows * (w / 2) bytes each, or one whole picture for the view.
        const size_t stripBytes = static_cast<size_t>(sh) * w + static_cast<size_t>(cRows) * w;
        buffer.resize(std::max<size_t>(stripBytes, frameBytes));
    } catch (const std::bad_alloc&) {
        return fail("Not enough memory!");
    }
    // Copies the source up to pos, with the marked audio in place of its own.
    size_t nextPatch = 0;
    std::vector<BYTE> sound;
    const auto copyTo = [&](int64_t pos) {
        for (; nextPatch < patches.size() && static_cast<int64_t>(patches[nextPatch].pos) < pos; ++nextPatch) {
            const AudioPatch& patch = patches[nextPatch];
            if (static_cast<int64_t>(patch.pos) < copied) return fail(overlapText());
            if (!copyBytes(static_cast<int64_t>(patch.pos) - copied)) return 0;
            constexpr uint64_t kPiece = 64 * 1024;
            try {
                sound.resize(kPiece);
            } catch (const std::bad_alloc&) {
                return fail("Not enough memory!");
            }
            // Marked sound is made in pieces to bound the memory: a patch of 150000 bytes goes out
            // as 65536, 65536 and 18928. The source offset advances with it, so the bytes it
            // replaces are passed over.
            for (uint64_t b = patch.from; b < patch.to; b += kPiece) {
                const uint64_t end = std::min(patch.to, b + kPiece);
                markers[patch.marker].Fill(b, end, sound.data());
                if (!out.Write(sound.data(), end - b)) return fail(writeFailure());
                copied += static_cast<int64_t>(end - b);
            }
        }
        return copyBytes(pos - copied);
    };

    int n = 1;
    for (m_pPicture = m_pFirstPicture; m_pPicture; m_pPicture = m_pPicture->m_pNext) {
        // A picture that starts before the offset reached overlaps what is already written, and a
        // forward copy cannot go back to it.
        if (static_cast<int64_t>(m_pPicture->m_nFilePos) < copied) return fail(readFailure());
        if (!copyTo(static_cast<int64_t>(m_pPicture->m_nFilePos))) return 0;
        const int64_t payload = copied;
        const uint32_t size = m_pPicture->m_nSize;
        const bool burn = inRange(m_nPicture);
        // A payload longer than a picture holds the picture in its first bytes;
        // the rest is copied as it is.
        if (burn && size < frameBytes) return fail(PayloadSizeText(m_nPicture, size, w, h));
        int number = 0;  // the strip's number in a picture that carries one
        if (burn) {
            strip->m_nLastPicture = m_nLastPicture;
            number = n++;
        }
        // Writes count bytes that stand for the source's bytes at pos, after
        // copying the source up to there.
        const auto writeAt = [&](int64_t pos, const BYTE* data, size_t count) {
            if (!copyBytes(pos - copied)) return 0;
            if (!out.Write(data, count)) return fail(writeFailure());
            copied += static_cast<int64_t>(count);
            return 1;
        };
        // ShowsNextPicture is asked last, so only with a host that shows pictures and a payload
        // that holds a whole one. A picture the host does not want is handled without unpacking
        // it.
        if (!show || size < frameBytes || !host->ShowsNextPicture()) {
            if (!burn && !copyBytes(size)) return 0;
            if (burn) {
                BYTE* luma = buffer.data();
                const CTimeCode::StoredRows rows{
                    .luma = luma,
                    .lumaStride = static_cast<size_t>(w),
                    .yRow = yRow,
                    .cb = luma + static_cast<size_t>(sh) * w,
                    .cr = luma + static_cast<size_t>(sh) * w + static_cast<size_t>(cRows) * (w / 2),
                    .chromaStride = static_cast<size_t>(w / 2),
                    .cRow = cRow,
                    .shiftX = 1,
                    .shiftY = 1,
                    .depth = 8};
                const int64_t yAt = payload + static_cast<int64_t>(yRow) * w;
                const int64_t cbAt = payload + static_cast<int64_t>(lumaBytes) + static_cast<int64_t>(cRow) * (w / 2);
                const int64_t crAt = cbAt + static_cast<int64_t>(lumaBytes / 4);
                const size_t yLen = static_cast<size_t>(sh) * w, cLen = static_cast<size_t>(cRows) * (w / 2);
                if (!readAt(yAt, rows.luma, yLen) || !readAt(cbAt, rows.cb, cLen) || !readAt(crAt, rows.cr, cLen))
                    return fail(readFailure());
                strip->BurnInto(number, *this, rows, at.x, at.y);
                // The pieces must go out in rising order, since writeAt first copies the untouched
                // bytes between them. The last copyBytes takes the rest of the payload, including
                // bytes beyond the picture. The chain ends at the first failure, which has then
                // already been reported.
                if (!writeAt(yAt, rows.luma, yLen) || !writeAt(cbAt, rows.cb, cLen) || !writeAt(crAt, rows.cr, cLen) ||
                    !copyBytes(payload + size - copied))
                    return 0;
            }
        } else {
            BYTE* frame = buffer.data();
            reader->Seek(payload);
            if (reader->Read(frame, static_cast<int64_t>(frameBytes)) != static_cast<int64_t>(frameBytes))
                return fail(readFailure());
            // The picture's source bytes count as passed from here on; the same number is written
            // from the buffer further down, before copyBytes uses the offset again.
            copied += static_cast<int64_t>(frameBytes);
            UnpackI420Planes(frame, w, h);
            if (burn) {
                // Only the whole picture shown needs the strip drawn as a picture.
                if (!strip->GotoPicture(number)) {
                    ShowMessage(kWriterCaption, "Error loading Time Code", MessageIcon::Error);
                    return 0;
                }
                InsertBlock(strip->m_ppMatrix, at.x, at.y, sw, sh, kWhite, 1);
                const I420Frame encoded = BuildI420Frame(this);
                if (!encoded.data) return fail(m_strError);
                // The encoded picture goes back into the buffer, so one write serves pictures with
                // and without a strip.
                std::copy_n(encoded.data.get(), frameBytes, frame);
                // The view shows the bytes written, at the file's 8 bits.
                UnpackI420Planes(frame, w, h);
            }
            if (!out.Write(frame, frameBytes)) return fail(writeFailure());
            // Copies what the payload holds beyond the picture. The difference cannot wrap,
            // because smaller payloads took the other branch.
            if (!copyBytes(static_cast<int64_t>(size - frameBytes))) return 0;
            PlanesToMatrix(m_ppMatrix);
            PrepareViewMatrix();
        }
        if (host) {
            host->RefreshTitleAndViews();
            if (host->m_bClosing) return 0;
        }
        ++m_nPicture;
    }
    // Copies what follows the last picture, such as an index, along with the marked audio still
    // due there. For a file without pictures this is the whole copy.
    if (!copyTo(std::max<int64_t>(reader->m_nLength, copied))) return 0;
    return finish();
}
