#include "core/transfer/ZipRecords.h"

#include "core/text/ExtSysUtils.h"
#include "core/fs/FileUtils.h"
#include "core/text/NameBytes.h"

#include <QIODevice>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <limits>

#include <sys/stat.h>
#include <zlib.h>

namespace {

// Code page 1252 bytes 0x80-0xFF to code page 437: the same character where
// both have it, else a space; a few that Windows maps "best fit" are spaces
// too, and section and pilcrow go to their code page 437 places below 0x20.
constexpr unsigned char AnsiToOemTable[128] = {
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0xAD, 0x9B, 0x9C, 0x20, 0x9D, 0x20, 0x15, 0x20, 0x20, 0x20, 0xAE, 0xAA, 0x20, 0x20, 0x20,
    0xF8, 0xF1, 0xFD, 0x20, 0x20, 0xE6, 0x14, 0x20, 0x20, 0x20, 0x20, 0xAF, 0xAC, 0xAB, 0x20, 0xA8,
    0x20, 0x20, 0x20, 0x20, 0x8E, 0x8F, 0x92, 0x80, 0x20, 0x90, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0xA5, 0x20, 0x20, 0x20, 0x20, 0x99, 0x20, 0x20, 0x20, 0x20, 0x20, 0x9A, 0x20, 0x20, 0xE1,
    0x85, 0x20, 0x83, 0x20, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0x20, 0xA4, 0x95, 0xA2, 0x93, 0x20, 0x94, 0xF6, 0x20, 0x97, 0xA3, 0x96, 0x81, 0x20, 0x20, 0x98,
};

// Code page 437 bytes 0x80-0xFF to code page 1252: the same character where
// both have it, else the multiplication sign; the vertical line becomes the
// broken bar and the integral halves pilcrow and section. No value lies in
// 0x80-0x9F, so the result reads as Latin-1.
constexpr unsigned char OemToAnsiTable[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0xD7, 0xD7,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xD7, 0xD7, 0xBF, 0xD7, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0xD7, 0xD7, 0xD7, 0xA6, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7,
    0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7,
    0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7,
    0xD7, 0xDF, 0xD7, 0xD7, 0xD7, 0xD7, 0xB5, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7,
    0xD7, 0xB1, 0xD7, 0xD7, 0xB6, 0xA7, 0xF7, 0xD7, 0xB0, 0xD7, 0xB7, 0xD7, 0xD7, 0xB2, 0xD7, 0xA0,
};

// Little-endian writer and reader over a byte buffer.
class TPut
{
public:
    explicit TPut(QByteArray &Buffer) : FBuffer(Buffer) {}
    TPut &U8(std::uint8_t V) { FBuffer.append(static_cast<char>(V)); return *this; }
    TPut &U16(std::uint16_t V) { return Raw(qToLittleEndian(V)); }
    TPut &U32(std::uint32_t V) { return Raw(qToLittleEndian(V)); }
    TPut &I64(std::int64_t V) { return Raw(qToLittleEndian(V)); }
    template <class T>
    TPut &Any(T V)
    {
        return Raw(qToLittleEndian(V));
    }

private:
    template <class T>
    TPut &Raw(T V)
    {
        FBuffer.append(reinterpret_cast<const char *>(&V), sizeof V);
        return *this;
    }
    QByteArray &FBuffer;
};

class TGet
{
public:
    explicit TGet(const char *Data) : FData(reinterpret_cast<const uchar *>(Data)) {}
    std::uint8_t U8() { return FData[FPos++]; }
    std::uint16_t U16() { return Take<std::uint16_t>(); }
    std::uint32_t U32() { return Take<std::uint32_t>(); }
    std::int64_t I64() { return Take<std::int64_t>(); }

