// What a screen reader finds: every control of every window has a name (its label's text without
// the mnemonic "&") and the role of its kind; hints are descriptions; the status window's bar is
// a progress bar with a value.
#include "lock/TOKBottomDlg.h"
#include "lock/TPasswordDlg1.h"
#include "lock/TPasswordDlg2.h"
#include "mail/Tsmdlg.h"
#include "options/TPagesDlg.h"
#include "shell/Scoffler.h"
#include "shell/TAboutBox.h"
#include "shell/TForm2.h"
#include "shell/TForm4.h"
#include "tests/shell/ShellFixture.h"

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
#include <QScrollArea>
#include <QTabBar>

namespace {

// The role a control of each kind must have; null for what is no control of its own (frames,
// layout holders, the parts inside a combo box or a scroll area).
std::optional<QAccessible::Role> expectedRole(const QWidget& widget)
{
    // The walk starts at the parent, so a combo box itself is still judged below, while the line
    // edit or list inside it is left out.
    for (const QWidget* parent = widget.parentWidget(); parent; parent = parent->parentWidget())
        if (qobject_cast<const QComboBox*>(parent))
            return std::nullopt;
    // dynamic_cast goes by the C++ type alone and does not depend on Q_OBJECT in TPaintBox, as
    // qobject_cast would.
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
    // The picture is tested before the text, because a label showing a pixmap has empty text and
    // would otherwise be passed over as an empty label.
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        // An empty label (a status line before the first report) reads nothing yet.
        if (!label->pixmap().isNull())
            return QAccessible::Graphic;
        if (label->text().isEmpty())
            return std::nullopt;
        return QAccessible::StaticText;
    }
    return std::nullopt;
}

// Checks the window's own name, then walks all its descendant widgets and compares those for which
// expectedRole gives a role. A failed ASSERT leaves only this function, so the caller still goes
// on to the next window.
void expectReadable(QWidget& window, const std::string& where)
{
    QAccessibleInterface* self = QAccessible::queryAccessibleInterface(&window);
    ASSERT_TRUE(self) << where;
    EXPECT_FALSE(self->text(QAccessible::Name).trimmed().isEmpty()) << where;
    int controls = 0;
    // findChildren searches at every depth and also returns hidden widgets, so the windows need
    // not be shown and the controls on unselected pages are checked too.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const auto role = expectedRole(*widget);
        if (!role)
            continue;
        ++controls;
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(control);
        const QString name = control->text(QAccessible::Name);
        // Tells which control failed, for example: Options / QCheckBox "name".
        const std::string what = where + " / " + widget->metaObject()->className() + " \"" + name.toStdString() + "\"";
        EXPECT_EQ(control->role(), *role) << what;
        EXPECT_FALSE(name.trimmed().isEmpty()) << what;
        EXPECT_FALSE(name.contains(u'&')) << what;
        // A label with a link holds HTML in its text; the markup must not be read out as part of
        // the name.
        EXPECT_FALSE(name.contains(QLatin1String("<a "))) << what;
        // Only a widget with a tooltip is held to a description; the others may have any or none.
        if (!widget->toolTip().isEmpty()) {
            EXPECT_EQ(control->text(QAccessible::Description), widget->toolTip()) << what;
        }
        int tabs = 0;
        // The role is part of the loop condition, so for other controls the body does not run and
        // tabs stays 0.
        for (int i = 0; *role == QAccessible::PageTabList && i < control->childCount(); ++i) {
            if (control->child(i)->role() != QAccessible::PageTab)
                continue; // the tab bar's scroll buttons
            ++tabs;
            EXPECT_FALSE(control->child(i)->text(QAccessible::Name).contains(u'&')) << what;
            EXPECT_FALSE(control->child(i)->text(QAccessible::Name).isEmpty()) << what;
        }
        // Comparing with count() catches a tab that has no accessible child, which the loop above
        // could not notice. The cast holds because expectedRole gives PageTabList to a QTabBar
        // only.
        if (*role == QAccessible::PageTabList) {
            EXPECT_EQ(tabs, static_cast<QTabBar*>(widget)->count()) << what;
        }
    }
    // Without this, a window in which no control was recognised would pass with nothing checked.
    EXPECT_GT(controls, 0) << where;
}

using AccessibilityTest = ShellTest;

TEST_F(AccessibilityTest, EveryControlOfEveryWindowHasANameAndItsRole)
{
    Scoffler scoffler(environment());
    const Forms& forms = scoffler.forms();
    // The status window is not taken from forms(), so the test makes its own and adds it to the
    // list.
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
    };
    // The short name goes into each failure message to tell the windows apart.
    for (const auto& [window, name] : windows)
        expectReadable(*window, name);
}

TEST_F(AccessibilityTest, TheInsultIsReadAndTheStatusBarIsAProgressBar)
{
    Scoffler scoffler(environment());
    TForm2& box = *scoffler.forms().Form2;
    box.Show();
    // Read after Show(), as the test expects the newest archive entry to be the insult on display.
    const QString insult = QString::fromStdString(archive().back());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(box.Label1)->text(QAccessible::Name), insult);
    // The insult must be both the label's name and the window's description, so it can be found
    // from either object.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&box)->text(QAccessible::Description), insult);
    box.Button1Click();

    Tsmdlg status;
    // The fields are set directly, with no mail being sent, and the accessible object must reflect
    // them: 1000 of 4000 bytes is 1000 * 100 / 4000 = 25, read as "25%".
    status.BytesTotal = 4000;
    status.BytesDone = 1000;
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(status.PaintBox1);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
    // The value interface carries the raw byte counts, while the Value text checked last carries
    // the percentage; a bar without the interface would give null here.
    QAccessibleValueInterface* value = bar->valueInterface();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->currentValue().toLongLong(), 1000);
    EXPECT_EQ(value->maximumValue().toLongLong(), 4000);
    EXPECT_EQ(value->minimumValue().toLongLong(), 0);
    EXPECT_EQ(bar->text(QAccessible::Value), "25%");
}

} // namespace
