#include "OptionsFixture.h"

#include "options/ArchivePage.h"
#include "options/InsultPage.h"
#include "options/OptionsPage.h"
#include "options/RadioGroup.h"
#include "options/TPagesDlg.h"
#include "platform/Application.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>

namespace {

class ArchivePageTest : public OptionsFixture {
protected:
    ArchivePage& archiveShown()
    {
        TPagesDlg& dlg = shownWindow();
        dlg.PageControl1->setCurrentIndex(TPagesDlg::ArchiveTab);
        return dlg.archivePage();
    }
};

TEST_F(ArchivePageTest, GenerateTenOnThreeLinesGivesThirteen)
{
    writeLines("insults.isl", {"You are a dim man !", "You are a daft chap !", "You are a dense gent !"});
    ArchivePage& archive = archiveShown();
    ASSERT_EQ(archive.count(), 3);
    ASSERT_EQ(window().optionsPage().NumGenerate(), 10);
    int highest = 0;
    QObject::connect(archive.ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
        highest = std::max(highest, value);
        if (value > 0) {
            EXPECT_EQ(window().windowTitle(), QString("Generating insults... %1 of 10").arg(value));
        }
    });
    QTest::mouseClick(archive.Button2, Qt::LeftButton);

    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    const auto lines = readLines("insults.isl");
    ASSERT_EQ(lines.size(), 13u);
    ASSERT_EQ(archive.count(), 13);
    EXPECT_EQ(archive.lineAt(12).toStdString(), lines.back());
    EXPECT_EQ(archive.lineAt(0), "You are a dim man !");
    EXPECT_EQ(highest, 10);
    EXPECT_EQ(archive.ProgressBar1->value(), 0);
    EXPECT_EQ(window().windowTitle(), "Options");
}

// How a user stops a run: the Generate button, now "Cancel", or Esc.
enum class Stop { CancelButton, Escape };

void PrintTo(Stop stop, std::ostream* os)
{
    *os << (stop == Stop::Escape ? "Escape" : "CancelButton");
}

class GenerateStopTest : public ArchivePageTest, public testing::WithParamInterface<Stop> {};

TEST_P(GenerateStopTest, AStoppedRunKeepsWhatItMadeAndDropsOtherClicks)
{
    writeLines("insults.isl", {"You are a dim man !"});
    ArchivePage& archive = archiveShown();
    TPagesDlg& dlg = window();
    dlg.optionsPage().RadioGroup6->setItemIndex(OptionsPage::kCustomItem);
    dlg.optionsPage().Edit3->setText("10000");
    archive.ProgressBar1->setValue(0);

    // A timer only ticks when the run lets the event loop go on.
    QTimer user;
    int ticks = 0;
    int madeAtStop = -1;
    QString caption;
    QObject::connect(&user, &QTimer::timeout, [&] {
        ++ticks;
        const int made = static_cast<int>(readLines("insults.isl").size()) - 1;
        if (made >= 100 && caption.isEmpty()) {
            caption = dlg.windowTitle();
            // Clicks meant for other controls meanwhile are dropped, not run afterwards.
            QTest::mouseClick(archive.Button3, Qt::LeftButton);
            QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
        } else if (made >= 200 && madeAtStop < 0) {
            madeAtStop = made;
            if (GetParam() == Stop::Escape)
                QTest::keyClick(archive.ListBox1, Qt::Key_Escape);
            else
                QTest::mouseClick(archive.Button2, Qt::LeftButton);
        }
    });
    user.start(1);
    QTest::mouseClick(archive.Button2, Qt::LeftButton);
    user.stop();

    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    ASSERT_GE(madeAtStop, 200);
    EXPECT_GT(ticks, 2);
    EXPECT_TRUE(caption.startsWith("Generating insults... ")) << caption.toStdString();
    EXPECT_TRUE(caption.endsWith(" of 10,000")) << caption.toStdString();
    // Stopped after the insult being made, with everything made so far kept and shown.
    const auto lines = readLines("insults.isl");
    EXPECT_LE(lines.size(), static_cast<size_t>(madeAtStop) + 2);
    EXPECT_EQ(lines.front(), "You are a dim man !");
    EXPECT_EQ(archive.count(), static_cast<int>(lines.size()));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.windowTitle(), "Options");
    EXPECT_EQ(archive.ProgressBar1->value(), 0);
    EXPECT_EQ(archive.Button2->text(), "&Generate");
    EXPECT_FALSE(archive.generating());
}

INSTANTIATE_TEST_SUITE_P(Stops, GenerateStopTest, testing::Values(Stop::CancelButton, Stop::Escape));

