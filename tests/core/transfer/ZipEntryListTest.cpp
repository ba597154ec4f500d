// The compact entry list gives back every field and name it was given:
// folders shared by runs of entries and coming back later, names outside
// the first plane and of raw bytes, fields at their widest, texts larger
// than a block, and the last entry taken off again.
#include "core/transfer/Zip.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// Name is kept apart from Header.FName because the two can differ: the entry "enc/secret.txt" has
// the stored name "00000008".
struct TEntry
{
    QString Name;
    TPkHeader Header;
};

// Derives the fields from Seed so that neighbouring entries differ and a value returned for the
// wrong index shows up. Fields not set here, such as Tag and EncMode, keep their defaults.
TPkHeader MakeHeader(const QByteArray &Stored, int Seed)
{
    TPkHeader h;
    h.FName = Stored;
    h.TimeStamp = 0x5A21'6C03u + std::uint32_t(Seed);
    h.CRC = 0xFFFF'FFFFu - std::uint32_t(Seed);
    h.PkVersion = 45;
    // The seeds used here stay below 0x0800, so the OR cannot run into the fixed bit: seed 99
    // gives 0x0863.
    h.GpFlag = std::uint16_t(0x0800 | Seed);
    h.Attr = std::uint16_t(0x20 + Seed);
    h.CompMethod = Seed % 2 ? 8 : 0;
    h.Segment = std::uint16_t(Seed);
    h.Offset = (std::int64_t(1) << 40) + Seed;
    // Seed 0 gives the largest 64-bit value itself, and the offset above lies past 2^40, so
    // storage cut to 32 bits would be noticed.
    h.CSize = std::numeric_limits<std::int64_t>::max() - Seed;
    h.USize = std::int64_t(Seed) << 33;
    h.Zip64 = Seed % 3 == 0;
    // This follows the seed and not the name: "top.txt" has seed 0 and is marked as a folder. The
    // list must give back the flag it was given, not one worked out from a trailing slash.
    h.IsDir = Seed % 5 == 0;
    if (Seed % 2)
        h.UnixMode = 0100644u + std::uint32_t(Seed);
    // False for seeds 0, 4 and 8, yet UnixTime is still set: seed 4 carries -345600. The time has
    // to survive even when the flag beside it says there is none.
    h.HasUnixTime = Seed % 4 != 0;
    h.UnixTime = -86400LL * Seed;
    return h;
}

// Compares with EXPECT and not ASSERT, so one run reports each field that differs. A field added
// to TPkHeader needs a line here, or its loss goes unnoticed.
void ExpectSame(const TPkHeader &A, const TPkHeader &B)
{
    EXPECT_EQ(A.FName, B.FName);
    EXPECT_EQ(A.EBuffer, B.EBuffer);
    EXPECT_EQ(A.TimeExtra, B.TimeExtra);
    EXPECT_EQ(A.ErrCode, B.ErrCode);
    EXPECT_EQ(A.TimeStamp, B.TimeStamp);
    EXPECT_EQ(A.CRC, B.CRC);
    EXPECT_EQ(A.PkVersion, B.PkVersion);
    EXPECT_EQ(A.GpFlag, B.GpFlag);
    EXPECT_EQ(A.Attr, B.Attr);
    EXPECT_EQ(A.CompMethod, B.CompMethod);
    EXPECT_EQ(A.Tag, B.Tag);
    EXPECT_EQ(A.DirLength, B.DirLength);
    EXPECT_EQ(A.Segment, B.Segment);
    EXPECT_EQ(A.EncMode, B.EncMode);
    EXPECT_EQ(A.EncVers, B.EncVers);
    EXPECT_EQ(A.EncMeth, B.EncMeth);
    EXPECT_EQ(A.Offset, B.Offset);
    EXPECT_EQ(A.CSize, B.CSize);
    EXPECT_EQ(A.USize, B.USize);
    EXPECT_EQ(A.UnixMode, B.UnixMode);
    EXPECT_EQ(A.IsDir, B.IsDir);
    EXPECT_EQ(A.Zip64, B.Zip64);
    EXPECT_EQ(A.HasUnixTime, B.HasUnixTime);
    EXPECT_EQ(A.UnixTime, B.UnixTime);
}

