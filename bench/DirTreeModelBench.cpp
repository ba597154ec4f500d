// The subfolder tree of the task window on a source folder of many
// subfolders, some of them tagged: its first level read (Build), and one
// subfolder tagged and untagged again (ToggleMark). Each loaded folder's
// mark is looked up in the list of tagged folders.
//
//   vx_bench --benchmark_filter=DirTreeModel
#include "bench/BenchApp.h"
#include "editor/DirTreeModel.h"
#include "engine/task/ExtensionList.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QString FolderName(int I)
{
    return QStringLiteral("dir%1").arg(I, 6, 10, QLatin1Char('0'));
}

// Range(0): subfolders; Range(1): every how many-th is tagged (0: none).
struct TTree
{
    explicit TTree(const benchmark::State &State)
    {
        const int Folders = int(State.range(0));
        const int Every = int(State.range(1));
        for (int i = 0; i < Folders; ++i) {
            QDir().mkdir(Dir.filePath(FolderName(i)));
            if (Every != 0 && i % Every == 0)
                Tagged.Add(Dir.filePath(FolderName(i)));
        }
    }
    QApplication &App = BenchApp(); // before the model's mark images
    QTemporaryDir Dir;
    TSubDirList Tagged;
    TDirTreeModel Model;
};

void BM_DirTreeModelBuild(benchmark::State &State)
{
    TTree Tree(State);
    for (auto _ : State) {
        Tree.Model.Build(Tree.Dir.path(), &Tree.Tagged, false, false, false);
        benchmark::DoNotOptimize(Tree.Model.rowCount(Tree.Model.index(0, 0)));
    }
    State.counters["folders"] = double(State.range(0));
}

void BM_DirTreeModelToggle(benchmark::State &State)
{
    TTree Tree(State);
    Tree.Model.Build(Tree.Dir.path(), &Tree.Tagged, false, false, false);
    // One that is not tagged: tagged, then untagged.
    const QModelIndex Folder = Tree.Model.index(1, 0, Tree.Model.index(0, 0));
    for (auto _ : State) {
        Tree.Model.ToggleMark(Folder);
        Tree.Model.ToggleMark(Folder);
    }
    State.counters["folders"] = double(State.range(0));
}

} // namespace

BENCHMARK(BM_DirTreeModelBuild)
    ->Args({5000, 0})
    ->Args({20000, 0})
    ->Args({5000, 10})
    ->Args({20000, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_DirTreeModelToggle)
    ->Args({5000, 10})
    ->Args({20000, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
