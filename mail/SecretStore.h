#pragma once

#include <chrono>
#include <string>

// The desktop's secret store through QtKeychain: Secret Service (GNOME Keyring, KeePassXC) or
// KWallet on Linux, the Credential Manager on Windows. Never a file of ours: QtKeychain's
// insecure fallback stays off. Each call waits in a local event loop for the store's answer, so
// a QCoreApplication must exist; timers and notifications keep running meanwhile.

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
        std::string secret; // wiped when the result is destroyed
        std::string detail; // the store's own words for a failure, for a tooltip or --verbose
        ~Result();
    };

    explicit SecretStore(std::string service = kSecretService,
                         std::chrono::milliseconds timeout = std::chrono::minutes(2));

    // "smtp:USER@HOST:PORT", the host in lower case (host names know no case).
    static std::string smtpKey(const std::string& user, const std::string& host, int port);

    Result read(const std::string& key) const;
    Result write(const std::string& key, const std::string& secret) const;
    // Status NotFound when there was no entry to delete.
    Result remove(const std::string& key) const;

private:
    std::string m_service;
    std::chrono::milliseconds m_timeout;
};

// "No secret store is running: ...", the words the Account dialog and scoffle show.
inline constexpr const char* kNoSecretStore = "No secret store is running";
