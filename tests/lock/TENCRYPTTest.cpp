/*
 * Runs the cipher in two ways: through an object that takes its input and mode before the output
 * is read, and through the static transform, which takes text, key and mode in one call. The
 * length cases share one text generator, and fixed outputs pin the constants, which a round trip
 * alone would not notice changing.
 */
#include "lock/TENCRYPT.h"
#include "lock/LockSettings.h"

#include <gtest/gtest.h>

namespace {

std::string textOfLength(std::size_t length)
{
    std::string text;
    // 37 is odd, so the values repeat only after 256 positions: they start 11, 48, 85, and
    // position 7 wraps from 270 to 14.
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>((i * 37 + 11) % 256); // every byte value turns up, the zero byte too
    return text;
}

std::string run(TENCRYPT& cipher, const std::string& in, tmode mode)
{
    cipher.setInString(in);
    cipher.setMode(mode);
    return cipher.OutString();
}

class CipherLengthTest : public testing::TestWithParam<std::size_t> {};

TEST_P(CipherLengthTest, DeciphersWhatItEnciphered)
{
    TENCRYPT cipher;
    const std::string plain = textOfLength(GetParam());
    const std::string enciphered = run(cipher, plain, MODE_ENCRYPT);
    ASSERT_EQ(enciphered.size(), plain.size());
    EXPECT_EQ(run(cipher, enciphered, MODE_DECRYPT), plain);
    // An empty text has nothing to change, and a single byte would stay as it is under a key whose
    // high byte is zero, so a difference is demanded from two bytes on.
    if (plain.size() > 1) {
        EXPECT_NE(enciphered, plain);
    }
}

TEST_P(CipherLengthTest, FirstByteIsTheInputXorTheKeysHighByteInBothModes)
{
    const std::string plain = textOfLength(GetParam());
    for (const tmode mode : {MODE_ENCRYPT, MODE_DECRYPT}) {
        // Both keys have the high byte 0x5A and differ only in the low one, so the first output
        // bytes must agree and the rest must not.
        const std::string a = TENCRYPT::transform(plain, 0x5A01, mode);
        const std::string b = TENCRYPT::transform(plain, 0x5AFE, mode);
        if (plain.empty()) {
            EXPECT_TRUE(a.empty());
            continue;
        }
        EXPECT_EQ(static_cast<uint8_t>(a[0]), static_cast<uint8_t>(plain[0]) ^ 0x5A);
        EXPECT_EQ(a[0], b[0]);
        if (plain.size() > 1) {
            EXPECT_NE(a.substr(1), b.substr(1));
        }
    }
    // Under one key the mode shows only from the second byte on.
    if (plain.size() > 1) {
        const std::string enc = TENCRYPT::transform(plain, kDefaultCipherKey, MODE_ENCRYPT);
        const std::string dec = TENCRYPT::transform(plain, kDefaultCipherKey, MODE_DECRYPT);
        EXPECT_EQ(enc[0], dec[0]);
        EXPECT_NE(enc.substr(1), dec.substr(1));
    }
}

// 1000: longer texts are transformed whole, not only their first 255 bytes.
INSTANTIATE_TEST_SUITE_P(Lengths, CipherLengthTest, testing::Values(0u, 1u, 2u, 255u, 256u, 1000u));

TEST(TENCRYPT, StartsWithTheInitialStateAndReadsTheSameTwice)
{
    TENCRYPT cipher;
    EXPECT_EQ(cipher.Mode(), MODE_ENCRYPT);
    EXPECT_EQ(cipher.InString(), "anystring");
    EXPECT_EQ(cipher.Key(), kDefaultCipherKey);
    // A read that wrote its result back over the input would give a different second output.
    EXPECT_EQ(cipher.OutString(), cipher.OutString());
    EXPECT_EQ(cipher.InString(), "anystring");
}

// The constants are part of every stored password: these vectors were computed independently
// and must never change.
TEST(TENCRYPT, KeepsItsConstants)
{
    TENCRYPT cipher;
    EXPECT_EQ(run(cipher, "Scoffle", MODE_ENCRYPT), "\x77\x51\xbe\x4b\xe7\x43\xf4");
    EXPECT_EQ(run(cipher, "Scoffle", MODE_DECRYPT), "\x77\x91\x57\xcc\xd8\x9e\x57");
}

// '$' is 0x24, so the zero comes from a key whose high byte is 0x24 as well; the vector above
// agrees, with 'S' (0x53) giving 0x77.
TEST(TENCRYPT, TextBeginningWithDollarDeciphersToALeadingZeroByte)
{
    // Why the '$'-marked stored forms never meet a genuine enciphered password.
    EXPECT_EQ(TENCRYPT::transform("$argon2id$", kDefaultCipherKey, MODE_DECRYPT)[0], '\0');
}

} // namespace
