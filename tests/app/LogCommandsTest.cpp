// Deleting old logs: the age limit of each mode and what a log folder
// keeps.
#include "app/LogCommands.h"

#include "core/text/DateTime.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Noon on the last day of a 31-day month. Passing it in keeps the limits independent of the real
// clock and makes month steps meet shorter months.
const QDateTime Now(QDate(2026, 3, 31), QTime(12, 0));

TEST(LogCommands, AgeLimits)
{
    // The chosen date that modes 0 and 7 return. The other rows carry it too, which shows that it
    // has no effect while the limit counts back from Now.
    TDateTime Fixed = 0;
    ASSERT_TRUE(TryQDateTimeToDateTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4)), Fixed));
    const struct
    {
        int Mode, Count;
        QDateTime Limit;
    } Cases[] = {
        {1, 2, QDateTime(QDate(2026, 3, 29), QTime(12, 0))},
        {2, 3, QDateTime(QDate(2026, 3, 10), QTime(12, 0))},
        // Calendar months: the 31st goes to the last day of a shorter one.
        {3, 1, QDateTime(QDate(2026, 2, 28), QTime(12, 0))},
        {4, 2, QDateTime(QDate(2024, 3, 31), QTime(12, 0))},
        {0, 5, QDateTime(QDate(2020, 1, 2), QTime(3, 4))},
        {7, 5, QDateTime(QDate(2020, 1, 2), QTime(3, 4))},
    };
    // Mode 2 with a count of 3 goes back 21 days, from 31 to 10 March. A mode outside the known
    // ones, here 7, acts like 0 and ignores the count.
    for (const auto &C : Cases)
        EXPECT_EQ(LogDeleteLimit({C.Mode, C.Count, 0, Fixed}, Now), C.Limit) << C.Mode;

    EXPECT_EQ(LogDeletePreset(1, Now), Now.addDays(-7));
    EXPECT_EQ(LogDeletePreset(2, Now), Now.addDays(-28));
    EXPECT_EQ(LogDeletePreset(3, Now), Now.addMonths(-6));
    EXPECT_EQ(LogDeletePreset(4, Now), Now.addMonths(-12));
    // An unknown preset falls back to the six months of preset 3.
    EXPECT_EQ(LogDeletePreset(9, Now), Now.addMonths(-6));

    EXPECT_EQ(DeletedFilesText(0), "No files deleted");
    EXPECT_EQ(DeletedFilesText(1), "1 file deleted");
    EXPECT_EQ(DeletedFilesText(3), "3 files deleted");
}

TEST(LogCommands, ThreeWeeksDeletesOlderLogsOnly)
{
    QTemporaryDir Dir;
    const QDateTime Today = QDateTime::currentDateTime();
    const auto Log = [&](const QString &Name, int DaysOld) {
        const QString Path = Dir.filePath(Name);
        // The content has to be written first, since writing would renew the modification time set
        // below.
        vxtest::WriteFile(Path, "log");
        // setFileTime works only on an open file, hence the handle.
        QFile F(Path);
        ASSERT_TRUE(F.open(QIODevice::ReadWrite));
        ASSERT_TRUE(F.setFileTime(Today.addDays(-DaysOld), QFileDevice::FileModificationTime));
    };
    Log("old.log", 22);
    Log(".hidden old.log", 30);
    Log("read only.log", 40);
    // Must follow Log(), which opens the file for writing.
    ASSERT_TRUE(QFile::setPermissions(Dir.filePath("read only.log"), QFileDevice::ReadOwner));
    Log("UPPER.LOG", 25);
    Log("young.log", 20);
    Log("old.txt", 100);
    QDir().mkpath(Dir.filePath("sub"));
    Log("sub/deep.log", 100);
    QDir().mkpath(Dir.filePath("folder.log"));
    // The target is 100 days old, so an age check that followed the link could take link.log as
    // well.
    ASSERT_TRUE(QFile::link(Dir.filePath("old.txt"), Dir.filePath("link.log")));

    // Three weeks are 21 days: the logs of 22, 30, 40 and 25 days go, the one of 20 stays. Hidden,
    // read-only and upper-case names count; other extensions and subfolders do not.
    EXPECT_EQ(DeleteOldLogs(Dir.path(), {2, 3, 0, 0}, Today), 4);
    // QDir::Hidden is needed, or a hidden log left behind would go unnoticed.
    QStringList Left = QDir(Dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    Left.sort();
    EXPECT_EQ(Left, QStringList({"folder.log", "link.log", "old.txt", "sub", "young.log"}));
    EXPECT_TRUE(QFile::exists(Dir.filePath("sub/deep.log")));
}

} // namespace
