#pragma once

#include <QDialog>

class PasswordLock;
class QLayout;
class QLineEdit;
class QPushButton;
class QStyle;

// What the lock's windows share: a fixed dialog border, centred on the screen, shown without
// being modal. Esc and the close box run the window's cancel handler.
class LockDialog : public QDialog {
    Q_OBJECT
public:
    explicit LockDialog(QWidget* parent = nullptr);

    // Makes the window visible and brings it to the front; a visible one is only brought forward.
    void showWindow();

    // The width at which a title bar shows the whole caption.
    int captionWidth() const;

protected:
    void reject() override;
    virtual void cancel() { hide(); }

    // OK (the default button) and Cancel at the right of a row.
    static QLayout* buttonRow(QPushButton* ok, QPushButton* cancel);

    // A field that shows "*" for each typed character.
    QLineEdit* passwordField();

    // Gives the lock message boxes unless a test or the caller installed its own.
    static void provideMessageBox(PasswordLock& lock);

private:
    bool m_placed = false;
    QStyle* m_starStyle = nullptr;
};
