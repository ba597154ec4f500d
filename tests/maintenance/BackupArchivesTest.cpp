// The archives of a zip backup as restore and verify find them by a mask:
// never a staging archive, and of several dated ones the newest.
#include "maintenance/BackupArchives.h"

#include "core/fs/FileUtils.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utime.h>

namespace {

TEST(BackupArchives, DateInTheName)
{
    struct TCase {
        const char *Name;
        const char *Date; // ISO, "" for none
    } cases[] = {
        {"VX-Zip-2026-12-15.zip", "2026-12-15T00:00:00Z"},
        {"VX-Zip-2026-12-15-093015.zip", "2026-12-15T09:30:15Z"},
        {"VX-Zip-2026-12-15_093015.zip", "2026-12-15T09:30:15Z"},
        {"VX-Zip-2026-12-15-0930.zip", "2026-12-15T00:00:00Z"},     // no whole time after it
        {"2025-01-01 copy of 2026-02-03.zip", "2026-02-03T00:00:00Z"}, // the last date
        {"VX-Zip-2026-13-15.zip", ""},
        {"VX-Zip-12026-12-15.zip", ""},
        {"VX-Zip-2026-12.zip", ""},
        {"VX-Zip.zip", ""},
    };
    for (const TCase &c : cases) {
        const QDateTime d = DateInArchiveName(QString::fromUtf8(c.Name));
        EXPECT_EQ(d.isValid() ? d.toString(Qt::ISODate) : QString(), QString::fromUtf8(c.Date)) << c.Name;
    }
}

TEST(BackupArchives, NewestOfSeveral)
{
    struct TCase {
        const char *Label;
        QList<TArchiveCandidate> Candidates;
        const char *Newest;
    } cases[] = {
        {"none", {}, ""},
        {"one", {{"VX-2026-01-01.zip", 5}}, "VX-2026-01-01.zip"},
        // The date in the name counts, not the order of the names or their times.
        {"by date",
         {{"VX-2026-01-02.zip", 300}, {"VX-2026-02-01.zip", 100}, {"VX-2025-12-31.zip", 900}},
         "VX-2026-02-01.zip"},
        {"by time within a date", {{"VX-2026-01-02-a.zip", 300}, {"VX-2026-01-02-b.zip", 100}}, "VX-2026-01-02-a.zip"},
        {"date and time in the name",
         {{"VX-2026-01-02-235959.zip", 100}, {"VX-2026-01-02-000001.zip", 200}},
         "VX-2026-01-02-235959.zip"},
        // A name without a date: all are taken by their times.
        {"by time", {{"VX-2026-05-01.zip", 100}, {"VX-old.zip", 200}, {"VX-2026-01-01.zip", 150}}, "VX-old.zip"},
        {"equal times: the last name", {{"VX-a.zip", 100}, {"VX-b.zip", 100}}, "VX-b.zip"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(NewestArchiveName(c.Candidates), QString::fromUtf8(c.Newest)) << c.Label;
}

TEST(BackupArchives, StagingArchivesAreNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path() + "/";
    const char *names[] = {"VX-Zip-2026-12-14.zip", "VX-Zip-2026-12-15.vx999999-0a1b2c3d.tmp.zip",
                           "VX-Zip-2026-12-15.vx999999-0a1b2c3d.tmp.z01", ".VX-Zip-x.zip.vx12-0a1b2c3d.tmp",
                           "$TimeStamp.vxu", "other.zip"};
    for (const char *n : names)
        vxtest::WriteFile(d + n, "x");
    // The staging archive is the newest by every measure.
    const QByteArray staging = QFile::encodeName(d + "VX-Zip-2026-12-15.vx999999-0a1b2c3d.tmp.zip");
    const struct utimbuf later{2000000000, 2000000000};
    ASSERT_EQ(::utime(staging.constData(), &later), 0);
    EXPECT_EQ(ArchivesIn(d, "VX-Zip-*.zip"), QStringList{"VX-Zip-2026-12-14.zip"});
    EXPECT_EQ(ArchivesIn(d, "*"), (QStringList{"VX-Zip-2026-12-14.zip", "other.zip"}));
    EXPECT_EQ(NewestArchive(d, "VX-Zip-*.zip", false), d + "VX-Zip-2026-12-14.zip");
    EXPECT_EQ(NamedArchive(d, "VX-Zip-*.zip", false), d + "VX-Zip-2026-12-14.zip");
    // A name that holds the matcher's signs is found as itself.
    vxtest::WriteFile(d + "sub/my [x].zip", "x");
    EXPECT_EQ(ArchivesIn(d + "sub", "my [x].zip"), QStringList{"my [x].zip"});
    EXPECT_EQ(NewestArchive(d, "my [x].zip", true), d + "sub/my [x].zip");
}

} // namespace
