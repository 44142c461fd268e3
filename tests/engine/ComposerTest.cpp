/*
 * Checks composed sentences word for word by controlling what they depend on: the lists, the
 * settings file and the clock reading that seeds the random state. Tests write lists into one
 * temporary folder and settings into another, then build a composer. Trait lists and trait values
 * are loaded once at that point, so they have to be in place before makeComposer, while a later
 * change of Subject or of the noun file still takes effect. Results are compared with the returned
 * text, with LastInsult and with the archive, which lies beside the lists.
 */
#include "engine/Composer.h"

#include "engine/EngineErrors.h"
#include "engine/SettingsFile.h"
#include "platform/Clock.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestClocks.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

// Milliseconds since midnight, the unit the clocks report: 12:34:56.789 gives 45296789 and 0:00:01
// gives 1000.
constexpr uint32_t at(uint32_t h, uint32_t m, uint32_t s, uint32_t ms)
{
    return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

std::vector<std::string> numbered(const std::string& prefix, int count)
{
    std::vector<std::string> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back(prefix + std::to_string(i));
    return entries;
}

// Splits at CR LF only, so a lone LF stays inside its entry. A last piece without CR LF gets a
// marker appended, which makes the comparison with the expected sentences fail instead of hiding
// the missing line end.
std::vector<std::string> archiveLines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    const std::string bytes = readBytes(path);
    for (size_t start = 0; start < bytes.size();) {
        const size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

class ComposerTest : public testing::Test {
protected:
    void writeList(const std::string& file, const std::vector<std::string>& entries)
    {
        WordList list;
        list.entries() = entries;
        list.save(words.slashed() + file);
    }
    // One entry in every list, so that each sentence is known in advance.
    void writeSingleEntryLists()
    {
        // Only the first pair is spelled out: the element type of the braced list is taken from
        // it, and the others convert to it.
        for (auto [file, word] : {std::pair{"smart.isl", "brainy"},
                                  {"stupid.isl", "dozy"},
                                  {"fat.isl", "tubby"},
                                  {"skinny.isl", "bony"},
                                  {"good.isl", "vain"},
                                  {"ugly.isl", "warty"},
                                  {"male.isl", "man"},
                                  {"female.isl", "lady"},
                                  {"herma.isl", "blob"}})
            writeList(file, {word});
    }
    void setConfig(const std::string& key, const std::string& value)
    {
        SettingsFile(kSettingsFileName, settings.path()).WriteText("Config", key, value);
    }
    // loadTraitLists throws for a missing file even if the settings select another list, hence the
    // tests that write empty ones. The composer goes on reading the clock while it composes, so
    // the clock has to outlive it.
    Composer makeComposer(const Clock& clock)
    {
        Composer composer(words.slashed(), clock, random, settings.path());
        composer.loadTraitLists();
        composer.readTraitValues(SettingsFile(kSettingsFileName, settings.path()));
        return composer;
    }
    std::filesystem::path archive() const { return words / "insults.isl"; }

    TempFolder words;
    TempFolder settings;
    // One state for the composers of a test. What an earlier composer left in it does not matter,
    // since composing seeds it from the clock again.
    Random random;
};

// Expected indexes into a list of ten entries. A trait is drawn after the state was reduced by
// below(1100), a noun straight from the seeded state.
struct GeneratorCase {
    uint32_t clock;
    uint32_t stepped; // the state after the step with 1100
    uint32_t traitEntry;
    uint32_t genderEntry;
};

// GoogleTest finds this function by the argument type and prints the reading in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const GeneratorCase& c, std::ostream* out)
{
    *out << c.clock;
}

class Generator : public testing::TestWithParam<GeneratorCase> {};

TEST_P(Generator, MatchesTheWorkedExample)
{
    const FrozenClock clock(GetParam().clock);
    Random random;
    random.seed(clock);
    EXPECT_EQ(random.state, GetParam().clock);
    // The reduced number becomes the new state, so at most 1100 states are left for the trait
    // draw: 45296789 turns into 537, and below(10) then gives 8.
    random.state = random.below(1100);
    EXPECT_EQ(random.state, GetParam().stepped);
    EXPECT_EQ(random.below(10), GetParam().traitEntry);
    // Seeding again undoes the step: the noun index comes from 45296789 itself and is 4.
    random.seed(clock);
    EXPECT_EQ(random.below(10), GetParam().genderEntry);
}

INSTANTIATE_TEST_SUITE_P(Clock, Generator,
                         testing::Values(GeneratorCase{at(12, 34, 56, 789), 537, 8, 4},
                                         GeneratorCase{at(0, 0, 1, 0), 417, 0, 3}));

TEST(Random, BelowZeroIsZeroAndBelowStaysInRange)
{
    Random random;
    // The largest state here and the largest n in the loop cover the upper end of the 32-bit
    // range. For n = 1 the only result allowed is 0.
    random.state = 0xFFFFFFFFu;
    EXPECT_EQ(random.below(0), 0u);
    for (uint32_t n : {1u, 2u, 7u, 1100u, 0xFFFFFFFFu})
        for (int i = 0; i < 1000; ++i)
            ASSERT_LT(random.below(n), n);
}

// The three traits share index 8 because the clock stands still and each draw starts from the same
// reading. At one second past midnight the state 1000 steps to 417, which gives 0 for the traits,
// while the noun is drawn from 1000 and gets 3.
TEST_F(ComposerTest, FrozenClockPicksTheWorkedExampleEntries)
{
    writeList("stupid.isl", numbered("s", 10));
    writeList("fat.isl", numbered("f", 10));
    writeList("ugly.isl", numbered("u", 10));
    writeList("male.isl", numbered("n", 10));
    // The default trait values do not select these lists, but the files have to exist for loading
    // to succeed.
    for (const char* file : {"smart.isl", "skinny.isl", "good.isl"})
        writeList(file, {});
    const FrozenClock noon(at(12, 34, 56, 789));
    EXPECT_EQ(makeComposer(noon).InsultString(), "You are a s8 f8 u8 n4 !");
    const FrozenClock night(at(0, 0, 1, 0));
    EXPECT_EQ(makeComposer(night).InsultString(), "You are a s0 f0 u0 n3 !");
}

// Holds only what differs from the default settings and from the single-entry lists.
struct SentenceCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> config;
    std::vector<std::pair<std::string, std::string>> lists; // files to replace with one entry
    std::string expected;
};

void PrintTo(const SentenceCase& c, std::ostream* out)
{
    *out << c.name;
}

// The article follows the first character of the first part that is not empty: "addled", "ample"
// and "oaf" get "an", but "Odd" and "8-bit" get "a". An empty entry still leaves its blank, hence
// "a" and two spaces. A trait of 1 adds no part. Values 5 and -1 pick the smart and good lists, as
// 0 does, but no weight word. Subject 3 takes the name from SubjectOption, or "You" without one,
// with the verb "is"; 7 drops subject and verb. "0x1" and "$1" both read as 1.
const SentenceCase kSentenceCases[] = {
    {"Defaults", {}, {}, "You are a dozy tubby warty man !"},
    {"AllAverageNounDecides",
     {{"Intelligence", "1"}, {"Weight", "1"}, {"Looks", "1"}},
     {{"male.isl", "oaf"}},
     "You are an oaf !"},
    {"AllAverageConsonantNoun", {{"Intelligence", "1"}, {"Weight", "1"}, {"Looks", "1"}}, {}, "You are a man !"},
    {"LowerVowelTrait", {}, {{"stupid.isl", "addled"}}, "You are an addled tubby warty man !"},
    {"UpperVowelTrait", {}, {{"stupid.isl", "Odd"}}, "You are a Odd tubby warty man !"},
    {"DigitTrait", {}, {{"stupid.isl", "8-bit"}}, "You are a 8-bit tubby warty man !"},
    {"FirstNonEmptyPartDecides", {{"Intelligence", "1"}}, {{"fat.isl", "ample"}}, "You are an ample warty man !"},
    {"EmptyEntryIsABlank", {}, {{"stupid.isl", ""}}, "You are a  tubby warty man !"},
    {"EmptyNoun", {{"Intelligence", "1"}, {"Weight", "1"}, {"Looks", "1"}}, {{"male.isl", ""}}, "You are a  !"},
    {"OtherLists", {{"Intelligence", "0"}, {"Weight", "2"}, {"Looks", "0"}}, {}, "You are a brainy bony vain man !"},
    {"OutOfRangeTraits", {{"Intelligence", "5"}, {"Weight", "5"}, {"Looks", "5"}}, {}, "You are a brainy vain man !"},
    {"NegativeTraits", {{"Intelligence", "-1"}, {"Weight", "-1"}, {"Looks", "-1"}}, {}, "You are a brainy vain man !"},
    {"Female", {{"Gender", "1"}}, {}, "You are a dozy tubby warty lady !"},
    {"OtherGender", {{"Gender", "7"}}, {}, "You are a dozy tubby warty blob !"},
    {"He", {{"Subject", "1"}}, {}, "He is a dozy tubby warty man !"},
    {"She", {{"Subject", "2"}}, {}, "She is a dozy tubby warty man !"},
    {"NamedSubject", {{"Subject", "3"}, {"SubjectOption", "Bob"}}, {}, "Bob is a dozy tubby warty man !"},
    {"NamedSubjectDefault", {{"Subject", "3"}}, {}, "You is a dozy tubby warty man !"},
    {"NoSubject", {{"Subject", "7"}}, {}, "a dozy tubby warty man !"},
    {"HexSettings", {{"Intelligence", "0x1"}, {"Subject", "$1"}}, {}, "He is a tubby warty man !"},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// beside the one ComposerTest already has.
class Sentence : public ComposerTest, public testing::WithParamInterface<SentenceCase> {};

TEST_P(Sentence, IsBuiltFromTheSettingsAndLists)
{
    writeSingleEntryLists();
    // Has to follow writeSingleEntryLists, which would otherwise overwrite the words of the case.
    for (const auto& [file, word] : GetParam().lists)
        writeList(file, {word});
    for (const auto& [key, value] : GetParam().config)
        setConfig(key, value);
    // The reading does not influence the result, because each list has a single entry.
    const FrozenClock clock(at(8, 0, 0, 0));
    Composer composer = makeComposer(clock);
    EXPECT_EQ(composer.InsultString(), GetParam().expected);
    EXPECT_EQ(composer.LastInsult(), GetParam().expected);
    EXPECT_EQ(archiveLines(archive()), std::vector<std::string>{GetParam().expected});
}

// GoogleTest needs unique names made of letters, digits and underscores here, so the name of a new
// case must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, Sentence, testing::ValuesIn(kSentenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two entries in each of the four selected lists allow at most 16 sentences, so 40 calls must
// bring old ones back. Only neighbours have to differ.
TEST_F(ComposerTest, ConsecutiveSentencesNeverRepeatAndAllReachTheArchive)
{
    // The first two letters of the file name serve as prefix: "stupid.isl" gets "st0" and "st1".
    for (const char* file : {"smart.isl", "stupid.isl", "fat.isl", "skinny.isl", "good.isl", "ugly.isl", "male.isl"})
        writeList(file, numbered(std::string(file, 2), 2));
    writeBytes(archive(), "older\r\n");
    const SteppingClock clock(at(23, 59, 59, 990)); // runs over midnight too
    Composer composer = makeComposer(clock);
    // The line already in the archive comes first, which shows that sentences are appended and
    // gives back() an element on the first pass.
    std::vector<std::string> expected{"older"};
    for (int i = 0; i < 40; ++i) {
        const std::string insult = composer.InsultString();
        ASSERT_NE(insult, expected.back()) << i;
        expected.push_back(insult);
    }
    EXPECT_EQ(archiveLines(archive()), expected);
}

TEST_F(ComposerTest, ARepeatWaitsForTheClock)
{
    writeList("stupid.isl", numbered("s", 10));
    writeList("fat.isl", numbered("f", 10));
    writeList("ugly.isl", numbered("u", 10));
    writeList("male.isl", numbered("n", 10));
    for (const char* file : {"smart.isl", "skinny.isl", "good.isl"})
        writeList(file, {});
    // The clock stands still for a while, as the real one does between two quick compositions.
    struct SlowClock final : Clock {
        // Readings 0 to 49 return the same time, and reading 50 is one millisecond later. The
        // second call repeats the first sentence until the clock has moved on. The counter is
        // mutable because the override is const.
        uint32_t millisecondsSinceMidnightUtc() const override { return at(12, 34, 56, 789) + readings++ / 50; }
        mutable uint32_t readings = 0;
    } clock;
    Composer composer = makeComposer(clock);
    const std::string first = composer.InsultString();
    const std::string second = composer.InsultString();
    EXPECT_EQ(first, "You are a s8 f8 u8 n4 !");
    EXPECT_NE(second, first);
}

// Trying again cannot help here: one clock stands still, and with the other each new draw gives
// the same words. The composer has to stop trying and return the repeat.
TEST_F(ComposerTest, OnlyOneSentencePossibleGivesUpAndRepeats)
{
    writeSingleEntryLists();
    const FrozenClock frozen(at(10, 0, 0, 0));
    const SteppingClock stepping(at(10, 0, 0, 0));
    // The list type is written out because the two pointers have different types and none could be
    // deduced.
    for (const Clock* clock : std::initializer_list<const Clock*>{&frozen, &stepping}) {
        Composer composer = makeComposer(*clock);
        EXPECT_EQ(composer.InsultString(), "You are a dozy tubby warty man !");
        EXPECT_EQ(composer.InsultString(), "You are a dozy tubby warty man !");
    }
    // Two calls for each of two clocks, in one archive: the repeats are archived too.
    EXPECT_EQ(archiveLines(archive()).size(), 4u);
}

TEST_F(ComposerTest, ADeletedArchiveIsCreatedAnew)
{
    writeSingleEntryLists();
    const SteppingClock clock(at(9, 0, 0, 0));
    Composer composer = makeComposer(clock);
    composer.InsultString();
    std::filesystem::remove(archive());
    // Makes the second sentence differ from the first, so that it is no repeat. Subject is read
    // from the file when composing, not when the composer is built.
    setConfig("Subject", "1");
    EXPECT_EQ(composer.InsultString(), "He is a dozy tubby warty man !");
    EXPECT_EQ(readBytes(archive()), "He is a dozy tubby warty man !\r\n");
}

TEST_F(ComposerTest, FailuresLeaveLastInsultAndArchiveUnchanged)
{
    writeSingleEntryLists();
    const SteppingClock clock(at(9, 0, 0, 0));
    Composer composer = makeComposer(clock);
    const std::string first = composer.InsultString();
    const std::string archived = readBytes(archive());

    // Emptied in memory only; the file was loaded earlier and is not read again.
    composer.StupidList.entries().clear();
    try {
        composer.InsultString();
        FAIL() << "composed with an empty list";
    } catch (const EListError& error) {
        EXPECT_STREQ(error.what(), "List index out of bounds");
    }
    // Put back so that the next failure can come only from the noun file.
    composer.StupidList.entries() = {"dozy"};

    // The noun file is read while composing, so removing it after makeComposer still causes a
    // failure.
    std::filesystem::remove(words / "male.isl");
    try {
        composer.InsultString();
        FAIL() << "composed without nouns";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(error.what(), "Cannot open file " + words.slashed() + "male.isl");
    }
    EXPECT_EQ(composer.LastInsult(), first);
    EXPECT_EQ(readBytes(archive()), archived);

    // The new noun makes this sentence differ from the first. That LastInsult still returns the
    // first one then proves that a failed archive write does not store the new one; the exception
    // carries it instead.
    writeList("male.isl", {"chap"});
    std::filesystem::remove(archive());
    std::filesystem::create_directory(archive());
    try {
        composer.InsultString();
        FAIL() << "archived into a folder";
    } catch (const EArchiveError& error) {
        EXPECT_EQ(error.what(),
                  "The insult was not added to the archive " + archive().string() + ": Not a regular file");
        EXPECT_EQ(error.insult(), "You are a dozy tubby warty chap !");
    }
    EXPECT_EQ(composer.LastInsult(), first);
}

TEST_F(ComposerTest, AListThatFailedToLoadActsAsEmpty)
{
    writeSingleEntryLists();
    std::filesystem::remove(words / "smart.isl");
    const FrozenClock clock(at(9, 0, 0, 0));
    Composer composer(words.slashed(), clock, random, settings.path());
    try {
        composer.loadTraitLists();
        FAIL() << "loaded a missing list";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(error.what(), "Cannot open file " + words.slashed() + "smart.isl");
    }
    // The other lists are usable in spite of the exception, and the traits have their default
    // values although readTraitValues was not called.
    EXPECT_EQ(composer.InsultString(), "You are a dozy tubby warty man !");
    // Value 0 selects the smart list, the one that is missing.
    composer.Intelligence = 0;
    EXPECT_THROW(composer.InsultString(), EListError);
}

TEST_F(ComposerTest, TraitValuesAreReadOnlyWhenAsked)
{
    writeSingleEntryLists();
    const SteppingClock clock(at(9, 0, 0, 0));
    Composer composer = makeComposer(clock);
    // With no settings file written, these are the defaults: ugly, fat and stupid.
    EXPECT_EQ(std::tie(composer.Looks, composer.Weight, composer.Intelligence), std::make_tuple(2, 0, 2));
    setConfig("Weight", "2");
    EXPECT_EQ(composer.InsultString(), "You are a dozy tubby warty man !");
    composer.readTraitValues(SettingsFile(kSettingsFileName, settings.path()));
    EXPECT_EQ(composer.Weight, 2);
}

// Readings 0 to 19999 in steps of 7 are 2858 different seeds for 5000 entries. The step with 1100
// lets at most 1100 entries through, and the lower bound of 900 makes sure that the picks still
// spread over most of them.
TEST_F(ComposerTest, OnlyEntriesReachableFromTheSteppedStateArePicked)
{
    writeSingleEntryLists();
    writeList("stupid.isl", numbered("s", 5000));
    const FrozenClock start(0);
    Composer composer(words.slashed(), start, random, settings.path());
    composer.loadTraitLists();
    std::set<std::string> picked;
    for (uint32_t reading = 0; reading < 20000; reading += 7) {
        const FrozenClock clock(reading);
        Composer probe(words.slashed(), clock, random, settings.path());
        // Hands over the loaded list, which saves reading 5000 entries again for each of the 2858
        // probes.
        probe.StupidList = composer.StupidList;
        picked.insert(probe.StupidString());
    }
    EXPECT_LE(picked.size(), 1100u);
    EXPECT_GT(picked.size(), 900u);
}

} // namespace
