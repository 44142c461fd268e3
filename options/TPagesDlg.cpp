#include "options/TPagesDlg.h"

#include "engine/Composer.h"
#include "engine/SettingsFile.h"
#include "engine/WordFiles.h"
#include "lock/PasswordLock.h"
#include "mail/Sasl.h"
#include "mail/SecretStore.h"
#include "mail/SendMailDialog.h"
#include "options/AccountDialog.h"
#include "options/ArchiveModel.h"
#include "options/ArchivePage.h"
#include "options/EditPage.h"
#include "options/InsultPage.h"
#include "options/MailPage.h"
#include "options/OptionsPage.h"
#include "options/OutcomeLabel.h"
#include "options/RadioGroup.h"
#include "options/ScoffleOGram.h"
#include "platform/Application.h"
#include "platform/Text.h"
#include "platform/Window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <string.h>

namespace {

constexpr int kClientWidth = 349;
constexpr int kClientHeight = 414;

// A page inside a frameless scroll area: on a screen too small for the window the page scrolls
// and OK and Cancel stay in view.
QScrollArea* scrolling(QWidget* page, const QString& caption)
{
    auto* area = new QScrollArea;
    // The ampersand only marks the shortcut letter in the caption: "&Insult" is announced as
    // "Insult".
    area->setAccessibleName(QString(caption).remove(u'&'));
    area->setFrameShape(QFrame::NoFrame);
    // The page follows the area's size, so it fills the tab and scrolls only when its minimum does
    // not fit.
    area->setWidgetResizable(true);
    // No tab stop of its own; it scrolls to whichever control takes the focus.
    area->setFocusPolicy(Qt::NoFocus);
    // The area takes ownership of the page, and addTab later gives the area to the tab widget, so
    // the pages need no delete of their own.
    area->setWidget(page);
    return area;
}

} // namespace

TPagesDlg::TPagesDlg(Composer& composer, TTimer& popupTimer, PasswordLock& lock, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint)
    , m_sendMailDialog1(std::make_unique<SendMailDialog>())
    , m_secrets(std::make_unique<SecretStore>())
    , SendMailDialog1(*m_sendMailDialog1)
    , m_composer(composer)
    , m_popupTimer(popupTimer)
    , m_lock(lock)
{
    setWindowTitle(tr("Options"));
    setModal(false);
    setUpSendMailDialog1(SendMailDialog1);

    PageControl1 = new QTabWidget(this);
    // Every page's name stays in view; at larger fonts the window grows instead.
    PageControl1->setUsesScrollButtons(false);
    m_insult = new InsultPage;
    m_options = new OptionsPage;
    m_archive = new ArchivePage(
        composer, [this] { return NumGenerate(); }, this);
    m_edit = new EditPage(composer.wordFolder());
    m_mail = new MailPage;
    m_mailInsults = new ArchiveModel(composer.wordFolder() + kArchiveFileName, this);
    m_mail->ComboBox2->setModel(m_mailInsults);
    if (auto* list = qobject_cast<QListView*>(m_mail->ComboBox2->view()))
        list->setUniformItemSizes(true);
    m_mail->ComboBox2->setCurrentIndex(-1);
    // Lines read after the box was filled may be longer than those before.
    connect(m_mailInsults, &ArchiveModel::linesRead, this, [this] { fitInsultList(); });
    const std::pair<QWidget*, QString> pages[] = {{m_insult, tr("&Insult")},
                                                  {m_options, tr("&Options")},
                                                  // Alt+A is the Options page's "Account...".
                                                  {m_archive, tr("Archi&ve")},
                                                  {m_edit, tr("&Edit")},
                                                  {m_mail, tr("Scoffle-o-gra&m!")}};
    for (const auto& [page, caption] : pages)
        PageControl1->addTab(scrolling(page, caption), caption);
    PageControl1->tabBar()->setAccessibleName(tr("Pages"));
    PageControl1->setCurrentIndex(MailTab);
    CheckBox2 = m_options->CheckBox2;

    OKBtn = new QPushButton(tr("OK"), this);
    OKBtn->setDefault(true);
    OKBtn->setToolTip(tr("Save changes and close"));
    OKBtn->setAccessibleDescription(OKBtn->toolTip());
    CancelBtn = new QPushButton(tr("Cancel"), this);
    CancelBtn->setToolTip(tr("Discard all changes"));
    CancelBtn->setAccessibleDescription(CancelBtn->toolTip());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto* window = new QVBoxLayout(this);
    window->addWidget(PageControl1, 1);
    window->addLayout(buttons);
    resize(kClientWidth, kClientHeight);

    connectHandlers();
    // The unlock window unchecks the box through here, which runs CheckBox2Click like a click.
    m_lock.setLockBoxSetter([this](bool checked) { CheckBox2->setChecked(checked); });
    callGuarded([this] { FormCreate(this); });
}

