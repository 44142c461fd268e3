// The composer's own cost per insult: real files in a temporary folder, warm in the page cache,
// and a clock that moves on one millisecond at every reading so that no composition waits.
#include "engine/Composer.h"
#include "engine/SettingsFile.h"
#include "platform/Clock.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestClocks.h"

#include <benchmark/benchmark.h>

namespace {

void BM_InsultString(benchmark::State& state)
{
    TempFolder words;
    TempFolder settings;
    for (const auto& entry : std::filesystem::directory_iterator(SCOFFLER_DATA_DIR))
        std::filesystem::copy_file(entry.path(), words / entry.path().filename().string());
    SettingsFile(kSettingsFileName, settings.path()).WriteNumber(kConfigSection, kSubjectKey, 1);

    SteppingClock clock(0);
    Random random;
    Composer composer(words.slashed(), clock, random, settings.path());
    composer.loadTraitLists();
    composer.readTraitValues(SettingsFile(kSettingsFileName, settings.path()));
    for (auto _ : state)
        benchmark::DoNotOptimize(composer.InsultString());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsultString)->Unit(benchmark::kMicrosecond);

} // namespace
