#include "engine/Composer.h"

#include "engine/EngineErrors.h"
#include "engine/SettingsFile.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"

#include <chrono>
#include <thread>

namespace {

// The pause between two looks at a clock that has not moved yet: short enough to catch the next
// millisecond promptly, long enough not to spin the processor.
constexpr auto kPollPause = std::chrono::microseconds(150);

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
    m_random.seed(m_clock);
    m_lastReading = m_random.state;
}

std::string Composer::traitWord(int32_t value, const WordList* const (&lists)[3], const WordList* otherwise)
{
    seedFromClock();
    m_random.state = m_random.below(1100);
    const WordList* list = (value >= 0 && value <= 2) ? lists[value] : otherwise;
    if (!list)
        return {};
    const auto index = m_random.below(static_cast<uint32_t>(list->count()));
    return list->at(static_cast<int>(index)) + " ";
}

std::string Composer::StupidString()
{
    return traitWord(Intelligence, {&SmartList, nullptr, &StupidList}, &SmartList);
}

std::string Composer::FatString()
{
    return traitWord(Weight, {&FatList, nullptr, &SkinnyList}, nullptr);
}

std::string Composer::UglyString()
{
    return traitWord(Looks, {&GoodList, nullptr, &UglyList}, &GoodList);
}

std::string Composer::SexString(const SettingsFile& settings)
{
    const int32_t gender = settings.ReadNumber(kConfigSection, kGenderKey, kDefaultGender);
    const char* fileName = gender == 0 ? kMaleList : gender == 1 ? kFemaleList : kHermaList;
    WordList nouns;
    nouns.load(m_wordFolder + fileName);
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
    const std::string parts[] = {StupidString(), FatString(), UglyString(), SexString(settings)};
    std::string article = "a ";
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
    if (const int error = appendToFile(m_wordFolder + kArchiveFileName, candidate + "\r\n"))
        throw EInOutError(fileErrorText(error));
    m_lastInsult = candidate;
    return candidate;
}

void Composer::loadTraitLists()
{
    UglyList.load(m_wordFolder + kUglyList);
    GoodList.load(m_wordFolder + kGoodList);
    FatList.load(m_wordFolder + kFatList);
    SkinnyList.load(m_wordFolder + kSkinnyList);
    StupidList.load(m_wordFolder + kStupidList);
    SmartList.load(m_wordFolder + kSmartList);
}

void Composer::readTraitValues(const SettingsFile& settings)
{
    Looks = settings.ReadNumber(kConfigSection, kLooksKey, kDefaultLooks);
    Weight = settings.ReadNumber(kConfigSection, kWeightKey, kDefaultWeight);
    Intelligence = settings.ReadNumber(kConfigSection, kIntelligenceKey, kDefaultIntelligence);
}
