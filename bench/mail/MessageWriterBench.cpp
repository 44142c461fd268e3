/*
 * Measures how fast MessageWriter turns a MailMessage into bytes: a Base64 attachment, 8-bit text
 * held in lines, and the same text read from a file. Each case prepares its message and files
 * before the timed loop, then gives a fresh writer a fresh NullOutput in every iteration. The
 * output's byte count goes to DoNotOptimize, so the compiler cannot drop the work. The reported
 * rate is based on the size of the input, not on the longer encoded output.
 */
#include "mail/MessageWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Takes the bytes and forgets them, as a fast socket would.
class NullOutput final : public MessageOutput {
public:
    // The line comes without its CR LF, so two bytes are added here; the other two calls count
    // exactly what they are given.
    void SendLine(const std::string& text) override { bytes += text.size() + 2; }
    void SendText(const std::string& text) override { bytes += text.size(); }
    void SendBlock(const char*, size_t size) override { bytes += size; }
    bool Cancelled() const override { return false; }
    void DoMailInfo(SendMailInfo, const std::string&) override {}
    bool feedData(std::string&) override { return false; }
    size_t bytes = 0;
};

std::string benchFile(size_t size)
{
    // The process id in the name keeps two runs at the same time from overwriting each other's
    // file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("scoffler-bench-" + std::to_string(::getpid()))).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(1 << 20, '\0');
    // A fixed start value gives the same bytes in every run. The product wraps at 32 bits and the
    // top 8 bits become the byte: the first state is 1103527590, which gives 65.
    uint32_t state = 1;
    for (char& c : block) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    // The last write is cut to what is left: a size of 2.5 MiB is written as 1, 1 and 0.5 MiB.
    for (size_t done = 0; done < size; done += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
    return path;
}

void Base64Attachment(benchmark::State& state)
{
    // The argument counts MiB: 100 becomes 104,857,600 bytes.
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    const std::string path = benchFile(size);
    MailMessage message;
    message.ListTo = {{"", "you@example.com"}};
    message.Attachments = {path};
    for (auto _ : state) {
        NullOutput out;
        MessageWriter writer(out);
        writer.WriteMessage(message);
        benchmark::DoNotOptimize(out.bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    std::remove(path.c_str());
}
BENCHMARK(Base64Attachment)->Arg(100)->Unit(benchmark::kMillisecond);

void QuotedPrintableText(benchmark::State& state)
{
    MailMessage message;
    message.ListTo = {{"", "you@example.com"}};
    size_t size = 0;
    // The literal is split because a hex escape takes in every hex digit after it: the "e" would
    // otherwise become part of \x9F.
    const std::string line = "Gr\xC3\xBC\xC3\x9F"
                             "e aus K\xC3\xB6ln, eine ganz gew\xC3\xB6hnliche Zeile mit Umlauten.";
    while (size < 10'000'000) {
        message.MailText.push_back(line);
        size += line.size() + 2;
    }
    for (auto _ : state) {
        NullOutput out;
        MessageWriter writer(out);
        writer.WriteMessage(message);
        benchmark::DoNotOptimize(out.bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(QuotedPrintableText)->Unit(benchmark::kMillisecond);

// The same 8-bit text read from its file in blocks (MailMessage::TextFile): scanned, then encoded.
void QuotedPrintableTextFile(benchmark::State& state)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("scoffler-bench-text-" + std::to_string(::getpid()))).string();
    const std::string line = "Gr\xC3\xBC\xC3\x9F"
                             "e aus K\xC3\xB6ln, eine ganz gew\xC3\xB6hnliche Zeile mit Umlauten.\n";
    size_t size = 0;
    {
        // The inner block closes the stream, so the whole text is in the file before the first
        // message is written.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (; size < 10'000'000; size += line.size())
            out << line;
    }
    MailMessage message;
    message.ListTo = {{"", "you@example.com"}};
    message.TextFile = path;
    for (auto _ : state) {
        NullOutput out;
        MessageWriter writer(out);
        writer.WriteMessage(message);
        benchmark::DoNotOptimize(out.bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    std::remove(path.c_str());
}
BENCHMARK(QuotedPrintableTextFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
