#pragma once

#include <string>
#include <string_view>
#include <utility>

class TENCRYPT;

// The stored forms of the lock password ("Bork" "Garlic") and the check of a typed password.
//
//   "$argon2id$..."  a salted Argon2id hash; every new password is stored so.
//   "$hex$<digits>"  the cipher's output, hex-encoded, so that zero bytes, line breaks and
//                    surrounding blanks read back exactly from the line-based settings file.
//   anything else    the cipher's output as it stands (the form older settings files hold).
//
// Genuine cipher output never begins with '$' under the default key (see LockSettings.h), so
// the three forms cannot be mistaken for one another.
class PasswordStore final {
public:
    // The hash form of a password (interactive Argon2id limits, fresh random salt).
    // Raises Error when libsodium cannot be started or runs out of memory.
    static std::string hashPassword(std::string_view password);
    static bool isHash(std::string_view stored);

    // The exact, line-safe form of enciphered bytes, and back. A value in neither encoded
    // form is returned unchanged: it is already the cipher's output.
    static std::string encodeEnciphered(std::string_view cipherBytes);
    static std::string decodeEnciphered(std::string_view stored);

    // True when typed (UTF-8) is the password the stored value holds: the hash verifies, or the
    // stored cipher output deciphers (through cipher) to exactly the typed bytes, or, when the
    // deciphered bytes are not UTF-8, to the typed text read as Latin-1 (an 8-bit password set
    // on Windows). The cipher is left in its initial state and every plain copy is wiped.
    static bool matches(std::string_view typed, std::string_view stored, TENCRYPT& cipher);
};

// Overwrites a buffer that held a password, then empties it.
void wipeSecret(std::string& text);

// A password's bytes for the length of one check, wiped on every way out.
struct SecretText final {
    std::string text;
    SecretText() = default;
    explicit SecretText(std::string bytes)
        : text(std::move(bytes))
    {}
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { wipeSecret(text); }
};
