// The wait of a restore, verify or cleanup run for its worker: the run's
// pause and cancel requests reach the worker while it works.
#pragma once

#include <QString>

class TCopyThread;

// Starts Worker with the progress sink's progress event, waits for its end
// (pausing and cancelling it as the progress sink's run control asks) and
// returns its error word; ErrMsg its system error text when it failed.
int RunWorkerToEnd(TCopyThread &Worker, QString &ErrMsg);
