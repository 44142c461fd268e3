#pragma once

#include <string>
#include <vector>

// An ordered list of 8-bit text entries, kept in a file one entry per line.
class WordList final {
public:
    // Replaces every entry with the file's lines (split at CR, LF or CR LF; the text ends at the
    // first NUL). Raises EFOpenError "Cannot open file <path>" and leaves the list unchanged
    // when the file cannot be read.
    void load(const std::string& path);
    // Writes every entry followed by CR LF, replacing the file atomically. Raises EFCreateError
    // "Cannot create file <path>" when it cannot be written; the old file then stays whole.
    void save(const std::string& path) const;

    int count() const { return static_cast<int>(m_entries.size()); }
    // Raises EListError "List index out of bounds" for an index outside the list.
    const std::string& at(int index) const;

    std::vector<std::string>& entries() { return m_entries; }
    const std::vector<std::string>& entries() const { return m_entries; }

private:
    std::vector<std::string> m_entries;
};
