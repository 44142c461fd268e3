// Run by keychain_test.sh: WithStore under a private D-Bus session with an unlocked
// gnome-keyring-daemon, WithoutStore with no Secret Service to be had, SilentStore on a bus that
// starts a Secret Service which never answers.
#include "cli/PasswordSource.h"
#include "tests/options/AccountSupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <cstdlib>

namespace {

class WithStore : public AccountFixture {
protected:
    void SetUp() override
    {
        if (!std::getenv("SCOFFLER_KEYCHAIN_TEST"))
            GTEST_SKIP() << "needs the private keyring of keychain_test.sh";
    }
    // A keyring under load may take a while to open its collection the first time.
    SecretStore m_store{kSecretService, std::chrono::seconds(30), std::chrono::seconds(30)};
};

TEST_F(WithStore, StoresReadsReplacesAndDeletes)
{
    // The host is put in lower case, while user and port go in unchanged, so differently typed
    // host names lead to one entry.
    const std::string key = SecretStore::smtpKey("tim", "Mail.Example.ORG", 587);
    EXPECT_EQ(key, "smtp:tim@mail.example.org:587");
    // Needs a keyring without this entry; the removal further down leaves it that way again.
    EXPECT_EQ(m_store.read(key).status, SecretStore::Status::NotFound);
    EXPECT_EQ(m_store.write(key, "first").status, SecretStore::Status::Ok);
    // A second write under the same key replaces "first". The blank and the two UTF-8 letters must
    // come back byte for byte.
    EXPECT_EQ(m_store.write(key, "p\xC3\xA4ss w\xC3\xB6rd").status, SecretStore::Status::Ok);
    const SecretStore::Result read = m_store.read(key);
    ASSERT_EQ(read.status, SecretStore::Status::Ok) << read.detail;
    EXPECT_EQ(read.secret, "p\xC3\xA4ss w\xC3\xB6rd");
    // The port is part of the key, so 465 does not find what was stored for 587.
    EXPECT_EQ(m_store.read(SecretStore::smtpKey("tim", "mail.example.org", 465)).status, SecretStore::Status::NotFound);
    // The service name separates programs too: the same key under another name finds nothing.
    EXPECT_EQ(SecretStore("another-program").read(key).status, SecretStore::Status::NotFound);
    // What scoffle send finds there.
    const PasswordLookup found = passwordFromSecretStore(m_store, "tim", "mail.example.org", 587);
    EXPECT_EQ(found.status, PasswordLookup::Status::Found);
    EXPECT_EQ(found.password, "p\xC3\xA4ss w\xC3\xB6rd");
    EXPECT_EQ(m_store.remove(key).status, SecretStore::Status::Ok);
    EXPECT_EQ(m_store.read(key).status, SecretStore::Status::NotFound);
    const PasswordLookup none = passwordFromSecretStore(m_store, "tim", "mail.example.org", 587);
    EXPECT_EQ(none.status, PasswordLookup::Status::None);
    // A missing entry is named by its full key, so that the user can see which user, host and port
    // were looked up.
    EXPECT_EQ(none.error, "the secret store has no entry smtp:tim@mail.example.org:587");
}

TEST_F(WithStore, AccountDialogStoresAndReadsThePassword)
{
    AccountDialog& d = dialog(m_store);
    d.Show(kHost);
    ASSERT_TRUE(settled(d));
    EXPECT_TRUE(d.storeRunning());
    EXPECT_EQ(d.StoreLabel->text(), AccountDialog::kStoreKeeps);
    d.PortEdit->setValue(587);
    type(d.UserEdit, "ann");
    type(d.PasswordEdit, "kept-in-the-keyring");
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Kept for the run until the store has it.
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(d.runPassword(), "");
    EXPECT_EQ(m_store.read(SecretStore::smtpKey("ann", kHost, 587)).secret, "kept-in-the-keyring");
    EXPECT_EQ(settingsText().find("kept-in-the-keyring"), std::string::npos);

    // A new dialog (a new run) reads it back from the store.
    AccountDialog& again = dialog(m_store);
    again.Show(kHost);
    ASSERT_TRUE(settled(again));
    EXPECT_EQ(again.PasswordEdit->text(), "kept-in-the-keyring");

    // An emptied password field deletes the entry.
    again.PasswordEdit->clear();
    QTest::mouseClick(again.OKBtn, Qt::LeftButton);
    ASSERT_TRUE(settled(again));
    EXPECT_EQ(m_store.read(SecretStore::smtpKey("ann", kHost, 587)).status, SecretStore::Status::NotFound);
}

// Leaves an entry for the script to find with secret-tool, a client we did not write.
TEST_F(WithStore, LeavesAnEntryForOtherClients)
{
    // Nothing in this test removes the entry, since the script looks for it afterwards.
    EXPECT_EQ(m_store.write(SecretStore::smtpKey("bob", "127.0.0.1", 2525), "seen-by-secret-tool").status,
              SecretStore::Status::Ok);
}

class WithoutStore : public AccountFixture {
protected:
    // A keyring under load may take a while to open its collection the first time.
    SecretStore m_store{kSecretService, std::chrono::seconds(30), std::chrono::seconds(30)};
};

TEST_F(WithoutStore, ToldApartFromAMissingEntry)
{
    const std::string key = SecretStore::smtpKey("tim", kHost, 587);
    const SecretStore::Result read = m_store.read(key);
    EXPECT_EQ(read.status, SecretStore::Status::NoStore);
    EXPECT_FALSE(read.detail.empty());
    EXPECT_EQ(m_store.write(key, "pw").status, SecretStore::Status::NoStore);
    const PasswordLookup none = passwordFromSecretStore(m_store, "tim", kHost, 587);
    EXPECT_EQ(none.status, PasswordLookup::Status::None);
    EXPECT_EQ(none.error.rfind(kNoSecretStore, 0), 0u) << none.error;

    AccountDialog& d = dialog(m_store);
    d.Show(kHost);
    ASSERT_TRUE(settled(d));
    EXPECT_FALSE(d.storeRunning());
    EXPECT_EQ(d.StoreLabel->text(), AccountDialog::kNoStore);
}

// The bus starts the Secret Service when asked for it, and the service never takes its name: every
// call waits, as with a keyring daemon that hangs.
class SilentStore : public AccountFixture {
protected:
    void SetUp() override
    {
        if (!std::getenv("SCOFFLER_SILENT_STORE_TEST"))
            GTEST_SKIP() << "needs the silent Secret Service of keychain_test.sh";
    }

