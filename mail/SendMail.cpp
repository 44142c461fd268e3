#include "mail/SendMail.h"

#include "mail/EnvelopeCheck.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>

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
    };
    SMTP_Port = 25;
}

SendMail::~SendMail() = default;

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
    if (!m_accepted)
        return m_endLineSent && !m_finalReply ? DeliveryOutcome::Unknown : DeliveryOutcome::NotSent;
    if (m_refused.empty())
        return DeliveryOutcome::Accepted;
    // A server that takes the data after refusing every recipient delivers it to nobody.
    return m_refused.size() < m_recipientsSent ? DeliveryOutcome::PartlyAccepted : DeliveryOutcome::NotSent;
}

bool SendMail::AwaitingFinalReply() const
{
    return m_busy && !Cancelled() && m_endLineSent && !m_finalReply;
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

MailRecipient SendMail::SplitRecipient(const std::string& entry)
{
    const size_t bar = entry.find('|');
    if (bar == std::string::npos)
        return {{}, entry};
    return {entry.substr(bar + 1, 999), entry.substr(0, bar)};
}

void SendMail::BeginSend()
{
    if (m_busy) {
        DoMailInfo(smAlreadyBusy, {});
        return;
    }
    OnTimeout = [this](TNimbSocket&) { ConnectTimedOut(); };
    m_cancelled = false;
    m_connectionLost = false;
    m_busy = true;
    m_accepted = false;
    m_skipTo = m_skipCc = m_skipBcc = 0;
    m_lastMailError = seNone;
    m_lastErrorText.clear();
    m_refused.clear();
    m_recipientsSent = 0;
    m_lastReply.clear();
    m_endLineSent = false;
    m_finalReply = false;
    m_bytesWritten = 0;

    if (!TO_Address.empty()) {
        ListTo.insert(ListTo.begin(), TO_Address + "|" + TO_Name);
        m_skipTo = 1;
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
    if (TO_Address.empty()) {
        DoMailError(seNoDestination, kTextNoDestination);
        AbortSession();
        return;
    }
    if (!checkEnvelope() || !checkAttachments())
        return;

    if (Connected) {
        // A connection kept open after the last message: its HELO still holds.
        moveTo(DialogueStep::HeloReply);
        m_replies.clear();
        m_inReply = true;
        HandleReply(" ");
        m_inReply = false;
        m_lastReply.clear(); // that line was ours
        ReadReplies();       // what arrived while the fake reply was being handled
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

// Every address goes into a command line of its own: it must not break that line or pass the
// protocol's length limit, or it would inject or cut a command.
bool SendMail::checkEnvelope()
{
    std::vector<std::pair<std::string, size_t>> addresses; // address, command overhead
    addresses.emplace_back(FROM_Address, std::strlen(kMailFrom) + 3);
    addresses.emplace_back(TO_Address, std::strlen(kRcptTo) + 3);
    for (const auto* list : {&ListTo, &Listcc, &ListBcc}) {
        for (const std::string& entry : *list)
            addresses.emplace_back(SplitRecipient(entry).address, std::strlen(kRcptTo) + 3);
    }
    for (const auto& [address, overhead] : addresses) {
        if (const std::string problem = addressProblem(address); !problem.empty()) {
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
    ServerAddress = GetAddressText();
    DoMailInfo(smAddressResolved, ServerAddress);
    Connect();
    CheckSocketError();
}

void SendMail::ServerConnected()
{
    if (CheckSocketError())
        return;
    moveTo(DialogueStep::Greeting);
    DoMailInfo(smServerConnected, ServerAddress);
    m_replies.clear();
    m_accepted = false;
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
    if (!m_accepted)
        DoMailError(sePrematureDisconnect, kTextPrematureDisconnect);
    postDone();
}

void SendMail::ConnectTimedOut()
{
    DoMailError(seTimeout, kTextConnectionTimedOut);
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
        const std::string received(buffer, n > 0 ? strnlen(buffer, size_t(n)) : 0);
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
    if (line.empty())
        return; // no code to act on
    const bool negative = line[0] == '4' || line[0] == '5' || line[0] == '-';
    const bool lastLine = line.size() < 4 || line[3] != '-';
    if (m_step == DialogueStep::EndOfDataReply && lastLine)
        m_finalReply = true;
    // 421 is the server closing the session, whatever the command: not a refused recipient.
    const bool closing = line.rfind("421", 0) == 0;
    if (negative) {
        if (m_step == DialogueStep::RcptReply && !closing) {
            DoMailInfo(smBadAddress, m_currentRecipient);
            if (lastLine)
                m_refused.push_back({m_currentRecipient, line});
        } else {
            DoMailError(seUnexpectedResponse, kTextUnexpectedResponse + escapeServerText(line));
            AbortSession();
            return;
        }
    }
    if (!lastLine)
        return; // only the last line of a reply moves the dialogue on

    switch (m_step) {
    case DialogueStep::Greeting:
        onGreeting();
        break;
    case DialogueStep::HeloReply:
        onHeloReply();
        break;
    case DialogueStep::MailFromReply:
        onMailFromReply();
        break;
    case DialogueStep::RcptReply:
        onRcptReply();
        break;
    case DialogueStep::LeavingRcpt:
        break;
    case DialogueStep::DataGoAhead:
        onDataGoAhead();
        break;
    case DialogueStep::EndOfDataReply:
        onEndOfDataReply();
        break;
    case DialogueStep::QuitReply:
        onQuitReply(); // nothing moves past QUIT's reply
        break;
    }
}

void SendMail::moveTo(DialogueStep next)
{
    const DialogueStep from = m_step;
    m_step = next;
    if (OnStepMove)
        OnStepMove(from, next);
}

void SendMail::onGreeting()
{
    sendCommand("HELO " + heloArgument());
    moveTo(DialogueStep::HeloReply);
}

void SendMail::onHeloReply()
{
    sendCommand(kMailFrom + FROM_Address + ">");
    moveTo(DialogueStep::MailFromReply);
}

void SendMail::onMailFromReply()
{
    sendCommand(kRcptTo + TO_Address + ">");
    if (Cancelled())
        return;
    m_currentRecipient = TO_Address;
    m_recipients.start(ListTo, size_t(m_skipTo), Listcc, size_t(m_skipCc), ListBcc, size_t(m_skipBcc));
    moveTo(DialogueStep::RcptReply);
    m_recipientsSent = 1;
    DoMailInfo(smRecipient, TO_Address);
}

void SendMail::onRcptReply()
{
    if (Cancelled())
        return;
    if (const std::string* entry = m_recipients.next()) {
        m_currentRecipient = SplitRecipient(*entry).address;
        sendCommand(kRcptTo + m_currentRecipient + ">");
        ++m_recipientsSent;
        DoMailInfo(smRecipient, m_currentRecipient);
        return;
    }
    SendLine("DATA");
    moveTo(DialogueStep::DataGoAhead);
}

void SendMail::onDataGoAhead()
{
    m_inMessage = true;
    m_atLineStart = true;
    WriteMessage();
    if (!Cancelled() && !m_atLineStart)
        SendText("\r\n"); // the end line must stand on a line of its own
    m_inMessage = false;
    if (!Cancelled())
        SendLine(".");
    m_endLineSent = !Cancelled();
    m_finalReply = false;
    moveTo(DialogueStep::EndOfDataReply);
}

void SendMail::onEndOfDataReply()
{
    if (Cancelled())
        return;
    DoMailInfo(smMessageAccepted, {});
    m_accepted = true;
    if (KeepConnectionOpen) {
        postDone(); // the step stays: the next message begins after this reply
        return;
    }
    SendLine("QUIT");
    moveTo(DialogueStep::QuitReply);
}

// The mail is delivered: a server or proxy that lingers after its 221 must not hold the send.
void SendMail::onQuitReply()
{
    m_quitGrace.setEnabled(true);
}

void SendMail::quitGraceOver()
{
    m_quitGrace.setEnabled(false);
    if (m_cancelled || m_connectionLost || m_step != DialogueStep::QuitReply)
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
    if (OnMailInfo) {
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
    if (!m_inMessage || m_output.size() >= kOutputChunk)
        flushOutput();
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
    for (size_t position = 0;;) {
        const void* lineEnd = std::memchr(data + position, '\n', size - position);
        if (!lineEnd)
            break;
        position = size_t(static_cast<const char*>(lineEnd) - data) + 1;
        if (position < size && data[position] == '.') {
            m_output.append(data + run, position - run);
            m_output += '.';
            run = position;
        }
    }
    m_output.append(data + run, size - run);
    m_atLineStart = data[size - 1] == '\n';
}

void SendMail::flushOutput()
{
    std::string pending;
    pending.swap(m_output); // a nested write (from message processing) starts a fresh buffer
    size_t offset = 0;
    bool blocked = false;
    while (offset < pending.size()) {
        // A socket that took nothing last time is full: sleep until it (or anything) wakes us.
        if (blocked)
            waitForMessages();
        else
            processPendingMessages();
        if (Cancelled())
            return;
        const size_t left = std::min(pending.size() - offset, size_t(INT_MAX));
        const int taken = SendBuffer(pending.data() + offset, int(left));
        offset += size_t(taken);
        m_bytesWritten += uint64_t(taken);
        blocked = taken == 0;
        if (CheckSocketError())
            return;
    }
    if (m_output.empty()) {
        pending.clear();
        m_output.swap(pending); // keep the buffer's room for the next chunk
    }
}

bool SendMail::CheckSocketError()
{
    if (Cancelled())
        return true;
    if (LastError == 0)
        return false;
    const SocketErrorMeaning meaning = socketErrorMeaning(LastError);
    DoMailError(meaning.error, meaning.message);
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
