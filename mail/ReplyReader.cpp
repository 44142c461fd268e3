#include "mail/ReplyReader.h"

void ReplyReader::clear()
{
    m_buffer.clear();
    m_start = 0;
}

void ReplyReader::append(const std::string& received)
{
    // Lines already taken are dropped only here, so a burst of lines costs one move.
    if (m_start > 0) {
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    m_buffer += received;
}

bool ReplyReader::next(std::string& line)
{
    const size_t end = m_buffer.find("\r\n", m_start);
    if (end == std::string::npos)
        return false;
    line.assign(m_buffer, m_start, end - m_start);
    m_start = end + 2;
    return true;
}
