// What a screen reader finds: every control of every window has a name (its label's text without
// the mnemonic "&") and the role of its kind; a label's name is the text it shows, and a new text
// is announced; hints are descriptions; the status window's bar is a progress bar with a value.
#include "lock/TOKBottomDlg.h"
#include "lock/TPasswordDlg1.h"
#include "lock/TPasswordDlg2.h"
#include "mail/Tsmdlg.h"
#include "options/AccountDialog.h"
#include "options/MailPage.h"
#include "options/TPagesDlg.h"
#include "shell/Scoffler.h"
#include "shell/TAboutBox.h"
#include "shell/TForm2.h"
#include "shell/TForm4.h"
#include "tests/shell/ShellFixture.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <algorithm>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {

// The screen reader's side: every accessibility event of the test, by object and kind.
class AccessibleEvents final {
public:
    // The handler goes in before accessibility is switched on, so events set off by the switch are
    // recorded as well. Tests that want a count from a later point call clear().
    AccessibleEvents()
    {
        // The list is shared by all instances and outlives them, so what an earlier test left is
        // dropped here.
        seen().clear();
        QAccessible::installUpdateHandler(&record);
        // As a screen reader on the accessibility bus would switch it on.
        if (QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(true);
    }
    ~AccessibleEvents()
    {
        if (QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(false);
        // Without a handler of its own, Qt hands the events to the platform again.
        QAccessible::installUpdateHandler(nullptr);
    }
    // A copy's destructor would remove the handler while the first object still counts on it.
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    void clear() { seen().clear(); }
    // Counts since construction or the last clear(), so the numbers add up over the steps of a
    // test.
    int count(const QObject* object, QAccessible::Event type) const
    {
        return static_cast<int>(
            std::count(seen().begin(), seen().end(), std::pair<const QObject*, QAccessible::Event>(object, type)));
    }

private:
    // Static because Qt takes a plain function as the handler, which has no object to store the
    // events in.
    static std::vector<std::pair<const QObject*, QAccessible::Event>>& seen()
    {
        static std::vector<std::pair<const QObject*, QAccessible::Event>> events;
        return events;
    }
    // Keeps only the pointer and the type, as the event itself does not outlast the call. The
    // pointers are compared and not followed, so an object may be gone by then.
    static void record(QAccessibleEvent* event) { seen().emplace_back(event->object(), event->type()); }
};

// An object without an interface gives an empty name, so a comparison fails instead of the test
// crashing.
QString nameOf(QObject* object)
{
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(object);
    return control ? control->text(QAccessible::Name) : QString();
}

// What a label shows, as a screen reader should read it: its text without the mnemonic's "&".
QString shownText(const QLabel& label)
{
    QString text = label.text();
    // Under AutoText a QLabel decides by its content whether it is rich text; the same Qt function
    // is asked here, so both take the same branch.
    if (label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    // Only a label with a buddy treats "&" as a mnemonic. The pattern removes an "&" that no other
    // follows: "&Host" becomes "Host", and "A && B" becomes "A & B", because the second of the
    // pair goes and the first stays.
    return label.buddy() ? text.remove(QRegularExpression(QStringLiteral("&(?!&)"))) : text;
}

// The role a control of each kind must have; null for what is no control of its own (frames,
// layout holders, the parts inside a combo box or a scroll area).
std::optional<QAccessible::Role> expectedRole(const QWidget& widget)
{
    // The walk starts at the parent, so a combo box still gets its own role, while the line edit
    // inside it is passed over.
    for (const QWidget* parent = widget.parentWidget(); parent; parent = parent->parentWidget())
        if (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent))
            return std::nullopt;
    // dynamic_cast needs no Qt meta-object of the class, and asking first lets this role win over
    // that of a Qt base class.
    if (dynamic_cast<const TPaintBox*>(&widget))
        return QAccessible::ProgressBar;
    if (qobject_cast<const QPushButton*>(&widget))
        return QAccessible::PushButton;
    if (qobject_cast<const QCheckBox*>(&widget))
        return QAccessible::CheckBox;
    if (qobject_cast<const QRadioButton*>(&widget))
        return QAccessible::RadioButton;
    if (qobject_cast<const QLineEdit*>(&widget) || qobject_cast<const QPlainTextEdit*>(&widget))
        return QAccessible::EditableText;
    if (qobject_cast<const QComboBox*>(&widget))
        return QAccessible::ComboBox;
    if (qobject_cast<const QListWidget*>(&widget))
        return QAccessible::List;
    if (qobject_cast<const QProgressBar*>(&widget))
        return QAccessible::ProgressBar;
    if (qobject_cast<const QGroupBox*>(&widget))
        return QAccessible::Grouping;
    if (qobject_cast<const QTabBar*>(&widget))
        return QAccessible::PageTabList;
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        // An empty label (a status line before the first report) reads nothing yet.
        if (!label->pixmap().isNull())
            return QAccessible::Graphic;
        // A QLabel that shows a picture has an empty text, so the picture has to be tested before
        // this.
        if (label->text().isEmpty())
            return std::nullopt;
        return QAccessible::StaticText;
    }
    return std::nullopt;
}

// Checks the window's own name, then each descendant that expectedRole() knows. An ASSERT here
// leaves only this helper, so the caller goes on to its next window.
void expectReadable(QWidget& window, const std::string& where)
{
    QAccessibleInterface* self = QAccessible::queryAccessibleInterface(&window);
    ASSERT_TRUE(self) << where;
    EXPECT_FALSE(self->text(QAccessible::Name).trimmed().isEmpty()) << where;
    int controls = 0;
    // The search is recursive and takes hidden widgets too, so pages that are not in front are
    // checked without being opened.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const auto role = expectedRole(*widget);
        if (!role)
            continue;
        ++controls;
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(control);
        const QString name = control->text(QAccessible::Name);
        // Names the place in a failure, such as: Options / QPushButton "OK".
        const std::string what = where + " / " + widget->metaObject()->className() + " \"" + name.toStdString() + "\"";
        EXPECT_EQ(control->role(), *role) << what;
        EXPECT_FALSE(name.trimmed().isEmpty()) << what;
        // Stricter than removing mnemonics: a control whose name holds a literal "&" fails as
        // well.
        EXPECT_FALSE(name.contains(u'&')) << what;
        EXPECT_FALSE(name.contains(QLatin1String("<a "))) << what;
        // A control without a tooltip may have any description or none.
        if (!widget->toolTip().isEmpty()) {
            EXPECT_EQ(control->text(QAccessible::Description), widget->toolTip()) << what;
        }
        int tabs = 0;
        // The role is part of the loop's condition, so for other kinds of control the loop does
        // not run at all.
        for (int i = 0; *role == QAccessible::PageTabList && i < control->childCount(); ++i) {
            if (control->child(i)->role() != QAccessible::PageTab)
                continue; // the tab bar's scroll buttons
            ++tabs;
            EXPECT_FALSE(control->child(i)->text(QAccessible::Name).contains(u'&')) << what;
            EXPECT_FALSE(control->child(i)->text(QAccessible::Name).isEmpty()) << what;
        }
        if (*role == QAccessible::PageTabList) {
            // The cast holds because expectedRole() gives PageTabList to QTabBar alone. The count
            // shows that no tab is absent from the accessible children.
            EXPECT_EQ(tabs, static_cast<QTabBar*>(widget)->count()) << what;
        }
        if (*role == QAccessible::StaticText) {
            // StaticText is likewise given to labels alone, so this cast holds too.
            EXPECT_EQ(name, shownText(*static_cast<QLabel*>(widget))) << what;
        }
    }
    // A window in which no control was recognised would otherwise pass with nothing checked.
    EXPECT_GT(controls, 0) << where;
}