TPagesDlg::~TPagesDlg()
{
    m_lock.setLockBoxSetter({});
    // Focus leaves the fields while they are torn down; that is no exit of the user's.
    for (QObject* field : {m_options->Edit3, m_options->Edit4, m_options->Edit5, m_options->Edit6})
        field->removeEventFilter(this);
}

void TPagesDlg::connectHandlers()
{
    connect(m_insult->Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(m_insult->Button1); }));
    // toggled, unlike clicked, also fires when code changes the box, so the dependent controls
    // follow in that case too.
    connect(m_options->CheckBox1, &QCheckBox::toggled, this, guarded([this] { CheckBox1Click(m_options->CheckBox1); }));
    connect(CheckBox2, &QCheckBox::toggled, this, guarded([this] { CheckBox2Click(CheckBox2); }));
    connect(m_options->Button8, &QPushButton::clicked, this, guarded([this] { Button8Click(m_options->Button8); }));
    connect(m_options->AccountButton, &QPushButton::clicked, this,
            guarded([this] { AccountButtonClick(m_options->AccountButton); }));
    connect(PageControl1, &QTabWidget::currentChanged, this, guarded([this] { PageControl1Change(PageControl1); }));
    connect(OKBtn, &QPushButton::clicked, this, guarded([this] { OKBtnClick(OKBtn); }));
    connect(CancelBtn, &QPushButton::clicked, this, guarded([this] { CancelBtnClick(CancelBtn); }));

    // Button2 runs Button4Click and, below, Button4 runs Button2Click. The wiring, not the number
    // in the name, decides which handler belongs to a button.
    connect(m_archive->Button2, &QPushButton::clicked, this, guarded([this] { Button4Click(m_archive->Button2); }));
    connect(m_archive->Button3, &QPushButton::clicked, this, guarded([this] { Button3Click(m_archive->Button3); }));
    connect(m_archive->Button4, &QPushButton::clicked, this, guarded([this] { Button2Click(m_archive->Button4); }));
    connect(m_archive->Button5, &QPushButton::clicked, this, guarded([this] { Button5Click(m_archive->Button5); }));

    connect(m_edit->ComboBox1, &QComboBox::editTextChanged, this,
            guarded([this] { ComboBox1Change(m_edit->ComboBox1); }));
    connect(m_mail->Button6, &QPushButton::clicked, this, guarded([this] { Button6Click(m_mail->Button6); }));

    // Clicks into the custom count and focus leaving the mail identity have no signal of their own.
    for (QObject* field : {m_options->Edit3, m_options->Edit4, m_options->Edit5, m_options->Edit6})
        field->installEventFilter(this);
}

void TPagesDlg::Show()
{
    bringToFront(*this);
}

