/*
 * Gives each shell test its own word lists, settings folder and recorders in place of the real
 * desktop. The constructor clears the shared error list and fills the temporary folder; a test
 * then calls writeSettings if it needs stored settings, and only after that builds the program
 * from environment(). The environment points into the fixture, so the program must not outlive it.
 */
#include "tests/shell/ShellFixture.h"

#include "tests/support/TempFolder.h"
#include "tests/support/WordLists.h"

#include <QDir>
#include <QFile>
#include <fstream>

std::vector<std::string>& recordedErrors()
{
    // One list serves the whole test process, so errors stay in it until the next fixture clears
    // them.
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

ShellTest::ShellTest()
{
    recordedErrors().clear();
    QDir(m_dir.path()).mkpath(QStringLiteral("config/scoffler"));
    // The Options window reads the settings from the user's folder: that is ours here too.
    setenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toLocal8Bit().constData(), 1);
    writeWordLists(wordFolder(), {{"male.isl", {"man", "boy"}},
                                  {"female.isl", {"woman", "girl"}},
                                  {"herma.isl", {"person"}},
                                  {"smart.isl", {"clever", "wise"}},
                                  {"stupid.isl", {"daft", "dim", "odd"}},
                                  {"fat.isl", {"round", "plump"}},
                                  {"skinny.isl", {"skinny", "lanky"}},
                                  {"good.isl", {"neat"}},
                                  {"ugly.isl", {"ugly", "scruffy"}}});
}

Environment ShellTest::environment()
{
    Environment environment;
    environment.wordFolder = wordFolder();
    environment.settingsFolder = (m_dir.path() + QStringLiteral("/config/scoffler")).toStdString();
    environment.clock = &m_clock;
    environment.screen = &m_screen;
    // Each host made here writes to the same m_tray, which can still be read after the icon is
    // gone.
    environment.trayHost = [this] { return std::make_unique<FakeTrayHost>(m_tray); };
    return environment;
}

std::string ShellTest::wordFolder() const
{
    // File names are appended to this directly, so the slash at the end must stay.
    return m_dir.path().toStdString() + "/";
}

void ShellTest::writeSettings(const std::string& text)
{
    writeBytes(m_dir.path().toStdString() + "/config/scoffler/Scoffler.ini", text);
}

std::vector<std::string> ShellTest::archive() const
{
    std::vector<std::string> lines;
    // An archive that does not exist yet yields an empty vector.
    std::ifstream in(wordFolder() + "insults.isl", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
