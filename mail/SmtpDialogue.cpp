#include "mail/SmtpDialogue.h"

#include "mail/EnvelopeCheck.h"
#include "mail/Sasl.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "5.1.1" at the front of a reply's text (RFC 3463: class, subject 1-3 digits, detail 1-3).
std::string enhancedCode(const std::string& line)
{
    if (line.size() < 9 || (line[4] != '2' && line[4] != '4' && line[4] != '5') || line[5] != '.')
        return {};
    size_t at = 6;
    for (int part = 0; part < 2; ++part) {
        const size_t start = at;
        while (at < line.size() && isDigit(line[at]) && at - start < 3)
            ++at;
        if (at == start || (part == 0 && (at >= line.size() || line[at] != '.')))
            return {};
        if (part == 0)
            ++at;
    }
    if (at < line.size() && line[at] != ' ')
        return {};
    return line.substr(4, at - 4);
}

bool closing(const SmtpReply& reply)
{
    return reply.code == 421; // the server ends the session, whatever the command was
}

bool negative(const SmtpReply& reply)
{
    return reply.code >= 400;
}

const char* const kMailFrom = "MAIL FROM:<";
const char* const kRcptTo = "RCPT TO:<";

} // namespace

SmtpReply::Line SmtpReply::add(const std::string& line)
{
    if (line.size() < 3 || line[0] < '2' || line[0] > '5' || !isDigit(line[1]) || !isDigit(line[2]) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        return Line::Malformed;
    lines.push_back(line);
    if (line.size() > 3 && line[3] == '-')
        return Line::More;
    code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    enhanced = enhancedCode(line);
    return Line::Last;
}

void SmtpReply::clear()
{
    code = 0;
    enhanced.clear();
    lines.clear();
}

SmtpReply SmtpReply::of(std::vector<std::string> lines)
{
    SmtpReply reply;
    for (const std::string& line : lines)
        reply.add(line);
    return reply;
}

SmtpDialogue::SmtpDialogue() = default;

SmtpDialogue::~SmtpDialogue()
{
    forgetSecrets();
}

void SmtpDialogue::begin(Settings settings, Envelope envelope)
{
    eraseSecret(m_settings.password);
    m_settings = std::move(settings);
    m_envelope = std::move(envelope);
    m_nextRecipient = 0;
    m_currentRecipient.clear();
    m_refused.clear();
    m_recipientsSent = 0;
    m_finalReply = false;
    m_accepted = false;
    m_endLineSent = false;
}

void SmtpDialogue::connected(std::string helo, std::string peer)
{
    m_helo = std::move(helo);
    m_peer = std::move(peer);
    m_ehlo = {};
    m_tls = false;
    m_tlsVerified = false;
    m_noStartTls = false;
    m_authenticated = false;
    m_sasl.reset();
    m_pending.clear();
    m_finalReply = false;
    m_accepted = false;
    moveTo(DialogueStep::Greeting);
}

bool SmtpDialogue::verificationRequired() const
{
    return m_settings.security == SmtpSecurity::StartTls || m_settings.security == SmtpSecurity::Tls ||
           !m_settings.user.empty();
}

void SmtpDialogue::forgetSecrets()
{
    eraseSecret(m_settings.password);
    m_sasl.reset();
}

void SmtpDialogue::moveTo(DialogueStep next)
{
    const DialogueStep from = m_step;
    m_step = next;
    if (OnStepMove)
        OnStepMove(from, next);
}

void SmtpDialogue::write(std::string command)
{
    command += "\r\n";
    m_actions.emplace_back(SmtpAction::Kind::Write, std::move(command));
}

void SmtpDialogue::report(SendMailInfo info, std::string text)
{
    SmtpAction action{SmtpAction::Kind::Report, std::move(text)};
    action.info = info;
    m_actions.push_back(std::move(action));
}

void SmtpDialogue::fail(SendMailError error, std::string text)
{
    SmtpAction action{SmtpAction::Kind::Fail, std::move(text)};
    action.error = error;
    m_actions.push_back(std::move(action));
}

void SmtpDialogue::refuseLocally(SendMailError error, std::string text)
{
    write("QUIT");
    fail(error, std::move(text));
    m_actions.back().local = true;
}

void SmtpDialogue::unexpected(const std::string& line)
{
    fail(seUnexpectedResponse, kTextUnexpectedResponse + escapeServerText(line));
}

SmtpActions SmtpDialogue::receive(const std::string& line)
{
    m_actions.clear();
    if (m_step == DialogueStep::QuitReply) {
        // The message is delivered (or the probe done): whatever comes now ends nothing badly.
        m_actions.emplace_back(SmtpAction::Kind::Linger);
        return std::move(m_actions);
    }
    switch (m_pending.add(line)) {
    case SmtpReply::Line::Malformed:
        // An HTTP, POP3 or otherwise confused peer: nothing it says is an SMTP reply.
        m_pending.clear();
        if (m_step == DialogueStep::EndOfDataReply)
            m_finalReply = true;
        unexpected(line);
        return std::move(m_actions);
    case SmtpReply::Line::More:
        return {};
    case SmtpReply::Line::Last:
        break;
    }
    const SmtpReply whole = std::move(m_pending);
    m_pending.clear();
    return reply(whole);
}

SmtpActions SmtpDialogue::reply(const SmtpReply& reply)
{
    m_actions.clear();
    if (reply.lines.empty())
        return {};
    switch (m_step) {
    case DialogueStep::Greeting:
        onGreeting(reply);
        break;
    case DialogueStep::EhloReply:
        onEhloReply(reply);
        break;
    case DialogueStep::HeloReply:
        onHeloReply(reply);
        break;
    case DialogueStep::StartTlsReply:
        onStartTlsReply(reply);
        break;
    case DialogueStep::AuthReply:
        onAuthReply(reply);
        break;
    case DialogueStep::MailFromReply:
        onMailFromReply(reply);
        break;
    case DialogueStep::RcptReply:
        onRcptReply(reply);
        break;
    case DialogueStep::DataGoAhead:
        onDataGoAhead(reply);
        break;
    case DialogueStep::EndOfDataReply:
        onEndOfDataReply(reply);
        break;
    case DialogueStep::QuitReply:
        m_actions.emplace_back(SmtpAction::Kind::Linger);
        break;
    case DialogueStep::LeavingRcpt:
    case DialogueStep::TlsHandshake:
        // No reply is due: the handshake hands no bytes to the session.
        unexpected(reply.last());
        break;
    }
    return std::move(m_actions);
}

SmtpActions SmtpDialogue::tlsUp(bool verified)
{
    m_actions.clear();
    m_tls = true;
    m_tlsVerified = verified;
    if (m_step == DialogueStep::TlsHandshake) {
        // RFC 3207: what the server said before TLS counts for nothing; ask again.
        ehlo();
    }
    return std::move(m_actions); // TLS from the first byte: the greeting follows
}

SmtpActions SmtpDialogue::nextMessage()
{
    m_actions.clear();
    // A connection kept open after the last message: its greeting, TLS and login still hold.
    moveTo(DialogueStep::HeloReply);
    negotiate();
    return std::move(m_actions);
}

void SmtpDialogue::ehlo()
{
    m_ehlo = {};
    write("EHLO " + m_helo);
    moveTo(DialogueStep::EhloReply);
}

// 220 (554 and the rest: the server will not talk to us).
void SmtpDialogue::onGreeting(const SmtpReply& reply)
{
    if (reply.code != 220) {
        unexpected(reply.last());
        return;
    }
    ehlo();
}

// 250; a 5xx is a server that knows no EHLO, which gets HELO.
void SmtpDialogue::onEhloReply(const SmtpReply& reply)
{
    if (reply.code >= 500) {
        m_ehlo = {};
        write("HELO " + m_helo);
        moveTo(DialogueStep::HeloReply);
        return;
    }
    if (reply.code != 250) {
        unexpected(reply.last());
        return;
    }
    m_ehlo = EhloReply::parse(reply.lines);
    negotiate();
}

// 250.
void SmtpDialogue::onHeloReply(const SmtpReply& reply)
{
    if (reply.code != 250) {
        unexpected(reply.last());
        return;
    }
    negotiate();
}

// After EHLO or HELO: STARTTLS, then AUTH, then the envelope.
void SmtpDialogue::negotiate()
{
    const SmtpSecurity security = m_settings.security;
    const bool wantTls =
        security == SmtpSecurity::StartTls || (security == SmtpSecurity::Opportunistic && m_ehlo.starttls);
    if (!m_tls && wantTls && !m_noStartTls) {
        if (!m_ehlo.starttls) {
            refuseLocally(seTlsError, kTextNoStartTls); // never a plain send in its place
            return;
        }
        write("STARTTLS");
        moveTo(DialogueStep::StartTlsReply);
        return;
    }
    if (!m_settings.user.empty() && !m_authenticated) {
        startAuth();
        return;
    }
    startEnvelope();
}

// 220.
void SmtpDialogue::onStartTlsReply(const SmtpReply& reply)
{
    if (reply.code == 220) {
        SmtpAction action{SmtpAction::Kind::StartTls};
        action.verify = verificationRequired();
        moveTo(DialogueStep::TlsHandshake);
        m_actions.push_back(std::move(action));
        return;
    }
    if (!negative(reply) || closing(reply)) {
        unexpected(reply.last());
        return;
    }
    if (!verificationRequired()) {
        // Opportunistic: a server that cannot do TLS now gets the mail as it would without the offer.
        m_ehlo.starttls = false;
        negotiate();
        return;
    }
    fail(seTlsError, kTextStartTlsRefused + escapeServerText(reply.last()));
}

void SmtpDialogue::startAuth()
{
    if (!m_ehlo.auth) {
        refuseLocally(seAuthUnavailable, kTextNoAuth);
        return;
    }
    const SaslMechanism mechanism = chooseSaslMechanism(m_ehlo.authMechanisms);
    if (mechanism == SaslMechanism::None) {
        std::string offered;
        for (const std::string& name : m_ehlo.authMechanisms)
            offered += (offered.empty() ? "" : " ") + name;
        refuseLocally(seAuthUnavailable, kTextNoMechanism + escapeServerText(offered));
        return;
    }
    // The address connected to, not the name asked for: a name may point anywhere.
    if (!mayAuthenticate(m_tls, m_peer)) {
        refuseLocally(seAuthUnavailable, kTextPlainCredentials);
        return;
    }
    m_sasl = SaslClient::create(mechanism, m_settings.user, m_settings.password);
    std::optional<std::string> initial = m_sasl->initialResponse();
    if (!initial && !m_sasl->error().empty()) {
        refuseLocally(seAuthenticationFailed, m_sasl->error());
        return;
    }
    const std::string command = std::string("AUTH ") + saslMechanismName(mechanism);
    moveTo(DialogueStep::AuthReply);
    if (initial) {
        SmtpAction action{SmtpAction::Kind::WriteSecret, command + " " + *initial + "\r\n", command + " ****\r\n"};
        eraseSecret(*initial);
        m_actions.push_back(std::move(action));
    } else {
        write(command);
    }
}

// 334 challenges, then 235.
void SmtpDialogue::onAuthReply(const SmtpReply& reply)
{
    if (reply.code == 334) {
        const std::string& line = reply.last();
        const SaslStep step = m_sasl->respond(line.size() > 4 ? std::string_view(line).substr(4) : std::string_view());
        if (!step.ok) {
            // A wrong signature is a server that does not know the password: not ours to blame.
            if (step.error == kSaslBadServerSignature)
                fail(seServerNotVerified, kTextServerUnproven);
            else
                fail(seAuthenticationFailed, step.error);
            m_actions.back().local = true;
            return;
        }
        m_actions.emplace_back(SmtpAction::Kind::WriteSecret, step.response + "\r\n",
                               step.response.empty() ? "\r\n" : "****\r\n");
        return;
    }
    if (reply.code == 235) {
        // A SCRAM server that has not proved it knows the password may be anyone.
        if (!m_sasl->serverVerified()) {
            fail(seServerNotVerified, kTextServerUnproven);
            m_actions.back().local = true;
            return;
        }
        const char* name = saslMechanismName(m_sasl->mechanism());
        m_sasl.reset();
        m_authenticated = true;
        report(smAuthenticated, name);
        startEnvelope();
        return;
    }
    if (negative(reply) && !closing(reply)) {
        fail(seAuthenticationFailed, kTextAuthRefused + escapeServerText(reply.last()));
        return;
    }
    unexpected(reply.last());
}

std::string SmtpDialogue::nonAsciiAddress() const
{
    if (!isAscii(m_envelope.from))
        return m_envelope.from;
    for (const std::string& address : m_envelope.recipients) {
        if (!isAscii(address))
            return address;
    }
    return {};
}

std::string SmtpDialogue::tooLargeText(uint64_t estimate, uint64_t limit)
{
    // Whole megabytes (decimal, as providers state their limits), kilobytes below one.
    const auto amount = [](uint64_t bytes) {
        if (bytes < 1000000)
            return std::to_string((bytes + 500) / 1000) + " kB";
        return std::to_string((bytes + 500000) / 1000000) + " MB";
    };
    return "The message (about " + amount(estimate) + ") is larger than the server accepts (" + amount(limit) + ")";
}

void SmtpDialogue::startEnvelope()
{
    if (m_settings.probeOnly) {
        // The server took us as far as the envelope: that is what a probe wants to know.
        m_accepted = true;
        write("QUIT");
        moveTo(DialogueStep::QuitReply);
        return;
    }
    const std::string nonAscii = nonAsciiAddress();
    const bool utf8 = !nonAscii.empty();
    if (utf8 && !m_ehlo.smtpUtf8) {
        refuseLocally(seInvalidAddress, kTextAddressNotAscii + escapeControls(nonAscii));
        return;
    }
    if (m_ehlo.size && m_ehlo.sizeLimit != 0 && m_envelope.size) {
        if (const uint64_t estimate = m_envelope.size(); m_ehlo.tooLarge(estimate)) {
            refuseLocally(seMessageTooLarge, tooLargeText(estimate, m_ehlo.sizeLimit));
            return;
        }
    }
    const std::string mailFrom = kMailFrom + m_envelope.from + (utf8 ? "> SMTPUTF8" : ">");
    m_pipelined = m_ehlo.pipelining;
    if (!m_pipelined) {
        write(mailFrom);
        moveTo(DialogueStep::MailFromReply);
        return;
    }
    // RFC 2920: the whole envelope in one write; the replies are taken in order.
    std::string batch = mailFrom + "\r\n";
    for (const std::string& address : m_envelope.recipients)
        batch += kRcptTo + address + ">\r\n";
    batch += "DATA\r\n";
    m_actions.emplace_back(SmtpAction::Kind::Write, std::move(batch));
    moveTo(DialogueStep::MailFromReply);
}

// 250.
void SmtpDialogue::onMailFromReply(const SmtpReply& reply)
{
    if (reply.code != 250) {
        unexpected(reply.last());
        return;
    }
    m_nextRecipient = 0;
    m_recipientsSent = 0;
    moveTo(DialogueStep::RcptReply);
    nextRecipient();
}

// 250 or 251; a 4xx or 5xx refuses that recipient and the others go on.
void SmtpDialogue::onRcptReply(const SmtpReply& reply)
{
    if (negative(reply) && !closing(reply)) {
        report(smBadAddress, m_currentRecipient);
        m_refused.push_back({m_currentRecipient, reply.last()});
    } else if (reply.code != 250 && reply.code != 251) {
        unexpected(reply.last());
        return;
    }
    nextRecipient();
}

void SmtpDialogue::nextRecipient()
{
    if (m_nextRecipient < m_envelope.recipients.size()) {
        m_currentRecipient = m_envelope.recipients[m_nextRecipient++];
        if (!m_pipelined)
            write(kRcptTo + m_currentRecipient + ">");
        ++m_recipientsSent;
        report(smRecipient, m_currentRecipient);
        return;
    }
    if (!m_pipelined)
        write("DATA");
    moveTo(DialogueStep::DataGoAhead);
}

// 354.
void SmtpDialogue::onDataGoAhead(const SmtpReply& reply)
{
    if (reply.code != 354) {
        unexpected(reply.last()); // 554 when no recipient was taken
        return;
    }
    m_finalReply = false;
    m_actions.emplace_back(SmtpAction::Kind::SendMessage);
}

void SmtpDialogue::messageSent(bool endLine)
{
    m_endLineSent = endLine;
    if (m_step == DialogueStep::DataGoAhead)
        moveTo(DialogueStep::EndOfDataReply);
}

// 250.
void SmtpDialogue::onEndOfDataReply(const SmtpReply& reply)
{
    if (m_finalReply)
        return; // a kept connection at rest: the next message has not begun
    m_finalReply = true;
    if (reply.code != 250) {
        unexpected(reply.last());
        return;
    }
    m_accepted = true;
    report(smMessageAccepted);
    if (m_settings.keepConnectionOpen) {
        m_actions.emplace_back(SmtpAction::Kind::Rest); // the step stays: the next message begins after this reply
        return;
    }
    write("QUIT");
    moveTo(DialogueStep::QuitReply);
}
