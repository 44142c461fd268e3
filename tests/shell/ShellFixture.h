#pragma once

#include "platform/Clock.h"
#include "platform/Screen.h"
#include "shell/TForm1.h"
#include "shell/TrayHost.h"
#include "tests/support/TestClocks.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Every error the error box would have shown, in order.
std::vector<std::string>& recordedErrors();

// What a notification area was asked to do; it outlives the icon.
struct TrayRecord {
    int adds = 0, modifies = 0, removes = 0;
    QString shownTip;
    QMenu* menu = nullptr;
    QPoint cursor{600, 20};
};

// A notification area that only records.
struct FakeTrayHost final : TrayHost {
    explicit FakeTrayHost(TrayRecord& record)
        : r(record)
    {}
    bool add(const QIcon&, const QString& tip) override;
    bool modify(const QIcon&, const QString& tip) override;
    bool remove() override;
    void setMenu(QMenu* menu) override { r.menu = menu; }
    QPoint cursorPos() const override { return r.cursor; }

    TrayRecord& r;
};

struct FixedScreen final : Screen {
    QRect area() const override { return {origin, fixed}; }
    QPoint origin{0, 0};
    QSize fixed{640, 480};
};

// A temporary word folder with small lists of every kind, a temporary settings folder, a fixed
// screen and a fake tray.
class ShellTest : public testing::Test {
protected:
    ShellTest();

    Environment environment();
    std::string wordFolder() const;
    void writeSettings(const std::string& text);
    std::vector<std::string> archive() const;

    QTemporaryDir m_dir;
    FixedScreen m_screen;
    SteppingClock m_clock;
    TrayRecord m_tray;
};
