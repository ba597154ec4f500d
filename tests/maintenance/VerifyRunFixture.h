// Verify runs of backups made by the backup run: a source tree is backed
// up into "dest" (method 2: the tree as it is), then a verify task file is
// written and run the way a batch start does it.
#pragma once

#include "maintenance/VerifyRun.h"
#include "tests/engine/RunTaskFixture.h"

namespace vxtest {

class VerifyRunTest : public RunBackupTest
{
protected:
    void SetUp() override
    {
        RunBackupTest::SetUp();
        Setup.DestMode = 2;
        Base.Source = Path("dest");
        Base.Origin = false;
        Base.DestDir = Path("src");
        Base.ProtMode = 3;
        Base.TaskLogName = Path("logs/verify.log");
    }

    // Makes the backup of src; fails the test when it does not end well.
    void Backup()
    {
        Dirty = true;
        Sink.RunControl().Reset();
        ASSERT_EQ(RunTask(), 0) << Log().join('\n').toStdString();
    }
    // Saves T as a verify task file and runs it; the exit state.
    int Verify(const TVerifyTask &T, TInteraction Ia = iaQuiet, TBuResult *Result = nullptr)
    {
        const QString file = Path("tasks/verify.vfj");
        TVerifyTask saved = T;
        EXPECT_TRUE(saved.SaveTask(file));
        QFile::remove(Path("logs/verify.log"));
        Sink.RunControl().Reset();
        const TBuResult r = RunVerifyTask(file, 3, 0, Ia, 0, RunSeams);
        if (Result)
            *Result = r;
        return TaskErrorStatus;
    }
    // The task the preparation from the backup task makes.
    TVerifyTask Prepared()
    {
        TVerifyTask t;
        t.PrepareFromBackupTask(Path("tasks/task.buj"));
        t.ProtMode = 3;
        t.TaskLogName = Path("logs/verify.log");
        return t;
    }
    // The zip archives in dest and below, sorted.
    QStringList Archives()
    {
        QStringList found;
        QDirIterator it(Path("dest"), {"*.zip"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        found.sort();
        return found;
    }
    QStringList VerifyLog() { return LogLines(Path("logs/verify.log")); }
    bool VerifyLogHas(const QString &Text) { return !VerifyLog().filter(Text).isEmpty(); }
    std::string VerifyLogText() { return VerifyLog().join('\n').toStdString(); }
    // Flips one byte in the middle of the file.
    void Flip(const QString &Rel)
    {
        QByteArray data = ReadFile(Path(Rel));
        ASSERT_GT(data.size(), 0);
        data[data.size() / 2] = char(data[data.size() / 2] ^ 0x01);
        WriteFile(Path(Rel), data);
    }

    TVerifyTask Base;
    TVerifyRunSeams RunSeams;
};

class VerifyFormsTest : public VerifyRunTest
{
protected:
    void SetUp() override
    {
        VerifyRunTest::SetUp();
        Write("src/big.txt", vxtest::RandomBytes(200000, 3));
        MkDir("src/odd dir");
        Write("src/odd dir/new\nline.txt", "line");
    }
    void BackupAs(const TStoredForm &F)
    {
        QDir(Path("dest")).removeRecursively();
        Setup.cbCompress = F.Compress;
        Setup.cbZipCompress = F.Zip;
        Setup.SetEncryptMode(F.Encrypt ? 1 : 0);
        Setup.cbFixPwd = F.Encrypt;
        Setup.CryptPwd = F.Encrypt ? "secret" : "";
        Backup();
    }
};

} // namespace vxtest
