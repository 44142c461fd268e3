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

// Replaces the file's content atomically: the new content goes to a temporary file beside the
// target, is synced to the disk, renamed over the target, and the folder is synced after it, so
// that neither a crash nor a power failure loses both contents. A symbolic link is written
// through to the end of its chain, whose target is created when missing; a chain that loops is
// refused with ELOOP, and a file the caller may not write with EACCES. On failure returns the
// errno value and leaves any old file untouched; returns 0 on success.
int writeFileAtomically(const std::filesystem::path& path, const std::string& bytes,
                        FileAccess access = FileAccess::Shared);

// Removes the temporary files that crashed saves left in the folders: those older than a minute
// that no running save holds. A save does the same for its own file's first; this is for start-up.
void removeStaleTemporaryFiles(std::initializer_list<std::filesystem::path> folders);

// Appends the bytes to the file, creating it when it does not exist. A failed or short write is
// undone, so the file holds either all of the bytes or none. Returns 0 or the errno value.
int appendToFile(const std::filesystem::path& path, const std::string& bytes);

// Test seam: the call that flushes an open file or folder to the disk; returns 0, or -1 with errno
// set. Empty restores fsync.
using SyncFunction = std::function<int(int fd)>;
void setSyncFunction(SyncFunction sync);

// The platform's text for a file error code: "File access denied", "File not found", ...
std::string fileErrorText(int errnoValue);