using AccessibilityTest = ShellTest;

TEST_F(AccessibilityTest, EveryControlOfEveryWindowHasANameAndItsRole)
{
    Scoffler scoffler(environment());
    const Forms& forms = scoffler.forms();
    // The status window is not one of the forms, so the test builds its own.
    Tsmdlg status;
    status.setWindowTitle("Scoffle-o-gram!"); // as the send-mail dialog titles it
    const std::pair<QWidget*, const char*> windows[] = {
        {forms.Form2, "Insult"},
        {forms.AboutBox, "About"},
        {forms.PagesDlg, "Options"},
        {forms.Form4, "Strip"},
        {forms.PasswordDlg1, "Set password"},
        {forms.OKBottomDlg, "Wrong password"},
        {forms.PasswordDlg2, "Unlock"},
        {&status, "Status"},
        {&forms.PagesDlg->accountDialog(), "Account"},
    };
    // The name serves only to tell the windows apart in failure messages.
    for (const auto& [window, name] : windows)
        expectReadable(*window, name);
}

TEST_F(AccessibilityTest, TheInsultIsReadAndTheStatusBarIsAProgressBar)
{
    Scoffler scoffler(environment());
    TForm2& box = *scoffler.forms().Form2;
    box.Show();
    // Read after Show(), as the insult on display is expected to be the newest entry of the
    // archive.
    const QString insult = QString::fromStdString(archive().back());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(box.Label1)->text(QAccessible::Name), insult);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&box)->text(QAccessible::Description), insult);
    box.Button1Click();

    Tsmdlg status;
    // 1000 of 4000 bytes is a quarter, hence "25%" below. The counters are plain fields, and the
    // bar must give their values when asked, with no event loop run in between.
    status.BytesTotal = 4000;
    status.BytesDone = 1000;
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(status.PaintBox1);
    // The lines below use the interface, so a missing one has to end the test here.
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
    QAccessibleValueInterface* value = bar->valueInterface();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->currentValue().toLongLong(), 1000);
    EXPECT_EQ(value->maximumValue().toLongLong(), 4000);
    EXPECT_EQ(value->minimumValue().toLongLong(), 0);
    EXPECT_EQ(bar->text(QAccessible::Value), "25%");
}

