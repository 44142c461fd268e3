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
