#include "options/MailAccount.h"

#include "engine/SettingsFile.h"

namespace {

constexpr const char* kSection = "Mail";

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
    const int32_t port = settings.ReadNumber(kSection, "Port", 25);
    account.port = port >= 1 && port <= 65535 ? port : 25;
    account.security = securityFromName(settings.ReadText(kSection, "Security", "none")).value_or(MailSecurity::None);
    account.user = settings.ReadText(kSection, "User", "");
    return account;
}

void MailAccount::save(SettingsFile& settings) const
{
    settings.WriteNumber(kSection, "Port", port);
    settings.WriteText(kSection, "Security", securityName(security));
    settings.WriteText(kSection, "User", user);
}
