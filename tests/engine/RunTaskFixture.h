// Whole runs of task files over a source tree: a task is written to a task
// file, then loaded and run the way a batch start does it.
#pragma once

#include "core/seams/ProgressSink.h"
#include "core/seams/SecretPrompt.h"
#include "engine/run/BackupRun.h"
#include "engine/task/BuTask.h"
#include "tests/engine/TaskLogFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace vxtest {

// Backups of src in the stored forms of separate files.
struct TStoredForm
{
    const char *Name;
    bool Compress, Zip, Encrypt;
    const char *Stored; // the stored name of big.txt
};
inline const TStoredForm StoredForms[] = {
    {"plain", false, false, false, "big.txt"},     {"gzip", true, false, false, "big.txt.gz"},
    {"gzip+AES", true, false, true, "big.txt.gze"}, {"encrypted", false, false, true, "big.txt.enc"},
    {"single-file zip", true, true, false, "big.txt.zip"},
};

class RunBackupTest : public TaskLogTest
{
protected:
    void SetUp() override
    {
        TaskLogTest::SetUp();
        IniDir = Path("ini/");
        MkDir("ini");
        MkDir("temp");
        MkDir("src/sub");
        Write("src/a.txt", "alpha");
        Write("src/sub/b.txt", "bravo bravo");
        SetProgressSink(&Sink);
        Setup.BuZiel = Path("dest");
        Setup.TaskProtMode = 3;
        Setup.TaskLogName = QStringLiteral("run.log");
        Setup.DestMode = 1;
        AddSource(Path("src"));
    }
    void TearDown() override
    {
        SetProgressSink(nullptr);
        SetSecretPrompt(nullptr);
        TaskLogTest::TearDown();
    }

    void AddSource(const QString &Dir)
    {
        auto entry = std::make_unique<TExtensionList>(TTimePeriod(), sdmNormal);
        entry->SPath = Dir;
        entry->VPath = Dir;
        Setup.DirList.push_back(std::move(entry));
    }
    void SetSource(const QString &Dir)
    {
        Setup.DirList.front()->SPath = Setup.DirList.front()->VPath = Dir;
        Dirty = true;
    }
    // Saves Setup as the task file and runs it; the exit state of the run.
    int RunTask(int SpecMode = 0, TBuResult *Result = nullptr)
    {
        const QString file = Path("tasks/task.buj");
        if (!QFileInfo::exists(file) || Dirty) {
            EXPECT_TRUE(Setup.SaveTaskFile(file));
            Dirty = false;
        }
        TaskErrorStatus = 0;
        TBuTask task;
        task.SpecMode = SpecMode;
        if (PrepareTask)
            PrepareTask(task);
        TBackupRun run(task);
        if (PrepareRun)
            PrepareRun(run);
        const TBuResult r = run.DoBackupJob(0, IaMode, QThread::NormalPriority, file);
        if (Result)
            *Result = r;
        LastMail = run.MailLines;
        return TaskErrorStatus;
    }
    // Where method 1 keeps the copy of src/Rel.
    QString Copy(const QString &Rel) { return Path("dest") + Path("src/" + Rel); }
    QStringList Log() { return LogLines(Path("logs/run.log")); }
    bool LogHas(const QString &Text) { return !Log().filter(Text).isEmpty(); }
    // Every entry below Dir with its content ("<dir>" for a folder), to
    // compare states.
    static QMap<QString, QByteArray> Snapshot(const QString &Dir)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(Dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            files.insert(f, QFileInfo(f).isDir() ? QByteArray("<dir>") : ReadFile(f));
        }
        return files;
    }
    // The run counter stored in the task file.
    int StoredCount()
    {
        TBuTask t;
        EXPECT_TRUE(t.LoadTaskFile(Path("tasks/task.buj"), true, iaQuiet));
        return t.BackupCount;
    }

    // Called on the task of each run before it is loaded.
    std::function<void(TBuTask &)> PrepareTask;
    // Called on each run before it starts.
    std::function<void(TBackupRun &)> PrepareRun;
    TInteraction IaMode = iaQuiet;
    THeadlessProgressSink Sink;
    TBuTask Setup;
    bool Dirty = true;
    QStringList LastMail;
};

} // namespace vxtest
