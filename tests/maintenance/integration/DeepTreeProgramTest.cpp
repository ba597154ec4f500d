// The built program Voskarex with a source tree nested deeper than a walk
// of a server went before: what the backup uploads, the restore, verify and
// synchronised cleanup from that server reach, as they do locally.
#include "maintenance/CleanupTask.h"
#include "maintenance/RestoreTask.h"
#include "maintenance/VerifyTask.h"
#include "tests/maintenance/TaskFtpServer.h"
#include "tests/maintenance/VoskarexProgramFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Deeper than the 256 levels a server walk once stopped at.
constexpr int Levels = 300;

class DeepTreeProgramTest : public vxtest::VoskarexProgramTest
{
protected:
    DeepTreeProgramTest() : VoskarexProgramTest("deep-tree") {}

    // The path of level N below the source ("d0/d1/.../").
    static QString LevelPath(int N)
    {
        QString path;
        for (int i = 0; i < N; ++i)
            path += QStringLiteral("d%1/").arg(i % 10);
        return path;
    }
    QString Log(const char *Name) const { return LogOf(QString::fromLatin1(Name)); }
};

TEST_F(DeepTreeProgramTest, RestoreVerifyAndCleanupFromAServerReachWhatTheBackupUploaded)
{
    const QStringList files = {"top.txt", LevelPath(Levels / 2) + "middle.txt", LevelPath(Levels) + "bottom.txt",
                               LevelPath(Levels) + "gone.txt"};
    for (const QString &rel : files)
        vxtest::WriteFile(Path("src/" + rel), rel.toUtf8());
    ASSERT_TRUE(QDir().mkpath(Path("served")));
    vxtest::TTaskFtpServer ftp;
    ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), {"--anonymous", "--shape", "full"}));
    const QString backup = FtpBackupTask(ftp.Server->Port());
    ASSERT_EQ(Run({"-force", backup}), 0) << Output.toStdString() << Log("backup").toStdString();
    for (const QString &rel : files)
        ASSERT_TRUE(QFileInfo::exists(Path("served/bak/" + rel))) << rel.toStdString();

    TRestoreTask restore;
    restore.PrepareFromBackupTask(backup);
    restore.Origin = false;
    restore.DestDir = Path("tgt");
    restore.ProtMode = 3;
    restore.TaskLogName = Path("restore.log");
    ASSERT_TRUE(restore.SaveTask(Path("restore.rsj")));
    EXPECT_EQ(Run({"-restore", Path("restore.rsj")}), 0) << Output.toStdString() << Log("restore").toStdString();
    for (const QString &rel : files)
        EXPECT_EQ(vxtest::ReadFile(Path("tgt/" + rel)), rel.toUtf8()) << rel.toStdString();

    TVerifyTask verify;
    verify.PrepareFromBackupTask(backup);
    verify.Origin = false;
    verify.DestDir = Path("src");
    verify.ProtMode = 3;
    verify.TaskLogName = Path("verify.log");
    ASSERT_TRUE(verify.SaveTask(Path("verify.vfj")));
    EXPECT_EQ(Run({"-verify", Path("verify.vfj")}), 0) << Output.toStdString() << Log("verify").toStdString();
    EXPECT_TRUE(Log("verify").contains(QStringLiteral("Status: OK (%1 files verified").arg(files.size())))
        << Log("verify").toStdString();

    // The copy of the removed file goes, from the deepest folder; the rest stays.
    ASSERT_TRUE(QFile::remove(Path("src/" + files.last())));
    TCleanupTask cleanup;
    cleanup.PrepareFromBackupTask(backup);
    SaveSyncedCleanup(cleanup, csFolder);
    EXPECT_EQ(Run({"-clean", Path("cleanup.cuj")}), 0) << Output.toStdString() << Log("cleanup").toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("served/bak/" + files.last()))) << Log("cleanup").toStdString();
    for (const QString &rel : files.mid(0, files.size() - 1))
        EXPECT_TRUE(QFileInfo::exists(Path("served/bak/" + rel))) << rel.toStdString();
}

} // namespace