    template <class T>
    T Take()
    {
        T v = qFromLittleEndian<T>(FData + FPos);
        FPos += sizeof(T);
        return v;
    }

private:
    const uchar *FData;
    int FPos = 0;
};

// Reads exactly Len bytes; false when fewer are there or reading fails.
bool ReadExact(QIODevice *Stream, char *Data, qint64 Len)
{
    qint64 done = 0;
    while (done < Len) {
        qint64 n = Stream->read(Data + done, Len - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool ReadExact(QIODevice *Stream, QByteArray &Data, qint64 Len)
{
    Data.resize(Len);
    return ReadExact(Stream, Data.data(), Len);
}

} // namespace

// --- Records -------------------------------------------------------------------

template <class R, std::uint32_t Signature>
QByteArray TPKRecord<R, Signature>::Encode() const
{
    QByteArray b;
    b.reserve(R::Size);
    TPut put(b);
    put.U32(Signature);
    R record = static_cast<const R &>(*this);
    record.Fields([&](auto &Field) { put.Any(Field); });
    return b;
}

template <class R, std::uint32_t Signature>
bool TPKRecord<R, Signature>::Decode(const char *Data, qint64 Len)
{
    if (Len < R::Size)
        return false;
    TGet get(Data);
    if (get.U32() != Signature)
        return false;
    static_cast<R *>(this)->Fields([&](auto &Field) { Field = get.template Take<std::remove_reference_t<decltype(Field)>>(); });
    return true;
}

template struct TPKRecord<TPKLocalHeader, PkLocalSignature>;
template struct TPKRecord<TPKCentralHeader, PkCentralSignature>;
template struct TPKRecord<TPKEndRecord, PkEndSignature>;
template struct TPKRecord<TPKZip64EndRecord, PkZip64EndSignature>;
template struct TPKRecord<TPKZip64Locator, PkZip64LocatorSignature>;

bool TPKEndRecord::NeedsZip64() const
{
    return DirSize == PkMax32 || DirOffset == PkMax32 || TotalEntries == PkMax16 || DiskEntries == PkMax16
           || ThisDisk == PkMax16 || DirDisk == PkMax16;
}

QByteArray TPKExtraEncField::Encode() const
{
    QByteArray b;
    b.reserve(Size);
    TPut(b).U16(Tag).U16(ESize).U16(Version).U8(static_cast<std::uint8_t>(Vendor[0]))
        .U8(static_cast<std::uint8_t>(Vendor[1])).U8(Mode).U16(Method);
    return b;
}

TEntryHeader MakeEntryHeader(std::int64_t ASize, bool ACompress, int AKeyMode, std::uint16_t AFlag,
                             std::uint32_t ATime)
{
    TEntryHeader e;
    TPKLocalHeader &lh = e.Header;
    e.Zip64 = ASize > PkZip64Threshold;
    e.Encrypted = AKeyMode > 0;
    e.Compress = ACompress || e.Encrypted;
    lh.Flag = AFlag;
    lh.Time = ATime;
    if (e.Encrypted) {
        e.Ae2 = ASize < PkAe2Limit;
        lh.Version = PkVersionAes;
        lh.Flag |= PkFlagEncrypted;
        lh.Method = PkMethodAes;
        e.Aes.Version = e.Ae2 ? 2 : 1;
        e.Aes.Method = ASize > 0 ? PkMethodDeflate : PkMethodStored;
        e.Aes.Mode = static_cast<std::uint8_t>(AKeyMode);
    } else {
        lh.Version = e.Zip64 ? PkVersionZip64 : PkVersionDefault;
        if (e.Compress && ASize > 0) {
            lh.Method = PkMethodDeflate;
            lh.Flag |= PkFlagDeflated;
        }
    }
    if (e.Zip64) {
        lh.CSize = lh.USize = PkMax32;
        e.Extra += Zip64LocalExtra(0, 0);
    }
    if (e.Encrypted)
        e.Extra += e.Aes.Encode();
    return e;
}

std::vector<TPatch> LocalHeaderPatches(const TEntryHeader &AEntry, std::uint32_t ACrc, std::int64_t ACSize,
                                       std::int64_t AUSize)
{
    std::vector<TPatch> patches;
    QByteArray b;
    if (!AEntry.Ae2)
        TPut(b).U32(ACrc);
    if (!AEntry.Zip64)
        TPut(b).U32(static_cast<std::uint32_t>(ACSize)).U32(static_cast<std::uint32_t>(AUSize));
    if (!b.isEmpty())
        patches.push_back({AEntry.Ae2 ? 18 : 14, b});
    if (AEntry.Zip64)
        patches.push_back({TPKLocalHeader::Size + AEntry.Header.NameLen + 4, Zip64LocalExtra(AUSize, ACSize).mid(4)});
    return patches;
}

QByteArray Zip64LocalExtra(std::int64_t USize, std::int64_t CSize)
{
    QByteArray b;
    TPut(b).U16(PkExtraZip64).U16(16).I64(USize).I64(CSize);
    return b;
}

QByteArray Zip64CentralExtra(std::int64_t USize, std::int64_t CSize, std::int64_t Offset)
{
    QByteArray data;
    for (std::int64_t v : {USize, CSize, Offset})
        if (v >= PkMax32)
            TPut(data).I64(v);
    if (data.isEmpty())
        return data;
    QByteArray b;
    TPut(b).U16(PkExtraZip64).U16(static_cast<std::uint16_t>(data.size()));
    return b + data;
}

QByteArray EncNameExtra(const QByteArray &Block)
{
    QByteArray b;
    TPut(b).U16(PkExtraEncName).U16(static_cast<std::uint16_t>(Block.size()));
    return b + Block;
}

QByteArray UnicodePathExtra(const QByteArray &Stored, const QString &Name)
{
    if (std::all_of(Name.begin(), Name.end(), [](QChar c) { return c.unicode() < 0x80; }) || HasRawNameBytes(Name))
        return QByteArray();
    const QByteArray utf8 = Name.toUtf8();
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(Stored.constData()), static_cast<uInt>(Stored.size())));
    QByteArray b;
    TPut(b).U16(PkExtraUnicodePath).U16(static_cast<std::uint16_t>(5 + utf8.size())).U8(1).U32(crc);
    return b + utf8;
}

namespace {

// The first and the last DOS date-time: 1980-01-01 00:00:00 and
// 2107-12-31 23:59:58.
constexpr std::uint32_t DosTimeFirst = (1u << 21) | (1u << 16);
constexpr std::uint32_t DosTimeLast = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
// 1980-01-01 as Unix seconds (UTC).
constexpr std::int64_t DosFirstUnix = 315532800LL;
constexpr std::uint8_t ExtTimeModified = 0x01;
constexpr std::uint16_t NtfsTimesTag = 0x0001;
constexpr std::uint16_t NtfsTimesSize = 24;

} // namespace

TEntryTime MakeEntryTime(const FILETIME &LastWrite)
{
    TEntryTime t;
    const std::uint64_t ticks = FileTimeToUInt64(LastWrite);
    const std::int64_t unixTime = FileTimeToUnixTime(LastWrite);
    // The DOS fields hold local wall-clock time, which another zone, or the
    // hour a clock goes back twice, reads as another moment.
    const int dos = FileTimeToLocalFileDate(LastWrite);
    if (dos != -1)
        t.Dos = static_cast<std::uint32_t>(dos);
    else
        t.Dos = unixTime < DosFirstUnix ? DosTimeFirst : DosTimeLast;
    if (ticks == 0)
        return t; // no time at all
    // Every entry carries its UTC second. Before 1970 the seconds are
    // negative, after 2038 above the signed range: readers tell them by the
    // DOS year.
    if (unixTime >= std::numeric_limits<std::int32_t>::min() && unixTime <= std::numeric_limits<std::uint32_t>::max())
        TPut(t.Extra).U16(PkExtraExtTime).U16(5).U8(ExtTimeModified).U32(static_cast<std::uint32_t>(unixTime));
    if (dos != -1)
        return t;
    TPut(t.Extra).U16(PkExtraNtfs).U16(32).U32(0).U16(NtfsTimesTag).U16(NtfsTimesSize);
    for (int i = 0; i < 3; ++i)
        TPut(t.Extra).Any(static_cast<std::uint64_t>(ticks));
    return t;
}

bool ReadEntryTime(const QByteArray &Extra, std::uint32_t Dos, std::int64_t &UnixTime)
{
    std::int64_t ext = 0, ntfs = 0;
    bool hasExt = false, hasNtfs = false;
    WalkExtraFields(Extra, [&](std::uint16_t Id, const char *Data, int Len) {
        if (Id == PkExtraExtTime && Len >= 5 && (static_cast<std::uint8_t>(Data[0]) & ExtTimeModified)) {
            const auto v = qFromLittleEndian<std::uint32_t>(Data + 1);
            // Above the signed range only when the DOS year says so.
            const bool late = (Dos >> 25) + 1980 >= 2038;
            ext = late ? std::int64_t(v) : std::int64_t(static_cast<std::int32_t>(v));
            hasExt = true;
        } else if (Id == PkExtraNtfs && Len >= 32) {
            for (int pos = 4; pos + 4 + NtfsTimesSize <= Len;) {
                const auto tag = qFromLittleEndian<std::uint16_t>(Data + pos);
                const auto size = qFromLittleEndian<std::uint16_t>(Data + pos + 2);
                if (tag == NtfsTimesTag && size >= NtfsTimesSize) {
                    const auto ticks = static_cast<std::int64_t>(qFromLittleEndian<std::uint64_t>(Data + pos + 4));
                    if (ticks > 0) {
                        ntfs = FileTimeToUnixTime(UInt64ToFileTime(static_cast<std::uint64_t>(ticks)));
                        hasNtfs = true;
                    }
                    break;
                }
                pos += 4 + size;
            }
        }
    });
    // A UTC time goes before the local DOS one, which entries of earlier
    // runs hold alone.
    if (hasNtfs)
        UnixTime = ntfs;
    else if (hasExt)
        UnixTime = ext;
    return hasNtfs || hasExt;
}

bool WalkExtraFields(const QByteArray &Extra,
                     const std::function<void(std::uint16_t Id, const char *Data, int Len)> &Visit)
{
    int pos = 0;
    while (Extra.size() - pos >= 4) {
        TGet g(Extra.constData() + pos);
        std::uint16_t id = g.U16();
        int len = g.U16();
        if (len > Extra.size() - pos - 4)
            return false;
        Visit(id, Extra.constData() + pos + 4, len);
        pos += 4 + len;
    }
    // Some tools pad the extra area with fewer than four zero bytes.
    return true;
}

// --- Entry names ---------------------------------------------------------------

bool CanStoreAsOem(const QString &Name)
{
    return std::all_of(Name.begin(), Name.end(), [](QChar c) {
        ushort u = c.unicode();
        return u < 0x80 || (u < 0x100 && AnsiToOemTable[u - 0x80] >= 33);
    });
}

bool IsAnsiName(const QString &Name)
{
    return std::all_of(Name.begin(), Name.end(), [](QChar c) { return c.unicode() < 0x100; });
}

QByteArray AnsiToOemStr(const QByteArray &S)
{
    QByteArray r = S;
    for (char &c : r) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80)
            c = static_cast<char>(AnsiToOemTable[u - 0x80]);
    }
    return r;
}

