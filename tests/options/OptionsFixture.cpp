/*
 * Builds the surroundings that the options tests run in: word lists and settings in a temporary
 * folder, a composer, timer and lock over them, and a recorder that gathers error messages. SetUp
 * writes the lists before the composer loads them. The window is built on first use, so a test can
 * change files and settings beforehand. The helpers read and write those files directly, which
 * lets a test compare the window with the disk.
 */
#include "OptionsFixture.h"

#include "engine/SettingsFile.h"
#include "engine/WordList.h"
#include "options/TPagesDlg.h"
#include "platform/Application.h"
#include "tests/support/WordLists.h"

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The cast is unchecked: the test program must have created an Application, not a plain
// QApplication.
Application& app()
{
    return *static_cast<Application*>(QCoreApplication::instance());
}

} // namespace

void OptionsFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    const std::filesystem::path root = m_dir.path().toStdString();
    std::filesystem::create_directories(root / "words");
    std::filesystem::create_directories(root / "config");
    // The slash at the end is needed because wordPath() simply appends the file name.
    m_words = (root / "words").string() + "/";
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    m_settings = root / "config" / "scoffler";

    writeWordLists(root / "words", {{"male.isl", {"man", "fellow", "chap", "bloke", "gent"}},
                                    {"female.isl", {"woman", "lady", "dame", "lass", "gal"}},
                                    {"herma.isl", {"person", "being", "creature"}},
                                    {"smart.isl", {"clever", "bright", "brainy", "witty"}},
                                    {"stupid.isl", {"dim", "dopey", "goofy", "daft", "dense"}},
                                    {"fat.isl", {"plump", "round", "chubby", "tubby"}},
                                    {"skinny.isl", {"bony", "lanky", "scrawny", "twiggy"}},
                                    {"good.isl", {"handsome", "dashing", "lovely"}},
                                    {"ugly.isl", {"warty", "lumpy", "grubby", "smelly"}},
                                    {"insults.isl", {}}});

    m_random.seed(m_clock);
    m_composer = std::make_unique<Composer>(m_words, m_clock, m_random, m_settings);
    m_composer->loadTraitLists();
    m_timer = std::make_unique<TTimer>(nullptr, false, 1000);
    m_lock = std::make_unique<PasswordLock>(m_cipher, m_settings);
    // The recorder holds a pointer to this fixture, so TearDown must replace it before the fixture
    // goes away.
    app().setErrorRecorder([this](const std::string& message) { m_errors.push_back(message); });
}

void OptionsFixture::TearDown()
{
    // The window was built with references to composer, timer and lock, so it has to go first.
    m_window.reset();
    m_lock.reset();
    m_timer.reset();
    app().setErrorRecorder({});
}

TPagesDlg& OptionsFixture::window()
{
    if (!m_window)
        m_window = std::make_unique<TPagesDlg>(*m_composer, *m_timer, *m_lock);
    return *m_window;
}

TPagesDlg& OptionsFixture::shownWindow()
{
    TPagesDlg& dlg = window();
    dlg.Show();
    // A window that does not appear is reported as a failure, but the reference is returned and
    // the test goes on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    return dlg;
}

void OptionsFixture::writeLines(const std::string& file, const std::vector<std::string>& lines) const
{
    writeWordList(wordPath(file), lines);
}

std::vector<std::string> OptionsFixture::readLines(const std::string& file) const
{
    WordList list;
    list.load(wordPath(file));
    return list.entries();
}

std::string OptionsFixture::setting(const std::string& section, const std::string& key) const
{
    // The marker stands for a missing key, which keeps an absent setting apart from one stored as
    // empty text.
    return SettingsFile(kSettingsFileName, m_settings).ReadText(section, key, "<absent>");
}

bool OptionsFixture::hasSetting(const std::string& section, const std::string& key) const
{
    return setting(section, key) != "<absent>";
}

void OptionsFixture::writeSetting(const std::string& section, const std::string& key, const std::string& value) const
{
    SettingsFile(kSettingsFileName, m_settings).WriteText(section, key, value);
}
