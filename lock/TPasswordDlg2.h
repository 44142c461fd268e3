#pragma once

#include "lock/LockDialog.h"

#include <functional>

class QLineEdit;
class QPushButton;

// The unlock window: the password, which turns the lock off and opens what the user was
// unlocking.
class TPasswordDlg2 final : public LockDialog {
    Q_OBJECT
public:
    explicit TPasswordDlg2(PasswordLock& lock, QWidget* parent = nullptr);

    // Shows the window for what the user asked for: the right password runs open once the
    // window has gone (the Options window, the insult box). Cancel forgets it; a later request
    // replaces it.
    void unlockThen(std::function<void()> open);

    void OKBtnClick(QObject* sender);
    void CancelBtnClick(QObject* sender);

    QLineEdit* Password;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* event) override;
    void cancel() override { CancelBtnClick(this); }

private:
    PasswordLock& m_lock;
    std::function<void()> m_open;
};
