/*
 * Checks the ZIP record layer: entry names and their code pages, extra fields, entry times, the
 * fixed-size headers and the search for the end record. Most tests go both ways, comparing encoded
 * bytes with literal ones and then decoding them again. A name decodes correctly only together
 * with the flag, and for some names the host, that was written with it, so those values travel
 * from the encoding call to the decoding one. Archives are put together in memory and read through
 * a QBuffer; the tests share no state.
 */
#include "core/transfer/ZipRecords.h"

#include "core/fs/FileUtils.h"
#include "core/text/NameBytes.h"

#include <QBuffer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <vector>

namespace {

// Takes ints so that values above 0x7F need no cast at the call, and so that zero bytes are kept,
// which a string literal turned into a QByteArray would end at.
QByteArray Bytes(std::initializer_list<int> Values)
{
    QByteArray b;
    for (int v : Values)
        b.append(static_cast<char>(v));
    return b;
}

TEST(ZipRecordsTest, EntryNamesChooseCodePage437OrUtf8)
{
    struct Case
    {
        QString Name;
        QByteArray Stored;
        bool Utf8;
    };
    const Case cases[] = {
        {QStringLiteral("dir/file.txt"), "dir/file.txt", false},
        {QStringLiteral("caf\u00E9"), Bytes({'c', 'a', 'f', 0x82}), false},      // é in code page 437
        {QStringLiteral("\u00B5m"), Bytes({0xE6, 'm'}), false},                  // µ
        {QStringLiteral("\u00E1"), QStringLiteral("\u00E1").toUtf8(), true},     // á maps to a space
        {QStringLiteral("\u00A7 1"), QStringLiteral("\u00A7 1").toUtf8(), true}, // § maps below 33
        {QStringLiteral("\u20AC"), QStringLiteral("\u20AC").toUtf8(), true},     // € outside Latin-1
        {QStringLiteral("\u65E5\u672C/x"), QStringLiteral("\u65E5\u672C/x").toUtf8(), true},
        {QStringLiteral("\u0085"), QStringLiteral("\u0085").toUtf8(), true},     // C1 control
    };
    for (const Case &c : cases) {
        // Starts at 0 for each case because EncodeEntryName reports its choice by setting a bit in
        // it.
        std::uint16_t flag = 0;
        QByteArray stored = EncodeEntryName(c.Name, flag);
        EXPECT_EQ(stored, c.Stored) << c.Name.toStdString();
        EXPECT_EQ((flag & PkFlagUtf8) != 0, c.Utf8) << c.Name.toStdString();
        // CanStoreAsOem must give the same answer as the flag, since other tests use it to tell
        // which characters the code page can hold.
        EXPECT_EQ(CanStoreAsOem(c.Name), !c.Utf8) << c.Name.toStdString();
        EXPECT_EQ(DecodeEntryName(stored, flag), c.Name) << c.Name.toStdString();
    }
}

TEST(ZipRecordsTest, NamesWithBytesThatAreNoUtf8AreStoredAsTheyAreAndMarkedAsUnix)
{
    struct Case
    {
        QByteArray Bytes;   // the file name
        bool Raw;           // stored as it is, made on Unix
        std::uint16_t Attr;
    };
    const Case cases[] = {
        {"sub/bad \xFF.txt", true, faArchive},
        {"lat\xE9/", true, faDirectory},
        {"cp\x80.txt", true, faReadOnly | faArchive},
        {"caf\xC3\xA9.txt", false, faArchive},
        {"plain.txt", false, faArchive},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Bytes.toStdString());
        // The QString has to carry bytes that are not UTF-8 in a form that NameToBytes can turn
        // back into the same bytes.
        const QString name = BytesToName(c.Bytes);
        std::uint16_t flag = 0;
        const QByteArray stored = EncodeEntryName(name, flag);
        TPKCentralHeader central;
        // The version ends up in the low byte of MadeBy and the host in the high byte.
        central.Version = 20;
        SetEntryHost(central, name, c.Attr);
        if (c.Raw) {
            EXPECT_EQ(stored, c.Bytes);
            EXPECT_EQ(flag & PkFlagUtf8, 0);
            EXPECT_TRUE(UnicodePathExtra(stored, name).isEmpty()) << "no second name that tools would prefer";
            EXPECT_EQ(central.MadeBy, (PkHostUnix << 8) | 20);
            // The upper 16 bits of ExtAttr hold the Unix mode and the lower 16 the DOS attributes.
            // Read-only shows in the mode as a missing owner write bit.
            const std::uint32_t mode = central.ExtAttr >> 16;
            EXPECT_EQ(S_ISDIR(mode), (c.Attr & faDirectory) != 0);
            EXPECT_EQ((mode & S_IWUSR) == 0, (c.Attr & faReadOnly) != 0);
            EXPECT_EQ(central.ExtAttr & 0xFFFF, c.Attr);
            // Read back by the host the record names: the same bytes.
            EXPECT_EQ(NameToBytes(DecodeEntryName(stored, flag, central.MadeBy)), c.Bytes);
        } else {
            // With host 0 in the high byte, MadeBy equals the bare version, and ExtAttr holds the
            // attributes without a mode.
            EXPECT_EQ(central.MadeBy, 20);
            EXPECT_EQ(central.ExtAttr, c.Attr);
        }
    }
}

