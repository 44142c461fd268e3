#include "options/ArchiveModel.h"

#include "platform/Text.h"

#include <malloc.h>

namespace {

constexpr size_t kFirstRead = 64 * 1024;
constexpr size_t kStepRead = 64 * 1024;
// One step of reading holds up the window for at most about this long.
constexpr qint64 kStepTime = 2; // ms
// How long the reading of the rest waits, so that it never holds up the window's first paint.
constexpr int kFirstStepDelay = 50; // ms
// How often rows read in the background reach the views.
constexpr qint64 kPublishPace = 250; // ms
// Long enough for the views to have laid the rows out.
constexpr int kTrimDelay = 200; // ms
// Blocks of text kept: a few screens of lines either way.
constexpr size_t kCachedBlocks = 16;

} // namespace

ArchiveModel::ArchiveModel(std::string path, QObject* parent)
    : QAbstractListModel(parent)
    , m_index(std::move(path))
{
    m_steps.setSingleShot(true);
    connect(&m_steps, &QTimer::timeout, this, [this] {
        QElapsedTimer step;
        step.start();
        bool more = true;
        while (more && step.elapsed() < kStepTime)
            more = m_index.readMore(kStepRead);
        // Every new row count makes the views lay their rows out again: not at every step.
        if (!more || m_sincePublished.elapsed() >= kPublishPace)
            publish();
        if (more)
            m_steps.start(0);
        else
            m_trim.start();
    });
    // The views grow their layouts row by row to the new count and free the smaller copies on
    // the way; the C library keeps those pages unless asked to give them back.
    m_trim.setSingleShot(true);
    m_trim.setInterval(kTrimDelay);
    connect(&m_trim, &QTimer::timeout, this, [] { ::malloc_trim(0); });
}

int ArchiveModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant ArchiveModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return lineText(index.row());
}

QString ArchiveModel::lineText(int row) const
{
    if (row < 0 || row >= m_rows)
        return {};
    return cachedBlock(row / ArchiveIndex::kBlock).value(row % ArchiveIndex::kBlock);
}

const QStringList& ArchiveModel::cachedBlock(int block) const
{
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        if (it->number == block) {
            m_cache.splice(m_cache.begin(), m_cache, it);
            return m_cache.front().lines;
        }
    QStringList lines;
    for (std::string& line : m_index.block(block)) {
        std::erase(line, '\0');
        lines << toQString(line);
    }
    m_cache.push_front({block, std::move(lines)});
    if (m_cache.size() > kCachedBlocks)
        m_cache.pop_back();
    return m_cache.front().lines;
}

void ArchiveModel::refresh()
{
    const ArchiveIndex::Found found = m_index.look();
    if (found == ArchiveIndex::Found::Replaced) {
        beginResetModel();
        m_rows = 0;
        m_lastOpen = false;
        m_cache.clear();
        m_index.readMore(kFirstRead);
        m_rows = m_index.count();
        m_lastOpen = m_index.lastLineOpen();
        endResetModel();
        emit linesRead();
    } else if (found == ArchiveIndex::Found::Grown) {
        readStep(kFirstRead);
    }
    if (!m_index.complete() && !m_steps.isActive()) {
        m_sincePublished.start();
        // The window that shows the first lines is painted first.
        m_steps.start(kFirstStepDelay);
    }
}

void ArchiveModel::finishReading()
{
    m_steps.stop();
    while (m_index.readMore(16 * kFirstRead)) {
    }
    publish();
}

void ArchiveModel::readStep(size_t bytes)
{
    m_index.readMore(bytes);
    publish();
}

void ArchiveModel::publish()
{
    const int before = m_rows;
    const int rows = m_index.count();
    if (rows == before && !m_lastOpen)
        return;
    // The last block may hold more lines now, and its last line more bytes.
    if (before > 0) {
        const int last = (before - 1) / ArchiveIndex::kBlock;
        std::erase_if(m_cache, [last](const Block& block) { return block.number == last; });
    }
    if (m_lastOpen && before > 0)
        emit dataChanged(index(before - 1), index(before - 1));
    if (rows > before) {
        beginInsertRows({}, before, rows - 1);
        m_rows = rows;
        endInsertRows();
    }
    m_lastOpen = m_index.lastLineOpen();
    m_sincePublished.start();
    emit linesRead();
}
