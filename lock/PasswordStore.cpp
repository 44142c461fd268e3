/*
 * Turns passwords into their stored forms and checks a typed password against whichever form is
 * stored. A hash goes to libsodium for verification and leaves the cipher untouched. Any other
 * value is decoded from hex if it carries that marker, then deciphered and compared. That path
 * changes the input and mode of the caller's cipher, so it ends by resetting it.
 */
#include "lock/PasswordStore.h"

#include "lock/TENCRYPT.h"
#include "platform/Error.h"
#include "platform/Utf8.h"

#include <sodium.h>

namespace {

constexpr std::string_view kHashMarker = "$argon2id$";
constexpr std::string_view kHexMarker = "$hex$";

void startSodium()
{
    // sodium_init() returns 1 when the library is already running, so repeated calls pass.
    if (sodium_init() < 0)
        throw Error("The password library could not be started");
}

bool equalBytes(std::string_view a, std::string_view b)
{
    // sodium_memcmp takes a time that does not depend on where the bytes differ. It compares one
    // common length, hence the size test first.
    return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

std::string latin1ToUtf8(std::string_view text)
{
    std::string utf8;
    utf8.reserve(2 * text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // The top two bits go into the lead byte and the low six into the second: 0xE9 becomes
            // 0xC3 0xA9.
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

} // namespace

void wipeSecret(std::string& text)
{
    // Overwritten before clear(), which sets the length to zero and would leave nothing to wipe.
    sodium_memzero(text.data(), text.size());
    text.clear();
}

std::string PasswordStore::hashPassword(std::string_view password)
{
    startSodium();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw Error("Not enough memory to protect the password");
    return std::string(hash);
}

bool PasswordStore::isHash(std::string_view stored)
{
    return stored.starts_with(kHashMarker);
}

std::string PasswordStore::encodeEnciphered(std::string_view cipherBytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string encoded(kHexMarker);
    encoded.reserve(kHexMarker.size() + 2 * cipherBytes.size());
    for (const char c : cipherBytes) {
        const auto byte = static_cast<unsigned char>(c);
        encoded += kDigits[byte >> 4];
        encoded += kDigits[byte & 0xF];
    }
    return encoded;
}

std::string PasswordStore::decodeEnciphered(std::string_view stored)
{
    if (!stored.starts_with(kHexMarker))
        return std::string(stored);
    const std::string_view digits = stored.substr(kHexMarker.size());
    std::string bytes(digits.size() / 2, '\0');
    std::size_t length = 0;
    // An odd number of digits or a non-hex character is refused: "$hex$4f" gives the byte 0x4F,
    // but "$hex$4" comes back whole.
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), digits.data(), digits.size(),
                       nullptr, &length, nullptr) != 0 ||
        length * 2 != digits.size())
        return std::string(stored); // not ours after all: keep what is stored
    return bytes;
}

bool PasswordStore::matches(std::string_view typed, std::string_view stored, TENCRYPT& cipher)
{
    if (isHash(stored)) {
        startSodium();
        const std::string hash(stored);
        return crypto_pwhash_str_verify(hash.c_str(), typed.data(), typed.size()) == 0;
    }
    std::string enciphered = decodeEnciphered(stored);
    // Only the input and mode are set here; the key is the one the cipher already holds.
    cipher.setInString(enciphered);
    cipher.setMode(MODE_DECRYPT);
    std::string plain = cipher.OutString();
    bool same = equalBytes(typed, plain);
    if (!same && !isValidUtf8(plain)) {
        // Set in an 8-bit Windows field: the window hands us what it showed, the Latin-1 reading in UTF-8.
        std::string shown = latin1ToUtf8(plain);
        same = equalBytes(typed, shown);
        wipeSecret(shown);
    }
    wipeSecret(plain);
    wipeSecret(enciphered);
    cipher.Loaded();
    return same;
}
