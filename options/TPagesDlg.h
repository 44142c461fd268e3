#pragma once

#include <QDialog>

class Composer;
class QCheckBox;
class TTimer;

// The Options window. This stand-in only carries what the tray shell relies on: the caption and
// the lock check box "Enable Password Lock" (CheckBox2).
class TPagesDlg final : public QDialog {
public:
    TPagesDlg(Composer& composer, TTimer& popupTimer, QWidget* parent = nullptr);

    QCheckBox* CheckBox2;

private:
    Composer& m_composer;
    TTimer& m_popupTimer;
};
