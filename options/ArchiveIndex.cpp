/*
 * Indexes the line starts of a growing text file and reads back its lines in blocks. look() must
 * run first: it opens the file, or checks it against the descriptor already held, and sets the
 * size that readMore() may read up to. readMore() then scans in steps and carries its state
 * between calls, so a line or a CR LF may be split across two reads. block() uses the recorded
 * offsets to fetch its rows from the same descriptor.
 */
#include "options/ArchiveIndex.h"

#include "engine/EngineErrors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kReadSize = 64 * 1024;

// Reads up to size bytes at offset; fewer at the end of the file or on an error.
size_t readAt(int fd, char* buffer, size_t size, uint64_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

} // namespace

ArchiveIndex::ArchiveIndex(std::string path)
    : m_path(std::move(path))
{}

ArchiveIndex::~ArchiveIndex()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ArchiveIndex::reset()
{
    m_size = m_read = m_lineStart = 0;
    m_afterCr = false;
    m_lines = 0;
    // Block 0 starts at offset 0 before anything is read, so there is an entry for the first rows.
    m_blockStarts.assign(1, 0);
    m_longestRow = -1;
    m_longestLength = 0;
}

ArchiveIndex::Found ArchiveIndex::look()
{
    // Not blocking on a FIFO in place of the archive; it is refused below.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat now {};
    if (fd < 0 || ::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        throw EFOpenError(formatMessage(kCannotOpenFile, m_path));
    }
    struct stat before {};
    // The held descriptor keeps the old file's inode from being reused, so equal device and inode
    // numbers mean the same file. A size below m_read means that indexed bytes are gone.
    const bool same = m_fd >= 0 && ::fstat(m_fd, &before) == 0 && before.st_dev == now.st_dev &&
                      before.st_ino == now.st_ino && static_cast<uint64_t>(now.st_size) >= m_read;
    if (same) {
        ::close(fd);
        const bool grown = static_cast<uint64_t>(now.st_size) > m_size;
        // The size never shrinks here: with m_size 100, m_read 40 and a file now of 60 bytes, it
        // stays 100 until readMore() meets the end at 60.
        m_size = std::max(m_size, static_cast<uint64_t>(now.st_size));
        return grown ? Found::Grown : Found::Same;
    }
    const bool first = m_fd < 0;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    reset();
    m_size = static_cast<uint64_t>(now.st_size);
    return first ? Found::Grown : Found::Replaced;
}

bool ArchiveIndex::readMore(size_t bytes)
{
    char buffer[kReadSize];
    size_t budget = bytes;
    while (m_read < m_size && budget > 0) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>({uint64_t{kReadSize}, m_size - m_read, uint64_t{budget}}));
        const size_t got = readAt(m_fd, buffer, want, m_read);
        if (got == 0) {
            // Shorter than it was when looked at: what is there is all there is.
            m_size = m_read;
            break;
        }
        for (size_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            const uint64_t at = m_read + i;
            // The line was already counted at its CR, so an LF only moves the next start. In
            // "a\r\nb" the CR at 1 sets m_lineStart to 2, and the LF at 2 makes it 3.
            if (m_afterCr) {
                m_afterCr = false;
                if (c == '\n') {
                    m_lineStart = at + 1;
                    if (m_lines % kBlock == 0)
                        m_blockStarts.back() = at + 1;
                    continue;
                }
            }
            if (c != '\r' && c != '\n')
                continue;
            // The test for a negative row lets an empty first line count; on a tie the earlier row
            // stays.
            if (at - m_lineStart > m_longestLength || m_longestRow < 0) {
                m_longestLength = at - m_lineStart;
                m_longestRow = m_lines;
            }
            ++m_lines;
            m_lineStart = at + 1;
            m_afterCr = c == '\r';
            if (m_lines % kBlock == 0)
                m_blockStarts.push_back(at + 1);
        }
        m_read += got;
        budget -= std::min(budget, got);
    }
    return m_read < m_size;
}

int ArchiveIndex::count() const
{
    return m_lines + (lastLineOpen() ? 1 : 0);
}

std::vector<std::string> ArchiveIndex::block(int block) const
{
    std::vector<std::string> lines;
    const int first = block * kBlock;
    const int rows = std::min(kBlock, count() - first);
    // Must come before m_blockStarts is indexed, since a negative or too large block has no entry
    // there.
    if (block < 0 || rows <= 0 || m_fd < 0)
        return lines;
    const uint64_t start = m_blockStarts[static_cast<size_t>(block)];
    const uint64_t end =
        static_cast<size_t>(block) + 1 < m_blockStarts.size() ? m_blockStarts[static_cast<size_t>(block) + 1] : m_read;
    std::string bytes(static_cast<size_t>(end - start), '\0');
    bytes.resize(readAt(m_fd, bytes.data(), bytes.size(), start));
    lines.reserve(static_cast<size_t>(rows));
    size_t from = 0;
    while (static_cast<int>(lines.size()) < rows && from <= bytes.size()) {
        size_t stop = bytes.find_first_of("\r\n", from);
        if (stop == std::string::npos)
            stop = bytes.size();
        lines.push_back(bytes.substr(from, stop - from));
        from = stop + 1;
        if (stop < bytes.size() && bytes[stop] == '\r' && from < bytes.size() && bytes[from] == '\n')
            ++from;
    }
    // A file cut short under us: its missing lines show empty rather than not at all.
    lines.resize(static_cast<size_t>(rows));
    return lines;
}
