#pragma once

#include "engine/Random.h"
#include "engine/SettingKeys.h"
#include "engine/WordFiles.h"
#include "engine/WordList.h"
#include "platform/Profile.h"

#include <cstdint>
#include <filesystem>
#include <string>

struct Clock;
class SettingsFile;

// The insult composer: subject, article, up to three trait words and a gender noun, picked from
// the word lists of the victim's traits, never the same sentence twice in a row, each appended to
// the archive file "insults.isl" in the word folder.
class Composer final {
public:
    Composer(std::string wordFolder, const Clock& clock, Random& random,
             std::filesystem::path settingsFolder = defaultSettingsFolder());

    // Composes a sentence different from LastInsult(), appends it to the archive and stores it.
    // Waits for the clock to move on when the new sentence would repeat the last; when the lists
    // allow no other sentence it gives up after kMaxRepeats such waits and returns the repeat.
    // Raises EListError, EFOpenError or EArchiveError (the sentence, which could not be archived:
    // "The insult was not added to the archive <path>: <reason>"); the archive and LastInsult()
    // are then unchanged.
    // A list with no word names its cause: "The word list ugly.isl is empty" when its file held
    // none, or the "Cannot open file ..." that stopped its loading; otherwise an index outside a
    // list is "List index out of bounds".
    std::string InsultString();
    // InsultString for a window that shows the sentence: one the archive would not take is still
    // returned, after its error has gone to the error sink.
    std::string InsultStringToShow();

    std::string StupidString();
    std::string FatString();
    std::string UglyString();
    std::string SexString(const SettingsFile& settings);
    std::string SubjectString(const SettingsFile& settings) const;

    const std::string& LastInsult() const { return m_lastInsult; }
    const std::string& wordFolder() const { return m_wordFolder; }
    // Where the settings file the composer reads lives; every window uses the same one.
    const std::filesystem::path& settingsFolder() const { return m_settingsFolder; }

    // Reloads the six trait lists in the order ugly, good, fat, skinny, stupid, smart. Raises
    // EFOpenError at the first file that cannot be read; the lists before it are reloaded, and
    // the composer keeps that error as the cause for the lists it left unloaded.
    void loadTraitLists();
    // Reads Looks (default 2), Weight (0) and Intelligence (2) from section "Config".
    void readTraitValues(const SettingsFile& settings);

    WordList SmartList, StupidList, FatList, SkinnyList, GoodList, UglyList;
    int32_t Looks = kDefaultLooks;
    int32_t Weight = kDefaultWeight;
    int32_t Intelligence = kDefaultIntelligence;

    // Bounds of the wait for a different sentence.
    static constexpr int kMaxRepeats = 16;
    static constexpr int kMaxPollsPerRepeat = 40;

private:
    std::string compose();
    void seedFromClock();
    void waitForClockToMove() const;
    std::string traitWord(int32_t value, const WordList* const (&lists)[3], const WordList* otherwise);
    // Raises EListError with the cause of an empty list's emptiness, when one is known.
    void requireWords(const WordList& list) const;

    std::string m_wordFolder;
    const Clock& m_clock;
    Random& m_random;
    std::filesystem::path m_settingsFolder;
    std::string m_lastInsult;
    uint32_t m_lastReading = 0;
    // Why each trait list (in load order) holds no word, as found by the last load; empty when
    // the list loaded with words.
    std::string m_listProblems[6];
};
