#pragma once

#include "lock/LockDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The set-password window: old password, new password twice.
class TPasswordDlg1 final : public LockDialog {
    Q_OBJECT
public:
    // Attaches itself to the lock as its set-password window; a request made before it existed
    // is answered once start-up has finished.
    explicit TPasswordDlg1(PasswordLock& lock, QWidget* parent = nullptr);
    ~TPasswordDlg1() override;

    void OKBtnClick(QObject* sender);
    void CancelBtnClick(QObject* sender);

    QLineEdit* Password;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    void cancel() override { CancelBtnClick(this); }

private:
    PasswordLock& m_lock;
};
