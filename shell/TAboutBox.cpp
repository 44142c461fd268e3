#include "shell/TAboutBox.h"

#include "platform/Application.h"
#include "shell/ProgramIcon.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

QLabel* label(QWidget* parent, const QString& text, QRect geometry, bool bold = false)
{
    auto* result = new QLabel(text, parent);
    result->setGeometry(geometry);
    if (bold) {
        QFont font = result->font();
        font.setBold(true);
        result->setFont(font);
    }
    return result;
}

} // namespace

TAboutBox::TAboutBox()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , Button1(new QPushButton(QStringLiteral("OK"), this))
{
    setWindowTitle(QStringLiteral("About"));
    setWindowIcon(programIcon());
    setFixedSize(315, 302);

    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(8, 8, 299, 249);

    auto* picture = new QLabel(panel);
    picture->setGeometry(16, 16, 32, 32);
    picture->setPixmap(programPicture());
    label(panel, QStringLiteral("The Scoffler"), {72, 16, 210, 18}, true);
    label(panel, QStringLiteral("Version 1.0"), {72, 38, 210, 18});
    label(panel, QStringLiteral("An insult generator from the demented minds at "), {16, 80, 267, 36})
        ->setWordWrap(true);
    label(panel, QStringLiteral("Kelverin"), {16, 118, 267, 18}, true);
    QLabel* visit = label(panel,
                          QStringLiteral("Visit our website for the latest updates: <a href=\"%1\">%1</a>")
                              .arg(QString::fromLatin1(kWebAddress)),
                          {16, 160, 267, 60});
    visit->setAlignment(Qt::AlignCenter);
    visit->setWordWrap(true);
    visit->setOpenExternalLinks(true);

    Button1->setGeometry(120, 266, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->geometry().center());
        move(frame.topLeft());
    }
}

void TAboutBox::Button1Click()
{
    close();
}
