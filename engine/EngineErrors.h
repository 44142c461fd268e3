#pragma once

#include "platform/Error.h"

inline constexpr const char* kCannotOpenFile = "Cannot open file %s";
inline constexpr const char* kCannotCreateFile = "Cannot create file %s";
inline constexpr const char* kListIndexOutOfBounds = "List index out of bounds";
inline constexpr const char* kWordListEmpty = "The word list %s is empty";
inline constexpr const char* kUnableToWrite = "Unable to write to %s";

// A file that cannot be opened for reading.
class EFOpenError final : public Error {
public:
    using Error::Error;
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
// Any other failure of file input or output ("File access denied", ...).
class EInOutError final : public Error {
public:
    using Error::Error;
};
// A settings value that could not be written.
class ESettingsError final : public Error {
public:
    using Error::Error;
};
