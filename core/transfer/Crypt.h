// Secrets kept in settings and task files: padded to a fixed length,
// encrypted as an AE stream under the storage key and written as base-85
// or hexadecimal text. A fresh salt and filler make every text different.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Count random characters "!" to "`" (0x21-0x60): filler of stored secrets
// and encrypted entry names. Raises Exception when the library fails.
QByteArray RandomFiller(qsizetype Count);

// Longest secret the length field of a stored text holds.
constexpr int MaxSecretLength = 8191;

// The storage key from a scrambled constant of hexadecimal digit pairs:
// every byte XORed with the program's one-byte constant, then pairs of
// bytes merged into the key length followed by the key's character codes.
// Empty for an empty argument. Raises EConvertError for a malformed constant.
QByteArray UnscrambleKey(const QByteArray &Scrambled);

// Value Index of the key material, made of Bytes[2*Index] and Bytes[2*Index+1].
quint8 MergeKeyNibbles(const QByteArray &Bytes, int Index);

// The inverse of UnscrambleKey for a key of 1 to 11 characters: 48
// upper-case hexadecimal digits, the unused halves random.
QByteArray ScrambleKey(const QByteArray &Key);

// Pwd cut to Len characters and padded with random filler to Len - 1;
// empty for an empty Pwd. Raises Exception for a Len above MaxSecretLength
// with a secret that long.
QByteArray EncryptPassword(const QByteArray &Key, const QByteArray &Pwd, int Len, bool AsHex);
// Pwd padded to 32 characters when shorter, else stored whole. Raises
// Exception for a secret longer than MaxSecretLength.
QByteArray EncryptPassword32(const QByteArray &Key, const QByteArray &Pwd, bool AsHex);
// The secret; empty for an empty Code or when the text does not decode,
// decrypt and authenticate. Never raises for bad input.
QByteArray DecryptPassword(const QByteArray &Key, const QByteArray &Code, bool FromHex);
QByteArray DecryptText(const QByteArray &Key, const QByteArray &Code, bool FromHex);

// Length field, Text, encryption under Key (none for an empty Key), text form.
QByteArray EncodeSecretText(const QByteArray &Key, const QByteArray &Text, int TrueLength, bool AsHex);
QByteArray DecodeSecretText(const QByteArray &Key, const QByteArray &Code, bool FromHex);

// Four bytes (a big-endian number) as five characters "!".."u".
QByteArray EncodeBase85Group(quint32 Group);
// Five characters "!".."u" to their number; false for other characters or
// a value above 32 bits.
bool DecodeBase85Group(const char *Chars, quint32 &Group);

// Storage key: the scrambled constant is read from the file "storage.key"
// in the key folder when present, else the built-in default is used.
// An empty folder (the start state) means the built-in default, and no file
// is ever written.
void SetStorageKeyDir(const QString &ADir);
QString StorageKeyDir();

// The storage key that every program encodes and decodes its stored
// secrets with. AForStoring: a secret is about to be stored, so a missing
// key file is created (mode 0600) holding the default constant. Raises
// Exception when the key file cannot be read or holds no valid constant.
QByteArray GetStorageKey(bool AForStoring = false);
// The same for the key folder ADir instead of the one set.
QByteArray GetStorageKeyOf(const QString &ADir, bool AForStoring = false);
