#pragma once

#include <string>
#include <string_view>
#include <vector>

// How a list's file holds its text. Plain 8-bit files (UTF-8 or an old Windows code page) are the
// usual form; a byte-order mark says UTF-8 or UTF-16, and a UTF-16 file keeps its own line ends.
enum class TextEncoding { Bytes, Utf8WithBom, Utf16LittleEndian, Utf16BigEndian };

struct TextForm {
    TextEncoding encoding = TextEncoding::Bytes;
    std::string lineEnd = "\r\n"; // after every entry; only UTF-16 files keep their own
    bool lastLineEnded = true;    // whether the last entry has one; the same
    bool operator==(const TextForm&) const = default;
};

// An ordered list of 8-bit text entries, kept in a file one entry per line. Entries of a UTF-16
// file are held as UTF-8.
class WordList final {
public:
    // Replaces every entry with the file's lines (split at CR, LF or CR LF). Raises EFOpenError
    // "Cannot open file <path>" when the file cannot be read, and ENotTextError "Cannot read file
    // <path> as text" when it is no text (NUL bytes inside, UTF-16 that is not); the list is then
    // unchanged. The text may end at NUL bytes that fill the rest of the file, as old files do.
    void load(const std::string& path);
    // The same over bytes already read from path.
    void loadBytes(std::string_view bytes, const std::string& path);
    // Writes every entry followed by its line end in the form it was loaded in (a new list: plain,
    // CR LF), replacing the file atomically. Raises EFCreateError "Cannot create file <path>: <the
    // reason>" when it cannot be written; the old file then stays whole. When the new content is
    // in place but closing the file failed, the save stands and the warning goes to the error sink.
    void save(const std::string& path) const;
    // The bytes save() writes.
    std::string fileBytes() const;

    int count() const { return static_cast<int>(m_entries.size()); }
    // Raises EListError "List index out of bounds" for an index outside the list.
    const std::string& at(int index) const;

    std::vector<std::string>& entries() { return m_entries; }
    const std::vector<std::string>& entries() const { return m_entries; }
    const TextForm& form() const { return m_form; }

private:
    std::vector<std::string> m_entries;
    TextForm m_form;
};
