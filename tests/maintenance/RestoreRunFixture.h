// Restores of backups made by the backup run: a source tree is backed up
// into "dest" (method 2: the tree as it is), then a restore task file is
// written and run the way a batch start does it.
#pragma once

#include "core/seams/StatusSink.h"
#include "maintenance/RestoreRun.h"
#include "tests/engine/RunTaskFixture.h"

#include <QDirIterator>

namespace vxtest {

class RestoreRunTest : public RunBackupTest
{
protected:
    void SetUp() override
    {
        RunBackupTest::SetUp();
        Setup.DestMode = 2;
        Setup.IgnoreJunctions = false;
        MkDir("tasks");
        Base.Source = Path("dest");
        Base.DestDir = Path("out");
        Base.Overwrite = owAll;
        Base.ProtMode = 3;
        Base.TaskLogName = Path("logs/restore.log");
        SetStatusSink(&Status);
    }
    void TearDown() override
    {
        SetStatusSink(nullptr);
        RunBackupTest::TearDown();
    }

    // Makes the backup of src; fails the test when it does not end well.
    void Backup()
    {
        Dirty = true;
        ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    }
    // Backs src up in the form F (encrypted with "secret") into Dest, emptied first.
    void BackupAs(const TStoredForm &F, const QString &Dest)
    {
        QDir(Path(Dest)).removeRecursively();
        Setup.BuZiel = Path(Dest);
        Setup.cbCompress = F.Compress;
        Setup.cbZipCompress = F.Zip;
        Setup.SetEncryptMode(F.Encrypt ? 1 : 0);
        Setup.cbFixPwd = F.Encrypt;
        Setup.CryptPwd = F.Encrypt ? "secret" : "";
        Backup();
    }
    // Saves T as a restore task file and runs it; the exit state.
    int Restore(TRestoreTask &T, TInteraction Ia = iaQuiet, TBuResult *Result = nullptr)
    {
        const QString file = Path("tasks/restore.rsj");
        EXPECT_TRUE(T.SaveTask(file));
        Sink.RunControl().Reset();
        TRestoreTask task;
        TRestoreRun run(task);
        run.Seams = RunSeams;
        run.FtpPiece = FtpPiece;
        const TBuResult r = run.StartRestore(file, 0, 0, Ia);
        if (Result)
            *Result = r;
        Counters = run.Counters;
        LastMail = run.MailLines;
        return TaskErrorStatus;
    }
    QStringList RestoreLog() { return LogLines(Path("logs/restore.log")); }
    bool RestoreLogHas(const QString &Text) { return !RestoreLog().filter(Text).isEmpty(); }
    // Staging files left in Dir and below.
    QStringList StagingLeft(const QString &Dir)
    {
        QStringList left;
        QDirIterator it(Dir, {".*.tmp"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            left.append(it.next());
        return left;
    }

    TRestoreTask Base;
    TRestoreRunSeams RunSeams;
    int FtpPiece = TRestoreRun::FtpWalkPiece;
    TRestoreCounters Counters;
    QStringList LastMail;
    THeadlessStatusSink Status;
};

} // namespace vxtest
