#pragma once

#include <cstdint>
#include <functional>
#include <string>

class SendMail;

// What writing into SendMail's Action asks for.
enum class TMailAction : uint8_t { None, Send_Mail, Cancel_SendMail };

// The info argument of OnMailInfo.
enum SendMailInfo : uint8_t {
    smServerConnected,
    smTraceIn,
    smTraceOut,
    smServerDisconnected,
    smMessageAccepted,
    smAttachmentName,
    smAttachmentSize,
    smAttachmentBytes,
    smBadAddress,
    smRecipient,
    smMessageSize,
    smSendingMessage,
    smBadAttachment,
    smAlreadyBusy,
    smAddressResolved,
    smResolvingAddress,
    smTlsEstablished, // "TLS established (TLSv1.3, TLS_AES_256_GCM_SHA384)"
    smAuthenticated,  // the SASL mechanism's name
    smTlsFallback,    // opportunistic STARTTLS failed (why); the send starts again in clear text
};

// The error argument of OnMailError.
enum SendMailError : uint8_t {
    seNone,
    seWinsockNotInitialized,
    seNetworkDown,
    seInvalidAddress,
    seInternalError,
    seGeneralWinsockError,
    seConnectionAborted,
    seConnectionReset,
    seTimeout,
    seOutOfSockets,
    seNetworkUnreachable,
    seAddressNotAvailable,
    seConnectionRefused,
    seUnexpectedResponse,
    seCancelled,
    seUnknownError,
    seAddressResolution,
    sePrematureDisconnect,
    seNoDestination,
    seHostUnreachable,
    seBadAttachment,        // an attachment is missing or cannot be read; found before connecting
    seTlsError,             // the handshake or the certificate failed, or STARTTLS is required and missing
    seAuthenticationFailed, // the server refused the credentials (or the exchange went wrong)
    seAuthUnavailable,      // credentials given, but they cannot go to this server (no AUTH, no TLS)
    seMessageTooLarge,      // larger than the server's SIZE; found before the envelope
    seServerNotVerified,    // a SCRAM server that failed to prove it knows the password
};

using TSendMailInfoEvent = std::function<void(SendMail& Sender, SendMailInfo info, const std::string& addinfo)>;
using TSendMailErrorEvent = std::function<void(SendMail& Sender, SendMailError error, const std::string& addinfo)>;
using TSendMailEvent = std::function<void(SendMail& Sender, std::string& data)>;
using TSendMailNotifyEvent = std::function<void(SendMail& Sender)>;

struct SocketErrorMeaning {
    SendMailError error;
    const char* message;
};

// The error and message text the user sees for a nonzero Windows Sockets error code.
SocketErrorMeaning socketErrorMeaning(int code);

// The text with CR, LF, tab and every other control byte shown as \r, \n, \t or \xHH, so that it
// cannot break a line or steer a terminal.
std::string escapeControls(const std::string& text);
// The same for text that came from a server, which is ASCII by the protocol: bytes above 126
// are shown as \xHH too.
std::string escapeServerText(const std::string& text);
