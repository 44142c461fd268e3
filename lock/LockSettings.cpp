/*
 * Reads the lock's two configurable defaults from the settings file, falling back to the built-in
 * values.
 */
#include "lock/LockSettings.h"

#include "engine/SettingsFile.h"

uint16_t defaultCipherKey(const std::filesystem::path& settingsFolder)
{
    const SettingsFile settings(kSettingsFileName, settingsFolder);
    const int32_t key = settings.ReadNumber(kLockSection, kCipherKeySetting, kDefaultCipherKey);
    // The range is tested before narrowing: 65536 would otherwise wrap to key 0.
    return key >= 0 && key <= 0xFFFF ? static_cast<uint16_t>(key) : kDefaultCipherKey;
}

std::string defaultStoredPassword(const std::filesystem::path& settingsFolder)
{
    const SettingsFile settings(kSettingsFileName, settingsFolder);
    return settings.ReadText(kLockSection, kDefaultStoredPasswordSetting, kDefaultStoredPassword);
}
