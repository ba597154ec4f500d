// A backup run over a source tree in a temporary folder: the task, its log,
// one source folder entry and the run, with a recording progress sink and
// helpers to run the directory processor and read what it wrote.
#pragma once

#include "core/transfer/ExtFileTools.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/ProgressSink.h"
#include "core/transfer/WinCopyThread.h"
#include "engine/run/BackupRun.h"
#include "engine/task/BuTask.h"
#include "tests/engine/TaskLogFixture.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace vxtest {

// Keeps the status lines and the speeds shown.
class TRecordingSink : public THeadlessProgressSink
{
public:
    void SetSpeed(const QString &ASpeed) override { Speeds.append(ASpeed); }
    void WriteStatus(int Index, const QString &AText) override { Status[Index == 2 ? 1 : 0] = AText; }
    QStringList Speeds;
    QString Status[2];
};

// Answers every question with Answer and keeps the texts.
class TAnsweringHandler : public TMessageHandler
{
public:
    TModalResult ShowMsgDialog(QPoint, const QString &Text, int, TMsgDialogType, TMsgDlgBtn,
                               TDefaultMonitor) override
    {
        Questions.append(Text);
        return Answers.isEmpty() ? mrCancel : Answers.takeFirst();
    }
    int ShowTimedMessageDialog(const QString &, const QString &Msg, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn,
                               QPoint, int, TDefaultMonitor) override
    {
        Questions.append(Msg);
        return Answers.isEmpty() ? mrCancel : Answers.takeFirst();
    }
    int ShowSelectDialog(QPoint, const QString &, const QString &Msg, TMsgDlgType, TFontStyles,
                         const QStringList &, const QString &, int, int, const QString &) override
    {
        Questions.append(Msg);
        return Answers.isEmpty() ? SelectCancelled : Answers.takeFirst();
    }
    QStringList Questions;
    QList<TModalResult> Answers;
};

// A worker that does what Work says instead of copying (it may wait for its
// cancel flag), then ends with Result.
class TScriptedWorker : public TWinCopyThread
{
public:
    using TWinCopyThread::TWinCopyThread;
    std::function<int(TScriptedWorker &)> Work;
    bool Cancelled() const { return IsCanceled(); }
    void Report(TFileAction Action, qint64 Count) { DoProgress(Action, Count, true); }

protected:
    void Execute() override { Finish(Work ? Work(*this) : 0); }
};

// The run with a replaceable worker: Worker, when set, makes the workers.
class TTestRun : public TBackupRun
{
public:
    using TBackupRun::TBackupRun;
    std::function<std::unique_ptr<TCopyThread>(const TCopyProps &, TCopyOptions)> Worker;
    int WorkersMade = 0;
    QStringList Copied; // source names of the copies started

protected:
    std::unique_ptr<TCopyThread> NewCopyThread(const TCopyProps &Props, TCopyOptions Options) override
    {
        ++WorkersMade;
        Copied.append(Props.SName);
        return Worker ? Worker(Props, Options) : TBackupRun::NewCopyThread(Props, Options);
    }
    bool CopyInline(const TCopyProps &Props) const override { return !Worker && TBackupRun::CopyInline(Props); }
};

class BackupRunTest : public TaskLogTest
{
protected:
    void SetUp() override
    {
        TaskLogTest::SetUp();
        SetProgressSink(&Sink);
        DelTemp = true;
        Task.DirList.clear();
        Task.IgnoreJunctions = false;
        Task.DstIgnore = 0;
        Task.cbCreationTime = false;
        Task.CopyTimeout = 0;
        Task.StartTime = Now();
        ASSERT_EQ(Task.OpenLogFile(3 | LogErrorSummary, "run.log", false), 0);
        MkDir("src");
        MkDir("dest");
    }
    void TearDown() override
    {
        Run.reset();
        SetProgressSink(nullptr);
        SetMessageHandler(nullptr);
        TWorkerThread::WaitForAbandonedThreads(5000);
        TaskLogTest::TearDown();
    }

    // A new run (InitRun done) for the next pass.
    TTestRun &NewRun()
    {
        Run = std::make_unique<TTestRun>(Task);
        Run->InitRun();
        Run->BaseDir = Path("dest");
        Run->CurDir = Path("dest");
        Run->SourceType = fsExt4;
        return *Run;
    }
    // One pass of the directory processor over src into dest.
    TDirCounters Backup(bool Interactive = false)
    {
        if (!Run)
            NewRun();
        Entry.SPath = Path("src");
        TDirCounters n;
        Run->ProcessDirectory(Path("src"), Path("dest"), QString(), QString(), QStringList(), TFileTimestamps(), 0,
                              false, Interactive, n, Entry);
        return n;
    }
    QStringList Lines()
    {
        Task.FlushLogFile(0);
        return LogLines(Path("logs/run.log"));
    }
    // The log lines that contain Text.
    QStringList LinesWith(const QString &Text)
    {
        return Lines().filter(Text);
    }
    // Every file below Rel, relative to it, sorted.
    QStringList Files(const QString &Rel)
    {
        QStringList files;
        Collect(Path(Rel), QString(), files);
        files.sort();
        return files;
    }

    TRecordingSink Sink;
    TBuTask Task;
    TExtensionList Entry{TTimePeriod(), sdmNormal};
    std::unique_ptr<TTestRun> Run;

private:
    static void Collect(const QString &Dir, const QString &Rel, QStringList &Files)
    {
        const QFileInfoList entries =
            QDir(Dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &e : entries) {
            const QString rel = Rel.isEmpty() ? e.fileName() : Rel + QLatin1Char('/') + e.fileName();
            if (e.isDir() && !e.isSymLink())
                Collect(e.filePath(), rel, Files);
            else
                Files.append(rel);
        }
    }
};

} // namespace vxtest
