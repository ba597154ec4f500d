// Loading a backup task with many source folders: the whole file read,
// every [DirNNN] section looked up and every folder's volume checked.
// Target: 10,000 folders in well under a second.
//
//   vx_bench --benchmark_filter=TaskLoad
#include "engine/task/BuTask.h"

#include "core/settings/BuConsts.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/StatusSink.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// A task file (UTF-16LE with its mark, as the program writes it) with
// Folders source folders, each on an existing folder of its own.
QString WriteTask(const QTemporaryDir &Dir, int Folders)
{
    QString text = QStringLiteral("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n[Global]\r\nDestination=%1/dest\r\nDirCount=%2\r\n")
                       .arg(Dir.path())
                       .arg(Folders);
    for (int i = 0; i < Folders; ++i) {
        const QString src = QStringLiteral("%1/src/f%2").arg(Dir.path()).arg(i);
        QDir().mkpath(src);
        text += QStringLiteral("\r\n[Dir%1]\r\nEnabled=1\r\nSource=%2\r\nVolume=\r\nFileMode=0\r\nRegular=0\r\n"
                               "FilterMode=0\r\nFilter=*\r\nTimeMode=0\r\nDays=1\r\nSizeMode=0\r\nMinSize=0\r\n"
                               "MaxSize=0\r\nAttributes=0\r\nFileCount=12\r\nByteCountH=0\r\nByteCountL=4096\r\n"
                               "SyncCount=0\r\nBackupMode=1\r\nExclude=tmp,bak\r\nDirFilter=\r\nIncludeDirs=0\r\n"
                               "SubCount=0\r\n")
                    .arg(i, 3, 10, QLatin1Char('0'))
                    .arg(src);
    }
    const QString path = Dir.path() + QStringLiteral("/many.buj");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write("\xFF\xFE", 2);
        f.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    }
    return path;
}

void BM_TaskLoad(benchmark::State &State)
{
    DefaultSettings(ProgSettings, QDir::tempPath(), QStringLiteral("Drv?"));
    THeadlessMessageHandler messages;
    THeadlessStatusSink status;
    SetMessageHandler(&messages);
    SetStatusSink(&status);
    QTemporaryDir dir;
    const QString file = WriteTask(dir, int(State.range(0)));
    for (auto _ : State) {
        TBuTask task;
        if (!task.LoadTaskFile(file, true, iaQuiet) || task.DirList.size() != size_t(State.range(0)))
            State.SkipWithError("the task did not load");
    }
    SetMessageHandler(nullptr);
    SetStatusSink(nullptr);
}

} // namespace

BENCHMARK(BM_TaskLoad)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
