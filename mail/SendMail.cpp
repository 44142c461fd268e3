#include "mail/SendMail.h"

#include "mail/EnvelopeCheck.h"
#include "mail/RecipientCursor.h"
#include "mail/Sasl.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool isLabelCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// A name a server can look up: dotted labels of letters, digits and hyphens, the last one not all
// digits (that would be an IPv4 address, which HELO gives as an address literal).
bool isFullyQualified(const std::string& name)
{
    if (name.empty() || name.size() > 253 || name.find('.') == std::string::npos)
        return false;
    if (name.find_first_not_of("0123456789", name.rfind('.') + 1) == std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('.', start);
        if (end == std::string::npos)
            end = name.size();
        const size_t length = end - start;
        if (length == 0 || length > 63 || name[start] == '-' || name[end - 1] == '-')
            return false;
        for (size_t i = start; i < end; ++i) {
            if (!isLabelCharacter(name[i]))
                return false;
        }
        start = end + 1;
    }
    return true;
}

const char* const kMailFrom = "MAIL FROM:<";
const char* const kRcptTo = "RCPT TO:<";

} // namespace

SendMail::SendMail()
{
    m_quitGrace.OnTimer = [this] { quitGraceOver(); };
    OnWindowMessage = [this](TMessage& message) {
        if (message.Msg == WM_SESSIONDONE)
            SessionDone(message);
        else if (message.Msg == WM_RETRYINCLEAR)
            retryInClear();
    };
    SMTP_Port = 25;
}

SendMail::~SendMail()
{
    eraseSecret(Password);
}

void SendMail::setAction(TMailAction action)
{
    switch (action) {
    case TMailAction::Send_Mail:
        BeginSend();
        break;
    case TMailAction::Cancel_SendMail:
        if (m_busy && !m_cancelled) {
            m_lastMailError = seCancelled;
            m_lastErrorText = kTextCancelled;
        }
        AbortSession();
        break;
    case TMailAction::None:
        break;
    }
}

DeliveryOutcome SendMail::Outcome() const
{
    if (!m_dialogue.accepted())
        return m_dialogue.endLineSent() && !m_dialogue.finalReply() ? DeliveryOutcome::Unknown
                                                                    : DeliveryOutcome::NotSent;
    const size_t refused = m_dialogue.refused().size();
    if (refused == 0)
        return DeliveryOutcome::Accepted;
    // A server that takes the data after refusing every recipient delivers it to nobody.
    return refused < m_dialogue.recipientsSent() ? DeliveryOutcome::PartlyAccepted : DeliveryOutcome::NotSent;
}

bool SendMail::AwaitingFinalReply() const
{
    return m_busy && !Cancelled() && m_dialogue.endLineSent() && !m_dialogue.finalReply();
}

uint64_t SendMail::BytesDelivered() const
{
    const uint64_t unsent = UnsentBytes();
    return unsent < m_bytesWritten ? m_bytesWritten - unsent : 0;
}

std::string SendMail::WithLastReply(const std::string& reason) const
{
    if (m_lastReply.empty())
        return reason;
    const std::string reply = escapeServerText(m_lastReply);
    if (reason.find(reply) != std::string::npos)
        return reason;
    return reason.empty() ? "last reply: " + reply : reason + "; last reply: " + reply;
}

void SendMail::setWinsockStarted(bool started)
{
    if (started)
        StartWinsock();
    else
        UnloadWinsock();
}

// "|" may stand in an address ("a|b"@x.test, a|b@x.test): cutting there would drop or rename
// a recipient the user typed, so an entry is an address, whole.
MailRecipient SendMail::SplitRecipient(const std::string& entry)
{
    return {{}, entry};
}

