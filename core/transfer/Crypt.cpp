/*
 * Turns passwords and other short texts into printable codes for storage and back, and supplies
 * the key they are encrypted with. Encoding puts a length field before the padded text, encrypts
 * the record unless the key is empty, and writes it as base-85 or hexadecimal; decoding runs the
 * same steps backwards and answers bad input with an empty result. The key comes from a scrambled
 * constant, built in or read from the key folder. That folder is state shared by the process and
 * guarded by a mutex, so it has to be set before the first key is fetched.
 */
#include "core/transfer/Crypt.h"

#include "core/transfer/AesLib.h"
#include "core/text/Exceptions.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/Translate.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The program's constants the storage key is built from. The key file
// replaces the first; both together give an 11-character key.
constexpr quint8 KeyXorByte = 0xB9;
constexpr char DefaultScrambledKey[] = "32F987C1C92E9BC9461AE83E358DF091C57CDC6C6B6FD04E";
constexpr int ScrambledKeyDigits = 48;
// 48 digits are 24 bytes, which merge into 12 values; the first is the key length, so 11 remain
// for characters.
constexpr int MaxStorageKeyLength = ScrambledKeyDigits / 4 - 1; // 11
const char StorageKeyFileName[] = "storage.key";

constexpr int SecretBufSize = 4096;
constexpr int Cmd32Length = 32;

QMutex KeyDirLock;
QString KeyDir;

// Wipes a temporary that held a secret.
void Wipe(QByteArray &A)
{
    // data() detaches a shared array, so only a buffer that A alone owns is really overwritten
    // here.
    if (!A.isEmpty())
        OPENSSL_cleanse(A.data(), size_t(A.size()));
    A.clear();
}

int HexDigit(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    return -1;
}

} // namespace

QByteArray RandomFiller(qsizetype Count)
{
    // A negative Count gives an empty array, which the callers rely on when a secret already fills
    // its field.
    QByteArray filler(Count, '\0');
    if (Count > 0) {
        if (RAND_bytes(reinterpret_cast<unsigned char *>(filler.data()), int(Count)) != 1)
            throw Exception(SafeFormat(Tr("Encryption library error in %s"), {"RAND_bytes"}));
        // The mask keeps 6 bits, so all 64 characters are equally likely: byte 0xFF gives 33 + 63
        // = 96.
        for (char &c : filler)
            c = char(33 + (quint8(c) & 63));
    }
    return filler;
}

