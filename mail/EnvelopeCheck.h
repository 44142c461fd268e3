#pragma once

#include <string>

// Checks of what goes into the envelope, made before anything is connected. Each returns the
// message that names the fault and the address or path, or an empty text when all is well.

inline constexpr const char* kTextAddressWithLineBreak = "Line break in address: ";
inline constexpr const char* kTextAddressNotAscii =
    "Address with non-ASCII characters (the server does not offer SMTPUTF8): ";
inline constexpr const char* kTextAddressNotUtf8 = "Address with bytes that are not UTF-8: ";
inline constexpr const char* kTextAddressCharacter = "Blank, angle bracket or control character in address: ";
// Followed by the fault, "): " and the address.
inline constexpr const char* kTextAddressSyntax = "Not a single mail address (";
inline constexpr const char* kTextAddressEmpty = "Empty recipient address";

// An address goes between "<" and ">" of a command line: no line break, and no "<", ">",
// blank or control character outside a quoted local part ("a b"@example.org), where the
// server would read the rest as a parameter of its own (RET=HDRS, NOTIFY=...). Bytes above 127
// are refused too: without SMTPUTF8 they would go out raw. With smtpUtf8 (the session asks the
// server for SMTPUTF8 before it sends such an address) valid UTF-8 passes.
// What is left must be one RFC 5321 Mailbox, local-part "@" domain: a dot-string or a quoted
// string, then a domain of letter-digit-hyphen labels or an address literal ([192.0.2.1],
// [IPv6:2001:db8::1]); with smtpUtf8 the UTF-8 characters of RFC 6531 count as letters. So a
// comma, a parenthesis, a bracket or a second "@" outside quotes, which a header reader would take
// for a list, a comment or a literal, is refused ("x@y.test,boss@corp.test" would name a boss in
// the To line who gets nothing). The empty address passes: it is the null sender, MAIL FROM:<>.
std::string addressProblem(const std::string& address, bool smtpUtf8 = false);

// As addressProblem, for a recipient: the empty address is refused too (kTextAddressEmpty).
std::string recipientProblem(const std::string& address, bool smtpUtf8 = false);

// No byte above 127.
bool isAscii(const std::string& text);

inline constexpr const char* kTextBadAttachment = "Cannot attach ";
inline constexpr const char* kTextBadTextFile = "Cannot read the text ";

// An attachment must be a regular file this process can open for reading; the text is
// "Cannot attach PATH: REASON" with the system's reason ("No such file or directory", "Is a
// directory", "Permission denied") or "not a regular file" (FIFO, device, socket).
std::string attachmentProblem(const std::string& path);
// The same check for the file the text is read from: "Cannot read the text PATH: REASON".
std::string textFileProblem(const std::string& path);
