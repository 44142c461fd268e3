/*
 * Lays out the About box by hand at a fixed size, widened only when the font needs it. Its widgets
 * belong to their Qt parents. A click on the web link goes through a stored opener function, and a
 * failure to open becomes an error raised inside callGuarded.
 */
#include "shell/TAboutBox.h"

#include "platform/Application.h"
#include "platform/Error.h"
#include "platform/Window.h"
#include "shell/ProgramIcon.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

namespace {

// The difference between the two widths, 48, is the room kept beside the text at any font size.
constexpr int kDesignWidth = 315;
constexpr int kDesignLineWidth = 267;
constexpr const char* kMakerLine = "An insult generator from the demented minds at ";

// The geometry is relative to the parent, which also owns the label.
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
    , m_openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    setWindowTitle(QStringLiteral("About"));
    setWindowIcon(programIcon());
    // The maker's line stands on one line: the box grows with the font to keep it there.
    const int lineWidth =
        std::max(kDesignLineWidth, fontMetrics().horizontalAdvance(QString::fromLatin1(kMakerLine).trimmed()) + 4);
    const int width = kDesignWidth - kDesignLineWidth + lineWidth;
    setFixedSize(width, 302);

    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(8, 8, width - 16, 249);

    auto* picture = new QLabel(panel);
    picture->setGeometry(16, 16, 32, 32);
    picture->setPixmap(programPicture());
    picture->setAccessibleName(QStringLiteral("The Scoffler"));
    label(panel, QStringLiteral("The Scoffler"), {72, 16, 210, 18}, true);
    label(panel, QStringLiteral("Version 1.0"), {72, 38, 210, 18});
    Label3 = label(panel, QString::fromLatin1(kMakerLine), {16, 80, lineWidth, 36});
    label(panel, QStringLiteral("Kelverin"), {16, 118, lineWidth, 18}, true);
    QLabel* visit = label(panel,
                          QStringLiteral("Visit our website for the latest updates: <a href=\"%1\">%1</a>")
                              .arg(QString::fromLatin1(kWebAddress)),
                          {16, 160, lineWidth, 60});
    visit->setAlignment(Qt::AlignCenter);
    visit->setWordWrap(true);
    // The label reports a clicked link through linkActivated and does not open it itself, since
    // openExternalLinks is off by default.
    visit->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(visit, &QLabel::linkActivated, this, [this](const QString& link) { callGuarded([&] { openLink(link); }); });

    // Centres the 75 pixel button: a width of 315 puts it at 120.
    Button1->setGeometry((width - 75) / 2, 266, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));

    centreOnScreen(*this);
}

void TAboutBox::openLink(const QString& link)
{
    // The opener returns false when it could not hand the link on. The exception must be caught
    // before it leaves the slot, hence the guard where the link is connected.
    if (!m_openUrl(QUrl(link)))
        throw Error(formatMessage(kNoBrowser, link.toStdString()));
}

void TAboutBox::Button1Click()
{
    // Only hides the box, as it is not set to delete itself on closing, so it can be shown again.
    close();
}
