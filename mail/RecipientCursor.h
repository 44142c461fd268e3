#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// Where the next RCPT TO comes from once the primary recipient has gone out: the entries of
// ListTo, then Listcc, then ListBcc, in order, each list without its first `skip` entries (the
// entry that was the primary). The lists are read as they stand at each step.
struct RecipientCursor {
    using List = std::vector<std::string>;

    // Starts before the first entry of the first list.
    void start(const List& to, size_t skipTo, const List& cc, size_t skipCc, const List& bcc, size_t skipBcc);
    // The next entry (in recipient form), or nullptr when every list is done.
    const std::string* next();
    bool done() const { return m_list >= m_lists.size(); }

private:
    std::array<const List*, 3> m_lists{};
    std::array<size_t, 3> m_skips{};
    size_t m_list = 3;
    size_t m_position = 0;
};
