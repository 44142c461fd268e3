#pragma once

#include "platform/Timer.h"

#include <QRect>
#include <QWidget>
#include <cstdint>

class QLabel;
class TForm1;
struct Screen;

// The floating strip: a one-line insult on top of other windows at a place chosen by its own
// timer, which also hides it again, on the monitor under the mouse pointer.
class TForm4 final : public QWidget {
public:
    static constexpr int32_t kStripInterval = 5000;

    TForm4(TForm1& form1, const Screen& screen);

    // A hidden strip moves to (StripLeft, StripTop) and composes a new insult as it becomes
    // visible; a visible one only comes to the front.
    void Show();

    void FormShow();
    void Timer1Timer();

    QLabel* Label1;
    TTimer* Timer1;

    // Where the next showing goes, from the top-left corner of the monitor it shows on; both 0
    // until the timer first ticks. The strip always lies wholly on that monitor.
    int32_t StripLeft = 0;
    int32_t StripTop = 0;

private:
    TForm1& m_form1;
    const Screen& m_screen;
    void keepFramedInside(int tries);

    QRect m_monitor; // the monitor of the current showing
};