TEST_F(AccessibilityTest, TheAccountTestsOutcomeIsReadAndAnnounced)
{
    Scoffler scoffler(environment());
    AccountDialog& account = scoffler.forms().PagesDlg->accountDialog();
    // Holds the dialog's callback. The replaced test function only stores it, so the test decides
    // when the outcome arrives and can look at the dialog while it is still waiting.
    std::function<void(std::string)> finish;
    account.setTestFunction(
        [&](const AccountDialog::TestRequest&, std::function<void(std::string)> done) { finish = std::move(done); });
    account.Show("mail.example.org");
    // Where the password is kept, in the program's own words.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !account.askingStore(); }, 15000));
    EXPECT_EQ(nameOf(account.StoreLabel), account.StoreLabel->text());
    // The text depends on whether the machine has a place to keep passwords, so either is
    // accepted.
    EXPECT_TRUE(account.StoreLabel->text().endsWith(QLatin1String("for this run only.")) ||
                account.StoreLabel->text() == AccountDialog::kStoreKeeps)
        << account.StoreLabel->text().toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(account.StoreLabel)->text(QAccessible::Description), QString());

    // Created only now, so the label changes made while the dialog opened are not counted.
    AccessibleEvents events;
    account.TestButton->setFocus();
    QTest::mouseClick(account.TestButton, Qt::LeftButton);
    EXPECT_EQ(nameOf(account.OutcomeLabel), AccountDialog::kTesting);
    // Exactly one: a text set twice would be announced twice.
    EXPECT_EQ(events.count(account.OutcomeLabel, QAccessible::NameChanged), 1);

    finish("Logged in with SCRAM-SHA-256");
    EXPECT_EQ(nameOf(account.OutcomeLabel), "Logged in with SCRAM-SHA-256");
    // Two in all, one for the waiting text and one for the outcome, as the list was not cleared
    // between them.
    EXPECT_EQ(events.count(account.OutcomeLabel, QAccessible::NameChanged), 2);
    // Read with the button that has the focus again.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(account.TestButton)->text(QAccessible::Description),
              "Logged in with SCRAM-SHA-256");
    // One over both steps, so the waiting text and the outcome do not each set off a description
    // event on the button.
    EXPECT_EQ(events.count(account.TestButton, QAccessible::DescriptionChanged), 1);
    account.CancelBtnClick(account.CancelBtn);
}

