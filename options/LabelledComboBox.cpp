/*
 * Gives LabelledComboBox its own accessible interface in place of the one Qt picks for a combo
 * box. The constructor registers a factory with QAccessible; when an interface is asked for, the
 * factory matches the class name and wraps the widget. The wrapper keeps no state of its own: it
 * reads the text, the popup and its visibility from the live combo box on each call.
 */
#include "options/LabelledComboBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class LabelledComboBoxAccessible final : public QAccessibleWidget {
public:
    explicit LabelledComboBoxAccessible(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox)
    {}

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return box()->currentText();
        return QAccessibleWidget::text(type);
    }

    // The list that pops up, as Qt's own combo box shows it.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        // The popup's view is the single child, so only index 0 is valid. indexOfChild has to
        // agree with this and answers -1 for null or a foreign object.
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == box()->view() ? 0 : -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = box()->view()->isVisible();
        state.collapsed = !state.expanded;
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction())
            box()->view()->isVisible() ? box()->hidePopup() : box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* labelledComboBoxFactory(const QString& className, QObject* object)
{
    // QAccessible offers the names of other widget classes here too; null leaves those to their
    // own factories.
    if (className != QLatin1String("LabelledComboBox") || !object || !object->isWidgetType())
        return nullptr;
    return new LabelledComboBoxAccessible(static_cast<LabelledComboBox*>(object));
}

} // namespace

LabelledComboBox::LabelledComboBox(QWidget* parent)
    : QComboBox(parent)
{
    // A function-local static runs its initialiser once per process, so further boxes do not
    // register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(labelledComboBoxFactory);
        return true;
    }();
    (void)installed;
}
