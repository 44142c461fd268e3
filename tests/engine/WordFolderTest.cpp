/*
 * Checks how the folder of word lists is chosen: the current folder if it holds a list, else the
 * user's folder, which is filled from the shipped lists when it has none, else an Error. Each test
 * writes small .isl files into temporary folders, calls chooseWordFolder and looks at the returned
 * path and at what was left on disk. The last two tests check how the user's and the shipped
 * folder's paths are worked out.
 */
#include "engine/WordFolder.h"
#include "platform/Error.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A current folder, a user's word folder and a shipped one, each empty until a test fills it.
class WordFolderChoice : public testing::Test {
protected:
    // Must stay the first member: the initialisers below build their paths from it.
    TempFolder m_root;
    std::string current = folder("current");
    // Only the path is set here. The folder itself stays unmade, so a test can tell whether
    // chooseWordFolder created it.
    std::string user = m_root.slashed() + "data/scoffler/";
    std::filesystem::path shipped = folder("shipped");

    std::string folder(const std::string& name)
    {
        std::filesystem::create_directories(m_root / name);
        return m_root.slashed() + name + "/";
    }
};

TEST_F(WordFolderChoice, TheCurrentFolderWinsWhenItHoldsAList)
{
    writeBytes(std::filesystem::path(current) / "ugly.isl", "warty\r\n");
    writeBytes(shipped / "ugly.isl", "shipped\r\n");
    EXPECT_EQ(chooseWordFolder(current, user, shipped), current);
    EXPECT_FALSE(std::filesystem::exists(user));
}

TEST_F(WordFolderChoice, AnEmptyFolderGetsTheUsersFolderMadeFromTheShippedLists)
{
    // insults.isl has the right extension but does not count as a list, so current is passed over.
    writeBytes(current + "insults.isl", "an archive is no word list\r\n");
    writeBytes(shipped / "male.isl", "man\r\n");
    writeBytes(shipped / "ugly.isl", "warty\r\n");
    writeBytes(shipped / "README", "not a list");
    EXPECT_EQ(chooseWordFolder(current, user, shipped), user);
    EXPECT_EQ(readBytes(user + "male.isl"), "man\r\n");
    EXPECT_EQ(readBytes(user + "ugly.isl"), "warty\r\n");
    EXPECT_FALSE(std::filesystem::exists(user + "README"));
}

TEST_F(WordFolderChoice, TheUsersOwnListsAreNeverReplaced)
{
    std::filesystem::create_directories(user);
    writeBytes(user + "male.isl", "edited\r\n");
    writeBytes(shipped / "male.isl", "man\r\n");
    writeBytes(shipped / "ugly.isl", "warty\r\n");
    EXPECT_EQ(chooseWordFolder(current, user, shipped), user);
    EXPECT_EQ(readBytes(user + "male.isl"), "edited\r\n");
    EXPECT_FALSE(std::filesystem::exists(user + "ugly.isl"));
}

TEST_F(WordFolderChoice, NoListsAnywhereNamesEveryFolderLookedIn)
{
    try {
        chooseWordFolder(current, user, shipped);
        FAIL() << "no error";
    } catch (const Error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(current), std::string::npos) << message;
        EXPECT_NE(message.find(user), std::string::npos) << message;
        EXPECT_NE(message.find(shipped.string()), std::string::npos) << message;
    }
}

TEST_F(WordFolderChoice, AUserFolderThatCannotBeMadeIsNamed)
{
    writeBytes(shipped / "male.isl", "man\r\n");
    // A plain file named data makes it impossible to create data/scoffler below it, whatever the
    // user's rights.
    writeBytes(m_root / "data", "a file where the folder should be");
    try {
        chooseWordFolder(current, user, shipped);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find(user), std::string::npos) << error.what();
    }
}

TEST(UserWordFolder, FollowsXdgDataHomeAndIgnoresARelativeOne)
{
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied at once, because setenv may make the pointer from getenv stale. Afterwards saved is
    // only tested for null, which tells an unset variable from an empty one.
    const std::string before = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(userWordFolder(), "/srv/data/scoffler/");
    setenv("XDG_DATA_HOME", "relative", 1);
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    EXPECT_EQ(userWordFolder(), home + "/.local/share/scoffler/");
    if (saved)
        setenv("XDG_DATA_HOME", before.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(ShippedWordFolder, LiesInTheSharedFolderOfThePrefix)
{
    // The path goes up from bin to its parent and then down into share; the program's own file
    // name plays no part.
    EXPECT_EQ(shippedWordFolder("/usr/bin/scoffle"), std::filesystem::path("/usr/share/scoffler/words"));
    EXPECT_EQ(shippedWordFolder("/home/me/.local/bin/scoffler"),
              std::filesystem::path("/home/me/.local/share/scoffler/words"));
}

} // namespace
