#pragma once
// Files on POSIX calls, 64-bit positions, every short read or failed write reported.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/byte_source.h"

class CFileReader : public IByteSource {
public:
    CFileReader() = default;
    ~CFileReader();
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const override { return m_fd; }
    // Length taken when the file was opened.
    int64_t Length() const override { return m_nLength; }
    // Reads up to count bytes at pos; gives the count read (short only at the
    // end of the file), or -1 on a read error.
    int64_t ReadAt(int64_t pos, void* dst, int64_t count) override;

private:
    int m_fd = -1;
    int64_t m_nLength = 0;
};

class CFileWriter {
public:
    CFileWriter() = default;
    ~CFileWriter();
    CFileWriter(const CFileWriter&) = delete;
    CFileWriter& operator=(const CFileWriter&) = delete;

    // Creates or truncates the file for writing.
    bool Create(const std::string& path);
    // Writes everything or reports failure (m_strError tells why).
    bool Write(const void* data, size_t count);
    // Writes everything at pos, the write position unmoved (regular files only).
    bool WriteAt(int64_t pos, const void* data, size_t count);
    // A regular file: WriteAt works.
    bool Seekable() const { return m_bRegular; }
    // A regular file on a file system whose kernel copies go through memory,
    // byte for byte (tmpfs, ext2/3/4): they share no blocks with the source
    // and run on no server.
    bool CopiesThroughMemory() const { return m_bThroughMemory; }
    // Appends count bytes of source from pos, inside the kernel where it can.
    // Gives the count copied (short when the source ends early), or -1 on a
    // failure (m_strError tells why).
    int64_t CopyFrom(IByteSource& source, int64_t pos, int64_t count);
    // Moves the write position as lseek does (for writers that go back to
    // fill in a header); -1 on failure (m_strError tells why).
    int64_t Seek(int64_t offset, int whence);
    // Flushes to the device (regular files only); false when it failed.
    bool Flush();
    // Flushes and closes; false when any of it failed.
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }

    std::string m_strError;

private:
    friend class CReplacement;
    friend class CPipedAppend;
    bool Opened();
    // Write (pos < 0) or WriteAt.
    bool WriteAll(const void* data, size_t count, int64_t pos);

    int m_fd = -1;
    bool m_bRegular = false;
    bool m_bThroughMemory = false;
    bool m_bKernelCopy = true;
};

// Appends to a writer in order. Into a file whose copies go through memory
// it goes through a pipe of its own: a source's bytes enter the pipe by
// reference, bytes from memory are laid in between, and the file takes them
// all in long writes, each byte once. Elsewhere, and from a source the kernel
// cannot splice, it is the writer's own CopyFrom and Write.
class CPipedAppend {
public:
    explicit CPipedAppend(CFileWriter& out);
    ~CPipedAppend();
    CPipedAppend(const CPipedAppend&) = delete;
    CPipedAppend& operator=(const CPipedAppend&) = delete;

    // Appends count bytes of source from pos. Gives the count (short when the
    // source ends early), or -1 on a failure (the writer's m_strError tells why).
    int64_t Copy(IByteSource& source, int64_t pos, int64_t count);
    // Appends count bytes, which the pipe only refers to: they stay unchanged
    // until the next Flush.
    bool Put(const void* data, size_t count);
    // Writes what the pipe holds; false when it failed (m_strError tells why).
    bool Flush();

private:
    // The rest goes the writer's way, after what the pipe holds.
    bool Unpipe();

    CFileWriter& m_out;
    int m_pipe[2] = {-1, -1};
    int64_t m_nHeld = 0;  // bytes in the pipe
};

// A new file that takes the place of a target only once it is complete.
// The data goes to an unnamed file in the target's folder, or, where the
// file system has none, to a hidden file of a fresh name there. Until
// Commit, whatever stops the process (a signal, a power cut) leaves the
// target as it was and, with an unnamed file, nothing behind at all. A
// target that is a symbolic link is followed: the file it points to is
// replaced and the link stays. A replaced file keeps its permission bits
// and, where the process may set them, its owner and group.
class CReplacement {
public:
    CReplacement() = default;
    ~CReplacement();
    CReplacement(const CReplacement&) = delete;
    CReplacement& operator=(const CReplacement&) = delete;

    // m_strError names the folder when no file can be made there.
    bool Create(const std::string& target);
    CFileWriter& Writer() { return m_writer; }
    // Flushes, gives the complete file the target's name in one step and
    // closes it. A caller that must be able to stop while the data goes to
    // the device flushes the writer first (then this flush costs nothing).
    bool Commit();

    std::string m_strError;

private:
    CFileWriter m_writer;
    std::string m_strTarget;  // the link's destination for a link
    std::string m_strTemp;    // the named fallback, empty for an unnamed file
    bool m_bDone = false;
};

// The output of a copy: a CReplacement of the target, or, for a device or
// FIFO, the target written directly.
class CCopyOutput {
public:
    // m_strError tells why it cannot.
    bool Open(const std::string& target);
    CFileWriter& Writer() { return m_bDirect ? m_direct : m_replacement.Writer(); }
    bool Flush() { return Writer().Flush(); }
    bool Commit() { return m_bDirect ? m_direct.Close() : m_replacement.Commit(); }

    std::string m_strError;

private:
    CFileWriter m_direct;
    CReplacement m_replacement;
    bool m_bDirect = false;
};

bool FileExists(const std::string& path);
bool RemoveFile(const std::string& path);
// Both names lead to the same file (also through links or other paths).
bool SameFile(const std::string& a, const std::string& b);
// The open file descriptor and the path lead to the same file.
bool SameFile(int descriptor, const std::string& path);
// The path names something that exists and is not a regular file (a device, a FIFO).
bool IsSpecialFile(const std::string& path);
// Text of the last failed system call.
std::string LastSystemError();
