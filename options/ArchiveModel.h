#pragma once

#include "options/ArchiveIndex.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <list>
#include <string>

// The archive file as a list model, one row a line, read when shown: only the index of where
// lines start is kept, and the text of the few blocks of lines last shown. Lines show as the GUI
// shows all 8-bit text (valid UTF-8 as UTF-8, else Latin-1); a NUL byte, which a failed write may
// leave behind, shows as nothing.
class ArchiveModel final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ArchiveModel(std::string path, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Looks at the file again: lines added since are appended as rows, a file replaced or cut
    // shorter is shown afresh (a model reset). The first megabyte is read at once, the rest in
    // steps through the event loop, short enough to keep the window live. Raises EFOpenError
    // "Cannot open file <path>" when the file cannot be read; the rows stay as they were.
    void refresh();
    // Reads all that the last refresh found, at once.
    void finishReading();
    bool reading() const { return m_steps.isActive(); }

    QString lineText(int row) const;
    // The row of the longest line by its bytes, or -1.
    int longestRow() const { return m_index.longestRow(); }
    const std::string& path() const { return m_index.path(); }

signals:
    // Rows were added or the file was shown afresh.
    void linesRead();

private:
    void readStep(size_t bytes);
    void publish();
    const QStringList& cachedBlock(int block) const;

    ArchiveIndex m_index;
    int m_rows = 0;
    bool m_lastOpen = false;
    QTimer m_steps;
    QTimer m_trim;
    QElapsedTimer m_sincePublished;
    // The most recently shown blocks, newest first.
    struct Block {
        int number;
        QStringList lines;
    };
    mutable std::list<Block> m_cache;
};
