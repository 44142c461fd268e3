#pragma once

#include <cstddef>
#include <string>

// Cuts the server's byte stream into reply lines. Only the pair CR LF ends a line; a lone CR or
// LF stays inside it. What follows the last CR LF waits for the next piece.
class ReplyReader final {
public:
    // The unfinished rest may grow to this much before tooLong() holds.
    static constexpr size_t kMaxPending = 64 * 1024;

    void clear();
    // Adds a received piece.
    void append(const std::string& received);
    // Takes the next complete line, without its CR LF; false when none is complete.
    bool next(std::string& line);
    // The unfinished rest has passed kMaxPending: the server never ends its line.
    bool tooLong() const { return m_buffer.size() - m_start > kMaxPending; }

private:
    std::string m_buffer;
    size_t m_start = 0; // where the first line not yet taken begins
};
