#include "platform/FileIo.h"

#include <cctype>
#include <cerrno>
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

int writeFileAtomically(const fs::path& given, const std::string& bytes, FileAccess access)
{
    if (access == FileAccess::Private && given.has_parent_path())
        createPrivateFolders(given.parent_path());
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

    const std::string fileName = path.filename().string();
    removeStaleTemporaries(folder, fileName);
    std::string tempName = (folder / (temporaryPrefix(fileName) + std::string(kTemporaryPlaceholder))).string();
    const int fd = ::mkstemp(tempName.data());
    if (fd < 0)
        return errno;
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
        ::close(fd);
        return error;
    }
    if (::close(fd) != 0)
        return errno;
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

void removeStaleTemporaryFiles(std::initializer_list<fs::path> folders)
{
    for (const fs::path& folder : folders)
        removeStaleTemporaries(folder, {});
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