QByteArray OemToAnsiStr(const QByteArray &S)
{
    QByteArray r = S;
    for (char &c : r) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80)
            c = static_cast<char>(OemToAnsiTable[u - 0x80]);
        else if (u == 0x15)
            c = static_cast<char>(0xA7);
        else if (u == 0x14)
            c = static_cast<char>(0xB6);
    }
    return r;
}

bool IsDosHost(std::uint16_t MadeBy)
{
    switch (MadeBy >> 8) {
    case PkHostFat:
    case PkHostHpfs:
    case PkHostNtfs:
    case PkHostInfoZipNtfs:
    case PkHostVfat:
        return true;
    default:
        return false;
    }
}

bool NeedsUnixHost(const QString &Name)
{
    return HasRawNameBytes(Name) || Name.contains(QLatin1Char('\\'));
}

QByteArray EncodeEntryName(const QString &Name, std::uint16_t &Flag, bool UnixHost)
{
    // Bytes that are no UTF-8 are stored as they are, without the flag.
    if (HasRawNameBytes(Name))
        return NameToBytes(Name);
    // An entry made on Unix is read as UTF-8, never as code page 437.
    const bool unixHost = (UnixHost || NeedsUnixHost(Name))
        && !std::all_of(Name.begin(), Name.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (unixHost || !CanStoreAsOem(Name)) {
        Flag |= PkFlagUtf8;
        return Name.toUtf8();
    }
    // Storable names hold only Latin-1 characters from U+00A0 up, whose
    // code page 1252 byte is the character's own value.
    return AnsiToOemStr(Name.toLatin1());
}

QString DecodeEntryName(const QByteArray &Stored, std::uint16_t Flag, std::uint16_t MadeBy)
{
    QString name;
    const int host = MadeBy >> 8;
    if (!(Flag & PkFlagUtf8) && (host == PkHostUnix || host == PkHostMac)) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        name = utf8(Stored);
        // Made on Unix: bytes that are no UTF-8 are the file name's own.
        if (utf8.hasError())
            name = BytesToName(Stored);
        Flag |= PkFlagUtf8;
    }
    if (!(Flag & PkFlagUtf8))
        name = QString::fromLatin1(OemToAnsiStr(Stored));
    else if (name.isEmpty())
        name = QString::fromUtf8(Stored);
    // On Unix "\" is a character of the name; tools of DOS and Windows
    // write it as the separator.
    if (IsDosHost(MadeBy))
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name;
}