namespace {

// Each 4 bytes become 5 characters, and a last group of k bytes becomes k + 1. The single byte
// 0x41 is padded to 0x41000000 and written as "5l".
QByteArray ToBase85(const QByteArray &Bytes)
{
    QByteArray out;
    out.reserve(Bytes.size() / 4 * 5 + 5);
    const auto *p = reinterpret_cast<const quint8 *>(Bytes.constData());
    for (qsizetype i = 0; i < Bytes.size(); i += 4) {
        const int k = int(std::min<qsizetype>(4, Bytes.size() - i));
        quint32 group = 0;
        for (int j = 0; j < 4; ++j)
            group = group << 8 | (j < k ? p[i + j] : 0);
        // Only a full group may shrink to "z"; a short group of zeros needs its own characters, or
        // the decoder would return 4 bytes for it.
        if (k == 4 && group == 0)
            out += 'z';
        else
            out += EncodeBase85Group(group).left(k + 1);
    }
    return out;
}

bool FromBase85(const QByteArray &Text, QByteArray &Bytes)
{
    Bytes.clear();
    Bytes.reserve(Text.size() / 5 * 4 + 4);
    for (qsizetype i = 0; i < Text.size();) {
        // "z" counts only where a group starts; inside a group it lies above "u" and makes the
        // decoding fail.
        if (Text[i] == 'z') {
            Bytes.append(4, '\0');
            ++i;
            continue;
        }
        const int j = int(std::min<qsizetype>(5, Text.size() - i));
        // One leftover character cannot carry a whole byte, and the encoder never ends on one.
        if (j < 2)
            return false;
        // A short group is filled with the highest digit because the encoder cut its lower digits
        // off. "5l" becomes 1090685999, whose top byte is 0x41 again; filling with "!" would give
        // 0x40.
        char chars[5] = {'u', 'u', 'u', 'u', 'u'};
        std::copy_n(Text.constData() + i, j, chars);
        quint32 group;
        if (!DecodeBase85Group(chars, group))
            return false;
        for (int b = 0; b < j - 1; ++b)
            Bytes += char(group >> (24 - 8 * b));
        i += j;
    }
    return true;
}

// Lenient by design of its result: a pair with an invalid digit becomes a zero byte and an odd
// last digit is dropped, so no error is reported from here.
QByteArray FromHexText(const QByteArray &Text)
{
    QByteArray bytes(Text.size() / 2, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int hi = HexDigit(Text[2 * i]), lo = HexDigit(Text[2 * i + 1]);
        bytes[i] = char(hi < 0 || lo < 0 ? 0 : hi << 4 | lo);
    }
    return bytes;
}

void CheckSecretLength(qsizetype Length)
{
    if (Length < 0 || Length > MaxSecretLength)
        throw Exception(SafeFormat(Tr("The text is too long to be stored: %d characters, at most %d are possible."),
                                   {qint64(Length), MaxSecretLength}));
}

[[noreturn]] void RaiseBadKeyFile(const QString &Path)
{
    throw Exception(SafeFormat(Tr("The storage key file \"%s\" does not hold a valid key."), {Path}));
}

// Created only where none exists, never through a link, readable by the owner only.
void CreateKeyFile(const QString &Path)
{
    const QByteArray name = NameToBytes(Path);
    // O_EXCL makes the call fail if another process created the file after the caller looked for
    // it, so an existing key is never overwritten.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // the built-in constant it would hold serves just as well
    const QByteArray text = QByteArray(DefaultScrambledKey) + '\n';
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    // A partly written file would fail the length check of GetStorageKeyOf on every later call, so
    // it is removed.
    if (!ok)
        ::unlink(name.constData());
}

} // namespace

// Even indexes use the low halves of the two bytes, odd ones the high halves, with the order of
// the halves swapped. From 0x3A and 0x5C an even index gives 0xCA and an odd one 0x35. An index
// beyond the data gives 0.
quint8 MergeKeyNibbles(const QByteArray &Bytes, int Index)
{
    if (Index < 0 || 2 * qsizetype(Index) + 1 >= Bytes.size())
        return 0;
    const quint8 lo = quint8(Bytes[2 * Index]), hi = quint8(Bytes[2 * Index + 1]);
    if (Index % 2 == 0)
        return quint8((lo & 0x0F) + 16 * (hi & 0x0F));
    return quint8((lo & 0xF0) + (hi & 0xF0) / 16);
}

QByteArray UnscrambleKey(const QByteArray &Scrambled)
{
    if (Scrambled.isEmpty())
        return {};
    const QString invalid = Tr("The storage key constant is not valid.");
    if (Scrambled.size() % 2)
        throw EConvertError(invalid);
    QByteArray bytes(Scrambled.size() / 2, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int hi = HexDigit(Scrambled[2 * i]), lo = HexDigit(Scrambled[2 * i + 1]);
        if (hi < 0 || lo < 0)
            throw EConvertError(invalid);
        bytes[i] = char((hi << 4 | lo) ^ KeyXorByte);
    }
    const int length = MergeKeyNibbles(bytes, 0);
    // Value 0 is the length, so 24 bytes allow at most 11; a larger number would read past the key
    // material.
    if (length > bytes.size() / 2 - 1) {
        Wipe(bytes);
        throw EConvertError(invalid);
    }
    QByteArray key(length, '\0');
    for (int i = 1; i <= length; ++i)
        key[i - 1] = char(MergeKeyNibbles(bytes, i));
    Wipe(bytes);
    return key;
}