TEST(ZipRecordsTest, StorableCharactersSurviveTheTablesBothWays)
{
    // Covers the upper half of Latin-1. Characters that CanStoreAsOem refuses are skipped, as they
    // have no byte of their own to come back from.
    for (int ch = 0x80; ch < 0x100; ++ch) {
        QString s(QChar(static_cast<ushort>(ch)));
        if (!CanStoreAsOem(s))
            continue;
        QByteArray oem = AnsiToOemStr(QByteArray(1, static_cast<char>(ch)));
        // Without the cast, a platform with signed char would give a negative number here, which
        // never equals ch.
        EXPECT_EQ(static_cast<unsigned char>(OemToAnsiStr(oem)[0]), ch) << ch;
    }
    // U+00FF is the last character of Latin-1 and U+0100 the first one outside it.
    EXPECT_TRUE(IsAnsiName(QStringLiteral("\u00FF\u00E1")));
    EXPECT_FALSE(IsAnsiName(QStringLiteral("\u0100")));
}

TEST(ZipRecordsTest, OemToAnsiMapsTheDesignatedBytes)
{
    // Several bytes fold onto one: 0x15 and 0xF5 both become 0xA7, and four others become 0xD7.
    // This direction therefore cannot be undone in general.
    EXPECT_EQ(OemToAnsiStr(Bytes({0x15, 0x14, 0xB3, 0xF4, 0xF5, 0x9F, 0xA6, 0xA7, 0xC4, 'a'})),
              Bytes({0xA7, 0xB6, 0xA6, 0xB6, 0xA7, 0xD7, 0xD7, 0xD7, 0xD7, 'a'}));
    // A character without a counterpart becomes a space, 0x20. That is why a name with 0xE1 is
    // stored as UTF-8 and not through this table.
    EXPECT_EQ(AnsiToOemStr(Bytes({0x83, 0xA0, 0xAA, 0xB7, 0xBA, 0xE1, 0xA7, 0xB6, 0xE9, 'z'})),
              Bytes({0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x15, 0x14, 0x82, 'z'}));
}

TEST(ZipRecordsTest, NamesReadBackUseSlashes)
{
    EXPECT_EQ(DecodeEntryName("a\\b\\c.txt", 0), QStringLiteral("a/b/c.txt"));
    EXPECT_EQ(DecodeEntryName("a/b", PkFlagUtf8), QStringLiteral("a/b"));
    // The number is written as eight upper-case hexadecimal digits, so 10 ends in A.
    EXPECT_EQ(EncNameNumber(1), QStringLiteral("00000001"));
    EXPECT_EQ(EncNameNumber(10), QStringLiteral("0000000A"));
}