TEST_F(ArchivePageTest, GenerateWithABadCustomCountComposesNothing)
{
    ArchivePage& archive = archiveShown();
    window().optionsPage().RadioGroup6->setItemIndex(OptionsPage::kCustomItem);
    window().optionsPage().Edit3->setText("lots");
    QTest::mouseClick(archive.Button2, Qt::LeftButton);
    EXPECT_EQ(m_errors, std::vector<std::string>{"'lots' is not a valid integer value"});
    EXPECT_TRUE(readLines("insults.isl").empty());
    EXPECT_EQ(window().windowTitle(), "Options");
}

TEST_F(ArchivePageTest, ClearThenTestShowsOneLine)
{
    writeLines("insults.isl", {"You are a dim man !", "You are a daft chap !"});
    ArchivePage& archive = archiveShown();
    QTest::mouseClick(archive.Button3, Qt::LeftButton);
    EXPECT_EQ(archive.count(), 0);
    EXPECT_EQ(std::filesystem::file_size(wordPath("insults.isl")), 0u);

    TPagesDlg& dlg = window();
    dlg.PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    QTest::mouseClick(dlg.insultPage().Button1, Qt::LeftButton);
    dlg.PageControl1->setCurrentIndex(TPagesDlg::ArchiveTab);
    ASSERT_EQ(archive.count(), 1);
    EXPECT_EQ(archive.lineAt(0), dlg.insultPage().Label1->text());
}

TEST_F(ArchivePageTest, CopyPutsTheSelectedLineOnTheClipboard)
{
    writeLines("insults.isl", {"You are a dim man !", "You are a daft chap !"});
    ArchivePage& archive = archiveShown();
    archive.setCurrentRow(1);
    QTest::mouseClick(archive.Button4, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "You are a daft chap !");
}

TEST_F(ArchivePageTest, CopyWithNoSelectionFailsAndLeavesTheClipboard)
{
    QGuiApplication::clipboard()->setText("kept");
    ArchivePage& archive = archiveShown();
    ASSERT_EQ(archive.count(), 0);
    EXPECT_FALSE(archive.Button4->isEnabled());
    callGuarded([&] { window().Button2Click(archive.Button4); });
    EXPECT_EQ(m_errors, std::vector<std::string>{"List index out of bounds"});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST_F(ArchivePageTest, TheSelectionOutlivesPageChangesAndCopyNeedsOne)
{
    writeLines("insults.isl", {"You are a dim man !", "You are a daft chap !"});
    ArchivePage& archive = archiveShown();
    EXPECT_EQ(archive.currentRow(), 0);
    EXPECT_TRUE(archive.Button4->isEnabled());
    QTest::mouseClick(archive.Button4, Qt::LeftButton);
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "You are a dim man !");

    archive.setCurrentRow(1);
    window().PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    QTest::mouseClick(window().insultPage().Button1, Qt::LeftButton);
    window().PageControl1->setCurrentIndex(TPagesDlg::ArchiveTab);
    ASSERT_EQ(archive.count(), 3);
    EXPECT_EQ(archive.currentRow(), 1);
    QTest::mouseClick(archive.Button4, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "You are a daft chap !");

    archive.ListBox1->clearSelection();
    EXPECT_FALSE(archive.Button4->isEnabled());
    QTest::mouseClick(archive.Button3, Qt::LeftButton);
    EXPECT_FALSE(archive.Button4->isEnabled());
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(ArchivePageTest, SaveWritesCrLfLinesAndCancelWritesNothing)
{
    writeLines("insults.isl", {"You are a dim man !", "He is a daft chap !"});
    ArchivePage& archive = archiveShown();
    const std::string target = m_dir.filePath("saved.txt").toStdString();

    archive.setSavePrompt([](QWidget*) { return std::optional<std::string>(); });
    QTest::mouseClick(archive.Button5, Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(target));

    archive.setSavePrompt([&](QWidget*) { return std::optional<std::string>(target); });
    QTest::mouseClick(archive.Button5, Qt::LeftButton);
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_EQ(readBytes(target), "You are a dim man !\r\nHe is a daft chap !\r\n");
}

TEST_F(ArchivePageTest, AFileThatCannotBeCreatedIsReported)
{
    ArchivePage& archive = archiveShown();
    const std::string target = m_dir.filePath("no-such-folder/saved.txt").toStdString();
    archive.setSavePrompt([&](QWidget*) { return std::optional<std::string>(target); });
    QTest::mouseClick(archive.Button5, Qt::LeftButton);
    EXPECT_EQ(m_errors, std::vector<std::string>{"Cannot create file " + target});
}

} // namespace
