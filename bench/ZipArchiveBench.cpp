// A whole-task archive of a folder tree (every folder and file, deflate level
// 6), as the backup run writes it. The tree comes from VX_ZIP_BENCH_SRC, the
// archive goes to VX_ZIP_BENCH_OUT; bench/zip_archive.sh sets both and sets
// the result beside zip and 7z. The counter zip_bytes is the archive size.
#include "core/transfer/ZipWrite.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>

#include <benchmark/benchmark.h>

namespace {

constexpr int TaskBufSize = 0x80000;

void EnsureApplication()
{
    // Waiting for the zip threads needs an event loop.
    static int argc = 1;
    static char name[] = "vx_bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

void BM_ZipArchive(benchmark::State &State)
{
    const QString src = qEnvironmentVariable("VX_ZIP_BENCH_SRC");
    const QString zip = qEnvironmentVariable("VX_ZIP_BENCH_OUT", QStringLiteral("/tmp/vx-zip-bench.zip"));
    if (src.isEmpty() || !QFileInfo(src).isDir()) {
        State.SkipWithError("VX_ZIP_BENCH_SRC names no folder");
        return;
    }
    EnsureApplication();
    QStringList dirs, files;
    QDirIterator it(src, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue;
        (info.isDir() ? dirs : files) << path;
    }
    qint64 bytes = 0;
    for (auto _ : State) {
        TZipWrite z(zip, src, QByteArray(), 0, TaskBufSize);
        for (const QString &d : dirs)
            z.AddDir(d);
        for (const QString &f : files)
            z.AddFile(f, true);
        z.WriteDirectory();
    }
    bytes = QFileInfo(zip).size();
    State.counters["zip_bytes"] = static_cast<double>(bytes);
    State.counters["entries"] = static_cast<double>(dirs.size() + files.size());
}

BENCHMARK(BM_ZipArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
