#include "maintenance/WorkerWait.h"

#include "core/seams/ProgressSink.h"
#include "core/transfer/ExtFileTools.h"

namespace {

constexpr int PollMs = 100;

} // namespace

int RunWorkerToEnd(TCopyThread &Worker, QString &ErrMsg, qint64 Size)
{
    TProgressSink *sink = GetProgressSink();
    Worker.SetOnProgress(sink->ProgressEvent());
    TRunControl &control = sink->RunControl();
    if (Size >= 0 && Size <= InlineWorkSize && !control.Canceled() && !control.Paused()) {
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
    ErrMsg = Worker.ErrorWord() != 0 ? Worker.SysErrMsg() : QString();
    return Worker.ErrorWord();
}
