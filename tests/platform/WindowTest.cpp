/*
 * Checks window placement by comparing frame and screen centres, and bringToFront by counting the
 * show events a window gets.
 */
#include "platform/Window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

TEST(Window, CentresItsFrameOnTheScreen)
{
    QWidget window;
    // Odd sides have a middle pixel: 201 leaves 100 on either side, 99 leaves 49.
    window.resize(201, 99);
    centreOnScreen(window);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window.frameGeometry().center(), screen.center());
}

TEST(Window, BringingToFrontShowsAHiddenWindowAndLeavesAVisibleOneShown)
{
    QWidget window;
    int shows = 0;
    struct Counter final : QObject {
        explicit Counter(int& shows)
            : shows(shows)
        {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Adds 1 for a show event and 0 otherwise; returning false lets the event reach the
            // window.
            shows += event->type() == QEvent::Show;
            return false;
        }
        int& shows;
    } counter(shows);
    window.installEventFilter(&counter);
    bringToFront(window);
    EXPECT_TRUE(window.isVisible());
    bringToFront(window, false);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(shows, 1);
}
