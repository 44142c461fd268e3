#pragma once

#include <cstdint>

// A loopback port that refuses every connection for as long as this lives: bound, never
// listening. Holding it keeps another program from taking the port between the moment a test
// learns it and the moment it connects, as a port closed and handed on could be.
class RefusingPort final {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};
