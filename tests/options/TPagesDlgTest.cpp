#include "OptionsFixture.h"

#include "options/ArchivePage.h"
#include "options/EditPage.h"
#include "options/InsultPage.h"
#include "options/MailPage.h"
#include "options/OptionsPage.h"
#include "options/OutcomeLabel.h"
#include "options/RadioGroup.h"
#include "options/TPagesDlg.h"
#include "tests/support/Seams.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The order matters: the first test pairs these keys by index with its expected values.
const char* const kChoiceKeys[] = {"Gender", "Intelligence", "Looks", "Weight", "Subject", "Generate", "SubjectOption"};

class TPagesDlgTest : public OptionsFixture {};

TEST_F(TPagesDlgTest, FirstOpeningShowsAndWritesTheDefaults)
{
    TPagesDlg& dlg = shownWindow();
    EXPECT_EQ(dlg.windowTitle(), "Options");
    EXPECT_EQ(dlg.PageControl1->currentIndex(), TPagesDlg::MailTab);
    // The tab text can contain an "&" that marks its shortcut letter, so it is taken out before
    // comparing.
    EXPECT_EQ(dlg.PageControl1->tabText(TPagesDlg::MailTab).remove(u'&'), "Scoffle-o-gram!");
    InsultPage& insult = dlg.insultPage();
    EXPECT_EQ(insult.RadioGroup1->ItemIndex(), 0);
    EXPECT_EQ(insult.RadioGroup2->ItemIndex(), 2);
    EXPECT_EQ(insult.RadioGroup3->ItemIndex(), 0);
    EXPECT_EQ(insult.RadioGroup4->ItemIndex(), 2);
    EXPECT_EQ(insult.RadioGroup5->ItemIndex(), 0);
    EXPECT_EQ(insult.Edit1->text(), "George");
    OptionsPage& options = dlg.optionsPage();
    EXPECT_EQ(options.RadioGroup6->ItemIndex(), 1);
    EXPECT_EQ(options.Edit3->text(), "10");
    EXPECT_TRUE(options.Edit4->text().isEmpty() && options.Edit5->text().isEmpty() && options.Edit6->text().isEmpty());
    EXPECT_FALSE(options.CheckBox1->isChecked());
    EXPECT_FALSE(options.Edit2->isEnabled());
    EXPECT_FALSE(dlg.CheckBox2->isChecked());

    // Same order as kChoiceKeys, which is not the order of the groups: Looks "2" belongs to
    // RadioGroup4 and Weight "0" to RadioGroup3.
    const char* const expected[] = {"0", "2", "2", "0", "0", "10", "George"};
    for (size_t i = 0; i < std::size(kChoiceKeys); ++i)
        EXPECT_EQ(setting("Config", kChoiceKeys[i]), expected[i]) << kChoiceKeys[i];
    // Opening writes the choices but not the pop-up setting, which appears after a tab change or
    // OK.
    EXPECT_FALSE(hasSetting("Config", "Popups"));
    EXPECT_TRUE(m_errors.empty());
}

// A stored "Generate" value and the item it should select. By the cases below 5 is item 0, 500 is
// item 4 and 25 is item 5; the default of 10 is item 1.
struct StoredCount {
    const char* stored;
    int item;
};

void PrintTo(const StoredCount& c, std::ostream* os)
{
    *os << '"' << c.stored << "\" -> item " << c.item;
}

class StoredGenerateTest : public OptionsFixture, public testing::WithParamInterface<StoredCount> {};