void SetEntryHost(TPKCentralHeader &Central, const QString &Name, std::uint16_t Attr,
                  std::optional<std::uint32_t> UnixMode)
{
    Central.MadeBy = Central.Version;
    Central.ExtAttr = Attr;
    const bool folder = (Attr & faDirectory) != 0;
    if (!UnixMode && !NeedsUnixHost(Name))
        return;
    // Made on Unix: tools then take the name's bytes as they are (a "\"
    // included), and read the mode from the high half of the attributes.
    Central.MadeBy |= std::uint16_t(PkHostUnix << 8);
    constexpr std::uint32_t access = S_IRWXU | S_IRWXG | S_IRWXO;
    const std::uint32_t folderBits = UnixMode ? (*UnixMode & access) : (S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
    std::uint32_t mode = folder     ? (S_IFDIR | folderBits)
                       : UnixMode ? (S_IFREG | (*UnixMode & access))
                                  : (S_IFREG | S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    if (Attr & faReadOnly)
        mode &= ~std::uint32_t(S_IWUSR | S_IWGRP | S_IWOTH);
    Central.ExtAttr = (mode << 16) | Attr;
}

std::optional<std::uint32_t> StoredUnixMode(const TPKCentralHeader &Central)
{
    const std::uint32_t mode = Central.ExtAttr >> 16;
    if ((Central.MadeBy >> 8) != PkHostUnix || !(S_ISREG(mode) || S_ISDIR(mode)))
        return std::nullopt;
    return mode & 07777;
}

QString EncNameNumber(int Number)
{
    return Format(QStringLiteral("%.8x"), {Number});
}

bool IsSafeEntryName(const QString &Name)
{
    if (Name.isEmpty() || Name.contains(QChar(0)))
        return false;
    // The reader turned the "\" of DOS and Windows tools into "/"; any other
    // is a character of the name.
    const QString &n = Name;
    if (n.startsWith(QLatin1Char('/')))
        return false;
    // A drive part ("C:") makes the name absolute on the system it came from.
    if (n.size() >= 2 && n[1] == QLatin1Char(':'))
        return false;
    const QStringList parts = n.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString &p) { return p == QLatin1String(".."); });
}

