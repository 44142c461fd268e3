/*
 * Runs the text cipher over the input, key and mode the object holds. A pass works on its own copy
 * of the key, so reading the output leaves the object unchanged. Construction and a change of
 * folder share one reset.
 */
#include "lock/TENCRYPT.h"

#include "lock/LockSettings.h"

#include <sodium.h>

namespace {

constexpr const char* kInitialInString = "anystring";

void wipe(std::string& text)
{
    sodium_memzero(text.data(), text.size());
    text.clear();
}

} // namespace

TENCRYPT::TENCRYPT(std::filesystem::path settingsFolder)
    : m_folder(std::move(settingsFolder))
{
    Loaded();
}

TENCRYPT::~TENCRYPT()
{
    wipe(m_inString);
}

void TENCRYPT::setInString(std::string_view text)
{
    wipe(m_inString);
    m_inString.assign(text);
}

std::string TENCRYPT::OutString() const
{
    return transform(m_inString, m_key, m_mode);
}

void TENCRYPT::Loaded()
{
    m_mode = MODE_ENCRYPT;
    setInString(kInitialInString);
    m_key = defaultCipherKey(m_folder);
}

void TENCRYPT::setSettingsFolder(std::filesystem::path settingsFolder)
{
    // Stored first, because Loaded() reads the key from m_folder. A key given to setKey() is
    // dropped.
    m_folder = std::move(settingsFolder);
    Loaded();
}

std::string TENCRYPT::transform(std::string_view text, uint16_t key, tmode mode)
{
    std::string result(text.size(), '\0');
    uint16_t k = key;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto in = static_cast<uint8_t>(text[i]);
        // Enciphering under key 0x24B3, 'A' (0x41) gives 0x41 ^ 0x24 = 0x65. Feeding 0x65 back
        // makes the next key 0x12A3, so a second 'A' gives 0x53.
        const auto out = static_cast<uint8_t>(in ^ (k >> 8));
        result[i] = static_cast<char>(out);
        // Both directions feed the ciphertext byte back, so they stay in step.
        const uint8_t feedback = mode == MODE_ENCRYPT ? out : in;
        // Unsigned 32-bit arithmetic, then modulo 65536 (16-bit operands would promote to int and overflow).
        k = static_cast<uint16_t>((uint32_t{k} + feedback) * kCipherMultiplier + kCipherAddend);
    }
    return result;
}
