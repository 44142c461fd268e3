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
    // The word folder is the current directory for the whole run.
    const std::string launcher =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/scoffler-launch")).toStdString();
    setAutostart(enabled, launcher, std::filesystem::current_path().string());
}
