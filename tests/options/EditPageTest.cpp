/*
 * Drives the word list editor, where a chooser picks a pair of .isl files and each of two memos
 * edits one of them. The tests change a memo, a file on disk or both, then bring about a save by
 * changing the category, leaving the tab, pressing OK or calling saveMemos(), and compare files
 * and memos afterwards. A list the user left alone is not written, one changed on both sides goes
 * through the conflict prompt, and one that is not text is shown read-only. The fixture supplies
 * the word folder with its starting lists and gathers error messages in m_errors.
 */
#include "OptionsFixture.h"

#include "tests/support/TempFolder.h"

#include "options/EditPage.h"
#include "options/TPagesDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace {

using Lines = std::vector<std::string>;

// The chooser's index and the two files that the memos must then show.
struct Category {
    int item;
    const char* upper;
    const char* lower;
};

void PrintTo(const Category& c, std::ostream* os)
{
    *os << c.item << " " << c.upper << "/" << c.lower;
}

class EditPageTest : public OptionsFixture {
protected:
    EditPage& editShown()
    {
        TPagesDlg& dlg = shownWindow();
        dlg.PageControl1->setCurrentIndex(TPagesDlg::EditTab);
        return dlg.editPage();
    }
    static Lines upper(EditPage& page) { return EditPage::memoEntries(*page.Memo1); }
    static Lines lower(EditPage& page) { return EditPage::memoEntries(*page.Memo2); }
};

class EditCategoryTest : public EditPageTest, public testing::WithParamInterface<Category> {};

TEST_P(EditCategoryTest, ACategoryShowsItsTwoListsAndSavesTheOnesBefore)
{
    EditPage& page = editShown();
    ASSERT_EQ(page.upperFile(), "male.isl");
    // Item 2, the fat and skinny pair, is edited and then left, so it is not among the categories
    // the test is run with.
    page.ComboBox1->setCurrentIndex(2);
    page.Memo1->setPlainText(page.Memo1->toPlainText() + "\nbeefy");
    page.Memo2->setPlainText("");

    page.ComboBox1->setCurrentIndex(GetParam().item);
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_EQ(readLines("fat.isl"), (Lines{"plump", "round", "chubby", "tubby", "beefy"}));
    // An emptied memo is saved as a file of no bytes, not as one empty line.
    EXPECT_EQ(readBytes(wordPath("skinny.isl")), "");
    EXPECT_EQ(page.upperFile(), GetParam().upper);
    EXPECT_EQ(page.lowerFile(), GetParam().lower);
    EXPECT_EQ(upper(page), readLines(GetParam().upper));
    EXPECT_EQ(lower(page), readLines(GetParam().lower));
}

INSTANTIATE_TEST_SUITE_P(Categories, EditCategoryTest,
                         testing::Values(Category{0, "male.isl", "female.isl"}, Category{1, "stupid.isl", "smart.isl"},
                                         Category{3, "ugly.isl", "good.isl"}));

TEST_F(EditPageTest, UnknownTypedCategorySavesTheMemosAndLoadsNothing)
{
    EditPage& page = editShown();
    page.Memo1->setPlainText("guy\nfellow\n");
    // The keys go in behind the "Gender" already there, which makes "Genderish", a text that names
    // no category.
    QTest::keyClicks(page.ComboBox1->lineEdit(), "ish");
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_EQ(page.ComboBox1->currentText(), "Genderish");
    // The line break that closes the text set above makes no third entry.
    EXPECT_EQ(readLines("male.isl"), (Lines{"guy", "fellow"}));
    EXPECT_EQ(upper(page), (Lines{"guy", "fellow"}));
    EXPECT_EQ(page.upperFile(), "male.isl");
}

