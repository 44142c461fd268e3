/*
 * Drives the Edit page inside the real Options window and compares the word files on disk with the
 * two memos. A test fills the memos, then changes the category or the tab, which makes the page
 * save, and reads the files back through the fixture. The parameterised tests take their cases
 * from small structs whose PrintTo overloads make failure messages readable. Since a failed load
 * or save lands in m_errors instead of ending the test, several tests check that list before they
 * look at the files.
 */
#include "OptionsFixture.h"

#include "options/EditPage.h"
#include "options/TPagesDlg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

namespace {

using Lines = std::vector<std::string>;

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
    // The window opens on another tab, so the Edit tab is brought to the front before keys or
    // focus go to its fields.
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
    // Item 2 is the fat/skinny pair. It is missing from the parameters because this test leaves
    // it: choosing the current item again gives no change signal and so no save.
    page.ComboBox1->setCurrentIndex(2);
    page.Memo1->setPlainText(page.Memo1->toPlainText() + "\nbeefy");
    // An emptied memo must give a file of zero bytes, not one holding a single empty line, which
    // is why the check below reads raw bytes.
    page.Memo2->setPlainText("");

    page.ComboBox1->setCurrentIndex(GetParam().item);
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_EQ(readLines("fat.isl"), (Lines{"plump", "round", "chubby", "tubby", "beefy"}));
    EXPECT_EQ(readBytes(wordPath("skinny.isl")), "");
    EXPECT_EQ(page.upperFile(), GetParam().upper);
    EXPECT_EQ(page.lowerFile(), GetParam().lower);
    // The expected entries come from disk, so this compares memo and file whatever words the
    // fixture wrote.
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
    // The keys land behind "Gender", and from the first one on the text matches no item. The page
    // must then save under the old file names and keep them, or a later save would have no file to
    // go to.
    QTest::keyClicks(page.ComboBox1->lineEdit(), "ish");
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_EQ(page.ComboBox1->currentText(), "Genderish");
    EXPECT_EQ(readLines("male.isl"), (Lines{"guy", "fellow"}));
    EXPECT_EQ(upper(page), (Lines{"guy", "fellow"}));
    EXPECT_EQ(page.upperFile(), "male.isl");
}

TEST_F(EditPageTest, AFailedLowerLoadChangesNothing)
{
    EditPage& page = editShown();
    // Removed after the window has loaded its first pair, so fat.isl can still be read and just
    // the second load of the switch fails.
    std::filesystem::remove(wordPath("skinny.isl"));
    page.ComboBox1->setCurrentIndex(2);
    EXPECT_EQ(m_errors, Lines{"Cannot open file " + wordPath("skinny.isl")});
    EXPECT_EQ(page.upperFile(), "male.isl");
    EXPECT_EQ(upper(page), readLines("male.isl"));

    // A later save still writes each memo to its own file.
    page.Memo1->setPlainText("guy\n");
    // Had the failed switch moved the file names on, "guy" would now overwrite fat.isl.
    page.ComboBox1->setCurrentIndex(0);
    EXPECT_EQ(readLines("male.isl"), Lines{"guy"});
    EXPECT_EQ(readLines("fat.isl"), (Lines{"plump", "round", "chubby", "tubby"}));
}

TEST_F(EditPageTest, AWrappedEntryIsSavedAsOneLine)
{
    // QTextDocument's plain text turns U+00A0 into a blank and U+2028 into a line feed, so entries
    // taken from it would not survive a save. The literals below are split because a "b" right
    // after \xA0 would be read as another hex digit.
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
    // The Edit tab is not opened here: a change between two other tabs saves the memos as well.
    TPagesDlg& dlg = shownWindow();
    dlg.editPage().Memo2->setPlainText("gal\n\nmadam");
    dlg.PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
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

// One line break at the end closes the last entry, a second one adds an empty entry. "RR" leaves
// "tubby" followed by two breaks, which is saved as the four words and one "".
TEST_P(EditEndTest, ALineBreakAtTheEndAddsNoEntry)
{
    EditPage& page = editShown();
    page.ComboBox1->setCurrentIndex(2);
    page.Memo1->setFocus();
    // Ctrl+End moves the cursor behind "tubby"; without it the keys would go in at the start of
    // the text.
    QTest::keyClick(page.Memo1, Qt::Key_End, Qt::ControlModifier);
    for (const char* key = GetParam().keys; *key; ++key) {
        if (*key == 'R')
            QTest::keyClick(page.Memo1, Qt::Key_Return);
        else
            QTest::keyClicks(page.Memo1, QString(QChar::fromLatin1(*key)));
    }
    // shownWindow() hands back the window already open, and leaving the tab saves the memos.
    shownWindow().PageControl1->setCurrentIndex(TPagesDlg::InsultTab);
    ASSERT_TRUE(m_errors.empty()) << m_errors.front();
    EXPECT_EQ(readLines("fat.isl"), GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EditEndTest,
    testing::Values(TypedEnd{"Nothing", "", {"plump", "round", "chubby", "tubby"}},
                    TypedEnd{"Return", "R", {"plump", "round", "chubby", "tubby"}},
                    TypedEnd{"ReturnWord", "Rlarge", {"plump", "round", "chubby", "tubby", "large"}},
                    TypedEnd{"ReturnWordReturn", "RlargeR", {"plump", "round", "chubby", "tubby", "large"}},
                    TypedEnd{"TwoReturns", "RR", {"plump", "round", "chubby", "tubby", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
