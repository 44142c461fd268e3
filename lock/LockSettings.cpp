#include "lock/LockSettings.h"

// The one place the built-in values are read, so that a later source (a setting, a build
// option) changes them everywhere at once.

uint16_t defaultCipherKey()
{
    return kDefaultCipherKey;
}

const char* defaultStoredPassword()
{
    return kDefaultStoredPassword;
}
