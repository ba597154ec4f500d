// The run of backup groups: the main program started once for all ticked
// tasks of a group or once per task, its exit codes turned into messages,
// and for an unattended start (-force) the run log, the error mail and the
// end action. Windows and questions go through the message and secret
// seams, so the same run works under the window, without a display and in
// tests.
#pragma once

#include "core/sys/WinExecute.h"
#include "starter/StarterCmdLine.h"
#include "starter/StarterSettings.h"

#include <QString>
#include <QStringList>

#include <functional>

// ---- Rules (pure) -----------------------------------------------------------

// The main program's -prompt: value of a status-window mode.
QString StatusPromptValue(int Status);
// The common part of the main program's command line for group G: the
// program, -startapp:vxstarter, -prompt:, -ini: (with AIniPath), -logdir:,
// -hide, -nosound, -elevate, -wait:, -force, -noaction. Values with blanks
// are quoted so that SplitCommandLine gives every word back.
QString BuildGroupCommandLine(const TTaskProperties &G, const QString &VxPath, const QString &AIniPath);
// The command line of the parallel task at Position of the list (unticked
// entries count): -delay: Position * StartDelay (not for position 0 or
// without delay), -xinst: Position + 1, then the path.
QString ParallelTaskCommandLine(const QString &Common, int Position, int StartDelay, const QString &Path);
// Common followed by the paths.
QString SequentialCommandLine(const QString &Common, const QStringList &Paths);

// The result of a wait for the main program (WaitForProcess): 0 success,
// else an error code with its message in Msg. A non-zero exit code gives its
// low byte and "Error reported by Voskara: <text>!"; a system error gives 8.
int MainProgramResult(int WaitResult, QString &Msg);
// Interactive runs show every error except errors during the run (4) when
// the status window already showed them (Status 2 or higher).
bool ShowsInteractiveError(int Code, int Status);

// Account text split at its first "\" (no "\": empty domain).
void SplitAccount(const QString &Account, QString &Domain, QString &User);
// True for an empty account and for the user's own ("user", ".\user",
// "<host>\user"): the program is started directly.
bool IsOwnAccount(const QString &Account);

// "  ==> " line of the end action; "" for none (and for power-off).
QString EndActionLine(TDownMode Down, TSuspendMode Suspend);
// "1 error", "%u errors".
QString ErrorCountText(int Count);
// The starter's exit status of an unattended start: 4 without main
// program, 5 cancelled, 4 after a counted error, else 0.
int StarterExitCode(bool MainMissing, bool Cancelled, int ErrCount);

// Appends Lines and one empty line to FileName as UTF-8; a second try after
// RetryDelay ms; false when both failed (nothing reported).
bool AppendRunLog(const QString &FileName, const QStringList &Lines, int RetryDelay);

// ---- The run ----------------------------------------------------------------

class TStarterRun
{
public:
    TStarterRun();

    TStarterSettings Settings;
    TStarterOptions Options;
    QString VxPath;       // the main program, "" when not found
    QString AIniPath;     // the -ini: folder, else ""
    QString LogName;      // VxStarter.log
    QString Caption;      // title of the password question
    QString ProgVersName; // the starter's name and version (User-Agent)
    QStringList LogList;  // lines of this start's run log
    int ErrCount = 0;
    bool Cancelled = false;
    bool MainMissing = false;
    int LogRetryDelay = 2000; // ms between the tries to open the log
    // Lets the window paint while the run waits.
    std::function<void()> ProcessMessages;

    // The unattended start: true when the window is not to be shown.
    bool CheckForce();
    // The process exit status after CheckForce.
    int ExitCode() const { return StarterExitCode(MainMissing, Cancelled, ErrCount); }

    // Runs group Index; false only when the password question was cancelled.
    bool RunGroup(int Index, bool AInteractive);
    QString BuildCommandLine(int Index) const;

    // Starts CmdLine under Account (the user's own: directly). 0 with Msg
    // on a failed start.
    TProcessHandle StartParallelTask(const QString &Account, const QString &Password, const QString &CmdLine,
                                     QString &Msg);
    // -1 still running (after up to 100 ms), 0 success, else code and Msg.
    int PollParallelTask(TProcessHandle Handle, QString &Msg);
    // Starts and waits; 0 success, else code and Msg (7: not started).
    int RunSequential(const QString &Account, const QString &Password, const QString &CmdLine, QString &Msg);

    // Ends the processes of the other application windows of this user.
    void TerminatePrograms(bool AErrorBoxes);
    // Mails LogList; failures are ignored. True when it was sent.
    bool SendErrorMail();
    void ExecuteDownMode();
    void ExecuteSuspendMode();
    void LockScreen();

    void AddLog(const QString &Line) { LogList.append(Line); }
    void AddError(const QString &Msg);

private:
    void Report(const QString &Msg, int Code, int Status, bool AInteractive);
    void Pump();
};

// The log's date and time form.
QString RunLogTime();
