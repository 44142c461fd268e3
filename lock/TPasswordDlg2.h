/*
 * Declares a dialog that asks the lock to unlock with the typed password, or just hides on cancel.
 */
#pragma once

#include "lock/LockDialog.h"

class QLineEdit;
class QPushButton;

// The unlock window: the password, which turns the lock off.
class TPasswordDlg2 final : public LockDialog {
    Q_OBJECT
public:
    explicit TPasswordDlg2(PasswordLock& lock, QWidget* parent = nullptr);

    void OKBtnClick(QObject* sender);
    void CancelBtnClick(QObject* sender);

    QLineEdit* Password;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* event) override;
    void cancel() override { CancelBtnClick(this); }

private:
    // Held by reference, so the lock must outlive this window.
    PasswordLock& m_lock;
};
