/*
 * Checks the naming of the volumes of a split zip archive on a server, the choice of listed files
 * that an older set left behind, and the count of volumes in a listed set. The functions work on
 * names alone, so the tests pass string lists and need no archive.
 */
#include "engine/run/FtpZipParts.h"

#include <gtest/gtest.h>

namespace {

TEST(FtpZipParts, PartNames)
{
    // The index counts from 0 and the last part keeps .zip. The others are numbered from 01, so
    // index 1 of 3 is .z02, and index 99 needs a third digit.
    EXPECT_EQ(ZipPartName("backup.zip", 0, 1), "backup.zip");
    EXPECT_EQ(ZipPartName("backup.zip", 0, 3), "backup.z01");
    EXPECT_EQ(ZipPartName("backup.zip", 1, 3), "backup.z02");
    EXPECT_EQ(ZipPartName("backup.zip", 2, 3), "backup.zip");
    EXPECT_EQ(ZipPartName("my set.v2.zip", 99, 120), "my set.v2.z100");
    // A name that looks like a drive stays a plain name.
    EXPECT_EQ(ZipPartName("c:backup.zip", 0, 2), "c:backup.z01");
    // Appended, so that no upload name is the name of another archive
    // ("x.tmp.zip" of a source folder "x.tmp").
    EXPECT_EQ(ZipPartUploadName("x.zip"), "x.zip.tmp");
    EXPECT_EQ(ZipPartUploadName("x.z01"), "x.z01.tmp");
    EXPECT_EQ(ZipPartAsideName("x.z01"), "x.z01.~old");
}

TEST(FtpZipParts, StalePartsAreTheOldSetsLeftoversOnly)
{
    struct TCase
    {
        const char *Name;
        int Count;
        QStringList Listed, Stale;
    };
    // With a count of 2 the new set is b.z01 and b.zip, so volumes from b.z02 on are old.
    const TCase Cases[] = {
        {"a smaller set leaves the old volumes beyond it", 2,
         {"b.zip", "b.z01", "b.z02", "b.z03"}, {"b.z02", "b.z03"}},
        {"one part: every volume is old", 1, {"b.zip", "b.z01", "b.z10"}, {"b.z01", "b.z10"}},
        {"uploads and asides of any part", 2,
         {"b.zip.tmp", "b.z01.tmp", "b.z07.~old", "b.zip.~old"}, {"b.zip.tmp", "b.z01.tmp", "b.z07.~old", "b.zip.~old"}},
        {"other archives and files stay", 1,
         {"b.tmp.zip", "b.tmp.z01", "bb.z01", "b.zip.txt", "b.z1x", "b.z", "b.z00", "c.zip.tmp", "$TimeStamp.vxu"}, {}},
        {"a server's upper case", 1, {"B.ZIP", "B.Z01", "B.ZIP.TMP", "B.Z02.~OLD"}, {"B.Z01", "B.ZIP.TMP", "B.Z02.~OLD"}},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        // The archive name takes the case of the listing.
        const QString zip = C.Listed.first().startsWith('B') ? "B.ZIP" : "b.zip";
        EXPECT_EQ(StaleZipParts(zip, C.Count, C.Listed), C.Stale);
    }
}

} // namespace

TEST(FtpZipParts, ListedSetsCountTheirVolumesUpToTheFirstGap)
{
    // Counting stops at the first missing volume: with b.z02 gone, b.z03 is ignored and b.zip and
    // b.z01 make 2.
    const struct
    {
        QStringList Listed;
        int Count;
    } cases[] = {
        {{}, 0},
        {{"b.z01"}, 0}, // a volume without its archive is no set
        {{"b.zip"}, 1},
        {{"b.zip", "b.z01", "b.z02"}, 3},
        {{"b.zip", "b.z01", "b.z03"}, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ListedZipPartCount("b.zip", [&](const QString &N) { return c.Listed.contains(N); }), c.Count)
            << c.Listed.join(' ').toStdString();
}
