/*
 * Serves reads of any length from a byte source through one aligned block. The position is not
 * stored on its own: it is m_nBlockPos + m_nOffset, and the block gives bytes only while m_nOffset
 * is below m_nValid. Read drains the block, then either copies whole blocks past it or has Seek
 * load the next one.
 */
#include "avi/block_reader.h"

#include <algorithm>
#include <cstring>

namespace {
// The mask works only because kBlockSize is a power of two: 5000 gives 4096.
int64_t BlockStart(int64_t pos) { return pos & ~int64_t(CBlockReader::kBlockSize - 1); }
}  // namespace

int CBlockReader::Open(const std::string& name)
{
    // Reopening the file already open keeps its block and its position; there is no rewind.
    if (m_pBytes == &m_file && name == m_strName) return 1;
    Close();
    if (!m_file.Open(name)) return 0;
    m_strName = name;
    m_pBytes = &m_file;
    m_nLength = m_file.Length();
    return 1;
}

int CBlockReader::Open(std::shared_ptr<IByteSource> bytes)
{
    Close();
    if (!bytes) return 0;
    m_pShared = std::move(bytes);
    m_pBytes = m_pShared.get();
    m_nLength = m_pBytes->Length();
    return 1;
}

bool CBlockReader::LoadBlock(int64_t blockPos)
{
    m_nBlockPos = blockPos;
    const int64_t n = m_pBytes->ReadAt(blockPos, m_Block, kBlockSize);
    m_nValid = n < 0 ? 0 : static_cast<int>(n);
    return m_nValid > 0;
}

// Positions at or past the end leave the reader at the end: its block then
// holds nothing, m_nOffset carries the rest of the position, Tell() gives
// the length, and every Read gives 0.
int CBlockReader::Seek(int64_t pos)
{
    if (!m_pBytes) return 0;
    pos = std::max<int64_t>(pos, 0);
    if (pos >= m_nBlockPos && pos < m_nBlockPos + m_nValid) {
        m_nOffset = static_cast<int>(pos - m_nBlockPos);
        return 1;
    }
    // The last test catches a short block: with 500 bytes valid at 4096, position 5000 needs
    // offset 904 and fails.
    if (pos < m_nLength && LoadBlock(BlockStart(pos)) && pos - m_nBlockPos < m_nValid) {
        m_nOffset = static_cast<int>(pos - m_nBlockPos);
        return 1;
    }
    m_nBlockPos = BlockStart(m_nLength);
    m_nValid = 0;
    m_nOffset = static_cast<int>(m_nLength - m_nBlockPos);
    return -1;
}

int64_t CBlockReader::Read(void* dst, int64_t count)
{
    if (!m_pBytes) return -1;
    auto* out = static_cast<unsigned char*>(dst);
    int64_t done = 0;
    while (done < count) {
        if (m_nOffset < m_nValid) {
            const int64_t n = std::min<int64_t>(count - done, m_nValid - m_nOffset);
            std::memcpy(out + done, m_Block + m_nOffset, static_cast<size_t>(n));
            m_nOffset += static_cast<int>(n);
            done += n;
            continue;
        }
        const int64_t pos = Tell();
        if (pos >= m_nLength) break;
        const int64_t rest = count - done;
        // At position 4096 with 10000 bytes left, 8192 are read directly and the last 1808 go
        // through the block.
        if (pos % kBlockSize == 0 && rest >= kBlockSize) {
            // Whole blocks go straight to the destination, without the buffer.
            const int64_t want = BlockStart(rest);
            const int64_t n = m_pBytes->ReadAt(pos, out + done, want);
            if (n <= 0) break;
            done += n;
            m_nBlockPos = BlockStart(pos + n);
            // The block no longer matches the position, so it must count as empty or Seek would
            // serve stale bytes.
            m_nValid = 0;
            m_nOffset = static_cast<int>(pos + n - m_nBlockPos);
            continue;
        }
        if (Seek(pos) != 1) break;
    }
    return done;
}

int64_t CBlockReader::Tell() const
{
    if (!m_pBytes) return 0;
    return m_nBlockPos + m_nOffset;
}

void CBlockReader::Close()
{
    m_file.Close();
    m_pShared.reset();
    m_pBytes = nullptr;
    m_strName.clear();
    m_nLength = m_nBlockPos = 0;
    m_nValid = m_nOffset = 0;
}
