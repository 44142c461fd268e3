/*
 * Runs the password lock through its real windows, with keys typed and buttons clicked, and checks
 * the outcome in the settings file, the tooltip and the message boxes. A change of the check box
 * calls CheckBox2Click, which records the state; a successful unlock goes the other way, unticking
 * the box through the setter and so reaching the same handler. The set-password window leads to a
 * stored hash, and the unlock window checks typed text against it. All parts share one temporary
 * settings folder and one cipher, and calling start again plays the part of a program restart.
 */
#include "lock/PasswordLock.h"
#include "engine/SettingsFile.h"
#include "lock/LockSettings.h"
#include "lock/PasswordStore.h"
#include "lock/TENCRYPT.h"
#include "lock/TOKBottomDlg.h"
#include "lock/TPasswordDlg1.h"
#include "lock/TPasswordDlg2.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTest>
#include <csignal>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <vector>

namespace {

struct Shown {
    std::string text;
    std::string caption;
    bool operator==(const Shown&) const = default;
};

// The lock with its real windows, a real check box standing in for the Options window's
// "Enable Password Lock", and recorders for the tooltip and the message boxes.
class LockTest : public testing::Test {
protected:
    void SetUp() override { start(); }

    // Builds everything in start-up order: the box (restored from the settings), then the windows.
    void start()
    {
        // The windows were built with a reference to the lock, so they must go before it is
        // replaced.
        dlg2.reset();
        dlg1.reset();
        box.reset();
        lock = std::make_unique<PasswordLock>(cipher, temp.path());
        lock->setToolTipSetter([this](const std::string& tip) { toolTip = tip; });
        lock->setMessageBox([this](const std::string& text, const std::string& caption) {
            shown.push_back({text, caption});
        });
        box = std::make_unique<QCheckBox>(QStringLiteral("Enable Password Lock"));
        // Connected before the stored state is restored below, so that ticking the box then runs
        // CheckBox2Click just as a user's click would. toggled fires only on a change, so setting
        // the state the box already has calls nothing.
        QObject::connect(box.get(), &QCheckBox::toggled, [this](bool on) { lock->CheckBox2Click(on); });
        lock->setLockBoxSetter([this](bool on) { box->setChecked(on); });
        if (lock->storedLockOn())
            box->setChecked(true);
        // A request for a password made while the box was restored had no window yet; the lock
        // keeps it until this one exists.
        dlg1 = std::make_unique<TPasswordDlg1>(*lock);
        dlg2 = std::make_unique<TPasswordDlg2>(*lock);
    }

    SettingsFile settings() const { return SettingsFile(kSettingsFileName, temp.path()); }
    std::string bork(const char* key) const { return settings().ReadText(kLockSection, key, "(absent)"); }
    void write(const char* key, const std::string& value) { settings().WriteText(kLockSection, key, value); }

    void setPassword(const QString& old, const QString& first, const QString& second)
    {
        dlg1->showWindow();
        // A refused change leaves its text in the fields, and new keys would be added to it.
        for (QLineEdit* field : {dlg1->Password, dlg1->Edit1, dlg1->Edit2})
            field->clear();
        QTest::keyClicks(dlg1->Password, old);
        QTest::keyClicks(dlg1->Edit1, first);
        QTest::keyClicks(dlg1->Edit2, second);
        QTest::mouseClick(dlg1->OKBtn, Qt::LeftButton);
    }
    void unlockWith(const QString& typed)
    {
        dlg2->showWindow();
        dlg2->Password->clear();
        QTest::keyClicks(dlg2->Password, typed);
        QTest::mouseClick(dlg2->OKBtn, Qt::LeftButton);
    }
    void lockWithPassword(const QString& password)
    {
        // The password comes first: ticking the box without one would open the set-password
        // window. Messages are cleared at the end so that tests see only their own.
        setPassword({}, password, password);
        box->setChecked(true);
        shown.clear();
    }

