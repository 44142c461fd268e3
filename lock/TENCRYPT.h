#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Profile.h"

enum tmode { MODE_ENCRYPT = 0, MODE_DECRYPT = 1 };

// The text cipher: a byte-wise stream cipher with ciphertext feedback under a 16-bit running key.
// Each output byte is the input byte XOR the running key's high byte; the key then advances
// from itself and that step's ciphertext byte, so deciphering an enciphered text gives it back.
// The whole text is transformed, whatever its length.
class TENCRYPT final {
public:
    // The default key is read from the settings file in settingsFolder.
    explicit TENCRYPT(std::filesystem::path settingsFolder = defaultSettingsFolder());
    ~TENCRYPT();
    TENCRYPT(const TENCRYPT&) = delete;
    TENCRYPT& operator=(const TENCRYPT&) = delete;

    uint16_t Key() const { return m_key; }
    void setKey(uint16_t key) { m_key = key; }
    const std::string& InString() const { return m_inString; }
    // The previous input is wiped before it is released: it may have held a password.
    void setInString(std::string_view text);
    tmode Mode() const { return m_mode; }
    void setMode(tmode mode) { m_mode = mode; }
    // Computed afresh from InString, Key and Mode at every read.
    std::string OutString() const;

    // Back to the initial state: MODE_ENCRYPT, "anystring", the default key.
    void Loaded();
    // Reads the default key from another folder's settings file from now on, and starts afresh.
    void setSettingsFolder(std::filesystem::path settingsFolder);

    static std::string transform(std::string_view text, uint16_t key, tmode mode);

private:
    std::filesystem::path m_folder;
    uint16_t m_key;
    std::string m_inString;
    tmode m_mode;
};
