#pragma once

#include <stdexcept>
#include <string>

// Every error a handler raises derives from Error. Its message carries no final full stop:
// the error box adds one when it shows the message.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text that is not a whole number where one is required.
class EConvertError final : public Error {
public:
    using Error::Error;
};

// Formats a message template holding one "%s" with the given text.
std::string formatMessage(const char* format, const std::string& argument);