    // Members are destroyed from the last to the first, so the windows go before the lock, and the
    // lock before the cipher and the folder it was given.
    TempFolder temp;
    TENCRYPT cipher;
    std::unique_ptr<PasswordLock> lock;
    std::unique_ptr<QCheckBox> box;
    std::unique_ptr<TPasswordDlg1> dlg1;
    std::unique_ptr<TPasswordDlg2> dlg2;
    std::string toolTip = "Scoffle!!!";
    std::vector<Shown> shown;
};

const Shown kWrong{kWrongPassword, "Error"};
const Shown kUnverified{kNotVerified, "Error"};

TEST_F(LockTest, CheckingTheBoxOnFreshSettingsAsksForAPasswordAndLocksAtOnce)
{
    EXPECT_FALSE(lock->isLocked());
    box->click();
    EXPECT_TRUE(dlg1->isVisible());
    EXPECT_EQ(toolTip, kLockedToolTip);
    // 11 stands for locked and 12 for unlocked. The state is saved on the tick itself, so it does
    // not wait for a password to be chosen.
    EXPECT_EQ(bork(kLockStateKey), "11");
    EXPECT_TRUE(lock->isLocked());
    EXPECT_EQ(bork(kPasswordKey), "(absent)");

    // With no password yet, unchecking asks again.
    dlg1->CancelBtn->click();
    EXPECT_FALSE(dlg1->isVisible());
    box->click();
    EXPECT_TRUE(dlg1->isVisible());
    EXPECT_EQ(toolTip, kUnlockedToolTip);
    EXPECT_EQ(bork(kLockStateKey), "12");
}

TEST_F(LockTest, ARequestWithoutTheWindowWaitsForTheNextOne)
{
    // With the window gone the lock still takes effect; only the question is postponed until a new
    // window is built.
    dlg1.reset();
    box->click();
    EXPECT_TRUE(lock->isLocked());
    dlg1 = std::make_unique<TPasswordDlg1>(*lock);
    // The window is shown from the event loop and not by its constructor, so the test has to let
    // events run.
    EXPECT_TRUE(QTest::qWaitFor([this] { return dlg1->isVisible(); }));
}

TEST_F(LockTest, SettingTheFirstPasswordStoresItsHash)
{
    setPassword({}, QStringLiteral("Parsnip"), QStringLiteral("Parsnip"));
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(dlg1->isVisible());
    EXPECT_TRUE(PasswordStore::isHash(bork(kPasswordKey)));
    EXPECT_EQ(bork(kPasswordKey).find("Parsnip"), std::string::npos);
    EXPECT_EQ(bork(kPasswordSetKey), "red");
    EXPECT_EQ(bork(kLockStateKey), "(absent)"); // the lock state is not the set-password window's business
    for (QLineEdit* field : {dlg1->Password, dlg1->Edit1, dlg1->Edit2})
        EXPECT_TRUE(field->text().isEmpty());

    // A further change needs the old password.
    setPassword(QStringLiteral("Parsnip"), QStringLiteral("Swede"), QStringLiteral("Swede"));
    EXPECT_TRUE(shown.empty());
    box->setChecked(true);
    unlockWith(QStringLiteral("Swede"));
    EXPECT_FALSE(lock->isLocked());
}

struct RefusedChange {
    const char* name;
    const char* old;
    const char* first;
    const char* second;
    bool shownWrong; // else not verified
};

void PrintTo(const RefusedChange& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedChangeTest : public LockTest, public testing::WithParamInterface<RefusedChange> {};

TEST_P(RefusedChangeTest, ChangesNothingAndKeepsTheWindowOpen)
{
    const RefusedChange& c = GetParam();
    setPassword({}, QStringLiteral("Parsnip"), QStringLiteral("Parsnip"));
    const std::string before = bork(kPasswordKey);
    setPassword(QString::fromUtf8(c.old), QString::fromUtf8(c.first), QString::fromUtf8(c.second));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], c.shownWrong ? kWrong : kUnverified);
    EXPECT_TRUE(dlg1->isVisible());
    EXPECT_EQ(bork(kPasswordKey), before);
    // The fields stay as typed so the user can correct them.
    EXPECT_EQ(dlg1->Password->text(), QString::fromUtf8(c.old));
    EXPECT_EQ(dlg1->Edit1->text(), QString::fromUtf8(c.first));
    EXPECT_EQ(dlg1->Edit2->text(), QString::fromUtf8(c.second));
}

