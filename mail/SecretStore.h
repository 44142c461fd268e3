#pragma once

#include <chrono>
#include <functional>
#include <string>

class QObject;
class QString;

// The desktop's secret store through QtKeychain: Secret Service (GNOME Keyring, KeePassXC) or
// KWallet on Linux, the Credential Manager on Windows. Never a file of ours: QtKeychain's
// insecure fallback stays off. A QCoreApplication must exist. The windows ask in the background
// (readLater and the others), so that a store that never answers holds nothing up; read, write
// and remove wait for the answer in a local event loop (timers and notifications keep running),
// for the command line.

inline constexpr const char* kSecretService = "scoffler";

class SecretStore final {
public:
    enum class Status {
        Ok,       // done; for read, secret holds the password
        NotFound, // the store runs and has no such entry
        NoStore,  // no store could be reached (no backend, no D-Bus session, no Secret Service
                  // on the bus, no answer in time): keep the password for this run only
        Denied,   // the store runs but refused (locked, or the user said no)
    };

    struct Result {
        Status status = Status::NoStore;
        bool timedOut = false; // NoStore because the store gave no answer in time
        std::string secret;    // wiped when the result is destroyed
        std::string detail;    // the store's own words for a failure, for scoffle's --verbose
        ~Result();
    };
    // Called once, from the event loop. The result's secret is wiped after the call.
    using Answer = std::function<void(const Result& result)>;

    // timeout: how long read, write and remove wait; answerLimit: how long the background
    // calls wait before they answer NoStore with timedOut.
    explicit SecretStore(std::string service = kSecretService,
                         std::chrono::milliseconds timeout = std::chrono::minutes(2),
                         std::chrono::milliseconds answerLimit = std::chrono::seconds(5));

    // "smtp:USER@HOST:PORT", the host in lower case (host names know no case).
    static std::string smtpKey(const std::string& user, const std::string& host, int port);

    Result read(const std::string& key) const;
    Result write(const std::string& key, const std::string& secret) const;
    // Status NotFound when there was no entry to delete.
    Result remove(const std::string& key) const;

    // The same in the background: they return at once and answer through done, unless context
    // is destroyed first. An answer the store gives after the limit is dropped.
    void readLater(const std::string& key, QObject* context, Answer done) const;
    void writeLater(const std::string& key, const std::string& secret, QObject* context, Answer done) const;
    void removeLater(const std::string& key, QObject* context, Answer done) const;

    std::chrono::milliseconds answerLimit() const { return m_answerLimit; }

private:
    std::string m_service;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_answerLimit;
};

// Overwrites a QString's characters with zeros where they lie, in the buffer it may share with
// the control it came from (a password field), and empties it. Only for text that lives on the
// heap (typed or converted), never for a literal.
void eraseSecret(QString& text);

// "No secret store is running: ...", the words the Account dialog and scoffle show.
inline constexpr const char* kNoSecretStore = "No secret store is running";
