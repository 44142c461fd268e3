/*
 * Builds the settings page and answers how many insults to generate. The count comes from a radio
 * group whose first five items map to a fixed table and whose sixth takes its number from the edit
 * field placed beside it. The click handlers keep dependent controls in step, but the page
 * connects none of them itself: the owner wires the signals and calls them.
 */
#include "options/OptionsPage.h"

#include "options/AutostartCheckBox.h"
#include "options/RadioGroup.h"
#include "platform/Convert.h"
#include "platform/Text.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <array>

namespace {

// Index i belongs to item i of RadioGroup6, so the table and the captions in the constructor must
// change together. The custom item has to follow directly after them, at index 5.
constexpr std::array kFixedCounts{5, 10, 50, 100, 500};

} // namespace

OptionsPage::OptionsPage(QWidget* parent)
    : QWidget(parent)
{
    // Six items in two columns give three rows: 5, 10 and 50 on the left, 100, 500 and the custom
    // item on the right. The custom item's caption is blank because Edit3 stands in its place.
    RadioGroup6 = new RadioGroup(tr("Generate &how many?"),
                                 {tr("  5 insults"), tr("10 insults"), tr("50 insults"), tr("100 insults"),
                                  tr("500 insults"), QStringLiteral(" ")},
                                 2, this);
    RadioGroup6->setItemIndex(1);
    Edit3 = new QLineEdit(QStringLiteral("25"), RadioGroup6);
    Edit3->setAccessibleName(tr("Custom count"));
    // The blank caption would leave a screen reader nothing to say for this button.
    RadioGroup6->button(kCustomItem)->setAccessibleName(tr("Custom"));
    auto* customRow = new QHBoxLayout;
    customRow->addWidget(RadioGroup6->button(kCustomItem));
    customRow->addWidget(Edit3, 1);
    // As item 5 the button sits at row 5 % 3 = 2, column 5 / 3 = 1. It is taken out of that cell
    // first, so that the row with Edit3 can fill it.
    RadioGroup6->grid()->removeWidget(RadioGroup6->button(kCustomItem));
    RadioGroup6->grid()->addLayout(customRow, RadioGroup6->rowOf(kCustomItem), RadioGroup6->columnOf(kCustomItem));

    CheckBox1 = new QCheckBox(tr("&Random Popop insults"), this);
    Edit2 = new QLineEdit(this);
    // Matches CheckBox1, which starts unchecked; CheckBox1Click keeps the field and its label in
    // step from then on.
    Edit2->setEnabled(false);
    Label2 = new QLabel(tr("&Popup interval (secs.)"), this);
    Label2->setBuddy(Edit2);
    Label2->setEnabled(false);

    CheckBox2 = new QCheckBox(tr("Enable Password &Lock"), this);
    Button8 = new QPushButton(tr("Set pass&word"), this);

    Edit4 = new QLineEdit(this);
    Edit5 = new QLineEdit(this);
    Edit6 = new QLineEdit(this);
    auto* serverLabel = new QLabel(tr("You internet mail &server (i.e. mail.example.com):"), this);
    serverLabel->setBuddy(Edit4);
    serverLabel->setWordWrap(true);
    auto* nameLabel = new QLabel(tr("Your &Name:"), this);
    nameLabel->setBuddy(Edit5);
    auto* emailLabel = new QLabel(tr("Your Email a&ddress:"), this);
    emailLabel->setBuddy(Edit6);

    auto* popups = new QGridLayout;
    popups->addWidget(CheckBox1, 0, 0, 1, 2);
    popups->addWidget(Label2, 1, 0);
    popups->addWidget(Edit2, 1, 1);
    auto* lock = new QHBoxLayout;
    lock->addWidget(CheckBox2);
    lock->addStretch();
    lock->addWidget(Button8);

    auto* page = new QVBoxLayout(this);
    page->addWidget(RadioGroup6);
    page->addLayout(popups);
    page->addLayout(lock);
    page->addWidget(StartAtLogin = new AutostartCheckBox(this));
    page->addSpacing(fontMetrics().height() / 2);
    page->addWidget(serverLabel);
    page->addWidget(Edit4);
    page->addWidget(nameLabel);
    page->addWidget(Edit5);
    page->addWidget(emailLabel);
    page->addWidget(Edit6);
    page->addStretch();

    setTabOrder(RadioGroup6->button(kCustomItem), Edit3);
    setTabOrder(Edit3, CheckBox1);
    setTabOrder(CheckBox1, Edit2);
    setTabOrder(Edit2, CheckBox2);
    setTabOrder(CheckBox2, Button8);
    setTabOrder(Button8, Edit4);
    setTabOrder(Edit4, Edit5);
    setTabOrder(Edit5, Edit6);
}

int OptionsPage::NumGenerate() const
{
    // Item 3 gives 100 from the table, item 5 converts the text of Edit3, and -1 (nothing chosen)
    // falls through to 0. The text is read at each call, so an edit counts at once.
    const int item = RadioGroup6->ItemIndex();
    if (item >= 0 && item < static_cast<int>(kFixedCounts.size()))
        return kFixedCounts[static_cast<size_t>(item)];
    if (item == kCustomItem)
        return StrToInt(fromQString(Edit3->text()));
    return 0;
}

void OptionsPage::Edit3Click(QObject*)
{
    RadioGroup6->setItemIndex(kCustomItem);
}

void OptionsPage::CheckBox1Click(QObject*)
{
    const bool on = CheckBox1->isChecked();
    // The default fills only an empty field, so an interval entered earlier survives switching the
    // box off and on.
    if (on && Edit2->text().isEmpty())
        Edit2->setText(QStringLiteral("5"));
    Edit2->setEnabled(on);
    Label2->setEnabled(on);
}
