#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// One extra header entry as a user gives it ("Name: value", "Name:value").
struct HeaderField {
    std::string name;
    std::string value;
};

// Why an entry is not a header field, as parseHeaderField reports it.
inline constexpr const char* HeaderEmpty = "empty header entry";
inline constexpr const char* HeaderNoColon = "no colon after the header name";
inline constexpr const char* HeaderEmptyName = "empty header name";
inline constexpr const char* HeaderBlankInName = "blank in the header name";
inline constexpr const char* HeaderControlInName = "control character in the header name";
inline constexpr const char* HeaderNonAsciiName = "byte above 126 in the header name";
inline constexpr const char* HeaderNameTooLong = "header name longer than 76 characters";

// "Name: " fills a line of 78, the length RFC 5322 asks lines to keep to; a longer name cannot fold.
inline constexpr size_t maxHeaderName = 76;

// Parses one extra header entry: a name of printable ASCII without blanks (RFC 5322 field name) of
// at most maxHeaderName characters, a colon, optional blanks and tabs, then the value (the rest, unchanged; it may be
// empty). Returns nothing for a malformed entry and, when why is given, sets it to one of the texts above. Pure: no
// state, no allocation beyond the result.
std::optional<HeaderField> parseHeaderField(std::string_view entry, std::string* why = nullptr);
