// The wait of a restore, verify or cleanup run for its worker: the run's
// pause and cancel requests reach the worker while it works.
#pragma once

#include <QString>

class TCopyThread;
class TExtFtp;

// Files up to this size are done in the run's own thread (RunWorkerToEnd
// with their size): a thread per small file cost more than the file.
constexpr qint64 InlineWorkSize = 256 * 1024;

// Starts Worker with the progress sink's progress event, waits for its end
// (pausing and cancelling it as the progress sink's run control asks) and
// returns its error word; ErrMsg its system error text when it failed.
// Size: the bytes the worker reads (-1 unknown); up to InlineWorkSize, and
// with the run neither paused nor cancelled, the work runs in the calling
// thread, which the run checks again before its next file.
int RunWorkerToEnd(TCopyThread &Worker, QString &ErrMsg, qint64 Size = -1);

// RunWorkerToEnd of a worker that transfers through Ftp. Done in the
// calling thread (as there), the run's events are served and a cancel ends
// the transfer while the server is waited for, so a server that holds a
// reply back holds no cancel; the work is not paused within the file.
int RunFtpWorkerToEnd(TCopyThread &Worker, TExtFtp &Ftp, QString &ErrMsg, qint64 Size);
