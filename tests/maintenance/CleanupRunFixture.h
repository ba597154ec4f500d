// Cleanup runs of task files the way a batch start runs them, with the
// headless seams, the trash in a home of the test, and files dated days
// ago.
#pragma once

#include "core/seams/MsgDialogs.h"
#include "core/seams/ProgressSink.h"
#include "core/seams/StatusSink.h"
#include "maintenance/CleanupRun.h"
#include "tests/engine/TaskLogFixture.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>

#include <functional>

namespace vxtest {

inline constexpr std::int64_t Day = 86400;

class CleanupRunTest : public TaskLogTest
{
protected:
    void SetUp() override
    {
        TaskLogTest::SetUp();
        IniDir = Path("ini/");
        MkDir("ini");
        MkDir("dest");
        ProgSettings.SecCopySettings = {QStringLiteral("~"), QStringLiteral("_"), QStringLiteral("bak"),
                                        QStringLiteral("sync")};
        SetProgressSink(&Sink);
        SetStatusSink(&Status);
        Base = TCleanupTask(); // with the settings above
        Base.Directory = Path("dest");
        Base.AgeMode = amAll;
        Base.ProtMode = 3;
        Base.TaskLogName = Path("logs/clean.log");
        Now = QDateTime::currentSecsSinceEpoch();
        SavedData = qgetenv("XDG_DATA_HOME");
        HadData = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(Path("home/.local/share")));
        if (auto *h = dynamic_cast<THeadlessMessageHandler *>(GetMessageHandler()))
            h->ClearRecords();
    }
    void TearDown() override
    {
        if (HadData)
            qputenv("XDG_DATA_HOME", SavedData);
        else
            qunsetenv("XDG_DATA_HOME");
        SetStatusSink(nullptr);
        SetProgressSink(nullptr);
        TaskLogTest::TearDown();
    }

    // A file Rel written Days days ago (a little later in that day's time).
    void Old(const QString &Rel, double Days, const QByteArray &Data = "data")
    {
        Write(Rel, Data);
        SetMTime(Rel, time_t(Now - std::int64_t(Days * Day)));
    }
    // Saves T as a cleanup task file and runs it; the exit state.
    int Clean(TCleanupTask &T, TInteraction Ia = iaQuiet, TBuResult *Result = nullptr)
    {
        const QString file = Path("tasks/clean.cuj");
        EXPECT_TRUE(T.SaveCleanupTask(file));
        return CleanFile(file, Ia, Result);
    }
    // Runs the cleanup task file File; the exit state.
    int CleanFile(const QString &file, TInteraction Ia = iaQuiet, TBuResult *Result = nullptr)
    {
        Sink.RunControl().Reset();
        TCleanupTask task;
        TCleanupRun run(task);
        run.Seams = Seams;
        if (PrepareRun)
            PrepareRun(run);
        const TBuResult r = run.StartClean(file, 0, 0, Ia);
        if (Result)
            *Result = r;
        Counters = run.Counters;
        return TaskErrorStatus;
    }
    QStringList CleanLog() { return LogLines(Path("logs/clean.log")); }
    bool LogHas(const QString &Text) { return !CleanLog().filter(Text).isEmpty(); }
    // Every file and link below Rel, relative to it, sorted.
    QStringList FilesBelow(const QString &Rel)
    {
        QStringList files;
        QDirIterator it(Path(Rel), QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next().mid(Path(Rel).size() + 1));
        files.sort();
        return files;
    }
    // The files of Before no longer below Rel.
    QStringList Gone(const QString &Rel, const QStringList &Before)
    {
        QStringList gone;
        const QStringList now = FilesBelow(Rel);
        for (const QString &f : Before)
            if (!now.contains(f))
                gone.append(f);
        return gone;
    }
    QStringList Messages()
    {
        QStringList texts;
        if (auto *h = dynamic_cast<THeadlessMessageHandler *>(GetMessageHandler()))
            for (const TMessageRecord &r : h->Records())
                texts.append(r.Text);
        return texts;
    }

    TCleanupTask Base;
    TCleanupRunSeams Seams;
    std::function<void(TCleanupRun &)> PrepareRun;
    TCleanupCounters Counters;
    THeadlessProgressSink Sink;
    THeadlessStatusSink Status;
    std::int64_t Now = 0;
    QByteArray SavedData;
    bool HadData = false;
};

} // namespace vxtest
