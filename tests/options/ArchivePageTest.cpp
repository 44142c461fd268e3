/*
 * Drives the archive tab of the options window with mouse and key events and checks the outcome in
 * the rows shown, in the bytes of insults.isl and in the messages gathered in m_errors. The page
 * tests enter through archiveShown(), so starting lines are written to the file before that call.
 * The model tests leave the window out and step an ArchiveModel through refresh() by hand while
 * the file under it grows, is replaced, shrinks or disappears. A run of Generate handles events
 * while it works, which is why the tests that stop one do so from a QTimer set up before the run
 * starts.
 */
#include "OptionsFixture.h"

#include "engine/EngineErrors.h"
#include "options/ArchiveModel.h"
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
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace std::string_literals;

namespace {

class ArchivePageTest : public OptionsFixture {
protected:
    // Shows the window first and picks the tab second. The rows are there when this returns:
    // callers check count() straight away, with no wait for the event loop.
    ArchivePage& archiveShown()
    {
        TPagesDlg& dlg = shownWindow();
        dlg.PageControl1->setCurrentIndex(TPagesDlg::ArchiveTab);
        return dlg.archivePage();
    }
};

TEST_F(ArchivePageTest, GenerateTenOnThreeLinesGivesThirteen)
{
    // Three lines here and the default of ten new ones make the 13 checked below. The check of
    // NumGenerate() pins that default, on which the bar and caption figures rest as well.
    writeLines("insults.isl", {"You are a dim man !", "You are a daft chap !", "You are a dense gent !"});
    ArchivePage& archive = archiveShown();
    ASSERT_EQ(archive.count(), 3);
    ASSERT_EQ(window().optionsPage().NumGenerate(), 10);
    int highest = 0;
    // The caption is compared at each step of the bar, so the window title has to be set before
    // the bar moves: when the bar reaches 4 the title must already read "Generating insults... 4
    // of 10". Value 0 is passed over because the bar goes back to 0 when the run is over.
    QObject::connect(archive.ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
        highest = std::max(highest, value);
        if (value > 0) {
            EXPECT_EQ(window().windowTitle(), QString("Generating insults... %1 of 10").arg(value));
        }
    });
    QTest::mouseClick(archive.Button2, Qt::LeftButton);

    // The text after << is built only when the check fails, so front() is not called on an empty
    // list.
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    const auto lines = readLines("insults.isl");
    ASSERT_EQ(lines.size(), 13u);
    ASSERT_EQ(archive.count(), 13);
    // New insults go to the end: the last row is the last line of the file, and row 0 is still the
    // line written at the start.
    EXPECT_EQ(archive.lineAt(12).toStdString(), lines.back());
    EXPECT_EQ(archive.lineAt(0), "You are a dim man !");
    // The bar is back at 0 by the time the click returns, so the peak of 10 can only be seen
    // through the value noted by the lambda.
    EXPECT_EQ(highest, 10);
    EXPECT_EQ(archive.ProgressBar1->value(), 0);
    EXPECT_EQ(window().windowTitle(), "Options");
}

// How a user stops a run: the Generate button, now "Cancel", or Esc.
enum class Stop { CancelButton, Escape };

// GoogleTest finds PrintTo through the namespace of its argument and uses it to print the
// parameter in a failure message. It has to stay in the same namespace as Stop.
void PrintTo(Stop stop, std::ostream* os)
{
    *os << (stop == Stop::Escape ? "Escape" : "CancelButton");
}

class GenerateStopTest : public ArchivePageTest, public testing::WithParamInterface<Stop> {};

