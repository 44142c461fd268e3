// The windows as a user finds them: sizes that fit their text, feedback for every action.
#include "lock/TPasswordDlg1.h"
#include "shell/Scoffler.h"
#include "shell/TAboutBox.h"
#include "tests/shell/ShellFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace {

using WindowsTest = ShellTest;

TEST_F(WindowsTest, TheAboutBoxKeepsTheMakersLineOnOneLine)
{
    Scoffler scoffler(environment());
    TAboutBox& about = *scoffler.forms().AboutBox;
    const QLabel& line = *about.Label3;
    EXPECT_FALSE(line.wordWrap());
    EXPECT_LE(line.fontMetrics().horizontalAdvance(line.text().trimmed()), line.width());
    EXPECT_LE(line.geometry().right(), line.parentWidget()->contentsRect().right());
    EXPECT_LE(about.Button1->geometry().right(), about.width());
}

TEST_F(WindowsTest, TheAboutBoxsLinkSaysWhenNoBrowserStarts)
{
    Scoffler scoffler(environment());
    TAboutBox& about = *scoffler.forms().AboutBox;
    QLabel* link = nullptr;
    for (QLabel* label : about.findChildren<QLabel*>())
        if (label->text().contains(QLatin1String("href=")))
            link = label;
    ASSERT_TRUE(link);
    std::vector<QUrl> opened;
    bool starts = false;
    about.setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return starts;
    });

    emit link->linkActivated(QString::fromLatin1(kWebAddress));
    EXPECT_EQ(recordedErrors(),
              std::vector<std::string>{"No web browser could be started for " + std::string(kWebAddress)});
    starts = true;
    emit link->linkActivated(QString::fromLatin1(kWebAddress));
    EXPECT_EQ(recordedErrors().size(), 1u);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened.back(), QUrl(QString::fromLatin1(kWebAddress)));
}

TEST_F(WindowsTest, TheSetPasswordWindowIsWideEnoughForItsCaption)
{
    Scoffler scoffler(environment());
    TPasswordDlg1& dialog = *scoffler.forms().PasswordDlg1;
    dialog.showWindow();
    QFont bold = dialog.font();
    bold.setBold(true);
    EXPECT_GT(dialog.captionWidth(), QFontMetrics(bold).horizontalAdvance(dialog.windowTitle()) + 100);
    EXPECT_GE(dialog.width(), dialog.captionWidth());
    dialog.CancelBtnClick(&dialog);
}

} // namespace
