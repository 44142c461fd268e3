#pragma once

#include "mail/MailCodes.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A one-line progress bar on a terminal, redrawn at most ten times a second.
class ProgressBar final {
public:
    explicit ProgressBar(bool shown)
        : m_shown(shown)
    {}
    bool shown() const { return m_shown; }
    // doneText is the decimal count of an event. Reports come once a line, so most are dropped
    // before the clock is read.
    void show(const std::string& what, const std::string& doneText, long long total);
    void clear();

private:
    bool m_shown;
    bool m_dirty = false;
    unsigned m_skipped = 0;
    std::chrono::steady_clock::time_point m_drawn{};
};

// What `scoffle send` makes of the send's reports: the dialogue on stderr with --verbose, the
// progress bar otherwise (on a terminal), and a count of reports for the watchdog.
class SendProgress final {
public:
    SendProgress(bool verbose, bool terminal);

    void report(SendMailInfo info, const std::string& addinfo);
    // Clears the bar before a line of text goes to stderr.
    void clearBar() { m_bar.clear(); }
    uint64_t reports() const { return m_reports; }
    // The connection to the server stands (smServerConnected came).
    bool connected() const { return m_connected; }
    // The attachments the writer had to leave out.
    const std::vector<std::string>& skipped() const { return m_skipped; }

private:
    bool m_verbose;
    ProgressBar m_bar;
    uint64_t m_reports = 0; // the watchdog looks at this, so each report stays cheap
    bool m_connected = false;
    long long m_total = 0;
    std::string m_phase;
    std::vector<std::string> m_skipped;
};
