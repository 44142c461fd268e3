#pragma once

#include <string>

// Checks of what goes into the envelope, made before anything is connected. Each returns the
// message that names the fault and the address or path, or an empty text when all is well.

inline constexpr const char* kTextAddressWithLineBreak = "Line break in address: ";
inline constexpr const char* kTextAddressNotAscii =
    "Address with non-ASCII characters (needs SMTPUTF8, not supported yet): ";
inline constexpr const char* kTextAddressCharacter = "Blank, angle bracket or control character in address: ";

// An address goes between "<" and ">" of a command line: no line break, and no "<", ">",
// blank or control character outside a quoted local part ("a b"@example.org), where the
// server would read the rest as a parameter of its own (RET=HDRS, NOTIFY=...). Bytes above 127
// are refused too: without SMTPUTF8 they would go out raw.
std::string addressProblem(const std::string& address);

inline constexpr const char* kTextBadAttachment = "Cannot attach ";
inline constexpr const char* kTextBadTextFile = "Cannot read the text ";

// An attachment must be a regular file this process can open for reading; the text is
// "Cannot attach PATH: REASON" with the system's reason ("No such file or directory", "Is a
// directory", "Permission denied") or "not a regular file" (FIFO, device, socket).
std::string attachmentProblem(const std::string& path);
// The same check for the file the text is read from: "Cannot read the text PATH: REASON".
std::string textFileProblem(const std::string& path);
