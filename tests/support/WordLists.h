#pragma once

#include <filesystem>
#include <string>
#include <vector>

// One file of a word folder and its entries.
struct ListFile {
    std::string name;
    std::vector<std::string> entries;
};

// Writes the list as the program saves one: every entry followed by CR LF.
void writeWordList(const std::filesystem::path& path, const std::vector<std::string>& entries);
// Writes each list into the folder.
void writeWordLists(const std::filesystem::path& folder, const std::vector<ListFile>& lists);
