#include "tests/shell/ShellFixture.h"

#include <QDir>
#include <QFile>
#include <fstream>

std::vector<std::string>& recordedErrors()
{
    static std::vector<std::string> errors;
    return errors;
}

bool FakeTrayHost::add(const QIcon&, const QString& tip)
{
    ++r.adds;
    r.shownTip = tip;
    return true;
}

bool FakeTrayHost::modify(const QIcon&, const QString& tip)
{
    ++r.modifies;
    r.shownTip = tip;
    return true;
}

bool FakeTrayHost::remove()
{
    ++r.removes;
    return true;
}

namespace {

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

ShellTest::ShellTest()
{
    recordedErrors().clear();
    QDir(m_dir.path()).mkpath(QStringLiteral("config/scoffler"));
    // The Options window reads the settings from the user's folder: that is ours here too.
    setenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toLocal8Bit().constData(), 1);
    const struct {
        const char* name;
        const char* words;
    } lists[] = {
        {"male.isl", "man\r\nboy\r\n"},
        {"female.isl", "woman\r\ngirl\r\n"},
        {"herma.isl", "person\r\n"},
        {"smart.isl", "clever\r\nwise\r\n"},
        {"stupid.isl", "daft\r\ndim\r\nodd\r\n"},
        {"fat.isl", "round\r\nplump\r\n"},
        {"skinny.isl", "skinny\r\nlanky\r\n"},
        {"good.isl", "neat\r\n"},
        {"ugly.isl", "ugly\r\nscruffy\r\n"},
    };
    for (const auto& list : lists)
        writeFile(wordFolder() + list.name, list.words);
}

Environment ShellTest::environment()
{
    Environment environment;
    environment.wordFolder = wordFolder();
    environment.settingsFolder = (m_dir.path() + QStringLiteral("/config/scoffler")).toStdString();
    environment.clock = &m_clock;
    environment.screen = &m_screen;
    environment.trayHost = [this] { return std::make_unique<FakeTrayHost>(m_tray); };
    return environment;
}

std::string ShellTest::wordFolder() const
{
    return m_dir.path().toStdString() + "/";
}

void ShellTest::writeSettings(const std::string& text)
{
    writeFile(m_dir.path().toStdString() + "/config/scoffler/Scoffler.ini", text);
}

std::vector<std::string> ShellTest::archive() const
{
    std::vector<std::string> lines;
    std::ifstream in(wordFolder() + "insults.isl", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
