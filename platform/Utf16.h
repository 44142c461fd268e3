#pragma once

#include <optional>
#include <string>
#include <string_view>

// UTF-16 text, as editors save "Unicode" files, to and from the UTF-8 the rest of the program
// keeps. Byte-order marks are the caller's business.

enum class ByteOrder { LittleEndian, BigEndian };

// The UTF-8 form of UTF-16 code units in the given order; nothing when the bytes are not UTF-16
// (an odd count, a surrogate without its partner).
std::optional<std::string> utf16ToUtf8(std::string_view bytes, ByteOrder order);

// The UTF-16 code units of a text in the given order. Text that is not well-formed UTF-8 is taken
// as Latin-1, the way the windows show it.
std::string utf8ToUtf16(std::string_view text, ByteOrder order);
