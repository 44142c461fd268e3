#pragma once

#include "lock/LockDialog.h"

class QPushButton;

// A small wrong-password notice, created with the other windows. Nothing shows it: wrong
// passwords are reported by message boxes.
class TOKBottomDlg final : public LockDialog {
    Q_OBJECT
public:
    explicit TOKBottomDlg(QWidget* parent = nullptr);

    void OKBtnClick(QObject* sender);

    QPushButton* OKBtn;
};
