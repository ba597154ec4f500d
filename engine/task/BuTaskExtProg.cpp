// The programs a backup task runs before and after the backup.
//
// The command is split into words before anything is put in, and each word
// is expanded on its own: a value (a folder, a user name, the password) stays
// one argument and never changes which program runs. The program starts
// without a shell. Texts for the log and the displays are made from the
// command before the password is put in.
#include "engine/task/BuTask.h"

#include "core/text/ExtSysUtils.h"
#include "core/sys/InitProg.h"
#include "core/seams/MsgDialogs.h"
#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/seams/ProgressSink.h"
#include "core/seams/SecretPrompt.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "core/sys/WinApiUtils.h"
#include "core/sys/WinExecute.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString PasswordPlaceholder = QStringLiteral("%password%");
const QString LogFilePlaceholder = QStringLiteral("%logfile%");

// Time-out of the programs' wait steps, between which the stop request is
// looked at and events are processed.
constexpr int WaitStepMs = 100;

bool MayPrompt(TInteraction InterAct)
{
    return InterAct == iaPrompt || InterAct == iaErrorPrompt;
}

void ProcessPendingEvents()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        QCoreApplication::processEvents();
}

// Waits for a started program: until it ends, until TimeOutMs passed (0:
// no limit) or until the stop request of the progress window. A program that
// is still running is left running; the result is then WAIT_TIMEOUT.
int WaitForProgram(TProcessHandle Handle, int TimeOutMs, TRunControl &Control)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const int rc = WaitForProcess(Handle, WaitStepMs, false);
        if (rc != int(WAIT_TIMEOUT))
            return rc;
        ProcessPendingEvents();
        if (Control.TakeStopProgramRequest() || (TimeOutMs > 0 && timer.elapsed() >= TimeOutMs)) {
            CloseProcessHandle(Handle);
            return int(WAIT_TIMEOUT);
        }
    }
}

// Starts Program with Args (Args[0] included) in WorkDir, its standard
// input from /dev/null, and waits for it. 0 or ExitCodeFlag | code for a
// program that ended, WAIT_TIMEOUT, the system error of a failed start (Started
// False), or another code when the program's exit state could not be read.
int StartAndWait(const QString &Program, const QStringList &Args, const QString &WorkDir, int TimeOutMs,
                 bool &Started)
{
    Started = false;
    TRunControl &control = GetProgressSink()->RunControl();
    control.TakeStopProgramRequest(); // a request left from before is not for this program
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    TProcessHandle handle = 0;
    int rc = 0;
    try {
        handle = StartProcessArgs(Program, Args, WorkDir, devNull);
    } catch (const EProcessError &e) {
        rc = e.Code() != 0 ? e.Code() : int(ERROR_FILE_NOT_FOUND);
    }
    if (devNull >= 0)
        ::close(devNull);
    if (handle == 0)
        return rc;
    Started = true;
    return WaitForProgram(handle, TimeOutMs, control);
}

} // namespace

QString TBuTask::ExpandProgramPlaceholders(const QString &Text, const QString &Status) const
{
    const QString values[] = {
        ActTaskName,
        BaseDest,
        DestMode >= FirstZipDestMode ? ActZipName : QString(),
        GetSystemDir(),
        ExcludeTrailingDelimiter(TaskDir),
        ExcludeTrailingDelimiter(ProgramDir),
        UserName,
        Tr("<password prompt>"),
        LastLogFile,
        Status,
    };
    QString s = Text;
    for (qsizetype i = 0; i < TaskPlaceholders.size(); ++i)
        s.replace(TaskPlaceholders.at(i), values[i], Qt::CaseInsensitive);
    return ExpandDatePlaceholders(s, 0);
}

QString TBuTask::ExtProgDisplayText(const TExternalProg &Prog, int Status) const
{
    if (CmdEnc == 1)
        return Tr("Hidden command line");
    return ReplaceEnvVars(ExpandProgramPlaceholders(Prog.Command, Status < 0 ? QString() : QString::number(Status)));
}

void TBuTask::ShowExtProgPrompt(const QString &AHint, const QString &APrompt)
{
    TProgressSink *sink = GetProgressSink();
    sink->SetDestination(Tr("Destination"), BaseDest);
    sink->UpdatePrompt(ssNoSrc, AHint, APrompt, 0);
    sink->RunControl().SetLockStatus(2);
}