// The first three keep the new pair equal and get the old password wrong, so kWrong can only come
// from that check. The last two give the right old password and a pair that differs, in letter
// case or by one empty field.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedChangeTest,
                         testing::Values(RefusedChange{"EmptyOld", "", "Swede", "Swede", true},
                                         RefusedChange{"WrongOld", "Turnip", "Swede", "Swede", true},
                                         RefusedChange{"OtherCase", "parsnip", "Swede", "Swede", true},
                                         RefusedChange{"Differing", "Parsnip", "Swede", "swede", false},
                                         RefusedChange{"OneEmpty", "Parsnip", "Swede", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockTest, DifferingNewPasswordsStoreNothing)
{
    setPassword({}, QStringLiteral("Kale"), QStringLiteral("Kail"));
    EXPECT_EQ(shown, std::vector<Shown>{kUnverified});
    EXPECT_TRUE(dlg1->isVisible());
    EXPECT_EQ(bork(kPasswordKey), "(absent)");
    EXPECT_EQ(bork(kPasswordSetKey), "(absent)");
}

TEST_F(LockTest, AnEmptyPasswordIsStoredAndUnlocksWithAnEmptyField)
{
    setPassword({}, {}, {});
    EXPECT_TRUE(shown.empty());
    // An empty password counts as set, unlike no password at all: it is marked and hashed, and a
    // typed x is refused.
    EXPECT_EQ(bork(kPasswordSetKey), "red");
    EXPECT_TRUE(PasswordStore::isHash(bork(kPasswordKey)));
    box->setChecked(true);
    unlockWith(QStringLiteral("x"));
    EXPECT_EQ(shown, std::vector<Shown>{kWrong});
    unlockWith({});
    EXPECT_FALSE(lock->isLocked());
}

struct Unlock {
    const char* name;
    const char* typed;
    bool opens;
};

void PrintTo(const Unlock& c, std::ostream* os)
{
    *os << c.name;
}

class UnlockTest : public LockTest, public testing::WithParamInterface<Unlock> {};

TEST_P(UnlockTest, OpensOnlyForTheExactPassword)
{
    const Unlock& c = GetParam();
    lockWithPassword(QStringLiteral("Beetroot"));
    ASSERT_TRUE(lock->isLocked());
    // What the user was unlocking opens once, after the window has gone.
    int opened = 0;
    dlg2->unlockThen([&] {
        EXPECT_FALSE(dlg2->isVisible());
        ++opened;
    });
    unlockWith(QString::fromUtf8(c.typed));
    EXPECT_EQ(opened, c.opens ? 1 : 0);
    // Success empties the field, while a refusal leaves the typed text there for correction.
    EXPECT_EQ(dlg2->Password->text(), c.opens ? QString() : QString::fromUtf8(c.typed));
    if (c.opens) {
        EXPECT_TRUE(shown.empty());
        EXPECT_FALSE(dlg2->isVisible());
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(lock->isLocked());
        EXPECT_EQ(toolTip, kUnlockedToolTip);
        EXPECT_EQ(bork(kLockStateKey), "12");
    } else {
        EXPECT_EQ(shown, std::vector<Shown>{kWrong});
        EXPECT_TRUE(dlg2->isVisible());
        EXPECT_TRUE(box->isChecked());
        EXPECT_EQ(toolTip, kLockedToolTip);
        EXPECT_EQ(bork(kLockStateKey), "11");
    }
    EXPECT_FALSE(dlg1->isVisible()); // a password is set: no request for one
    EXPECT_EQ(bork(kPasswordSetKey), "red");
}

// Beetroot with a trailing blank and Beetroot without its last letter guard against trimming and
// against comparing only a common prefix; the two case variants guard against ignoring case.
INSTANTIATE_TEST_SUITE_P(Cases, UnlockTest,
                         testing::Values(Unlock{"Right", "Beetroot", true}, Unlock{"Wrong", "Radish", false},
                                         Unlock{"Empty", "", false}, Unlock{"LowerCase", "beetroot", false},
                                         Unlock{"UpperCase", "BEETROOT", false}, Unlock{"Longer", "Beetroot ", false},
                                         Unlock{"Shorter", "Beetroo", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockTest, AnOldEncipheredPasswordUnlocksAndIsThenKeptAsAHash)
{
    write(kPasswordSetKey, "red");
    // The older form of a stored password is text enciphered with the cipher key, not a hash. It
    // is still accepted, and the first successful unlock replaces it with a hash.
    write(kPasswordKey, TENCRYPT::transform("Turnip", kDefaultCipherKey, MODE_ENCRYPT));
    box->setChecked(true);
    unlockWith(QStringLiteral("turnip"));
    EXPECT_EQ(shown, std::vector<Shown>{kWrong});
    unlockWith(QStringLiteral("Turnip"));
    EXPECT_FALSE(lock->isLocked());
    EXPECT_TRUE(PasswordStore::isHash(bork(kPasswordKey)));
    // And it is still the same password.
    shown.clear();
    setPassword(QStringLiteral("Turnip"), QStringLiteral("Leek"), QStringLiteral("Leek"));
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(dlg1->isVisible());
}

TEST_F(LockTest, WithNoPasswordTheBuiltInDefaultUnlocks)
{
    box->setChecked(true);
    dlg1->CancelBtn->click();
    // The constant is held enciphered, so it is deciphered here with the default key to get the
    // text that unlock accepts.
    const std::string builtIn = TENCRYPT::transform(kDefaultStoredPassword, kDefaultCipherKey, MODE_DECRYPT);
    ASSERT_TRUE(lock->unlock(builtIn)); // not typeable from the keyboard; the plain logic takes bytes
    EXPECT_FALSE(lock->isLocked());
    EXPECT_EQ(bork(kPasswordKey), "(absent)"); // the default is no stored password
    EXPECT_EQ(bork(kLockStateKey), "12");
}

TEST_F(LockTest, TheBuiltInValuesAreSettingsOfTheirOwn)
{
    EXPECT_EQ(defaultCipherKey(temp.path()), kDefaultCipherKey);
    EXPECT_EQ(defaultStoredPassword(temp.path()), kDefaultStoredPassword);
    write(kCipherKeySetting, "$1234");
    write(kDefaultStoredPasswordSetting, "Swede");
    EXPECT_EQ(defaultCipherKey(temp.path()), 0x1234);
    EXPECT_EQ(defaultStoredPassword(temp.path()), "Swede");
    write(kCipherKeySetting, "70000"); // no 16-bit key: the built-in one stays
    EXPECT_EQ(defaultCipherKey(temp.path()), kDefaultCipherKey);

    // With no password stored, the unlock window deciphers the configured default.
    box->setChecked(true);
    dlg1->CancelBtn->click();
    // The configured default takes the place of the built-in one, which no longer opens the lock.
    // Swede is the enciphered form, so what unlocks is its deciphered text, worked out with the
    // key the lock's cipher holds.
    EXPECT_FALSE(lock->unlock(TENCRYPT::transform(kDefaultStoredPassword, cipher.Key(), MODE_DECRYPT)));
    EXPECT_TRUE(lock->unlock(TENCRYPT::transform("Swede", cipher.Key(), MODE_DECRYPT)));
}

TEST_F(LockTest, TheCipherKeyComesFromTheLocksOwnSettings)
{
    // If the default folder were this one, or held settings too, a key read from the wrong place
    // could go unnoticed.
    ASSERT_NE(defaultSettingsFolder(), temp.path());
    ASSERT_FALSE(std::filesystem::exists(defaultSettingsFolder() / kSettingsFileName));
    write(kCipherKeySetting, "$1234");
    write(kPasswordSetKey, kPasswordWasSet);
    write(kPasswordKey, PasswordStore::encodeEnciphered(TENCRYPT::transform("Turnip", 0x1234, MODE_ENCRYPT)));
    // A new lock is built so that it starts with the key just written. The password was enciphered
    // with 0x1234, so the unlock below depends on that key being used.
    start();
    box->setChecked(true);
    EXPECT_TRUE(lock->unlock("Turnip"));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(cipher.Key(), 0x1234);
}

TEST_F(LockTest, AnUnlockThatCannotWriteStopsAtTheFirstError)
{
    lockWithPassword(QStringLiteral("Radish"));
    std::vector<std::string> errors;
    // The Options window's box reports its handler's error itself.
    lock->setLockBoxSetter([&](bool on) {
        // Without the blocker setChecked would run the handler through toggled, outside the try
        // below, and its exception would pass through Qt's signal delivery, which does not support
        // that.
        const QSignalBlocker quiet(box.get());
        box->setChecked(on);
        try {
            lock->CheckBox2Click(on);
        } catch (const std::exception& error) {
            errors.push_back(error.what());
        }
    });
    // A file-size limit below the settings file's size makes every write fail, even for root.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Writing past the limit raises SIGXFSZ, which ends the process by default; with the signal
    // ignored the write fails with EFBIG instead.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    // Only the soft limit is lowered. The hard one stays, as an ordinary process could not raise
    // it again afterwards.
    tiny.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    // Starts as true so that the false expected below can only come from unlock. An exception must
    // not leave the test before the limit and the handler are put back.
    bool unlocked = true;
    EXPECT_NO_THROW(unlocked = lock->unlock("Radish"));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(unlocked);
    // One entry only: after the failed write unlock gives up instead of trying the box again. The
    // stored state still reads 11, so the old settings outlive the failure.
    EXPECT_EQ(errors, std::vector<std::string>{"Unable to write to Scoffler.ini"});
    EXPECT_EQ(bork(kLockStateKey), "11");
}

struct Restart {
    const char* name;
    // Written as the password-set mark: red means a password exists, green that none does yet.
    const char* potato;
    bool asksForPassword;
};

void PrintTo(const Restart& c, std::ostream* os)
{
    *os << c.name;
}

class RestartTest : public LockTest, public testing::WithParamInterface<Restart> {};

TEST_P(RestartTest, RestoresTheLock)
{
    const Restart& c = GetParam();
    write(kLockStateKey, "11");
    write(kPasswordSetKey, c.potato);
    // SetUp has already started once on an empty folder; this second start sees the settings
    // written above, as after a restart.
    start();
    EXPECT_TRUE(lock->isLocked());
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(toolTip, kLockedToolTip);
    EXPECT_EQ(bork(kLockStateKey), "11");
    // A request made before the set-password window existed waits for the end of start-up.
    EXPECT_FALSE(dlg1->isVisible());
    if (c.asksForPassword) {
        EXPECT_TRUE(QTest::qWaitFor([this] { return dlg1->isVisible(); }));
    } else {
        QTest::qWait(20);
        EXPECT_FALSE(dlg1->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RestartTest,
                         testing::Values(Restart{"PasswordSet", "red", false}, Restart{"NoPasswordYet", "green", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockTest, FieldsShowAStarForEachCharacter)
{
    for (QLineEdit* field : {dlg1->Password, dlg1->Edit1, dlg1->Edit2, dlg2->Password}) {
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        // The star comes from the style, so the hint is asked for with the field itself; a style
        // may answer differently for each widget.
        EXPECT_EQ(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field), '*');
    }
}

TEST_F(LockTest, CancelForgetsWhatWasToOpen)
{
    lockWithPassword(QStringLiteral("Beetroot"));
    int opened = 0;
    dlg2->unlockThen([&] { ++opened; });
    // Cancel drops the waiting action for good: the later unlock succeeds but has nothing to run.
    QTest::mouseClick(dlg2->CancelBtn, Qt::LeftButton);
    unlockWith(QStringLiteral("Beetroot"));
    EXPECT_FALSE(lock->isLocked());
    EXPECT_EQ(opened, 0);
}

TEST_F(LockTest, ShowingBringsForwardAndCancelHides)
{
    lockWithPassword(QStringLiteral("Chard"));
    dlg2->showWindow();
    dlg2->showWindow();
    EXPECT_TRUE(dlg2->isVisible());
    EXPECT_EQ(dlg2->windowTitle(), QStringLiteral("Password Dialog"));
    EXPECT_TRUE(dlg2->OKBtn->isDefault());
    QTest::keyClick(dlg2.get(), Qt::Key_Escape);
    EXPECT_FALSE(dlg2->isVisible());
    EXPECT_TRUE(lock->isLocked());

    // Opening again puts the focus in the field, and Enter presses OK.
    dlg2->showWindow();
    // focusWidget gives the field that has or would get the focus within this window, so the check
    // does not depend on the window being active.
    EXPECT_EQ(dlg2->focusWidget(), dlg2->Password);
    QTest::keyClicks(dlg2->Password, QStringLiteral("Chard"));
    QTest::keyClick(dlg2->Password, Qt::Key_Return);
    EXPECT_FALSE(lock->isLocked());
    EXPECT_FALSE(dlg2->isVisible());

    TOKBottomDlg notice;
    notice.showWindow();
    EXPECT_EQ(notice.windowTitle(), QStringLiteral("Dialog"));
    notice.OKBtn->click();
    EXPECT_FALSE(notice.isVisible());
}

} // namespace
