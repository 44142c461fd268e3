#pragma once

#include "engine/WordFiles.h"

#include <QWidget>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;

// The "Edit" page: the two opposite word lists of one trait category, saved to their files
// without asking.
class EditPage final : public QWidget {
    Q_OBJECT
public:
    explicit EditPage(std::string wordFolder, QWidget* parent = nullptr);

    // Saves the memos to the category shown until now, then shows the category now chosen in
    // ComboBox1. Text that names no category loads nothing.
    void ComboBox1Change(QObject* sender);

    // Shows the lists of a category. Both files are read before anything changes, so a failed
    // load (EFOpenError) leaves memos and file names as they were.
    void showFiles(const std::string& upperFile, const std::string& lowerFile);
    // Writes each memo over its file; raises EFCreateError when one cannot be written.
    void saveMemos() const;
    // Loads each memo again from its file.
    void reloadMemos();

    const std::string& upperFile() const { return m_upperFile; }
    const std::string& lowerFile() const { return m_lowerFile; }

    // A memo holds one entry per line; an empty last line is no entry.
    static std::vector<std::string> memoEntries(const QPlainTextEdit& memo);
    static void showEntries(QPlainTextEdit& memo, const std::vector<std::string>& entries);

    QComboBox* ComboBox1;
    QPlainTextEdit* Memo1; // upper list
    QPlainTextEdit* Memo2; // lower list
    QLabel* Label7;

private:
    std::string m_wordFolder;
    std::string m_upperFile = kMaleList;
    std::string m_lowerFile = kFemaleList;
};
