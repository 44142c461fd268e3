#pragma once

#include <string>

// The folder of the word lists and the archive: the current directory with a trailing "/".
// Computed once at start-up.
std::string WordFolderFromCurrentDirectory();
