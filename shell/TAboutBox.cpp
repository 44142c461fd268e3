/*
 * Builds a fixed-size About dialog that switches to a tighter layout when the monitor is too short
 * for the designed one. The constructor creates the labels and the button, measures the text width
 * and lays them out once; each show event measures again, since the monitor or the frame may have
 * changed, and then centres the box. A click on the web link goes through a stored opener
 * function, and a refusal there becomes an Error thrown inside the guarded handler.
 */
#include "shell/TAboutBox.h"

#include "platform/Application.h"
#include "platform/Error.h"
#include "platform/Screen.h"
#include "platform/Window.h"
#include "shell/ProgramIcon.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

namespace {

constexpr int kDesignWidth = 315;
constexpr int kDesignLineWidth = 267;
constexpr int kDesignHeight = 302;
// Room kept for a title bar the window manager has not drawn yet.
constexpr int kTitleBarRoom = 32;
constexpr const char* kMakerLine = "An insult generator from the demented minds at ";

// The parent given here owns the label, so callers keep plain pointers and delete nothing.
QLabel* label(QWidget* parent, const QString& text, bool bold = false)
{
    auto* result = new QLabel(text, parent);
    if (bold) {
        QFont font = result->font();
        font.setBold(true);
        result->setFont(font);
    }
    return result;
}

} // namespace

TAboutBox::TAboutBox(const Screen* screen)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , Button1(new QPushButton(QStringLiteral("OK"), this))
    , m_openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); })
    , m_screen(screen)
    , m_panel(new QFrame(this))
{
    setWindowTitle(QStringLiteral("About"));
    setWindowIcon(programIcon());
    // The maker's line stands on one line: the box grows with the font to keep it there.
    m_lineWidth =
        std::max(kDesignLineWidth, fontMetrics().horizontalAdvance(QString::fromLatin1(kMakerLine).trimmed()) + 4);

    m_panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_picture = new QLabel(m_panel);
    m_picture->setPixmap(programPicture());
    m_picture->setAccessibleName(QStringLiteral("The Scoffler"));
    m_title = label(m_panel, QStringLiteral("The Scoffler"), true);
    m_version = label(m_panel, QStringLiteral("Version 1.0"));
    Label3 = label(m_panel, QString::fromLatin1(kMakerLine));
    m_maker = label(m_panel, QStringLiteral("Kelverin"), true);
    m_visit = label(m_panel, QStringLiteral("Visit our website for the latest updates: <a href=\"%1\">%1</a>")
                                 .arg(QString::fromLatin1(kWebAddress)));
    m_visit->setAlignment(Qt::AlignCenter);
    m_visit->setWordWrap(true);
    m_visit->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(m_visit, &QLabel::linkActivated, this,
            [this](const QString& link) { callGuarded([&] { openLink(link); }); });

    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));

    // Comes last because the layout moves all the child widgets and reads m_lineWidth, so they
    // must exist by now.
    fitToScreen();
}

void TAboutBox::showEvent(QShowEvent* event)
{
    // The monitor (and the frame's title bar) may differ from the one at creation.
    fitToScreen();
    // Centring follows the fitting, which may have changed the box's size.
    centreInside(*this, monitor());
    QDialog::showEvent(event);
}

// Without a screen given at construction, the pointer's screen is looked up anew at each call, so
// the answer can change between calls.
QRect TAboutBox::monitor() const
{
    return m_screen ? m_screen->area() : PointerScreen().area();
}

void TAboutBox::fitToScreen()
{
    const QRect area = monitor();
    // Before the window manager has framed the box its title bar is unknown: leave room for one.
    const int frame = frameGeometry().height() > height() ? frameGeometry().height() - height() : kTitleBarRoom;
    // With the assumed title bar the design needs 302 + 32 = 334 pixels: a monitor 334 high still
    // gets it, one 333 high gets the compact form. An empty area counts as unknown and keeps the
    // design.
    layOut(!area.isEmpty() && kDesignHeight + frame > area.height());
}

void TAboutBox::layOut(bool compact)
{
    // The 48 pixels beside the text are the panel's inset of 8 and the labels' inset of 16, on
    // both sides. A text width of 267 gives 315; 300 gives 348.
    const int width = kDesignWidth - kDesignLineWidth + m_lineWidth;
    const int line = fontMetrics().height();
    if (!compact) {
        m_panel->setGeometry(8, 8, width - 16, 249);
        m_picture->setGeometry(16, 16, 32, 32);
        m_title->setGeometry(72, 16, 210, 18);
        m_version->setGeometry(72, 38, 210, 18);
        Label3->setGeometry(16, 80, m_lineWidth, 36);
        m_maker->setGeometry(16, 118, m_lineWidth, 18);
        m_visit->setGeometry(16, 160, m_lineWidth, 60);
        Button1->setGeometry((width - 75) / 2, 266, 75, 25);
        setFixedSize(width, kDesignHeight);
        return;
    }
    // The same lines without the designed air between them.
    m_picture->setGeometry(16, 6, 32, 32);
    m_title->setGeometry(72, 6, 210, line);
    m_version->setGeometry(72, 6 + line, 210, line);
    // Starts below the taller of the picture, which ends at 38, and the two text lines. A line
    // height of 15 gives 38 + 4 = 42; 20 gives 46 + 4 = 50.
    int y = std::max(38, 6 + 2 * line) + 4;
    Label3->setGeometry(16, y, m_lineWidth, line);
    y += line;
    m_maker->setGeometry(16, y, m_lineWidth, line);
    y += line + 4;
    // The link text may wrap, so its height depends on the width; one line is the least it gets.
    const int visitHeight = std::max(line, m_visit->heightForWidth(m_lineWidth));
    m_visit->setGeometry(16, y, m_lineWidth, visitHeight);
    y += visitHeight + 6;
    // The labels are placed relative to the panel, so y has become the panel's height. The button
    // and the box are measured from the dialog's top, hence the added 4 above the panel.
    m_panel->setGeometry(8, 4, width - 16, y);
    Button1->setGeometry((width - 75) / 2, 4 + y + 4, 75, 25);
    setFixedSize(width, 4 + y + 4 + 25 + 4);
}

void TAboutBox::openLink(const QString& link)
{
    if (!m_openUrl(QUrl(link)))
        throw Error(formatMessage(kNoBrowser, link.toStdString()));
}

void TAboutBox::Button1Click()
{
    close();
}
