#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A loopback SMTP peer that plays a script on its own thread and records every byte it
// receives. A script is a list of steps separated by "|":
//   S:text   send text and CR LF        R:text  send text as is (\r \n \0 \\ escapes)
//   W:text   wait until text arrives (after what the last wait matched; \r \n escapes)
//   L        wait for one more line     D       wait for the end of the data ("\r\n.\r\n")
//   P:ms     pause                      C       close      X  reset (close with RST)
//   A        accept the next connection (the first one is accepted before the script runs)
// After the script the peer reads until the client closes. A wait gives up after 10 s.
class ScriptedPeer final {
public:
    explicit ScriptedPeer(std::string script);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t port() const { return m_port; }
    // Every byte received so far, all connections in order.
    std::string transcript() const;
    // Waits for the script and the last connection to end; true when it ended in time.
    bool finish(int timeoutMs = 10000);
    int accepted() const { return m_accepted; }

private:
    void run();
    bool waitFor(int client, const std::string& text);
    void readUntilClosed(int client);

    std::string m_script;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::string m_transcript;
    size_t m_matched = 0; // transcript position after the last wait
};

// Unescapes \r, \n, \0 and \\.
std::string unescape(const std::string& text);
