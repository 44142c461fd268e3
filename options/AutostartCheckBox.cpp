#include "options/AutostartCheckBox.h"

#include "platform/Application.h"
#include "platform/Autostart.h"

#include <QCoreApplication>
#include <QSignalBlocker>
#include <filesystem>

AutostartCheckBox::AutostartCheckBox(QWidget* parent)
    : QCheckBox(tr("Start when I lo&g in"), parent)
{
    setChecked(autostartEnabled());
    // Only the user's click writes; setting the state from the disk does not.
    connect(this, &QCheckBox::clicked, this, [this](bool checked) {
        callGuarded([this, checked] { apply(checked); });
        const QSignalBlocker quiet(this);
        setChecked(autostartEnabled());
    });
}

void AutostartCheckBox::apply(bool enabled)
{
    // The program itself, in the word folder it runs in (the current directory for the whole
    // run): a build tree's launcher is no executable, and an install's adds nothing to that.
    setAutostart(enabled, QCoreApplication::applicationFilePath().toStdString(),
                 std::filesystem::current_path().string());
}
