// Zip record layouts as the suite writes and reads them, the extra fields
// (ZIP64, AES, encrypted name), entry names and their code page, and the
// small readers of a local header, the end record and the entry count.
//
// All numbers are little-endian. Entry names are stored with "/" as
// separator; names read back are handed on in the internal form, also with
// "/" ("\" of archives from DOS and Windows tools is turned into "/").
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <functional>
#include <vector>

class QIODevice;

// Signatures.
constexpr std::uint32_t PkLocalSignature = 0x04034B50;
constexpr std::uint32_t PkCentralSignature = 0x02014B50;
constexpr std::uint32_t PkEndSignature = 0x06054B50;
constexpr std::uint32_t PkZip64EndSignature = 0x06064B50;
constexpr std::uint32_t PkZip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t PkSpanSignature = 0x08074B50;

// Flags of the general purpose word.
constexpr std::uint16_t PkFlagEncrypted = 0x0001;
constexpr std::uint16_t PkFlagDeflated = 0x0002;
constexpr std::uint16_t PkFlagDataDescriptor = 0x0008;
constexpr std::uint16_t PkFlagSingleFile = 0x0080; // single-file zip of the suite
constexpr std::uint16_t PkFlagEncName = 0x0100;
constexpr std::uint16_t PkFlagUtf8 = 0x0800;

// Methods.
constexpr std::uint16_t PkMethodStored = 0;
constexpr std::uint16_t PkMethodDeflate = 8;
constexpr std::uint16_t PkMethodAes = 99;

// Versions needed.
constexpr std::uint16_t PkVersionDefault = 20;
constexpr std::uint16_t PkVersionZip64 = 45;
constexpr std::uint16_t PkVersionAes = 51;

// Hosts in the high byte of "version made by".
constexpr int PkHostFat = 0;
constexpr int PkHostUnix = 3;
constexpr int PkHostHpfs = 6;
constexpr int PkHostNtfs = 10;        // as the format's note numbers it
constexpr int PkHostInfoZipNtfs = 11; // as Info-ZIP numbers it
constexpr int PkHostVfat = 14;
constexpr int PkHostMac = 19;

// Extra field identifiers.
constexpr std::uint16_t PkExtraZip64 = 0x0001;
constexpr std::uint16_t PkExtraAes = 0x9901;
constexpr std::uint16_t PkExtraEncName = 0x9909;
constexpr std::uint16_t PkExtraUnicodePath = 0x7075;
constexpr std::uint16_t PkExtraNtfs = 0x000A;      // NTFS times (FILETIME)
constexpr std::uint16_t PkExtraExtTime = 0x5455;   // extended time stamp (Unix seconds)

// 32-bit and 16-bit fields at or above these values are moved to ZIP64.
constexpr std::uint32_t PkMax32 = 0xFFFFFFFF;
constexpr std::uint16_t PkMax16 = 0xFFFF;
// A source larger than this gets the ZIP64 field in its local header, so a
// compressed stream that grows beyond the source still fits.
constexpr std::int64_t PkZip64Threshold = 0xFF000000;
// Encrypted entries below this size are AE-2 (no CRC), others AE-1.
constexpr std::int64_t PkAe2Limit = 20;

// A record that begins with its signature; the other fields follow in the
// order in which Fields visits them.
template <class R, std::uint32_t Signature>
struct TPKRecord
{
    QByteArray Encode() const;
    // False when Data is shorter than the record or the signature is wrong.
    bool Decode(const char *Data, qint64 Len);
};

// Local file header (30 bytes; name and extra fields follow).
struct TPKLocalHeader : TPKRecord<TPKLocalHeader, PkLocalSignature>
{
    static constexpr int Size = 30;
    std::uint16_t Version = 0;
    std::uint16_t Flag = 0;
    std::uint16_t Method = 0;
    std::uint32_t Time = 0; // DOS date-time, date in the high word
    std::uint32_t Crc = 0;
    std::uint32_t CSize = 0;
    std::uint32_t USize = 0;
    std::uint16_t NameLen = 0;
    std::uint16_t ExtraLen = 0;

    template <class V>
    void Fields(V &&Visit)
    {
        Visit(Version), Visit(Flag), Visit(Method), Visit(Time), Visit(Crc), Visit(CSize), Visit(USize),
            Visit(NameLen), Visit(ExtraLen);
    }
};

