#include "platform/FileIo.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

SyncFunction& syncFunction()
{
    static SyncFunction sync;
    return sync;
}

int syncToDisk(int fd)
{
    const SyncFunction& sync = syncFunction();
    return sync ? sync(fd) : ::fsync(fd);
}

// The renamed entry reaches the disk only with its folder: without this a power failure can bring
// back the old file, or none. Returns 0 or the errno value.
int syncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = syncToDisk(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all; on them the rename is as safe as it gets.
    return error == EINVAL || error == ENOTSUP ? 0 : error;
}

mode_t currentUmask()
{
    // The only way to read the umask is to set it; put it straight back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Writes all bytes, retrying on interruption and partial writes.
bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The file a save of path replaces: the end of its chain of symbolic links, which need not exist
// yet (a dangling link is saved by creating its target). Returns ELOOP for a chain that never ends.
int followLinks(const fs::path& path, fs::path& target)
{
    constexpr int kMaxLinks = 40; // the kernel's own limit
    fs::path current = path;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            target = current;
            return 0; // a missing file is created, any other failure is the save's to report
        }
        std::error_code ec;
        const fs::path next = fs::read_symlink(current, ec);
        if (ec)
            return ec.value();
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return ELOOP;
}

// Whether the file may be changed at all. The rename only needs the folder, so without this a
// read-only file in a writable folder would be replaced. Root, whom the kernel lets write
// anything, is still refused a file that nobody may write, as the read-only attribute holds for
// administrators too.
bool mayWrite(const fs::path& path, const struct stat& info)
{
    if (::geteuid() == 0)
        return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

} // namespace

std::optional<std::string> readWholeFile(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    content.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return content;
}

int writeFileAtomically(const fs::path& given, const std::string& bytes, bool createFolder)
{
    if (createFolder && given.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(given.parent_path(), ec);
    }
    // A linked file is replaced where it really lives, so that the link survives the rename.
    fs::path path;
    if (const int error = followLinks(given, path))
        return error;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");

    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return EISDIR;
    if (exists && !mayWrite(path, old))
        return EACCES;

    std::string tempName = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(tempName.data());
    if (fd < 0)
        return errno;
    // Keep the old file's permissions; a new file gets what the user's umask allows.
    ::fchmod(fd, exists ? (old.st_mode & 07777) : (0666 & ~currentUmask()));
    if (!writeAll(fd, bytes) || syncToDisk(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(tempName.c_str());
        return error;
    }
    if (::close(fd) != 0 || ::rename(tempName.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempName.c_str());
        return error;
    }
    return syncFolder(folder);
}

int appendToFile(const fs::path& path, const std::string& bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Created anew, but never truncated: an archive that exists but refused the first
        // open must not lose its lines.
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
        if (fd < 0)
            return errno;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return error ? error : EACCES;
    }
    if (!writeAll(fd, bytes)) {
        const int error = errno;
        if (::ftruncate(fd, info.st_size) != 0) {
            // Nothing more we can do; the error below is what the caller needs to know.
        }
        ::close(fd);
        return error;
    }
    if (::close(fd) != 0)
        return errno;
    return 0;
}

void setSyncFunction(SyncFunction sync)
{
    syncFunction() = std::move(sync);
}

std::string fileErrorText(int errnoValue)
{
    switch (errnoValue) {
    case ENOENT:
        return "File not found";
    case ENOTDIR:
        return "Path not found";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return "File access denied";
    case ENOSPC:
    case EDQUOT:
        return "Disk full";
    default:
        return "I/O error " + std::to_string(errnoValue);
    }
}
