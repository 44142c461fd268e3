#include "options/EditPage.h"

#include "engine/EngineErrors.h"
#include "platform/Application.h"
#include "platform/ErrorSink.h"
#include "platform/FileIo.h"
#include "platform/Text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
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

constexpr const char* kChangedOnDisk = "%s was changed on disk since it was shown here.";
constexpr const char* kChangedOnDiskQuestion =
    "Reload it and drop your changes, keep your changes and save them over it, or cancel and save nothing now?";

QPlainTextEdit* makeMemo(QWidget* parent)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setTabChangesFocus(true);
    return memo;
}

} // namespace

EditPage::EditPage(std::string wordFolder, QWidget* parent)
    : QWidget(parent)
    , m_wordFolder(std::move(wordFolder))
{
    ComboBox1 = new QComboBox(this);
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // Typed text is taken as it stands; only an exact item name switches the category.
    ComboBox1->setCompleter(nullptr);
    for (const auto& category : kCategories)
        ComboBox1->addItem(tr(category.name));
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setAccessibleName(tr("Category"));
    Memo1 = makeMemo(this);
    Memo2 = makeMemo(this);
    m_upper.memo = Memo1;
    m_lower.memo = Memo2;
    nameMemos();
    Label7 = new QLabel(tr(kHelpText), this);
    Label7->setAlignment(Qt::AlignCenter);
    Label7->setWordWrap(true);

    auto* category = new QLabel(tr("Category:"), this);
    category->setObjectName(QStringLiteral("categoryLabel"));
    category->setBuddy(ComboBox1);

    // The warning stands under the chooser, where it stays in view whatever the memos take.
    auto* chooser = new QHBoxLayout;
    chooser->addWidget(category);
    chooser->addWidget(ComboBox1, 1);
    auto* page = new QVBoxLayout(this);
    page->addLayout(chooser);
    page->addWidget(Label7);
    page->addWidget(Memo1, 1);
    page->addWidget(Memo2, 1);
}

void EditPage::ComboBox1Change(QObject*)
{
    if (!saveMemos()) {
        // Cancelled: the memos keep the category whose changes are still to be saved.
        for (size_t i = 0; i < kCategories.size(); ++i)
            if (m_upper.file == kCategories[i].upperFile) {
                const QSignalBlocker blocker(ComboBox1);
                ComboBox1->setCurrentIndex(static_cast<int>(i));
            }
        return;
    }
    const int item = ComboBox1->findText(ComboBox1->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (item < 0 || item >= static_cast<int>(kCategories.size()))
        return;
    const Category& category = kCategories[static_cast<size_t>(item)];
    showFiles(category.upperFile, category.lowerFile);
}

EditPage::Read EditPage::readList(const std::string& file) const
{
    const std::string path = m_wordFolder + file;
    Read read;
    read.bytes = readWholeFile(path);
    if (!read.bytes)
        throw EFOpenError(formatMessage(kCannotOpenFile, path));
    try {
        read.list.loadBytes(*read.bytes, path);
    } catch (const ENotTextError& error) {
        read.notText = error.what();
    }
    return read;
}

void EditPage::showList(Shown& shown, const std::string& file, Read read)
{
    shown.file = file;
    shown.disk = std::move(read.bytes);
    shown.notText = std::move(read.notText);
    shown.list = std::move(read.list);
    // A file that is no text is shown as nothing, and nothing typed could ever replace it.
    shown.memo->setReadOnly(!shown.notText.empty());
    shown.memo->setPlaceholderText(toQString(shown.notText));
    showEntries(*shown.memo, shown.notText.empty() ? shown.list.entries() : std::vector<std::string>{});
    shown.entries = memoEntries(*shown.memo);
}

void EditPage::showFiles(const std::string& upperFile, const std::string& lowerFile)
{
    Read upper = readList(upperFile);
    Read lower = readList(lowerFile);
    showList(m_upper, upperFile, std::move(upper));
    showList(m_lower, lowerFile, std::move(lower));
    nameMemos();
    for (const Shown* shown : {&m_upper, &m_lower})
        if (!shown->notText.empty())
            reportError(ENotTextError(shown->notText));
}

bool EditPage::touched(const Shown& shown) const
{
    return shown.notText.empty() && memoEntries(*shown.memo) != shown.entries;
}

bool EditPage::changedOnDisk(const Shown& shown) const
{
    // The bytes decide: a size or time may stay the same over a quick edit, and a file saved
    // again unchanged (by rename or not) loses nobody anything.
    return readWholeFile(m_wordFolder + shown.file) != shown.disk;
}

bool EditPage::save(Shown& shown)
{
    if (!touched(shown))
        return true;
    if (changedOnDisk(shown)) {
        switch (m_conflictPrompt(this, m_wordFolder + shown.file)) {
        case Conflict::ReloadTheirs:
            showList(shown, shown.file, readList(shown.file));
            if (!shown.notText.empty())
                reportError(ENotTextError(shown.notText));
            return true;
        case Conflict::Cancel:
            return false;
        case Conflict::KeepMine:
            break;
        }
    }
    const std::string path = m_wordFolder + shown.file;
    const std::vector<std::string> entries = memoEntries(*shown.memo);
    WordList list = shown.list; // the file's encoding and line ends
    list.entries() = entries;
    list.save(path);
    // What was written, not what is there by now: a save of another program right after ours
    // must still count as a change on disk.
    shown.disk = list.fileBytes();
    shown.list = std::move(list);
    shown.entries = entries;
    return true;
}

bool EditPage::saveMemos()
{
    // A Cancel stops the saving there: nothing more is written for this action.
    return save(m_upper) && save(m_lower);
}

void EditPage::reloadMemos()
{
    Read upper = readList(m_upper.file);
    Read lower = readList(m_lower.file);
    for (auto [shown, read] : {std::pair{&m_upper, &upper}, std::pair{&m_lower, &lower}})
        if (!touched(*shown))
            showList(*shown, shown->file, std::move(*read));
}

void EditPage::refreshFromDisk()
{
    for (Shown* shown : {&m_upper, &m_lower}) {
        if (touched(*shown) || !changedOnDisk(*shown))
            continue;
        try {
            showList(*shown, shown->file, readList(shown->file));
        } catch (const EFOpenError&) {
            // Gone or unreadable for now: the memo keeps what it showed, and nothing is saved.
            continue;
        }
        if (!shown->notText.empty())
            reportError(ENotTextError(shown->notText));
    }
}

void EditPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        callGuarded([this] { refreshFromDisk(); });
}

void EditPage::nameMemos()
{
    // Each editor is named by the list it shows.
    Memo1->setAccessibleName(toQString(m_upper.file));
    Memo2->setAccessibleName(toQString(m_lower.file));
}

EditPage::Conflict EditPage::askAboutConflict(QWidget* parent, const std::string& file)
{
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kApplicationTitle),
                    toQString(formatMessage(kChangedOnDisk, file)), QMessageBox::NoButton, parent);
    box.setInformativeText(tr(kChangedOnDiskQuestion));
    QPushButton* reload = box.addButton(tr("&Reload theirs"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(tr("&Keep mine"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == reload)
        return Conflict::ReloadTheirs;
    if (box.clickedButton() == keep)
        return Conflict::KeepMine;
    return Conflict::Cancel;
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
