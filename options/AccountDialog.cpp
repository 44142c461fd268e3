#include "options/AccountDialog.h"

#include "engine/SettingsFile.h"
#include "mail/Encoders.h"
#include "mail/Sasl.h"
#include "mail/SecretStore.h"
#include "options/LabelledComboBox.h"
#include "options/OutcomeLabel.h"
#include "platform/Text.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <string.h>

namespace {

// A QString that held a password: overwritten where it lies, also in the field it came from.
void wipe(QString& text)
{
    eraseSecret(text);
}

} // namespace

AccountDialog::TestRequest::~TestRequest()
{
    // TestButtonClick's request is erased as that method returns, so a test that runs on longer
    // must not keep a reference to it.
    eraseSecret(password);
}

AccountDialog::AccountDialog(std::filesystem::path settingsFolder, const SecretStore& store, QWidget* parent)
    : QDialog(parent)
    , m_settingsFolder(std::move(settingsFolder))
    , m_store(store)
{
    setWindowTitle(tr("Account"));
    setWindowModality(Qt::WindowModal);

    PortEdit = new QSpinBox(this);
    PortEdit->setRange(1, 65535);
    PortEdit->setValue(25);
    PortEdit->setAccessibleName(tr("Port"));
    SecurityBox = new LabelledComboBox(this);
    SecurityBox->addItems({tr("None"), tr("STARTTLS"), tr("TLS")});
    SecurityBox->setAccessibleName(tr("Security"));
    UserEdit = new QLineEdit(this);
    UserEdit->setAccessibleName(tr("User name"));
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordEdit->setAccessibleName(tr("Password"));
    CaFileEdit = new QLineEdit(this);
    CaFileEdit->setAccessibleName(tr("CA file"));
    CaFileEdit->setPlaceholderText(tr("the system's authorities only"));
    CaFileButton = new QPushButton(tr("&Browse..."), this);
    CaFileButton->setAccessibleName(tr("Choose the CA file"));
    TestButton = new QPushButton(tr("&Test"), this);
    TestButton->setAccessibleName(tr("Test the account"));
    TestButton->setEnabled(false);
    // Both labels are named by the text they show, so that a screen reader reads that text.
    OutcomeLabel = new QLabel(this);
    StoreLabel = new QLabel(this);
    // Server text is shown as it is, never as markup, and wraps within the window's width.
    CertificateLabel = new QLabel(this);
    CertificateLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    CertificateLabel->hide();
    TrustButton = new QPushButton(tr("Trust this &certificate"), this);
    TrustButton->setAccessibleName(tr("Trust this certificate for this server"));
    TrustButton->hide();
    for (QLabel* label : {OutcomeLabel, StoreLabel, CertificateLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OKBtn = buttons->button(QDialogButtonBox::Ok);
    OKBtn->setAccessibleName(tr("OK"));
    CancelBtn = buttons->button(QDialogButtonBox::Cancel);
    CancelBtn->setAccessibleName(tr("Cancel"));

    auto* form = new QFormLayout;
    form->addRow(tr("&Port:"), PortEdit);
    form->addRow(tr("&Security:"), SecurityBox);
    form->addRow(tr("&User name:"), UserEdit);
    form->addRow(tr("Pass&word:"), PasswordEdit);
    auto* caRow = new QHBoxLayout;
    caRow->addWidget(CaFileEdit, 1);
    caRow->addWidget(CaFileButton);
    form->addRow(tr("CA &file:"), caRow);
    if (auto* caLabel = qobject_cast<QLabel*>(form->labelForField(caRow)))
        caLabel->setBuddy(CaFileEdit);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(TestButton, 0, Qt::AlignTop);
    testRow->addWidget(OutcomeLabel, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(StoreLabel);
    layout->addLayout(testRow);
    layout->addWidget(CertificateLabel);
    layout->addWidget(TrustButton, 0, Qt::AlignLeft);
    layout->addStretch(1);
    layout->addWidget(buttons);
    // The width the controls want, and no more: a long outcome wraps instead.
    setFixedWidth(qMax(sizeHint().width(), 360));

    connect(PasswordEdit, &QLineEdit::textEdited, this, [this] { m_passwordTyped = true; });
    connect(SecurityBox, &QComboBox::currentIndexChanged, this, [this] { SecurityBoxChange(SecurityBox); });
    connect(TestButton, &QPushButton::clicked, this, [this] { TestButtonClick(TestButton); });
    connect(CaFileButton, &QPushButton::clicked, this, [this] { CaFileButtonClick(CaFileButton); });
    connect(TrustButton, &QPushButton::clicked, this, [this] { TrustButtonClick(TrustButton); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(OKBtn); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(CancelBtn); });
}

AccountDialog::~AccountDialog()
{
    clearPassword();
    eraseSecret(m_runPassword);
}

void AccountDialog::setTestFunction(TestFunction test)
{
    m_test = std::move(test);
    TestButton->setEnabled(m_test && !m_testing);
}

void AccountDialog::Show(const std::string& host)
{
    // The host must be set before FormShow, which builds the store's key from it.
    m_host = host;
    FormShow(this);
    open();
}

void AccountDialog::FormShow(QObject*)
{
    const MailAccount account = MailAccount::load(SettingsFile(kSettingsFileName, m_settingsFolder));
    {
        const QSignalBlocker blocker(SecurityBox);
        SecurityBox->setCurrentIndex(static_cast<int>(account.security));
    }
    PortEdit->setValue(account.port);
    UserEdit->setText(toQString(account.user));
    CaFileEdit->setText(toQString(account.caFile));
    showRejected({});
    showOutcome(*OutcomeLabel, QString());
    TestButton->setAccessibleDescription(QString());
    clearPassword();

    m_passwordTyped = false;

    // The store answers later, or not at all: the dialog is usable meanwhile.
    StoreLabel->setText(tr(kAskingStore));
    const unsigned asked = ++m_readsAsked;
    m_reading = true;
    m_store.readLater(SecretStore::smtpKey(account.user, m_host, account.port), this,
                      [this, asked](const SecretStore::Result& stored) {
                          if (asked == m_readsAsked)
                              storeRead(stored);
                      });
}

void AccountDialog::storeRead(const SecretStore::Result& stored)
{
    m_reading = false;
    noteStore(stored);
    // What the user typed meanwhile stays; a copy kept for this run (no store, or a write still
    // under way) wins over the store's.
    if (m_passwordTyped)
        return;
    if (!m_runPassword.empty())
        setPasswordText(m_runPassword);
    else if (stored.status == SecretStore::Status::Ok)
        setPasswordText(stored.secret);
}

void AccountDialog::noteStore(const SecretStore::Result& answer)
{
    m_storeRunning = answer.status == SecretStore::Status::Ok || answer.status == SecretStore::Status::NotFound;
    if (m_storeRunning)
        StoreLabel->setText(tr(kStoreKeeps));
    else if (answer.status == SecretStore::Status::Denied)
        StoreLabel->setText(tr(kStoreRefused));
    else if (answer.timedOut)
        StoreLabel->setText(tr(kStoreSilent));
    else
        StoreLabel->setText(tr(kNoStore));
}

void AccountDialog::setPasswordText(const std::string& password)
{
    const QSignalBlocker quiet(PasswordEdit);
    // The converted text becomes the field's own buffer, wiped with it by clearPassword.
    PasswordEdit->setText(QString::fromUtf8(password.data(), static_cast<qsizetype>(password.size())));
}

void AccountDialog::SecurityBoxChange(QObject*)
{
    // A port that is another security's usual one follows the new choice.
    const auto security = static_cast<MailSecurity>(SecurityBox->currentIndex());
    // The previous choice is not remembered, so the port is compared with all three standard ones.
    // A port that matches none of them was set on purpose and stays.
    for (MailSecurity other : {MailSecurity::None, MailSecurity::StartTls, MailSecurity::Tls})
        if (PortEdit->value() == standardPort(other)) {
            PortEdit->setValue(standardPort(security));
            break;
        }
}

void AccountDialog::TestButtonClick(QObject*)
{
    if (!m_test || m_testing)
        return;
    // A screen reader reads the outcome (the button's new description) only on the focused
    // control, and Alt+T alone leaves the focus where it was.
    TestButton->setFocus(Qt::ShortcutFocusReason);
    if (m_host.empty()) {
        showOutcome(*OutcomeLabel, tr(kNoServer), TestButton);
        return;
    }
    m_testing = true;
    m_testFocused = TestButton->hasFocus();
    TestButton->setEnabled(false);
    showOutcome(*OutcomeLabel, tr(kTesting));
    TestRequest request;
    request.host = m_host;
    request.account = accountOfControls();
    passwordOfControl(request.password);
    request.pinnedCertificate =
        trustedCertificate(SettingsFile(kSettingsFileName, m_settingsFolder), m_host, request.account.port);
    showRejected({});
    m_rejectedPort = request.account.port;
    QPointer<AccountDialog> self(this);
    m_test(request, [self](TestOutcome outcome) {
        if (!self || !self->m_testing)
            return;
        self->m_testing = false;
        self->TestButton->setEnabled(true);
        self->showRejected(outcome.rejected);
        // The library's words for a refused certificate give way to ours and to what it shows;
        // the button is read with both.
        if (outcome.rejected.sha256.empty()) {
            showOutcome(*self->OutcomeLabel, toQString(outcome.text), self->TestButton);
        } else {
            showOutcome(*self->OutcomeLabel, tr(kNotTrusted));
            self->TestButton->setAccessibleDescription(tr(kNotTrusted) + u' ' + self->CertificateLabel->text());
        }
        // The button lost the focus while it was disabled; given back, it is read with the outcome.
        if (self->m_testFocused && self->isActiveWindow())
            self->TestButton->setFocus(Qt::OtherFocusReason);
    });
}

void AccountDialog::OKBtnClick(QObject*)
{
    const MailAccount account = accountOfControls();
    {
        SettingsFile settings(kSettingsFileName, m_settingsFolder);
        account.save(settings);
    }
    // Kept for this run at once, so that a send never waits for the store; once the store has
    // taken the password, this copy goes.
    std::string password;
    passwordOfControl(password);
    keepForRun(password);
    clearPassword();
    if (m_storeRunning || m_reading) {
        const std::string key = SecretStore::smtpKey(account.user, m_host, account.port);
        const unsigned written = ++m_writesAsked;
        const auto done = [this, written](const SecretStore::Result& answer) {
            if (written != m_writesAsked)
                return; // a later OK has its own copy and its own write
            m_writing = false;
            noteStore(answer);
            if (answer.status == SecretStore::Status::Ok || answer.status == SecretStore::Status::NotFound)
                eraseSecret(m_runPassword);
        };
        m_writing = true;
        if (m_runPassword.empty())
            m_store.removeLater(key, this, done);
        else
            m_store.writeLater(key, m_runPassword, this, done);
    }
    accept();
}

void AccountDialog::CaFileButtonClick(QObject*)
{
    const QString chosen = QFileDialog::getOpenFileName(this, tr("CA file"), CaFileEdit->text(),
                                                        tr("Certificates (*.pem *.crt *.cer);;All files (*)"));
    if (!chosen.isEmpty())
        CaFileEdit->setText(chosen);
}

void AccountDialog::TrustButtonClick(QObject*)
{
    if (m_rejected.empty())
        return;
    {
        SettingsFile settings(kSettingsFileName, m_settingsFolder);
        trustCertificate(settings, m_host, m_rejectedPort, m_rejected);
    }
    showRejected({});
    showOutcome(*OutcomeLabel, tr(kNowTrusted), TestButton);
    TestButton->setFocus(Qt::OtherFocusReason);
    TestButtonClick(TrustButton);
}

void AccountDialog::showRejected(const tls::PeerCertificate& certificate)
{
    m_rejected = certificate.sha256;
    const bool shown = !certificate.sha256.empty();
    CertificateLabel->setText(
        shown ? tr("Subject: %1\nIssuer: %2\nSHA-256 fingerprint: %3")
                    .arg(toQString(certificate.subject), toQString(certificate.issuer), toQString(certificate.sha256))
              : QString());
    CertificateLabel->setVisible(shown);
    TrustButton->setVisible(shown);
}

void AccountDialog::CancelBtnClick(QObject*)
{
    clearPassword();
    reject();
}

MailAccount AccountDialog::accountOfControls() const
{
    MailAccount account;
    account.port = PortEdit->value();
    account.security = static_cast<MailSecurity>(SecurityBox->currentIndex());
    account.user = withoutLineBreaks(fromQString(UserEdit->text().trimmed()));
    account.caFile = withoutLineBreaks(fromQString(CaFileEdit->text().trimmed()));
    return account;
}

void AccountDialog::passwordOfControl(std::string& password) const
{
    // The field's own buffer (shared, not copied); only the UTF-8 copy is ours to wipe.
    const QString text = PasswordEdit->text();
    QByteArray bytes = text.toUtf8();
    eraseSecret(password);
    password.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    explicit_bzero(bytes.data(), static_cast<size_t>(bytes.size()));
}

void AccountDialog::clearPassword()
{
    // Held here while the field lets go of it (setText also drops the field's undo history),
    // then overwritten.
    QString text = PasswordEdit->text();
    PasswordEdit->setText(QString());
    wipe(text);
}

void AccountDialog::keepForRun(std::string& password)
{
    eraseSecret(m_runPassword);
    m_runPassword = std::move(password);
    // A short string moved from keeps its bytes in place.
    eraseSecret(password);
}
