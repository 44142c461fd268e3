/*
 * Lets the user edit two word lists, one file per memo. Text travels from a file through WordList
 * and showEntries into a memo, and back through memoEntries and WordList into the file. The
 * members m_upperFile and m_lowerFile say which files the memos belong to. The constructor leaves
 * both memos empty although these names are already set, so showFiles or reloadMemos has to run
 * before the first saveMemos; otherwise the empty memos overwrite those files.
 */
#include "options/EditPage.h"

#include "engine/WordList.h"
#include "platform/Text.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <array>

namespace {

struct Category {
    const char* name;
    const char* upperFile;
    const char* lowerFile;
};

// A row's position is also its item index in ComboBox1, by which ComboBox1Change looks it up. The
// first file goes to Memo1, the second to Memo2.
constexpr std::array kCategories{
    Category{"Gender", kMaleList, kFemaleList},
    Category{"Intelligence", kStupidList, kSmartList},
    Category{"Weight", kFatList, kSkinnyList},
    Category{"Looks", kUglyList, kGoodList},
};

constexpr const char* kHelpText =
    "Choose the category to edit here. Any changes made will be automatically saved when you change "
    "categories or exit this page.  There is no way to undo your changes so be careful...";

QPlainTextEdit* makeMemo(QWidget* parent, const QString& name)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setTabChangesFocus(true);
    memo->setAccessibleName(name);
    return memo;
}

} // namespace

EditPage::EditPage(std::string wordFolder, QWidget* parent)
    : QWidget(parent)
    , m_wordFolder(std::move(wordFolder))
{
    ComboBox1 = new QComboBox(this);
    ComboBox1->setEditable(true);
    // Return on typed text would otherwise add an item that has no row in kCategories.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // Typed text is taken as it stands; only an exact item name switches the category.
    ComboBox1->setCompleter(nullptr);
    for (const auto& category : kCategories)
        ComboBox1->addItem(tr(category.name));
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setAccessibleName(tr("Category"));
    Memo1 = makeMemo(this, tr("Upper list"));
    Memo2 = makeMemo(this, tr("Lower list"));
    Label7 = new QLabel(tr(kHelpText), this);
    Label7->setAlignment(Qt::AlignCenter);
    Label7->setWordWrap(true);

    auto* page = new QVBoxLayout(this);
    page->addWidget(ComboBox1);
    page->addWidget(Memo1, 1);
    page->addWidget(Memo2, 1);
    page->addWidget(Label7);
}

void EditPage::ComboBox1Change(QObject*)
{
    // Must precede showFiles, which replaces both the memo text and the file names this save
    // needs.
    saveMemos();
    // The text decides, not the current index: with untranslated names, "Weight" finds item 2 and
    // loads kFatList and kSkinnyList, while "weight" gives -1 and leaves the memos as they are.
    const int item = ComboBox1->findText(ComboBox1->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (item < 0 || item >= static_cast<int>(kCategories.size()))
        return;
    const Category& category = kCategories[static_cast<size_t>(item)];
    showFiles(category.upperFile, category.lowerFile);
}

void EditPage::showFiles(const std::string& upperFile, const std::string& lowerFile)
{
    WordList upper;
    WordList lower;
    upper.load(m_wordFolder + upperFile);
    lower.load(m_wordFolder + lowerFile);
    showEntries(*Memo1, upper.entries());
    showEntries(*Memo2, lower.entries());
    // When reloadMemos calls, the parameters refer to these very members, and the assignments
    // change nothing.
    m_upperFile = upperFile;
    m_lowerFile = lowerFile;
}

void EditPage::saveMemos() const
{
    WordList upper;
    upper.entries() = memoEntries(*Memo1);
    upper.save(m_wordFolder + m_upperFile);
    WordList lower;
    lower.entries() = memoEntries(*Memo2);
    lower.save(m_wordFolder + m_lowerFile);
}

void EditPage::reloadMemos()
{
    showFiles(m_upperFile, m_lowerFile);
}

std::vector<std::string> EditPage::memoEntries(const QPlainTextEdit& memo)
{
    // Each paragraph is one entry, however the memo wraps it on screen. As in the file, a line
    // break at the very end adds no entry: the empty paragraph it leaves behind is none.
    QStringList paragraphs = memoParagraphs(memo);
    // Only one empty paragraph goes: "a", "", "" becomes the entries "a" and "", and an empty memo
    // gives no entries.
    if (!paragraphs.isEmpty() && paragraphs.constLast().isEmpty())
        paragraphs.removeLast();
    std::vector<std::string> entries;
    entries.reserve(static_cast<size_t>(paragraphs.size()));
    for (const auto& paragraph : paragraphs)
        entries.push_back(fromQString(paragraph));
    return entries;
}

void EditPage::showEntries(QPlainTextEdit& memo, const std::vector<std::string>& entries)
{
    // No line break after the last entry: one typed at the end (Ctrl+End, Return) then adds no
    // empty entry.
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(entries.size()));
    for (const auto& entry : entries)
        lines << toQString(entry);
    // setPlainText also clears the undo history, so Undo cannot bring back the previous category's
    // text.
    memo.setPlainText(lines.join(u'\n'));
}