void SendMail::BeginSend()
{
    if (m_busy) {
        DoMailInfo(smAlreadyBusy, {});
        return;
    }
    OnTimeout = [this](TNimbSocket&) { ConnectTimedOut(); };
    m_cancelled = false;
    m_handshaking = false;
    m_connectionLost = false;
    m_busy = true;
    m_skipTo = m_skipCc = m_skipBcc = 0;
    m_primaryName.clear();
    m_dialogue.begin({}, {}); // nothing of the last send's outcome may outlive a refusal here
    m_lastMailError = seNone;
    m_lastErrorText.clear();
    m_localFailure = false;
    m_clearRetry = false;
    m_lastReply.clear();
    m_bytesWritten = 0;

    if (!TO_Address.empty()) {
        ListTo.insert(ListTo.begin(), TO_Address);
        m_skipTo = 1;
        m_primaryName = TO_Name;
    } else {
        const std::pair<std::vector<std::string>*, int*> lists[] = {
            {&ListTo, &m_skipTo}, {&Listcc, &m_skipCc}, {&ListBcc, &m_skipBcc}};
        for (auto [list, skip] : lists) {
            if (list->empty())
                continue;
            const MailRecipient first = SplitRecipient(list->front());
            TO_Address = first.address;
            TO_Name = first.name;
            *skip = 1;
            if (!TO_Address.empty())
                break;
        }
    }
    // An empty entry is named as such, not taken for a missing destination.
    if (!checkEnvelope())
        return;
    if (TO_Address.empty() && !ProbeOnly) {
        DoMailError(seNoDestination, kTextNoDestination);
        AbortSession();
        return;
    }
    if (!checkAttachments())
        return;
    m_dialogue.OnStepMove = [this](DialogueStep from, DialogueStep to) {
        if (OnStepMove)
            OnStepMove(from, to);
    };
    m_dialogue.begin({Security, User, Password, KeepConnectionOpen, ProbeOnly}, envelope());

    if (Connected) {
        m_replies.clear();
        m_inReply = true;
        perform(m_dialogue.nextMessage());
        m_inReply = false;
        ReadReplies(); // what arrived while the envelope was being written
        return;
    }

    setWinsockStarted(true);
    if (!WinsockStarted()) {
        DoMailError(seWinsockNotInitialized, kTextWinsockNotInitialized);
        AbortSession();
        return;
    }
    OnConnected = [this](TNimbSocket&) { ServerConnected(); };
    OnDataAvailable = [this](TNimbSocket&) { ReadReplies(); };
    OnDisconnected = [this](TNimbSocket&) { ServerDisconnected(); };
    OnTlsDone = [this](TNimbSocket&) { tlsDone(); };
    TlsImplicit = Security == SmtpSecurity::Tls;
    TlsRequireVerified = true;
    TlsCaFile = CaFile;
    CreateSocket();
    if (CheckSocketError())
        return;
    if (!ServerAddress.empty()) {
        SetAddressText(ServerAddress);
        SetPort(SMTP_Port);
        Connect();
        CheckSocketError();
    } else {
        DoMailInfo(smResolvingAddress, ServerHostName);
        ResolveHost(ServerHostName);
        CheckSocketError();
    }
}

SmtpDialogue::Envelope SendMail::envelope() const
{
    // Asked only of a server that announces a limit: a text file may have to be read for it.
    SmtpDialogue::Envelope envelope{FROM_Address, {}, [this] { return EstimatedSize(); }};
    if (ProbeOnly && TO_Address.empty())
        return envelope;
    envelope.recipients.push_back(TO_Address);
    RecipientCursor rest;
    rest.start(ListTo, size_t(m_skipTo), Listcc, size_t(m_skipCc), ListBcc, size_t(m_skipBcc));
    while (const std::string* entry = rest.next())
        envelope.recipients.push_back(SplitRecipient(*entry).address);
    return envelope;
}

