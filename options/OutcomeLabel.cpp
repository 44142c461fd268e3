/*
 * Draws a status text in a fixed space of kLines lines, however long the text is. The size hints
 * come from the font and margins alone, so a new text moves nothing in the layout. On each paint
 * shownLines breaks the text anew for the current width; what does not fit is left to the tooltip.
 */
#include "options/OutcomeLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>

OutcomeLabel::OutcomeLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    // Ignored lets the layout give any width regardless of the hint; Fixed holds the height to
    // that of sizeHint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize OutcomeLabel::sizeHint() const
{
    return minimumSizeHint();
}

QSize OutcomeLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().averageCharWidth() * 8 + margins.left() + margins.right(),
            fontMetrics().lineSpacing() * kLines + margins.top() + margins.bottom()};
}

QStringList OutcomeLabel::shownLines() const
{
    // A server's reply may hold line breaks of its own; here it is one run of text.
    const QString whole = text().simplified();
    const int width = std::max(contentsRect().width(), 1);
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where the line ends, so it has to be set before textLength is read and
        // before the next line is created.
        line.setLineWidth(width);
        // With kLines at 2 this is the second line. It takes all the text from its start on, not
        // just its own share, so that elidedText can tell whether to cut: a text needing five
        // lines gives two.
        if (lines.size() == kLines - 1) {
            lines << fontMetrics().elidedText(whole.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << whole.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

bool OutcomeLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

void OutcomeLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                          shownLines().join(u'\n'), foregroundRole());
}

void showOutcome(QLabel& label, const QString& text, QWidget* actedOn)
{
    // The label sends its name change itself only while it has no name of its own.
    if (!label.accessibleName().isEmpty())
        label.setAccessibleName(QString());
    label.setText(text);
    if (actedOn)
        actedOn->setAccessibleDescription(text);
}