// --- Readers -------------------------------------------------------------------

bool ReadZipLocalHeader(QIODevice *Stream, TZipFileInfo &Info, std::uint16_t MadeBy)
{
    try {
        char raw[TPKLocalHeader::Size];
        TPKLocalHeader h;
        if (!ReadExact(Stream, raw, sizeof raw) || !h.Decode(raw, sizeof raw))
            return false;
        Info.TimeStamp = h.Time;
        Info.Crc = h.Crc;
        Info.CSize = h.CSize;
        Info.USize = h.USize;
        Info.Flag = h.Flag;
        Info.Method = h.Method;
        Info.KeyMode = 0;
        Info.AesMethod = PkMethodDeflate;
        QByteArray name, extra;
        if (!ReadExact(Stream, name, h.NameLen) || !ReadExact(Stream, extra, h.ExtraLen))
            return false;
        Info.Filename = DecodeEntryName(name, h.Flag, MadeBy);
        Info.HasUnixTime = ReadEntryTime(extra, h.Time, Info.UnixTime);
        WalkExtraFields(extra, [&](std::uint16_t Id, const char *Data, int Len) {
            if (Id == PkExtraZip64) {
                TGet g(Data);
                int left = Len;
                if (h.USize == PkMax32 && left >= 8) {
                    Info.USize = g.I64();
                    left -= 8;
                }
                if (h.CSize == PkMax32 && left >= 8)
                    Info.CSize = g.I64();
            } else if (Id == PkExtraAes && Len >= 7) {
                Info.KeyMode = static_cast<unsigned char>(Data[4]);
                Info.AesMethod = qFromLittleEndian<quint16>(Data + 5);
            }
        });
        // A 64-bit size above the signed range reads as negative: no file has it.
        return Info.CSize >= 0 && Info.USize >= 0;
    } catch (...) {
        return false;
    }
}

