#include "shell/TForm4.h"

#include "platform/Screen.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "shell/ProgramIcon.h"
#include "shell/TForm1.h"

#include <QLabel>
#include <QTimer>

namespace {

// A random place on an axis that leaves room for the strip; none on a screen too small for it.
int32_t randomBelow(Random& random, int extent, int room)
{
    return extent > room ? static_cast<int32_t>(random.below(static_cast<uint32_t>(extent - room))) : 0;
}

} // namespace

TForm4::TForm4(TForm1& form1, const Screen& screen)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
    , Label1(new QLabel(QStringLiteral("Insult"), this))
    , Timer1(new TTimer(this, true, kStripInterval))
    , m_form1(form1)
    , m_screen(screen)
{
    setWindowTitle(QStringLiteral("Insult"));
    setWindowIcon(programIcon());
    // A pop-up the user did not ask for does not take the keyboard away.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Placed by us even at 0, 0, where a move changes nothing: else the window manager places it.
    setAttribute(Qt::WA_Moved);
    setFixedSize(373, 21);
    Label1->setGeometry(1, 3, 371, 19);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setTextFormat(Qt::PlainText);
    Timer1->OnTimer = [this] { Timer1Timer(); };
}

void TForm4::Show()
{
    const bool hidden = isHidden();
    if (hidden) {
        // A failed composition leaves the strip hidden rather than showing an old insult as new.
        FormShow();
    }
    bringToFront(*this, false);
    if (hidden)
        keepFramedInside(40);
}

void TForm4::FormShow()
{
    m_monitor = m_screen.area();
    move(placeInside(m_monitor, m_monitor.topLeft() + QPoint(StripLeft, StripTop), frameGeometry().size()));
    const std::string insult = m_form1.InsultString();
    Label1->setText(toQString(insult));
}

void TForm4::keepFramedInside(int tries)
{
    // The window manager frames the strip a moment after its first showing, round the window
    // where it stands, which may put the title bar past the monitor's edge. Only then is the frame
    // known; every later showing knows it beforehand.
    if (!isVisible() || m_monitor.isEmpty())
        return;
    const QRect frame = frameGeometry();
    const bool framed = frame.width() > width() || frame.height() > height();
    if (!framed && tries > 0) {
        QTimer::singleShot(50, this, [this, tries] { keepFramedInside(tries - 1); });
        return;
    }
    if (!m_monitor.contains(frame))
        move(placeInside(m_monitor, frame.topLeft(), frame.size()));
}

void TForm4::Timer1Timer()
{
    // Closing a hidden strip changes nothing; skipping it keeps the idle tick cheap.
    if (isVisible())
        close();
    Random& random = m_form1.random();
    random.seed(m_form1.clock());
    const QSize size = m_screen.size();
    StripLeft = randomBelow(random, size.width(), 350);
    StripTop = randomBelow(random, size.height(), 50);
}
