/*
 * Walks three recipient lists through stored pointers and one position, so the lists must outlive
 * the cursor.
 */
#include "mail/RecipientCursor.h"

void RecipientCursor::start(const List& to, size_t skipTo, const List& cc, size_t skipCc, const List& bcc,
                            size_t skipBcc)
{
    m_lists = {&to, &cc, &bcc};
    m_skips = {skipTo, skipCc, skipBcc};
    m_list = 0;
    m_position = skipTo;
}

const std::string* RecipientCursor::next()
{
    // Loops because a list that is empty or wholly skipped yields nothing itself.
    while (m_list < m_lists.size()) {
        const List& list = *m_lists[m_list];
        if (m_position < list.size())
            return &list[m_position++];
        if (++m_list < m_lists.size())
            m_position = m_skips[m_list];
    }
    return nullptr;
}
