// A descriptor that is readable while a run is cancelled: a thread that
// waits for something else (a server's reply) waits for it beside that, so
// a cancel ends the wait at once instead of at its next look.
#pragma once

// Readable from RaiseRunCancel until ClearRunCancel; -1 where the system
// gives none (waits then see the cancel only when they look).
int RunCancelFd();
// Any thread.
void RaiseRunCancel();
void ClearRunCancel();
