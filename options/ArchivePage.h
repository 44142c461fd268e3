#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ArchiveModel;
class Composer;
class QListView;
class QProgressBar;
class QPushButton;

// The "Archive" page: the archive file as a list, with Generate, Clear, Copy and Save. The list
// shows the file through ArchiveModel, which reads lines as they are shown, so a big archive
// costs neither memory nor time at opening.
class ArchivePage final : public QWidget {
    Q_OBJECT
public:
    // Asks for the file to save the list to; nothing when the user cancels.
    using SavePrompt = std::function<std::optional<std::string>(QWidget* parent)>;

    // numGenerate gives the count for Generate (and may raise); window is the one whose caption
    // shows that Generate runs.
    ArchivePage(Composer& composer, std::function<int()> numGenerate, QWidget* window, QWidget* parent = nullptr);

    // Generate. The window stays live while it runs: the bar and the caption ("Generating
    // insults... 4,210 of 10,000") follow it, and the button, now "Cancel", or Esc stops it after
    // the insult being made, keeping those made so far. Other input to the window meanwhile is
    // dropped, not queued.
    void Button4Click(QObject* sender);
    void Button3Click(QObject* sender); // Clear
    void Button2Click(QObject* sender); // Copy
    void Button5Click(QObject* sender); // Save

    bool generating() const { return m_generating; }
    void cancelGenerate();

    // Shows the archive file as it is now (lines added since are appended); raises EFOpenError
    // when it is missing. The selected row stays selected while it exists.
    void loadArchive();
    std::string archivePath() const;

    ArchiveModel& model() const { return *m_model; }
    int count() const;
    // The selected row, or -1.
    int currentRow() const;
    void setCurrentRow(int row);
    QString lineAt(int row) const;

    // The default prompt runs a save-file dialog titled "Save Insults" for text files.
    void setSavePrompt(SavePrompt prompt) { m_savePrompt = std::move(prompt); }
    static std::optional<std::string> runSaveDialog(QWidget* parent);

    QListView* ListBox1;
    QProgressBar* ProgressBar1;
    QPushButton* Button2; // Generate
    QPushButton* Button3; // Clear
    QPushButton* Button4; // Copy
    QPushButton* Button5; // Save

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followSelection();

    Composer& m_composer;
    ArchiveModel* m_model;
    std::function<int()> m_numGenerate;
    QWidget* m_window;
    SavePrompt m_savePrompt;
    bool m_generating = false;
    bool m_loading = false;
    bool m_cancelled = false;
};