TEST_P(StoredGenerateTest, SelectsTheItemAndShowsTheCount)
{
    // Has to come before shownWindow(), since opening reads the setting and writes it back.
    writeSetting("Config", "Generate", GetParam().stored);
    TPagesDlg& dlg = shownWindow();
    EXPECT_EQ(dlg.optionsPage().RadioGroup6->ItemIndex(), GetParam().item);
    EXPECT_EQ(dlg.optionsPage().Edit3->text(), GetParam().stored);
    EXPECT_EQ(setting("Config", "Generate"), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Counts, StoredGenerateTest,
                         testing::Values(StoredCount{"25", 5}, StoredCount{"500", 4}, StoredCount{"5", 0}),
                         [](const auto& info) { return std::string("Stored") + info.param.stored; });

TEST_F(TPagesDlgTest, TestComposesOneInsultWithTheListsReloaded)
{
    TPagesDlg& dlg = shownWindow();
    dlg.PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    // A list changed on disk and a trait chosen on the page both reach the composer.
    writeLines("fat.isl", {"hefty"});
    // RadioGroup4 holds the looks. The weight stays at item 0, which draws on fat.isl.
    QTest::mouseClick(dlg.insultPage().RadioGroup4->button(1), Qt::LeftButton);
    QTest::mouseClick(dlg.insultPage().Button1, Qt::LeftButton);

    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    const auto archive = readLines("insults.isl");
    ASSERT_EQ(archive.size(), 1u);
    EXPECT_EQ(dlg.insultPage().Label1->text().toStdString(), archive.back());
    // "hefty" is the one word left in the list, so the random choice cannot miss it. The old words
    // would show up here if the composer had not reloaded.
    EXPECT_NE(archive.back().find("hefty"), std::string::npos);
    EXPECT_EQ(m_composer->FatList.entries(), std::vector<std::string>{"hefty"});
    EXPECT_EQ(m_composer->Looks, 1);
    EXPECT_EQ(setting("Config", "Looks"), "1");
}

TEST_F(TPagesDlgTest, OkRemovesEmptyLinesFromTheEightListsAndReloadsTheMemos)
{
    const char* const lists[] = {"male.isl", "female.isl", "smart.isl", "stupid.isl",
                                 "fat.isl",  "skinny.isl", "good.isl",  "ugly.isl"};
    // Empty lines go wherever they stand, but a line holding a blank is an entry: the six lines
    // become "one", " " and "two".
    for (const char* file : lists)
        writeLines(file, {"", "one", "", " ", "two", ""});
    // This list is not among the eight, so its empty line must survive OK.
    writeLines("herma.isl", {"", "left"});
    TPagesDlg& dlg = shownWindow();
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);

    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_FALSE(dlg.isVisible());
    const std::vector<std::string> cleaned{"one", " ", "two"};
    for (const char* file : lists)
        EXPECT_EQ(readLines(file), cleaned) << file;
    EXPECT_EQ(readLines("herma.isl"), (std::vector<std::string>{"", "left"}));
    // The cleaned lists must also reach the composer and the memos. A memo still holding the old
    // lines would write them back at its next save.
    EXPECT_EQ(m_composer->UglyList.entries(), cleaned);
    EXPECT_EQ(m_composer->SmartList.entries(), cleaned);
    EXPECT_EQ(EditPage::memoEntries(*dlg.editPage().Memo1), cleaned);
    EXPECT_EQ(EditPage::memoEntries(*dlg.editPage().Memo2), cleaned);
    // "2" stands for pop-ups switched off; a ticked box is stored as "1".
    EXPECT_EQ(setting("Config", "Popups"), "2");
    EXPECT_EQ(readBytes(wordPath("address.isl")), "");
}

// OK saves traits and subject choice first and then converts the count. "abc" stops it there, so
// the count, the subject's name and the pop-up setting keep their earlier state and the window
// stays open for a correction.
TEST_F(TPagesDlgTest, OkWithABadCustomCountSavesOnlyTheTraitsAndSubject)
{
    TPagesDlg& dlg = shownWindow();
    dlg.insultPage().RadioGroup1->setItemIndex(1);
    dlg.insultPage().RadioGroup5->setItemIndex(3);
    dlg.insultPage().Edit1->setText("Fred");
    dlg.optionsPage().RadioGroup6->setItemIndex(OptionsPage::kCustomItem);
    dlg.optionsPage().Edit3->setText("abc");
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);

    EXPECT_EQ(m_errors, std::vector<std::string>{"'abc' is not a valid integer value"});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(setting("Config", "Gender"), "1");
    EXPECT_EQ(setting("Config", "Subject"), "3");
    EXPECT_EQ(setting("Config", "Generate"), "10");
    EXPECT_EQ(setting("Config", "SubjectOption"), "George");
    EXPECT_FALSE(hasSetting("Config", "Popups"));
}

// Syncs of files in one folder: each save syncs its new file, then the folder.
class FolderSyncs final {
public:
    explicit FolderSyncs(std::filesystem::path folder)
        : m_folder(std::move(folder))
        , m_seam([this](int fd) {
            const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd));
            if (path == m_folder || path.parent_path() == m_folder)
                ++m_count;
            return ::fsync(fd);
        })
    {}
    int count() const { return m_count; }

private:
    std::filesystem::path m_folder;
    int m_count = 0;
    SyncSeam m_seam;
};