TEST_F(EditPageTest, AFailedLowerLoadChangesNothing)
{
    EditPage& page = editShown();
    // With the lower file gone the second of the two loads fails. If the upper list were put in
    // place before that was known, the page would be left with one list from each category.
    std::filesystem::remove(wordPath("skinny.isl"));
    page.ComboBox1->setCurrentIndex(2);
    EXPECT_EQ(m_errors, Lines{"Cannot open file " + wordPath("skinny.isl")});
    EXPECT_EQ(page.upperFile(), "male.isl");
    EXPECT_EQ(upper(page), readLines("male.isl"));

    // A later save still writes each memo to its own file.
    page.Memo1->setPlainText("guy\n");
    page.ComboBox1->setCurrentIndex(0);
    EXPECT_EQ(readLines("male.isl"), Lines{"guy"});
    // Had the page kept the new name for its upper list, "guy" would have been saved here.
    EXPECT_EQ(readLines("fat.isl"), (Lines{"plump", "round", "chubby", "tubby"}));
}

TEST_F(EditPageTest, AWrappedEntryIsSavedAsOneLine)
{
    // Too long for one line of the memo and without a blank to break at, so the entry takes up
    // several lines on screen yet must stay one in the file. The literals below are broken after
    // \xA0 because the b of "break" would otherwise be read as a digit of the escape.
    const std::string longEntry(400, 'x');
    // A no-break space and a line separator stay what they are: no blank, no second entry.
    const Lines entries{longEntry,
                        "no\xC2\xA0"
                        "break",
                        "line\xE2\x80\xA8"
                        "separator",
                        "round"};
    writeLines("fat.isl", entries);
    EditPage& page = editShown();
    page.ComboBox1->setCurrentIndex(2);
    page.ComboBox1->setCurrentIndex(3);
    EXPECT_EQ(readLines("fat.isl"), entries);
}

TEST_F(EditPageTest, APageChangeSavesTheMemos)
{
    TPagesDlg& dlg = shownWindow();
    dlg.editPage().Memo2->setPlainText("gal\n\nmadam");
    dlg.PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    // A page change keeps the empty entry in the middle. It is OK that drops empty entries, as
    // OkLeavesAGenderListThatIsNoText shows for the other gender list.
    EXPECT_EQ(readLines("female.isl"), (Lines{"gal", "", "madam"}));
}

struct TypedEnd {
    const char* name;
    const char* keys; // typed at the end of the fat list: R for Return, other characters as they are
    Lines saved;
};

void PrintTo(const TypedEnd& c, std::ostream* os)
{
    *os << c.name;
}

class EditEndTest : public EditPageTest, public testing::WithParamInterface<TypedEnd> {};

TEST_P(EditEndTest, ALineBreakAtTheEndAddsNoEntry)
{
    EditPage& page = editShown();
    page.ComboBox1->setCurrentIndex(2);
    page.Memo1->setFocus();
    // Ctrl+End puts the cursor behind "tubby", the last entry, so the keys that follow are typed
    // at the very end.
    QTest::keyClick(page.Memo1, Qt::Key_End, Qt::ControlModifier);
    // Goes through the string up to its closing NUL: "RlargeR" is Return, the five letters of
    // "large", and Return again.
    for (const char* key = GetParam().keys; *key; ++key) {
        if (*key == 'R')
            QTest::keyClick(page.Memo1, Qt::Key_Return);
        else
            QTest::keyClicks(page.Memo1, QString(QChar::fromLatin1(*key)));
    }
    shownWindow().PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_EQ(readLines("fat.isl"), GetParam().saved);
}