// The flag is 0 throughout, so the host in the high byte of the third argument decides how the
// same bytes are read.
TEST(ZipRecordsTest, NamesOfUnixArchivesAreUtf8WhenValidElseTheirOwnBytes)
{
    const QByteArray utf8 = QStringLiteral("caf\u00E9").toUtf8();
    EXPECT_EQ(DecodeEntryName(utf8, 0, PkHostUnix << 8), QStringLiteral("caf\u00E9"));
    // The same bytes from a FAT host go through the code page, although they would be valid UTF-8.
    EXPECT_EQ(DecodeEntryName(utf8, 0, PkHostFat << 8), QString::fromLatin1(OemToAnsiStr(utf8)));
    // Not UTF-8: the file name's own bytes, as Unix tools (and this
    // program for such names) write them; code page 437 only from other hosts.
    EXPECT_EQ(NameToBytes(DecodeEntryName(Bytes({'c', 0x82}), 0, PkHostUnix << 8)), Bytes({'c', 0x82}));
    EXPECT_EQ(DecodeEntryName(Bytes({'c', 0x82}), 0, PkHostFat << 8), QStringLiteral("c\u00E9"));
}

TEST(ZipRecordsTest, UnicodePathFieldCarriesTheNameWithTheCrcOfTheStoredOne)
{
    // When the stored bytes already spell the name there is nothing to add, and the field is left
    // out.
    EXPECT_TRUE(UnicodePathExtra("plain", QStringLiteral("plain")).isEmpty());
    const QByteArray f = UnicodePathExtra(Bytes({'c', 0x82}), QStringLiteral("c\u00E9"));
    // Four bytes of id and length, five of version and CRC, and three of UTF-8: one for c and two
    // for the accented letter.
    ASSERT_EQ(f.size(), 4 + 5 + 3);
    // The id 0x7075 comes low byte first, then the length 8 = 5 + 3 in two bytes, then version 1.
    EXPECT_EQ(f.left(5), Bytes({0x75, 0x70, 8, 0, 1}));
    // The CRC covers the stored bytes, not the UTF-8 name, so a reader can tell when the stored
    // name was changed without this field.
    EXPECT_EQ(qFromLittleEndian<quint32>(f.constData() + 5), 0x0CBFC897u);
    EXPECT_EQ(f.mid(9), QStringLiteral("c\u00E9").toUtf8());
}

