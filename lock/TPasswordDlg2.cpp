#include "lock/TPasswordDlg2.h"

#include "lock/PasswordLock.h"
#include "lock/PasswordStore.h"
#include "platform/Application.h"
#include "platform/Text.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

TPasswordDlg2::TPasswordDlg2(PasswordLock& lock, QWidget* parent)
    : LockDialog(parent)
    , Password(passwordField())
    , OKBtn(new QPushButton(QStringLiteral("OK"), this))
    , CancelBtn(new QPushButton(QStringLiteral("Cancel"), this))
    , m_lock(lock)
{
    setWindowTitle(QStringLiteral("Password Dialog"));
    auto* notice = new QLabel(QStringLiteral("The Scoffler is locked. To unlock enter the password."), this);
    notice->setWordWrap(true);
    QLayout* buttons = buttonRow(OKBtn, CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(notice);
    auto* caption = new QLabel(QStringLiteral("Enter password:"), this);
    caption->setBuddy(Password);
    layout->addWidget(caption);
    layout->addWidget(Password);
    layout->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, guarded([this] { OKBtnClick(OKBtn); }));
    connect(CancelBtn, &QPushButton::clicked, this, guarded([this] { CancelBtnClick(CancelBtn); }));
    provideMessageBox(m_lock);
}

void TPasswordDlg2::showEvent(QShowEvent* event)
{
    LockDialog::showEvent(event);
    // Runs at each showing, after the base class has handled it, so typing goes to the field even
    // if a button had the focus last.
    Password->setFocus();
}

void TPasswordDlg2::OKBtnClick(QObject*)
{
    const SecretText password(fromQString(Password->text()));
    // A wrong password stays in the field as typed, as the user left it.
    if (!m_lock.unlock(password.text))
        return;
    Password->clear();
    hide();
    // What the user was unlocking comes up in front, with the focus.
    if (const std::function<void()> open = std::exchange(m_open, {}))
        open();
}

void TPasswordDlg2::CancelBtnClick(QObject*)
{
    m_open = {};
    hide();
}

void TPasswordDlg2::unlockThen(std::function<void()> open)
{
    m_open = std::move(open);
    showWindow();
}
