// The insult box shows an insult of any length whole: it wraps, a word too long for a line
// breaks anywhere, and the box grows from its designed size as far as the screen allows.
#include "shell/Scoffler.h"
#include "shell/TForm2.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/WordLists.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

struct Insult {
    const char* name;
    std::string noun; // the male noun the insult ends with
};

void PrintTo(const Insult& c, std::ostream* out)
{
    *out << c.name;
}

class InsultBoxFits : public ShellTest, public testing::WithParamInterface<Insult> {};

TEST_P(InsultBoxFits, ShowsTheWholeInsultWithinTheScreen)
{
    writeWordLists(wordFolder(), {{"male.isl", {GetParam().noun}}});
    Scoffler scoffler(environment());
    TForm2& box = *scoffler.forms().Form2;
    box.Show();
    const QString insult = QString::fromStdString(archive().back());
    ASSERT_TRUE(insult.contains(QString::fromStdString(GetParam().noun)));

    const QRect room = box.screen()->availableGeometry();
    EXPECT_GE(box.width(), 337);
    EXPECT_GE(box.height(), 95);
    EXPECT_LE(box.width(), room.width());
    EXPECT_LE(box.height(), room.height());
    EXPECT_TRUE(room.contains(box.geometry())) << box.geometry().x() << "," << box.geometry().y();
    // All of the text is laid out inside the label, and the label and the button inside the box.
    const QRect laidOut = box.Label1->fontMetrics().boundingRect(QRect(0, 0, box.Label1->width(), 1 << 20),
                                                                 Qt::TextWordWrap, box.Label1->text());
    EXPECT_LE(laidOut.width(), box.Label1->width());
    EXPECT_LE(laidOut.height(), box.Label1->height());
    EXPECT_TRUE(box.rect().contains(box.Label1->geometry()));
    EXPECT_TRUE(box.rect().contains(box.Button1->geometry()));
    EXPECT_GE(box.Button1->y(), box.Label1->geometry().bottom());
    // Read as the insult itself, without the breaks it is shown with.
    EXPECT_EQ(QString(box.Label1->text()).remove(QChar(0x200B)), insult);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(box.Label1)->text(QAccessible::Name), insult);
}

INSTANTIATE_TEST_SUITE_P(Lengths, InsultBoxFits,
                         testing::Values(Insult{"Short", "man"}, Insult{"LongWord", std::string(300, 'w')},
                                         Insult{"ManyWords",
                                                [] {
                                                    std::string words;
                                                    for (int i = 0; i < 200; ++i)
                                                        words += "very ";
                                                    return words + "long";
                                                }()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InsultBoxFits, AShortInsultKeepsTheDesignedBox)
{
    Scoffler scoffler(environment());
    TForm2& box = *scoffler.forms().Form2;
    box.Show();
    EXPECT_EQ(box.size(), QSize(337, 95));
    EXPECT_EQ(box.Label1->geometry(), QRect(47, 10, 268, 50));
    EXPECT_EQ(box.Button1->geometry(), QRect(135, 66, 61, 25));
}

} // namespace
