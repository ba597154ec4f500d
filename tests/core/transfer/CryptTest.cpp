/*
 * Checks the scrambling of keys, the base-85 and hexadecimal text forms of secrets, and the key
 * kept in a storage folder. Many of the tests go there and back: a secret is encrypted under a
 * key, its text is measured or damaged, and decoding must give the secret or nothing. Damaged text
 * decodes to an empty result, while an unusable key constant, an invalid key file or a secret that
 * is too long throws. The folder set with SetStorageKeyDir outlives a single call, so the fixture
 * for the storage key clears it after each test.
 */
#include "core/transfer/Crypt.h"

#include "core/text/Exceptions.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The built-in constant and the key it stands for (worked out independently).
const QByteArray DefaultConstant = "32F987C1C92E9BC9461AE83E358DF091C57CDC6C6B6FD04E";
// The escaped backslash counts once, so this is 11 bytes, the longest key ScrambleKey takes: 12
// bytes make it throw.
const QByteArray DefaultKey = "7p'?XLB\\mbo";

// Goes to the encrypting calls as it is. At 12 bytes it would not fit into a scrambled constant.
const QByteArray Key = "k3y-f0r-t3st";

} // namespace

TEST(Crypt, UnscrambleKeyBuildsTheKey)
{
    EXPECT_EQ(UnscrambleKey(DefaultConstant), DefaultKey);
    EXPECT_EQ(UnscrambleKey(DefaultConstant.toLower()), DefaultKey);
    EXPECT_EQ(UnscrambleKey(""), QByteArray());
    // The first has the wrong length. The second keeps the 48 digits, 46 + 2, but G is no
    // hexadecimal digit.
    for (const QByteArray &bad : {QByteArray("32F"), DefaultConstant.left(46) + "G0",
                                  // a length value of 12 with room for 11 characters
                                  QByteArray("B5B9") + DefaultConstant.mid(4)})
        EXPECT_THROW(UnscrambleKey(bad), EConvertError) << bad.constData();
}

TEST(Crypt, MergeKeyNibblesTakesLowHalvesThenHighHalves)
{
    // The low halves of A5 and C3 are 5 and 3, and the second leads: 35. The high halves A and C
    // stay in order: AC. Four bytes fill two results, so index 2 gives 0.
    const QByteArray bytes = QByteArray::fromHex("A5C3A5C3");
    EXPECT_EQ(MergeKeyNibbles(bytes, 0), 0x35); // low halves, second one high
    EXPECT_EQ(MergeKeyNibbles(bytes, 1), 0xAC); // high halves, first one high
    EXPECT_EQ(MergeKeyNibbles(bytes, 2), 0);    // beyond the bytes
}

TEST(Crypt, ScrambleKeyIsTheInverse)
{
    // Keys of 1 to 11 bytes all give 48 digits. Eleven zero bytes must come back as eleven, so a
    // zero may not be taken for the end of the key.
    for (const QByteArray &k : {QByteArray("a"), QByteArray("\x01\xff\x80", 3), DefaultKey, QByteArray(11, '\0')}) {
        const QByteArray a = ScrambleKey(k), b = ScrambleKey(k);
        EXPECT_EQ(a.size(), 48);
        EXPECT_EQ(UnscrambleKey(a), k);
        EXPECT_NE(a, b); // unused halves are random
    }
    EXPECT_THROW(ScrambleKey(""), EConvertError);
    EXPECT_THROW(ScrambleKey(QByteArray(12, 'x')), EConvertError);
}

TEST(Crypt, Base85Groups)
{
    struct Case { quint32 Group; const char *Text; };
    // A group is five base-85 digits, highest first, each with 33 ('!') added: 1 has the digits 0
    // 0 0 0 1, hence four '!' and a '"'.
    const Case cases[] = {{0, "!!!!!"}, {0xFFFFFFFF, "s8W-!"}, {0x4D616E20, "9jqo^"}, {1, "!!!!\""}};
    for (const Case &c : cases) {
        EXPECT_EQ(EncodeBase85Group(c.Group), QByteArray(c.Text));
        quint32 g = 0;
        EXPECT_TRUE(DecodeBase85Group(c.Text, g));
        EXPECT_EQ(g, c.Group);
    }
    quint32 g;
    // 'u' is the digit 84, and five of them make 85^5 - 1 = 4437053124, more than the 4294967295 a
    // quint32 holds.
    EXPECT_FALSE(DecodeBase85Group("uuuuu", g)); // above 32 bits
    EXPECT_FALSE(DecodeBase85Group("!!z!!", g));
    EXPECT_FALSE(DecodeBase85Group("!! !!", g));
}

