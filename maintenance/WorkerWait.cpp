#include "maintenance/WorkerWait.h"

#include "core/seams/ProgressSink.h"
#include "core/transfer/ExtFileTools.h"
#include "net/FtpUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

constexpr int PollMs = 100;
// How often the run's events are served while a transfer done here waits
// for the server.
constexpr int PumpMs = 10;

bool RunsHere(qint64 Size, const TRunControl &Control)
{
    return Size >= 0 && Size <= InlineWorkSize && !Control.Canceled() && !Control.Paused();
}

int WorkerResult(const TCopyThread &Worker, QString &ErrMsg)
{
    ErrMsg = Worker.ErrorWord() != 0 ? Worker.SysErrMsg() : QString();
    return Worker.ErrorWord();
}

} // namespace

int RunWorkerToEnd(TCopyThread &Worker, QString &ErrMsg, qint64 Size)
{
    TProgressSink *sink = GetProgressSink();
    Worker.SetOnProgress(sink->ProgressEvent());
    TRunControl &control = sink->RunControl();
    if (RunsHere(Size, control)) {
        Worker.RunHere();
    } else {
        Worker.Start();
        bool paused = false;
        while (!Worker.WaitUntilDone(PollMs)) {
            if (control.Canceled()) {
                Worker.SetPaused(false);
                Worker.CancelThread();
            } else if (control.Paused() != paused) {
                paused = control.Paused();
                Worker.SetPaused(paused);
            }
        }
    }
    return WorkerResult(Worker, ErrMsg);
}

int RunFtpWorkerToEnd(TCopyThread &Worker, TExtFtp &Ftp, QString &ErrMsg, qint64 Size)
{
    TProgressSink *sink = GetProgressSink();
    TRunControl &control = sink->RunControl();
    if (!RunsHere(Size, control))
        return RunWorkerToEnd(Worker, ErrMsg);
    Worker.SetOnProgress(sink->ProgressEvent());
    QElapsedTimer pump;
    pump.start();
    // While the server is waited for, the window's events go on and a
    // cancel ends the transfer. A pause holds the next file.
    Ftp.SetOnWait([&] {
        if (pump.elapsed() >= PumpMs && QCoreApplication::instance()) {
            QCoreApplication::processEvents();
            pump.restart();
        }
        if (control.Canceled())
            Worker.CancelThread();
    });
    Worker.RunHere();
    Ftp.SetOnWait({});
    return WorkerResult(Worker, ErrMsg);
}
