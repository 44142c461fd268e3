#pragma once

#include "engine/WordFiles.h"
#include "engine/WordList.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;

// The "Edit" page: the two opposite word lists of one trait category. A list the user changed
// here is saved to its file without asking, unless the file changed on disk since it was shown:
// then the user is asked. Lists left as they were are never written, and when the page is shown
// they show what their files hold now.
class EditPage final : public QWidget {
    Q_OBJECT
public:
    // The user's answer for a list changed both here and on disk.
    enum class Conflict { ReloadTheirs, KeepMine, Cancel };
    using ConflictPrompt = std::function<Conflict(QWidget* parent, const std::string& file)>;

    explicit EditPage(std::string wordFolder, QWidget* parent = nullptr);

    // Saves the changed memos, then shows the category now chosen in ComboBox1. Text that names
    // no category loads nothing. When the user cancels a save, the category stays as it was.
    void ComboBox1Change(QObject* sender);

    // Shows the lists of a category. Both files are read before anything changes, so a missing
    // one (EFOpenError) leaves memos and file names as they were. A file that holds no text is
    // shown as an empty memo that cannot be edited, and its error goes to the error sink.
    void showFiles(const std::string& upperFile, const std::string& lowerFile);
    // Writes each memo the user changed over its file, asking first when the file changed on disk
    // since it was read. Raises EFCreateError when one cannot be written. Returns false when the
    // user chose Cancel: that memo keeps its text, unsaved.
    bool saveMemos();
    // Loads each memo again from its file, but for one that holds unsaved changes.
    void reloadMemos();
    // Shows afresh each list the user has not changed here whose file changed on disk.
    void refreshFromDisk();

    const std::string& upperFile() const { return m_upper.file; }
    const std::string& lowerFile() const { return m_lower.file; }

    // Test seam: the question asked when a changed list was changed on disk too.
    void setConflictPrompt(ConflictPrompt prompt) { m_conflictPrompt = std::move(prompt); }
    static Conflict askAboutConflict(QWidget* parent, const std::string& file);

    // A memo holds one entry per line; an empty last line is no entry.
    static std::vector<std::string> memoEntries(const QPlainTextEdit& memo);
    static void showEntries(QPlainTextEdit& memo, const std::vector<std::string>& entries);

    QComboBox* ComboBox1;
    QPlainTextEdit* Memo1; // upper list
    QPlainTextEdit* Memo2; // lower list
    QLabel* Label7;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A list as a memo shows it, and its file as it was read.
    struct Shown {
        std::string file;
        QPlainTextEdit* memo = nullptr;
        WordList list;                    // its form, for saving
        std::optional<std::string> disk;  // the file's bytes when read; none when it could not be read
        std::vector<std::string> entries; // what the memo showed, to tell the user's changes
        std::string notText;              // why the file is shown read-only; empty when it is text
    };
    // What reading a list's file found.
    struct Read {
        std::optional<std::string> bytes;
        WordList list;
        std::string notText;
    };

    Read readList(const std::string& file) const;
    void showList(Shown& shown, const std::string& file, Read read);
    bool touched(const Shown& shown) const;
    bool changedOnDisk(const Shown& shown) const;
    bool save(Shown& shown);
    void nameMemos();

    std::string m_wordFolder;
    Shown m_upper{kMaleList, nullptr, {}, {}, {}, {}};
    Shown m_lower{kFemaleList, nullptr, {}, {}, {}, {}};
    ConflictPrompt m_conflictPrompt = &EditPage::askAboutConflict;
};
