#pragma once

#include <QLabel>

// A centred label whose text never changes its size: the text wraps within the label's width on
// at most kLines lines, the last one cut with an ellipsis, and the whole text is its tooltip (and,
// as for every label, what a screen reader reads).
class OutcomeLabel final : public QLabel {
    Q_OBJECT
public:
    static constexpr int kLines = 2;

    explicit OutcomeLabel(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The lines shown for the current text and width.
    QStringList shownLines() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// Shows an outcome in a label whose name is its text, so a screen reader hears of it: the label
// tells of its new name, and the control the user acted on (when given) takes the text as its
// description, which screen readers speak for the control that has the focus.
void showOutcome(QLabel& label, const QString& text, QWidget* actedOn = nullptr);
