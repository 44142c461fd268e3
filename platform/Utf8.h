#pragma once

#include <cstdint>
#include <string_view>

// The one test behind every choice between UTF-8 and 8-bit text: what the windows show, what a
// mail is labelled, what a password is taken for. Well-formed UTF-8 has no overlong forms, no
// surrogates, nothing above U+10FFFF and no character cut short.

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// The same test over a text that comes in blocks, a character perhaps straddling two.
class Utf8Check final {
public:
    void add(std::string_view bytes);
    // True when all the blocks so far, joined, are well-formed UTF-8.
    bool valid() const;

private:
    uint64_t m_state = 0; // the state machine at rest: nothing begun
};

// The vector steps (SSE2, SSSE3) of this check and of the mail encoders: on unless turned off.
// Each has a scalar form that gives the same result; tests turn the vector steps off to run
// that form on the same inputs. Safe to call from any thread.
void setVectorSteps(bool enabled);
bool vectorSteps();
