#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "platform/Profile.h"

class TENCRYPT;

// The password lock: whether it is on, the set-password and unlock checks, and what they write
// to section "Bork" of the settings file. The lock is on exactly when the Options window's lock
// box is checked; every change of that box reaches CheckBox2Click, which keeps isLocked() in step.
//
// What lives in other windows is reached through seams that may be left unset: the tray
// tooltip, the lock box itself, the set-password window and the message boxes.
class PasswordLock final {
public:
    using ToolTipSetter = std::function<void(const std::string& toolTip)>;
    using LockBoxSetter = std::function<void(bool checked)>;
    using WindowShower = std::function<void()>;
    using MessageBox = std::function<void(const std::string& text, const std::string& caption)>;

    // The cipher is the main window's; it must outlive the lock, and reads its key from the
    // lock's settings folder from now on.
    explicit PasswordLock(TENCRYPT& cipher, std::filesystem::path settingsFolder = defaultSettingsFolder());

    void setToolTipSetter(ToolTipSetter setter) { m_setToolTip = std::move(setter); }
    // Sets the lock box; the box's change handler must call CheckBox2Click. Unset, the lock
    // keeps the state itself and runs CheckBox2Click when it changes.
    void setLockBoxSetter(LockBoxSetter setter) { m_setLockBox = std::move(setter); }
    void setMessageBox(MessageBox box) { m_messageBox = std::move(box); }
    bool hasMessageBox() const { return static_cast<bool>(m_messageBox); }

    // The set-password window registers how it is shown. Returns true when a request came
    // before it existed (the lock restored at start-up with no password yet); the window then
    // shows itself once start-up has finished.
    bool attachSetPasswordWindow(WindowShower show);
    // Shows the set-password window, or keeps the request until the window is attached.
    void requestSetPasswordWindow();

    // The lock box's change handler, with the box's new state.
    void CheckBox2Click(bool checked);
    // The guard of the tray click and the "Options" entry.
    bool isLocked() const { return m_locked; }
    // For the Options window's creation: true when the stored state is "on" (check the box then).
    bool storedLockOn() const;

    // The set-password window's OK: true when the new password was stored (the window then
    // empties its fields and hides); otherwise the message has been shown and nothing changed.
    bool setPassword(const std::string& oldPassword, const std::string& newPassword,
                     const std::string& newPasswordAgain);
    // The unlock window's OK: true when the password is right and the lock is now off.
    bool unlock(const std::string& password);

private:
    void message(const char* text) const;

    TENCRYPT& m_cipher;
    std::filesystem::path m_folder;
    ToolTipSetter m_setToolTip;
    LockBoxSetter m_setLockBox;
    WindowShower m_showSetPasswordWindow;
    MessageBox m_messageBox;
    bool m_locked = false;
    bool m_setPasswordRequested = false;
    bool m_changeFailed = false;
};
