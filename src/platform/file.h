#pragma once
// Files on POSIX calls, 64-bit positions, every short read or failed write reported.
#include <cstddef>
#include <cstdint>
#include <string>

class CFileReader {
public:
    CFileReader() = default;
    ~CFileReader();
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    // Length taken when the file was opened.
    int64_t Length() const { return m_nLength; }
    // Reads up to count bytes at pos; gives the count read (short only at the
    // end of the file), or -1 on a read error.
    int64_t ReadAt(int64_t pos, void* dst, int64_t count);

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
    // Creates a new file of a fresh name in the directory of target, with the
    // permissions a new file of the user gets; tempPath receives its name.
    bool CreateBeside(const std::string& target, std::string& tempPath);
    // Writes everything or reports failure (m_strError tells why).
    bool Write(const void* data, size_t count);
    // Appends count bytes of source from pos, inside the kernel where it can.
    // Gives the count copied (short when the source ends early), or -1 on a
    // failure (m_strError tells why).
    int64_t CopyFrom(CFileReader& source, int64_t pos, int64_t count);
    // Only a regular file can be written at a position already passed.
    bool CanPatch() const { return m_bRegular; }
    bool PatchAt(int64_t pos, const void* data, size_t count);
    // Flushes to the device (regular files only) and closes; false when any of it failed.
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }

    std::string m_strError;

private:
    bool Opened();
    // Writes at pos, or at the file position when pos is negative.
    bool WriteAll(const void* data, size_t count, int64_t pos);
    int m_fd = -1;
    bool m_bRegular = false;
    bool m_bKernelCopy = true;
};

bool FileExists(const std::string& path);
bool RemoveFile(const std::string& path);
// Replaces to by from in one step.
bool RenameFile(const std::string& from, const std::string& to);
// Both names lead to the same file (also through links or other paths).
bool SameFile(const std::string& a, const std::string& b);
// The path names something that exists and is not a regular file (a device, a FIFO).
bool IsSpecialFile(const std::string& path);
// Text of the last failed system call.
std::string LastSystemError();