void TBuTask::RunExternalProgram(const TExternalProg &Prog, TInteraction InterAct, int Status, TExtProgResult &Res)
{
    Res = TExtProgResult();
    if (Prog.Command.trimmed().isEmpty() || (Prog.Wait & ExtProgEnabled) == 0)
        return;
    TRunControl &control = GetProgressSink()->RunControl();
    struct TUnlock
    {
        TRunControl &Control;
        ~TUnlock()
        {
            if (Control.LockStatus() == 2)
                Control.SetLockStatus(0);
        }
    } unlock{control};

    const bool before = Status < 0;
    const QString title = before ? Tr("External program before backup") : Tr("External program after backup");
    const QString statusText = before ? QString() : QString::number(Status);
    const QString display = ExtProgDisplayText(Prog, Status);

    QString password;
    if (Prog.Command.contains(PasswordPlaceholder, Qt::CaseInsensitive)) {
        const int lock = control.LockStatus();
        control.SetLockStatus(1);
        const bool ok = QueryPassword(
            QPoint(-1, -1), title,
            SafeFormat(Tr("Executing the external program:\r\n%s\r\nrequires a password!"), {display}), password);
        control.SetLockStatus(lock);
        if (!ok) {
            Res.Status = ExtProgFailed;
            // Unattended nobody can type it: the log says why the program
            // (and before the backup, the run) did not go on.
            WriteToLog(LogProgramPrefix
                       + SafeFormat(before ? Tr("No password was given for the external program, the backup was not started: %s")
                                           : Tr("No password was given for the external program, it was not started: %s"),
                                    {display}));
            return;
        }
    }

    // Word by word; the password goes in last, where the placeholder stood,
    // so that nothing is ever expanded inside it.
    QStringList words;
    for (const QString &word : SplitCommandLine(Prog.Command)) {
        QStringList pieces = word.split(PasswordPlaceholder, Qt::KeepEmptyParts, Qt::CaseInsensitive);
        for (QString &piece : pieces)
            piece = ReplaceEnvVars(ExpandProgramPlaceholders(piece, statusText));
        words.append(pieces.join(password));
    }

    bool isConsole = false;
    std::uint8_t kind = ekProgram;
    QString path;
    if (words.isEmpty() || !CheckExternalProgram(QuoteCommandArg(words.first()), isConsole, kind, &path)) {
        Res.Status = ExtProgNotFound;
        WriteToLog(LogProgramPrefix + SafeFormat(Tr("External program not found:%s%s"), {QStringLiteral(" "), display}));
        if (MayPrompt(InterAct))
            ShowErrorMessage(SafeFormat(Tr("External program not found:%s%s"), {QStringLiteral("\r\n"), display}));
        return;
    }
    WriteToLog(llVerbose, LogProgramPrefix + SafeFormat(Tr("Starting external program: %s"), {display}));

    QString program = path;
    QStringList args = words;
    args.first() = path;
    if (kind == ekShellScript) {
        program = QStringLiteral("/bin/sh");
        args.prepend(program);
    } else if (kind == ekPowerShell) {
        // The script and its arguments as arguments, never as code.
        program = FindProgram(QStringLiteral("pwsh"));
        args = QStringList{program, QStringLiteral("-NoProfile"), QStringLiteral("-File")} + args;
    }
    QString workDir = ExcludeTrailingDelimiter(TaskDir);
    if ((Prog.Wait & ExtProgAskAdmin) != 0 && !IsProcessElevated()) {
        args = ElevatedCommand(program, args.mid(1), workDir);
        program = QStringLiteral("pkexec");
        workDir.clear(); // set inside the elevated process
    }

    const bool usesLog = Prog.Command.contains(LogFilePlaceholder, Qt::CaseInsensitive);
    if (usesLog)
        ReleaseLogFile(llShort);
    bool started = false;
    const int rc = args.isEmpty() ? int(ERROR_FILE_NOT_FOUND)
                                  : StartAndWait(program, args, workDir, (Prog.Wait & ExtProgTimeoutMask) * 1000, started);
    if (usesLog)
        ReopenLogFile(llShort);

    const QString errorExecuting = SafeFormat(Tr("Error executing:%s%s"), {QStringLiteral(" "), display});
    const QString errorBox = SafeFormat(Tr("Error executing:%s%s"), {QStringLiteral("\r\n"), display});
    if (rc == 0 || (started && (rc & ExitCodeFlag) != 0)) {
        Res.Status = ExtProgDone;
        Res.Code = rc & 0xFFFF;
        if (Res.Code == 0) {
            WriteToLog(LogProgramPrefix + SafeFormat(Tr("External program was successful: %s"), {display}));
        } else if ((before && Res.Code < Prog.ErrorLevel) || (!before && (Prog.ErrorLevel & PostIgnoreErrorLevel) != 0)) {
            WriteToLog(LogProgramPrefix
                       + SafeFormat(Tr("External program (%s) returned accepted errorlevel: %u"),
                                    {display, unsigned(Res.Code)}));
        } else {
            Res.Status = ExtProgRejected;
            const QString level = SafeFormat(Tr("Returned errorlevel = %u"), {unsigned(Res.Code)});
            WriteToLog(LogProgramPrefix + errorExecuting + QStringLiteral(" -> ") + level);
            if (MayPrompt(InterAct))
                ShowErrorMessage(errorBox + QStringLiteral("\r\n") + level);
        }
    } else if (rc == int(WAIT_TIMEOUT)) {
        Res.Status = ExtProgFailed;
        Res.Code = rc;
        const QString timeOut = SafeFormat(Tr("Time out executing external program: %s"), {display});
        WriteToLog(LogProgramPrefix + timeOut);
        if ((Prog.Wait & ExtProgIgnoreTimeout) != 0)
            Res.Status = ExtProgDone;
        else if (MayPrompt(InterAct) && AskConfirmation(timeOut + QStringLiteral("\r\n") + Tr("Continue backup?")))
            Res.Status = ExtProgDone;
    } else {
        // Not started, or started but its exit state is lost: never a
        // success.
        Res.Status = ExtProgFailed;
        Res.Code = rc;
        const QString reason = started ? Tr("exit code unknown") : GetSystemErrorText(std::uint32_t(rc));
        WriteToLog(LogProgramPrefix + errorExecuting + QStringLiteral(" -> ") + reason);
        if (MayPrompt(InterAct))
            ShowErrorMessage(errorBox + QStringLiteral("\r\n") + reason);
    }
}
