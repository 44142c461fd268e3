#pragma once

#include <optional>
#include <string>
#include <string_view>

class SettingsFile;

// How the connection to the mail server is secured: plain SMTP, STARTTLS (required, RFC 3207),
// or TLS from the first byte (RFC 8314).
enum class MailSecurity { None, StartTls, Tls };

// "none", "starttls", "tls": the words of the settings file and of scoffle's --tls.
const char* securityName(MailSecurity security);
// The security a word names, in any case; nullopt for any other word.
std::optional<MailSecurity> securityFromName(std::string_view name);
// The port a security is usually served on: 25, 587, 465.
int standardPort(MailSecurity security);

// The account of the mail page's sends, section "Mail" of the settings file: "Port", "Security",
// "User", "CaFile". The password is never here: it lives in the secret store.
struct MailAccount {
    int port = 25;
    MailSecurity security = MailSecurity::None;
    std::string user;
    std::string caFile; // PEM file of the authorities to trust as well; empty: the system's store

    // A port outside 1-65535 or not a number reads as 25, an unknown security as none (a
    // server that speaks only plain SMTP keeps working as before).
    static MailAccount load(const SettingsFile& settings);
    // Raises ESettingsError when the file cannot be written.
    void save(SettingsFile& settings) const;

    bool operator==(const MailAccount&) const = default;
};

// The one certificate the user trusts for a server whatever the checks say: its SHA-256
// fingerprint in section "Certificates", key "HOST:PORT" (the host in lower case), or empty.
std::string trustedCertificate(const SettingsFile& settings, const std::string& host, int port);
// Raises ESettingsError when the file cannot be written.
void trustCertificate(SettingsFile& settings, const std::string& host, int port, const std::string& sha256);