// A name is refused when a whole part of it is "..", when it is empty, or when it starts at a root
// or a drive. Dots that merely begin a longer part, as in "..a/b", are accepted.
TEST(ZipRecordsTest, UnsafeEntryNamesAreRecognised)
{
    struct Case
    {
        const char *Name;
        bool Safe;
    };
    const Case cases[] = {
        {"a/b.txt", true},  {"..a/b", true},     {"a/..b", true},   {"", false},
        {"../x", false},    {"a/../../x", false}, {"a/..", false},   {"/etc/passwd", false},
        {"C:/x", false},    {"c:x", false},
        // The reader turns the "\" of DOS and Windows tools into "/"; any
        // other is a character of the name.
        {"\\x", true},      {"..\\x", true},      {"a\\..\\x", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsSafeEntryName(QString::fromUtf8(c.Name)), c.Safe) << c.Name;
    // Put together from QChar because a NUL inside a C string would end the name before the check
    // sees it.
    EXPECT_FALSE(IsSafeEntryName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}

TEST(ZipRecordsTest, RecordsHaveTheirSizesAndReadBack)
{
    TPKLocalHeader lh;
    lh.Version = 51;
    lh.Flag = 0x0901;
    lh.Method = 99;
    lh.Time = 0x12345678;
    lh.Crc = 0xDEADBEEF;
    // The largest 32-bit value in a size field means that the real size is in the ZIP64 extra
    // field.
    lh.CSize = PkMax32;
    lh.USize = 7;
    lh.NameLen = 8;
    lh.ExtraLen = 31;
    QByteArray b = lh.Encode();
    ASSERT_EQ(b.size(), TPKLocalHeader::Size);
    EXPECT_EQ(b.left(4), Bytes({0x50, 0x4B, 0x03, 0x04}));
    TPKLocalHeader lh2;
    ASSERT_TRUE(lh2.Decode(b.constData(), b.size()));
    // Encoding the decoded header again compares its fields in one step; a field that Decode
    // dropped would change the bytes.
    EXPECT_EQ(lh2.Encode(), b);
    EXPECT_FALSE(lh2.Decode(b.constData(), b.size() - 1));

    TPKCentralHeader ch;
    ch.Offset = 0x01020304;
    ch.ExtAttr = 0x20;
    ch.DiskStart = 3;
    b = ch.Encode();
    ASSERT_EQ(b.size(), TPKCentralHeader::Size);
    // The offset lies at byte 42 and the starting disk at byte 34, low byte first: 0x01020304
    // becomes 4, 3, 2, 1.
    EXPECT_EQ(b.mid(42, 4), Bytes({4, 3, 2, 1}));
    EXPECT_EQ(b.mid(34, 2), Bytes({3, 0}));
    TPKCentralHeader ch2;
    ASSERT_TRUE(ch2.Decode(b.constData(), b.size()));
    EXPECT_EQ(ch2.Encode(), b);
    EXPECT_FALSE(lh2.Decode(b.constData(), b.size())); // wrong signature

    TPKEndRecord er;
    // 0xFFFF is the marker for a ZIP64 count, so exactly 65535 entries already need the larger
    // record, while 65534 still fit.
    er.TotalEntries = er.DiskEntries = 0xFFFF;
    EXPECT_EQ(er.Encode().size(), TPKEndRecord::Size);
    EXPECT_TRUE(er.NeedsZip64());
    er.TotalEntries = er.DiskEntries = 0xFFFE;
    EXPECT_FALSE(er.NeedsZip64());

    TPKZip64EndRecord z;
    z.TotalEntries = 70000;
    b = z.Encode();
    ASSERT_EQ(b.size(), TPKZip64EndRecord::Size);
    // The record states its own size without the first 12 bytes, the signature and this size
    // field: 56 - 12 = 44.
    EXPECT_EQ(b.mid(4, 8), Bytes({44, 0, 0, 0, 0, 0, 0, 0}));
    TPKZip64EndRecord z2;
    ASSERT_TRUE(z2.Decode(b.constData(), b.size()));
    EXPECT_EQ(z2.TotalEntries, 70000);
    EXPECT_EQ(TPKZip64Locator().Encode().size(), TPKZip64Locator::Size);

    TPKExtraEncField aes;
    aes.Version = 1;
    aes.Mode = 3;
    // Id 0x9901 and length 7, then version, the letters AE, mode and method. Method 8 is not set
    // above; it is the default of the field.
    EXPECT_EQ(aes.Encode(), Bytes({0x01, 0x99, 7, 0, 1, 0, 'A', 'E', 3, 8, 0}));
}

TEST(ZipRecordsTest, Zip64CentralFieldHoldsValuesAtOrAbove4GiB)
{
    // The largest value that still fits is one below the marker, so three such values give no
    // field.
    EXPECT_TRUE(Zip64CentralExtra(0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE).isEmpty());
    QByteArray b = Zip64CentralExtra(0xFFFFFFFF, 10, 0x100000000LL);
    // Two values of eight bytes each. The 10 fits in the header and is left out, so the offset
    // follows the first size directly, and a reader has to learn from the header's markers which
    // values are present.
    ASSERT_EQ(b.size(), 4 + 16);
    EXPECT_EQ(b.left(4), Bytes({1, 0, 16, 0}));
    EXPECT_EQ(b.mid(4, 8), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
    EXPECT_EQ(b.mid(12, 8), Bytes({0, 0, 0, 0, 1, 0, 0, 0}));
    // The local field holds both sizes however small they are: 4 + 2 * 8 = 20 bytes.
    EXPECT_EQ(Zip64LocalExtra(1, 2).size(), 20);
}

TEST(ZipRecordsTest, ExtraFieldWalkStopsAtATruncatedField)
{
    QByteArray extra = TPKExtraEncField().Encode() + EncNameExtra("xyz");
    std::vector<std::uint16_t> ids;
    EXPECT_TRUE(WalkExtraFields(extra, [&](std::uint16_t Id, const char *, int) { ids.push_back(Id); }));
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{PkExtraAes, PkExtraEncName}));
    ids.clear();
    // The last field now claims one byte more than is left. The field before it is still reported,
    // so a caller has already seen data by the time the walk returns false.
    extra.chop(1);
    EXPECT_FALSE(WalkExtraFields(extra, [&](std::uint16_t Id, const char *, int) { ids.push_back(Id); }));
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{PkExtraAes}));
}

