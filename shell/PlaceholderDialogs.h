#pragma once

// The password windows of the lock take these places in the start-up order; until they arrive,
// empty windows with their captions stand in.

#include <QDialog>
#include <QString>

class PlaceholderDialog : public QDialog {
public:
    explicit PlaceholderDialog(const char* caption) { setWindowTitle(QString::fromLatin1(caption)); }
};

// The set-password window.
class TPasswordDlg1 final : public PlaceholderDialog {
public:
    TPasswordDlg1()
        : PlaceholderDialog("Password Dialog")
    {}
};

// The wrong-password box: created, never shown.
class TOKBottomDlg final : public PlaceholderDialog {
public:
    TOKBottomDlg()
        : PlaceholderDialog("Dialog")
    {}
};

// The unlock window.
class TPasswordDlg2 final : public PlaceholderDialog {
public:
    TPasswordDlg2()
        : PlaceholderDialog("Password Dialog")
    {}
};
