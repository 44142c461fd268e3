#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

class LocalLineServer;

// One program a session. The first start claims the session: the name kInstanceService on the
// session bus, or, without a bus, a lock on a file in the runtime folder ($XDG_RUNTIME_DIR) with
// a local socket beside it. A later start hands its request over to the claimant and ends. The
// bus and the lock both end with the process, so a crash leaves nothing stale behind; of two
// starts at the same moment exactly one claims.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Request { Start, Options };
    enum class Outcome {
        Claimed,    // this process is the session's program
        HandedOver, // the running program took the request
        Unanswered, // a program holds the session but did not take the request (why() says more)
        Failed,     // the session cannot be claimed here at all: the reason is in why()
    };

    SingleInstance();
    ~SingleInstance() override;

    // Claims the session, or hands `request` to the program that holds it. Needs the
    // application object.
    Outcome claimOrHandOver(Request request);
    const std::string& why() const { return m_why; }

    // What the claimant does with a later start's request. Requests that came before a handler
    // was set are passed to it at once.
    void setHandler(std::function<void(Request)> handler);

    // The runtime folder the lock and socket live in, made 0700 when it is a fallback of ours;
    // empty (and why() says why) when no safe one exists.
    static std::string runtimeFolder(std::string& why);

    // Called by the bus adaptor and the socket server.
    void receive(Request request);

private:
    Outcome claimOnBus(Request request);
    Outcome claimWithSocket(Request request);
    bool handOverBySocket(const std::string& socketPath, Request request);

    std::function<void(Request)> m_handler;
    std::vector<Request> m_pending;
    std::string m_why;
    int m_lockFd = -1;
    LocalLineServer* m_server = nullptr;
};

// The session bus name and object of the running program (the org.freedesktop.Application
// interface: Activate for a start, ActivateAction "options" for --options).
inline constexpr const char* kInstanceService = "org.example.scoffler";
inline constexpr const char* kInstancePath = "/org/example/scoffler";
