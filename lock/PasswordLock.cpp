#include "lock/PasswordLock.h"

#include "engine/SettingsFile.h"
#include "lock/LockSettings.h"
#include "lock/PasswordStore.h"
#include "lock/TENCRYPT.h"

PasswordLock::PasswordLock(TENCRYPT& cipher, std::filesystem::path settingsFolder)
    : m_cipher(cipher)
    , m_folder(std::move(settingsFolder))
{
    // The key of an enciphered password belongs to the same settings as the password itself.
    m_cipher.setSettingsFolder(m_folder);
}

bool PasswordLock::attachSetPasswordWindow(WindowShower show)
{
    m_showSetPasswordWindow = std::move(show);
    return std::exchange(m_setPasswordRequested, false);
}

void PasswordLock::requestSetPasswordWindow()
{
    if (m_showSetPasswordWindow)
        m_showSetPasswordWindow();
    else
        m_setPasswordRequested = true;
}

void PasswordLock::CheckBox2Click(bool checked)
{
    // Cleared only when the handler runs to its end: the box's own handler reports an error
    // itself, so unlock() must learn of it to stop there.
    m_changeFailed = true;
    m_locked = checked;
    SettingsFile settings(kSettingsFileName, m_folder);
    // Until a password has been set, every change of the box asks for one; the rest goes on at once.
    if (settings.ReadText(kLockSection, kPasswordSetKey, kNoPasswordYet) == kNoPasswordYet)
        requestSetPasswordWindow();
    if (m_setToolTip)
        m_setToolTip(checked ? kLockedToolTip : kUnlockedToolTip);
    settings.WriteNumber(kLockSection, kLockStateKey, checked ? kLockOn : kLockOff);
    m_changeFailed = false;
}

bool PasswordLock::storedLockOn() const
{
    const SettingsFile settings(kSettingsFileName, m_folder);
    return settings.ReadNumber(kLockSection, kLockStateKey, kLockOff) == kLockOn;
}

bool PasswordLock::setPassword(const std::string& oldPassword, const std::string& newPassword,
                               const std::string& newPasswordAgain)
{
    SettingsFile settings(kSettingsFileName, m_folder);
    const SecretText stored(settings.ReadText(kLockSection, kPasswordKey, kNoStoredPassword));
    const bool oldRight = stored.text == kNoStoredPassword ? oldPassword.empty()
                                                           : PasswordStore::matches(oldPassword, stored.text, m_cipher);
    if (!oldRight) {
        message(kWrongPassword);
        return false;
    }
    if (newPassword != newPasswordAgain) {
        message(kNotVerified);
        return false;
    }
    // The password and the mark that one is set go to the file together.
    SettingsBatch batch(settings);
    settings.WriteText(kLockSection, kPasswordKey, PasswordStore::hashPassword(newPassword));
    settings.WriteText(kLockSection, kPasswordSetKey, kPasswordWasSet);
    batch.commit();
    return true;
}

bool PasswordLock::unlock(const std::string& password)
{
    SettingsFile settings(kSettingsFileName, m_folder);
    // An absent key reads as the built-in default, which is itself an enciphered form.
    const SecretText stored(settings.ReadText(kLockSection, kPasswordKey, defaultStoredPassword(m_folder)));
    if (!PasswordStore::matches(password, stored.text, m_cipher)) {
        message(kWrongPassword);
        return false;
    }
    if (m_setLockBox) {
        m_changeFailed = false;
        m_setLockBox(false);
        // The box's handler failed and has shown why; the unlock stops there, as it would have.
        if (m_changeFailed)
            return false;
    } else if (m_locked)
        CheckBox2Click(false);
    settings.WriteNumber(kLockSection, kLockStateKey, kLockOff);
    // A password still kept in the old recoverable form is replaced by its hash now that it is
    // known. The built-in default is no stored password and stays unwritten.
    if (!PasswordStore::isHash(stored.text) && stored.text != kNoStoredPassword &&
        settings.ReadText(kLockSection, kPasswordKey, kNoStoredPassword) == stored.text)
        settings.WriteText(kLockSection, kPasswordKey, PasswordStore::hashPassword(password));
    return true;
}

void PasswordLock::message(const char* text) const
{
    if (m_messageBox)
        m_messageBox(text, kLockMessageCaption);
}
