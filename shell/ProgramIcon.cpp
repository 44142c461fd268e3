#include "shell/ProgramIcon.h"

#include <QImageReader>

namespace {

const QString kThemeIconName = QStringLiteral("scoffler");

// Read as the PNG it is: a reader left to guess the format first loads every image plugin there
// is (SVG, JPEG, GIF, ICO and their libraries) to ask each.
QPixmap picture(int size)
{
    QImageReader reader(QStringLiteral(":/scoffler/%1.png").arg(size), "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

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
    // Decoded once and shared by every window, since each picture is kept for the whole run. The
    // window manager is handed every size for each window; 256 pixels would cost a quarter of a
    // mebibyte more for a picture no tray or pop-up shows.
    static const QIcon icon = [] {
        QIcon pictures;
        for (int size : {16, 22, 24, 32, 48, 64, 128})
            pictures.addPixmap(picture(size));
        return pictures;
    }();
    return icon;
}

QPixmap programPicture()
{
    initResources();
    return picture(32);
}
