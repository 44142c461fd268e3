#include "shell/TForm2.h"

#include "platform/Application.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "shell/ProgramIcon.h"
#include "shell/TForm1.h"

#include <QLabel>
#include <QPushButton>

TForm2::TForm2(TForm1& form1, bool composeAtCreation)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
    , Label1(new QLabel(QStringLiteral("You will be insulted in a big way"), this))
    , Image1(new QLabel(this))
    , Button1(new QPushButton(QStringLiteral("OK"), this))
    , m_form1(form1)
{
    setWindowTitle(QStringLiteral("Insult"));
    setWindowIcon(programIcon());
    setFixedSize(337, 95);
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Sans Serif")});
    font.setPixelSize(11);
    setFont(font);

    Label1->setGeometry(47, 10, 268, 50);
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

    Button1->setGeometry(135, 66, 61, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));

    if (composeAtCreation)
        callGuarded([this] { FormCreate(); });
}

void TForm2::Show()
{
    if (isHidden()) {
        centreOnScreen(*this);
        // A failed composition leaves the box hidden: an old insult shown as new, with the error
        // box somewhere behind it, would only mislead.
        FormCreate();
    }
    bringToFront(*this);
}

void TForm2::FormCreate()
{
    const std::string insult = m_form1.InsultString();
    Label1->setText(toQString(insult));
    // A screen reader reads the box's description as the box comes up.
    setAccessibleDescription(Label1->text());
}

void TForm2::Button1Click()
{
    close();
}
