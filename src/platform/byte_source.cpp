/*
 * Serves reads by position from a caller's buffer. A null buffer counts as empty; of 10 bytes, a
 * read of 8 at 6 gives 4.
 */
#include "platform/byte_source.h"

#include <algorithm>
#include <cstring>

CMemoryBytes::CMemoryBytes(const void* data, size_t size)
    : m_pData(static_cast<const unsigned char*>(data)), m_nSize(data ? static_cast<int64_t>(size) : 0)
{
}

int64_t CMemoryBytes::ReadAt(int64_t pos, void* dst, int64_t count)
{
    if (pos < 0 || count < 0) return -1;
    if (pos >= m_nSize) return 0;
    const int64_t n = std::min(count, m_nSize - pos);
    std::memcpy(dst, m_pData + pos, static_cast<size_t>(n));
    return n;
}
