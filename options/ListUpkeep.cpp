/*
 * Strips zero-length entries from the word lists and writes back the files that held any. Both
 * gender files are loaded before the first list is changed, so a load error other than
 * ENotTextError leaves everything untouched. The trait lists are cleaned in the composer's own
 * memory, the gender lists in local copies.
 */
#include "options/ListUpkeep.h"

#include "engine/Composer.h"
#include "engine/EngineErrors.h"
#include "engine/WordFiles.h"
#include "engine/WordList.h"

#include <algorithm>
#include <utility>

bool removeEmptyEntries(WordList& list)
{
    auto& entries = list.entries();
    const auto removed = std::erase_if(entries, [](const std::string& entry) { return entry.empty(); });
    return removed > 0;
}

void verifyWordLists(Composer& composer)
{
    const std::string& folder = composer.wordFolder();
    WordList male;
    WordList female;
    // A gender list that is no text cannot be cleaned: it is left as it is, and said so where
    // it is shown or used.
    const auto loadText = [&folder](WordList& list, const char* file) {
        // Only ENotTextError becomes false; other errors leave verifyWordLists at once.
        try {
            list.load(folder + file);
            return true;
        } catch (const ENotTextError&) {
            return false;
        }
    };
    const bool maleIsText = loadText(male, kMaleList);
    const bool femaleIsText = loadText(female, kFemaleList);

    const std::pair<WordList*, const char*> traitLists[] = {
        {&composer.UglyList, kUglyList},     {&composer.GoodList, kGoodList},     {&composer.FatList, kFatList},
        {&composer.SkinnyList, kSkinnyList}, {&composer.StupidList, kStupidList}, {&composer.SmartList, kSmartList},
    };
    for (const auto& [list, file] : traitLists) {
        // A list that lost nothing is neither written nor reloaded, so its file keeps its exact
        // bytes.
        if (!removeEmptyEntries(*list))
            continue;
        list->save(folder + file);
        list->load(folder + file);
    }
    if (maleIsText && removeEmptyEntries(male))
        male.save(folder + kMaleList);
    if (femaleIsText && removeEmptyEntries(female))
        female.save(folder + kFemaleList);
}
