/*
 * Builds the mail form and keeps its content choice in step with the archive box. A mouse press on
 * that box or its text field, caught by the event filter, and a pick from its list both end in
 * ComboBox2Click, which selects the third content item. The address box is filled and read back
 * through showAddresses and addresses, which deal in its list items.
 */
#include "options/MailPage.h"

#include "options/OutcomeLabel.h"
#include "options/RadioGroup.h"
#include "platform/Application.h"
#include "platform/Text.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// NoInsert keeps typed text out of the item list. The width follows a minimum of eight characters
// rather than the longest item, so a long insult or address does not stretch the page.
QComboBox* makeEditableCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    return combo;
}

// Clearing an editable combo box also clears its text, and adding to an empty one selects the
// first item. So the typed text is saved first, the selection dropped, and the text put back last;
// the blocker keeps listeners from seeing the steps in between.
void replaceItems(QComboBox& combo, const std::vector<std::string>& lines)
{
    const QString typed = combo.currentText();
    const QSignalBlocker quiet(combo);
    combo.clear();
    QStringList items;
    items.reserve(static_cast<qsizetype>(lines.size()));
    for (const auto& line : lines)
        items << toQString(line);
    combo.addItems(items);
    combo.setCurrentIndex(-1);
    combo.setEditText(typed);
}

} // namespace

MailPage::MailPage(QWidget* parent)
    : QWidget(parent)
{
    Label6 = new QLabel(tr("&To:"), this);
    ComboBox3 = makeEditableCombo(this);
    Label6->setBuddy(ComboBox3);
    Label8 = new QLabel(tr("S&ubject:"), this);
    Edit9 = new QLineEdit(this);
    Label8->setBuddy(Edit9);

    RadioGroup7 = new RadioGroup(
        tr("&Content"), {tr("Mail Single Random Insult"), tr("Mail Insult Archives"), tr("Select from list")}, 1, this);
    RadioGroup7->setItemIndex(0);
    ComboBox2 = makeEditableCombo(RadioGroup7);
    ComboBox2->setAccessibleName(tr("Insult from the archive"));
    // The third item's button leaves its own grid cell to share a row with the box, and the row
    // takes that cell: with three items in one column, rowOf(2) is 2.
    auto* pickRow = new QHBoxLayout;
    pickRow->addWidget(RadioGroup7->button(kSelectFromList));
    pickRow->addWidget(ComboBox2, 1);
    RadioGroup7->grid()->removeWidget(RadioGroup7->button(kSelectFromList));
    RadioGroup7->grid()->addLayout(pickRow, RadioGroup7->rowOf(kSelectFromList), 0);
    // Opening the list or clicking into its text counts as a click on the list.
    ComboBox2->installEventFilter(this);
    ComboBox2->lineEdit()->installEventFilter(this);
    connect(ComboBox2, &QComboBox::activated, this, guarded([this] { ComboBox2Click(ComboBox2); }));

    Label9 = new QLabel(tr("Additional message te&xt:"), this);
    Memo3 = new QPlainTextEdit(this);
    Memo3->setTabChangesFocus(true);
    Label9->setBuddy(Memo3);
    Button6 = new QPushButton(tr("Se&nd"), this);
    // A server's reply of any length wraps within the page and never widens the window.
    Label10 = new OutcomeLabel(tr("Send offensive internet email!"), this);
    Label10->setAlignment(Qt::AlignCenter);
    // Server error texts are shown as they came, never read as markup.
    Label10->setTextFormat(Qt::PlainText);

    auto* header = new QFormLayout;
    header->addRow(Label6, ComboBox3);
    header->addRow(Label8, Edit9);
    auto* page = new QVBoxLayout(this);
    page->addLayout(header);
    page->addWidget(RadioGroup7);
    page->addWidget(Label9);
    page->addWidget(Memo3, 1);
    page->addWidget(Button6, 0, Qt::AlignHCenter);
    page->addWidget(Label10);

    setTabOrder(ComboBox3, Edit9);
    setTabOrder(Edit9, RadioGroup7->button(0));
    setTabOrder(RadioGroup7->button(kSelectFromList), ComboBox2);
    setTabOrder(ComboBox2, Memo3);
    setTabOrder(Memo3, Button6);
}

MailPage::~MailPage()
{
    // The child widgets are deleted later, by the base class destructor; with the filter gone,
    // their last events do not come back to a page already half destroyed.
    ComboBox2->removeEventFilter(this);
    ComboBox2->lineEdit()->removeEventFilter(this);
}

void MailPage::ComboBox2Click(QObject*)
{
    RadioGroup7->setItemIndex(kSelectFromList);
}

void MailPage::showAddresses(const std::vector<std::string>& addresses)
{
    replaceItems(*ComboBox3, addresses);
}

std::vector<std::string> MailPage::addresses() const
{
    // Only list items count: an address that is merely typed in the box is not in the result.
    std::vector<std::string> result;
    result.reserve(static_cast<size_t>(ComboBox3->count()));
    for (int i = 0; i < ComboBox3->count(); ++i)
        result.push_back(fromQString(ComboBox3->itemText(i)));
    return result;
}

bool MailPage::eventFilter(QObject* watched, QEvent* event)
{
    // The press is observed, not consumed: it still goes on to the box, which opens or places its
    // cursor.
    if (event->type() == QEvent::MouseButtonPress && (watched == ComboBox2 || watched == ComboBox2->lineEdit())) {
        callGuarded([this] { ComboBox2Click(ComboBox2); });
    }
    return QWidget::eventFilter(watched, event);
}
