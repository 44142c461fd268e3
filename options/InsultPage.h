#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class RadioGroup;

// The "Insult" page: the victim's traits, the sentence subject and the Test button.
class InsultPage final : public QWidget {
    Q_OBJECT
public:
    explicit InsultPage(QWidget* parent = nullptr);

    RadioGroup* RadioGroup1; // Gender
    RadioGroup* RadioGroup2; // Intelligence
    RadioGroup* RadioGroup3; // Weight
    RadioGroup* RadioGroup4; // Looks
    RadioGroup* RadioGroup5; // Insult Subject
    QLineEdit* Edit1;        // the name for the fourth subject
    QPushButton* Button1;    // Test
    QLabel* Label1;          // the test insult
};