// The UTC time field (0x5455) of a written entry: its modification time
// in Unix seconds, flag 1, five bytes.
std::optional<std::int64_t> UtcFieldOf(const QByteArray &Extra)
{
    std::optional<std::int64_t> t;
    WalkExtraFields(Extra, [&](std::uint16_t Id, const char *Data, int Len) {
        // The length is compared first, so the flag byte and the four bytes of seconds are known
        // to be there before they are read.
        if (Id == PkExtraExtTime && Len == 5 && Data[0] == 1)
            t = qFromLittleEndian<std::uint32_t>(Data + 1);
    });
    return t;
}

// Every entry carries its time as UTC seconds beside the local DOS fields,
// and the reader takes those seconds whatever the DOS fields say: an
// archive read in another zone than the one it was written in, or a time
// of the hour a clock goes back twice, gives the second that was written.
// The NTFS times come only where the DOS fields cannot hold the time.
TEST(ZipRecordsTest, EveryEntryCarriesItsUtcSecondAndReadsItBack)
{
    struct Case
    {
        const char *What;
        std::int64_t Time;
        bool UtcField; // the 0x5455 field holds it (32 bits)
        bool Ntfs;
    };
    const Case cases[] = {
        {"summer, odd second", 1720000001, true, false},
        {"first 02:30:01 of Berlin's autumn overlap", 1729989001, true, false},
        {"second 02:30:01 of Berlin's autumn overlap", 1729992601, true, false},
        {"second 01:30:01 of New York's autumn overlap", 1730615401, true, false},
        {"2040: above the signed 32 bits", 2222164801, true, false},
        {"1975: before the DOS range", 169812001, true, true},
        {"1960: before 1970", -300000000, true, true},
        {"2110: after the DOS range", 4420000000, false, true},
    };
    // The DOS fields as a machine an hour or five away wrote them.
    const auto shifted = [](std::int64_t T, int Hours) {
        // Moves the local DOS time by whole hours while the extra field stays as made, which is
        // how an archive from another time zone looks to the reader.
        const int dos = FileTimeToLocalFileDate(UnixTimeToFileTime(T + Hours * 3600));
        return static_cast<std::uint32_t>(dos);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const TEntryTime made = MakeEntryTime(UnixTimeToFileTime(c.Time));
        // The field holds the low 32 bits: -300000000 for 1960 is stored as 3994967296. 4420000000
        // for 2110 does not fit in 32 bits, so no field is expected.
        EXPECT_EQ(UtcFieldOf(made.Extra), c.UtcField ? std::optional<std::int64_t>(c.Time & 0xFFFFFFFF)
                                                     : std::nullopt);
        bool ntfs = false;
        WalkExtraFields(made.Extra, [&](std::uint16_t Id, const char *, int) { ntfs = ntfs || Id == PkExtraNtfs; });
        EXPECT_EQ(ntfs, c.Ntfs);
        std::vector<std::uint32_t> dosFields{made.Dos};
        // Times outside the DOS range are read with their own DOS value alone; shifting makes
        // sense only where the DOS fields can hold the time.
        if (!c.Ntfs)
            dosFields.insert(dosFields.end(), {shifted(c.Time, -5), shifted(c.Time, 1), shifted(c.Time, -1)});
        for (const std::uint32_t dos : dosFields) {
            std::int64_t read = 0;
            EXPECT_TRUE(ReadEntryTime(made.Extra, dos, read)) << std::hex << dos;
            EXPECT_EQ(read, c.Time) << std::hex << dos;
        }
    }
    // No time at all: the first DOS date and no field.
    const TEntryTime none = MakeEntryTime(UInt64ToFileTime(0));
    EXPECT_TRUE(none.Extra.isEmpty());
    std::int64_t read = 0;
    EXPECT_FALSE(ReadEntryTime(none.Extra, none.Dos, read));
}

