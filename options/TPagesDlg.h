#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AccountDialog;
class ArchiveModel;
class ArchivePage;
class Composer;
class EditPage;
class InsultPage;
class MailPage;
class OptionsPage;
class PasswordLock;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class SecretStore;
class SendMailDialog;
struct MailAccount;
struct ScoffleOGramForm;
class SettingsFile;
class TTimer;

// The Options window: five pages ("Insult", "Options", "Archive", "Edit", "Scoffle-o-gram!") above
// OK and Cancel. Created once and kept for the whole run; OK and Cancel hide it. It writes the
// user's choices to the settings file, refreshes the composer's lists and trait values, and
// switches the pop-up timer.
class TPagesDlg final : public QDialog {
    Q_OBJECT
public:
    // Runs FormCreate: an error it raises reaches the error box and the window is built anyway.
    // The lock follows the window's lock box; it must outlive the window.
    TPagesDlg(Composer& composer, TTimer& popupTimer, PasswordLock& lock, QWidget* parent = nullptr);
    ~TPagesDlg() override;

    // Shows a hidden window (running FormShow) or brings a visible one to the front.
    void Show();

    void FormCreate(QObject* sender);
    void FormShow(QObject* sender);
    int NumGenerate() const;
    void Button1Click(QObject* sender);
    void Edit3Click(QObject* sender);
    void CheckBox1Click(QObject* sender);
    void Edit4Exit(QObject* sender);
    void Edit5Exit(QObject* sender);
    void Edit6Exit(QObject* sender);
    void PageControl1Change(QObject* sender);
    void OKBtnClick(QObject* sender);
    void CancelBtnClick(QObject* sender);
    void VerifyLists();

    // Archive page.
    void Button4Click(QObject* sender);
    void Button3Click(QObject* sender);
    void Button2Click(QObject* sender);
    void Button5Click(QObject* sender);
    // Edit page.
    void ComboBox1Change(QObject* sender);
    // Mail page.
    void Button6Click(QObject* sender);
    void ComboBox2Click(QObject* sender);
    // Password lock.
    void CheckBox2Click(QObject* sender);
    void Button8Click(QObject* sender);
    // The mail server's account (beside Edit4).
    void AccountButtonClick(QObject* sender);
    AccountDialog& accountDialog();
    // Asks for the password when no secret store has it (or none answers); empty when the user
    // cancels. Tests replace it.
    std::function<std::string(const std::string& user, const std::string& host)> askPassword;

    InsultPage& insultPage() const { return *m_insult; }
    OptionsPage& optionsPage() const { return *m_options; }
    ArchivePage& archivePage() const { return *m_archive; }
    EditPage& editPage() const { return *m_edit; }
    MailPage& mailPage() const { return *m_mail; }

    QTabWidget* PageControl1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QCheckBox* CheckBox2; // Enable Password Lock, on the "Options" page

private:
    // Kept out of this header, so that the mail vocabulary does not reach everything that includes
    // the window; declared before the reference to it.
    std::unique_ptr<SendMailDialog> m_sendMailDialog1;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<AccountDialog> m_account;
    bool m_awaitingStore = false; // a send waits for the secret store's answer

public:
    // Sends the mail page's messages behind its status window.
    SendMailDialog& SendMailDialog1;

    enum Page { InsultTab, OptionsTab, ArchiveTab, EditTab, MailTab };

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sizes the window to show its pages whole where the screen has room, and to the screen's
    // free area where it has not (the pages then scroll).
    void fitToScreen();
    void saveChoices(SettingsFile& settings) const;
    // The account's port, security and user for the form, and this run's password when there is
    // one; true when the store must be asked for the password.
    bool addAccount(ScoffleOGramForm& form);
    // Asks the user (askPassword or a password box) and keeps the answer for this run; empty
    // when the user cancels.
    std::string passwordForRun(const std::string& user, const std::string& host);
    // Sends the form as the mail page's Send does, and wipes its password.
    void sendForm(ScoffleOGramForm& form);
    void refreshComposer(SettingsFile& settings);
    void switchPopups(SettingsFile& settings);
    void loadArchiveLists();
    // The mail page's insult list: the archive, through a model of its own that changes only
    // here, so that what is typed in the box stays.
    void showMailInsults();
    void fitInsultList();
    void loadAddresses();
    void saveAddresses() const;
    void writeMailField(const char* key, const QLineEdit& field);
    void connectHandlers();

    Composer& m_composer;
    TTimer& m_popupTimer;
    PasswordLock& m_lock;
    InsultPage* m_insult;
    OptionsPage* m_options;
    ArchivePage* m_archive;
    EditPage* m_edit;
    MailPage* m_mail;
    ArchiveModel* m_mailInsults;
};