// Stored lengths of the calls the programs make, and the round trip.
TEST(Crypt, StoredSecretsKeepTheirLengthsAndRoundTrip)
{
    struct Case { int PwdLen; bool Cmd32, Hex; int StoredLen, DecodedLen; };
    // A key adds 20 bytes to the record. 63 bytes make 1 + 63 + 20 = 84, which is 21 groups or 105
    // characters; 64 make 85, and the odd byte takes 2 more characters. EncryptPassword32 fills
    // short secrets up to 1 + 32 + 20 = 53 bytes, 106 hexadecimal digits. 300 bytes need a length
    // field of two bytes: 2 + 300 + 20 = 322, in base 85 400 + 3. EncryptPassword cuts 70 bytes to
    // its length of 64.
    const Case cases[] = {
        {1, false, false, 105, 1},    {10, false, false, 105, 10}, {63, false, false, 105, 63},
        {64, false, false, 107, 64},  {70, false, false, 107, 64}, {63, false, true, 168, 63},
        {5, true, true, 106, 5},      {32, true, true, 106, 32},   {300, true, true, 2 * 322, 300},
        {300, true, false, 403, 300}, {8191, true, true, 2 * (8193 + 20), 8191},
    };
    for (const Case &c : cases) {
        QByteArray pwd(c.PwdLen, '\0');
        // 37 has no factor in common with 255, so 255 steps meet each value from 1 to 255 once.
        for (int i = 0; i < c.PwdLen; ++i)
            pwd[i] = char(1 + (i * 37) % 255); // every byte value but 0, including 8-bit ones
        const QByteArray code = c.Cmd32 ? EncryptPassword32(Key, pwd, c.Hex) : EncryptPassword(Key, pwd, 64, c.Hex);
        // "z" groups would shorten base-85 text, but do not occur in random bytes in practice.
        EXPECT_EQ(code.size(), c.StoredLen) << c.PwdLen;
        const QByteArray back = c.Cmd32 ? DecryptText(Key, code, c.Hex) : DecryptPassword(Key, code, c.Hex);
        EXPECT_EQ(back, pwd.left(c.DecodedLen)) << c.PwdLen;
    }
}

TEST(Crypt, TwoEncodingsDifferAndBothDecode)
{
    const QByteArray a = EncryptPassword(Key, "same secret", 64, false);
    const QByteArray b = EncryptPassword(Key, "same secret", 64, false);
    EXPECT_NE(a, b);
    int equal = 0;
    for (int i = 0; i < a.size(); ++i)
        equal += a[i] == b[i];
    // Unrelated texts of 105 characters agree in about one place by chance (105 / 85); a constant
    // start of ten characters would already fail.
    EXPECT_LT(equal, 10);
    EXPECT_EQ(DecryptPassword(Key, a, false), "same secret");
    EXPECT_EQ(DecryptPassword(Key, b, false), "same secret");
}

// Without a key the plain record shows: length field, secret, filler.
TEST(Crypt, PlainRecordLayout)
{
    // An empty key also drops the 20 added bytes, so the text is the bare record of 64 bytes.
    const QByteArray rec = QByteArray::fromHex(EncryptPassword("", "abc", 64, true));
    ASSERT_EQ(rec.size(), 64);
    EXPECT_EQ(quint8(rec[0]), 3 + 33);
    EXPECT_EQ(rec.mid(1, 3), "abc");
    for (char c : rec.mid(4))
        EXPECT_TRUE(c >= '!' && c <= '`') << int(c);
    EXPECT_EQ(quint8(QByteArray::fromHex(EncryptPassword("", QByteArray(64, 'x'), 64, true))[0]), 97);
    const QByteArray cmd = QByteArray::fromHex(EncryptPassword32("", QByteArray(300, 'c'), true));
    // 300 is 0x012C, high byte first. Even for 8191 the high byte is only 31, below the 33 added
    // to a short length, so the two kinds of length field do not overlap.
    EXPECT_EQ(cmd.left(2), QByteArray("\x01\x2c", 2));
    EXPECT_EQ(cmd.size(), 302);
    EXPECT_EQ(DecryptText("", EncryptPassword32("", QByteArray(300, 'c'), false), false), QByteArray(300, 'c'));
}

TEST(Crypt, DamagedOrForeignTextsDecodeToNothing)
{
    const QByteArray code = EncryptPassword(Key, "password", 64, false);
    for (int i = 0; i < code.size(); ++i) {
        QByteArray bad = code;
        // A '!' becomes a '"', so the character really changes at every place.
        bad[i] = bad[i] == '!' ? '"' : '!';
        EXPECT_TRUE(DecryptPassword(Key, bad, false).isEmpty()) << i;
    }
    EXPECT_TRUE(DecryptPassword("other key", code, false).isEmpty());
    // In base 85 one byte takes two characters, so the single one left over in the second and
    // fourth texts cannot be decoded.
    for (const QByteArray &bad : {code.left(code.size() - 1), code + "!", QByteArray("~~~~~"), QByteArray("!"),
                                  QByteArray("zzz"), QByteArray("not hex at all")})
        EXPECT_TRUE(DecryptPassword(Key, bad, false).isEmpty()) << bad.constData();
    EXPECT_TRUE(DecryptText(Key, "XYZ", true).isEmpty());
    // Without a key: a length field that promises more than is there.
    EXPECT_TRUE(DecryptPassword("", "D3", true).isEmpty());
    // Only the first half of a two-byte length field.
    EXPECT_TRUE(DecryptPassword("", "01", true).isEmpty());
}