void TPagesDlg::fitToScreen()
{
    // Works in two passes. First each scroll area must be as large as its page's minimum, and the
    // layout tells how big the window would then be. If that does not fit the screen, the minimums
    // are dropped and the pages scroll. Either way the final size is capped by the room available.
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    // Without scrolling the window needs room for its largest page; it never shrinks below its
    // designed size and never grows past the screen's free area, frame included.
    for (int i = 0; i < PageControl1->count(); ++i) {
        // The cast holds because the constructor adds only areas made by scrolling() as tabs; a
        // page added directly would break it.
        auto* area = static_cast<QScrollArea*>(PageControl1->widget(i));
        area->setMinimumSize(area->widget()->minimumSizeHint());
    }
    // The tab widget places its pages itself, so it must be told that their sizes changed.
    PageControl1->updateGeometry();
    // The layout caches its sizes, so it has to be recomputed before totalMinimumSize is read.
    layout()->invalidate();
    layout()->activate();
    const QSize needed = layout()->totalMinimumSize().expandedTo({kClientWidth, kClientHeight});
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    // The frame is the gap between the outer and inner rectangles: an outer left of 100 and an
    // inner left of 104 give a 4-pixel border.
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                   outer.bottom() - inner.bottom());
    if (frame.isNull()) {
        // Not framed yet: allow for a title bar and thin borders.
        const int title = fontMetrics().height() * 2;
        frame = QMargins(4, title, 4, 4);
    }
    // With a font height of 20 the assumed frame is 4, 40, 4, 4, so a free area of 1024 by 768
    // leaves 1016 by 724 for the contents.
    const QSize room = screen->availableGeometry().size().shrunkBy(frame);
    if (needed.width() > room.width() || needed.height() > room.height()) {
        // One dimension that does not fit is enough. All pages give up their minimum, since any of
        // them could otherwise keep the window too large.
        for (int i = 0; i < PageControl1->count(); ++i)
            PageControl1->widget(i)->setMinimumSize(0, 0);
        PageControl1->updateGeometry();
        layout()->invalidate();
        layout()->activate();
    }
    // The cap comes last, so the screen wins over both the needed and the current size. A window
    // already larger than needed is not shrunk to the minimum.
    resize(size().expandedTo(needed).boundedTo(room));
}

void TPagesDlg::showEvent(QShowEvent* event)
{
    // Placed before the window is mapped, so it never shows past the screen's edge.
    if (!event->spontaneous())
        fitToScreen();
    QDialog::showEvent(event);
    // Only a change from hidden to visible counts; a restore from the task bar does not.
    if (!event->spontaneous())
        callGuarded([this] { FormShow(this); });
}

bool TPagesDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Only a press in the custom count matters here. The identity fields act on losing focus,
    // except when a popup such as their context menu takes it, because the user has not left the
    // field then. No event is consumed: the base class gets each one afterwards.
    if (event->type() == QEvent::MouseButtonPress && watched == m_options->Edit3) {
        callGuarded([this] { Edit3Click(m_options->Edit3); });
    } else if (event->type() == QEvent::FocusOut &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        if (watched == m_options->Edit4)
            callGuarded([this] { Edit4Exit(m_options->Edit4); });
        else if (watched == m_options->Edit5)
            callGuarded([this] { Edit5Exit(m_options->Edit5); });
        else if (watched == m_options->Edit6)
            callGuarded([this] { Edit6Exit(m_options->Edit6); });
    }
    return QDialog::eventFilter(watched, event);
}

// The base version is not called, so it is up to CancelBtnClick whether and how the window closes.
void TPagesDlg::reject()
{
    // Esc and the window's own close both mean Cancel.
    callGuarded([this] { CancelBtnClick(CancelBtn); });
}

int TPagesDlg::NumGenerate() const
{
    // A custom count that is not a whole number raises EConvertError through here to whoever
    // asked.
    return m_options->NumGenerate();
}

void TPagesDlg::Edit3Click(QObject* sender)
{
    m_options->Edit3Click(sender);
}

