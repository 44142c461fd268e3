#include "options/AccountDialog.h"

#include "engine/SettingsFile.h"
#include "mail/Encoders.h"
#include "mail/Sasl.h"
#include "mail/SecretStore.h"
#include "options/OutcomeLabel.h"
#include "platform/Text.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// A QString that held a password: overwritten before it goes (its shared copies are Qt's).
void wipe(QString& text)
{
    text.fill(QChar(0));
    text.clear();
}

} // namespace

AccountDialog::TestRequest::~TestRequest()
{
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
    SecurityBox = new QComboBox(this);
    SecurityBox->addItems({tr("None"), tr("STARTTLS"), tr("TLS")});
    SecurityBox->setAccessibleName(tr("Security"));
    UserEdit = new QLineEdit(this);
    UserEdit->setAccessibleName(tr("User name"));
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordEdit->setAccessibleName(tr("Password"));
    TestButton = new QPushButton(tr("&Test"), this);
    TestButton->setAccessibleName(tr("Test the account"));
    TestButton->setEnabled(false);
    // Both labels are named by the text they show, so that a screen reader reads that text.
    OutcomeLabel = new QLabel(this);
    StoreLabel = new QLabel(this);
    // Server text is shown as it is, never as markup, and wraps within the window's width.
    for (QLabel* label : {OutcomeLabel, StoreLabel}) {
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
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(TestButton, 0, Qt::AlignTop);
    testRow->addWidget(OutcomeLabel, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(StoreLabel);
    layout->addLayout(testRow);
    layout->addStretch(1);
    layout->addWidget(buttons);
    // The width the controls want, and no more: a long outcome wraps instead.
    setFixedWidth(qMax(sizeHint().width(), 360));

    connect(SecurityBox, &QComboBox::currentIndexChanged, this, [this] { SecurityBoxChange(SecurityBox); });
    connect(TestButton, &QPushButton::clicked, this, [this] { TestButtonClick(TestButton); });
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
    showOutcome(*OutcomeLabel, QString());
    TestButton->setAccessibleDescription(QString());
    clearPassword();

    const std::string key = SecretStore::smtpKey(account.user, m_host, account.port);
    const SecretStore::Result stored = askStore([&] { return m_store.read(key); });
    m_storeRunning = stored.status == SecretStore::Status::Ok || stored.status == SecretStore::Status::NotFound;
    m_storeRefused = stored.status == SecretStore::Status::Denied;
    if (stored.status == SecretStore::Status::Ok)
        PasswordEdit->setText(QString::fromUtf8(stored.secret.data(), static_cast<qsizetype>(stored.secret.size())));
    else if (!m_storeRunning)
        PasswordEdit->setText(QString::fromUtf8(m_runPassword.data(), static_cast<qsizetype>(m_runPassword.size())));
    StoreLabel->setText(m_storeRunning ? tr(kStoreKeeps) : m_storeRefused ? tr(kStoreRefused) : tr(kNoStore));
}

void AccountDialog::SecurityBoxChange(QObject*)
{
    // A port that is another security's usual one follows the new choice.
    const auto security = static_cast<MailSecurity>(SecurityBox->currentIndex());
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
    m_testing = true;
    m_testFocused = TestButton->hasFocus();
    TestButton->setEnabled(false);
    showOutcome(*OutcomeLabel, tr(kTesting));
    TestRequest request;
    request.host = m_host;
    request.account = accountOfControls();
    request.password = passwordOfControl();
    QPointer<AccountDialog> self(this);
    m_test(request, [self](std::string outcome) {
        if (!self || !self->m_testing)
            return;
        self->m_testing = false;
        self->TestButton->setEnabled(true);
        showOutcome(*self->OutcomeLabel, toQString(outcome), self->TestButton);
        // The button lost the focus while it was disabled; given back, it is read with the outcome.
        if (self->m_testFocused && self->isActiveWindow())
            self->TestButton->setFocus(Qt::OtherFocusReason);
    });
}

void AccountDialog::OKBtnClick(QObject*)
{
    if (m_askingStore)
        return;
    const MailAccount account = accountOfControls();
    {
        SettingsFile settings(kSettingsFileName, m_settingsFolder);
        account.save(settings);
    }
    std::string password = passwordOfControl();
    if (m_storeRunning) {
        const std::string key = SecretStore::smtpKey(account.user, m_host, account.port);
        const SecretStore::Result done =
            askStore([&] { return password.empty() ? m_store.remove(key) : m_store.write(key, password); });
        if (done.status == SecretStore::Status::NoStore || done.status == SecretStore::Status::Denied) {
            // The store went away or refused: keep the password for the run, and say so.
            m_storeRunning = false;
            m_storeRefused = done.status == SecretStore::Status::Denied;
            StoreLabel->setText(m_storeRefused ? tr(kStoreRefused) : tr(kNoStore));
            keepForRun(std::move(password));
            return;
        }
        eraseSecret(m_runPassword);
    } else {
        keepForRun(std::move(password));
    }
    eraseSecret(password);
    clearPassword();
    accept();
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
    return account;
}

std::string AccountDialog::passwordOfControl() const
{
    QString text = PasswordEdit->text();
    QByteArray bytes = text.toUtf8();
    std::string password(bytes.constData(), static_cast<size_t>(bytes.size()));
    bytes.fill('\0');
    wipe(text);
    return password;
}

void AccountDialog::clearPassword()
{
    QString text = PasswordEdit->text();
    PasswordEdit->clear();
    wipe(text);
}

SecretStore::Result AccountDialog::askStore(const std::function<SecretStore::Result()>& call)
{
    // The store answers through the event loop, where a second click on OK could arrive.
    m_askingStore = true;
    setEnabled(false);
    SecretStore::Result result = call();
    setEnabled(true);
    m_askingStore = false;
    return result;
}

void AccountDialog::keepForRun(std::string password)
{
    eraseSecret(m_runPassword);
    m_runPassword = std::move(password);
}
