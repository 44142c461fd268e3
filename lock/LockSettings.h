#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Profile.h"

// The lock's built-in values and texts. Each is named once here and read through these names;
// the stored password and the cipher constants must stay the same in every build, or passwords
// stored earlier no longer decipher.

// The cipher's default key, multiplier and addend. The key's high byte is '$' (0x24): a stored
// value that begins with '$' deciphers to a text beginning with the zero byte, which no password
// field can produce, so the '$'-prefixed stored forms of PasswordStore never meet a genuine
// enciphered password.
inline constexpr uint16_t kDefaultCipherKey = 0x24B3;
inline constexpr uint16_t kCipherMultiplier = 0x9E37;
inline constexpr uint16_t kCipherAddend = 0x4A7B;

// The stored form the unlock window deciphers when no password has ever been stored.
inline constexpr const char* kDefaultStoredPassword = "Onion";

// Section and keys of the settings file.
inline constexpr const char* kLockSection = "Bork";
inline constexpr const char* kLockStateKey = "Leeks";
inline constexpr const char* kPasswordSetKey = "Potato";
inline constexpr const char* kPasswordKey = "Garlic";

inline constexpr int32_t kLockOn = 11;
inline constexpr int32_t kLockOff = 12;
inline constexpr const char* kNoPasswordYet = "green";
inline constexpr const char* kPasswordWasSet = "red";
// What the set-password window reads when "Garlic" is absent: no old password.
inline constexpr const char* kNoStoredPassword = "none";

inline constexpr const char* kLockedToolTip = "The Scoffler is locked";
inline constexpr const char* kUnlockedToolTip = "Scoffle!";

inline constexpr const char* kWrongPassword = "Wrong Password loser.";
inline constexpr const char* kNotVerified = "New Password not correctly verified.";
inline constexpr const char* kLockMessageCaption = "Error";

// Both built-in values can be set in section "Bork" of the settings file; the named constants
// above are what an unset key gives. Changing either makes passwords stored in the old
// enciphered form unreadable.
inline constexpr const char* kCipherKeySetting = "CipherKey";
inline constexpr const char* kDefaultStoredPasswordSetting = "GarlicDefault";

// "Bork" "CipherKey" (0 to 65535; "$24B3" or "0x24B3" in hex), else kDefaultCipherKey.
uint16_t defaultCipherKey(const std::filesystem::path& settingsFolder = defaultSettingsFolder());
// "Bork" "GarlicDefault", else kDefaultStoredPassword.
std::string defaultStoredPassword(const std::filesystem::path& settingsFolder = defaultSettingsFolder());