TEST_F(TPagesDlgTest, OpeningAndOkWithNothingChangedWritesNoSetting)
{
    TPagesDlg& dlg = shownWindow();
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    // Lines of the user's own stay as they are.
    const auto file = m_settings / "Scoffler.ini";
    const std::string mine = "; mine\r\n" + readBytes(file) + "[Mine]\r\nKept = yes\r\n";
    writeBytes(file, mine);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    const FolderSyncs syncs(std::filesystem::canonical(m_settings));
    dlg.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.PageControl1->setCurrentIndex(TPagesDlg::OptionsTab);
    dlg.PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    for (QLineEdit* field : {dlg.optionsPage().Edit4, dlg.optionsPage().Edit5, dlg.optionsPage().Edit6}) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Tab);
    }
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);

    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(syncs.count(), 0);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readBytes(file), mine);
}

TEST_F(TPagesDlgTest, OkSavesItsChangedSettingsAtOnce)
{
    TPagesDlg& dlg = shownWindow();
    const FolderSyncs syncs(std::filesystem::canonical(m_settings));
    dlg.insultPage().RadioGroup1->setItemIndex(2);
    dlg.insultPage().Edit1->setText("Fred");
    dlg.optionsPage().CheckBox1->setChecked(true);
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    // One save: its new file, then the folder.
    EXPECT_EQ(syncs.count(), 2);
    EXPECT_EQ(setting("Config", "Gender"), "2");
    EXPECT_EQ(setting("Config", "SubjectOption"), "Fred");
    EXPECT_EQ(setting("Config", "Popups"), "1");
}

TEST_F(TPagesDlgTest, CancelKeepsWhatHandlersAlreadyWrote)
{
    TPagesDlg& dlg = shownWindow();
    dlg.activateWindow();
    // Focus changes reach the fields only in an active window, and the test relies on them while
    // moving from field to field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.PageControl1->setCurrentIndex(TPagesDlg::OptionsTab);
    OptionsPage& options = dlg.optionsPage();
    options.Edit4->setFocus();
    QTest::keyClicks(options.Edit4, "mail.test");
    options.Edit5->setFocus();
    QTest::keyClicks(options.Edit5, "Kim");
    QTest::keyClick(options.Edit5, Qt::Key_Tab);
    dlg.insultPage().RadioGroup2->setItemIndex(0);
    dlg.PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    // By now the handlers have stored server, name and trait, so Escape closes the window without
    // undoing them.
    QTest::keyClick(&dlg, Qt::Key_Escape);

    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(setting("Mail", "Server"), "mail.test");
    EXPECT_EQ(setting("Mail", "Name"), "Kim");
    EXPECT_EQ(setting("Config", "Intelligence"), "0");
    EXPECT_EQ(m_composer->Intelligence, 0);

    // Opening again shows what was kept and stays on the page last active.
    dlg.Show();
    // The first opening starts on the mail page; a later one keeps the page that was last in
    // front.
    EXPECT_EQ(dlg.PageControl1->currentIndex(), TPagesDlg::InsultTab);
    EXPECT_EQ(options.Edit4->text(), "mail.test");
}

TEST_F(TPagesDlgTest, PopUpsFollowTheBoxOnPageChangesAndTheIntervalOnOk)
{
    TPagesDlg& dlg = shownWindow();
    OptionsPage& options = dlg.optionsPage();
    options.CheckBox1->setChecked(true);
    // Ticking the box enables the field and fills in 5 as the interval.
    EXPECT_EQ(options.Edit2->text(), "5");
    EXPECT_TRUE(options.Edit2->isEnabled() && options.Label2->isEnabled());

    dlg.PageControl1->setCurrentIndex(TPagesDlg::OptionsTab);
    EXPECT_TRUE(m_timer->Enabled());
    // The tab change switches the timer on but leaves its interval alone: the field says 5, yet
    // the timer still has its 1000 ms from start-up.
    EXPECT_EQ(m_timer->Interval(), 1000);
    EXPECT_EQ(setting("Config", "Popups"), "1");

    options.Edit2->setText("7");
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    // The field counts in seconds and the timer in milliseconds, so 7 becomes 7000.
    EXPECT_EQ(m_timer->Interval(), 7000);
    EXPECT_TRUE(m_timer->Enabled());

    // A bad interval has saved everything else and keeps the timer as it was.
    dlg.Show();
    // The interval is converted after the other values are saved. The failed conversion must leave
    // the timer running at 7000 ms and the window open.
    options.Edit2->setText("soon");
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    EXPECT_EQ(m_errors, std::vector<std::string>{"'soon' is not a valid integer value"});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(m_timer->Interval(), 7000);
    EXPECT_TRUE(m_timer->Enabled());

    options.CheckBox1->setChecked(false);
    EXPECT_FALSE(options.Edit2->isEnabled());
    EXPECT_EQ(options.Edit2->text(), "soon");
    // Switching off works on a tab change even though the field still says "soon", so the interval
    // need not be valid for it.
    dlg.PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    EXPECT_FALSE(m_timer->Enabled());
    EXPECT_EQ(setting("Config", "Popups"), "2");
}