// What the reader makes of the time fields of other archives: those of
// older runs (no field: the DOS time stands), the fields other tools write,
// and damaged ones.
TEST(ZipRecordsTest, TimeFieldsOfOtherArchives)
{
    // Builds a field by hand, with id and length as 16-bit little-endian numbers, so that forms
    // the writer does not produce can be tried.
    const auto field = [](std::uint16_t Id, const QByteArray &Data) {
        QByteArray b(4, '\0');
        qToLittleEndian<std::uint16_t>(Id, b.data());
        qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(Data.size()), b.data() + 2);
        return b + Data;
    };
    const auto le32 = [](std::uint32_t V) {
        QByteArray b(4, '\0');
        qToLittleEndian(V, b.data());
        return b;
    };
    // Four reserved bytes, then tag 1 with length 24, then three times of eight bytes. The same
    // value is used three times, so this does not show which of them is read.
    const auto ntfs = [&](std::int64_t Unix) {
        QByteArray times;
        for (int i = 0; i < 3; ++i) {
            QByteArray t(8, '\0');
            qToLittleEndian<std::uint64_t>(FileTimeToUInt64(UnixTimeToFileTime(Unix)), t.data());
            times += t;
        }
        return field(PkExtraNtfs, le32(0) + Bytes({1, 0, 24, 0}) + times);
    };
    // The DOS date counts years from 1980 starting at bit 25, so 44 stands for 2024; month, day
    // and hour start at bits 21, 16 and 11.
    constexpr std::uint32_t dos2024 = (44u << 25) | (7u << 21) | (3u << 16) | (11u << 11); // 2024-07-03 11:00
    constexpr std::uint32_t dos2040 = (60u << 25) | (6u << 21) | (1u << 16);               // 2040-06-01
    struct Case
    {
        const char *What;
        QByteArray Extra;
        std::uint32_t Dos;
        std::optional<std::int64_t> Time;
    };
    // In the cut case, 9 bytes are reduced to 7 while the length still says 5, so the field must
    // be ignored. Where both kinds of time are present, the NTFS one is expected.
    const Case cases[] = {
        {"older run: no field", QByteArray(), dos2024, std::nullopt},
        {"older run: other fields only", TPKExtraEncField().Encode(), dos2024, std::nullopt},
        {"modification and access time (local header of Info-ZIP)",
         field(PkExtraExtTime, Bytes({3}) + le32(1720000001) + le32(1720000999)), dos2024, 1720000001},
        {"access time only", field(PkExtraExtTime, Bytes({2}) + le32(1720000001)), dos2024, std::nullopt},
        {"flag without the seconds", field(PkExtraExtTime, Bytes({1, 0x41, 0x42})), dos2024, std::nullopt},
        {"field longer than the extra area", field(PkExtraExtTime, Bytes({1}) + le32(1720000001)).left(7), dos2024,
         std::nullopt},
        {"behind another field", TPKExtraEncField().Encode() + field(PkExtraExtTime, Bytes({1}) + le32(1720000001)),
         dos2024, 1720000001},
        {"top bit set in 2040: unsigned", field(PkExtraExtTime, Bytes({1}) + le32(2222164801u)), dos2040,
         2222164801},
        {"NTFS times in the DOS range", ntfs(1720000001), dos2024, 1720000001},
        {"NTFS times before the UTC field", ntfs(1720000003) + field(PkExtraExtTime, Bytes({1}) + le32(1720000001)),
         dos2024, 1720000003},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        std::int64_t t = 0;
        const bool has = ReadEntryTime(c.Extra, c.Dos, t);
        // The time is compared only when one was found; otherwise both sides are nullopt.
        EXPECT_EQ(has ? std::optional<std::int64_t>(t) : std::nullopt, c.Time);
    }
}

