#include "options/ArchivePage.h"

#include "engine/Composer.h"
#include "engine/EngineErrors.h"
#include "engine/WordFiles.h"
#include "engine/WordList.h"
#include "options/ArchiveModel.h"
#include "platform/Application.h"
#include "platform/Text.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <algorithm>

namespace {

constexpr const char* kGeneratingCaption = "Generating insults...";
constexpr const char* kWindowCaption = "Options";
// How often a run shows its progress: often enough to look smooth, seldom enough that the window
// manager is not asked for a thousand captions a second.
constexpr qint64 kProgressPace = 40; // ms
// Rows the list lays out in one pass: a few milliseconds' work.
constexpr int kLayoutBatch = 50000;

QString progressCaption(int done, int count)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("%1 %2 of %3")
        .arg(QString::fromLatin1(kGeneratingCaption), english.toString(done), english.toString(count));
}

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

} // namespace

ArchivePage::ArchivePage(Composer& composer, std::function<int()> numGenerate, QWidget* window, QWidget* parent)
    : QWidget(parent)
    , m_composer(composer)
    , m_model(new ArchiveModel(composer.wordFolder() + kArchiveFileName, this))
    , m_numGenerate(std::move(numGenerate))
    , m_window(window)
    , m_savePrompt(&ArchivePage::runSaveDialog)
{
    ListBox1 = new QListView(this);
    // One line's height stands for all: the view never asks for every line.
    ListBox1->setUniformItemSizes(true);
    // Every row count laid out anew in passes through the event loop: a million rows held up
    // Generate's window for 50 ms at each refresh.
    ListBox1->setLayoutMode(QListView::Batched);
    ListBox1->setBatchSize(kLayoutBatch);
    ListBox1->setModel(m_model);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBox1->setAccessibleName(tr("Archive"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setAccessibleName(tr("Progress"));
    Button2 = new QPushButton(tr("&Generate"), this);
    Button3 = new QPushButton(tr("&Clear"), this);
    Button4 = new QPushButton(tr("Cop&y"), this);
    Button5 = new QPushButton(tr("&Save"), this);
    // Copy needs a selected line; the handler still refuses a caller that forces it.
    Button4->setEnabled(false);
    connect(ListBox1->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ArchivePage::followSelection);
    // A reset drops the selection without a word.
    connect(m_model, &QAbstractItemModel::modelReset, this, &ArchivePage::followSelection);

    auto* grid = new QGridLayout(this);
    grid->addWidget(ListBox1, 0, 0, 1, 4);
    grid->addWidget(ProgressBar1, 1, 0, 1, 4);
    grid->addWidget(Button2, 2, 0);
    grid->addWidget(Button3, 2, 1);
    grid->addWidget(Button4, 2, 2);
    grid->addWidget(Button5, 2, 3);
    grid->setRowStretch(0, 1);
}

std::string ArchivePage::archivePath() const
{
    return m_composer.wordFolder() + kArchiveFileName;
}

void ArchivePage::loadArchive()
{
    // The archive only grows between loads, so the selected row still holds the same insult; a
    // page change must not lose it, nor a file shown afresh.
    const int selected = currentRow();
    {
        // Copy is not disabled on the way: the focus on it would jump to the next button.
        const QScopedValueRollback<bool> loading(m_loading, true);
        m_model->refresh();
        if (selected >= 0 && currentRow() < 0 && selected < count())
            setCurrentRow(selected);
    }
    followSelection();
}

int ArchivePage::count() const
{
    return m_model->rowCount();
}

int ArchivePage::currentRow() const
{
    const QModelIndex current = ListBox1->currentIndex();
    return current.isValid() && ListBox1->selectionModel()->isSelected(current) ? current.row() : -1;
}

void ArchivePage::setCurrentRow(int row)
{
    ListBox1->setCurrentIndex(m_model->index(row));
}

QString ArchivePage::lineAt(int row) const
{
    return m_model->lineText(row);
}

void ArchivePage::followSelection()
{
    if (m_loading)
        return;
    const bool selected = ListBox1->selectionModel()->hasSelection();
    // With no line to copy, the list the line is chosen in takes the focus, not the next button.
    if (!selected && Button4->hasFocus())
        ListBox1->setFocus();
    Button4->setEnabled(selected);
}

void ArchivePage::Button4Click(QObject*)
{
    // While a run goes on, this button is its Cancel.
    if (m_generating) {
        cancelGenerate();
        return;
    }
    const int count = m_numGenerate();
    // A bar whose maximum equals its minimum turns into a busy indicator; keep a real range.
    ProgressBar1->setMaximum(std::max(count, 1));
    m_window->setWindowTitle(progressCaption(0, count));
    m_generating = true;
    m_cancelled = false;
    const QString generateCaption = Button2->text();
    Button2->setText(tr("Cancel"));
    qApp->installEventFilter(this);
    // However the run ends, the bar rests at 0, the caption reads "Options" again and the
    // window takes input as before.
    struct Restore {
        ArchivePage* page;
        QString caption;
        ~Restore()
        {
            qApp->removeEventFilter(page);
            page->m_generating = false;
            page->Button2->setText(caption);
            page->ProgressBar1->setValue(0);
            page->m_window->setWindowTitle(QString::fromLatin1(kWindowCaption));
        }
    } restore{this, generateCaption};

    QElapsedTimer sinceShown;
    sinceShown.start();
    for (int i = 0; i < count && !m_cancelled; ++i) {
        m_composer.InsultString();
        if (i + 1 == count || sinceShown.elapsed() >= kProgressPace) {
            m_window->setWindowTitle(progressCaption(i + 1, count));
            ProgressBar1->setValue(i + 1);
            // The list follows the run: the lines added meanwhile are appended to it.
            m_model->refresh();
            sinceShown.restart();
        }
        // The window stays live: it paints, and Cancel or Esc can stop the run. Other input to
        // it is dropped by eventFilter, not kept for later.
        QCoreApplication::processEvents();
    }
    loadArchive();
}

void ArchivePage::cancelGenerate()
{
    m_cancelled = true;
}

bool ArchivePage::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_generating || !isInput(event->type()) || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    // Only this window is busy; the tray menu, pop-ups and message boxes work as ever.
    if (widget->window() != m_window)
        return false;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelGenerate();
        return true;
    }
    if (widget == Button2 && event->type() != QEvent::Shortcut)
        return false;
    return true;
}

void ArchivePage::Button3Click(QObject*)
{
    WordList().save(archivePath());
    loadArchive();
}

void ArchivePage::Button2Click(QObject*)
{
    const int row = currentRow();
    if (row < 0)
        throw EListError(kListIndexOutOfBounds);
    QGuiApplication::clipboard()->setText(lineAt(row));
}

void ArchivePage::Button5Click(QObject*)
{
    const auto path = m_savePrompt(m_window);
    if (!path)
        return;
    // The lines as the list shows them, as the GUI writes all text: UTF-8.
    m_model->finishReading();
    WordList list;
    list.entries().reserve(static_cast<size_t>(count()));
    for (int row = 0; row < count(); ++row)
        list.entries().push_back(fromQString(lineAt(row)));
    list.save(*path);
}

std::optional<std::string> ArchivePage::runSaveDialog(QWidget* parent)
{
    QFileDialog dialog(parent, tr("Save Insults"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // One entry matching text files; a bare "txt" pattern would only match files named txt.
    dialog.setNameFilter(tr("Text (*.txt)"));
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return fromQString(dialog.selectedFiles().constFirst());
}
