/*
 * Tests how a stored password is recognised and compared in the forms a settings file may hold: a
 * salted hash, cipher output encoded to fit on a settings line, and cipher output written raw.
 * PasswordStore::matches takes the typed text and the stored value and accepts each form. The
 * enciphered cases pass through a real SettingsFile, so they also cover what its lines can carry,
 * and the last test covers accented letters in older 8-bit passwords.
 */
#include "lock/PasswordStore.h"
#include "engine/SettingsFile.h"
#include "lock/LockSettings.h"
#include "lock/TENCRYPT.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Treats any stored text as cipher output under the built-in key. Applied to a hash, it shows what
// reading that hash as an enciphered password would give.
std::string decipher(const std::string& stored)
{
    return TENCRYPT::transform(stored, kDefaultCipherKey, MODE_DECRYPT);
}

TEST(PasswordStore, HashVerifiesOnlyTheExactPasswordAndNeverDeciphersToIt)
{
    TENCRYPT cipher;
    for (const std::string& password : {"Scoffle"s, ""s, "with space "s, "\xc3\xa9t\xc3\xa9"s}) {
        const std::string stored = PasswordStore::hashPassword(password);
        EXPECT_TRUE(PasswordStore::isHash(stored));
        EXPECT_TRUE(stored.starts_with("$argon2id$"));
        EXPECT_EQ(decipher(stored)[0], '\0'); // no password field can produce that
        EXPECT_NE(decipher(PasswordStore::decodeEnciphered(stored)), password);
        // Text obtained by deciphering the hash must not work as the password.
        EXPECT_FALSE(PasswordStore::matches(decipher(stored), stored, cipher));
        EXPECT_TRUE(PasswordStore::matches(password, stored, cipher));
        EXPECT_FALSE(PasswordStore::matches(password + "x", stored, cipher));
    }
    EXPECT_NE(PasswordStore::hashPassword("same"), PasswordStore::hashPassword("same")); // salted
    const std::string stored = PasswordStore::hashPassword("Scoffle");
    EXPECT_FALSE(PasswordStore::matches("scoffle", stored, cipher));
    EXPECT_FALSE(PasswordStore::matches("SCOFFLE", stored, cipher));
}

// Cipher output as older settings files may hold it, with bytes a settings line cannot carry plainly.
class EncipheredValueTest : public testing::TestWithParam<std::string> {};

TEST_P(EncipheredValueTest, ReadsBackExactlyThroughTheSettingsFileAndUnlocks)
{
    TempFolder temp;
    TENCRYPT cipher;
    const std::string enciphered = GetParam();
    const std::string password = decipher(enciphered);
    // Confirms that the cipher gives these exact bytes for the password, so the sample is a value
    // that could really have been stored.
    ASSERT_EQ(TENCRYPT::transform(password, kDefaultCipherKey, MODE_ENCRYPT), enciphered);

    SettingsFile settings(kSettingsFileName, temp.path());
    settings.WriteText(kLockSection, kPasswordKey, PasswordStore::encodeEnciphered(enciphered));
    // A second SettingsFile object does the reading, so the value has to come from the file.
    const std::string readBack = SettingsFile(kSettingsFileName, temp.path()).ReadText(kLockSection, kPasswordKey, "");
    EXPECT_EQ(PasswordStore::decodeEnciphered(readBack), enciphered);
    EXPECT_FALSE(PasswordStore::isHash(readBack));
    EXPECT_TRUE(PasswordStore::matches(password, readBack, cipher));
    EXPECT_FALSE(PasswordStore::matches(password + "!", readBack, cipher));
    // substr(1) throws on an empty string, so the empty password skips the check with its first
    // character removed.
    if (!password.empty()) {
        EXPECT_FALSE(PasswordStore::matches(password.substr(1), readBack, cipher));
    }
    EXPECT_EQ(cipher.InString(), "anystring"); // nothing of the password left in the cipher
}

// The s suffix builds strings with their full length. As a plain literal, "\0abc" would end at its
// first byte and test nothing but the empty value.
INSTANTIATE_TEST_SUITE_P(Bytes, EncipheredValueTest,
                         testing::Values("\0abc"s, "ab\0"s, "ab\rcd"s, "x\n"s, "a\r\nb"s, " lead"s, "trail "s, "  "s,
                                         "\t=[x]"s, "plain"s, ""s, "$hex$zz"s));

TEST(PasswordStore, AValueStoredRawStillUnlocks)
{
    TempFolder temp;
    TENCRYPT cipher;
    // What older settings files hold: the cipher's output written as it stands.
    const std::string enciphered = TENCRYPT::transform("Turnip", kDefaultCipherKey, MODE_ENCRYPT);
    // Raw storage works just for output free of CR, LF and NUL, so this confirms that the sample
    // qualifies. The NUL is appended separately because a plain literal would end before it.
    ASSERT_EQ(enciphered.find_first_of("\r\n"s + '\0'), std::string::npos);
    SettingsFile(kSettingsFileName, temp.path()).WriteText(kLockSection, kPasswordKey, enciphered);
    const std::string readBack = SettingsFile(kSettingsFileName, temp.path()).ReadText(kLockSection, kPasswordKey, "");
    ASSERT_EQ(readBack, enciphered);
    EXPECT_TRUE(PasswordStore::matches("Turnip", readBack, cipher));
    EXPECT_FALSE(PasswordStore::matches("turnip", readBack, cipher));
}

TEST(PasswordStore, AnOldEightBitPasswordMatchesAsTheWindowShowsIt)
{
    TENCRYPT cipher;
    // E9 is é in Latin-1, while a field's text arrives as UTF-8, where the same letter is C3 A9.
    // Both spellings must match the one stored byte.
    const std::string stored = TENCRYPT::transform("caf\xe9", kDefaultCipherKey, MODE_ENCRYPT);
    EXPECT_TRUE(PasswordStore::matches("caf\xe9", stored, cipher));
    EXPECT_TRUE(PasswordStore::matches("caf\xc3\xa9", stored, cipher));  // typed as UTF-8
    EXPECT_FALSE(PasswordStore::matches("caf\xc3\x89", stored, cipher)); // the capital is another letter
    const std::string utf8Stored = TENCRYPT::transform("caf\xc3\xa9", kDefaultCipherKey, MODE_ENCRYPT);
    EXPECT_TRUE(PasswordStore::matches("caf\xc3\xa9", utf8Stored, cipher));
    // Reading C3 and A9 as two Latin-1 letters and writing each in UTF-8 gives C3 83 C2 A9. A
    // stored value that is already UTF-8 must not match that form.
    EXPECT_FALSE(PasswordStore::matches("caf\xc3\x83\xc2\xa9", utf8Stored, cipher)); // no second reading of UTF-8
}

} // namespace