TEST(ZipEntryListTest, GivesBackEveryNameAndFieldItWasGiven)
{
    // 70000 characters also exceed what a 16-bit length could count.
    const QString longLeaf(70000, QChar(u'x'));
    struct TCase
    {
        QString Name;
        QByteArray Stored;
        QByteArray EBuffer;
        QByteArray TimeExtra;
    } cases[] = {
        {"top.txt", "top.txt", {}, {}},
        {"a/b/1.txt", "a/b/1.txt", {}, QByteArray("UT\x05\x00\x01\x10\x20\x30\x40", 9)},
        {"a/b/2.txt", "a/b/2.txt", {}, {}},
        {"a/c/1.txt", "a/c/1.txt", {}, {}},
        {"a/b/3.txt", "a/b/3.txt", {}, {}}, // its folder again after another
        {"a/b/", "a/b/", {}, {}},           // a folder entry: the leaf is empty
        {QString::fromUtf8("\xc3\xa9t\xc3\xa9/\xf0\x9f\x98\x80.txt"), "\x82t\x82/\xf0\x9f\x98\x80.txt", {}, {}},
        {"enc/secret.txt", "00000008", QByteArray(100000, '\xa5'), QByteArray(45, '\x01')},
        {QStringLiteral("long/") + longLeaf, QByteArray("long/") + QByteArray(70000, 'x'), {}, {}},
        {"", "", {}, {}},
        {"z/last.txt", "z/last.txt", {}, {}},
    };
    TZipEntryList list;
    std::vector<TEntry> given;
    int seed = 0;
    for (const TCase &c : cases) {
        TPkHeader h = MakeHeader(c.Stored, seed++);
        h.EBuffer = c.EBuffer;
        h.TimeExtra = c.TimeExtra;
        list.Add(c.Name, h);
        given.push_back({c.Name, h});
    }
    ASSERT_EQ(list.Count(), int(given.size()));
    // Reading starts after the last Add, so later entries have had their chance to disturb the
    // names and folders of earlier ones.
    for (int i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.Name(i), given[size_t(i)].Name);
        ExpectSame(list.Header(i), given[size_t(i)].Header);
        // The single-field getters have to agree with the full header that is put together for the
        // same index.
        EXPECT_EQ(list.IsDir(i), given[size_t(i)].Header.IsDir);
        EXPECT_EQ(list.GpFlag(i), given[size_t(i)].Header.GpFlag);
    }

    // The last taken off and another put in its place; the others stay.
    list.SetDirLength(0, 1234);
    given[0].Header.DirLength = 1234;
    // Two go and one comes: 11 entries become 9, then 10. The long name at index 8 is now the last
    // one left from the first round.
    list.RemoveLast();
    list.RemoveLast();
    const TPkHeader other = MakeHeader("y/other.txt", 99);
    list.Add("y/other.txt", other);
    // The vector reaches the same state by another way: one entry is dropped and the new last one,
    // index 9, is overwritten.
    given.pop_back();
    given.back() = {"y/other.txt", other};
    ASSERT_EQ(list.Count(), int(given.size()));
    for (int i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.Name(i), given[size_t(i)].Name);
        ExpectSame(list.Header(i), given[size_t(i)].Header);
    }
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
}

// Entries past the first chunks of records, taken off down to none.
TEST(ZipEntryListTest, ManyEntriesAcrossChunksAndBackToNone)
{
    constexpr int Entries = 10000;
    TZipEntryList list;
    for (int i = 0; i < Entries; ++i) {
        const QString name = QStringLiteral("d%1/f%2.txt").arg(i / 1000).arg(i);
        list.Add(name, MakeHeader(name.toUtf8(), i % 7));
    }
    ASSERT_EQ(list.Count(), Entries);
    // 999 and 1000 lie on both sides of the change from folder d0 to d1; the other pairs lie
    // around 4096 and 8192.
    for (int i : {0, 999, 1000, 4095, 4096, 8191, 8192, Entries - 1}) {
        SCOPED_TRACE(i);
        const QString name = QStringLiteral("d%1/f%2.txt").arg(i / 1000).arg(i);
        EXPECT_EQ(list.Name(i), name);
        // The expected header is built again from the same seed, so no second list of 10000
        // headers is needed; index 9999 has seed 3.
        ExpectSame(list.Header(i), MakeHeader(name.toUtf8(), i % 7));
    }
    while (!list.IsEmpty())
        list.RemoveLast();
    // A list drained by RemoveLast must take entries again, starting from index 0.
    list.Add("again.txt", MakeHeader("again.txt", 1));
    EXPECT_EQ(list.Name(0), "again.txt");
    ExpectSame(list.Header(0), MakeHeader("again.txt", 1));
}

} // namespace
