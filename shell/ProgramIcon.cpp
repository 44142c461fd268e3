#include "shell/ProgramIcon.h"

namespace {

const QString kThemeIconName = QStringLiteral("scoffler");

} // namespace

// Outside any namespace: the resource's initialiser has a global name.
static void initResources()
{
    Q_INIT_RESOURCE(scoffler);
}

QIcon programIcon()
{
    initResources();
    // Installed, the icon theme holds the same picture under the program's name; an icon from the
    // theme carries that name, which tray hosts take to draw it at their own size.
    if (QIcon::hasThemeIcon(kThemeIconName))
        return QIcon::fromTheme(kThemeIconName);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/scoffler/%1.png").arg(size), QSize(size, size));
    return icon;
}

QPixmap programPicture()
{
    initResources();
    return QPixmap(QStringLiteral(":/scoffler/32.png"));
}