// Every address goes into a command line of its own: it must not break that line or pass the
// protocol's length limit, or it would inject or cut a command. A recipient is one mailbox, never
// empty (RCPT TO:<> is no recipient), whichever caller filled the lists.
bool SendMail::checkEnvelope()
{
    struct Address {
        std::string text;
        size_t overhead; // the rest of its command line
        bool recipient;
    };
    std::vector<Address> addresses;
    addresses.push_back({FROM_Address, std::strlen(kMailFrom) + std::strlen("> SMTPUTF8") + 2, false});
    // TO_Address, when there is one, is the first entry of a list by now.
    for (const auto* list : {&ListTo, &Listcc, &ListBcc}) {
        for (const std::string& entry : *list)
            addresses.push_back({SplitRecipient(entry).address, std::strlen(kRcptTo) + 3, true});
    }
    for (const auto& [address, overhead, recipient] : addresses) {
        // Non-ASCII addresses wait for the server's SMTPUTF8 (startEnvelope).
        const std::string problem = recipient ? recipientProblem(address, true) : addressProblem(address, true);
        if (!problem.empty()) {
            DoMailError(seInvalidAddress, problem);
            AbortSession();
            return false;
        }
        if (address.size() + overhead > kMaxCommandLine) {
            DoMailError(seInvalidAddress, kTextCommandTooLong + address);
            AbortSession();
            return false;
        }
    }
    return true;
}

// A file that cannot be attached would be found only once the message is on its way: the
// mail would go out without it. Nothing is connected when one is missing.
bool SendMail::checkAttachments()
{
    if (!MailTextFile.empty()) {
        if (const std::string problem = textFileProblem(MailTextFile); !problem.empty()) {
            DoMailInfo(smBadAttachment, MailTextFile);
            DoMailError(seBadAttachment, problem);
            AbortSession();
            return false;
        }
    }
    for (const std::string& path : Attachments) {
        if (const std::string problem = attachmentProblem(path); !problem.empty()) {
            DoMailInfo(smBadAttachment, path);
            DoMailError(seBadAttachment, problem);
            AbortSession();
            return false;
        }
    }
    return true;
}

void SendMail::HostResolved()
{
    if (CheckSocketError())
        return;
    UseResolvedAddress();
    SetPort(SMTP_Port);
    // Not kept in ServerAddress: the next send looks the name up again and may try every address.
    DoMailInfo(smAddressResolved, GetAddressText());
    Connect();
    CheckSocketError();
}

void SendMail::ServerConnected()
{
    if (CheckSocketError())
        return;
    m_dialogue.connected(heloArgument(), GetAddressText());
    if (m_clearRetry)
        m_dialogue.withoutStartTls();
    DoMailInfo(smServerConnected, GetAddressText());
    m_replies.clear();
    m_handshaking = TlsImplicit;
}

void SendMail::ServerDisconnected()
{
    if (CheckSocketError())
        return;
    // Nothing more can go out; the loops that are writing stop at their next test.
    m_connectionLost = true;
    m_quitGrace.setEnabled(false);
    m_output.clear();
    DoMailInfo(smServerDisconnected, {});
    if (!m_dialogue.accepted())
        DoMailError(sePrematureDisconnect, kTextPrematureDisconnect);
    postDone();
}

void SendMail::ConnectTimedOut()
{
    DoMailError(seTimeout, m_handshaking ? kTextHandshakeTimedOut : kTextConnectionTimedOut);
    AbortSession();
}

void SendMail::ReadReplies()
{
    if (m_inReply || Cancelled())
        return;
    char buffer[2048];
    std::string line;
    for (;;) {
        if (Cancelled())
            return;
        const int n = ReceiveBuffer(buffer, sizeof buffer);
        const std::string received(buffer, n > 0 ? size_t(n) : 0);
        if (CheckSocketError() || received.empty())
            return;
        m_replies.append(received);
        while (m_replies.next(line)) {
            m_inReply = true;
            HandleReply(line);
            m_inReply = false;
            if (Cancelled())
                return;
        }
        if (m_replies.tooLong()) {
            m_replies.clear();
            DoMailError(seUnexpectedResponse, kTextReplyTooLong);
            AbortSession();
            return;
        }
    }
}

void SendMail::HandleReply(const std::string& line)
{
    DoMailInfo(smTraceIn, line);
    m_lastReply = line;
    perform(m_dialogue.receive(line));
}