void TPagesDlg::CheckBox1Click(QObject* sender)
{
    m_options->CheckBox1Click(sender);
}

void TPagesDlg::Button4Click(QObject* sender)
{
    m_archive->Button4Click(sender);
}

void TPagesDlg::Button3Click(QObject* sender)
{
    m_archive->Button3Click(sender);
}

void TPagesDlg::Button2Click(QObject* sender)
{
    m_archive->Button2Click(sender);
}

void TPagesDlg::Button5Click(QObject* sender)
{
    m_archive->Button5Click(sender);
}

void TPagesDlg::ComboBox1Change(QObject* sender)
{
    m_edit->ComboBox1Change(sender);
}

void TPagesDlg::ComboBox2Click(QObject* sender)
{
    m_mail->ComboBox2Click(sender);
}

void TPagesDlg::Button6Click(QObject*)
{
    // The last press still waits for the secret store.
    if (m_awaitingStore)
        return;
    // A screen reader reads the outcome (the button's new description) only on the focused
    // control, and Alt+N alone leaves the focus where it was.
    m_mail->Button6->setFocus(Qt::ShortcutFocusReason);
    auto form = std::make_shared<ScoffleOGramForm>(scoffleOGramForm(*m_mail, *m_options));
    if (form->recipient().empty() || form->server.empty() || !addAccount(*form)) {
        sendForm(*form);
        return;
    }
    // A login without a password in hand: the store is asked in the background, and the send
    // goes on when it answers (or gives up).
    const std::string host = splitServerField(form->server).server;
    m_awaitingStore = true;
    m_mail->Button6->setEnabled(false);
    showOutcome(*m_mail->Label10, toQString(kAskingStoreForSend));
    m_secrets->readLater(SecretStore::smtpKey(form->user, host, form->port), this,
                         [this, form, host](const SecretStore::Result& stored) {
                             m_awaitingStore = false;
                             m_mail->Button6->setEnabled(true);
                             callGuarded([&] {
                                 if (stored.status == SecretStore::Status::Ok && !stored.secret.empty())
                                     form->password = stored.secret;
                                 else
                                     form->password = passwordForRun(form->user, host);
                                 sendForm(*form);
                             });
                             eraseSecret(form->password);
                         });
}

void TPagesDlg::sendForm(ScoffleOGramForm& form)
{
    struct Wipe {
        std::string& password;
        ~Wipe() { eraseSecret(password); }
    } wipe{form.password};
    if (!form.recipient().empty() && !form.server.empty() && !form.user.empty() && form.password.empty()) {
        showOutcome(*m_mail->Label10, toQString(kNoPassword), m_mail->Button6);
        return;
    }
    ScoffleOGram page(SendMailDialog1, m_composer.wordFolder(), [this] { return m_composer.InsultString(); });
    const std::string label =
        page.send(form, [this](const std::string& address) { m_mail->ComboBox3->addItem(toQString(address)); });
    showOutcome(*m_mail->Label10, toQString(label), m_mail->Button6);
}

