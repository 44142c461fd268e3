#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

class QSocketNotifier;

// A Unix-domain socket that only this user can reach, served through the event loop: a client
// sends one short line and gets one line back. Plain sockets rather than Qt Network, whose
// libraries (and Kerberos and proxy ones behind them) would load at every start for this alone.
class LocalLineServer final : public QObject {
public:
    // The answer to a request line (without its LF); empty closes without one.
    using Answer = std::function<std::string(const std::string&)>;

    explicit LocalLineServer(Answer answer, QObject* parent = nullptr);
    ~LocalLineServer() override;
    LocalLineServer(const LocalLineServer&) = delete;
    LocalLineServer& operator=(const LocalLineServer&) = delete;

    // Takes the place of a socket file left at path (the caller holds the lock that says it is
    // stale) and listens there, mode 0600. False, and why, when it cannot.
    bool listen(const std::string& path, std::string& why);

private:
    void acceptClients();
    void serve(int fd);

    Answer m_answer;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

// Sends line to the server listening at path and waits up to timeoutMs for its one-line answer
// (without the LF); nothing when no server is there or none answered in time.
std::optional<std::string> askLocalLineServer(const std::string& path, const std::string& line, int timeoutMs);
