// The composer's own cost per insult: real files in a temporary folder, warm in the page cache,
// and a clock that moves on one millisecond at every reading so that no composition waits.
#include "engine/Composer.h"
#include "engine/SettingsFile.h"
#include "platform/Clock.h"
#include "tests/engine/TempFolder.h"

#include <benchmark/benchmark.h>

namespace {

struct SteppingClock final : Clock {
    uint32_t millisecondsSinceMidnightUtc() const override { return next++ % 86400000u; }
    mutable uint32_t next = 0;
};

void BM_InsultString(benchmark::State& state)
{
    TempFolder words;
    TempFolder settings;
    for (const auto& entry : std::filesystem::directory_iterator(SCOFFLER_DATA_DIR))
        std::filesystem::copy_file(entry.path(), words / entry.path().filename().string());
    SettingsFile(kSettingsFileName, settings.path()).WriteNumber(kConfigSection, kSubjectKey, 1);

    SteppingClock clock;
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
