#include "options/RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>
#include <algorithm>

RadioGroup::RadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(title, parent)
    , m_group(new QButtonGroup(this))
    , m_grid(new QGridLayout(this))
{
    columns = std::max(columns, 1);
    m_rows = std::max(1, static_cast<int>((items.size() + columns - 1) / columns));
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        m_group->addButton(button, i);
        m_grid->addWidget(button, rowOf(i), columnOf(i));
        m_buttons.push_back(button);
    }
}

int RadioGroup::ItemIndex() const
{
    return m_group->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    index = std::clamp(index, -1, count() - 1);
    if (index == ItemIndex())
        return;
    if (index >= 0) {
        m_buttons[static_cast<size_t>(index)]->setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its last button.
    m_group->setExclusive(false);
    for (auto* button : m_buttons)
        button->setChecked(false);
    m_group->setExclusive(true);
}