void SendMail::perform(SmtpActions actions)
{
    for (SmtpAction& action : actions) {
        if (Cancelled())
            return;
        switch (action.kind) {
        case SmtpAction::Kind::Write:
            SendText(action.text);
            break;
        case SmtpAction::Kind::WriteSecret:
            sendSecret(std::move(action.text), action.shown);
            break;
        case SmtpAction::Kind::StartTls:
            startTls(action.verify);
            break;
        case SmtpAction::Kind::SendMessage:
            sendMessage();
            break;
        case SmtpAction::Kind::Report:
            DoMailInfo(action.info, action.text);
            break;
        case SmtpAction::Kind::Rest:
            postDone(); // the next message begins after this reply
            break;
        case SmtpAction::Kind::Linger:
            // The mail is delivered: a server or proxy that lingers after its 221 must not hold the send.
            m_quitGrace.setEnabled(true);
            break;
        case SmtpAction::Kind::Fail:
            m_localFailure = action.local;
            fail(action.error, action.text);
            return;
        }
    }
}

void SendMail::retryInClear()
{
    if (Cancelled() || !m_busy)
        return;
    LastError = 0;
    CreateSocket();
    if (CheckSocketError())
        return;
    SetAddressText(m_retryAddress);
    SetPort(SMTP_Port);
    Connect();
    CheckSocketError();
}

void SendMail::startTls(bool verify)
{
    // Whatever came after the go-ahead was not encrypted and may have been injected: RFC 3207
    // section 6. The handshake takes the bytes not read yet.
    m_replies.clear();
    m_handshaking = true;
    TlsRequireVerified = verify;
    if (!StartTls())
        CheckSocketError();
}

void SendMail::tlsDone()
{
    m_handshaking = false;
    if (!Cancelled() && LastError != 0 && !m_clearRetry && !m_dialogue.verificationRequired() &&
        m_dialogue.step() == DialogueStep::TlsHandshake) {
        // Opportunistic TLS is never worse than none (RFC 7435): a handshake that fails gets the
        // mail sent as a server without STARTTLS would, on a new connection (the layer closed this one).
        m_clearRetry = true;
        m_retryAddress = GetAddressText();
        const std::string why = SocketErrorText();
        DoMailInfo(smTlsFallback, why.empty() ? socketErrorMeaning(LastError).message : why);
        WindowHandle->post(WM_RETRYINCLEAR);
        return;
    }
    if (!Cancelled() && LastError == kTlsFailed) {
        const std::string text = SocketErrorText();
        if (text.find("certificate verify failed") != std::string::npos) {
            m_localFailure = true;
            fail(seTlsError, text + kTextTrustHint);
            return;
        }
    }
    if (CheckSocketError())
        return;
    const bool verified = TlsVerified();
    DoMailInfo(smTlsEstablished, verified ? TlsInfo() : TlsInfo() + "; " + kTextNotVerified);
    perform(m_dialogue.tlsUp(verified));
}

uint64_t SendMail::EstimatedSize() const
{
    return estimateEncodedSize(MailText, MailTextFile, Attachments);
}

void SendMail::fail(SendMailError error, const std::string& text)
{
    DoMailError(error, text);
    AbortSession();
}

void SendMail::sendSecret(std::string wire, const std::string& shown)
{
    if (Cancelled()) {
        eraseSecret(wire);
        return;
    }
    DoMailInfo(smTraceOut, shown);
    writeBytes(wire.data(), wire.size());
    eraseSecret(wire);
    // The output buffer keeps its room: wipe what it held.
    m_output.assign(m_output.capacity(), '\0');
    m_output.clear();
}

void SendMail::sendMessage()
{
    m_inMessage = true;
    m_atLineStart = true;
    WriteMessage();
    if (!Cancelled() && !m_atLineStart)
        SendText("\r\n"); // the end line must stand on a line of its own
    m_inMessage = false;
    if (!Cancelled())
        SendLine(".");
    m_dialogue.messageSent(!Cancelled());
}

void SendMail::quitGraceOver()
{
    m_quitGrace.setEnabled(false);
    if (m_cancelled || m_connectionLost || m_dialogue.step() != DialogueStep::QuitReply)
        return;
    m_connectionLost = true;
    CloseConnection();
    postDone();
}