QByteArray ScrambleKey(const QByteArray &Key)
{
    if (Key.isEmpty() || Key.size() > MaxStorageKeyLength)
        throw EConvertError(Tr("The storage key constant is not valid."));
    // Random bytes come first; the loop then replaces only the halves that MergeKeyNibbles reads,
    // so the rest stays random.
    QByteArray bytes(ScrambledKeyDigits / 2, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size())) != 1)
        throw Exception(SafeFormat(Tr("Encryption library error in %s"), {"RAND_bytes"}));
    for (int k = 0; k <= Key.size(); ++k) {
        const quint8 v = k == 0 ? quint8(Key.size()) : quint8(Key[k - 1]);
        quint8 &lo = reinterpret_cast<quint8 &>(bytes[2 * k]);
        quint8 &hi = reinterpret_cast<quint8 &>(bytes[2 * k + 1]);
        // Mirrors MergeKeyNibbles. For k = 1 and the character 0x41, the high half of the first
        // byte becomes 4 and that of the second 1.
        if (k % 2 == 0) {
            lo = quint8((lo & 0xF0) | (v & 0x0F));
            hi = quint8((hi & 0xF0) | (v >> 4));
        } else {
            lo = quint8((lo & 0x0F) | (v & 0xF0));
            hi = quint8((hi & 0x0F) | (v & 0x0F) << 4);
        }
    }
    for (char &c : bytes)
        c = char(quint8(c) ^ KeyXorByte);
    QByteArray text = bytes.toHex().toUpper();
    Wipe(bytes);
    return text;
}

QByteArray EncodeBase85Group(quint32 Group)
{
    QByteArray chars(5, '\0');
    // Filled from the last place, since each remainder is the lowest digit still left.
    for (int i = 4; i >= 0; --i) {
        chars[i] = char(33 + Group % 85);
        Group /= 85;
    }
    return chars;
}

bool DecodeBase85Group(const char *Chars, quint32 &Group)
{
    // Five digits reach 85^5 - 1 = 4437053124, more than 32 bits hold, so the sum needs 64 bits
    // for the range check below.
    quint64 value = 0;
    for (int i = 0; i < 5; ++i) {
        const int digit = quint8(Chars[i]) - 33;
        if (digit < 0 || digit > 84)
            return false;
        value = value * 85 + quint64(digit);
    }
    if (value > 0xFFFFFFFFu)
        return false;
    Group = quint32(value);
    return true;
}

// TrueLength is the length of the secret alone, while Text may carry filler behind it; the decoder
// uses the length field to cut the filler off.
QByteArray EncodeSecretText(const QByteArray &Key, const QByteArray &Text, int TrueLength, bool AsHex)
{
    CheckSecretLength(TrueLength);
    QByteArray plain;
    // Reserving room for the longest length field keeps the secret in one buffer, so that no
    // outgrown copy escapes Wipe.
    plain.reserve(Text.size() + 2);
    // Lengths 1 to 222 take one byte of 34 to 255. Others take two bytes, the first at most 31, so
    // the decoder can tell the forms apart: 8 is stored as 41, 300 as 1 and 44.
    if (TrueLength >= 1 && TrueLength <= 222) {
        plain += char(TrueLength + 33);
    } else {
        plain += char((TrueLength >> 8) & 0x1F);
        plain += char(TrueLength & 0xFF);
    }
    plain += Text;
    QByteArray record;
    if (Key.isEmpty()) {
        record = plain;
    } else {
        TEncryption enc(Key, 0, SecretBufSize);
        record.reserve(plain.size() + enc.GetHeaderSize() + enc.GetTrailerSize());
        QBuffer src(&plain), dst(&record);
        src.open(QIODevice::ReadOnly);
        dst.open(QIODevice::WriteOnly);
        const bool ok = enc.EncryptStream(&src, &dst, false);
        // Wiped before the result is tested, so the exception path leaves no clear text either.
        Wipe(plain);
        if (!ok)
            throw Exception(SafeFormat(Tr("Encryption library error in %s"), {"EncryptStream"}));
    }
    QByteArray code = AsHex ? record.toHex().toUpper() : ToBase85(record);
    Wipe(plain);
    Wipe(record);
    return code;
}

