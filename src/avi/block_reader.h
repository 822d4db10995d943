#pragma once
// Forward reader with one 4096-byte block aligned to 4096 in its bytes: a
// file opened by name, or any byte source (a buffer in memory).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"

class CBlockReader {
public:
    static constexpr int kBlockSize = 4096;

    int Open(const std::string& name);
    // Reads the given bytes, shared with the caller; 0 when there are none.
    int Open(std::shared_ptr<IByteSource> bytes);
    // 1 inside the file, -1 past its end (the position then sits at the end), 0 with no file.
    int Seek(int64_t pos);
    // Bytes copied, fewer only at the end of the file or on a read error; -1 with no file.
    int64_t Read(void* dst, int64_t count);
    int64_t Tell() const;
    void Close();
    // The open bytes, for copies that bypass the block.
    IByteSource& Bytes() { return *m_pBytes; }

    std::string m_strName;
    int64_t m_nLength = 0;
    int64_t m_nBlockPos = 0;
    unsigned char m_Block[kBlockSize];
    int m_nValid = 0;
    int m_nOffset = 0;

private:
    bool LoadBlock(int64_t blockPos);
    CFileReader m_file;
    // Bytes given to Open; null when reading m_file.
    std::shared_ptr<IByteSource> m_pShared;
    // What is read: m_file or m_pShared, null when closed.
    IByteSource* m_pBytes = nullptr;
};
