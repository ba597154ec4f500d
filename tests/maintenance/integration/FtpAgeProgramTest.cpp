// The built program Voskarex cleaning up by age on servers: the age of a
// copy is its source file's, also on a server that keeps no times, where
// the backup recorded the time it meant each copy to have.
#include "maintenance/CleanupTask.h"
#include "tests/maintenance/TaskFtpServer.h"
#include "tests/maintenance/VoskarexProgramFixture.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/time.h>

namespace {

constexpr std::int64_t Day = 24 * 3600;

class FtpAgeProgramTest : public vxtest::VoskarexProgramTest
{
protected:
    FtpAgeProgramTest() : VoskarexProgramTest("ftp-age") {}

    void WriteDated(const QString &Rel, std::int64_t DaysOld)
    {
        const QString file = Path("src/" + Rel);
        vxtest::WriteFile(file, Rel.toUtf8());
        const time_t t = time_t(QDateTime::currentSecsSinceEpoch() - DaysOld * Day);
        const timeval times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(file).constData(), times), 0);
    }
};

// "Older than 6 months" takes the copies of sources 7 and 13 months old and
// leaves those of sources a day and 5 months old, whatever the server keeps.
TEST_F(FtpAgeProgramTest, ACleanupByAgeTakesTheSourcesAgeOnEveryServer)
{
    const QStringList old = {"m7.txt", "sub/m13.txt"};
    const QStringList young = {"d1.txt", "sub/m5.txt"};
    for (const char *shape : {"nostamp", "full", "list"}) {
        SCOPED_TRACE(shape);
        for (const char *dir : {"src", "served"})
            QDir(Path(dir)).removeRecursively();
        WriteDated("d1.txt", 1);
        WriteDated("sub/m5.txt", 150);
        WriteDated("m7.txt", 213);
        WriteDated("sub/m13.txt", 395);
        ASSERT_TRUE(QDir().mkpath(Path("served")));
        vxtest::TTaskFtpServer ftp;
        ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), {"--anonymous", "--shape", shape}));
        const QString backup = FtpBackupTask(ftp.Server->Port());
        ASSERT_EQ(Run({"-force", backup}), 0) << Output.toStdString() << LogOf("backup").toStdString();

        TCleanupTask task;
        task.PrepareFromBackupTask(backup);
        task.AgeMode = amMonths;
        task.TimeCount = 6;
        task.SyncMode = csOff;
        task.ProtMode = 3;
        task.TaskLogName = Path("cleanup.log");
        ASSERT_TRUE(task.SaveCleanupTask(Path("cleanup.cuj")));
        QFile::remove(Path("cleanup.log"));
        EXPECT_EQ(Run({"-clean", Path("cleanup.cuj")}), 0) << Output.toStdString() << LogOf("cleanup").toStdString();
        for (const QString &rel : old)
            EXPECT_FALSE(QFileInfo::exists(Path("served/bak/" + rel))) << rel.toStdString() << "\n"
                                                                        << LogOf("cleanup").toStdString();
        for (const QString &rel : young)
            EXPECT_TRUE(QFileInfo::exists(Path("served/bak/" + rel))) << rel.toStdString() << "\n"
                                                                       << LogOf("cleanup").toStdString();
        ftp.Stop();
    }
}

} // namespace