QByteArray DecodeSecretText(const QByteArray &Key, const QByteArray &Code, bool FromHex)
{
    if (Code.isEmpty())
        return {};
    QByteArray record;
    if (FromHex)
        record = FromHexText(Code);
    else if (!FromBase85(Code, record))
        return {};
    QByteArray plain;
    if (Key.isEmpty()) {
        plain = record;
    } else {
        try {
            TEncryption enc(Key, 0, SecretBufSize);
            plain.reserve(record.size());
            QBuffer src(&record), dst(&plain);
            src.open(QIODevice::ReadOnly);
            dst.open(QIODevice::WriteOnly);
            // Output may already have been written when decryption fails; emptying it makes the
            // function return an empty secret.
            if (!enc.DecryptStream(&src, &dst, record.size(), false))
                Wipe(plain);
        } catch (const std::exception &) {
            Wipe(plain);
        }
    }
    QByteArray secret;
    if (!plain.isEmpty()) {
        const quint8 first = quint8(plain[0]);
        qsizetype offset = 1, length = first - 33;
        // Reverses the two length forms: 41 gives 8, while 1 and 44 give 256 + 44 = 300. A lone
        // first byte of the long form gets length -1 and is rejected below.
        if (first <= 32) {
            offset = 2;
            length = plain.size() < 2 ? -1 : first * 256 + quint8(plain[1]);
        }
        // A record shorter than its length field says is damaged.
        if (length >= 0 && offset + length <= plain.size())
            secret = plain.mid(offset, length);
    }
    Wipe(plain);
    Wipe(record);
    return secret;
}

QByteArray EncryptPassword(const QByteArray &Key, const QByteArray &Pwd, int Len, bool AsHex)
{
    if (Pwd.isEmpty())
        return {};
    QByteArray text = Pwd.left(qMax(Len, 0));
    const int n = int(text.size());
    // With the one-byte length field the record fills Len bytes: for Len 32 and 8 characters, 23
    // of filler follow. A secret of Len characters gets none and makes the record one byte longer.
    text += RandomFiller(Len - n - 1);
    QByteArray code = EncodeSecretText(Key, text, n, AsHex);
    Wipe(text);
    return code;
}

QByteArray EncryptPassword32(const QByteArray &Key, const QByteArray &Pwd, bool AsHex)
{
    if (Pwd.isEmpty())
        return {};
    CheckSecretLength(Pwd.size());
    // Builds a separate buffer instead of sharing that of Pwd, so the later Wipe clears the bytes
    // used here and leaves the caller's secret intact.
    QByteArray text(Pwd.constData(), Pwd.size());
    text += RandomFiller(Cmd32Length - text.size());
    QByteArray code = EncodeSecretText(Key, text, int(Pwd.size()), AsHex);
    Wipe(text);
    return code;
}

QByteArray DecryptPassword(const QByteArray &Key, const QByteArray &Code, bool FromHex)
{
    return DecodeSecretText(Key, Code, FromHex);
}

QByteArray DecryptText(const QByteArray &Key, const QByteArray &Code, bool FromHex)
{
    return DecodeSecretText(Key, Code, FromHex);
}

void SetStorageKeyDir(const QString &ADir)
{
    QMutexLocker lock(&KeyDirLock);
    KeyDir = ADir;
}

QString StorageKeyDir()
{
    QMutexLocker lock(&KeyDirLock);
    return KeyDir;
}

QByteArray GetStorageKey(bool AForStoring)
{
    return GetStorageKeyOf(StorageKeyDir(), AForStoring);
}

QByteArray GetStorageKeyOf(const QString &dir, bool AForStoring)
{
    QByteArray constant(DefaultScrambledKey);
    QString path;
    if (!dir.isEmpty()) {
        path = QDir(dir).filePath(QLatin1String(StorageKeyFileName));
        QFile file(path);
        if (QFileInfo::exists(path)) {
            if (!file.open(QIODevice::ReadOnly))
                throw Exception(SafeFormat(Tr("The storage key file \"%s\" cannot be read."), {path}));
            // The read is bounded, so an oversized file is not loaded whole; trimming removes the
            // line end that CreateKeyFile adds.
            constant = file.read(4 * ScrambledKeyDigits).trimmed();
            if (constant.size() != ScrambledKeyDigits)
                RaiseBadKeyFile(path);
        } else if (AForStoring) {
            // The outcome does not matter here: constant already holds the same default that the
            // new file would contain.
            CreateKeyFile(path);
        }
    }
    QByteArray key;
    try {
        key = UnscrambleKey(constant);
    } catch (const EConvertError &) {
        RaiseBadKeyFile(path);
    }
    Wipe(constant);
    if (key.isEmpty())
        RaiseBadKeyFile(path); // an empty key would store secrets in clear
    return key;
}
