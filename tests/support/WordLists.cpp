/*
 * Builds each list in memory and writes it in one go, replacing what the file held.
 */
#include "tests/support/WordLists.h"

#include "tests/support/TempFolder.h"

void writeWordList(const std::filesystem::path& path, const std::vector<std::string>& entries)
{
    std::string bytes;
    // Entries "a" and "b" give six bytes; no entries give an empty file.
    for (const std::string& entry : entries)
        bytes += entry + "\r\n";
    writeBytes(path, bytes);
}

void writeWordLists(const std::filesystem::path& folder, const std::vector<ListFile>& lists)
{
    for (const ListFile& list : lists)
        writeWordList(folder / list.name, list.entries);
}