    static constexpr std::chrono::seconds kLimit{3};
    SecretStore m_store{kSecretService, std::chrono::seconds(30), kLimit};
};

TEST_F(SilentStore, TheDialogOpensAtOnceAndSaysSoAfterTheLimit)
{
    AccountDialog& d = dialog(m_store);
    QElapsedTimer clock;
    clock.start();
    d.Show(kHost);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.askingStore());
    EXPECT_EQ(d.StoreLabel->text(), AccountDialog::kAskingStore);
    // The window takes input while the store is silent.
    type(d.UserEdit, "tim");
    type(d.PasswordEdit, "typed-meanwhile");

    // Well inside the limit the dialog still waits, and says so.
    QTest::qWait(1000);
    EXPECT_TRUE(d.askingStore());
    EXPECT_EQ(d.StoreLabel->text(), AccountDialog::kAskingStore);
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(d.StoreLabel->text(), AccountDialog::kStoreSilent);
    EXPECT_FALSE(d.storeRunning());
    EXPECT_EQ(d.PasswordEdit->text(), "typed-meanwhile");

    // OK does not wait for the store either: the password is kept for the run.
    clock.restart();
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.runPassword(), "typed-meanwhile");
    EXPECT_NE(settingsText().find("User=tim"), std::string::npos);
}

} // namespace