// A screen reader reads a description change only on the focused control; Alt+T alone would
// leave the focus where it was and the outcome unheard.
TEST_F(AccessibilityTest, TheTestPressedByItsKeyHasTheFocusWhenTheOutcomeComes)
{
    struct Case {
        const char* host;
        const char* outcome;
    };
    // The first case gets its outcome through the stored callback, the second has no host to test.
    // Each builds a new program, so no focus or text is carried over.
    for (const Case& c : {Case{"mail.example.org", "Connection Refused"}, Case{"", AccountDialog::kNoServer}}) {
        SCOPED_TRACE(c.host);
        Scoffler scoffler(environment());
        AccountDialog& account = scoffler.forms().PagesDlg->accountDialog();
        std::function<void(std::string)> finish;
        account.setTestFunction([&](const AccountDialog::TestRequest&, std::function<void(std::string)> done) {
            finish = std::move(done);
        });
        account.Show(c.host);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !account.askingStore(); }, 15000));
        // Qt matches mnemonic keys only in the active window, so the test waits until this one is.
        account.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&account));
        // The focus starts on another control; otherwise finding it on the button later would
        // prove nothing.
        account.PortEdit->setFocus();
        // Sent to the window and not to the button, so that the key has to find the button by its
        // mnemonic.
        QTest::keyClick(&account, Qt::Key_T, Qt::AltModifier);
        // The key animates a click, which lands a moment later.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !account.OutcomeLabel->text().isEmpty(); }, 15000));
        // Stays empty if the dialog started no test; the outcome must then be the dialog's own
        // text.
        if (finish)
            finish(c.outcome);
        EXPECT_TRUE(account.TestButton->hasFocus())
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
        EXPECT_EQ(QAccessible::queryAccessibleInterface(account.TestButton)->text(QAccessible::Description), c.outcome);
        account.CancelBtnClick(account.CancelBtn);
    }
}

// The same rule for the send button of the options window, where the outcome is the complaint
// about an address that was never entered.
TEST_F(AccessibilityTest, SendPressedByItsKeyHasTheFocusWhenTheOutcomeComes)
{
    Scoffler scoffler(environment());
    TPagesDlg& options = *scoffler.forms().PagesDlg;
    options.Show();
    options.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&options));
    QPushButton* send = options.mailPage().Button6;
    // A hidden button does not react to its mnemonic, so the wait below would only time out.
    ASSERT_TRUE(send->isVisible());
    QLabel* label10 = options.mailPage().Label10;
    // The label may already show something, so the wait is for a change and not for any text at
    // all.
    const QString before = label10->text();
    QTest::keyClick(&options, Qt::Key_N, Qt::AltModifier);
    // The key animates a click, which lands a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return label10->text() != before; }, 15000));
    EXPECT_EQ(nameOf(label10), "No address!");
    EXPECT_TRUE(send->hasFocus());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(send)->text(QAccessible::Description), "No address!");
}

// Calls the handlers directly, without windows on screen or key presses, so each text is set
// before the call returns and the events can be counted at once.
TEST_F(AccessibilityTest, TheMailPagesAndTheStatusWindowsTextsAreAnnounced)
{
    Scoffler scoffler(environment());
    TPagesDlg& options = *scoffler.forms().PagesDlg;
    AccessibleEvents events;
    options.Button6Click(options.mailPage().Button6);
    QLabel* label10 = options.mailPage().Label10;
    EXPECT_EQ(nameOf(label10), "No address!");
    EXPECT_EQ(events.count(label10, QAccessible::NameChanged), 1);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(options.mailPage().Button6)->text(QAccessible::Description),
              "No address!");

    Tsmdlg status;
    // The status line is one of these texts, a space and the detail passed with the report.
    status.TextConnected = "Connected to";
    status.TextRecipient = "Recipient #";
    // Leaves out what the options page and the building of the status window recorded.
    events.clear();
    status.SendMailMailInfo(status.SendMail, smServerConnected, "127.0.0.1");
    status.SendMailMailInfo(status.SendMail, smRecipient, "tim@example.org");
    EXPECT_EQ(nameOf(status.Status), "Recipient # tim@example.org");
    // Each report is announced, although only the last one can still be read from the label.
    EXPECT_EQ(events.count(status.Status, QAccessible::NameChanged), 2);
}

} // namespace