namespace {

SmtpSecurity sessionSecurity(MailSecurity security)
{
    switch (security) {
    case MailSecurity::StartTls:
        return SmtpSecurity::StartTls;
    case MailSecurity::Tls:
        return SmtpSecurity::Tls;
    case MailSecurity::None:
        break;
    }
    return SmtpSecurity::None;
}

// The Account dialog's Test: a send that stops where the envelope would begin.
void testAccount(const AccountDialog::TestRequest& request, std::function<void(AccountDialog::TestOutcome)> done)
{
    auto* mail = new SendMail;
    mail->setSMTP_Server(request.host);
    mail->SMTP_Port = uint16_t(request.account.port);
    mail->Security = sessionSecurity(request.account.security);
    mail->User = request.account.user;
    mail->Password = request.password;
    mail->CaFile = request.account.caFile;
    mail->TlsPinnedCertificate = request.pinnedCertificate;
    mail->ProbeOnly = true;
    mail->TimeoutConnect = 30;
    auto mechanism = std::make_shared<std::string>();
    auto tls = std::make_shared<std::string>();
    mail->OnMailInfo = [mechanism, tls](SendMail&, SendMailInfo info, const std::string& text) {
        if (info == smAuthenticated)
            *mechanism = text;
        else if (info == smTlsEstablished)
            *tls = text;
    };
    mail->OnDone = [done = std::move(done), mechanism, tls](SendMail& sender) {
        AccountDialog::TestOutcome outcome;
        if (!sender.Accepted()) {
            outcome.text = sender.FailureText();
            outcome.rejected = sender.TlsRejectedCertificate();
        } else {
            outcome.text =
                (mechanism->empty() ? std::string("Connected, no login asked for") : "Logged in with " + *mechanism) +
                (tls->empty() ? "" : "; " + *tls);
        }
        done(std::move(outcome));
        // Not from inside its own event.
        QTimer::singleShot(0, [&sender] { delete &sender; });
    };
    mail->setAction(TMailAction::Send_Mail);
}

} // namespace

AccountDialog& TPagesDlg::accountDialog()
{
    // Created on first use and then kept, so a password entered there for this run stays available
    // to addAccount. Until then m_account is null, which addAccount checks.
    if (!m_account) {
        m_account = std::make_unique<AccountDialog>(m_composer.settingsFolder(), *m_secrets, this);
        m_account->setTestFunction(testAccount);
    }
    return *m_account;
}

void TPagesDlg::AccountButtonClick(QObject*)
{
    // Only the host is passed on: "host:587" arrives as "host", since the account carries its own
    // port.
    accountDialog().Show(splitServerField(fromQString(m_options->Edit4->text())).server);
}

bool TPagesDlg::addAccount(ScoffleOGramForm& form)
{
    MailAccount account;
    {
        SettingsFile settings(kSettingsFileName, m_composer.settingsFolder());
        account = MailAccount::load(settings);
    }
    form.port = account.port;
    form.security = sessionSecurity(account.security);
    form.user = account.user;
    form.caFile = account.caFile;
    {
        // "host:port" in the server field wins over the account's port, as for the send.
        const auto [host, port] = splitServerField(form.server);
        const SettingsFile settings(kSettingsFileName, m_composer.settingsFolder());
        form.pinnedCertificate = trustedCertificate(settings, host, host == form.server ? account.port : port);
    }
    if (account.user.empty())
        return false;
    // This run's copy, when there is one: the Account dialog's, or one asked for at a send.
    if (m_account && !m_account->runPassword().empty()) {
        form.password = m_account->runPassword();
        return false;
    }
    return true;
}

std::string TPagesDlg::passwordForRun(const std::string& user, const std::string& host)
{
    std::string password;
    if (askPassword) {
        password = askPassword(user, host);
    } else {
        bool ok = false;
        QString text = QInputDialog::getText(this, tr("Password"),
                                             tr("Password for %1 at %2:").arg(toQString(user), toQString(host)),
                                             QLineEdit::Password, {}, &ok);
        if (ok) {
            // Straight into the one buffer: no temporary string is left behind.
            QByteArray bytes = text.toUtf8();
            password.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
            explicit_bzero(bytes.data(), static_cast<size_t>(bytes.size()));
        }
        eraseSecret(text);
    }
    // Kept once, in the Account dialog's copy for this run.
    accountDialog().keepForRun(password);
    return accountDialog().runPassword();
}

void TPagesDlg::CheckBox2Click(QObject*)
{
    // toggled arrives after the box has changed, so the lock is told the new state, not the old
    // one.
    m_lock.CheckBox2Click(CheckBox2->isChecked());
}

void TPagesDlg::Button8Click(QObject*)
{
    m_lock.requestSetPasswordWindow();
}
