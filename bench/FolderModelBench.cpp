// The folder picker's list of files read again after a change in a folder
// of many files: one file made and one removed, or every tenth file
// replaced (scattered: each a run of its own), then Refresh; with or
// without a shown view of the list, which pays for every signal of the
// change. Target: linear in files and changes, well under a second for
// 100,000 files.
//
//   vx_bench --benchmark_filter=FolderModel
#include "bench/BenchApp.h"
#include "controls/FolderModel.h"

#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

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
// one removed); Range(2): 1 with a shown view of the list.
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
    std::unique_ptr<QListView> View;
    if (State.range(2) != 0) {
        View = std::make_unique<QListView>();
        View->setModel(&Model);
        View->resize(400, 600);
        View->show();
        QCoreApplication::processEvents();
    }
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
        // The view lays its rows out again.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(Model.rowCount());
    }
    State.counters["files"] = Files;
}

} // namespace

BENCHMARK(BM_FolderModelRefresh)
    ->Args({5000, 0, 0})
    ->Args({20000, 0, 0})
    ->Args({100000, 0, 0})
    ->Args({20000, 10, 0})
    ->Args({100000, 10, 0})
    ->Args({20000, 10, 1})
    ->Args({100000, 10, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
