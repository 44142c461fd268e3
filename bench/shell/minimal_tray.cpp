// The smallest Qt tray program: one icon with a tooltip and a one-item menu. The start-up and
// memory benchmarks measure the Scoffler against it.
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter(&picture).fillRect(4, 4, 24, 24, QColor(0xee, 0x5a, 0x2c));
    QMenu menu;
    menu.addAction(QStringLiteral("&Close"), &app, &QApplication::quit);
    QSystemTrayIcon icon{QIcon(picture)};
    icon.setToolTip(QStringLiteral("minimal"));
    icon.setContextMenu(&menu);
    icon.show();
    return app.exec();
}
