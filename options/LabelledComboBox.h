#pragma once

#include <QComboBox>

// A combo box that a screen reader names by its label (the accessible name), with the chosen
// item as its value. Qt names a combo box by its current text on Linux, so "Security" read as
// "None" or "STARTTLS".
class LabelledComboBox final : public QComboBox {
    Q_OBJECT
public:
    explicit LabelledComboBox(QWidget* parent = nullptr);
};
