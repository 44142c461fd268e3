#include "platform/FileIo.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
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

WriteFunction& writeFunction()
{
    static WriteFunction write;
    return write;
}

ssize_t writeSome(int fd, const char* data, size_t size)
{
    const WriteFunction& write = writeFunction();
    return write ? static_cast<ssize_t>(write(fd, data, size)) : ::write(fd, data, size);
}

CloseFunction& closeFunction()
{
    static CloseFunction close;
    return close;
}

int closeFile(int fd)
{
    const CloseFunction& close = closeFunction();
    return close ? close(fd) : ::close(fd);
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

// Temporary files are named ".NAME.tmp-XXXXXX" beside the file NAME they will replace.
constexpr std::string_view kTemporaryMarker = ".tmp-";
constexpr std::string_view kTemporaryPlaceholder = "XXXXXX";
// A temporary file this much older than now belongs to a save that died.
constexpr time_t kStaleAfterSeconds = 60;

std::string temporaryPrefix(std::string_view fileName)
{
    return "." + std::string(fileName) + std::string(kTemporaryMarker);
}

// Whether name is a temporary file of fileName, or of any file when fileName is empty.
bool isTemporaryName(std::string_view name, std::string_view fileName)
{
    const size_t suffix = kTemporaryPlaceholder.size();
    if (name.size() < 2 + kTemporaryMarker.size() + suffix || name.front() != '.')
        return false;
    for (const char c : name.substr(name.size() - suffix))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    const std::string_view stem = name.substr(0, name.size() - suffix);
    return fileName.empty() ? stem.ends_with(kTemporaryMarker) : stem == temporaryPrefix(fileName);
}

// Removes a temporary file that a crashed save left: ours, old, and locked by no running save.
void removeIfStale(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        info.st_mtime + kStaleAfterSeconds < ::time(nullptr) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the file that was checked, not one that took its name meanwhile.
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino)
            ::unlink(path.c_str());
    }
    ::close(fd);
}

void removeStaleTemporaries(const fs::path& folder, std::string_view fileName)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (isTemporaryName(it->path().filename().string(), fileName))
            removeIfStale(it->path());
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
        const ssize_t n = writeSome(fd, bytes.data() + done, bytes.size() - done);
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

// Creates the missing folders of path, each for its owner only. Failures are left to the save,
// whose temporary file then cannot be made.
void createPrivateFolders(const fs::path& path)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) == 0)
        return;
    if (path.has_parent_path() && path.parent_path() != path)
        createPrivateFolders(path.parent_path());
    if (::mkdir(path.c_str(), S_IRWXU) == 0)
        ::chmod(path.c_str(), S_IRWXU); // whatever the umask took away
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

SaveOutcome saveFileAtomically(const fs::path& given, const std::string& bytes, FileAccess access)
{
    if (access == FileAccess::Private && given.has_parent_path())
        createPrivateFolders(given.parent_path());
    // A linked file is replaced where it really lives, so that the link survives the rename.
    fs::path path;
    if (const int error = followLinks(given, path))
        return {error};
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");

    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return {EISDIR};
    if (exists && !mayWrite(path, old))
        return {EACCES};

    const std::string fileName = path.filename().string();
    removeStaleTemporaries(folder, fileName);
    std::string tempName = (folder / (temporaryPrefix(fileName) + std::string(kTemporaryPlaceholder))).string();
    const int fd = ::mkstemp(tempName.data());
    if (fd < 0)
        return {errno};
    // Held until the rename, so that no clean-up takes the file of a save that is still running.
    if (::flock(fd, LOCK_EX) != 0) {
        // A file system without locks: the age of the file alone keeps it safe.
    }
    // Keep the old file's permissions, stricter or looser; a new file gets what it is for.
    const mode_t newMode = access == FileAccess::Private ? S_IRUSR | S_IWUSR : 0666 & ~currentUmask();
    ::fchmod(fd, exists ? (old.st_mode & 07777) : newMode);
    if (!writeAll(fd, bytes) || syncToDisk(fd) != 0 || ::rename(tempName.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempName.c_str());
        closeFile(fd);
        return {error};
    }
    // The new content is in place and synced: a close that fails now cannot undo the save.
    const int closeError = closeFile(fd) == 0 ? 0 : errno;
    return {syncFolder(folder), closeError};
}

int writeFileAtomically(const fs::path& path, const std::string& bytes, FileAccess access)
{
    return saveFileAtomically(path, bytes, access).error;
}

int appendToFile(const fs::path& path, const std::string& bytes)
{
    // Never opened when it is no regular file: a FIFO without a reader would refuse with a
    // puzzling "No such device or address", one with a reader would take the lines away.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return kNotARegularFile;
    constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // Read access is only for the look at the last byte; a file we may only write still takes lines.
    bool readable = true;
    int fd = ::open(path.c_str(), O_RDWR | kFlags, 0644);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = ::open(path.c_str(), O_WRONLY | kFlags, 0644);
    }
    if (fd < 0)
        return errno;
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return kNotARegularFile;
    }
    // A line cut short by an earlier full disk still waits for its end: this one starts on a line
    // of its own. Another writer may end that line meanwhile; an empty line then is the price.
    std::string line;
    char last = '\n';
    if (readable && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
        line = last == '\r' ? "\n" : "\r\n";
    line += bytes;
    // One write: with O_APPEND the kernel puts it whole at the end, between the lines of others.
    // A retry of the rest would land after theirs, so a short write is not continued.
    ssize_t written;
    do
        written = writeSome(fd, line.data(), line.size());
    while (written < 0 && errno == EINTR);
    int error = 0;
    if (written < 0) {
        error = errno;
    } else if (static_cast<size_t>(written) < line.size()) {
        // The disk filled up part way. Ending the half line most likely finds no room either, and
        // then tells why; the next append ends it otherwise.
        error = ENOSPC;
        if (written > 0 && writeSome(fd, "\r\n", 2) < 0)
            error = errno;
    }
    if (closeFile(fd) != 0 && error == 0)
        error = errno;
    return error;
}

void removeStaleTemporaryFiles(std::initializer_list<fs::path> folders)
{
    for (const fs::path& folder : folders)
        removeStaleTemporaries(folder, {});
}

void setSyncFunction(SyncFunction sync)
{
    syncFunction() = std::move(sync);
}

void setWriteFunction(WriteFunction write)
{
    writeFunction() = std::move(write);
}

void setCloseFunction(CloseFunction close)
{
    closeFunction() = std::move(close);
}

std::string fileErrorText(int errnoValue)
{
    if (errnoValue == kNotARegularFile)
        return "Not a regular file";
    char buffer[256];
    // The GNU strerror_r, which returns the text it chose (thread-safe, unlike strerror).
    return ::strerror_r(errnoValue, buffer, sizeof buffer);
}
