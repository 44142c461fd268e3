// Loading a 1,000,000-line word list against the plainest way to do the same: read the file into
// memory and split it at line ends with a loop.
#include "engine/WordList.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <fstream>

namespace {

constexpr int kLines = 1000000;

// The folder is built on first use and lives until the program ends, so both benchmarks and every
// repetition of them find the list in the same place.
const TempFolder& folder()
{
    static TempFolder instance;
    return instance;
}

const std::string& bigList()
{
    // The lambda runs once, at the first call, so both benchmarks read the same bytes and the
    // million lines are written only one time.
    static const std::string path = [] {
        std::string bytes;
        for (int i = 0; i < kLines; ++i)
            bytes += "word-number-" + std::to_string(i) + "\r\n";
        const std::string file = (folder() / "big.isl").string();
        writeBytes(file, bytes);
        return file;
    }();
    return path;
}

void BM_WordListLoad(benchmark::State& state)
{
    // Fetched before the loop, so that writing the file is not timed.
    const std::string& path = bigList();
    for (auto _ : state) {
        WordList list;
        list.load(path);
        benchmark::DoNotOptimize(list.count());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_WordListLoad)->Unit(benchmark::kMillisecond);

void BM_PlainReadAndSplit(benchmark::State& state)
{
    const std::string& path = bigList();
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r' || bytes[i] == '\n') {
                lines.emplace_back(bytes, start, i - start);
                // CR LF is one line end. Without this step each LF would add an empty line of its
                // own, and the list would come out at 2,000,000 lines.
                if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                    ++i;
                start = i + 1;
            }
        }
        // Keeps a last line that has no line end. This file ends in CR LF, so start equals the
        // size and nothing is added.
        if (start < bytes.size())
            lines.emplace_back(bytes, start);
        benchmark::DoNotOptimize(lines.size());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PlainReadAndSplit)->Unit(benchmark::kMillisecond);

} // namespace
