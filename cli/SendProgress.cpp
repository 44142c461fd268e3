/*
 * Turns the events of a running send into output on standard error and into state the command can
 * query. Size events set the total and name events the label; the byte counts that follow move the
 * bar, which stays undrawn while the total is 0. Each event also raises the report count, whether
 * or not it prints anything.
 */
#include "cli/SendProgress.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>

namespace {

// Reads the leading number without throwing; text without one, or a number too large, leaves 0.
long long countOf(const std::string& text)
{
    long long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

void ProgressBar::show(const std::string& what, const std::string& doneText, long long total)
{
    if (!m_shown || total <= 0)
        return;
    const long long done = countOf(doneText);
    // Drops 255 calls and lets the 256th reach the clock. A finished count skips both limits, so
    // 100% is drawn.
    if (done < total && ++m_skipped < 256)
        return;
    m_skipped = 0;
    const auto now = std::chrono::steady_clock::now();
    if (done < total && now - m_drawn < std::chrono::milliseconds(100))
        return;
    m_drawn = now;
    const int width = 30;
    // Capping done at total keeps the padding width from going negative. With 50 of 200, 7 of 30
    // cells are filled and 25% is shown.
    const int filled = int(std::min(done, total) * width / total);
    // The label is padded and cut to 40 characters, so a short one fully covers a longer one
    // before it.
    std::fprintf(stderr, "\r[%s%s] %3d%% %-40.40s", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(width - filled), ' ').c_str(), int(std::min(done, total) * 100 / total),
                 what.c_str());
    m_dirty = true;
}

void ProgressBar::clear()
{
    if (m_dirty)
        std::fputs("\r\033[K", stderr);
    m_dirty = false;
}

// The dialogue and the bar share standard error, so --verbose turns the bar off.
SendProgress::SendProgress(bool verbose, bool terminal)
    : m_verbose(verbose)
    , m_bar(terminal && !verbose)
{}

void SendProgress::report(SendMailInfo info, const std::string& addinfo)
{
    ++m_reports;
    switch (info) {
    case smServerConnected:
        m_connected = true;
        break;
    case smTraceIn:
        if (m_verbose)
            std::cerr << "<<< " << escapeServerText(addinfo) << "\n";
        break;
    case smTraceOut:
        if (m_verbose) {
            std::cerr << ">>> " << addinfo;
            if (addinfo.empty() || addinfo.back() != '\n')
                std::cerr << "\n";
        }
        break;
    case smMessageSize:
        m_total = countOf(addinfo);
        m_phase = "text";
        break;
    case smSendingMessage:
    case smAttachmentBytes:
        if (m_bar.shown())
            m_bar.show(m_phase, addinfo, m_total);
        break;
    case smAttachmentName:
        m_phase = addinfo;
        break;
    case smAttachmentSize:
        m_total = countOf(addinfo);
        break;
    case smBadAttachment:
        m_skipped.push_back(addinfo);
        break;
    case smTlsEstablished:
        if (m_verbose)
            std::cerr << "--- " << addinfo << "\n";
        break;
    case smTlsFallback:
        // The user must learn that this message goes in clear text after all.
        if (m_verbose)
            std::cerr << "--- TLS failed (" << escapeServerText(addinfo) << "), sending in clear text\n";
        break;
    case smAuthenticated:
        if (m_verbose)
            std::cerr << "--- authenticated (" << addinfo << ")\n";
        break;
    default:
        break;
    }
}
