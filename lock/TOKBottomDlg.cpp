/*
 * Builds a one-line notice with a single OK button on the lock windows' shared base; OK hides the
 * window and keeps the object for another showing.
 */
#include "lock/TOKBottomDlg.h"

#include "platform/Application.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TOKBottomDlg::TOKBottomDlg(QWidget* parent)
    : LockDialog(parent)
    , OKBtn(new QPushButton(QStringLiteral("OK"), this))
{
    setWindowTitle(QStringLiteral("Dialog"));
    OKBtn->setDefault(true);
    auto* buttons = new QHBoxLayout;
    // The stretch takes the spare width and pushes the button to the right.
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Wrong password loser."), this));
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, guarded([this] { OKBtnClick(OKBtn); }));
}

void TOKBottomDlg::OKBtnClick(QObject*)
{
    hide();
}
