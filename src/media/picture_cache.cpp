/*
 * Keeps copies of decoded pictures in page-mapped memory, so that a picture asked for again by
 * number need not be decoded again. Store packs a picture's planes into one block and points the
 * caller's picture at the copy; Recall finds it later. Entries run from least to most recently
 * used, and room is made at the front. Blocks are shared with the pictures handed out, so one
 * dropped from the cache lives until its last holder lets go, and is written again only when
 * nobody else holds it.
 */
#include "media/picture_cache.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace {

// The cache's size: 16 pictures of 1080p in 2 MB pages, 4 of 4K.
constexpr size_t kCacheBytes = size_t{64} << 20;
constexpr size_t kLarge = size_t{2} << 20, kSmall = 4096;

}  // namespace

CPictureMemory::~CPictureMemory()
{
    // Unmaps from the mapping's own start, as the data may begin further in.
    if (m_pMapping) munmap(m_pMapping, m_nMapped);
}

void CPictureMemory::Swap(CPictureMemory& other) noexcept
{
    std::swap(m_pMapping, other.m_pMapping);
    std::swap(m_nMapped, other.m_nMapped);
    std::swap(m_pData, other.m_pData);
    std::swap(m_nSize, other.m_nSize);
}

size_t CPictureMemory::Rounded(size_t bytes)
{
    const size_t unit = bytes >= kLarge ? kLarge : kSmall;
    // Works only for a power of two: 3110400 bytes (1080p 4:2:0) become 4194304, two large pages.
    return (bytes + unit - 1) & ~(unit - 1);
}

// Grows only, and doesn't keep the old contents. On failure the old block stays as it was.
bool CPictureMemory::Reserve(size_t bytes)
{
    if (bytes <= m_nSize) return true;
    const bool large = bytes >= kLarge;
    const size_t unit = large ? kLarge : kSmall;
    const size_t size = Rounded(bytes);
    // A large page more, so that the data can start on a boundary.
    const size_t mapped = large ? size + kLarge : size;
    void* mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return false;
    CPictureMemory fresh;
    fresh.m_pMapping = mapping;
    fresh.m_nMapped = mapped;
    // Rounding up skips less than one unit, which the extra large page covers, so size bytes still
    // fit behind it.
    fresh.m_pData = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(mapping) + unit - 1) & ~(unit - 1));
    fresh.m_nSize = size;
#ifdef MADV_HUGEPAGE
    if (large) madvise(fresh.m_pData, size, MADV_HUGEPAGE);  // a hint: without it, small pages
#endif
    // The old mapping leaves with fresh, whose destructor unmaps it.
    Swap(fresh);
    return true;
}

void CPictureCache::Hand(const Entry& entry, MediaPicture& picture)
{
    for (int c = 0; c < 3; ++c) {
        picture.planes[c] = entry.picture.planes[c];
        picture.stride[c] = entry.picture.stride[c];
    }
    picture.owner = entry.memory;
}

void CPictureCache::Store(MediaPicture& picture)
{
    if (!picture.planes[0] || !picture.planes[1] || !picture.planes[2]) return;
    for (const Entry& cached : m_entries)
        if (cached.picture.number == picture.number) {
            Hand(cached, picture);
            return;
        }
    size_t width[3], height[3], bytes = 0;
    for (int c = 0; c < 3; ++c) {
        width[c] = static_cast<size_t>(c ? picture.chromaWidth : picture.width);
        height[c] = static_cast<size_t>(c ? picture.chromaHeight : picture.height);
        bytes += width[c] * height[c];
    }
    m_nPictureBytes = CPictureMemory::Rounded(bytes);
    // Too big for the whole cache: the caller keeps the planes it came with, and Pictures then
    // gives 0.
    if (m_nPictureBytes > kCacheBytes) return;
    Entry cached;
    // Room first; the copy goes into the memory of a picture let go, unless
    // a picture handed on still holds it.
    while (!m_entries.empty() && m_nBytes + m_nPictureBytes > kCacheBytes) {
        Entry& oldest = m_entries.front();
        m_nBytes -= oldest.bytes;
        // A count of one means that only this entry holds the block.
        if (oldest.memory.use_count() == 1) {
            // The last holder's reads of it come before this write.
            std::atomic_thread_fence(std::memory_order_acquire);
            cached.memory = std::move(oldest.memory);
        }
        m_entries.pop_front();
    }
    if (!cached.memory) cached.memory = std::make_shared<CPictureMemory>();
    if (!cached.memory->Reserve(bytes)) return;
    cached.picture = picture;
    cached.picture.decoded = {};  // the decoder's frame moves on
    // The entry's own memory member holds the block; a second reference here would keep the count
    // above one and prevent reuse.
    cached.picture.owner = nullptr;
    // A reused block may be larger than this picture needs, so its real size is counted.
    cached.bytes = cached.memory->Size();
    uint8_t* out = cached.memory->Data();
    for (int c = 0; c < 3; ++c) {
        for (size_t y = 0; y < height[c]; ++y)
            std::memcpy(out + y * width[c], picture.planes[c] + y * picture.stride[c], width[c]);
        cached.picture.planes[c] = out;
        // Rows are packed without padding: for 1080p 4:2:0 the planes start at 0, 2073600 and
        // 2592000.
        cached.picture.stride[c] = width[c];
        out += width[c] * height[c];
    }
    m_nBytes += cached.bytes;
    m_entries.push_back(std::move(cached));
    Hand(m_entries.back(), picture);
}

int64_t CPictureCache::Pictures(size_t bytes) const
{
    // Until a picture has been stored, the caller's estimate stands in.
    const size_t each = m_nPictureBytes ? m_nPictureBytes : CPictureMemory::Rounded(bytes);
    return static_cast<int64_t>(kCacheBytes / std::max<size_t>(each, 1));
}

bool CPictureCache::Recall(int64_t number, MediaPicture& picture)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->picture.number != number) continue;
        Entry hit = std::move(*it);
        m_entries.erase(it);
        // Moving the hit to the back makes it the last to be dropped.
        m_entries.push_back(std::move(hit));
        picture = m_entries.back().picture;
        picture.owner = m_entries.back().memory;
        return true;
    }
    return false;
}
