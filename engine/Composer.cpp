/*
 * Builds a random sentence from word lists and settings, and appends each one to an archive file.
 * loadTraitLists and readTraitValues supply the words and trait values that compose works from, so
 * they belong before the first sentence. Every pick reseeds the generator from the clock, and the
 * reading kept in m_lastReading lets InsultString wait for a new one when a sentence repeats.
 * Problems met while loading are remembered per list and surface when a word is needed from an
 * empty list.
 */
#include "engine/Composer.h"

#include "engine/EngineErrors.h"
#include "engine/SettingsFile.h"
#include "platform/Clock.h"
#include "platform/ErrorSink.h"
#include "platform/FileIo.h"

#include <chrono>
#include <thread>

namespace {

// The pause between two looks at a clock that has not moved yet: short enough to catch the next
// millisecond promptly, long enough not to spin the processor.
constexpr auto kPollPause = std::chrono::microseconds(150);

// The six trait lists in the order they load.
constexpr const char* kTraitFiles[] = {kUglyList, kGoodList, kFatList, kSkinnyList, kStupidList, kSmartList};

// The part must not be empty, since front() would be undefined; compose tests that first. Only
// lower-case vowels count, so "Ugly" takes "a".
bool startsWithLowerVowel(const std::string& part)
{
    switch (part.front()) {
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u':
        return true;
    default:
        return false;
    }
}

} // namespace

Composer::Composer(std::string wordFolder, const Clock& clock, Random& random, std::filesystem::path settingsFolder)
    : m_wordFolder(std::move(wordFolder))
    , m_clock(clock)
    , m_random(random)
    , m_settingsFolder(std::move(settingsFolder))
{}

void Composer::seedFromClock()
{
    // The state right after seeding is kept as the clock reading; waitForClockToMove compares it
    // with the milliseconds since midnight.
    m_random.seed(m_clock);
    m_lastReading = m_random.state;
}

// Values 0 to 2 index the three lists and anything else takes the fallback. A null list means the
// trait goes unmentioned and gives an empty text; otherwise the word comes with a trailing space,
// ready to be joined.
std::string Composer::traitWord(int32_t value, const WordList* const (&lists)[3], const WordList* otherwise)
{
    seedFromClock();
    // The first draw becomes the generator's new state, so the word depends on that draw alone.
    m_random.state = m_random.below(1100);
    const WordList* list = (value >= 0 && value <= 2) ? lists[value] : otherwise;
    if (!list)
        return {};
    requireWords(*list);
    const auto index = m_random.below(static_cast<uint32_t>(list->count()));
    return list->at(static_cast<int>(index)) + " ";
}

std::string Composer::StupidString()
{
    return traitWord(Intelligence, {&SmartList, nullptr, &StupidList}, &SmartList);
}

// Unlike the other two traits, a weight outside 0 to 2 adds no word, just as 1 does.
std::string Composer::FatString()
{
    return traitWord(Weight, {&FatList, nullptr, &SkinnyList}, nullptr);
}

std::string Composer::UglyString()
{
    return traitWord(Looks, {&GoodList, nullptr, &UglyList}, &GoodList);
}

// Loads its list on every call, so an edited file counts from the next sentence. Any gender other
// than 0 and 1 uses the third list.
std::string Composer::SexString(const SettingsFile& settings)
{
    const int32_t gender = settings.ReadNumber(kConfigSection, kGenderKey, kDefaultGender);
    const char* fileName = gender == 0 ? kMaleList : gender == 1 ? kFemaleList : kHermaList;
    WordList nouns;
    nouns.load(m_wordFolder + fileName);
    if (nouns.count() == 0)
        throw EListError(formatMessage(kWordListEmpty, fileName));
    seedFromClock();
    const auto index = m_random.below(static_cast<uint32_t>(nouns.count()));
    return nouns.at(static_cast<int>(index)) + " !";
}

std::string Composer::SubjectString(const SettingsFile& settings) const
{
    switch (settings.ReadNumber(kConfigSection, kSubjectKey, kDefaultSubject)) {
    case 0:
        return "You are ";
    case 1:
        return "He is ";
    case 2:
        return "She is ";
    case 3:
        return settings.ReadText(kConfigSection, kSubjectOptionKey, kComposerSubjectOption) + " is ";
    default:
        return {};
    }
}