// The first break at the end only closes the last entry; a second one closes an empty entry. So
// "R" leaves the four words as they are, "RlargeR" saves five entries with "large" last, and "RR"
// saves five with an empty one last.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditEndTest,
    testing::Values(TypedEnd{"Nothing", "", {"plump", "round", "chubby", "tubby"}},
                    TypedEnd{"Return", "R", {"plump", "round", "chubby", "tubby"}},
                    TypedEnd{"ReturnWord", "Rlarge", {"plump", "round", "chubby", "tubby", "large"}},
                    TypedEnd{"ReturnWordReturn", "RlargeR", {"plump", "round", "chubby", "tubby", "large"}},
                    TypedEnd{"TwoReturns", "RR", {"plump", "round", "chubby", "tubby", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// How another program changes a list while the window runs.
struct OutsideEdit {
    // Becomes part of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    // Is given the full path of the list and has to leave ZZEXTERNAL as one more line at its end,
    // since the test expects it after the five starting words.
    std::function<void(const std::string& path)> edit;
};

void PrintTo(const OutsideEdit& c, std::ostream* os)
{
    *os << c.name;
}

// Both leave the same bytes by different routes: the first rewrites the file under its name, the
// second puts another file in its place, which a page holding on to the old file would miss.
const OutsideEdit kOutsideEdits[] = {
    {"Appends", [](const std::string& path) { writeBytes(path, readBytes(path) + "ZZEXTERNAL\r\n"); }},
    // As editors that write a new file and rename it over the old one.
    {"SavesByRename",
     [](const std::string& path) {
         // The new file is made beside the old one because a rename works only within one file
         // system.
         const std::string fresh = path + ".new";
         writeBytes(fresh, readBytes(path) + "ZZEXTERNAL\r\n");
         std::filesystem::rename(fresh, path);
     }},
};

class EditOutsideTest : public EditPageTest, public testing::WithParamInterface<std::tuple<OutsideEdit, bool>> {};

// A list the user did not touch is never written: the other program's edit stays, after a page
// change and after OK, and the memo shows it once the page is shown again.
TEST_P(EditOutsideTest, AnUntouchedListKeepsTheEditAndShowsIt)
{
    const auto& [outside, closedBefore] = GetParam();
    EditPage& page = editShown();
    TPagesDlg& dlg = shownWindow();
    if (closedBefore)
        dlg.hide();
    outside.edit(wordPath("male.isl"));
    const Lines expected{"man", "fellow", "chap", "bloke", "gent", "ZZEXTERNAL"};
    // When the window was hidden during the edit, showing it again must bring the memo up to date
    // by itself, before any page change has had a chance to.
    if (closedBefore) {
        shownWindow();
        EXPECT_EQ(upper(page), expected);
    }
    dlg.PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    EXPECT_EQ(readLines("male.isl"), expected);
    dlg.PageControl1->setCurrentIndex(TPagesDlg::EditTab);
    EXPECT_EQ(upper(page), expected);
    // Pressing OK saves too, so it is one more point at which an old memo text could overwrite the
    // other program's line.
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_EQ(readLines("male.isl"), expected);
    EXPECT_EQ(upper(page), expected);
}

// Two kinds of edit with the window open or closed make four tests, with names such as
// AppendsWithTheWindowOpen.
INSTANTIATE_TEST_SUITE_P(Editors, EditOutsideTest, testing::Combine(testing::ValuesIn(kOutsideEdits), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "WithTheWindowClosed" : "WithTheWindowOpen");
                         });

// For ReloadTheirs and KeepMine the file and the memo end up alike. Cancel is the one answer after
// which they differ: the disk keeps "theirs" and the memo keeps "mine", so neither text is lost.
struct ConflictCase {
    const char* name;
    EditPage::Conflict answer;
    Lines file; // male.isl after the page change
    Lines memo; // the upper memo then
};

void PrintTo(const ConflictCase& c, std::ostream* os)
{
    *os << c.name;
}

class EditConflictTest : public EditPageTest, public testing::WithParamInterface<ConflictCase> {};

// A list changed here and on disk is never saved over silently: the user is asked, once.
TEST_P(EditConflictTest, AListChangedHereAndOnDiskAsks)
{
    EditPage& page = editShown();
    std::vector<std::string> asked;
    // Takes the place of the message box, which would wait for a user, and notes each question.
    // The comparison of asked below then shows that there was one question and that it was about
    // the upper list.
    page.setConflictPrompt([&](QWidget*, const std::string& file) {
        asked.push_back(file);
        return GetParam().answer;
    });
    page.Memo1->setPlainText("mine");
    writeLines("male.isl", {"theirs"});
    shownWindow().PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_EQ(asked, Lines{wordPath("male.isl")});
    EXPECT_EQ(readLines("male.isl"), GetParam().file);
    EXPECT_EQ(upper(page), GetParam().memo);
    // Nobody changed the lower list, so it keeps its five words whatever was answered about the
    // upper one.
    EXPECT_EQ(readLines("female.isl"), (Lines{"woman", "lady", "dame", "lass", "gal"}));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, EditConflictTest,
    testing::Values(ConflictCase{"ReloadTheirs", EditPage::Conflict::ReloadTheirs, {"theirs"}, {"theirs"}},
                    ConflictCase{"KeepMine", EditPage::Conflict::KeepMine, {"mine"}, {"mine"}},
                    ConflictCase{"Cancel", EditPage::Conflict::Cancel, {"theirs"}, {"mine"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PromptButton {
    const char* text;
    EditPage::Conflict answer;
};

void PrintTo(const PromptButton& c, std::ostream* os)
{
    *os << c.text;
}

class EditPromptTest : public EditPageTest, public testing::WithParamInterface<PromptButton> {};

// The real question: a message box with the three answers, Cancel for Esc.
TEST_P(EditPromptTest, EachButtonGivesItsAnswer)
{
    EditPage& page = editShown();
    QString question;
    // askAboutConflict() does not return until the box is closed, so the answer is arranged
    // beforehand: the timer fires once the box's own event loop runs and finds it as the active
    // modal widget. Ampersands only mark the shortcut letter and are taken out of both texts
    // before they are compared.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        question = box->text();
        for (QAbstractButton* button : box->buttons())
            if (button->text().remove(u'&') == QString::fromLatin1(GetParam().text).remove(u'&')) {
                button->click();
                return;
            }
        ADD_FAILURE() << "no button " << GetParam().text;
        // Closes the box even when no button matched, since askAboutConflict() would otherwise
        // wait for an answer for good.
        box->done(0);
    });
    EXPECT_EQ(EditPage::askAboutConflict(&page, wordPath("male.isl")), GetParam().answer);
    EXPECT_EQ(question.toStdString(), wordPath("male.isl") + " was changed on disk since it was shown here.");
}

INSTANTIATE_TEST_SUITE_P(Buttons, EditPromptTest,
                         testing::Values(PromptButton{"&Reload theirs", EditPage::Conflict::ReloadTheirs},
                                         PromptButton{"&Keep mine", EditPage::Conflict::KeepMine},
                                         PromptButton{"&Cancel", EditPage::Conflict::Cancel}),
                         [](const auto& info) {
                             // Ampersands and blanks may not stand in a test name: "&Reload
                             // theirs" becomes "Reloadtheirs".
                             return QString::fromLatin1(info.param.text).remove(u'&').remove(u' ').toStdString();
                         });

TEST_F(EditPageTest, ACancelledSaveKeepsTheCategoryAndTheWindow)
{
    EditPage& page = editShown();
    TPagesDlg& dlg = shownWindow();
    int asked = 0;
    page.setConflictPrompt([&](QWidget*, const std::string&) {
        ++asked;
        return EditPage::Conflict::Cancel;
    });
    page.Memo2->setPlainText("mine");
    writeLines("female.isl", {"theirs"});
    page.ComboBox1->setCurrentIndex(2);
    // The chooser has already moved to item 2 when the question is asked, so after Cancel the page
    // has to move it back to match the lists it still shows.
    EXPECT_EQ(page.ComboBox1->currentIndex(), 0);
    EXPECT_EQ(page.lowerFile(), "female.isl");
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    // One question for the category and one for OK. Moving the chooser back must not ask a third
    // time.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(lower(page), Lines{"mine"});
    EXPECT_EQ(readLines("female.isl"), Lines{"theirs"});
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
}

// Two programs over one word folder: each saves only what its user changed, and asks before
// writing over the other's save.
TEST_F(EditPageTest, TwoProgramsInOneFolderKeepEachOthersEdits)
{
    EditPage& first = editShown();
    // This page stands for the other program. It sits in no window that would load it on being
    // shown, so showFiles() is called by hand.
    EditPage second(m_words);
    second.showFiles("male.isl", "female.isl");
    std::vector<std::string> asked;
    second.setConflictPrompt([&](QWidget*, const std::string& file) {
        asked.push_back(file);
        return EditPage::Conflict::ReloadTheirs;
    });

    first.Memo1->setPlainText("man\nfirst");
    ASSERT_TRUE(first.saveMemos());
    // The second page still holds the old text of male.isl, which the first has just saved. It
    // changed only its lower list, so it writes only that one and has nothing to ask about:
    // conflicts are judged for each list separately.
    second.Memo2->setPlainText("woman\nsecond");
    ASSERT_TRUE(second.saveMemos());
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(readLines("male.isl"), (Lines{"man", "first"}));
    EXPECT_EQ(readLines("female.isl"), (Lines{"woman", "second"}));

    // Now the second changes the list the first saved: asked, it takes the first's.
    second.Memo1->setPlainText("man\nsecond");
    // The save counts as done even though this page's text gives way: the file stays as the first
    // page wrote it and the memo takes over its two entries.
    ASSERT_TRUE(second.saveMemos());
    EXPECT_EQ(asked, Lines{wordPath("male.isl")});
    EXPECT_EQ(readLines("male.isl"), (Lines{"man", "first"}));
    EXPECT_EQ(EditPage::memoEntries(*second.Memo1), (Lines{"man", "first"}));
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
}

// A UTF-16 list (Notepad's "Unicode") is shown as its words and written back as it was.
TEST_F(EditPageTest, AUtf16ListRoundTrips)
{
    // Builds little-endian UTF-16: the mark FF FE, then each byte followed by a zero byte, so "m"
    // becomes 6D 00. This holds for characters up to FF, which covers the \xE7 used further down.
    const auto utf16 = [](const std::string& ascii) {
        std::string bytes = "\xFF\xFE";
        for (const char c : ascii)
            bytes += std::string{c, '\0'};
        return bytes;
    };
    const std::string original = utf16("man\r\nchap\r\nbloke\r\n");
    writeBytes(wordPath("male.isl"), original);
    EditPage& page = editShown();
    TPagesDlg& dlg = shownWindow();
    page.showFiles("male.isl", "female.isl");
    EXPECT_EQ(upper(page), (Lines{"man", "chap", "bloke"}));
    dlg.PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    dlg.PageControl1->setCurrentIndex(TPagesDlg::EditTab);
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    // Nothing was edited, so the mark, the two-byte characters and the line ends must all be as
    // they were.
    EXPECT_EQ(readBytes(wordPath("male.isl")), original);

    shownWindow();
    // The memo is given the letter as UTF-8, C3 A7, and the file must get it as E7 00. An edited
    // list therefore keeps the encoding and the CR LF ends it was read with.
    page.Memo1->setPlainText("man\nchap\nbloke\ngar\xC3\xA7on");
    dlg.PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    EXPECT_EQ(readBytes(wordPath("male.isl")), utf16("man\r\nchap\r\nbloke\r\ngar\xE7on\r\n"));
}

// A list that holds no text is refused with one message and never written, whatever is done.
TEST_F(EditPageTest, AListThatIsNoTextIsShownReadOnlyAndLeftAlone)
{
    // The length is passed because the bytes include NULs, at which a plain literal would end. The
    // literal is broken after \x7F because the E would otherwise count as another digit of the
    // escape.
    const std::string binary("\x7F"
                             "ELF\x02\x01\x01\0\0\0plump\r\n",
                             16);
    writeBytes(wordPath("fat.isl"), binary);
    EditPage& page = editShown();
    m_errors.clear(); // the composer's, which loads the trait lists on a page change
    page.ComboBox1->setCurrentIndex(2);
    const std::string message = "Cannot read file " + wordPath("fat.isl") + " as text";
    EXPECT_EQ(m_errors, Lines{message});
    EXPECT_TRUE(page.Memo1->isReadOnly());
    EXPECT_EQ(page.Memo1->placeholderText().toStdString(), message);
    EXPECT_FALSE(page.Memo2->isReadOnly());
    // A read-only memo ignores the keys, so this list does not count as changed and the page
    // change below leaves its bytes alone.
    QTest::keyClicks(page.Memo1, "typed");
    page.Memo2->setPlainText("bony");
    m_errors.clear();
    shownWindow().PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    EXPECT_EQ(readBytes(wordPath("fat.isl")), binary);
    // The lower list is still saved, although the upper one of the same category could not be
    // read.
    EXPECT_EQ(readLines("skinny.isl"), Lines{"bony"});
    // The composer refuses it as well, at each page change; the page does not say it again on
    // being shown.
    EXPECT_EQ(m_errors, Lines{message});
    m_errors.clear();
    shownWindow().PageControl1->setCurrentIndex(TPagesDlg::EditTab);
    EXPECT_EQ(m_errors, Lines{message});
}

// OK cleans the lists it can and leaves one that is no text as it is; the window closes.
TEST_F(EditPageTest, OkLeavesAGenderListThatIsNoText)
{
    const std::string binary("\0\0\x01\x02\r\n\r\nlass\r\n", 12);
    writeBytes(wordPath("female.isl"), binary);
    // The empty entry shows that the cleaning took place: it is gone after OK, although the other
    // gender list was refused.
    writeLines("male.isl", {"man", "", "chap"});
    TPagesDlg& dlg = shownWindow();
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    EXPECT_EQ(m_errors, Lines{"Cannot read file " + wordPath("female.isl") + " as text"});
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(readBytes(wordPath("female.isl")), binary);
    EXPECT_EQ(readLines("male.isl"), (Lines{"man", "chap"}));
    EXPECT_TRUE(dlg.editPage().Memo2->isReadOnly());
}

struct FailedSave {
    const char* name;
    bool edited;
    Lines errors; // after one page change; "@" stands for the list's path
};

void PrintTo(const FailedSave& c, std::ostream* os)
{
    *os << c.name;
}

class EditFailedSaveTest : public EditPageTest, public testing::WithParamInterface<FailedSave> {};

// A list that cannot be written is reported once, with the reason, and only when it was changed.
TEST_P(EditFailedSaveTest, SaysWhyOnceAndOnlyForAChangedList)
{
    EditPage& page = editShown();
    // The file can still be read, so the memo fills as usual and the last check can compare the
    // words; only writing is refused. File modes do not hold back the superuser, so the expected
    // error needs an ordinary account.
    ASSERT_EQ(::chmod(wordPath("male.isl").c_str(), 0444), 0);
    if (GetParam().edited)
        page.Memo1->setPlainText("guy");
    shownWindow().PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    // The word folder's path is not known when the cases are built, so the "@" in them is turned
    // into the full message here, on a copy.
    Lines expected = GetParam().errors;
    for (auto& error : expected)
        if (error == "@")
            error = "Cannot create file " + wordPath("male.isl") + ": Permission denied";
    EXPECT_EQ(m_errors, expected);
    EXPECT_EQ(readLines("male.isl"), (Lines{"man", "fellow", "chap", "bloke", "gent"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, EditFailedSaveTest,
                         testing::Values(FailedSave{"Untouched", false, {}}, FailedSave{"Edited", true, {"@"}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// At the window's normal size the warning that nothing can be undone is in view, without
// scrolling; the chooser has a label, and each editor is named by the list it shows.
TEST_F(EditPageTest, TheWarningIsInViewAndTheEditorsAreNamedByTheirLists)
{
    EditPage& page = editShown();
    // The tab's widget is a scroll area with the page inside it. Its viewport is the part of the
    // page that can be seen.
    auto* area = qobject_cast<QScrollArea*>(shownWindow().PageControl1->currentWidget());
    ASSERT_TRUE(area);
    // The label's corner is mapped to the viewport's coordinates, so contains() holds only if the
    // whole label is on screen at the present scroll position.
    const QRect warning(page.Label7->mapTo(area->viewport(), QPoint(0, 0)), page.Label7->size());
    EXPECT_TRUE(area->viewport()->rect().contains(warning))
        << warning.y() << "+" << warning.height() << " in " << area->viewport()->height();

    const auto* label = qobject_cast<QLabel*>(page.findChild<QLabel*>("categoryLabel"));
    ASSERT_TRUE(label);
    // The buddy is the widget that gets the focus when the label's shortcut is pressed.
    EXPECT_EQ(label->buddy(), page.ComboBox1);
    EXPECT_EQ(page.Memo1->accessibleName(), "male.isl");
    EXPECT_EQ(page.Memo2->accessibleName(), "female.isl");
    // The names read out by a screen reader have to follow the category, or they would go on
    // naming the pair shown before.
    page.ComboBox1->setCurrentIndex(2);
    EXPECT_EQ(page.Memo1->accessibleName(), "fat.isl");
    EXPECT_EQ(page.Memo2->accessibleName(), "skinny.isl");
}

} // namespace
