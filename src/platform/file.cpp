/*
 * Reads and writes files by descriptor, retrying interrupted calls and carrying on after partial
 * transfers. CFileWriter appends or writes at a position; CPipedAppend borrows its descriptor and
 * error text, gathers bytes in a pipe, and falls back to the writer's own CopyFrom and Write when
 * the pipe cannot serve. CReplacement hands its writer a nameless or hidden file: Create first,
 * then the writes through Writer, then Commit, which renames it over the target. CCopyOutput
 * chooses between that and writing the target directly.
 */
#include "platform/file.h"

#include "platform/messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <unistd.h>

CFileReader::~CFileReader() { Close(); }

bool CFileReader::Open(const std::string& path)
{
    // Any earlier file is dropped first, so a failed Open leaves the reader closed with length 0.
    Close();
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever. Reads
    // of regular files do not heed it, and other files are read as empty.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) return false;
    struct stat st {};
    // A directory opens read-only without error but cannot be read as bytes, so it is refused
    // here; FileExists is therefore false for one.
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
    // The request is not checked against m_nLength: the end is wherever pread finds it, even if
    // the file has grown or shrunk since Open.
    if (m_fd < 0 || pos < 0 || count < 0) return -1;
    auto* out = static_cast<unsigned char*>(dst);
    int64_t done = 0;
    while (done < count) {
        // One call moves at most 1 GiB, below the limit Linux sets on a single transfer; a 3 GiB
        // request takes at least three rounds.
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
        const ssize_t n = ::pread(m_fd, out + done, chunk, static_cast<off_t>(pos + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // Zero is the end of the file. With 10 bytes, ReadAt(8, dst, 4) gets 2, then 0, and gives
        // 2.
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
    // errno is still that of the open just before, so no other call may come between the two.
    if (m_fd < 0) {
        m_strError = std::strerror(errno);
        return false;
    }
    struct stat st {};
    m_bRegular = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
    struct statfs fs {};
    m_bThroughMemory = m_bRegular && ::fstatfs(m_fd, &fs) == 0 &&
                       (fs.f_type == TMPFS_MAGIC || fs.f_type == EXT4_SUPER_MAGIC);
    return true;
}


int64_t CFileWriter::CopyFrom(IByteSource& source, int64_t pos, int64_t count)
{
    // Both loops below share done, so the memory copy resumes exactly where the kernel copy
    // stopped.
    int64_t done = 0;
    while (m_bKernelCopy && source.Descriptor() >= 0 && done < count) {
        // The kernel advances this local position, not the source's own. The null output position
        // means the bytes land at the writer's position and move it, as Write does.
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
        // This holds for the writer's lifetime: later calls go straight to the memory loop without
        // trying the kernel again.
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
        // By the rule of IByteSource, a short read means the end of the source, so another round
        // would bring nothing.
        if (n < want) break;
    }
    return done;
}

bool CFileWriter::Write(const void* data, size_t count) { return WriteAll(data, count, -1); }

CPipedAppend::CPipedAppend(CFileWriter& out) : m_out(out)
{
    // The writer must be open already, since CopiesThroughMemory is only known after that. Failing
    // to get a pipe is no error: both ends stay -1, and Copy and Put then use the writer.
    if (!out.CopiesThroughMemory() || ::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    // A larger pipe means fewer, longer writes; the default one works too.
    ::fcntl(m_pipe[1], F_SETPIPE_SZ, 1 << 20);
}

CPipedAppend::~CPipedAppend()
{
    // Nothing is flushed here: bytes still in the pipe are lost, so the user calls Flush before
    // this object goes.
    for (int fd : m_pipe)
        if (fd >= 0) ::close(fd);
}

int64_t CPipedAppend::Copy(IByteSource& source, int64_t pos, int64_t count)
{
    int64_t done = 0;
    while (m_pipe[0] >= 0 && source.Descriptor() >= 0 && done < count) {
        loff_t in = pos + done;
        const ssize_t n = ::splice(source.Descriptor(), &in, m_pipe[1], nullptr,
                                   static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)), SPLICE_F_NONBLOCK);
        if (n > 0) {
            // Counted as copied though the bytes may still be in the pipe; only Flush brings them
            // to the file.
            done += n;
            m_nHeld += n;
            continue;
        }
        if (n == 0) return done;
        if (errno == EINTR) continue;
        // With bytes held, EAGAIN means the pipe is full, so emptying it makes room. With none
        // held, a flush could not help and the loop would spin, so that case ends at Unpipe.
        if (errno == EAGAIN && m_nHeld > 0) {
            if (!Flush()) return -1;
            continue;
        }
        // A source the kernel cannot splice (or an empty pipe that takes
        // nothing) is copied the writer's way.
        if (errno != EAGAIN && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            m_out.m_strError = std::strerror(errno);
            return -1;
        }
        if (!Unpipe()) return -1;
    }
    if (done == count) return done;
    // A source without a descriptor gets here with the pipe still open. What it holds must reach
    // the file first, or the appended bytes would be out of order.
    if (!Flush()) return -1;
    // If 60 of 100 bytes went through the pipe, this asks for the last 40 from pos + 60, and the
    // sum is 100 again.
    const int64_t rest = m_out.CopyFrom(source, pos + done, count - done);
    return rest < 0 ? -1 : done + rest;
}

bool CPipedAppend::Put(const void* data, size_t count)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (m_pipe[0] >= 0 && count > 0) {
        iovec piece{const_cast<unsigned char*>(bytes), count};
        const ssize_t n = ::vmsplice(m_pipe[1], &piece, 1, SPLICE_F_NONBLOCK);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
            m_nHeld += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && m_nHeld > 0) {
            if (!Flush()) return false;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINVAL && errno != ENOSYS) {
            m_out.m_strError = std::strerror(errno);
            return false;
        }
        if (!Unpipe()) return false;
    }
    // Bytes are left here only when there is no pipe, either from the start or since Unpipe; data
    // the pipe took in part continues from where it stopped.
    return count == 0 || (Flush() && m_out.Write(bytes, count));
}