std::string Composer::compose()
{
    const SettingsFile settings(kSettingsFileName, m_settingsFolder);
    // Braced initialisers run left to right, so the noun is picked last and m_lastReading ends up
    // holding its reading.
    const std::string parts[] = {StupidString(), FatString(), UglyString(), SexString(settings)};
    std::string article = "a ";
    // Only the first part that is not empty decides the article: with Intelligence and Weight both
    // 1, it is the word for Looks.
    for (const auto& part : parts)
        if (!part.empty()) {
            if (startsWithLowerVowel(part))
                article = "an ";
            break;
        }
    std::string sentence = SubjectString(settings) + article;
    for (const auto& part : parts)
        sentence += part;
    return sentence;
}

void Composer::waitForClockToMove() const
{
    for (int poll = 0; poll < kMaxPollsPerRepeat; ++poll) {
        // Tests for a different reading, not a larger one, because the count starts again from 0
        // at midnight.
        if (m_clock.millisecondsSinceMidnightUtc() != m_lastReading)
            return;
        std::this_thread::sleep_for(kPollPause);
    }
}

std::string Composer::InsultString()
{
    std::string candidate = compose();
    // Every pick follows from the clock alone, so a repeat can only change once the clock has
    // moved on. Lists that allow one sentence only would wait for ever: give up after a bound.
    for (int repeat = 0; candidate == m_lastInsult && repeat < kMaxRepeats; ++repeat) {
        waitForClockToMove();
        candidate = compose();
    }
    const std::string archive = m_wordFolder + kArchiveFileName;
    // The exception carries the finished sentence, so InsultStringToShow can still display it when
    // the archive cannot be written.
    if (const int error = appendToFile(archive, candidate + "\r\n"))
        throw EArchiveError(formatMessage(kNotArchived, archive) + ": " + fileErrorText(error), candidate);
    // Reached only once the archive has taken the sentence; after a failure the next call compares
    // with the last archived one.
    m_lastInsult = candidate;
    return candidate;
}

// Absorbs archive errors only; an empty word list still throws through to the caller.
std::string Composer::InsultStringToShow()
{
    try {
        return InsultString();
    } catch (const EArchiveError& error) {
        reportError(error);
        return error.insult();
    }
}

void Composer::loadTraitLists()
{
    // The order must match kTraitFiles and the array in requireWords, since one index serves the
    // lists, the file names and m_listProblems.
    WordList* const lists[] = {&UglyList, &GoodList, &FatList, &SkinnyList, &StupidList, &SmartList};
    for (size_t i = 0; i < std::size(lists); ++i) {
        try {
            lists[i]->load(m_wordFolder + kTraitFiles[i]);
        } catch (const EFOpenError& error) {
            // The loading stops here: this list and the ones after it owe their state to it.
            for (size_t rest = i; rest < std::size(lists); ++rest)
                m_listProblems[rest] = error.what();
            throw;
        }
        // An empty list is no error yet, because the settings may never ask for it. A good load
        // clears the problem noted earlier.
        m_listProblems[i] = lists[i]->count() == 0 ? formatMessage(kWordListEmpty, kTraitFiles[i]) : std::string();
    }
}

// Finds the list by its address, so it must be given the member itself and not a copy. Without a
// recorded problem it returns even for an empty list.
void Composer::requireWords(const WordList& list) const
{
    const WordList* const lists[] = {&UglyList, &GoodList, &FatList, &SkinnyList, &StupidList, &SmartList};
    if (list.count() > 0)
        return;
    for (size_t i = 0; i < std::size(lists); ++i) {
        // Still a list index error, now saying why the list holds no word.
        if (lists[i] == &list && !m_listProblems[i].empty())
            throw EListError(m_listProblems[i]);
    }
}

// Values are stored unchecked; traitWord deals with those outside 0 to 2.
void Composer::readTraitValues(const SettingsFile& settings)
{
    Looks = settings.ReadNumber(kConfigSection, kLooksKey, kDefaultLooks);
    Weight = settings.ReadNumber(kConfigSection, kWeightKey, kDefaultWeight);
    Intelligence = settings.ReadNumber(kConfigSection, kIntelligenceKey, kDefaultIntelligence);
}
