#pragma once

#include <filesystem>
#include <string>

// The folder of the word lists and the archive: the current directory with a trailing "/".
// Computed once at start-up.
std::string WordFolderFromCurrentDirectory();

// Said when no folder with word lists can be found or made, naming the folders looked in.
inline constexpr const char* kNoWordLists = "No word lists in %s nor in %s, and none shipped in %s to copy there";
inline constexpr const char* kCannotMakeWordFolder = "Cannot make the word folder %s: %s";

// Whether the folder holds at least one of the nine word lists.
bool holdsWordLists(const std::filesystem::path& folder);

// The user's word folder, $XDG_DATA_HOME/scoffler/ (default ~/.local/share/scoffler/), with a
// trailing "/".
std::string userWordFolder();

// Where the shipped word lists of an installed program lie: share/scoffler/words of its prefix,
// found from the program's own folder. A build tree mirrors that layout.
std::filesystem::path shippedWordFolder(const std::filesystem::path& program);

// The running program's own file; empty when it cannot be told.
std::filesystem::path runningProgram();

// The word folder for a start in `current`: `current` itself when it holds word lists; else the
// user's word folder `user`, made and filled from the lists in `shipped` when it holds none
// (the user's own lists are never replaced). Both names end with "/". Raises Error naming the
// folders looked in when neither holds lists and none could be copied.
std::string chooseWordFolder(const std::string& current, const std::string& user, const std::filesystem::path& shipped);
