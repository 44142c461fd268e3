// The Options window and the Account dialog by keyboard alone: every mnemonic leads to one
// control, and a radio group's mnemonic lands on its chosen item.
#include "OptionsFixture.h"

#include "options/AccountDialog.h"
#include "options/InsultPage.h"
#include "options/OptionsPage.h"
#include "options/RadioGroup.h"
#include "options/TPagesDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <map>

namespace {

class KeyboardTest : public OptionsFixture {};

// The mnemonics a user can press in the window as it is shown now, with what each names.
std::map<int, QStringList> shownMnemonics(QWidget& window)
{
    std::map<int, QStringList> keys;
    const auto note = [&](const QString& text) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (!key.isEmpty())
            keys[key[0].toCombined()] << text;
    };
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        if (const auto* button = qobject_cast<QAbstractButton*>(widget))
            note(button->text());
        else if (const auto* group = qobject_cast<QGroupBox*>(widget))
            note(group->title());
        else if (const auto* label = qobject_cast<QLabel*>(widget); label && label->buddy())
            note(label->text());
        else if (const auto* tabs = qobject_cast<QTabBar*>(widget))
            for (int i = 0; i < tabs->count(); ++i)
                note(tabs->tabText(i));
    }
    return keys;
}

void expectOneEach(QWidget& window, const std::string& where)
{
    for (const auto& [key, texts] : shownMnemonics(window))
        EXPECT_EQ(texts.size(), 1) << where << ": " << texts.join(", ").toStdString();
}

TEST_F(KeyboardTest, EveryMnemonicOfAWindowLeadsToOneControl)
{
    TPagesDlg& dlg = shownWindow();
    for (int page = 0; page < dlg.PageControl1->count(); ++page) {
        dlg.PageControl1->setCurrentIndex(page);
        expectOneEach(dlg, "page " + dlg.PageControl1->tabText(page).toStdString());
    }
    dlg.PageControl1->setCurrentIndex(TPagesDlg::OptionsTab);
    AccountDialog& account = dlg.accountDialog();
    account.Show("mail.example.org");
    expectOneEach(account, "Account");
    account.reject();
}

struct GroupCase {
    const char* name;
    int page;
    Qt::Key key;
    int checked;
};

void PrintTo(const GroupCase& c, std::ostream* out)
{
    *out << c.name;
}

class RadioGroupMnemonic : public KeyboardTest, public testing::WithParamInterface<GroupCase> {};

// Alt+S ("Insult &Subject") and Alt+H ("Generate &how many?") once went to the field inside the
// group that had the focus last: the name and the custom count.
TEST_P(RadioGroupMnemonic, LandsOnTheCheckedItem)
{
    const GroupCase& c = GetParam();
    TPagesDlg& dlg = shownWindow();
    dlg.PageControl1->setCurrentIndex(c.page);
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    RadioGroup* group = c.page == TPagesDlg::InsultTab ? dlg.insultPage().RadioGroup5 : dlg.optionsPage().RadioGroup6;
    QLineEdit* field = c.page == TPagesDlg::InsultTab ? dlg.insultPage().Edit1 : dlg.optionsPage().Edit3;
    group->setItemIndex(c.checked);
    field->setFocus();
    dlg.OKBtn->setFocus();
    QTest::keyClick(&dlg, c.key, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), group->button(c.checked))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_EQ(group->ItemIndex(), c.checked);
}

INSTANTIATE_TEST_SUITE_P(Groups, RadioGroupMnemonic,
                         testing::Values(GroupCase{"Subject", TPagesDlg::InsultTab, Qt::Key_S, 1},
                                         GroupCase{"Generate", TPagesDlg::OptionsTab, Qt::Key_H, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
