/*
 * Lets the user change the lock password. The window only collects the three fields; PasswordLock
 * checks them, shows any message and stores the result. At construction the window registers with
 * the lock how it is shown, and its destructor withdraws that. The lock is held by reference and
 * must therefore outlive the window.
 */
#include "lock/TPasswordDlg1.h"

#include "lock/PasswordLock.h"
#include "lock/PasswordStore.h"
#include "platform/Application.h"
#include "platform/Text.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TPasswordDlg1::TPasswordDlg1(PasswordLock& lock, QWidget* parent)
    : LockDialog(parent)
    , Password(passwordField())
    , Edit1(passwordField())
    , Edit2(passwordField())
    , OKBtn(new QPushButton(QStringLiteral("OK"), this))
    , CancelBtn(new QPushButton(QStringLiteral("Cancel"), this))
    , m_lock(lock)
{
    setWindowTitle(QStringLiteral("Password Dialog"));
    auto* fields = new QVBoxLayout;
    // Each label names its field, for the screen reader too.
    const std::pair<const char*, QLineEdit*> rows[] = {
        {"Enter old password:", Password}, {"Enter new password:", Edit1}, {"Re-enter new password:", Edit2}};
    for (const auto& [caption, field] : rows) {
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        label->setBuddy(field);
        fields->addWidget(label);
        fields->addWidget(field);
    }
    QLayout* buttons = buttonRow(OKBtn, CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, guarded([this] { OKBtnClick(OKBtn); }));
    connect(CancelBtn, &QPushButton::clicked, this, guarded([this] { CancelBtnClick(CancelBtn); }));

    provideMessageBox(m_lock);
    // True means a request came before this window existed. The zero timer fires only once control
    // is back in the event loop, so the window is not shown from inside its own constructor.
    // Having this as its context, the timer call is dropped if the window is destroyed first.
    if (m_lock.attachSetPasswordWindow([this] { showWindow(); }))
        QTimer::singleShot(0, this, [this] { showWindow(); });
}

TPasswordDlg1::~TPasswordDlg1()
{
    // Later requests wait for a new window instead of reaching this one.
    m_lock.attachSetPasswordWindow({});
}

void TPasswordDlg1::OKBtnClick(QObject*)
{
    // SecretText wipes these copies on the early return as well as at the end.
    const SecretText oldPassword(fromQString(Password->text()));
    const SecretText newPassword(fromQString(Edit1->text()));
    const SecretText newPasswordAgain(fromQString(Edit2->text()));
    // A refused change keeps the fields as typed so the user can correct them.
    if (!m_lock.setPassword(oldPassword.text, newPassword.text, newPasswordAgain.text))
        return;
    // The window is hidden, not destroyed, so text left in the fields would still be there at the
    // next showing.
    Password->clear();
    Edit1->clear();
    Edit2->clear();
    hide();
}

void TPasswordDlg1::CancelBtnClick(QObject*)
{
    hide();
}
