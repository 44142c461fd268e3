#include "options/InsultPage.h"

#include "options/RadioGroup.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The fourth subject's caption: the name field covers the blanks, "is ..." follows it.
const QString kNameBlanks(24, u' ');

} // namespace

InsultPage::InsultPage(QWidget* parent)
    : QWidget(parent)
{
    RadioGroup1 = new RadioGroup(tr("Ge&nder"), {tr("Male"), tr("Female"), tr("Unknown")}, 1, this);
    RadioGroup2 = new RadioGroup(tr("Inte&lligence"), {tr("Intelligent"), tr("Average"), tr("Unintelligent")}, 1, this);
    RadioGroup3 = new RadioGroup(tr("&Weight"), {tr("Above Average"), tr("Average"), tr("Below Average")}, 1, this);
    RadioGroup4 = new RadioGroup(tr("Loo&ks"), {tr("Good"), tr("Average"), tr("Bad")}, 1, this);
    RadioGroup5 = new RadioGroup(
        tr("Insult &Subject"), {tr("You ..."), tr("He is ..."), tr("She is ..."), kNameBlanks + tr("is ...")}, 1, this);
    RadioGroup1->setItemIndex(0);
    RadioGroup2->setItemIndex(2);
    RadioGroup3->setItemIndex(0);
    RadioGroup4->setItemIndex(2);
    RadioGroup5->setItemIndex(0);

    // The name field lies over the blank run of the fourth subject's caption, so the item reads
    // "<name> is ...".
    Edit1 = new QLineEdit(QStringLiteral("George"), RadioGroup5);
    Edit1->setAccessibleName(tr("Name"));
    QRadioButton* nameItem = RadioGroup5->button(3);
    // Its caption is blanks under the field; a screen reader needs words.
    nameItem->setAccessibleName(tr("Given name is ..."));
    const int indent = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, nameItem) +
                       style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, nameItem);
    Edit1->setFixedWidth(nameItem->fontMetrics().horizontalAdvance(kNameBlanks));
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(indent, 0, 0, 0);
    nameRow->addWidget(Edit1);
    nameRow->addStretch();
    RadioGroup5->grid()->addLayout(nameRow, RadioGroup5->rowOf(3), RadioGroup5->columnOf(3));
    RadioGroup5->grid()->setVerticalSpacing(std::max(RadioGroup5->grid()->verticalSpacing(), 4));

    Button1 = new QPushButton(tr("&Test"), this);
    Label1 = new QLabel(tr("Test"), this);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setFrameShape(QFrame::StyledPanel);
    Label1->setMinimumHeight(4 * Label1->fontMetrics().height());
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The subject sits beside the test, so the page keeps its height at larger fonts.
    auto* test = new QVBoxLayout;
    test->addWidget(Button1, 0, Qt::AlignHCenter);
    test->addWidget(Label1, 1);
    auto* grid = new QGridLayout(this);
    grid->addWidget(RadioGroup1, 0, 0);
    grid->addWidget(RadioGroup2, 0, 1);
    grid->addWidget(RadioGroup3, 1, 0);
    grid->addWidget(RadioGroup4, 1, 1);
    grid->addWidget(RadioGroup5, 2, 0);
    grid->addLayout(test, 2, 1);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    setTabOrder(RadioGroup5->button(3), Edit1);
    setTabOrder(Edit1, Button1);
}
