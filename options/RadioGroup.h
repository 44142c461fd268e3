#pragma once

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

// A titled group of exclusive choices with the toolkit's item-index habits: -1 means no item is
// chosen, and an index set from code is clamped to -1 .. count - 1. Items fill the columns top to
// bottom, one column after the other. Tab and the title's mnemonic enter the group at its chosen
// item; the arrow keys move within it and choose.
class RadioGroup final : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& title, const QStringList& items, int columns = 1, QWidget* parent = nullptr);

    int ItemIndex() const;
    void setItemIndex(int index);
    int count() const { return static_cast<int>(m_buttons.size()); }
    QRadioButton* button(int index) const { return m_buttons.at(static_cast<size_t>(index)); }
    // The grid holding the items, so a page can place a field beside one of them.
    QGridLayout* grid() const { return m_grid; }
    int rowOf(int index) const { return index % m_rows; }
    int columnOf(int index) const { return index / m_rows; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateTabStop();

    QButtonGroup* m_group;
    QGridLayout* m_grid;
    std::vector<QRadioButton*> m_buttons;
    int m_rows;
};
