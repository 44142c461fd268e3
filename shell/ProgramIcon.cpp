#include "shell/ProgramIcon.h"

// Outside any namespace: the resource's initialiser has a global name.
static void initResources()
{
    Q_INIT_RESOURCE(scoffler);
}

QIcon programIcon()
{
    initResources();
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