TEST(ZipRecordsTest, LocalHeaderReaderTakesZip64SizesAndKeyMode)
{
    TPKLocalHeader h;
    h.Version = 51;
    h.Flag = PkFlagEncrypted | PkFlagUtf8;
    h.Method = 99;
    h.CSize = h.USize = PkMax32;
    QByteArray name = QStringLiteral("d\\\u00E1.txt").toUtf8();
    TPKExtraEncField aes;
    aes.Mode = 2;
    // The uncompressed size comes first in the field. Swapping the two would show below, as they
    // differ.
    QByteArray extra = Zip64LocalExtra(0x123456789LL, 0x100000000LL) + aes.Encode();
    h.NameLen = name.size();
    h.ExtraLen = extra.size();
    QByteArray data = h.Encode() + name + extra + "DATA";
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    TZipFileInfo info;
    ASSERT_TRUE(ReadZipLocalHeader(&buf, info));
    EXPECT_EQ(info.Filename, QStringLiteral("d/\u00E1.txt"));
    EXPECT_EQ(info.USize, 0x123456789LL);
    EXPECT_EQ(info.CSize, 0x100000000LL);
    EXPECT_EQ(info.KeyMode, 2);
    EXPECT_EQ(info.Method, 99);
    // The reader must leave the device right behind the extra fields, where the entry's data
    // begins.
    EXPECT_EQ(buf.read(4), QByteArray("DATA"));

    // The fixed header is complete but just three bytes of the name follow, so the failure has to
    // come from reading the name.
    QByteArray shortData = data.left(TPKLocalHeader::Size + 3);
    QBuffer buf2(&shortData);
    buf2.open(QIODevice::ReadOnly);
    EXPECT_FALSE(ReadZipLocalHeader(&buf2, info));
}

TEST(ZipRecordsTest, EndRecordIsFoundBehindAComment)
{
    TPKEndRecord end;
    end.TotalEntries = end.DiskEntries = 3;
    // 0xFFFF is the longest comment the 16-bit length can state, so the search must reach back
    // that far plus the record itself.
    for (int commentLen : {0, 1, 100, 0xFFFF}) {
        TPKEndRecord e = end;
        e.CommentLen = static_cast<std::uint16_t>(commentLen);
        QByteArray data = QByteArray(50, 'x') + e.Encode() + QByteArray(commentLen, 'c');
        QBuffer buf(&data);
        buf.open(QIODevice::ReadOnly);
        TPKEndRecord found;
        qint64 pos = 0;
        ASSERT_TRUE(FindZipEndRecord(&buf, found, pos)) << commentLen;
        EXPECT_EQ(pos, 50);
        EXPECT_EQ(GetZipEntryCount(&buf), 3);
        // The count leaves the device at its start, so a caller can go on to read the archive from
        // there.
        EXPECT_EQ(buf.pos(), 0);
    }
    QByteArray junk(100, 'x');
    QBuffer buf(&junk);
    buf.open(QIODevice::ReadOnly);
    EXPECT_EQ(GetZipEntryCount(&buf), -1);
}

TEST(ZipRecordsTest, EntryCountComesFromTheZip64EndRecord)
{
    TPKZip64EndRecord z;
    z.TotalEntries = z.DiskEntries = 70000;
    TPKZip64Locator loc;
    loc.Offset = 10;
    TPKEndRecord end;
    end.TotalEntries = end.DiskEntries = 0xFFFF;
    // The way to the count leads backwards: 0xFFFF in the end record asks for ZIP64, the locator
    // before it gives offset 10, and the ZIP64 record there holds 70000.
    QByteArray data = QByteArray(10, 'x') + z.Encode() + loc.Encode() + end.Encode();
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    EXPECT_EQ(GetZipEntryCount(&buf), 70000);

    data[10] = 'Q'; // damaged ZIP64 end record
    QBuffer buf2(&data);
    buf2.open(QIODevice::ReadOnly);
    // With the ZIP64 record unreadable the answer is -1, not the 65535 of the end record, which is
    // a marker and no count.
    EXPECT_EQ(GetZipEntryCount(&buf2), -1);
}

} // namespace
