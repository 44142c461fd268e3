#pragma once

#include "platform/Error.h"

#include <string>
#include <utility>

inline constexpr const char* kCannotOpenFile = "Cannot open file %s";
inline constexpr const char* kCannotCreateFile = "Cannot create file %s";
inline constexpr const char* kListIndexOutOfBounds = "List index out of bounds";
inline constexpr const char* kWordListEmpty = "The word list %s is empty";
inline constexpr const char* kUnableToWrite = "Unable to write to %s";
inline constexpr const char* kNotText = "Cannot read file %s as text";
inline constexpr const char* kNotArchived = "The insult was not added to the archive %s";
inline constexpr const char* kSavedButNotClosed = "Saved %s, but closing it failed";

// A file that cannot be opened for reading.
class EFOpenError : public Error {
public:
    using Error::Error;
};
// A file that holds no text (binary bytes, broken UTF-16): refused, and left as it is.
class ENotTextError final : public EFOpenError {
public:
    using EFOpenError::EFOpenError;
};
// A file that cannot be created.
class EFCreateError final : public Error {
public:
    using Error::Error;
};
// An index outside a list.
class EListError final : public Error {
public:
    using Error::Error;
};
// Any other failure of file input or output ("No space left on device", ...).
class EInOutError : public Error {
public:
    using Error::Error;
};
// An insult that was composed but could not be added to the archive; it carries the insult, which
// a window may still show.
class EArchiveError final : public EInOutError {
public:
    EArchiveError(const std::string& message, std::string insult)
        : EInOutError(message)
        , m_insult(std::move(insult))
    {}
    const std::string& insult() const { return m_insult; }

private:
    std::string m_insult;
};
// A settings value that could not be written.
class ESettingsError final : public Error {
public:
    using Error::Error;
};