TEST(Crypt, EmptyAndCaseInsensitiveHex)
{
    // An empty secret is stored as empty text, so an empty result of decoding does not tell it
    // from a failure.
    EXPECT_TRUE(EncryptPassword(Key, "", 64, false).isEmpty());
    EXPECT_TRUE(EncryptPassword32(Key, "", true).isEmpty());
    EXPECT_TRUE(DecryptPassword(Key, "", false).isEmpty());
    const QByteArray hex = EncryptPassword32(Key, "run-before.sh", true);
    EXPECT_EQ(hex, hex.toUpper());
    EXPECT_EQ(DecryptText(Key, hex.toLower(), true), "run-before.sh");
}

TEST(Crypt, SecretsBeyondTheLengthFieldAreRefused)
{
    EXPECT_THROW(EncryptPassword32(Key, QByteArray(MaxSecretLength + 1, 'x'), true), Exception);
    EXPECT_THROW(EncryptPassword(Key, QByteArray(9000, 'x'), 9000, false), Exception);
    // The secret is a single byte here; the length asked for is enough to be refused.
    EXPECT_THROW(EncodeSecretText(Key, "x", MaxSecretLength + 1, true), Exception);
    // Cut to Len first, so a long input with the usual length is fine.
    EXPECT_EQ(DecryptPassword(Key, EncryptPassword(Key, QByteArray(9000, 'x'), 64, false), false),
              QByteArray(64, 'x'));
}

class StorageKeyTest : public ::testing::Test
{
protected:
    // Runs before Dir is destroyed, so the setting does not outlast the folder it names.
    void TearDown() override { SetStorageKeyDir({}); }
    QString KeyFile() const { return Dir.filePath("storage.key"); }
    QTemporaryDir Dir;
};

TEST_F(StorageKeyTest, WithoutFolderTheBuiltInKeyServesAndNothingIsWritten)
{
    SetStorageKeyDir({});
    // Passing true asks for the file to be created, but there is no folder to put it in. Below,
    // the folder is set and false must leave it empty.
    EXPECT_EQ(GetStorageKey(true), DefaultKey);
    SetStorageKeyDir(Dir.path());
    EXPECT_EQ(GetStorageKey(false), DefaultKey);
    EXPECT_FALSE(QFile::exists(KeyFile()));
}

TEST_F(StorageKeyTest, FirstStoredSecretCreatesPrivateKeyFile)
{
    SetStorageKeyDir(Dir.path());
    EXPECT_EQ(StorageKeyDir(), Dir.path());
    EXPECT_EQ(GetStorageKey(true), DefaultKey);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(KeyFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file holds the scrambled constant, not the key itself.
    EXPECT_EQ(vxtest::ReadFile(KeyFile()).trimmed(), DefaultConstant);
    EXPECT_EQ(GetStorageKey(), DefaultKey);
}

TEST_F(StorageKeyTest, OwnKeyFileReplacesTheDefault)
{
    SetStorageKeyDir(Dir.path());
    const QByteArray stored = EncryptPassword(GetStorageKey(true), "ftp-secret", 64, false);
    // The file changes after the key was already read once, so GetStorageKey may not go on serving
    // the earlier key. What was stored under that one no longer decodes.
    vxtest::WriteFile(KeyFile(), ScrambleKey("my own key") + "\n");
    EXPECT_EQ(GetStorageKey(), "my own key");
    EXPECT_TRUE(DecryptPassword(GetStorageKey(), stored, false).isEmpty());
    const QByteArray again = EncryptPassword(GetStorageKey(true), "ftp-secret", 64, false);
    EXPECT_EQ(DecryptPassword(GetStorageKey(), again, false), "ftp-secret");
}

TEST_F(StorageKeyTest, InvalidKeyFileIsAnError)
{
    SetStorageKeyDir(Dir.path());
    // Wrong length, not hexadecimal, a key length of 0 (secrets would stay in clear).
    const QByteArray zeroLength = QByteArray::fromHex(ScrambleKey("x"))
                                      .replace(0, 2, QByteArray::fromHex("B9B9"))
                                      .toHex();
    for (const QByteArray &bad : {QByteArray(""), DefaultConstant.left(40), DefaultConstant.left(47) + "X",
                                  zeroLength}) {
        vxtest::WriteFile(KeyFile(), bad);
        EXPECT_THROW(GetStorageKey(), Exception) << bad.constData();
        // A bad file must throw here too. Falling back to the built-in key would store new secrets
        // under a key the user did not choose.
        EXPECT_THROW(GetStorageKey(true), Exception);
    }
}
