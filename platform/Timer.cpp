/*
 * Wraps a QTimer whose running state follows from two fields, the enabled flag and the interval;
 * the constructor and both setters change them, then let update() stop or restart it.
 */
#include "platform/Timer.h"

#include "platform/Convert.h"
#include "platform/Error.h"
#include "platform/ErrorSink.h"

#include <limits>

TTimer::TTimer(QObject* parent, bool enabled, int32_t interval)
    : QObject(parent)
    , m_enabled(enabled)
    , m_interval(interval)
{
    m_timer.setTimerType(Qt::CoarseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, guarded([this] {
        if (OnTimer)
            OnTimer();
    }));
    update();
}

void TTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    update();
}

void TTimer::setInterval(int64_t milliseconds)
{
    // Checked before narrowing: 2147483648 would otherwise wrap to a negative interval and
    // silently stop the ticks.
    if (milliseconds < std::numeric_limits<int32_t>::min() || milliseconds > std::numeric_limits<int32_t>::max())
        throw EConvertError(formatMessage(kInvalidInteger, std::to_string(milliseconds)));
    const auto value = static_cast<int32_t>(milliseconds);
    if (value == m_interval)
        return;
    m_interval = value;
    update();
}

void TTimer::update()
{
    m_timer.stop();
    if (m_enabled && m_interval > 0)
        m_timer.start(m_interval);
}