// Central directory record (46 bytes; name, extra fields and comment follow).
struct TPKCentralHeader : TPKRecord<TPKCentralHeader, PkCentralSignature>
{
    static constexpr int Size = 46;
    std::uint16_t MadeBy = 0;
    std::uint16_t Version = 0;
    std::uint16_t Flag = 0;
    std::uint16_t Method = 0;
    std::uint32_t Time = 0;
    std::uint32_t Crc = 0;
    std::uint32_t CSize = 0;
    std::uint32_t USize = 0;
    std::uint16_t NameLen = 0;
    std::uint16_t ExtraLen = 0;
    std::uint16_t CommentLen = 0;
    std::uint16_t DiskStart = 0;
    std::uint16_t IntAttr = 0;
    std::uint32_t ExtAttr = 0;
    std::uint32_t Offset = 0;

    template <class V>
    void Fields(V &&Visit)
    {
        Visit(MadeBy), Visit(Version), Visit(Flag), Visit(Method), Visit(Time), Visit(Crc), Visit(CSize),
            Visit(USize), Visit(NameLen), Visit(ExtraLen), Visit(CommentLen), Visit(DiskStart), Visit(IntAttr),
            Visit(ExtAttr), Visit(Offset);
    }
};

// End of central directory record (22 bytes; a comment may follow).
struct TPKEndRecord : TPKRecord<TPKEndRecord, PkEndSignature>
{
    static constexpr int Size = 22;
    std::uint16_t ThisDisk = 0;
    std::uint16_t DirDisk = 0;
    std::uint16_t DiskEntries = 0;
    std::uint16_t TotalEntries = 0;
    std::uint32_t DirSize = 0;
    std::uint32_t DirOffset = 0;
    std::uint16_t CommentLen = 0;

    template <class V>
    void Fields(V &&Visit)
    {
        Visit(ThisDisk), Visit(DirDisk), Visit(DiskEntries), Visit(TotalEntries), Visit(DirSize), Visit(DirOffset),
            Visit(CommentLen);
    }
    // One of the fields says: look for the ZIP64 records.
    bool NeedsZip64() const;
};

// ZIP64 end of central directory record (56 bytes).
struct TPKZip64EndRecord : TPKRecord<TPKZip64EndRecord, PkZip64EndSignature>
{
    static constexpr int Size = 56;
    std::int64_t RecordSize = Size - 12; // the bytes after this field
    std::uint16_t MadeBy = PkVersionZip64;
    std::uint16_t Version = PkVersionZip64;
    std::uint32_t ThisDisk = 0;
    std::uint32_t DirDisk = 0;
    std::int64_t DiskEntries = 0;
    std::int64_t TotalEntries = 0;
    std::int64_t DirSize = 0;
    std::int64_t DirOffset = 0;

    template <class V>
    void Fields(V &&Visit)
    {
        Visit(RecordSize), Visit(MadeBy), Visit(Version), Visit(ThisDisk), Visit(DirDisk), Visit(DiskEntries),
            Visit(TotalEntries), Visit(DirSize), Visit(DirOffset);
    }
};

// ZIP64 end of central directory locator (20 bytes).
struct TPKZip64Locator : TPKRecord<TPKZip64Locator, PkZip64LocatorSignature>
{
    static constexpr int Size = 20;
    std::uint32_t Disk = 0; // volume of the ZIP64 end record
    std::int64_t Offset = 0;
    std::uint32_t TotalDisks = 1;

    template <class V>
    void Fields(V &&Visit)
    {
        Visit(Disk), Visit(Offset), Visit(TotalDisks);
    }
};

// The AES extra field (11 bytes).
struct TPKExtraEncField
{
    static constexpr int Size = 11;
    std::uint16_t Tag = PkExtraAes;
    std::uint16_t ESize = 7;
    std::uint16_t Version = 2; // 1 AE-1, 2 AE-2
    char Vendor[2] = {'A', 'E'};
    std::uint8_t Mode = 1;     // key strength: 1 AES-128, 2 AES-192, 3 AES-256
    std::uint16_t Method = PkMethodDeflate; // real method

