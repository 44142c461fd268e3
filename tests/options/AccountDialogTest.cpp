/*
 * Tests how the mail account is read from the settings and how AccountDialog edits, saves and
 * tries it when no secret store can be reached. The load cases write keys to section "Mail" and
 * compare the whole MailAccount. The dialog tests share a fixture that disables the session bus
 * for the process, then drive the dialog through its controls: Show fills the fields, OK writes
 * the account and keeps the password in memory, Cancel drops the edits. The settings are opened
 * anew after OK, so the checks see what was stored.
 */
#include "options/MailAccount.h"
#include "tests/options/AccountSupport.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <cstdlib>

namespace {

struct StoredAccount {
    const char* name;
    // A key that is not listed is never written, so its field in expected shows the default.
    std::vector<std::pair<const char*, const char*>> lines; // "Mail" keys and values
    MailAccount expected;
};

class MailAccountLoad : public AccountFixture, public testing::WithParamInterface<StoredAccount> {};

TEST_P(MailAccountLoad, ReadsSectionMail)
{
    SettingsFile file = settings();
    for (const auto& [key, value] : GetParam().lines)
        file.WriteText("Mail", key, value);
    EXPECT_EQ(MailAccount::load(file), GetParam().expected);
}

// A value that cannot be used gives the default, not an error: 99999 is above the highest port,
// 65535, and becomes 25, and "ssl" becomes None. Security is matched without regard to case, so
// "TLS" and "starttls" both count.
INSTANTIATE_TEST_SUITE_P(
    Settings, MailAccountLoad,
    testing::ValuesIn(std::vector<StoredAccount>{
        {"Missing", {}, {25, MailSecurity::None, "", ""}},
        {"Submission",
         {{"Port", "587"}, {"Security", "starttls"}, {"User", "tim@example.org"}},
         {587, MailSecurity::StartTls, "tim@example.org", ""}},
        {"AnyCase", {{"Port", "465"}, {"Security", "TLS"}}, {465, MailSecurity::Tls, "", ""}},
        {"BadPortAndSecurity", {{"Port", "99999"}, {"Security", "ssl"}}, {25, MailSecurity::None, "", ""}},
        {"PortNotANumber", {{"Port", "smtp"}}, {25, MailSecurity::None, "", ""}},
        {"CaFile", {{"CaFile", "/etc/ssl/private-ca.pem"}}, {25, MailSecurity::None, "", "/etc/ssl/private-ca.pem"}},
    }),
    [](const testing::TestParamInfo<StoredAccount>& info) { return std::string(info.param.name); });

// No secret store: D-Bus is switched off for the process.
class AccountDialogWithoutStore : public AccountFixture {
protected:
    void SetUp() override
    {
        // The value is copied into a string because the setenv below may invalidate the pointer
        // getenv returned.
        if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            m_bus = bus;
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    // Runs even when an ASSERT ended the test early, so later tests in the process get their bus
    // address back.
    void TearDown() override
    {
        if (m_bus)
            setenv("DBUS_SESSION_BUS_ADDRESS", m_bus->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // Empty means the variable was not set at all, which TearDown must restore with unsetenv; a
    // variable set to "" is a different state.
    std::optional<std::string> m_bus;
    SecretStore m_store{kSecretService, std::chrono::seconds(10)};
};

TEST_F(AccountDialogWithoutStore, KeepsThePasswordForTheRunOnly)
{
    // Proves first that the store really is out of reach; otherwise the checks below would say
    // nothing about the case without a store.
    EXPECT_EQ(m_store.read(SecretStore::smtpKey("tim", kHost, 587)).status, SecretStore::Status::NoStore);

    AccountDialog& d = dialog(m_store);
    d.Show(kHost);
    ASSERT_TRUE(settled(d));
    EXPECT_FALSE(d.storeRunning());
    EXPECT_EQ(d.StoreLabel->text(), AccountDialog::kNoStore);
    type(d.UserEdit, "tim");
    type(d.PasswordEdit, "s3cret");
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.runPassword(), "s3cret");
    EXPECT_EQ(d.PasswordEdit->text(), "");
    EXPECT_NE(settingsText().find("User=tim"), std::string::npos);
    // Searches the whole settings text, so the password is found under whatever key it might have
    // been written.
    EXPECT_EQ(settingsText().find("s3cret"), std::string::npos);

    // The next opening in the same run offers it again; Cancel keeps it as it was.
    d.Show(kHost);
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(d.PasswordEdit->text(), "s3cret");
    // The edit reaches only the field: runPassword changes on OK, so Cancel leaves "s3cret" in
    // place.
    type(d.PasswordEdit, "other");
    QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    EXPECT_EQ(d.runPassword(), "s3cret");
}

// Once OK has taken the password, the field's own buffer is overwritten: the run's copy is the
// one left.
TEST_F(AccountDialogWithoutStore, WipesThePasswordFieldItTook)
{
    AccountDialog& d = dialog(m_store);
    d.Show(kHost);
    ASSERT_TRUE(settled(d));
    type(d.PasswordEdit, "s3cret");
    // QString shares its data between copies, so this one sees the buffer being overwritten in
    // place. Had the field merely been cleared, it would still read "s3cret".
    const QString shared = d.PasswordEdit->text(); // the field's buffer, not a copy
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    EXPECT_EQ(shared, QString(6, QChar(0)));
    EXPECT_EQ(d.PasswordEdit->text(), "");
    EXPECT_EQ(d.runPassword(), "s3cret");
}

// Overwriting must go to the shared buffer itself: an ordinary write to typed would detach it
// first and leave the text intact in held. The price is that every QString sharing the buffer
// loses its text too.
TEST(SecretText, AQStringIsOverwrittenInEveryHolder)
{
    QString typed = QString::fromUtf8("p\xC3\xA4ssword");
    const QString held = typed;
    eraseSecret(typed);
    EXPECT_TRUE(typed.isEmpty());
    // Eight characters, not nine: the two UTF-8 bytes C3 A4 are one QChar.
    EXPECT_EQ(held, QString(8, QChar(0)));
    // A null string has no buffer to overwrite and must pass through unharmed.
    QString none;
    eraseSecret(none);
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(AccountDialogWithoutStore, ReadsAndWritesTheAccountSettings)
{
    SettingsFile file = settings();
    file.WriteText("Mail", "Server", kHost);
    file.WriteText("Mail", "Port", "465");
    file.WriteText("Mail", "Security", "tls");
    file.WriteText("Mail", "User", "j\xC3\xB6rg");

    AccountDialog& d = dialog(m_store);
    d.Show(kHost);
    EXPECT_EQ(d.PortEdit->value(), 465);
    EXPECT_EQ(d.SecurityBox->currentText(), "TLS");
    EXPECT_EQ(d.UserEdit->text(), QString::fromUtf8("j\xC3\xB6rg"));

    // A usual port follows the security; any other port stays.
    d.SecurityBox->setCurrentIndex(static_cast<int>(MailSecurity::StartTls));
    EXPECT_EQ(d.PortEdit->value(), 587);
    d.PortEdit->setValue(2525);
    d.SecurityBox->setCurrentIndex(static_cast<int>(MailSecurity::None));
    EXPECT_EQ(d.PortEdit->value(), 2525);
    d.SecurityBox->setCurrentIndex(static_cast<int>(MailSecurity::StartTls));
    // The spaces around the name must be gone from the saved account, while the two-byte letter is
    // kept as UTF-8.
    d.UserEdit->setText(QString::fromUtf8("  t\xC3\xADm@example.org "));
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);

    EXPECT_EQ(MailAccount::load(settings()), (MailAccount{2525, MailSecurity::StartTls, "t\xC3\xADm@example.org", ""}));
    EXPECT_EQ(settings().ReadText("Mail", "Security", ""), "starttls");
    EXPECT_EQ(settings().ReadText("Mail", "Server", ""), kHost);

    // Cancel writes nothing.
    d.Show(kHost);
    d.PortEdit->setValue(26);
    QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    EXPECT_EQ(MailAccount::load(settings()).port, 2525);
}

// The test function keeps the done callback in finish instead of calling it, so the test decides
// when the answer comes and can look at the dialog while it waits.
TEST_F(AccountDialogWithoutStore, TestShowsItsOutcomeWithoutWideningTheWindow)
{
    AccountDialog& d = dialog(m_store);
    d.Show(kHost);
    EXPECT_FALSE(d.TestButton->isEnabled());

    AccountDialog::TestRequest seen;
    std::function<void(std::string)> finish;
    d.setTestFunction([&](const AccountDialog::TestRequest& request, std::function<void(std::string)> done) {
        seen.host = request.host;
        seen.account = request.account;
        seen.password = request.password;
        finish = std::move(done);
    });
    // The button was disabled above and becomes usable once a test function is set.
    ASSERT_TRUE(d.TestButton->isEnabled());
    d.PortEdit->setValue(587);
    type(d.UserEdit, "tim");
    type(d.PasswordEdit, "pw");
    const int width = d.width();
    QTest::mouseClick(d.TestButton, Qt::LeftButton);
    EXPECT_EQ(seen.host, kHost);
    // The request carries the edits on screen, although OK has not saved them. Setting the port to
    // 587 by hand leaves the security at None.
    EXPECT_EQ(seen.account, (MailAccount{587, MailSecurity::None, "tim", ""}));
    EXPECT_EQ(seen.password, "pw");
    EXPECT_EQ(d.OutcomeLabel->text(), AccountDialog::kTesting);
    EXPECT_FALSE(d.TestButton->isEnabled());

    // The outcome comes later, from the event loop; server text is never markup.
    const std::string outcome = "535 5.7.8 <b>Authentication</b> credentials invalid " + std::string(300, 'x') +
                                " and a long tail of words that would widen a window that let them";
    // Runs only when qWaitFor below turns the event loop, so the answer arrives after the click
    // has returned.
    QTimer::singleShot(0, [&] { finish(outcome); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.TestButton->isEnabled(); }));
    EXPECT_EQ(d.OutcomeLabel->text().toStdString(), outcome);
    EXPECT_EQ(d.OutcomeLabel->textFormat(), Qt::PlainText);
    // Gives pending layout events time to run before the width is compared; the run of 300 x has
    // no space to wrap at.
    QTest::qWait(10);
    EXPECT_EQ(d.width(), width);

    // Without a server there is nothing to test.
    d.Show("");
    QTest::mouseClick(d.TestButton, Qt::LeftButton);
    EXPECT_EQ(d.OutcomeLabel->text(), AccountDialog::kNoServer);
    EXPECT_TRUE(d.TestButton->isEnabled());
    d.Show(kHost);

    // A late answer after the dialog is gone does nothing.
    QTest::mouseClick(d.TestButton, Qt::LeftButton);
    // Destroys the dialog, so d must not be used from here on. The callback from the last click is
    // still held, and the test passes if calling it does not touch the dead dialog.
    m_dialog.reset();
    finish("too late");
}

TEST_F(AccountDialogWithoutStore, EveryControlHasAnAccessibleName)
{
    AccountDialog& d = dialog(m_store);
    // The two labels are named by what they show (the accessibility tests read them).
    for (QWidget* control : std::initializer_list<QWidget*>{d.PortEdit, d.SecurityBox, d.UserEdit, d.PasswordEdit,
                                                            d.TestButton, d.OKBtn, d.CancelBtn})
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
    EXPECT_EQ(d.PasswordEdit->echoMode(), QLineEdit::Password);

    // The security box is named by its label, its choice is its value (Qt names a combo box by
    // its text on Linux).
    QAccessibleInterface* security = QAccessible::queryAccessibleInterface(d.SecurityBox);
    // Stops here on null, since the checks below dereference the pointer.
    ASSERT_TRUE(security);
    EXPECT_EQ(security->role(), QAccessible::ComboBox);
    EXPECT_EQ(security->text(QAccessible::Name), "Security");
    EXPECT_EQ(security->text(QAccessible::Value), "None");
    d.SecurityBox->setCurrentIndex(static_cast<int>(MailSecurity::StartTls));
    EXPECT_EQ(security->text(QAccessible::Name), "Security");
    EXPECT_EQ(security->text(QAccessible::Value), "STARTTLS");
    // Asserted before child(0) is used: the one child must be the list of choices.
    ASSERT_EQ(security->childCount(), 1);
    EXPECT_EQ(security->child(0)->role(), QAccessible::List);
}

} // namespace
