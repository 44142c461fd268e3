#include "platform/Utf8.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <emmintrin.h>
#define SCOFFLER_UTF8_SSE2 1
#endif

namespace {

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
// Latin text, 32 bytes at once: true, with the state after them, when they are ASCII and two-byte
// characters (C2-DF and one continuation) only and the state is one these can follow.
bool latinRun32(const unsigned char* p, uint64_t& state)
{
    if (state != utf8Accept && state != utf8Tail1)
        return false;
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const auto bits = [&](auto test) {
        return static_cast<uint32_t>(_mm_movemask_epi8(test(low))) |
               static_cast<uint32_t>(_mm_movemask_epi8(test(high))) << 16;
    };
    const uint32_t ascii = bits([](__m128i v) { return _mm_cmpgt_epi8(v, _mm_set1_epi8(-1)); });
    const uint32_t tails = bits([](__m128i v) { return _mm_cmplt_epi8(v, _mm_set1_epi8(-64)); });
    const uint32_t leads = bits([](__m128i v) {
        return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32)));
    });
    const uint32_t carried = state == utf8Tail1 ? 1u : 0u;
    if ((ascii | tails | leads) != 0xFFFFFFFFu || tails != ((leads << 1) | carried))
        return false;
    state = (leads & 0x80000000u) != 0 ? utf8Tail1 : utf8Accept;
    return true;
}
#endif

// Runs the UTF-8 state machine over the bytes from state; the reject state stays.
uint64_t utf8Run(uint64_t state, const unsigned char* p, size_t size)
{
    const auto* end = p + size;
    auto step = [&](unsigned char c) { state = (utf8Steps[c] >> state) & 63; };
    while (end - p >= 16) {
#if SCOFFLER_UTF8_SSE2
        if (end - p >= 32 && latinRun32(p, state)) {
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
        if (state == utf8Accept || state == utf8Tail1) {
            // Latin text: ASCII and two-byte characters (C2-DF and one continuation), checked
            // sixteen bytes at once; anything else takes the state machine.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const auto bits = [](__m128i m) { return static_cast<uint32_t>(_mm_movemask_epi8(m)); };
            const uint32_t ascii = bits(_mm_cmpgt_epi8(v, _mm_set1_epi8(-1)));
            const uint32_t tails = bits(_mm_cmplt_epi8(v, _mm_set1_epi8(-64)));
            const uint32_t leads =
                bits(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32))));
            const uint32_t carried = state == utf8Tail1 ? 1u : 0u;
            if ((ascii | tails | leads) == 0xFFFF && tails == (((leads << 1) | carried) & 0xFFFF)) {
                state = (leads & 0x8000) != 0 ? utf8Tail1 : utf8Accept;
                p += 16;
                continue;
            }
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