bool FindZipEndRecord(QIODevice *Stream, TPKEndRecord &End, qint64 &EndPos)
{
    qint64 size = Stream->size();
    if (size < TPKEndRecord::Size)
        return false;
    // The record is normally the last 22 bytes; only then look further back.
    qint64 tail = std::min<qint64>(size, TPKEndRecord::Size + 0xFFFF);
    for (qint64 want : {qint64(TPKEndRecord::Size), tail}) {
        QByteArray buf;
        if (!Stream->seek(size - want) || !ReadExact(Stream, buf, want))
            return false;
        for (qint64 i = want - TPKEndRecord::Size; i >= 0; --i) {
            if (!End.Decode(buf.constData() + i, want - i))
                continue;
            // A comment must end with the file; a shorter one still counts
            // (some writers pad), a longer one does not.
            if (i + TPKEndRecord::Size + End.CommentLen <= want) {
                EndPos = size - want + i;
                return true;
            }
        }
        if (want == tail)
            break;
    }
    return false;
}

bool ReadZip64Locator(QIODevice *Stream, qint64 EndPos, TPKZip64Locator &Locator)
{
    char raw[TPKZip64Locator::Size];
    return EndPos >= TPKZip64Locator::Size && Stream->seek(EndPos - TPKZip64Locator::Size)
           && ReadExact(Stream, raw, sizeof raw) && Locator.Decode(raw, sizeof raw);
}

namespace {

// The ZIP64 end record that the locator before the end record at EndPos
// points to.
bool ReadZip64End(QIODevice *Stream, qint64 EndPos, TPKZip64EndRecord &End)
{
    TPKZip64Locator loc;
    char raw[TPKZip64EndRecord::Size];
    return ReadZip64Locator(Stream, EndPos, loc) && Stream->seek(loc.Offset) && ReadExact(Stream, raw, sizeof raw)
           && End.Decode(raw, sizeof raw);
}

} // namespace

std::uint16_t GetFirstEntryMadeBy(QIODevice *Stream)
{
    std::uint16_t madeBy = 0;
    TPKEndRecord end;
    qint64 endPos = 0;
    char raw[TPKCentralHeader::Size];
    TPKCentralHeader central;
    qint64 dirOffset = -1;
    if (FindZipEndRecord(Stream, end, endPos)) {
        if (!end.NeedsZip64()) {
            if (end.ThisDisk == 0 && end.DirDisk == 0)
                dirOffset = end.DirOffset;
        } else {
            // A single-file zip of a source of 4 GiB or more.
            TPKZip64EndRecord end64;
            if (ReadZip64End(Stream, endPos, end64) && end64.ThisDisk == 0 && end64.DirDisk == 0)
                dirOffset = end64.DirOffset;
        }
    }
    if (dirOffset >= 0 && Stream->seek(dirOffset) && ReadExact(Stream, raw, sizeof raw) && central.Decode(raw, sizeof raw))
        madeBy = central.MadeBy;
    Stream->seek(0);
    return madeBy;
}

std::int64_t GetZipEntryCount(QIODevice *Stream)
{
    std::int64_t result = -1;
    TPKEndRecord end;
    qint64 endPos = 0;
    if (FindZipEndRecord(Stream, end, endPos)) {
        if (!end.NeedsZip64()) {
            result = end.TotalEntries;
        } else {
            TPKZip64EndRecord end64;
            if (ReadZip64End(Stream, endPos, end64))
                result = end64.TotalEntries;
        }
    }
    Stream->seek(0);
    return result;
}
