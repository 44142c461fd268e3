/*
 * Presents a TPaintBox to Qt's accessibility layer as a progress bar. The factory wraps the widget
 * in an interface object that stores no figures: each query looks up the Tsmdlg that is the
 * widget's top-level window and reads its byte counters, so the answers follow the transfer.
 * Nothing here watches those counters, so a change has to be announced through
 * notifyStatusBarValue.
 */
#include "mail/StatusBarAccessible.h"

#include "mail/Tsmdlg.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace {

class StatusBarAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit StatusBarAccessible(QWidget* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar)
    {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast picks the value interface's own base subobject; a bare this would hand the
        // caller a wrong address through the void pointer.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type != QAccessible::Value)
            return QAccessibleWidget::text(type);
        const Tsmdlg* window = statusWindow();
        // No window or a total of zero gives no text, which also avoids dividing by zero.
        // Otherwise 999 of 1000 bytes reads 99%, because the division truncates.
        if (!window || window->BytesTotal <= 0)
            return {};
        return QStringLiteral("%1%").arg(window->BytesDone * 100 / window->BytesTotal);
    }

    QVariant currentValue() const override
    {
        const Tsmdlg* window = statusWindow();
        return QVariant::fromValue<qlonglong>(window ? window->BytesDone : 0);
    }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override
    {
        const Tsmdlg* window = statusWindow();
        return QVariant::fromValue<qlonglong>(window ? window->BytesTotal : 0);
    }
    QVariant minimumValue() const override { return QVariant::fromValue<qlonglong>(0); }
    QVariant minimumStepSize() const override { return QVariant::fromValue<qlonglong>(1); }

private:
    const Tsmdlg* statusWindow() const { return dynamic_cast<const Tsmdlg*>(widget()->window()); }
};

QAccessibleInterface* statusBarFactory(const QString&, QObject* object)
{
    // Null for any other object leaves it to Qt's remaining factories.
    auto* bar = dynamic_cast<TPaintBox*>(object);
    return bar ? new StatusBarAccessible(bar) : nullptr;
}

} // namespace

void installStatusBarAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(statusBarFactory);
        return true;
    }();
    (void)installed;
}

void notifyStatusBarValue(QWidget* bar, int64_t value)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(bar, QVariant::fromValue<qlonglong>(value));
    QAccessible::updateAccessibility(&event);
}
