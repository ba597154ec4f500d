// The backup worker on one 256 MB file beside the standard tools on the
// same file: plain copy vs cp, gzip vs gzip -6, AES-256 vs openssl enc
// -aes-256-ctr. Each iteration times both; "vs_tool" is our time divided by
// the tool's (1.0 = as fast). Targets: copy within 1.1, gzip within 1.2.
//
//   vx_bench --benchmark_filter=SingleFile
#include "core/transfer/AesLib.h"
#include "core/transfer/WinCopyThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <unistd.h>

namespace {

constexpr qint64 FileSize = 256 * 1024 * 1024;
constexpr int TaskBufSize = 1024 * 1024;

// The worker reports progress to its owner's event loop, as in a run.
QCoreApplication &App()
{
    static int argc = 1;
    static char name[] = "vx_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    return *app;
}

struct TBenchFiles
{
    QTemporaryDir Dir;
    QString Source;

    TBenchFiles()
    {
        Source = Dir.filePath("source.bin");
        // Text-like runs and noise: deflate gets it to about half.
        QFile f(Source);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        std::uint32_t x = 12345;
        for (qint64 done = 0; done < FileSize; done += block.size()) {
            for (qsizetype i = 0; i < block.size(); ++i) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                block[i] = (x & 0x100) ? char('a' + (i / 7) % 26) : char(x & 0xFF);
            }
            f.write(block);
        }
    }
    QString Path(const char *Name) const { return Dir.filePath(QString::fromLatin1(Name)); }
};

TBenchFiles &Files()
{
    static TBenchFiles files;
    return files;
}

// No old output and no write-back of earlier runs in the measurement.
void Settle(const QString &Dest)
{
    QFile::remove(Dest);
    ::sync();
}

double RunWorker(TCopyOptions Options, const std::shared_ptr<TEncryption> &Enc, const QString &Dest)
{
    Settle(Dest);
    TWinCopyThread t(Files().Source, Dest, Enc, Options, TaskBufSize);
    qint64 reported = 0;
    if (qEnvironmentVariableIsSet("VX_BENCH_NO_PROGRESS") == false)
        t.SetOnProgress([&](TFileAction, qint64 ACount, bool) { reported = ACount; });
    QElapsedTimer clock;
    clock.start();
    t.Start();
    t.WaitUntilDone();
    const double secs = clock.nsecsElapsed() / 1e9;
    if (t.ErrorWord())
        qFatal("worker failed: %x %s", t.ErrorWord(), qPrintable(t.SysErrMsg()));
    benchmark::DoNotOptimize(reported);
    return secs;
}

double RunTool(const QString &Program, const QStringList &Args, const QString &Dest, const QString &StdOut = {})
{
    Settle(Dest);
    QProcess p;
    if (!StdOut.isEmpty())
        p.setStandardOutputFile(StdOut);
    QElapsedTimer clock;
    clock.start();
    p.start(Program, Args);
    p.waitForFinished(-1);
    const double secs = clock.nsecsElapsed() / 1e9;
    if (p.exitCode() != 0)
        qFatal("%s failed", qPrintable(Program));
    return secs;
}

// Our time is the measurement; the tool's goes into the ratio.
void Measure(benchmark::State &State, const std::function<double()> &Ours, const std::function<double()> &Tool)
{
    App();
    Files();
    double ours = 0, tool = 0;
    for (auto _ : State) {
        const double t = Ours();
        State.SetIterationTime(t);
        ours += t;
        tool += Tool();
    }
    State.SetBytesProcessed(State.iterations() * FileSize);
    State.counters["vs_tool"] = ours / tool;
    State.counters["tool_MB/s"] = double(State.iterations() * FileSize) / 1e6 / tool;
}

// Shared hosts are noisy: the best of the repetitions says most about the
// code, the median about a typical run.
void Configure(benchmark::internal::Benchmark *B)
{
    B->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
    B->ComputeStatistics("min", [](const std::vector<double> &V) { return *std::min_element(V.begin(), V.end()); });
}

void BM_SingleFileCopyVsCp(benchmark::State &State)
{
    const QString dst = Files().Path("copy.out");
    Measure(State, [&] { return RunWorker({}, nullptr, dst); },
            [&] { return RunTool("cp", {Files().Source, dst}, dst); });
}
BENCHMARK(BM_SingleFileCopyVsCp)->Apply(Configure);

void BM_SingleFileGzipVsGzip6(benchmark::State &State)
{
    const QString dst = Files().Path("gzip.out");
    Measure(State, [&] { return RunWorker({coCompress}, nullptr, dst); },
            [&] { return RunTool("gzip", {"-6", "-c", Files().Source}, dst, dst); });
}
BENCHMARK(BM_SingleFileGzipVsGzip6)->Apply(Configure);

void BM_SingleFileAes256VsOpenSsl(benchmark::State &State)
{
    const QString dst = Files().Path("enc.out");
    auto enc = std::make_shared<TEncryption>("benchmark password", 3, TaskBufSize);
    // openssl without key derivation and MAC: the cipher alone.
    Measure(State, [&] { return RunWorker({}, enc, dst); },
            [&] {
                return RunTool("openssl",
                               {"enc", "-aes-256-ctr", "-K", QString(64, '1'), "-iv", QString(32, '0'), "-in",
                                Files().Source, "-out", dst},
                               dst);
            });
}
BENCHMARK(BM_SingleFileAes256VsOpenSsl)->Apply(Configure);

} // namespace
