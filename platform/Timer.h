#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

// A window timer with the habits the program relies on: an interval of 0 or less never ticks;
// enabling a running timer does not restart its countdown, disabling and enabling does; a new
// interval restarts a running timer. OnTimer runs on the UI thread; an error it raises reaches
// the error box.
class TTimer final : public QObject {
public:
    explicit TTimer(QObject* parent = nullptr, bool enabled = true, int32_t interval = 1000);

    bool Enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int32_t Interval() const { return m_interval; }
    // Raises EConvertError when the value does not fit in 32 bits.
    void setInterval(int64_t milliseconds);

    std::function<void()> OnTimer;

private:
    void update();

    QTimer m_timer;
    bool m_enabled;
    int32_t m_interval;
};