    QByteArray Encode() const;
};

// The local header of a new entry of ASize bytes as the suite writes it.
// Encrypted (AKeyMode 1-3): version 5.1, method 99, the AES field (AE-2
// below 20 bytes, else AE-1; real method deflate, stored when empty), always
// deflated. Else version 2.0 (4.5 with ZIP64), deflated with flag 2 when
// ACompress and not empty. ZIP64 (a ZIP64 field with the sizes to come)
// for sources over 0xFF000000 bytes. Name and its length are the caller's.
struct TEntryHeader
{
    TPKLocalHeader Header;
    TPKExtraEncField Aes;
    QByteArray Extra; // ZIP64 and AES fields
    bool Encrypted = false;
    bool Compress = false;
    bool Zip64 = false;
    bool Ae2 = false; // no CRC is stored
};
TEntryHeader MakeEntryHeader(std::int64_t ASize, bool ACompress, int AKeyMode, std::uint16_t AFlag,
                             std::uint32_t ATime);

// Where the CRC and the sizes of a written entry go: (offset from the local
// header, bytes) pairs.
struct TPatch
{
    std::int64_t Offset;
    QByteArray Bytes;
};
std::vector<TPatch> LocalHeaderPatches(const TEntryHeader &AEntry, std::uint32_t ACrc, std::int64_t ACSize,
                                       std::int64_t AUSize);

// ZIP64 field of a local header: uncompressed and compressed size (20 bytes).
QByteArray Zip64LocalExtra(std::int64_t USize, std::int64_t CSize);
// ZIP64 field of a central record: those of the three values that are at or
// above 0xFFFFFFFF, in this order; empty when none is.
QByteArray Zip64CentralExtra(std::int64_t USize, std::int64_t CSize, std::int64_t Offset);
// The encrypted-name field around Block.
QByteArray EncNameExtra(const QByteArray &Block);

// The Unicode path field (0x7075) of a name stored as Stored: version 1,
// the CRC-32 of Stored and the name in UTF-8. Tools that take names of
// archives made on Windows in a code page read the name from it. Empty for
// an ASCII name.
QByteArray UnicodePathExtra(const QByteArray &Stored, const QString &Name);

// The time of an entry whose source was last written at LastWrite (UTC):
// its local DOS date-time (the nearest DOS value for a time the DOS fields
// cannot hold: before 1980, after 2107), and extra fields that carry the
// time in UTC: the extended time stamp (0x5455, modification time in Unix
// seconds, while they fit its 32 bits; what Info-ZIP reads) on every
// entry with a time, and for a time the DOS fields cannot hold the NTFS
// times too (0x000A, all three the modification time; what 7-Zip reads).
// Extra is the same for the local header and the central record.
struct TEntryTime
{
    std::uint32_t Dos = 0;
    QByteArray Extra;
};
struct FILETIME;
TEntryTime MakeEntryTime(const FILETIME &LastWrite);
// The modification time (Unix seconds, UTC) that the extra fields Extra of
// an entry carry (NTFS times before the extended time stamp; Dos, the
// entry's DOS date-time, tells a stamp after 2038 from one before 1970);
// false when they carry none, and the local DOS time stands.
bool ReadEntryTime(const QByteArray &Extra, std::uint32_t Dos, std::int64_t &UnixTime);

// Walks the extra fields of Extra: Visit(identifier, data, length) for each
// complete field. False when the fields do not fill Extra exactly (a field
// longer than what remains); the walk stops there.
bool WalkExtraFields(const QByteArray &Extra,
                     const std::function<void(std::uint16_t Id, const char *Data, int Len)> &Visit);

// What a local header says about its entry.
struct TZipFileInfo
{
    QString Filename;
    std::uint16_t Flag = 0;
    std::uint16_t Method = 0;
    std::uint32_t TimeStamp = 0; // DOS date-time
    std::uint32_t Crc = 0;
    std::int64_t CSize = 0;
    std::int64_t USize = 0;
    int KeyMode = 0; // AES key strength, 0 without AES field
    std::uint16_t AesMethod = PkMethodDeflate; // real method inside the AES stream
    bool HasUnixTime = false; // the extra fields carry the time in UTC
    std::int64_t UnixTime = 0;
};