bool CPipedAppend::Flush()
{
    while (m_nHeld > 0) {
        const ssize_t n = ::splice(m_pipe[0], nullptr, m_out.m_fd, nullptr, static_cast<size_t>(m_nHeld), 0);
        if (n > 0) {
            m_nHeld -= n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 would repeat for ever with m_nHeld unchanged, so it counts as a failure.
        m_out.m_strError = n < 0 ? std::strerror(errno) : "nothing written";
        return false;
    }
    return true;
}

bool CPipedAppend::Unpipe()
{
    // Closing the pipe discards its contents, so they are written out first; if that fails, the
    // pipe stays open.
    if (!Flush()) return false;
    for (int& fd : m_pipe) {
        ::close(fd);
        // The -1 is what Copy and Put test, so from here on they leave the pipe alone.
        fd = -1;
    }
    return true;
}

bool CFileWriter::WriteAt(int64_t pos, const void* data, size_t count) { return WriteAll(data, count, pos); }

bool CFileWriter::WriteAll(const void* data, size_t count, int64_t pos)
{
    const auto* in = static_cast<const unsigned char*>(data);
    while (count > 0) {
        const size_t piece = std::min<size_t>(count, 1u << 30);
        // The sign of pos chooses the call: write moves the file's position, pwrite leaves it,
        // which lets a patch go behind the end of a running copy.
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

int64_t CFileWriter::Seek(int64_t offset, int whence)
{
    const off_t at = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (at < 0) m_strError = std::strerror(errno);
    return at;
}

bool CFileWriter::Flush()
{
    // fsync fails on a FIFO and the like, so files that are not regular, and a closed writer,
    // count as flushed.
    if (m_fd < 0 || !m_bRegular || ::fsync(m_fd) == 0) return true;
    m_strError = std::strerror(errno);
    return false;
}

bool CFileWriter::Close()
{
    if (m_fd < 0) return true;
    bool ok = Flush();
    // The descriptor is closed even after a failed flush, but the flush's error text is kept as
    // the first cause.
    if (::close(m_fd) != 0 && ok) {
        m_strError = std::strerror(errno);
        ok = false;
    }
    m_fd = -1;
    return ok;
}

bool FileExists(const std::string& path)
{
    // Existing here means that it opens for reading and is no directory; a file without read
    // permission gives false.
    CFileReader reader;
    return reader.Open(path);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

namespace {

std::string FolderOf(const std::string& path)
{
    // "a/b" gives "a", "b" gives ".", and "/b" gives "/" rather than an empty string.
    const size_t sep = path.find_last_of('/');
    if (sep == std::string::npos) return ".";
    return sep == 0 ? "/" : path.substr(0, sep);
}

// Where the data of target lives: the file a symbolic link points to
// (also when it does not exist yet), the target itself otherwise.
std::string Destination(const std::string& target)
{
    std::string path = target;
    // The bound ends a circle of links; the path reached by then is returned.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        // A result that fills the buffer may be cut short, so the link's own path is used instead.
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) return path;
        link.resize(static_cast<size_t>(n));
        // A relative link counts from the folder it lies in: /a/l pointing to b/c leads to /a/b/c.
        path = link[0] == '/' ? link : FolderOf(path) + "/" + link;
    }
    return path;
}

// A fresh hidden name in folder; short, so that it fits whatever the target's name.
std::string FreshName(const std::string& folder)
{
    static unsigned counter = 0;
    return Format("%s/.vantrel-%d-%u.part", folder.c_str(), static_cast<int>(::getpid()), ++counter);
}

}  // namespace

CReplacement::~CReplacement()
{
    if (m_bDone) return;
    // Closed directly rather than by Close, which would first flush data about to be discarded.
    // The -1 below keeps the writer's own destructor from closing the same number again.
    if (m_writer.m_fd >= 0) ::close(m_writer.m_fd);
    m_writer.m_fd = -1;
    if (!m_strTemp.empty()) ::unlink(m_strTemp.c_str());
}

bool CReplacement::Create(const std::string& target)
{
    // The link is resolved before the folder is taken, because rename works only within one file
    // system and the new file must lie beside the real target.
    m_strTarget = Destination(target);
    const std::string folder = FolderOf(m_strTarget);
    struct stat old {};
    const bool replaces = ::stat(m_strTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a hidden name it is.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            m_strTemp = FreshName(folder);
            fd = ::open(m_strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            // O_EXCL refuses a name already taken, and only that is worth another attempt.
            if (fd < 0 && errno != EEXIST) break;
        }
        // Cleared so that the destructor does not unlink a file this object did not create.
        if (fd < 0) m_strTemp.clear();
    }
    if (fd < 0) {
        m_strError = Format("can't create a file in the folder %s: %s", folder.c_str(), std::strerror(errno));
        return false;
    }
    m_writer.m_fd = fd;
    // Sets the writer's flags for the descriptor put in by hand; without them Seekable would be
    // false and Flush would skip the device.
    m_writer.Opened();
    // The mode comes after the owner, since changing the owner can clear the set-user-ID and
    // set-group-ID bits.
    if (replaces) {
        // Keep who owns the file and who may read it; a user who may not give
        // the file away keeps it, with the old permission bits (and with the
        // new file's group when not in the old one either).
        [[maybe_unused]] const bool owned =
            ::fchown(fd, old.st_uid, old.st_gid) == 0 || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
        ::fchmod(fd, old.st_mode & 07777);
    }
    return true;
}

bool CReplacement::Commit()
{
    CFileWriter& w = m_writer;
    // The data must be on the device before the rename, or a power cut could leave the target's
    // name on an incomplete file.
    if (!w.Flush()) return false;
    if (m_strTemp.empty()) {
        // The unnamed file gets a hidden name first: a link cannot replace a file.
        const std::string self = Format("/proc/self/fd/%d", w.m_fd);
        const std::string folder = FolderOf(m_strTarget);
        for (int attempt = 0; attempt < 100 && m_strTemp.empty(); ++attempt) {
            const std::string name = FreshName(folder);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                ::linkat(w.m_fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
                m_strTemp = name;
            else if (errno != EEXIST)
                break;
        }
        if (m_strTemp.empty()) {
            w.m_strError = std::strerror(errno);
            return false;
        }
    }
    // On failure m_strTemp keeps the name, so the destructor removes the hidden file, or another
    // Commit goes straight to the rename.
    if (::rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0) {
        w.m_strError = std::strerror(errno);
        return false;
    }
    m_strTemp.clear();
    m_bDone = true;
    ::close(w.m_fd);
    w.m_fd = -1;
    // The new name itself must reach the device too.
    const int dir = ::open(FolderOf(m_strTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool CCopyOutput::Open(const std::string& target)
{
    // A path that does not exist is not special, so a new file goes through the replacement too.
    m_bDirect = IsSpecialFile(target);
    if (m_bDirect) {
        if (m_direct.Create(target)) return true;
        m_strError = m_direct.m_strError;
        return false;
    }
    if (m_replacement.Create(target)) return true;
    m_strError = m_replacement.m_strError;
    return false;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    // An inode number is unique only within its device, so both must match; a path that cannot be
    // looked up matches nothing.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool SameFile(int descriptor, const std::string& path)
{
    struct stat sa {}, sb {};
    return ::fstat(descriptor, &sa) == 0 && ::stat(path.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool IsSpecialFile(const std::string& path)
{
    struct stat st {};
    // stat follows links, so a link to a device counts as one. A directory gives true as well.
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Call it right after the failure, as a later system call may overwrite errno.
std::string LastSystemError() { return std::strerror(errno); }
