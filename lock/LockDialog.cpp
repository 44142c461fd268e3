#include "lock/LockDialog.h"

#include "lock/PasswordLock.h"
#include "platform/Text.h"
#include "platform/Window.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <algorithm>

namespace {

// The platform's own mask character differs from style to style; the lock's fields show "*".
class StarStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

LockDialog::LockDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{}

void LockDialog::showWindow()
{
    if (!m_placed) {
        adjustSize();
        // A fixed size, wide enough that the window manager shows the whole caption beside its
        // buttons.
        setFixedSize(std::max(width(), captionWidth()), height());
        centreOnScreen(*this);
        m_placed = true;
    }
    bringToFront(*this);
}

int LockDialog::captionWidth() const
{
    // Title bars use a bold face of about the window's font, with an icon and three buttons.
    QFont title = font();
    title.setBold(true);
    const int buttons = 4 * (QFontMetrics(title).height() + 10);
    return QFontMetrics(title).horizontalAdvance(windowTitle()) * 5 / 4 + buttons;
}

QLineEdit* LockDialog::passwordField()
{
    if (!m_starStyle) {
        m_starStyle = new StarStyle;
        m_starStyle->setParent(this);
    }
    auto* field = new QLineEdit(this);
    field->setEchoMode(QLineEdit::Password);
    field->setStyle(m_starStyle);
    return field;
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

QLayout* LockDialog::buttonRow(QPushButton* ok, QPushButton* cancel)
{
    ok->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}
