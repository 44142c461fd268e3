#pragma once

#include "mail/SecretStore.h"
#include "options/MailAccount.h"
#include "platform/Tls.h"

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
    // "535 5.7.8 Authentication credentials invalid"), and with the server's certificate when
    // that was not verified. The request's password is wiped after the call: copy it if the test
    // goes on after returning. done may be called later, from the event loop; after the dialog is
    // gone, it does nothing.
    struct TestRequest {
        std::string host;
        MailAccount account; // with the CA file
        std::string password;
        std::string pinnedCertificate; // the certificate trusted for host and port, or empty
        ~TestRequest();
    };
    struct TestOutcome {
        TestOutcome(std::string line = {})
            : text(std::move(line))
        {}
        std::string text;
        tls::PeerCertificate rejected; // sha256 empty unless the certificate was refused
    };
    using TestFunction = std::function<void(const TestRequest& request, std::function<void(TestOutcome)> done)>;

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
    // Keeps a password asked for elsewhere (at a send) as this run's copy, the one copy there
    // is: it is taken out of password, which is left wiped.
    void keepForRun(std::string& password);
    // True while a question to the store waits for its answer.
    bool askingStore() const { return m_reading || m_writing; }

    void FormShow(QObject* sender);
    void SecurityBoxChange(QObject* sender);
    void TestButtonClick(QObject* sender);
    void OKBtnClick(QObject* sender);
    void CancelBtnClick(QObject* sender);
    void CaFileButtonClick(QObject* sender);
    // Trusts the refused certificate shown for this server and port, then tests again.
    void TrustButtonClick(QObject* sender);

    QSpinBox* PortEdit;
    QComboBox* SecurityBox; // None, STARTTLS, TLS in the order of MailSecurity
    QLineEdit* UserEdit;
    QLineEdit* PasswordEdit;
    QLineEdit* CaFileEdit; // authorities to trust as well as the system's
    QPushButton* CaFileButton;
    QPushButton* TestButton;
    QLabel* OutcomeLabel;     // the test's outcome: wraps, never widens the window
    QLabel* StoreLabel;       // where the password is kept
    QLabel* CertificateLabel; // a refused certificate: subject, issuer, fingerprint
    QPushButton* TrustButton; // trusts exactly that certificate for this server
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
    static constexpr const char* kNoServer = "No server: give your mail server on the Options page first.";
    static constexpr const char* kNotTrusted =
        "The server's certificate is not trusted. Trust it only if you know it is your mail server's:";
    static constexpr const char* kNowTrusted = "This certificate is now trusted for this server.";

private:
    MailAccount accountOfControls() const;
    // Into the caller's buffer, so that no temporary copy is left behind.
    void passwordOfControl(std::string& password) const;
    void clearPassword();
    void storeRead(const SecretStore::Result& stored);
    // The store line for an answer of the store.
    void noteStore(const SecretStore::Result& answer);
    void setPasswordText(const std::string& password);
    void showRejected(const tls::PeerCertificate& certificate);

    std::filesystem::path m_settingsFolder;
    const SecretStore& m_store;
    TestFunction m_test;
    std::string m_host;
    std::string m_runPassword;
    std::string m_rejected; // the fingerprint of the refused certificate shown
    int m_rejectedPort = 0;
    bool m_storeRunning = false;
    bool m_reading = false;
    bool m_writing = false;
    bool m_passwordTyped = false; // since the dialog opened
    unsigned m_readsAsked = 0;    // only the newest question's answer counts
    unsigned m_writesAsked = 0;
    bool m_testing = false;
    bool m_testFocused = false; // the focus was on Test when it was pressed
};
