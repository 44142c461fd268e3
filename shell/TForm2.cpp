#include "shell/TForm2.h"

#include "platform/Application.h"
#include "platform/Screen.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "shell/ProgramIcon.h"
#include "shell/TForm1.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace {

// The box as designed, and its label's place in it.
constexpr int kWidth = 337;
constexpr int kHeight = 95;
constexpr int kLabelLeft = 47;
constexpr int kLabelTop = 10;
constexpr int kLabelWidth = 268;
constexpr int kLabelHeight = 50;
constexpr int kButtonLeft = 135;
constexpr int kButtonTop = 66;

constexpr QChar kBreak(0x200B); // zero width space: a line may break there, nothing shows

// The text with a break allowed after every character of a word too wide for the line, which a
// label would otherwise cut.
QString breakable(const QString& text, const QFontMetrics& metrics, int width)
{
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u' ', start);
        if (end < 0)
            end = text.size();
        const QString word = text.mid(start, end - start);
        if (metrics.horizontalAdvance(word) <= width) {
            out += word;
        } else {
            for (qsizetype i = 0; i < word.size(); ++i) {
                out += word.at(i);
                if (!word.at(i).isHighSurrogate() && i + 1 < word.size())
                    out += kBreak;
            }
        }
        if (end < text.size())
            out += u' ';
        start = end + 1;
    }
    return out;
}

} // namespace

TForm2::TForm2(TForm1& form1, bool composeAtCreation)
    // Close and minimise buttons: the window manager offers only what the flags ask for.
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint)
    , Label1(new QLabel(QStringLiteral("You will be insulted in a big way"), this))
    , Image1(new QLabel(this))
    , Button1(new QPushButton(QStringLiteral("OK"), this))
    , m_form1(form1)
{
    setWindowTitle(QStringLiteral("Insult"));
    setWindowIcon(programIcon());
    setFixedSize(kWidth, kHeight);
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Sans Serif")});
    font.setPixelSize(11);
    setFont(font);

    Label1->setGeometry(kLabelLeft, kLabelTop, kLabelWidth, kLabelHeight);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setWordWrap(true);
    // Words are shown as stored, never read as markup.
    Label1->setTextFormat(Qt::PlainText);
    // The insult can be selected and copied.
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = font;
    bold.setPixelSize(13);
    bold.setBold(true);
    Label1->setFont(bold);

    Image1->setGeometry(7, 6, 32, 32);
    Image1->setPixmap(programPicture());
    Image1->setAccessibleName(QStringLiteral("The Scoffler"));

    Button1->setGeometry(kButtonLeft, kButtonTop, 61, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));

    if (composeAtCreation)
        callGuarded([this] { FormCreate(); });
}

void TForm2::Show()
{
    if (isHidden()) {
        centreInside(*this, m_form1.environment().screen ? m_form1.environment().screen->area() : QRect());
        // A failed composition leaves the box hidden: an old insult shown as new, with the error
        // box somewhere behind it, would only mislead.
        FormCreate();
    }
    bringToFront(*this);
}

void TForm2::FormCreate()
{
    const QString insult = toQString(m_form1.InsultString());
    fitInsult(insult);
    // A screen reader reads the box's description as the box comes up.
    setAccessibleDescription(insult);
}

void TForm2::fitInsult(const QString& insult)
{
    // The monitor the box is placed on, so that growing keeps it there.
    const QScreen* screen = this->screen();
    QRect room = m_form1.environment().screen ? m_form1.environment().screen->area() : QRect();
    if (room.isEmpty())
        room = screen ? screen->availableGeometry() : QRect(0, 0, kWidth, kHeight);
    // A title bar and thin borders come on top of the box.
    const int maxWidth = std::max(kWidth, room.width() - 8);
    const int maxHeight = std::max(kHeight, room.height() - fontMetrics().height() * 2 - 8);
    // Taller first, as the text wraps; wider only when the screen has no more height.
    int width = kWidth;
    int labelWidth = kLabelWidth;
    int height = kHeight;
    for (;;) {
        labelWidth = width - (kWidth - kLabelWidth);
        const QString shown = breakable(insult, Label1->fontMetrics(), labelWidth);
        // Read as the insult, not as the breaks it is shown with.
        Label1->setAccessibleName(shown == insult ? QString() : insult);
        Label1->setText(shown);
        height = kHeight - kLabelHeight + std::max(kLabelHeight, Label1->heightForWidth(labelWidth));
        if (height <= maxHeight || width >= maxWidth)
            break;
        width = std::min(maxWidth, width + width / 2);
    }
    height = std::min(height, maxHeight);
    const QPoint centre = geometry().center();
    setFixedSize(width, height);
    Label1->setGeometry(kLabelLeft, kLabelTop, labelWidth, height - (kHeight - kLabelHeight));
    Button1->move(kButtonLeft + (width - kWidth) / 2, kButtonTop + height - kHeight);
    // Where the box was placed, it stays centred on the same point, and on the screen.
    QRect placed(QPoint(), size());
    placed.moveCenter(centre);
    move(std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() - width)),
         std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() - height)));
}

void TForm2::Button1Click()
{
    close();
}
