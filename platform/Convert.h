#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The message of the conversion error, with the offending text in place of %s.
inline constexpr const char* kInvalidInteger = "'%s' is not a valid integer value";

// Converts text to a 32-bit signed integer the way the toolkit always has: leading blanks are
// skipped, then an optional '+' or '-' and decimal digits, or '$' (optionally signed) and hex
// digits in either case. Nothing may follow, and the value must fit in 32 bits (hex may give the
// full unsigned 32-bit pattern, read as its signed value). Returns nothing when the text is not such a number.
std::optional<int32_t> tryStrToInt(std::string_view text);

// As tryStrToInt, but raises EConvertError with kInvalidInteger when the text is not a number.
int32_t StrToInt(std::string_view text);
