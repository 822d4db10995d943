#pragma once
// The copy of a file in which a few ranges are replaced, as a burn makes it:
// the long stretches between go through the kernel, while a thread of its own
// makes the replacements ahead of the copy, so that the drawing and the
// copying overlap.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/byte_source.h"
#include "platform/file.h"

struct BytePatch {
    int64_t pos = 0;
    std::vector<unsigned char> bytes;
};

// The patches of one item, in rising positions. Their memory goes on from
// item to item: fresh memory for every picture cost the maker a page fault for
// each of its pages, and the copy the interruptions that came with them.
class CPatches {
public:
    // Adds a patch of count bytes at pos and returns its bytes for the maker
    // to fill; they hold what an earlier item left there.
    unsigned char* Add(int64_t pos, size_t count);
    void Clear() { m_nCount = 0; }
    const BytePatch* begin() const { return m_patches.data(); }
    const BytePatch* end() const { return m_patches.data() + m_nCount; }
    size_t Bytes() const;

private:
    std::vector<BytePatch> m_patches;
    size_t m_nCount = 0;
};

class CPatchedCopy {
public:
    // Adds the patches of item i (0, 1, ... in turn, on the maker's thread)
    // to the empty patches, in rising positions, after those of item i - 1;
    // false stops the copy (the maker keeps its own reason).
    using Maker = std::function<bool(int item, CPatches& patches)>;
    // Called on the caller's thread once item i is written; false stops the copy.
    using Written = std::function<bool(int item)>;

    enum class Result { kDone, kMakerFailed, kNoMemory, kReadFailed, kWriteFailed, kStopped, kOverlap };

    // How the bytes reach out. kOverTheCopy: the kernel copies ahead in long
    // pieces, on without waiting for the maker, and the patches are written
    // over the copy; a file system may share the pieces' blocks with the
    // source or copy them on a server. kInOrder: every byte is written once,
    // in turn, which is faster where the copy goes through memory anyway.
    // kByOutput: kOverTheCopy into a regular file whose copies need not go
    // through memory, else kInOrder. A pipe or device is always in order.
    enum class Order { kByOutput, kOverTheCopy, kInOrder };

    // Copies source's first length bytes to out with the patches of items
    // 0 ... items - 1 laid over them. The maker's thread has ended when it
    // returns. A write failure leaves its reason in out.m_strError.
    static Result Run(IByteSource& source, int64_t length, CFileWriter& out, int items, const Maker& make,
                      const Written& written, Order order = Order::kByOutput);
};
