#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the lines of the archive file start, for a file that is only ever appended to (or
// replaced as a whole). Lines end at CR, LF or CR LF, as in every word list; a last line without
// a line end is a line too. The file is read in parts, never whole: the index keeps the start of
// every kBlock-th line, and a line's bytes are read from the file when asked for.
class ArchiveIndex final {
public:
    static constexpr int kBlock = 64;

    explicit ArchiveIndex(std::string path);
    ~ArchiveIndex();
    ArchiveIndex(const ArchiveIndex&) = delete;
    ArchiveIndex& operator=(const ArchiveIndex&) = delete;

    enum class Found { Same, Grown, Replaced };
    // Looks at the file again. Replaced: it is another file than before, or shorter than what was
    // read; the index is then empty and starts over. Raises EFOpenError "Cannot open file <path>"
    // when the file cannot be read, and the index stays as it was.
    Found look();
    // Reads at most about `bytes` more of what look() found; false once all of it is read.
    bool readMore(size_t bytes);
    bool complete() const { return m_read >= m_size; }

    // The lines read so far.
    int count() const;
    // Whether the last of them has no line end yet, so that more bytes may lengthen it.
    bool lastLineOpen() const { return m_read > m_lineStart; }
    // The bytes of the lines of one block (rows block * kBlock onwards), without their line ends.
    std::vector<std::string> block(int block) const;
    // The row of the longest line read so far by its bytes, or -1.
    int longestRow() const { return m_longestRow; }

    const std::string& path() const { return m_path; }

private:
    void reset();

    std::string m_path;
    int m_fd = -1;
    uint64_t m_size = 0;      // what look() found
    uint64_t m_read = 0;      // how much of it is indexed
    uint64_t m_lineStart = 0; // where the line after the last complete one starts
    bool m_afterCr = false;   // the last byte read was a CR: an LF next belongs to its line end
    int m_lines = 0;          // complete lines
    std::vector<uint64_t> m_blockStarts{0};
    int m_longestRow = -1;
    uint64_t m_longestLength = 0;
};
