// The device window with one folder of many files on a stand-in phone:
// reading the device (the walk lists every object) and showing the folder's
// files in the list, sorted. Target: 100,000 files listed in about a second.
//
//   vx_bench --benchmark_filter=DeviceFiles
#include "bench/BenchApp.h"
#include "devices/DeviceMainForm.h"

#include "platform/FolderDevices.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A stand-in phone with Files small files in "Internal storage/DCIM".
struct TPhone
{
    explicit TPhone(int Files)
    {
        const QString dcim = Dir.filePath(QStringLiteral("Phone/Internal storage/DCIM"));
        QDir().mkpath(dcim);
        for (int i = 0; i < Files; ++i) {
            QFile f(QStringLiteral("%1/IMG_%2.jpg").arg(dcim).arg(i, 6, 10, QLatin1Char('0')));
            if (f.open(QIODevice::WriteOnly))
                f.write("jpeg");
        }
        SetPortableDeviceBackend(std::make_shared<TFolderDeviceBackend>(Dir.path()));
    }
    ~TPhone() { SetPortableDeviceBackend(nullptr); }
    QTemporaryDir Dir;
};

void DeviceFilesShown(benchmark::State &State)
{
    BenchApp();
    TPhone phone(int(State.range(0)));
    TDeviceMainForm form(phone.Dir.path(), phone.Dir.path(), phone.Dir.filePath(QStringLiteral("Moblorix.ini")));
    QElapsedTimer clock;
    qint64 reading = 0, showing = 0;
    for (auto _ : State) {
        clock.start();
        form.LoadDeviceList(QString());
        form.SelectDevice(0);
        reading += clock.restart();
        const int folder =
            form.Main.Device()->Content()->GetObjectIndexByPath(QStringLiteral("Internal storage/DCIM"));
        form.ShowFiles(folder);
        showing += clock.elapsed();
        if (form.lvFiles->topLevelItemCount() != State.range(0))
            State.SkipWithError("not every file is listed");
    }
    // Milliseconds of each step, per pass.
    State.counters["read_ms"] = benchmark::Counter(double(reading), benchmark::Counter::kAvgIterations);
    State.counters["show_ms"] = benchmark::Counter(double(showing), benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(DeviceFilesShown)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
