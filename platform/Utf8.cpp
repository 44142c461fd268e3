#include "platform/Utf8.h"

#include <array>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <emmintrin.h>
#define SCOFFLER_UTF8_SSE2 1
#endif

namespace {

std::atomic<bool> vectorStepsOn{true};

// UTF-8 validation as a state machine without branches: a state is a shift, and utf8Steps[byte] holds,
// at each state's shift, the shift of the state that byte leads to. No overlong forms, no
// surrogates, nothing above U+10FFFF.
enum Utf8State : uint64_t {
    utf8Accept = 0,
    utf8Reject = 6,
    utf8Tail1 = 12, // one continuation byte to come
    utf8Tail2 = 18,
    utf8Tail3 = 24,
    utf8AfterE0 = 30, // A0-BF next, else overlong
    utf8AfterED = 36, // 80-9F next, else a surrogate
    utf8AfterF0 = 42, // 90-BF next, else overlong
    utf8AfterF4 = 48, // 80-8F next, else above U+10FFFF
};

constexpr std::array<uint64_t, 256> utf8Steps = [] {
    std::array<uint64_t, 256> t{};
    auto next = [](uint64_t state, int c) -> uint64_t {
        const bool tail = c >= 0x80 && c <= 0xBF;
        switch (state) {
        case utf8Accept:
            if (c < 0x80)
                return utf8Accept;
            if (c >= 0xC2 && c <= 0xDF)
                return utf8Tail1;
            if (c == 0xE0)
                return utf8AfterE0;
            if (c == 0xED)
                return utf8AfterED;
            if (c >= 0xE1 && c <= 0xEF)
                return utf8Tail2;
            if (c == 0xF0)
                return utf8AfterF0;
            if (c >= 0xF1 && c <= 0xF3)
                return utf8Tail3;
            if (c == 0xF4)
                return utf8AfterF4;
            return utf8Reject;
        case utf8Tail1:
            return tail ? utf8Accept : utf8Reject;
        case utf8Tail2:
            return tail ? utf8Tail1 : utf8Reject;
        case utf8Tail3:
            return tail ? utf8Tail2 : utf8Reject;
        case utf8AfterE0:
            return c >= 0xA0 && c <= 0xBF ? utf8Tail1 : utf8Reject;
        case utf8AfterED:
            return c >= 0x80 && c <= 0x9F ? utf8Tail1 : utf8Reject;
        case utf8AfterF0:
            return c >= 0x90 && c <= 0xBF ? utf8Tail2 : utf8Reject;
        case utf8AfterF4:
            return c >= 0x80 && c <= 0x8F ? utf8Tail2 : utf8Reject;
        default:
            return utf8Reject;
        }
    };
    for (int c = 0; c < 256; ++c)
        for (uint64_t state = 0; state <= utf8AfterF4; state += 6)
            t[c] |= next(state, c) << state;
    return t;
}();

#if SCOFFLER_UTF8_SSE2
// Of sixteen bytes, as bits: which are ASCII, which continuation bytes, which lead a two-byte
// character (C2-DF).
struct LatinBytes {
    uint32_t ascii, tails, leads;
};

LatinBytes latinBytes(const unsigned char* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto bits = [](__m128i m) { return static_cast<uint32_t>(_mm_movemask_epi8(m)); };
    return {bits(_mm_cmpgt_epi8(v, _mm_set1_epi8(-1))), bits(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))),
            bits(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32))))};
}

// Latin text, one or two vectors of 16 bytes at once: true, with the state after them, when they
// are ASCII and two-byte characters only and the state is one these can follow.
template <unsigned vectors> bool latinRun(const unsigned char* p, uint64_t& state)
{
    if (state != utf8Accept && state != utf8Tail1)
        return false;
    LatinBytes m = latinBytes(p);
    if constexpr (vectors == 2) {
        const LatinBytes high = latinBytes(p + 16);
        m = {m.ascii | high.ascii << 16, m.tails | high.tails << 16, m.leads | high.leads << 16};
    }
    constexpr uint32_t all = vectors == 2 ? 0xFFFFFFFFu : 0xFFFFu;
    const uint32_t carried = state == utf8Tail1 ? 1u : 0u;
    if ((m.ascii | m.tails | m.leads) != all || m.tails != (((m.leads << 1) | carried) & all))
        return false;
    state = (m.leads >> (16 * vectors - 1) & 1) != 0 ? utf8Tail1 : utf8Accept;
    return true;
}
#endif

// Runs the UTF-8 state machine over the bytes from state; the reject state stays.
uint64_t utf8Run(uint64_t state, const unsigned char* p, size_t size)
{
    const auto* end = p + size;
    auto step = [&](unsigned char c) { state = (utf8Steps[c] >> state) & 63; };
#if SCOFFLER_UTF8_SSE2
    const bool vector = vectorSteps();
#endif
    while (end - p >= 16) {
#if SCOFFLER_UTF8_SSE2
        // Latin text 32 bytes at a time, then 16; anything else takes the state machine.
        if (vector && end - p >= 32 && latinRun<2>(p, state)) {
            p += 32;
            continue;
        }
#endif
        // Runs of ASCII between characters are skipped sixteen bytes at a time.
        if (state == utf8Accept) {
            uint64_t a, b;
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + 8, 8);
            if (((a | b) & 0x8080808080808080ULL) == 0) {
                p += 16;
                continue;
            }
        }
#if SCOFFLER_UTF8_SSE2
        if (vector && latinRun<1>(p, state)) {
            p += 16;
            continue;
        }
#endif
        for (int k = 0; k < 16; ++k)
            step(p[k]);
        p += 16;
        if (state == utf8Reject)
            return state;
    }
    while (p < end)
        step(*p++);
    return state;
}

} // namespace

void Utf8Check::add(std::string_view bytes)
{
    m_state = utf8Run(m_state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool Utf8Check::valid() const
{
    return m_state == utf8Accept;
}

bool isValidUtf8(std::string_view text)
{
    Utf8Check check;
    check.add(text);
    return check.valid();
}

void setVectorSteps(bool enabled)
{
    vectorStepsOn.store(enabled, std::memory_order_relaxed);
}

bool vectorSteps()
{
    return vectorStepsOn.load(std::memory_order_relaxed);
}
