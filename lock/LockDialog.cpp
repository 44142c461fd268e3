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
        if (layout())
            layout()->setSizeConstraint(QLayout::SetFixedSize);
        adjustSize();
        centreOnScreen(*this);
        m_placed = true;
    }
    bringToFront(*this);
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
