#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TForm1;

// The insult box: one fresh insult, centred on the monitor under the mouse pointer and on top
// of other windows, until "OK" hides it.
class TForm2 final : public QDialog {
public:
    // Composes the label's first insult as it is made, unless told the start's insult is archived
    // already (the box is then made when first shown, and composes as it shows).
    explicit TForm2(TForm1& form1, bool composeAtCreation = true);

    // A hidden box composes a new insult as it becomes visible; a visible one only comes to the
    // front.
    void Show();

    void FormCreate();
    void Button1Click();

    QLabel* Label1;
    QLabel* Image1;
    QPushButton* Button1;

private:
    // Shows the insult whole: it wraps, a word too wide for a line breaks anywhere, and the box
    // grows from its designed 337 x 95 as far as the screen allows.
    void fitInsult(const QString& insult);

    TForm1& m_form1;
};
