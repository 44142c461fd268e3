#pragma once

#include <QCheckBox>

// "Start when I log in": ticked while the desktop's log-in entry for the program exists. Ticking
// it writes the entry, which starts the program itself in the current word folder;
// unticking removes it. A failure reaches the error box and the box shows what is on disk.
class AutostartCheckBox final : public QCheckBox {
    Q_OBJECT
public:
    explicit AutostartCheckBox(QWidget* parent = nullptr);

private:
    void apply(bool enabled);
};
