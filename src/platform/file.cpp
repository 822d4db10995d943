#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

CFileReader::~CFileReader() { Close(); }

bool CFileReader::Open(const std::string& path)
{
    Close();
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever. Reads
    // of regular files do not heed it, and other files are read as empty.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) return false;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        Close();
        return false;
    }
    m_nLength = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    return true;
}

void CFileReader::Close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_nLength = 0;
}

int64_t CFileReader::ReadAt(int64_t pos, void* dst, int64_t count)
{
    if (m_fd < 0 || pos < 0 || count < 0) return -1;
    auto* out = static_cast<unsigned char*>(dst);
    int64_t done = 0;
    while (done < count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
        const ssize_t n = ::pread(m_fd, out + done, chunk, static_cast<off_t>(pos + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

CFileWriter::~CFileWriter()
{
    if (m_fd >= 0) ::close(m_fd);
}

bool CFileWriter::Create(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return Opened();
}

bool CFileWriter::Opened()
{
    if (m_fd < 0) {
        m_strError = std::strerror(errno);
        return false;
    }
    struct stat st {};
    m_bRegular = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
    return true;
}

bool CFileWriter::CreateBeside(const std::string& target, std::string& tempPath)
{
    const size_t sep = target.find_last_of('/');
    const std::string dir = sep == std::string::npos ? std::string() : target.substr(0, sep + 1);
    const std::string name = sep == std::string::npos ? target : target.substr(sep + 1);
    std::string pattern = dir + "." + name + ".part-XXXXXX";
    m_fd = ::mkstemp(pattern.data());
    if (!Opened()) return false;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(m_fd, 0666 & ~mask);
    tempPath = pattern;
    return true;
}

bool CFileWriter::Write(const void* data, size_t count) { return WriteAll(data, count, -1); }

int64_t CFileWriter::CopyFrom(CFileReader& source, int64_t pos, int64_t count)
{
    int64_t done = 0;
    while (m_bKernelCopy && done < count) {
        loff_t in = pos + done;
        const ssize_t n = ::copy_file_range(source.Descriptor(), &in, m_fd, nullptr,
                                            static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)), 0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n == 0) return done;
        if (errno == EINTR) continue;
        // Pairs of files the kernel cannot copy between go through memory instead.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) {
            m_strError = std::strerror(errno);
            return -1;
        }
        m_bKernelCopy = false;
    }
    constexpr int64_t kPiece = 1 << 20;
    std::unique_ptr<unsigned char[]> buffer;
    while (done < count) {
        if (!buffer) buffer.reset(new unsigned char[kPiece]);
        const int64_t want = std::min(count - done, kPiece);
        const int64_t n = source.ReadAt(pos + done, buffer.get(), want);
        if (n < 0) {
            m_strError = std::strerror(errno);
            return -1;
        }
        if (n > 0 && !Write(buffer.get(), static_cast<size_t>(n))) return -1;
        done += n;
        if (n < want) break;
    }
    return done;
}

bool CFileWriter::PatchAt(int64_t pos, const void* data, size_t count) { return WriteAll(data, count, pos); }

bool CFileWriter::WriteAll(const void* data, size_t count, int64_t pos)
{
    const auto* in = static_cast<const unsigned char*>(data);
    while (count > 0) {
        const size_t piece = std::min<size_t>(count, 1u << 30);
        const ssize_t n = pos < 0 ? ::write(m_fd, in, piece) : ::pwrite(m_fd, in, piece, static_cast<off_t>(pos));
        if (n < 0) {
            if (errno == EINTR) continue;
            m_strError = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            m_strError = "nothing written";
            return false;
        }
        in += n;
        if (pos >= 0) pos += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool CFileWriter::Close()
{
    if (m_fd < 0) return true;
    bool ok = true;
    struct stat st {};
    if (::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(m_fd) != 0) {
        m_strError = std::strerror(errno);
        ok = false;
    }
    if (::close(m_fd) != 0 && ok) {
        m_strError = std::strerror(errno);
        ok = false;
    }
    m_fd = -1;
    return ok;
}

bool FileExists(const std::string& path)
{
    CFileReader reader;
    return reader.Open(path);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsSpecialFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::string LastSystemError() { return std::strerror(errno); }
