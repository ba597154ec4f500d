// The folder picker's list of files read again after a change in a folder
// of many files: one file made and one removed, or every tenth file
// replaced, then Refresh. Target: linear in the files, well under a second
// for 100,000.
//
//   vx_bench --benchmark_filter=FolderModel
#include "bench/BenchApp.h"
#include "controls/FolderModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void Touch(const QString &Path)
{
    QFile F(Path);
    F.open(QIODevice::WriteOnly);
}

QString FileName(int I)
{
    return QStringLiteral("file%1.dat").arg(I, 6, 10, QLatin1Char('0'));
}

// Range(0): files; Range(1): every how many-th file changes (0: one made,
// one removed).
void BM_FolderModelRefresh(benchmark::State &State)
{
    BenchApp();
    const int Files = int(State.range(0));
    const int Every = int(State.range(1));
    QTemporaryDir Dir;
    for (int i = 0; i < Files; ++i)
        Touch(Dir.filePath(FileName(i)));
    TFolderModel Model(TFolderModel::fkFiles);
    Model.SetFolder(Dir.path());
    bool Odd = false;
    for (auto _ : State) {
        State.PauseTiming();
        // Flip between two states, so each round has the same work.
        if (Every == 0) {
            QFile::remove(Dir.filePath(FileName(Odd ? Files : Files / 2)));
            Touch(Dir.filePath(FileName(Odd ? Files / 2 : Files)));
        } else {
            for (int i = 0; i < Files; i += Every) {
                QFile::remove(Dir.filePath(FileName(i) + (Odd ? "x" : "")));
                Touch(Dir.filePath(FileName(i) + (Odd ? "" : "x")));
            }
        }
        Odd = !Odd;
        State.ResumeTiming();
        Model.Refresh(QModelIndex());
        benchmark::DoNotOptimize(Model.rowCount());
    }
    State.counters["files"] = Files;
}

} // namespace

BENCHMARK(BM_FolderModelRefresh)
    ->Args({5000, 0})
    ->Args({20000, 0})
    ->Args({100000, 0})
    ->Args({20000, 10})
    ->Args({100000, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
