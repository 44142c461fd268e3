#include "options/ListUpkeep.h"

#include "engine/Composer.h"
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
    male.load(folder + "male.isl");
    female.load(folder + "female.isl");

    const std::pair<WordList*, const char*> traitLists[] = {
        {&composer.UglyList, "ugly.isl"},     {&composer.GoodList, "good.isl"},     {&composer.FatList, "fat.isl"},
        {&composer.SkinnyList, "skinny.isl"}, {&composer.StupidList, "stupid.isl"}, {&composer.SmartList, "smart.isl"},
    };
    for (const auto& [list, file] : traitLists) {
        if (!removeEmptyEntries(*list))
            continue;
        list->save(folder + file);
        list->load(folder + file);
    }
    if (removeEmptyEntries(male))
        male.save(folder + "male.isl");
    if (removeEmptyEntries(female))
        female.save(folder + "female.isl");
}
