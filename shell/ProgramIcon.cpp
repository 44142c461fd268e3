#include "shell/ProgramIcon.h"

#include <QImageReader>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

const QString kThemeIconName = QStringLiteral("scoffler");

// The folders an icon theme is looked for in (the XDG base directories, then ~/.icons).
std::vector<std::filesystem::path> iconBaseFolders()
{
    const auto variable = [](const char* name, const char* fallback) {
        const char* value = std::getenv(name);
        return std::string(value && *value ? value : fallback);
    };
    const std::string home = variable("HOME", "");
    std::vector<std::filesystem::path> folders;
    if (!home.empty())
        folders.push_back(std::filesystem::path(home) / ".icons");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome)
        folders.push_back(std::filesystem::path(dataHome) / "icons");
    else if (!home.empty())
        folders.push_back(std::filesystem::path(home) / ".local/share/icons");
    const std::string dataDirs = variable("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    for (size_t start = 0; start <= dataDirs.size();) {
        const size_t end = std::min(dataDirs.find(':', start), dataDirs.size());
        if (end > start)
            folders.push_back(std::filesystem::path(dataDirs.substr(start, end - start)) / "icons");
        start = end + 1;
    }
    return folders;
}

// Whether an install put the program's icon into the hicolor theme, every theme's fallback, in
// one of the sizes an install writes. Asking Qt instead starts its icon loader, which loads its
// SVG engine and reads the themes' indexes: some milliseconds of every start.
bool installedInTheTheme()
{
    std::vector<std::string> places{"scalable/apps/scoffler.svg"};
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        places.push_back(std::to_string(size) + 'x' + std::to_string(size) + "/apps/scoffler.png");
    std::error_code error;
    for (const auto& base : iconBaseFolders())
        for (const auto& place : places)
            if (std::filesystem::is_regular_file(base / "hicolor" / place, error))
                return true;
    return false;
}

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
    if (installedInTheTheme() && QIcon::hasThemeIcon(kThemeIconName))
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
