// The right password in the unlock window opens what the user was unlocking, in front and with
// the focus: the insult box after a tray click, the Options window after its menu entry.
#include "engine/SettingKeys.h"
#include "lock/LockSettings.h"
#include "lock/PasswordStore.h"
#include "lock/TPasswordDlg2.h"
#include "options/TPagesDlg.h"
#include "shell/Scoffler.h"
#include "shell/TForm2.h"
#include "shell/TTrayIcon.h"
#include "tests/shell/ShellFixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

// One way of reaching the password window. The single test body runs once per road, and fromMenu
// decides what sets it off, which window must open, which must stay hidden and how many archive
// entries are expected.
struct Road {
    const char* name;
    bool fromMenu; // the "Options" entry, else a tray click
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the struct's bytes.
void PrintTo(const Road& road, std::ostream* out)
{
    *out << road.name;
}

class UnlockOpens : public ShellTest, public testing::WithParamInterface<Road> {};

TEST_P(UnlockOpens, WhatTheUserWasUnlocking)
{
    // Written before Scoffler is built, so the program starts out locked. The settings hold the
    // hash, while the test types the plain word.
    writeSettings(std::string("[Bork]\r\n") + kLockStateKey + "=11\r\n" + kPasswordSetKey + "=" + kPasswordWasSet +
                  "\r\n" + kPasswordKey + "=" + PasswordStore::hashPassword("Radish") + "\r\n");
    Scoffler scoffler(environment());
    const Forms& forms = scoffler.forms();
    // The entry is picked by position, so a new menu entry placed ahead of it would break this
    // road.
    if (GetParam().fromMenu)
        forms.Form1->PopupMenu1().actions().at(1)->trigger();
    else
        forms.Form1->TrayIcon1().TrayWindowProc(TrayMessage::LeftButtonUp);
    ASSERT_TRUE(forms.PasswordDlg2->isVisible());
    EXPECT_FALSE(forms.Form2->isVisible());
    EXPECT_FALSE(forms.PagesDlg->isVisible());

    QTest::keyClicks(forms.PasswordDlg2->Password, QStringLiteral("Radish"));
    QTest::mouseClick(forms.PasswordDlg2->OKBtn, Qt::LeftButton);
    EXPECT_FALSE(forms.PasswordDlg2->isVisible());
    EXPECT_FALSE(forms.Form1->Lock().isLocked());
    // The cast gives both branches one type; pointers to two unrelated window classes would not
    // compile in one conditional.
    QWidget* opened = GetParam().fromMenu ? static_cast<QWidget*>(forms.PagesDlg) : forms.Form2;
    QWidget* other = GetParam().fromMenu ? static_cast<QWidget*>(forms.Form2) : forms.PagesDlg;
    EXPECT_TRUE(opened->isVisible());
    EXPECT_FALSE(other->isVisible());
    // Activation arrives through the event loop, so focus is read only after waiting for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(opened));
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->window(), opened);
    // The tray road ends one entry higher because it also shows an insult.
    EXPECT_EQ(archive().size(), GetParam().fromMenu ? 1u : 2u);
    EXPECT_TRUE(recordedErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(Roads, UnlockOpens, testing::Values(Road{"TrayClick", false}, Road{"OptionsEntry", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
