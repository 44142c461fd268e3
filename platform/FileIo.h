#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

// Plain file access for the settings file, the word lists and the archive. Every save goes to a
// temporary file ".NAME.tmp-XXXXXX" beside the file NAME that is then renamed over it, so a crash
// or a full disk never leaves a truncated file behind; what a crash leaves is removed later.

// The whole content of a regular file, or nothing when it cannot be read (missing, a folder, no access).
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Who a saved file is for. A private file (the settings, which hold the lock's password hash and
// the mail account) is created 0600, in folders created 0700 as needed; a shared one (word lists)
// gets what the umask allows, in a folder that must exist. An existing file keeps its mode.
enum class FileAccess { Shared, Private };

// How a save ended: error is the errno value that stopped it (0 when the new content is in
// place); warning is one raised after the rename had put the new content in place (a failed
// close), which leaves the file saved.
struct SaveOutcome {
    int error = 0;
    int warning = 0;
};

// Replaces the file's content atomically: the new content goes to a temporary file beside the
// target, is synced to the disk, renamed over the target, and the folder is synced after it, so
// that neither a crash nor a power failure loses both contents. A symbolic link is written
// through to the end of its chain, whose target is created when missing; a chain that loops is
// refused with ELOOP, and a file the caller may not write with EACCES. On failure the old file
// stays untouched.
SaveOutcome saveFileAtomically(const std::filesystem::path& path, const std::string& bytes,
                               FileAccess access = FileAccess::Shared);
// The same, returning only the error: 0 once the new content is in place.
int writeFileAtomically(const std::filesystem::path& path, const std::string& bytes,
                        FileAccess access = FileAccess::Shared);

// Removes the temporary files that crashed saves left in the folders: those older than a minute
// that no running save holds. A save does the same for its own file's first; this is for start-up.
void removeStaleTemporaryFiles(std::initializer_list<std::filesystem::path> folders);

// Appends one line (bytes ending in a line end) to a regular file, creating it when it does not
// exist, in one O_APPEND write, so that lines of other processes appending at the same time are
// never cut into or lost; nothing is ever truncated. A write that fails half way (a full disk)
// leaves the part written, which is ended with CR LF when there is room; when the file does not
// end in a line end the line starts with CR LF, so a half line never runs into the next. Anything
// other than a regular file (a FIFO, a device, a folder) is refused without blocking, with
// kNotARegularFile. Returns 0 when the whole line is in the file, or the error that kept it out.
int appendToFile(const std::filesystem::path& path, const std::string& bytes);

// What appendToFile returns for a path that names no regular file; no errno value is this large.
inline constexpr int kNotARegularFile = 0x10000;

// Test seams, each empty to restore the system call: flushing an open file or folder to the disk
// (returns 0 or -1 with errno), writing to an open file (the bytes written, or -1 with errno) and
// closing it (0 or -1 with errno, the descriptor closed either way).
using SyncFunction = std::function<int(int fd)>;
void setSyncFunction(SyncFunction sync);
using WriteFunction = std::function<long(int fd, const char* data, size_t size)>;
void setWriteFunction(WriteFunction write);
using CloseFunction = std::function<int(int fd)>;
void setCloseFunction(CloseFunction close);

// The system's reason for a file error code in words: "No space left on device", "Permission
// denied", ...; "Not a regular file" for kNotARegularFile.
std::string fileErrorText(int errnoValue);
