/*
 * Runs the tests under a QCoreApplication that is destroyed before the temporary home is removed.
 */
#include "tests/support/TestHome.h"
#include "tests/support/TestMain.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int runEventTests(int argc, char** argv)
{
    const TestHome home;
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