TEST_F(TPagesDlgTest, ShowingAVisibleWindowOnlyBringsItToTheFront)
{
    TPagesDlg& dlg = shownWindow();
    dlg.insultPage().Edit1->setText("Fred");
    // Changed behind the window's back: if Show() loaded the settings again, the field would read
    // "Bert" and the user's unsaved "Fred" would be lost.
    writeSetting("Config", "SubjectOption", "Bert");
    dlg.Show();
    EXPECT_EQ(dlg.insultPage().Edit1->text(), "Fred");
}

TEST_F(TPagesDlgTest, EnterConfirmsTheWindow)
{
    TPagesDlg& dlg = shownWindow();
    dlg.PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    dlg.insultPage().Edit1->setFocus();
    dlg.insultPage().Edit1->setText("Fred");
    // Return inside a text field acts as a click on OK, so the new name is saved and the window
    // closes.
    QTest::keyClick(dlg.insultPage().Edit1, Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(setting("Config", "SubjectOption"), "Fred");
}

TEST_F(TPagesDlgTest, StoredLockChecksTheLockBox)
{
    writeSetting("Bork", "Leeks", "11");
    // window() builds the dialog without showing it, so the box must already be set during
    // creation.
    EXPECT_TRUE(window().CheckBox2->isChecked());
}

TEST_F(TPagesDlgTest, ClickingIntoTheCustomCountChoosesIt)
{
    TPagesDlg& dlg = shownWindow();
    dlg.PageControl1->setCurrentIndex(TPagesDlg::OptionsTab);
    // The click selects the custom item but leaves the number in the field, so the count is still
    // the default 10.
    QTest::mouseClick(dlg.optionsPage().Edit3, Qt::LeftButton);
    EXPECT_EQ(dlg.optionsPage().RadioGroup6->ItemIndex(), OptionsPage::kCustomItem);
    EXPECT_EQ(dlg.NumGenerate(), 10);
}

TEST_F(TPagesDlgTest, ClickingTheInsultListChoosesSelectFromList)
{
    TPagesDlg& dlg = shownWindow();
    QTest::mouseClick(dlg.mailPage().ComboBox2->lineEdit(), Qt::LeftButton);
    EXPECT_EQ(dlg.mailPage().RadioGroup7->ItemIndex(), MailPage::kSelectFromList);
}

TEST_F(TPagesDlgTest, TabEntersARadioGroupAtItsChoiceAndArrowsMoveWithin)
{
    TPagesDlg& dlg = shownWindow();
    dlg.PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    InsultPage& page = dlg.insultPage();
    // Starts on the chosen button of the first group. From there one Tab per group must be enough,
    // which shows that the other buttons of a group are no tab stops.
    page.RadioGroup1->button(0)->setFocus();
    // Each group at its chosen item: Intelligence "Unintelligent", Weight "Above Average", ...
    const QWidget* const stops[] = {page.RadioGroup2->button(2), page.RadioGroup3->button(0),
                                    page.RadioGroup4->button(2), page.RadioGroup5->button(0), page.Edit1};
    for (const QWidget* stop : stops) {
        QTest::keyClick(dlg.focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(dlg.focusWidget(), stop) << stop->objectName().toStdString();
    }

    QTest::keyClick(page.RadioGroup2->button(2), Qt::Key_Up);
    EXPECT_EQ(page.RadioGroup2->ItemIndex(), 1);
    EXPECT_EQ(dlg.focusWidget(), page.RadioGroup2->button(1));
    QTest::keyClick(page.RadioGroup2->button(1), Qt::Key_Down);
    // The arrows wrap around: from item 2, Down leads to item 0. Focus and choice move together.
    QTest::keyClick(page.RadioGroup2->button(2), Qt::Key_Down);
    EXPECT_EQ(page.RadioGroup2->ItemIndex(), 0);
    // Goes back and enters the group again, since its tab stop must have followed the choice from
    // item 2 to item 0.
    page.RadioGroup1->button(0)->setFocus();
    QTest::keyClick(dlg.focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(dlg.focusWidget(), page.RadioGroup2->button(0));
    // A group set from code moves its tab stop too.
    page.RadioGroup3->setItemIndex(2);
    QTest::keyClick(dlg.focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(dlg.focusWidget(), page.RadioGroup3->button(2));
}

class InsultListWidthTest : public TPagesDlgTest, public testing::WithParamInterface<int> {};

TEST_P(InsultListWidthTest, OpensAsWideAsItsLongestEntryWithinTheScreen)
{
    // The parameter is the number of w's, a wide letter: 60 gives an entry of 76 characters and
    // 2000 one of 2016.
    const std::string longest = "You are a " + std::string(static_cast<size_t>(GetParam()), 'w') + " man !";
    writeLines("insults.isl", {"You are a dim man !", longest});
    TPagesDlg& dlg = shownWindow();
    QComboBox& list = *dlg.mailPage().ComboBox2;
    list.showPopup();
    const QWidget* popup = list.view()->window();
    ASSERT_TRUE(popup->isVisible());
    const QRect screen = list.screen()->availableGeometry();
    // Measured with the font of the list itself, as the box may use a different one.
    const int needed = list.view()->fontMetrics().horizontalAdvance(QString::fromStdString(longest));
    // An entry wider than the screen cannot be shown in full, so the demand is capped: on a screen
    // 800 pixels wide the view must offer at least 760.
    EXPECT_GE(list.view()->viewport()->width(), std::min(needed, screen.width() - 40));
    EXPECT_LE(popup->width(), screen.width());
    // A popup of permitted width could still hang over an edge, so its position is checked as
    // well.
    EXPECT_TRUE(screen.contains(popup->geometry())) << popup->geometry().x() << "," << popup->geometry().width();
    list.hidePopup();
}

// One insult longer than the box, one longer than the screen.
INSTANTIATE_TEST_SUITE_P(Lengths, InsultListWidthTest, testing::Values(60, 2000));

struct Outcome {
    const char* name;
    QString text;
};

void PrintTo(const Outcome& c, std::ostream* os)
{
    *os << c.name;
}

class OutcomeLineTest : public TPagesDlgTest, public testing::WithParamInterface<Outcome> {};

TEST_P(OutcomeLineTest, NeverChangesTheWindowsSize)
{
    TPagesDlg& dlg = shownWindow();
    // Handles layout requests still waiting from the opening, so that the sizes noted next are
    // settled ones.
    QApplication::sendPostedEvents();
    const QSize size = dlg.size();
    const QSize minimum = dlg.minimumSizeHint();
    QLabel& outcome = *dlg.mailPage().Label10;
    outcome.setText(GetParam().text);
    QApplication::sendPostedEvents();
    // A new text asks for a new layout at a later time. Handling the events and activating the
    // layout brings on a change of size now, before the comparison.
    dlg.layout()->activate();
    EXPECT_EQ(dlg.size(), size);
    EXPECT_EQ(dlg.minimumSizeHint(), minimum);
    EXPECT_EQ(dlg.minimumSize(), dlg.layout()->totalMinimumSize());
    EXPECT_LE(dlg.minimumSize().width(), size.width());

    // The text wraps within the page and is cut at its last line; the tooltip holds all of it.
    const QStringList lines = static_cast<OutcomeLabel&>(outcome).shownLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_LE(lines.size(), OutcomeLabel::kLines);
    for (const QString& line : lines)
        EXPECT_LE(outcome.fontMetrics().horizontalAdvance(line), outcome.contentsRect().width()) << line.toStdString();
    // U+2026 is the ellipsis. The three texts are long enough to be cut, so the last line shown
    // must end in it.
    EXPECT_TRUE(lines.constLast().endsWith(QChar(0x2026)));
    // Sends the help event directly instead of hovering, which would depend on the tooltip delay.
    // The tooltip text is shared by the whole application, so it is hidden again afterwards.
    QHelpEvent help(QEvent::ToolTip, {5, 5}, outcome.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&outcome, &help);
    EXPECT_EQ(QToolTip::text(), GetParam().text);
    QToolTip::hideText();
}

// The phrase has 27 characters, so 19 copies make 513, the fewest that reach the 500 kept here.
const QString kReplyWords = QStringLiteral("554 5.7.1 Message refused: ").repeated(19).left(500);

// Three ways to overflow: words that wrap at blanks, one word of 500 letters with no place to
// break, and 36 short lines with their own line ends.
INSTANTIATE_TEST_SUITE_P(Texts, OutcomeLineTest,
                         testing::Values(Outcome{"Words", kReplyWords}, Outcome{"OneWord", QString(500, u'x')},
                                         Outcome{"Lines", QStringLiteral("554 refused\r\n").repeated(36)}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
