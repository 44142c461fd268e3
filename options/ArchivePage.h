#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Composer;
class QListWidget;
class QProgressBar;
class QPushButton;

// The "Archive" page: the archive file as a list, with Generate, Clear, Copy and Save.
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

    // Replaces the list with the lines of the archive file; raises EFOpenError when it is missing.
    void loadArchive();
    // The same lines, already read; the selected row stays selected while it exists.
    void showLines(const std::vector<std::string>& lines);
    std::string archivePath() const;

    // The default prompt runs a save-file dialog titled "Save Insults" for text files.
    void setSavePrompt(SavePrompt prompt) { m_savePrompt = std::move(prompt); }
    static std::optional<std::string> runSaveDialog(QWidget* parent);

    QListWidget* ListBox1;
    QProgressBar* ProgressBar1;
    QPushButton* Button2; // Generate
    QPushButton* Button3; // Clear
    QPushButton* Button4; // Copy
    QPushButton* Button5; // Save

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::string> lines() const;

    Composer& m_composer;
    std::function<int()> m_numGenerate;
    QWidget* m_window;
    SavePrompt m_savePrompt;
    bool m_generating = false;
    bool m_cancelled = false;
};
