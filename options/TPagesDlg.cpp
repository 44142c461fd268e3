#include "options/TPagesDlg.h"

#include <QCheckBox>

TPagesDlg::TPagesDlg(Composer& composer, TTimer& popupTimer, QWidget* parent)
    : QDialog(parent)
    , CheckBox2(new QCheckBox(QStringLiteral("Enable Password Lock"), this))
    , m_composer(composer)
    , m_popupTimer(popupTimer)
{
    setWindowTitle(QStringLiteral("Options"));
    CheckBox2->move(16, 16);
    (void)m_composer;
    (void)m_popupTimer;
}
