/*
 * Reads and writes the mail account and the per-server certificate fingerprints in the settings
 * file, mapping security modes to words and back. Values are checked on load only: an unusable
 * port or word falls back to a default, while save writes the fields as they stand. Both
 * certificate functions build their key through serverKey, so a fingerprint is found again under
 * the host and port it was stored with.
 */
#include "options/MailAccount.h"

#include "engine/SettingKeys.h"
#include "engine/SettingsFile.h"

namespace {

constexpr const char* kCaFileKey = "CaFile";
constexpr const char* kCertificatesSection = "Certificates";

// Folds A-Z byte by byte and leaves other bytes of the host as they are: "Mail" and 465 give
// "mail:465".
std::string serverKey(const std::string& host, int port)
{
    std::string key = host;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key + ":" + std::to_string(port);
}

bool sameWord(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

const char* securityName(MailSecurity security)
{
    switch (security) {
    case MailSecurity::StartTls:
        return "starttls";
    case MailSecurity::Tls:
        return "tls";
    case MailSecurity::None:
        break;
    }
    return "none";
}

std::optional<MailSecurity> securityFromName(std::string_view name)
{
    // Compares with securityName's own words, so both directions share one spelling: "StartTLS"
    // gives StartTls. A new mode has to be added to this list as well as to the switches.
    for (MailSecurity security : {MailSecurity::None, MailSecurity::StartTls, MailSecurity::Tls})
        if (sameWord(name, securityName(security)))
            return security;
    return std::nullopt;
}

int standardPort(MailSecurity security)
{
    switch (security) {
    case MailSecurity::StartTls:
        return 587;
    case MailSecurity::Tls:
        return 465;
    case MailSecurity::None:
        break;
    }
    return 25;
}

MailAccount MailAccount::load(const SettingsFile& settings)
{
    MailAccount account;
    const int32_t port = settings.ReadNumber(kMailSection, kPortKey, kDefaultPort);
    // 0 and 70000 both become kDefaultPort; 1 and 65535 are kept.
    account.port = port >= 1 && port <= 65535 ? port : kDefaultPort;
    account.security =
        securityFromName(settings.ReadText(kMailSection, kSecurityKey, kDefaultSecurity)).value_or(MailSecurity::None);
    account.user = settings.ReadText(kMailSection, kUserKey, kDefaultUser);
    account.caFile = settings.ReadText(kMailSection, kCaFileKey, "");
    return account;
}

void MailAccount::save(SettingsFile& settings) const
{
    // The commit comes after the four writes, so a write that throws leaves the batch uncommitted.
    SettingsBatch batch(settings);
    settings.WriteNumber(kMailSection, kPortKey, port);
    settings.WriteText(kMailSection, kSecurityKey, securityName(security));
    settings.WriteText(kMailSection, kUserKey, user);
    settings.WriteText(kMailSection, kCaFileKey, caFile);
    batch.commit();
}

std::string trustedCertificate(const SettingsFile& settings, const std::string& host, int port)
{
    return settings.ReadText(kCertificatesSection, serverKey(host, port), "");
}

void trustCertificate(SettingsFile& settings, const std::string& host, int port, const std::string& sha256)
{
    settings.WriteText(kCertificatesSection, serverKey(host, port), sha256);
}
