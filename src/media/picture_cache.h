#pragma once
// The pictures random access decoded last, so that stepping back and forth
// needs no new decode. Private to media/.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "media/picture_source.h"

// Memory for the pictures of the cache. Every fresh 4 KB page costs a fault,
// and on virtual machines 3 MB of them cost more than a whole step; 2 MB
// pages, where the kernel gives them, cost a fraction. Kept when large enough.
class CPictureMemory {
public:
    CPictureMemory() = default;
    CPictureMemory(const CPictureMemory&) = delete;
    CPictureMemory& operator=(const CPictureMemory&) = delete;
    ~CPictureMemory();
    // The memory `bytes` take: whole pages. Small pictures in small pages: a
    // large one each would waste most of it.
    static size_t Rounded(size_t bytes);
    // At least `bytes` at Data(); false when there is no memory.
    bool Reserve(size_t bytes);
    uint8_t* Data() const { return m_pData; }
    size_t Size() const { return m_nSize; }

private:
    void Swap(CPictureMemory& other) noexcept;
    void* m_pMapping = nullptr;
    size_t m_nMapped = 0;
    uint8_t* m_pData = nullptr;
    size_t m_nSize = 0;
};

// As many pictures as fit in a fixed number of bytes (16 of 1080p, 4 of 4K),
// so that memory stays the same at any size; the least recently used goes
// first. The pictures it hands on own their planes: letting one go drops only
// the cache's share of its memory.
class CPictureCache {
public:
    // Keeps a copy of picture, unless it has no chroma; picture then has the
    // held copy's planes and owner (its decoded samples stay as they were).
    void Store(MediaPicture& picture);
    // Picture `number` when held; it becomes the most recently used.
    bool Recall(int64_t number, MediaPicture& picture);
    // How many pictures it holds: of the size of the last one stored, or
    // before that of `bytes`.
    int64_t Pictures(size_t bytes) const;

private:
    // A copy: the decoder's frames stay few, so its own memory is reused.
    struct Entry {
        MediaPicture picture;  // without owner: memory is it
        std::shared_ptr<CPictureMemory> memory;  // its planes, one after another
        size_t bytes = 0;                        // of its memory
    };
    // Gives picture the planes of entry and a share of their memory.
    static void Hand(const Entry& entry, MediaPicture& picture);
    std::deque<Entry> m_entries;  // the most recently used last
    size_t m_nBytes = 0;
    size_t m_nPictureBytes = 0;  // of the memory of the last picture stored
};
