#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class RadioGroup;

// The mail page "Scoffle-o-gram!": recipient, subject, what to send, free text and Send.
class MailPage final : public QWidget {
    Q_OBJECT
public:
    explicit MailPage(QWidget* parent = nullptr);
    ~MailPage() override;

    // A click on the insult list chooses "Select from list".
    void ComboBox2Click(QObject* sender);

    // Replace the items of the address box; what is typed in the box stays.
    void showAddresses(const std::vector<std::string>& addresses);
    std::vector<std::string> addresses() const;

    QLabel* Label6;
    QComboBox* ComboBox3; // To:
    QLabel* Label8;
    QLineEdit* Edit9;        // Subject:
    RadioGroup* RadioGroup7; // Content
    QComboBox* ComboBox2;    // an insult from the archive
    QLabel* Label9;
    QPlainTextEdit* Memo3; // additional message text
    QPushButton* Button6;  // Send
    QLabel* Label10;

    static constexpr int kSelectFromList = 2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