// --- Entry names ---------------------------------------------------------------

// Every character is below U+0100 and each one from U+0080 up has an
// ANSI-to-OEM value of 33 or more.
bool CanStoreAsOem(const QString &Name);
// Every character is below U+0100.
bool IsAnsiName(const QString &Name);
// Bytes from 0x80 up through the ANSI-to-OEM (Windows-1252 to code page 437)
// table.
QByteArray AnsiToOemStr(const QByteArray &S);
// Bytes from 0x80 up through the OEM-to-ANSI table; 0x15 and 0x14 become
// 0xA7 and 0xB6.
QByteArray OemToAnsiStr(const QByteArray &S);

// The host in the high byte of MadeBy is MS-DOS, OS/2 or Windows, whose
// tools write "\" as the folder separator.
bool IsDosHost(std::uint16_t MadeBy);
// The entry Name is marked as made on Unix: it holds bytes that are no
// UTF-8, or a "\", which is a character of a Unix name.
bool NeedsUnixHost(const QString &Name);
// The stored bytes of an entry name: its own bytes when it holds bytes that
// are no UTF-8 (core/text/NameBytes.h), code page 437 when CanStoreAsOem and
// the entry is not made on Unix (NeedsUnixHost, or UnixHost: it carries a
// mode) or the name is ASCII, else UTF-8 and PkFlagUtf8 added to Flag. Name
// is a relative path with "/".
QByteArray EncodeEntryName(const QString &Name, std::uint16_t &Flag, bool UnixHost = false);
// The name in the internal form: UTF-8 with PkFlagUtf8, else code page 437;
// "\" becomes "/" in entries of DOS and Windows hosts (IsDosHost) only.
// Archives made on Unix (the high byte of MadeBy) keep names in the local
// character set: valid UTF-8 is taken as such.
QString DecodeEntryName(const QByteArray &Stored, std::uint16_t Flag, std::uint16_t MadeBy = 0);
// MadeBy (from Version) and ExtAttr of the central record of the entry
// Name with the attributes Attr. An entry with the permission bits UnixMode
// (a file whose source mode is known), or whose name NeedsUnixHost, is
// marked as made on Unix, with its mode beside the attributes (without a
// UnixMode the mode a new file gets under umask 022); the read-only
// attribute takes the write bits away.
void SetEntryHost(TPKCentralHeader &Central, const QString &Name, std::uint16_t Attr,
                  std::optional<std::uint32_t> UnixMode = std::nullopt);
// The permission bits a central record of host Unix stores for a file;
// nothing for other hosts and for folders.
std::optional<std::uint32_t> StoredUnixMode(const TPKCentralHeader &Central);
// Name stored for the n-th (1-based) entry when names are encrypted: eight
// upper-case hexadecimal digits.
QString EncNameNumber(int Number);

// True when Name (internal form) stays inside a folder it is extracted to:
// not empty, not absolute, no ".." component, no NUL character.
bool IsSafeEntryName(const QString &Name);

// --- Readers -------------------------------------------------------------------

// Reads the local header at the position of Stream into Info; the stream is
// left at the entry data. False on a wrong signature or a read failure.
// MadeBy: of the entry's central record when known (the name's encoding
// depends on it).
bool ReadZipLocalHeader(QIODevice *Stream, TZipFileInfo &Info, std::uint16_t MadeBy = 0);

// Finds the end record in the last 22 + 65,535 bytes of Stream (behind it
// may stand a comment). EndPos receives its position. False when there is
// none.
bool FindZipEndRecord(QIODevice *Stream, TPKEndRecord &End, qint64 &EndPos);

// Reads the ZIP64 locator just before EndPos; false on a wrong signature.
bool ReadZip64Locator(QIODevice *Stream, qint64 EndPos, TPKZip64Locator &Locator);

// Total entry count from the end record (or the ZIP64 end record); -1 when
// a signature is wrong. The position is set back to 0.
std::int64_t GetZipEntryCount(QIODevice *Stream);
// "Made by" of the first entry's central record; 0 when it cannot be read
// (an archive of several volumes or beyond 4 GiB). The position is set back
// to 0.
std::uint16_t GetFirstEntryMadeBy(QIODevice *Stream);
