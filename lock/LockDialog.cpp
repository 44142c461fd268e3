#include "lock/LockDialog.h"

#include "lock/PasswordLock.h"
#include "platform/Text.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>

LockDialog::LockDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
}

void LockDialog::showWindow()
{
    if (!m_placed) {
        if (layout())
            layout()->setSizeConstraint(QLayout::SetFixedSize);
        adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        m_placed = true;
    }
    if (!isVisible())
        show();
    raise();
    activateWindow();
}

void LockDialog::reject()
{
    cancel();
}

void LockDialog::provideMessageBox(PasswordLock& lock)
{
    if (lock.hasMessageBox())
        return;
    lock.setMessageBox([](const std::string& text, const std::string& caption) {
        QMessageBox box(QMessageBox::NoIcon, toQString(caption), toQString(text), QMessageBox::Ok);
        box.exec();
    });
}