// Servers reject a bare or empty HELO name: a name that does not resolve is replaced by the
// address literal of our end of the connection.
std::string SendMail::heloArgument()
{
    return HeloName(GetLocalHostName(), GetLocalAddressText());
}

std::string SendMail::HeloName(std::string hostName, const std::string& localAddress)
{
    std::erase_if(hostName, [](char c) { return c == '\r' || c == '\n'; });
    if (isFullyQualified(hostName) && hostName.size() + 5 <= kMaxLine)
        return hostName;
    return localAddress.empty() ? hostName : "[" + localAddress + "]";
}

void SendMail::WriteMessage()
{
    MailMessage message;
    message.FROM_Name = FROM_Name;
    message.FROM_Address = FROM_Address;
    for (const std::string& entry : ListTo)
        message.ListTo.push_back(SplitRecipient(entry));
    if (m_skipTo == 1 && !message.ListTo.empty() && !m_primaryName.empty())
        message.ListTo.front().name = m_primaryName; // TO_Name names the primary recipient
    for (const std::string& entry : Listcc)
        message.Listcc.push_back(SplitRecipient(entry));
    message.Subject = Subject;
    message.Headers = Headers;
    message.Attachments = Attachments;
    message.TextFile = MailTextFile;
    message.date = std::time(nullptr);
    message.localHost = heloArgument();
    // The text can be large: lend it to the writer instead of copying it, and take it back.
    message.MailText = std::move(MailText);
    struct GiveBack {
        std::vector<std::string>& owner;
        std::vector<std::string>& lent;
        ~GiveBack() { owner = std::move(lent); }
    } giveBack{MailText, message.MailText};
    if (m_writer) {
        m_writer(*this, message);
        return;
    }
    MessageWriter writer(*this);
    writer.WriteMessage(message);
}

// Commands go out whole: checkEnvelope has made sure they fit the protocol's limit.
void SendMail::sendCommand(const std::string& text)
{
    SendText(text + "\r\n");
}

void SendMail::SendLine(const std::string& text)
{
    m_line.assign(text, 0, kMaxLine);
    m_line += "\r\n";
    writeText(m_line);
}

void SendMail::SendText(const std::string& text)
{
    writeText(text);
}

void SendMail::SendBlock(const char* data, size_t size)
{
    if (Cancelled())
        return;
    if (OnMailInfo && TraceBlocks) {
        m_trace.assign(data, size);
        DoMailInfo(smTraceOut, m_trace);
    }
    writeBytes(data, size);
}

void SendMail::writeText(const std::string& text)
{
    if (Cancelled())
        return;
    DoMailInfo(smTraceOut, text);
    writeBytes(text.data(), text.size());
}

// The one place where written bytes go (after their trace): dot-stuffed inside the message, and
// gathered while the message is written so that large messages go out in big sends.
void SendMail::writeBytes(const char* data, size_t size)
{
    if (Cancelled())
        return;
    queueOutput(data, size);
    if (!m_inMessage)
        flushOutput(m_output.size());
    else if (m_output.size() >= kOutputChunk)
        // Whole chunks only: the few bytes past the last would each time make a send (and a TLS
        // record) of their own. The end line's flush takes the rest.
        flushOutput(m_output.size() - m_output.size() % kOutputChunk);
}

