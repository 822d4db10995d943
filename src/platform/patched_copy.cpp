#include "platform/patched_copy.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace {

// The length of a kernel copy that goes past the next patch: long enough that
// the copy runs at the speed of a plain one.
constexpr int64_t kPiece = int64_t{32} << 20;
// The patch bytes the maker may hold ahead of the copy. It makes a picture's
// rows several times faster than the kernel copies the picture, so a few
// pictures ahead keep it in front; more only cost page faults, which interrupt
// the copy as well (a 1080p burn of 200 pictures faults 763 pages with 2 MB,
// 381 with 512 KB).
constexpr size_t kAheadBytes = size_t{512} << 10;

struct Made {
    CPatchedCopy::Result result = CPatchedCopy::Result::kDone;
    CPatches patches;
};

}  // namespace

unsigned char* CPatches::Add(int64_t pos, size_t count)
{
    if (m_nCount == m_patches.size()) m_patches.emplace_back();
    BytePatch& patch = m_patches[m_nCount];
    patch.bytes.resize(count);
    patch.pos = pos;
    ++m_nCount;
    return patch.bytes.data();
}

size_t CPatches::Bytes() const
{
    size_t n = 0;
    for (const BytePatch& patch : *this) n += patch.bytes.size();
    return n;
}

CPatchedCopy::Result CPatchedCopy::Run(IByteSource& source, int64_t length, CFileWriter& out, int items,
                                       const Maker& make, const Written& written, Order order)
{
    const bool overCopy =
        out.Seekable() && (order == Order::kOverTheCopy || (order == Order::kByOutput && !out.CopiesThroughMemory()));
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Made> queue;
    size_t queued = 0;
    bool makerWaits = false;
    bool stop = false;
    // The patches written go back to the maker, which fills them again.
    std::vector<CPatches> spent;
    std::thread maker([&] {
        for (int i = 0; i < items; ++i) {
            Made made;
            {
                std::lock_guard lock(mutex);
                if (!spent.empty()) {
                    made.patches = std::move(spent.back());
                    spent.pop_back();
                }
            }
            made.patches.Clear();
            try {
                if (!make(i, made.patches)) made.result = Result::kMakerFailed;
            } catch (const std::bad_alloc&) {
                made.result = Result::kNoMemory;
            }
            std::unique_lock lock(mutex);
            // One item always fits, however large. A full queue waits until
            // the copy has taken half of it: each wake-up of this thread
            // costs the copy a system call, so it wakes once for several
            // items rather than once for each.
            if (!queue.empty() && queued >= kAheadBytes) {
                makerWaits = true;
                changed.wait(lock, [&] { return stop || queued <= kAheadBytes / 2; });
                makerWaits = false;
            }
            if (stop) return;
            const bool failed = made.result != Result::kDone;
            queued += made.patches.Bytes();
            queue.push_back(std::move(made));
            changed.notify_all();
            if (failed) return;
        }
    });

    int64_t copied = 0, patchedTo = 0;
    CPipedAppend inOrder(out);
    const auto copyTo = [&](int64_t pos) {
        const int64_t n = overCopy ? out.CopyFrom(source, copied, pos - copied) : inOrder.Copy(source, copied, pos - copied);
        if (n < 0) return Result::kWriteFailed;
        if (n < pos - copied) return Result::kReadFailed;
        copied = pos;
        return Result::kDone;
    };
    // Lays one patch over the copy after the piece of the copy that holds
    // it, or writes it in its turn.
    const auto apply = [&](const BytePatch& patch) {
        const int64_t end = patch.pos + static_cast<int64_t>(patch.bytes.size());
        if (patch.pos < patchedTo) return Result::kOverlap;
        if (end > length) return Result::kReadFailed;
        patchedTo = end;
        Result result = Result::kDone;
        if (!overCopy) {
            result = copyTo(patch.pos);
            if (result != Result::kDone) return result;
            if (!inOrder.Put(patch.bytes.data(), patch.bytes.size())) return Result::kWriteFailed;
            copied = end;
            return Result::kDone;
        }
        if (end > copied) result = copyTo(std::min(length, std::max(end, copied + kPiece)));
        if (result == Result::kDone && !out.WriteAt(patch.pos, patch.bytes.data(), patch.bytes.size()))
            result = Result::kWriteFailed;
        return result;
    };

    Result result = Result::kDone;
    for (int i = 0; i < items && result == Result::kDone;) {
        Made made;
        {
            std::unique_lock lock(mutex);
            // While the maker is behind, the copy runs on instead of waiting:
            // its patches are laid over the copy later just the same.
            if (queue.empty() && overCopy && copied < length) {
                lock.unlock();
                result = copyTo(std::min(length, copied + kPiece));
                continue;
            }
            changed.wait(lock, [&] { return !queue.empty(); });
            made = std::move(queue.front());
            queue.pop_front();
            queued -= made.patches.Bytes();
            if (makerWaits && queued <= kAheadBytes / 2) changed.notify_all();
        }
        result = made.result;
        for (const BytePatch& patch : made.patches) {
            if (result != Result::kDone) break;
            result = apply(patch);
        }
        // The pipe refers to the patches' memory until it is written out.
        if (result == Result::kDone && !inOrder.Flush()) result = Result::kWriteFailed;
        if (result == Result::kDone && !written(i)) result = Result::kStopped;
        {
            std::lock_guard lock(mutex);
            spent.push_back(std::move(made.patches));
        }
        ++i;
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
        changed.notify_all();
    }
    maker.join();
    if (result == Result::kDone && copied < length) result = copyTo(length);
    if (result == Result::kDone && !inOrder.Flush()) result = Result::kWriteFailed;
    return result;
}
