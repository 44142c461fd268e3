/*
 * Drops empty entries from the word lists and rewrites only the files whose list had some. The
 * trait lists are cleaned in the composer itself, so they must already hold their files' content;
 * the gender lists are read into local copies.
 */
#include "options/ListUpkeep.h"

#include "engine/Composer.h"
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
    male.load(folder + kMaleList);
    female.load(folder + kFemaleList);

    const std::pair<WordList*, const char*> traitLists[] = {
        {&composer.UglyList, kUglyList},     {&composer.GoodList, kGoodList},     {&composer.FatList, kFatList},
        {&composer.SkinnyList, kSkinnyList}, {&composer.StupidList, kStupidList}, {&composer.SmartList, kSmartList},
    };
    for (const auto& [list, file] : traitLists) {
        if (!removeEmptyEntries(*list))
            continue;
        // Saving has to come first: loading the old file would bring the empty entries back.
        list->save(folder + file);
        list->load(folder + file);
    }
    if (removeEmptyEntries(male))
        male.save(folder + kMaleList);
    if (removeEmptyEntries(female))
        female.save(folder + kFemaleList);
}
