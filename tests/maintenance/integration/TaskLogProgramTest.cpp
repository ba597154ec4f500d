// The built program Voskarex whose task log cannot be written (on a full
// volume): the log is the run's record, so no run passes without it, and
// standard error names the log, for a backup, restore, verify and cleanup
// alike.
#include "maintenance/CleanupTask.h"
#include "maintenance/RestoreTask.h"
#include "maintenance/VerifyTask.h"
#include "tests/maintenance/VoskarexProgramFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/mount.h>

namespace {

class TaskLogProgramTest : public vxtest::VoskarexProgramTest
{
protected:
    TaskLogProgramTest() : VoskarexProgramTest("task-log") {}

    // A small volume at full/, filled up; false where none can be mounted.
    bool MountFullVolume()
    {
        Full = Path("full");
        if (!QDir().mkpath(Full) || ::mount("tmpfs", QFile::encodeName(Full).constData(), "tmpfs", 0, "size=64k") != 0)
            return false;
        Mounted = true;
        QFile filler(Full + "/filler");
        if (filler.open(QIODevice::WriteOnly))
            filler.write(vxtest::RandomBytes(256 * 1024, 3));
        return true;
    }
    void TearDown() override
    {
        if (Mounted)
            ::umount2(QFile::encodeName(Full).constData(), MNT_DETACH);
    }

    QString Full;
    bool Mounted = false;

    // The backup task of src into dest, logging into Log.
    QString BackupTask(const QString &Log) const
    {
        const QString file = Path("backup.buj");
        vxtest::WriteFile(file, QStringLiteral("[Global]\r\nDestination=%1\r\nDestMode=2\r\nCompress=0\r\nLogFile=3\r\n"
                                               "LogName=%2\r\nDirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\n"
                                               "Source=%3\r\n")
                                    .arg(Path("dest"), Log, Path("src"))
                                    .toUtf8());
        return file;
    }
};

TEST_F(TaskLogProgramTest, ARunWhoseLogCannotBeWrittenSaysSoAndDoesNotPass)
{
    if (!MountFullVolume())
        GTEST_SKIP() << "cannot mount a small volume here";
    const QString FullLog = Full + "/task.log";
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    ASSERT_EQ(Run({"-force", BackupTask(Path("backup.log"))}), 0) << Output.toStdString();
    const QString backup = Path("backup.buj");

    TRestoreTask restore;
    restore.PrepareFromBackupTask(backup);
    restore.Origin = false;
    restore.DestDir = Path("tgt");
    restore.ProtMode = 3;
    restore.TaskLogName = FullLog;
    ASSERT_TRUE(restore.SaveTask(Path("restore.rsj")));
    TVerifyTask verify;
    verify.PrepareFromBackupTask(backup);
    verify.Origin = false;
    verify.DestDir = Path("src");
    verify.ProtMode = 3;
    verify.TaskLogName = FullLog;
    ASSERT_TRUE(verify.SaveTask(Path("verify.vfj")));
    TCleanupTask cleanup;
    cleanup.PrepareFromBackupTask(backup);
    cleanup.AgeMode = amDays;
    cleanup.TimeCount = 30;
    cleanup.ProtMode = 3;
    cleanup.TaskLogName = FullLog;
    ASSERT_TRUE(cleanup.SaveCleanupTask(Path("cleanup.cuj")));

    const struct
    {
        const char *Name;
        QStringList Args;
    } runs[] = {
        {"backup", {"-force", BackupTask(FullLog)}},
        {"restore", {"-restore", Path("restore.rsj")}},
        {"verify", {"-verify", Path("verify.vfj")}},
        {"cleanup", {"-clean", Path("cleanup.cuj")}},
    };
    for (const auto &r : runs) {
        SCOPED_TRACE(r.Name);
        EXPECT_EQ(Run(r.Args), 4) << Output.toStdString();
        EXPECT_TRUE(Output.contains("Error writing \"" + FullLog + "\"")) << Output.toStdString();
    }
    // What the runs did stands: the restore brought the file back.
    EXPECT_EQ(vxtest::ReadFile(Path("tgt/a.txt")), "alpha");
}

} // namespace
