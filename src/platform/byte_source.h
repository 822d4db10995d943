#pragma once
// Bytes read by position, wherever they live: a file (CFileReader) or a
// buffer in memory (CMemoryBytes), so that a reader above need not know.
#include <cstddef>
#include <cstdint>

class IByteSource {
public:
    virtual ~IByteSource() = default;
    // Reads up to count bytes at pos; gives the count read (short only at the
    // end), or -1 on a read error or with a negative pos or count.
    virtual int64_t ReadAt(int64_t pos, void* dst, int64_t count) = 0;
    // The length in bytes, taken when the source was opened.
    virtual int64_t Length() const = 0;
    // The file descriptor beneath, for copies inside the kernel; -1 when none.
    virtual int Descriptor() const { return -1; }
};

// A buffer that the caller keeps alive and unchanged while it is read.
class CMemoryBytes : public IByteSource {
public:
    CMemoryBytes(const void* data, size_t size);
    int64_t ReadAt(int64_t pos, void* dst, int64_t count) override;
    int64_t Length() const override { return m_nSize; }

private:
    const unsigned char* m_pData;
    int64_t m_nSize;
};
