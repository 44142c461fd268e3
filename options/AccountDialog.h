#pragma once

#include "mail/SecretStore.h"
#include "options/MailAccount.h"

#include <QDialog>
#include <filesystem>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The "Account..." dialog of the Options page: port, security, user name and password of the
// mail server, and "Test". Port, security and user go to section "Mail" of the settings file
// (MailAccount); the password to the secret store under SecretStore::smtpKey(user, host, port),
// never to the settings file. The store is asked in the background: the dialog opens at once and
// OK closes it at once. With no store running, or none answering, the dialog says so and keeps
// the password for this run only (runPassword()), wiped when the dialog goes.
class AccountDialog final : public QDialog {
    Q_OBJECT
public:
    // What "Test" hands to the test function: it connects, negotiates, authenticates and says
    // QUIT, then calls done once with its outcome in one line ("Logged in with SCRAM-SHA-256",
    // "535 5.7.8 Authentication credentials invalid"). The request's password is wiped after
    // the call: copy it if the test goes on after returning. done may be called later, from the
    // event loop; after the dialog is gone, it does nothing.
    struct TestRequest {
        std::string host;
        MailAccount account;
        std::string password;
        ~TestRequest();
    };
    using TestFunction = std::function<void(const TestRequest& request, std::function<void(std::string)> done)>;

    // The store must outlive the dialog.
    AccountDialog(std::filesystem::path settingsFolder, const SecretStore& store, QWidget* parent = nullptr);
    ~AccountDialog() override;

    // Without a test function "Test" stays disabled.
    void setTestFunction(TestFunction test);

    // Opens the dialog (modal to its parent window, returning at once) for the server host of
    // the Options page: reads the account from the settings file and asks the store for the
    // password (FormShow), which fills the field when it answers.
    void Show(const std::string& host);

    // The password kept for this run because no store was running (or it refused, or did not
    // answer), or while the store has not yet taken it; empty when none.
    const std::string& runPassword() const { return m_runPassword; }
    // True when the last answer of the store came from a running store.
    bool storeRunning() const { return m_storeRunning; }
    // Keeps a password asked for elsewhere (at a send) as this run's copy; the one copy there is.
    void keepForRun(std::string password);
    // True while a question to the store waits for its answer.
    bool askingStore() const { return m_reading || m_writing; }

    void FormShow(QObject* sender);
    void SecurityBoxChange(QObject* sender);
    void TestButtonClick(QObject* sender);
    void OKBtnClick(QObject* sender);
    void CancelBtnClick(QObject* sender);

    QSpinBox* PortEdit;
    QComboBox* SecurityBox; // None, STARTTLS, TLS in the order of MailSecurity
    QLineEdit* UserEdit;
    QLineEdit* PasswordEdit;
    QPushButton* TestButton;
    QLabel* OutcomeLabel; // the test's outcome: wraps, never widens the window
    QLabel* StoreLabel;   // where the password is kept
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    static constexpr const char* kStoreKeeps = "The password is kept in the desktop's secret store.";
    static constexpr const char* kNoStore = "No secret store is running: the password is kept for this run only.";
    static constexpr const char* kStoreRefused =
        "The secret store refused access: the password is kept for this run only.";
    static constexpr const char* kStoreSilent =
        "The secret store did not answer: the password is kept for this run only";
    static constexpr const char* kAskingStore = "Asking the desktop's secret store...";
    static constexpr const char* kTesting = "Testing...";

private:
    MailAccount accountOfControls() const;
    std::string passwordOfControl() const;
    void clearPassword();
    void storeRead(const SecretStore::Result& stored);
    // The store line for an answer of the store.
    void noteStore(const SecretStore::Result& answer);
    void setPasswordText(const std::string& password);

    std::filesystem::path m_settingsFolder;
    const SecretStore& m_store;
    TestFunction m_test;
    std::string m_host;
    std::string m_runPassword;
    bool m_storeRunning = false;
    bool m_reading = false;
    bool m_writing = false;
    bool m_passwordTyped = false; // since the dialog opened
    unsigned m_readsAsked = 0;    // only the newest question's answer counts
    unsigned m_writesAsked = 0;
    bool m_testing = false;
    bool m_testFocused = false; // the focus was on Test when it was pressed
};