// A line that begins with "." gets one more in front. A bare LF counts as a line end here too,
// since some servers take it for one, so no "." can ever end the data early.
void SendMail::queueOutput(const char* data, size_t size)
{
    if (!m_inMessage) {
        m_output.append(data, size);
        return;
    }
    if (size == 0)
        return;
    if (m_atLineStart && data[0] == '.')
        m_output += '.';
    // The bytes go in whole runs, cut only where a line begins with ".".
    size_t run = 0;
    auto stuff = [&](size_t at) {
        m_output.append(data + run, at - run);
        m_output += '.';
        run = at;
    };
    size_t position = 0;
#if defined(__SSE2__)
    // Sixteen places at a time for an LF with a "." after it: lines are short, a search per line costs more.
    const __m128i lineFeed = _mm_set1_epi8('\n'), dot = _mm_set1_epi8('.');
    auto load = [data](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)); };
    // A dot is rarer than a line end (encoded text has none), so 64 places go by on one test for it.
    for (; position + 65 <= size; position += 64) {
        const __m128i dots[4] = {_mm_cmpeq_epi8(load(position + 1), dot), _mm_cmpeq_epi8(load(position + 17), dot),
                                 _mm_cmpeq_epi8(load(position + 33), dot), _mm_cmpeq_epi8(load(position + 49), dot)};
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(dots[0], dots[1]), _mm_or_si128(dots[2], dots[3]))) == 0)
            continue;
        for (size_t k = 0; k < 4; ++k) {
            auto hits = static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(load(position + 16 * k), lineFeed), dots[k])));
            for (; hits != 0; hits &= hits - 1)
                stuff(position + 16 * k + static_cast<size_t>(__builtin_ctz(hits)) + 1);
        }
    }
    for (; position + 17 <= size; position += 16) {
        auto hits = static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(load(position), lineFeed), _mm_cmpeq_epi8(load(position + 1), dot))));
        for (; hits != 0; hits &= hits - 1)
            stuff(position + static_cast<size_t>(__builtin_ctz(hits)) + 1);
    }
#endif
    for (; position + 1 < size; ++position)
        if (data[position] == '\n' && data[position + 1] == '.')
            stuff(position + 1);
    m_output.append(data + run, size - run);
    m_atLineStart = data[size - 1] == '\n';
}

void SendMail::flushOutput(size_t count)
{
    std::string pending;
    pending.swap(m_output); // a nested write (from message processing) starts a fresh buffer
    size_t offset = 0;
    bool blocked = false;
    while (offset < count) {
        // A socket that took nothing last time is full: sleep until it (or anything) wakes us.
        if (blocked)
            waitForMessages();
        else
            processPendingMessages();
        if (Cancelled())
            return;
        const size_t left = std::min(count - offset, size_t(INT_MAX));
        const int taken = SendBuffer(pending.data() + offset, int(left));
        offset += size_t(taken);
        m_bytesWritten += uint64_t(taken);
        blocked = taken == 0;
        if (CheckSocketError())
            return;
    }
    // What was held back goes before anything a nested write added.
    if (m_output.empty()) {
        pending.erase(0, count);
        m_output.swap(pending); // keep the buffer's room for the next chunk
    } else {
        m_output.insert(0, pending, count);
    }
}

bool SendMail::CheckSocketError()
{
    if (Cancelled())
        return true;
    if (LastError == 0)
        return false;
    const SocketErrorMeaning meaning = socketErrorMeaning(LastError);
    const std::string detail = SocketErrorText();
    DoMailError(meaning.error, detail.empty() ? meaning.message : detail);
    AbortSession();
    return true;
}

void SendMail::AbortSession()
{
    if (m_cancelled)
        return;
    TO_Address.clear();
    TO_Name.clear();
    ListTo.clear();
    Listcc.clear();
    ListBcc.clear();
    m_cancelled = true;
    m_output.clear();
    m_quitGrace.setEnabled(false);
    CloseConnection();
    postDone();
}

// One end message per send, however many ways it ends at once.
void SendMail::postDone()
{
    if (m_donePending)
        return;
    m_donePending = true;
    WindowHandle->post(WM_SESSIONDONE);
}

void SendMail::SessionDone(TMessage&)
{
    m_donePending = false;
    m_dialogue.forgetSecrets();
    eraseSecret(Password);
    m_busy = false;
    if (OnDone)
        OnDone(*this);
}

void SendMail::DoMailInfo(SendMailInfo info, const std::string& addinfo)
{
    if (OnMailInfo)
        OnMailInfo(*this, info, addinfo);
}

void SendMail::DoMailError(SendMailError error, const std::string& addinfo)
{
    m_lastMailError = error;
    m_lastErrorText = addinfo;
    if (OnMailError)
        OnMailError(*this, error, addinfo);
}

bool SendMail::feedData(std::string& data)
{
    if (!OnFeedData)
        return false;
    data.clear();
    OnFeedData(*this, data);
    return true;
}
