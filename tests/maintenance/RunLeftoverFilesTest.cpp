// What restore and verify take of a stored file by its name, and how the
// final status counts what they passed over.
#include "maintenance/RunLeftoverFiles.h"

#include <gtest/gtest.h>

namespace {

TEST(RunLeftoverFiles, TemporaryFilesOfRunsArePassedOver)
{
    constexpr TLeftoverPlace L = TLeftoverPlace::Local, F = TLeftoverPlace::Ftp;
    constexpr TStoredFileUse Take = TStoredFileUse::Take, Pass = TStoredFileUse::PassOverLeftover;
    struct TCase {
        TLeftoverPlace Place;
        const char *Name;
        qint64 Size;
        TStoredFileUse Use;
    } cases[] = {
        {L, ".notes.vx4242424-0000abcd.tmp", 16, Pass},    // a copy's staging name
        {L, "VX.vx77-0a1b2c3d.tmp.zip", 100, Pass},        // an archive's
        {L, "test-007.vx12-0a1b2c3d.tmp", 0, Pass},        // the write check's file
        {L, "test-007.tmp", 0, Pass},
        {L, "test-007.tmp", 5, Take},                      // holds data: the user's
        {L, "q.txt.vx999999-0a1b2c3d.~old", 3, Take},      // only servers hold aside copies
        {L, "a.txt.~old", 3, Take},
        {L, "notes.txt", 3, Take},
        {L, ".notes.vx4242424-0000abcd.tmp.gz", 40, Pass}, // the shape of an archive's staging name
        {F, "r.txt.vx999999-0a1b2c3d.tmp", -1, Pass},      // an upload
        {F, "q.txt.vx999999-0a1b2c3d.~old", -1, Pass},     // a copy set aside
        {F, "S.TXT.VX999999-0A1B2C3D.TMP", -1, Pass},      // case changed by the server
        {F, ".notes.vx4242424-0000abcd.tmp", -1, Pass},
        {F, "a.txt.~old", -1, Take},
        {F, "a.txt", -1, Take},
        {F, "r.txt.vx999999-0a1b2c3d.tmp.gz", -1, Take},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Place == F ? "ftp: " : "local: ") + c.Name);
        EXPECT_EQ(StoredFileUse(QString::fromUtf8(c.Name), c.Size, c.Place), c.Use);
    }
}

TEST(RunLeftoverFiles, CountOfTheFinalStatus)
{
    EXPECT_EQ(PassedOverText(0), QString());
    EXPECT_EQ(PassedOverText(1), QStringLiteral("1 temporary file of a backup run passed over"));
    EXPECT_EQ(PassedOverText(2), QStringLiteral("2 temporary files of backup runs passed over"));
}

} // namespace
