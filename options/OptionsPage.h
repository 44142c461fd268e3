#pragma once

#include <QWidget>

class AutostartCheckBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RadioGroup;

// The "Options" page: how many insults Generate makes, random pop-ups and their interval, the
// password lock's controls and the mail identity.
class OptionsPage final : public QWidget {
    Q_OBJECT
public:
    explicit OptionsPage(QWidget* parent = nullptr);

    // The count "Generate how many?" stands for; the custom item converts the text of Edit3 and
    // raises EConvertError when it is not a whole number.
    int NumGenerate() const;

    void Edit3Click(QObject* sender);
    void CheckBox1Click(QObject* sender);

    RadioGroup* RadioGroup6; // Generate how many?
    QLineEdit* Edit3;        // custom count
    QCheckBox* CheckBox1;    // Random Popop insults
    QLineEdit* Edit2;        // pop-up interval in seconds
    QLabel* Label2;
    QCheckBox* CheckBox2; // Enable Password Lock
    QPushButton* Button8; // Set password
    AutostartCheckBox* StartAtLogin;
    QLineEdit* Edit4; // mail server
    QLineEdit* Edit5; // sender's name
    QLineEdit* Edit6; // sender's address

    static constexpr int kCustomItem = 5;
};
