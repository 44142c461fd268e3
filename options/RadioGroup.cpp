#include "options/RadioGroup.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QRadioButton>
#include <algorithm>

RadioGroup::RadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(title, parent)
    , m_group(new QButtonGroup(this))
    , m_grid(new QGridLayout(this))
{
    columns = std::max(columns, 1);
    // Rounds up, so six items in two columns give (6 + 1) / 2 = 3 rows. An empty group still gets
    // one row, because rowOf and columnOf divide by this value.
    m_rows = std::max(1, static_cast<int>((items.size() + columns - 1) / columns));
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        m_group->addButton(button, i);
        m_grid->addWidget(button, rowOf(i), columnOf(i));
        m_buttons.push_back(button);
        button->installEventFilter(this);
    }
    // idToggled fires for changes made from code as well as for clicks, so setItemIndex needs no
    // tab-stop call of its own.
    connect(m_group, &QButtonGroup::idToggled, this, [this] { updateTabStop(); });
    updateTabStop();
}

void RadioGroup::updateTabStop()
{
    // Tab enters the group at its chosen item (the first when none is), never at another one a
    // Space would then choose.
    const int stop = std::max(ItemIndex(), 0);
    // ClickFocus keeps the other buttons reachable by mouse while Tab passes them by.
    for (int i = 0; i < count(); ++i)
        m_buttons[static_cast<size_t>(i)]->setFocusPolicy(i == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

bool RadioGroup::event(QEvent* event)
{
    // The only shortcut a group box holds is its title's. Qt's group box would focus the last
    // control focused inside it, such as a field beside an item, rather than the chosen item.
    if (event->type() == QEvent::Shortcut && count() > 0) {
        button(std::max(ItemIndex(), 0))->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return QGroupBox::event(event);
}

bool RadioGroup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QGroupBox::eventFilter(watched, event);
    const auto here = std::find(m_buttons.begin(), m_buttons.end(), watched);
    if (here == m_buttons.end())
        return QGroupBox::eventFilter(watched, event);
    int step = 0;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        step = -1;
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        step = 1;
        break;
    default:
        return QGroupBox::eventFilter(watched, event);
    }
    // Arrows move within the group and choose the item they reach, wrapping at the ends.
    const int index = static_cast<int>(here - m_buttons.begin());
    // Adding count() keeps the remainder from going negative: with three items, Up from item 0
    // gives (0 - 1 + 3) % 3 = 2.
    QRadioButton* next = m_buttons[static_cast<size_t>((index + step + count()) % count())];
    next->setFocus(Qt::TabFocusReason);
    next->click();
    // Consumed here, so the button's own arrow-key handling does not move the choice a second
    // time.
    return true;
}

int RadioGroup::ItemIndex() const
{
    return m_group->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    // With three items, 7 becomes 2 and -5 becomes -1. In an empty group both bounds are -1, so
    // the index stays -1.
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
    // Must be restored, or later clicks could leave several buttons checked.
    m_group->setExclusive(true);
}