TEST_P(GenerateStopTest, AStoppedRunKeepsWhatItMadeAndDropsOtherClicks)
{
    // This one line is the one taken off when the timer counts the insults made. The custom count
    // of 10000 keeps the run going long enough for the timer to act at 100 and again at 200.
    writeLines("insults.isl", {"You are a dim man !"});
    ArchivePage& archive = archiveShown();
    TPagesDlg& dlg = window();
    dlg.optionsPage().RadioGroup6->setItemIndex(OptionsPage::kCustomItem);
    dlg.optionsPage().Edit3->setText("10000");
    archive.ProgressBar1->setValue(0);

    // A timer only ticks when the run lets the event loop go on.
    QTimer user;
    int ticks = 0;
    // Stays -1 until the stop is sent, then holds the number of insults in the file at that
    // moment.
    int madeAtStop = -1;
    QString caption;
    // Runs inside the generating run and measures progress by the lines already in the file. The
    // first tick that finds 100 or more notes the caption and clicks two other controls; a later
    // tick that finds 200 or more stops the run. The empty caption and the negative madeAtStop
    // make each step happen once. If the count jumps from 90 to 250 between two ticks, the clicks
    // still come first and the stop waits for the next tick.
    QObject::connect(&user, &QTimer::timeout, [&] {
        ++ticks;
        const int made = static_cast<int>(readLines("insults.isl").size()) - 1;
        if (made >= 100 && caption.isEmpty()) {
            caption = dlg.windowTitle();
            // Clicks meant for other controls meanwhile are dropped, not run afterwards.
            QTest::mouseClick(archive.Button3, Qt::LeftButton);
            // Had this click counted, the window would be closed and the isVisible() check below
            // would fail. Had the one on Button3 counted, the archive would have been emptied and
            // its first line lost.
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
    // The click does not return until the run has ended, so the checks after it see the finished
    // state without waiting.
    QTest::mouseClick(archive.Button2, Qt::LeftButton);
    user.stop();

    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    // Shows that the timer got as far as sending the stop, without which the checks below would
    // say nothing about stopping.
    ASSERT_GE(madeAtStop, 200);
    EXPECT_GT(ticks, 2);
    EXPECT_TRUE(caption.startsWith("Generating insults... ")) << caption.toStdString();
    // The caption groups the digits, though Edit3 was given a plain 10000.
    EXPECT_TRUE(caption.endsWith(" of 10,000")) << caption.toStdString();
    // Stopped after the insult being made, with everything made so far kept and shown.
    const auto lines = readLines("insults.isl");
    // The bound is the starting line, the insults counted when the stop was sent, and one more
    // that was being made then: for a stop at 200 that is 1 + 200 + 1 = 202 lines.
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
    // The archive starts without lines here, so an empty file after the click shows that the count
    // was turned down before the first insult was made.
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
    // Clearing leaves the file in place with no bytes in it. A removed file would make file_size()
    // throw.
    EXPECT_EQ(std::filesystem::file_size(wordPath("insults.isl")), 0u);

    TPagesDlg& dlg = window();
    dlg.PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    // This button makes one insult and adds it to the archive. A count of one, not three, shows
    // that the two cleared lines did not come back.
    QTest::mouseClick(dlg.insultPage().Button1, Qt::LeftButton);
    dlg.PageControl1->setCurrentIndex(TPagesDlg::ArchiveTab);
    ASSERT_EQ(archive.count(), 1);
    EXPECT_EQ(archive.lineAt(0), dlg.insultPage().Label1->text());
}

TEST_F(ArchivePageTest, CopyPutsTheSelectedLineOnTheClipboard)
{
    writeLines("insults.isl", {"You are a dim man !", "You are a daft chap !"});
    ArchivePage& archive = archiveShown();
    // Row 1 is used because row 0 is already the current one when the page is shown, and copying
    // that would not show that setCurrentRow() had worked.
    archive.setCurrentRow(1);
    QTest::mouseClick(archive.Button4, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "You are a daft chap !");
}

TEST_F(ArchivePageTest, CopyWithNoSelectionFailsAndLeavesTheClipboard)
{
    // Text put there beforehand lets the last check tell a clipboard left alone from one that was
    // emptied.
    QGuiApplication::clipboard()->setText("kept");
    ArchivePage& archive = archiveShown();
    ASSERT_EQ(archive.count(), 0);
    EXPECT_FALSE(archive.Button4->isEnabled());
    // A disabled button ignores mouse clicks, so the window's handler is called directly with
    // Button4 as its sender. The error it raises inside callGuarded() ends up in m_errors.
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

    // Row 1 is chosen so that a selection falling back to row 0 would be noticed. The insult page
    // then adds a third line, and both the current row and the copied text must still be those of
    // the second.
    archive.setCurrentRow(1);
    window().PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    QTest::mouseClick(window().insultPage().Button1, Qt::LeftButton);
    window().PageControl1->setCurrentIndex(TPagesDlg::ArchiveTab);
    ASSERT_EQ(archive.count(), 3);
    EXPECT_EQ(archive.currentRow(), 1);
    QTest::mouseClick(archive.Button4, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "You are a daft chap !");

    // Losing the selection is enough to disable Button4, and emptying the archive afterwards must
    // not enable it again.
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

    // The prompt takes the place of the file dialog: an empty optional means that the user
    // cancelled, a string is the path to write to.
    archive.setSavePrompt([](QWidget*) { return std::optional<std::string>(); });
    QTest::mouseClick(archive.Button5, Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(target));

    archive.setSavePrompt([&](QWidget*) { return std::optional<std::string>(target); });
    QTest::mouseClick(archive.Button5, Qt::LeftButton);
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    // Raw bytes are compared so that the line ends count. Each line is closed by CR LF, the last
    // one included.
    EXPECT_EQ(readBytes(target), "You are a dim man !\r\nHe is a daft chap !\r\n");
}

TEST_F(ArchivePageTest, AFileThatCannotBeCreatedIsReported)
{
    ArchivePage& archive = archiveShown();
    // The folder in this path is not created, so opening the file for writing fails.
    const std::string target = m_dir.filePath("no-such-folder/saved.txt").toStdString();
    archive.setSavePrompt([&](QWidget*) { return std::optional<std::string>(target); });
    QTest::mouseClick(archive.Button5, Qt::LeftButton);
    EXPECT_EQ(m_errors, std::vector<std::string>{"Cannot create file " + target});
}

struct ShownCase {
    const char* name;
    // A std::string and not a char pointer, so that a case can hold NUL bytes.
    std::string content;
    QStringList shown;
};

void PrintTo(const ShownCase& c, std::ostream* os)
{
    *os << c.name;
}

// CR LF, a lone CR and a lone LF each end one line, so LF followed by CR makes two ends with an
// empty row between them. An end closes its line and opens no further row, and text after the last
// end is a row as well. Latin-1 is recognised line by line: C3 A9 and E9 in one file both show as
// the same letter. The s suffix on the last case keeps the NUL bytes, at which a plain literal
// would be cut off.
const ShownCase kShownCases[] = {
    {"CrLf", "a\r\nb\r\n", {"a", "b"}},
    {"Lf", "a\nb\n", {"a", "b"}},
    {"Cr", "a\rb\r", {"a", "b"}},
    {"LfCrIsTwoEnds", "a\n\rb", {"a", "", "b"}},
    {"EmptyLines", "\r\n\r\nc\r\n", {"", "", "c"}},
    {"LastLineWithoutEnd", "a\r\nb", {"a", "b"}},
    {"Empty", "", {}},
    {"Latin1", "caf\xE9 cr\xE8me\r\nna\xEFve\r\n", {"caf\u00E9 cr\u00E8me", "na\u00EFve"}},
    {"Utf8BesideLatin1", "caf\xC3\xA9\r\ncaf\xE9\r\n", {"caf\u00E9", "caf\u00E9"}},
    // What a failed write on a full disk once left: the lines after it still show.
    {"NulRun", "a\r\n\0\0\0\0b\r\nc\r\n"s, {"a", "b", "c"}},
};

class ArchiveModelShows : public OptionsFixture, public testing::WithParamInterface<ShownCase> {};

TEST_P(ArchiveModelShows, EachLineAsTheGuiShowsText)
{
    writeBytes(wordPath("insults.isl"), GetParam().content);
    ArchiveModel model(wordPath("insults.isl"));
    model.refresh();
    QStringList shown;
    // Rows are fetched through data() with its default display role, the way a list view asks for
    // them. These files are small enough for a single refresh() to read them whole.
    for (int row = 0; row < model.rowCount(); ++row)
        shown << model.data(model.index(row)).toString();
    EXPECT_EQ(shown, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Files, ArchiveModelShows, testing::ValuesIn(kShownCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ArchiveModelTest : public OptionsFixture {
protected:
    void append(const std::string& bytes)
    {
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before the next refresh() looks.
        std::ofstream(wordPath("insults.isl"), std::ios::binary | std::ios::app) << bytes;
    }
    static QStringList rows(const ArchiveModel& model)
    {
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown << model.lineText(row);
        return shown;
    }
};

TEST_F(ArchiveModelTest, PicksUpLinesAppendedWhileShown)
{
    writeBytes(wordPath("insults.isl"), "one\r\ntwo\r\n");
    ArchiveModel model(wordPath("insults.isl"));
    model.refresh();
    // The spies are set up after the first refresh(), so they count only what the later ones
    // announce.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    ASSERT_EQ(rows(model), (QStringList{"one", "two"}));

    // Another writer's half line, then the rest of it; a CR LF split over two writes is one end.
    append("thr");
    model.refresh();
    EXPECT_EQ(rows(model), (QStringList{"one", "two", "thr"}));
    append("ee\r");
    model.refresh();
    append("\nfour\r\n");
    model.refresh();
    EXPECT_EQ(rows(model), (QStringList{"one", "two", "three", "four"}));
    // One insertion is for the row "thr" and one for "four". Completing "thr" to "three" changes
    // row 2 and adds none, and the LF that arrives by itself belongs to the CR before it, so no
    // empty row appears.
    EXPECT_EQ(inserted.count(), 2);
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 2);
    // With nothing new in the file nothing more may be announced. A reset would also make a view
    // lose its selection.
    model.refresh();
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(ArchiveModelTest, ReadsABigFileInStepsAndEveryBlockRight)
{
    std::string content;
    const int lines = 20000;
    for (int i = 0; i < lines; ++i)
        content += "He is a dim bloke number " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
    writeBytes(wordPath("insults.isl"), content);
    ArchiveModel model(wordPath("insults.isl"));
    model.refresh();
    // The first part at once, so that the first screen shows; the rest through the event loop.
    EXPECT_GT(model.rowCount(), 100);
    EXPECT_LT(model.rowCount(), lines);
    EXPECT_TRUE(model.reading());
    // Waiting here runs the event loop, which the model needs to read the rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.reading(); }, 10000));
    ASSERT_EQ(model.rowCount(), lines);
    // Each line carries its own row number, so a row taken from the wrong place in the file shows
    // itself.
    for (const int row : {0, 63, 64, 65, 127, 128, 12345, lines - 1})
        EXPECT_EQ(model.lineText(row), QString("He is a dim bloke number %1").arg(row)) << row;
    // Rows 10000 to 19999 tie for the longest text, with five digits each, and the first of them
    // is the one given.
    EXPECT_EQ(model.longestRow(), 10000);
}

TEST_F(ArchiveModelTest, AReplacedOrShortenedFileIsShownAfresh)
{
    writeBytes(wordPath("insults.isl"), "one\r\ntwo\r\n");
    ArchiveModel model(wordPath("insults.isl"));
    model.refresh();
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // As Clear and any editor that saves by rename do it.
    const std::string other = wordPath("other.isl");
    writeBytes(other, "new\r\n");
    std::filesystem::rename(other, wordPath("insults.isl"));
    model.refresh();
    EXPECT_EQ(rows(model), QStringList{"new"});
    // Cut shorter in place.
    writeBytes(wordPath("insults.isl"), "one\r\ntwo\r\n");
    model.refresh();
    // Five bytes are exactly "one" and its CR LF, so the cut falls on a line end and leaves one
    // whole row.
    std::filesystem::resize_file(wordPath("insults.isl"), 5);
    model.refresh();
    EXPECT_EQ(rows(model), QStringList{"one"});
    EXPECT_EQ(reset.count(), 2);
}

TEST_F(ArchiveModelTest, AMissingOrOddFileRaisesAndKeepsTheRows)
{
    writeBytes(wordPath("insults.isl"), "one\r\n");
    ArchiveModel model(wordPath("insults.isl"));
    model.refresh();
    std::filesystem::remove(wordPath("insults.isl"));
    EXPECT_THROW(model.refresh(), EFOpenError);
    EXPECT_EQ(rows(model), QStringList{"one"});
    // An ordinary open for reading on a FIFO waits until a writer turns up, so refresh() has to
    // turn it down or the test would hang. The try block is used so that the message can be
    // compared as well as the type.
    ASSERT_EQ(::mkfifo(wordPath("insults.isl").c_str(), 0600), 0);
    try {
        model.refresh();
        ADD_FAILURE() << "a FIFO was read";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(error.what(), "Cannot open file " + wordPath("insults.isl"));
    }
}

// Where the focus is when Alt+G starts a run: it is there again when Esc has stopped it.
enum class FocusAt { List, Generate, Copy };

void PrintTo(FocusAt at, std::ostream* os)
{
    *os << (at == FocusAt::List ? "List" : at == FocusAt::Generate ? "Generate" : "Copy");
}

class GenerateFocusTest : public ArchivePageTest, public testing::WithParamInterface<FocusAt> {};

TEST_P(GenerateFocusTest, StaysWhereItWasAfterAltGAndEsc)
{
    writeLines("insults.isl", {"You are a dim man !"});
    ArchivePage& archive = archiveShown();
    TPagesDlg& dlg = window();
    // Qt reports a focus widget only for the active window, so the window must be active before
    // the focus is set and compared.
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.optionsPage().RadioGroup6->setItemIndex(OptionsPage::kCustomItem);
    dlg.optionsPage().Edit3->setText("10000");
    // The cast gives the branches a common type, since the list and the buttons are of different
    // classes. Button4 can take the focus because the line written above is selected when the page
    // is shown, which enables it.
    QWidget* const focus = GetParam() == FocusAt::List       ? static_cast<QWidget*>(archive.ListBox1)
                           : GetParam() == FocusAt::Generate ? archive.Button2
                                                             : archive.Button4;
    focus->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == focus; }));
    // Esc once the run has made a few insults: the key's click comes a moment after the key.
    QTimer stop;
    bool stopped = false;
    // Waits for a run that has reached at least 5. The timer is stopped before the key is sent, so
    // Esc goes out once even if handling it lets more events in. The key goes to whatever has the
    // focus at that moment, as a real one would, and that need not be the widget focused at the
    // start.
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (!archive.generating() || archive.ProgressBar1->value() < 5)
            return;
        stop.stop();
        stopped = true;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    stop.start(5);
    QTest::keyClick(&dlg, Qt::Key_G, Qt::AltModifier);
    // Alt+G may return before the run has begun, so generating() being false would not be enough
    // by itself: the Esc must have been sent too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped && !archive.generating(); }, 20000));
    // Lets events still queued at the end of the run take effect before the focus is compared.
    QApplication::processEvents();
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_GT(archive.count(), 1);
    EXPECT_EQ(QApplication::focusWidget(), focus)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
}

INSTANTIATE_TEST_SUITE_P(Widgets, GenerateFocusTest, testing::Values(FocusAt::List, FocusAt::Generate, FocusAt::Copy));

} // namespace
