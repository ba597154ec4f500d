/*
 * Turns backup groups into command lines for the main program, starts and waits for it, and
 * converts its results into messages. CheckForce drives an unattended start: it calls RunGroup for
 * each named group, then writes the log, sends the mail and carries out the end action, in that
 * order. RunGroup polls several children or waits for a single one, and passes failures to Report,
 * which shows them or adds them to LogList and ErrCount. These two members feed the log file, the
 * mail and the exit status. The free functions hold the rules and keep no state.
 */
#include "starter/StarterRun.h"

#include "core/fs/PrivateFolder.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/SecretPrompt.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/DateTime.h"
#include "core/text/NameBytes.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "net/Mailer.h"
#include "platform/AppWindows.h"
#include "platform/PowerActions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
// All four prefixes are six characters wide, so the texts behind them line up in the log and in
// the mail.
const QString LineStart = QStringLiteral("  ==> ");
const QString LineGroup = QStringLiteral("  ->  ");
const QString LineTask = QStringLiteral("      ");
const QString LineError = QStringLiteral("  *** ");

// Start of a program under another account that failed.
constexpr int ResultNotStarted = 7;
// The exit code could not be read.
constexpr int ResultNoExitCode = 8;
// The main program's "errors during the run".
constexpr int ExitErrors = 4;
// Time a terminated program gets before it is killed.
constexpr int TerminateGraceMs = 3000;

QString TaskLine(const QString &Path)
{
    return LineTask + Tr(N_("Backup task")) + QStringLiteral(": ") + Path;
}

QString OwnUserName()
{
    // The effective user counts, as in SameUser. An account without a passwd entry gives an empty
    // name.
    if (const passwd *pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString();
}

QString ProcessName(qint64 Pid, const QString &Title)
{
    // The link cannot be read for every process; the window title then stands in for the program
    // path.
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(Pid)).symLinkTarget();
    return exe.isEmpty() ? Title : exe;
}

// The starter itself and the processes it was started from.
QList<qint64> OwnLine()
{
    QList<qint64> pids;
    qint64 pid = getpid();
    // Climbs from parent to parent and stops before pid 1. The limit of 64 steps ends the walk
    // even if the chain changes while it is read.
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        pids.append(pid);
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            break;
        const QByteArray stat = f.readAll();
        // pid (comm) state ppid ...: comm may hold blanks and parentheses.
        const qsizetype close = stat.lastIndexOf(')');
        // Skips ") ", so that index 0 is the state and index 1 the parent. "812 (a (b) c) S 640
        // ..." gives "S" and "640".
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        pid = rest.size() > 1 ? rest.at(1).toLongLong() : 0;
    }
    return pids;
}

bool SameUser(qint64 Pid)
{
    struct stat st;
    const QByteArray dir = QStringLiteral("/proc/%1").arg(Pid).toLocal8Bit();
    // The owner of the /proc entry stands for the user of the process. A process that has just
    // ended fails the stat and counts as foreign, so it is left alone.
    return ::stat(dir.constData(), &st) == 0 && st.st_uid == geteuid();
}

bool ProcessGone(qint64 Pid)
{
    // Signal 0 delivers nothing and only tests whether the pid exists. An error other than ESRCH,
    // such as EPERM, means the process is still there.
    if (::kill(pid_t(Pid), 0) != 0)
        return errno == ESRCH;
    // A zombie has ended too.
    QFile f(QStringLiteral("/proc/%1/stat").arg(Pid));
    // The entry can vanish between the kill test and this open; that also means the process has
    // ended.
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    // The state letter follows the last ")" and one blank, because the name itself may contain
    // parentheses.
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}
} // namespace

// ---- Rules ------------------------------------------------------------------

QString StatusPromptValue(int Status)
{
    switch (Status) {
    case swNone: return QStringLiteral("quiet");
    case swWait: return QStringLiteral("wait");
    case swWaitOnError: return QStringLiteral("error");
    case swOnlyErrors: return QStringLiteral("silent");
    default: return QStringLiteral("delay");
    }
}

QString BuildGroupCommandLine(const TTaskProperties &G, const QString &VxPath, const QString &AIniPath)
{
    // Holds no task path: the parallel and the sequential builder each append their own options
    // and paths to this common part.
    QString s = DoubleQuoteCommandArg(VxPath);
    s += MakeValueOption(QStringLiteral("startapp"), QStringLiteral("vxstarter"));
    s += MakeValueOption(QStringLiteral("prompt"), StatusPromptValue(G.Status));
    if (!AIniPath.isEmpty())
        s += MakeValueOption(QStringLiteral("ini"), AIniPath);
    if (!G.AltLogDir.isEmpty())
        s += MakeValueOption(QStringLiteral("logdir"), G.AltLogDir);
    if (G.NoSplash)
        s += MakeOption(QStringLiteral("hide"));
    if (!G.PlaySound)
        s += MakeOption(QStringLiteral("nosound"));
    if (G.RunAs)
        s += MakeOption(QStringLiteral("elevate"));
    // The delay is passed on for these two modes only; in the others a stored Delay has no effect.
    if (G.Status == swClose || G.Status == swWaitOnError)
        s += MakeIntOption(QStringLiteral("wait"), G.Delay);
    s += MakeOption(QStringLiteral("force"));
    s += MakeOption(QStringLiteral("noaction"));
    return s;
}

QString ParallelTaskCommandLine(const QString &Common, int Position, int StartDelay, const QString &Path)
{
    QString s = Common;
    // With StartDelay 10, the entry at position 2 gets a delay of 20 and instance number 3.
    // Position 0 starts at once and gets number 1.
    if (StartDelay > 0 && Position > 0)
        s += MakeIntOption(QStringLiteral("delay"), Position * StartDelay);
    s += MakeIntOption(QStringLiteral("xinst"), Position + 1);
    return s + u' ' + DoubleQuoteCommandArg(Path);
}

QString SequentialCommandLine(const QString &Common, const QStringList &Paths)
{
    QString s = Common;
    for (const QString &p : Paths)
        s += u' ' + DoubleQuoteCommandArg(p);
    return s;
}

int MainProgramResult(int WaitResult, QString &Msg)
{
    Msg.clear();
    if (WaitResult == 0)
        return 0;
    // The flag tells an exit code of the program from a system error number. The callers must deal
    // with WAIT_TIMEOUT first, since here it would be taken for a system error.
    if ((WaitResult & ExitCodeFlag) != 0) {
        const int code = WaitResult & 0xFF;
        Msg = Format(Tr(N_("Error reported by Voskara: %s")), {GetTaskResultText(code)});
        return code;
    }
    Msg = Format(Tr(N_("Error on executing Voskara: %s")), {GetSystemErrorText(std::uint32_t(WaitResult))});
    return ResultNoExitCode;
}

bool ShowsInteractiveError(int Code, int Status)
{
    // Report also comes here with 0 for an empty group and 1 for a missing task file; neither
    // equals 4, so both are shown in every status mode.
    return !(Code == ExitErrors && Status >= swWait);
}

void SplitAccount(const QString &Account, QString &Domain, QString &User)
{
    const qsizetype p = Account.indexOf(u'\\');
    if (p < 0) {
        Domain.clear();
        User = Account;
    } else {
        Domain = Account.left(p);
        User = Account.mid(p + 1);
    }
}

bool IsOwnAccount(const QString &Account)
{
    if (Account.isEmpty())
        return true;
    QString domain, user;
    SplitAccount(Account, domain, user);
    // The host name is compared without regard to case, the user name below exactly. Any other
    // domain makes the account foreign even if the user name matches.
    if (!domain.isEmpty() && domain != QLatin1String(".")
        && domain.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
        return false;
    return user == OwnUserName();
}

QString EndActionLine(TDownMode Down, TSuspendMode Suspend)
{
    QString t;
    switch (Down) {
    case dmShutdown: t = Tr(N_("The system will be shut down!")); break;
    case dmRestart: t = Tr(N_("The system will be restarted!")); break;
    case dmLogOff: t = Tr(N_("The user will be logged off!")); break;
    case dmPowerOff:
    case dmIdleOff:
    case dmHybrid: return QString();
    // Suspend is looked at only without a down mode, the same precedence CheckForce uses when it
    // carries out the end action.
    case dmNone:
        if (Suspend == TSuspendMode::smStandby)
            t = Tr(N_("The system will enter the standby state!"));
        else if (Suspend == TSuspendMode::smHibernate)
            t = Tr(N_("The system will enter the hibernate state!"));
        break;
    }
    return t.isEmpty() ? t : LineStart + t;
}

QString ErrorCountText(int Count)
{
    return Count == 1 ? Tr(N_("1 error")) : Format(Tr(N_("%u errors")), {Count});
}

int StarterExitCode(bool MainMissing, bool Cancelled, int ErrCount)
{
    // The order matters: a missing main program wins over a cancelled run, and a cancelled run
    // gives 5 even when errors were counted before.
    if (MainMissing)
        return 4;
    if (Cancelled)
        return 5;
    return ErrCount > 0 ? 4 : 0;
}

bool AppendRunLog(const QString &FileName, const QStringList &Lines, int RetryDelay)
{
    QByteArray text;
    for (const QString &l : Lines)
        text += l.toUtf8() + '\n';
    // The empty line separates this run's block from the next one in the file.
    text += '\n';
    // The name by its bytes: a settings folder whose name is no UTF-8 is
    // that folder.
    const QByteArray path = NameToBytes(FileName);
    // Which tasks ran, and their errors: as private as the folder it is in.
    const mode_t NewMode = NewFileModeIn(FileName);
    // Only a failed open leads to the second try. Once the file is open, the result of the single
    // write is final.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QFile f;
        // O_APPEND puts the block at the current end even if another starter has just written.
        // O_CLOEXEC keeps the descriptor out of started programs. NewMode matters only when the
        // file is created here.
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, NewMode);
        // Unbuffered: the block goes out in one write, so that two starters
        // appending at once do not interleave their lines.
        if (fd >= 0
            && !f.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                       QFileDevice::AutoCloseHandle))
            ::close(fd);
        if (f.isOpen()) {
            const qint64 before = f.size();
            if (f.write(text) == text.size())
                return true;
            // A full disk: a half block would run into the next run's
            // lines; take it back when nothing else was added meanwhile.
            const qint64 grown = f.size() - before;
            if (grown > 0 && grown < text.size())
                f.resize(before);
            return false;
        }
        if (RetryDelay > 0)
            QThread::msleep(RetryDelay);
    }
    return false;
}

QString RunLogTime()
{
    return DateTimeToDisplayStr(Now());
}

// ---- The run ----------------------------------------------------------------

TStarterRun::TStarterRun()
{
    // The default handles pending Qt events; the owner may put another function here or clear it,
    // which Pump allows for.
    ProcessMessages = [] { QCoreApplication::processEvents(); };
}

void TStarterRun::Pump()
{
    if (ProcessMessages)
        ProcessMessages();
}

void TStarterRun::AddError(const QString &Msg)
{
    // Logging and counting stay together because ErrCount decides about the error mail and the
    // exit status, while LogList supplies the text for them.
    LogList.append(LineError + Msg);
    ++ErrCount;
}

void TStarterRun::Report(const QString &Msg, int Code, int Status, bool AInteractive)
{
    // An unattended run records every error whatever the status mode. An interactive one neither
    // logs nor counts it, and shows it only if the rule for its code and mode says so.
    if (!AInteractive)
        AddError(Msg);
    else if (ShowsInteractiveError(Code, Status))
        ShowErrorMessage(Msg);
}

QString TStarterRun::BuildCommandLine(int Index) const
{
    // Index must be valid, as it is not checked here. CheckForce rules out a negative result of
    // FindGroup before it calls RunGroup.
    return BuildGroupCommandLine(*Settings.Groups.at(Index), VxPath, AIniPath);
}

TProcessHandle TStarterRun::StartParallelTask(const QString &Account, const QString &Password,
                                              const QString &CmdLine, QString &Msg)
{
    try {
        // For the own account the password is not used. The line is split back into words, the
        // first being the program, so the quoting done by the builders has to survive this round
        // trip.
        if (IsOwnAccount(Account)) {
            const QStringList args = SplitCommandLine(CmdLine);
            return StartProcessArgs(args.value(0), args, QString());
        }
        QString domain, user;
        SplitAccount(Account, domain, user);
        return StartProcessAsUser(user, domain, Password, CmdLine, QString());
    } catch (const EProcessError &e) {
        // A failed start becomes handle 0 plus a message, so callers test the handle and need not
        // catch EProcessError.
        Msg = Format(Tr(N_("Error on starting Voskara: %s")), {e.Message()});
        return 0;
    }
}

int TStarterRun::PollParallelTask(TProcessHandle Handle, QString &Msg)
{
    // Waits at most 100 ms, which also paces the polling loop in RunGroup; without this wait that
    // loop would spin.
    const int r = WaitForProcess(Handle, 100, false);
    if (r == int(WAIT_TIMEOUT))
        return -1;
    return MainProgramResult(r, Msg);
}

int TStarterRun::RunSequential(const QString &Account, const QString &Password, const QString &CmdLine,
                               QString &Msg)
{
    const TProcessHandle h = StartParallelTask(Account, Password, CmdLine, Msg);
    // Msg already holds the reason of the failed start, and 7 keeps it apart from the codes the
    // program itself returns.
    if (h == 0)
        return ResultNotStarted;
    int r;
    // Waiting in slices of 100 ms lets Pump run in between, so a window keeps painting during a
    // long backup.
    while ((r = WaitForProcess(h, 100, false)) == int(WAIT_TIMEOUT))
        Pump();
    return MainProgramResult(r, Msg);
}

bool TStarterRun::RunGroup(int Index, bool AInteractive)
{
    // The reference is used until the last child has ended, while Pump handles events in between,
    // so the group must stay in place for the whole run.
    const TTaskProperties &g = *Settings.Groups.at(Index);
    if (g.TaskCount() == 0) {
        Report(Tr(N_("No backup tasks specified!")), 0, g.Status, AInteractive);
        // An empty group is reported but still gives true, because false is reserved for a
        // cancelled password question and would end the whole unattended start.
        return true;
    }
    QString pwd;
    // As root the other account is reached without its password.
    if (!IsOwnAccount(g.User) && StartAsUserNeedsPassword()) {
        // The stored password is taken only when the group does not ask for one and it is not
        // empty; otherwise the question appears. Cancelling it ends the group before anything is
        // started.
        if (!g.PwdPrompt && !g.Pwd.isEmpty())
            pwd = g.Pwd;
        else if (!QueryPassword(QPoint(-1, -1), Caption,
                                Format(Tr(N_("Enter the password for user \"%s\"\nto start the the backups of group \"%s\"")),
                                       {g.User, g.Desc}),
                                pwd))
            return false;
    }
    const QString common = BuildCommandLine(Index);
    // A ticked task whose file is away (a medium not mounted) stays in the
    // group but is not passed on; it is reported like a task not found.
    auto missing = [&](const QString &Path) {
        // Reports as a side effect: true means the message is already out and the caller only has
        // to skip the task.
        if (FileExists(Path))
            return false;
        Report(Tr(N_("Task not found")) + u'!' + QStringLiteral(" - ") + Tr(N_("Backup task")) + QStringLiteral(": ")
                   + Path,
               1, g.Status, AInteractive);
        return true;
    };
    if (g.ParProc) {
        struct TChildRun
        {
            QString Path;
            TProcessHandle Handle;
        };
        QList<TChildRun> children;
        for (int i = 0; i < g.TaskCount(); ++i) {
            if (!g.IsChecked(i))
                continue;
            const QString path = g.TaskName(i);
            // Logged before the file test, so that an error line about a missing file follows the
            // line of its task.
            AddLog(TaskLine(path));
            if (missing(path))
                continue;
            QString msg;
            // The list index i is passed, not a count of the started tasks. With entries 0 and 2
            // ticked and a delay of 5, the second one gets delay 10 and instance 3.
            const TProcessHandle h =
                StartParallelTask(g.User, pwd, ParallelTaskCommandLine(common, i, g.StartDelay, path), msg);
            // A failed start is reported and the loop goes on, so one bad task does not keep the
            // others from running.
            if (h == 0)
                Report(msg + QStringLiteral(" - ") + Tr(N_("Backup task")) + QStringLiteral(": ") + path,
                       ResultNotStarted, g.Status, AInteractive);
            else
                children.append({path, h});
            Pump();
        }
        while (!children.isEmpty()) {
            // k moves on only past children that still run. After removeAt the next child slides
            // into place k, and a step forward would skip it in this round.
            for (qsizetype k = 0; k < children.size();) {
                QString msg;
                const int r = PollParallelTask(children[k].Handle, msg);
                if (r < 0) {
                    ++k;
                    continue;
                }
                if (r != 0)
                    Report(msg + QStringLiteral(" - ") + Tr(N_("Backup task")) + QStringLiteral(": ")
                               + children[k].Path,
                           r, g.Status, AInteractive);
                children.removeAt(k);
            }
            Pump();
        }
    } else {
        QStringList paths;
        bool skipped = false;
        for (int i = 0; i < g.TaskCount(); ++i) {
            if (!g.IsChecked(i))
                continue;
            const QString path = g.TaskName(i);
            AddLog(TaskLine(path));
            if (missing(path))
                skipped = true;
            else
                paths.append(path);
        }
        // Drops the start only when missing files emptied the list. With nothing ticked, skipped
        // stays false and the program is started without paths.
        if (skipped && paths.isEmpty())
            return true;
        QString msg;
        // One process handles all paths in turn, so there is one result for the whole group and
        // the message names no single task.
        const int r = RunSequential(g.User, pwd, SequentialCommandLine(common, paths), msg);
        if (r != 0)
            Report(msg, r, g.Status, AInteractive);
    }
    return true;
}

bool TStarterRun::CheckForce()
{
    if (VxPath.isEmpty()) {
        MainMissing = true;
        ShowErrorMessage(Format(Tr(N_("\"%s\" not found on this system!")), {QStringLiteral("Voskarex")}));
        // With -force the start ends here and ExitCode gives 4. Without it, false lets the window
        // open after the message.
        return Options.Force;
    }
    if (!Options.Force)
        return false;
    if (Options.ActPrompt) {
        const QStringList buttons = {Tr(N_("Only backup")),        Tr(N_("Backup + Standby")),
                                     Tr(N_("Backup + Hibernate")), Tr(N_("Backup + Logoff")),
                                     Tr(N_("Backup + Restart")),   Tr(N_("Backup + Shutdown"))};
        const int r = ShowSelectDialog(
            QStringLiteral("Voskara"),
            Tr(N_("Start configurated backups as different user:")) + u'\n'
                + Options.ConfigList().replace(u',', QStringLiteral(", ")),
            mtConfirmation, TFontStyles{fsBold}, buttons, Tr(N_("Terminate all running programs before starting backups")),
            200, 0, QString());
        // Leaving the question marks the run as cancelled before anything is logged or started, so
        // the exit status becomes 5.
        if (r == SelectCancelled || r < 0) {
            Cancelled = true;
            return true;
        }
        // The result carries the tick as a flag and the button index in its low byte; the tick
        // replaces any earlier TermProgs value.
        Options.TermProgs = (r & SelectOptionTicked) != 0;
        // The cases follow the order of the button list, from 0 "Only backup" to 5 "Backup +
        // Shutdown". Button 0 leaves the modes from the command line as they are.
        switch (r & 0xFF) {
        case 1: Options.SuspendMode = TSuspendMode::smStandby; break;
        case 2: Options.SuspendMode = TSuspendMode::smHibernate; break;
        case 3: Options.LogOffMode = dmLogOff; break;
        case 4: Options.LogOffMode = dmRestart; break;
        case 5: Options.LogOffMode = dmShutdown; break;
        default: break;
        }
    }
    LogList.clear();
    AddLog(GetProgVersionText(4));
    AddLog(LineStart + Tr(N_("Start: ")) + RunLogTime());
    // Log and counter must be reset before TerminatePrograms, which can already add errors to
    // both.
    ErrCount = 0;
    if (Options.TermProgs)
        TerminatePrograms(false);
    if (Options.LockScreen)
        LockScreen();
    QStringList names = Options.Groups;
    while (!names.isEmpty()) {
        const QString name = names.takeFirst();
        const int i = FindGroup(Settings.Groups, name);
        // An unknown name counts as an error, but the remaining groups still run.
        if (i < 0) {
            // Said where the start was made, too: the run log is not read there.
            const QString text = Tr(N_("Unknown group: ")) + name;
            AddError(text);
            std::fprintf(stderr, "%s\n", qUtf8Printable(text));
            std::fflush(stderr);
            continue;
        }
        const TTaskProperties &g = *Settings.Groups[i];
        AddLog(LineGroup + Tr(N_("Backup group:")) + u' ' + g.Desc + QStringLiteral(" - ") + Tr(N_("User name: "))
               + (g.User.isEmpty() ? OwnUserName() : g.User));
        // False can only mean a cancelled password question. The remaining groups are dropped,
        // while the end line, the log, the mail and the end action below still follow.
        if (!RunGroup(i, false)) {
            AddError(Tr(N_("Canceled by user")));
            Cancelled = true;
            break;
        }
    }
    AddLog(LineStart + Tr(N_("End")) + QStringLiteral(": ") + RunLogTime());
    const QString end = EndActionLine(Options.LogOffMode, Options.SuspendMode);
    // The end action is announced before the log is written, so the line reaches both the file and
    // the mail.
    if (!end.isEmpty())
        AddLog(end);
    if (Options.WriteLog)
        AppendRunLog(LogName, LogList, LogRetryDelay);
    // The mail comes after the log and before the end action, which may take the system or the
    // session down. Its result is ignored and does not change the exit status.
    if (Settings.Mail.Enabled && ErrCount > 0)
        SendErrorMail();
    // A down mode takes precedence; the suspend mode counts only when none is set.
    if (Options.LogOffMode != dmNone)
        ExecuteDownMode();
    else if (Options.SuspendMode != TSuspendMode::smNone)
        ExecuteSuspendMode();
    return true;
}

void TStarterRun::TerminatePrograms(bool AErrorBoxes)
{
    QList<TAppWindow> windows;
    QString why;
    auto fail = [&](const QString &Name, const QString &Detail) {
        const QString head = Format(Tr(N_("Terminating of \"%s\" failed:")), {Name});
        if (AErrorBoxes)
            ShowErrorMessage(head + u'\n' + Detail);
        else {
            AddError(head);
            AddLog(LineTask + Detail);
        }
    };
    if (!GetAppWindowList(windows, why)) {
        // Here "why" takes the place of the program name in the message, as there is no window to
        // name.
        fail(why, Tr(N_("This desktop keeps no list of application windows.")));
        return;
    }
    // Spares the starter and its ancestors, such as the terminal it was called from, whose end
    // could take the starter with it.
    const QList<qint64> own = OwnLine();
    QList<qint64> done;
    for (const TAppWindow &w : windows) {
        // Pids of 0 or below must never reach kill, which would address process groups. The done
        // list makes a program with several windows get its signal once.
        if (w.Pid <= 0 || own.contains(w.Pid) || done.contains(w.Pid) || !SameUser(w.Pid))
            continue;
        done.append(w.Pid);
        const QString name = ProcessName(w.Pid, w.Title);
        if (::kill(pid_t(w.Pid), SIGTERM) != 0) {
            fail(name, GetSystemErrorText(ErrnoToSystemError(errno)));
            continue;
        }
        // Each program gets its own 3000 ms, checked every 50 ms, so several that hang add up
        // their waiting times.
        QDeadlineTimer deadline(TerminateGraceMs);
        while (!ProcessGone(w.Pid) && !deadline.hasExpired())
            QThread::msleep(50);
        // Killed only if still there after the grace time. ESRCH means it ended between the test
        // and the signal, which is the wanted outcome and no error.
        if (!ProcessGone(w.Pid) && ::kill(pid_t(w.Pid), SIGKILL) != 0 && errno != ESRCH)
            fail(name, GetSystemErrorText(ErrnoToSystemError(errno)));
    }
}

bool TStarterRun::SendErrorMail()
{
    const TStarterMailData &m = Settings.Mail;
    TmMailer mailer;
    mailer.Subject = m.Subject.isEmpty() ? Tr(N_("VxStarter error report")) : m.Subject;
    // Recipients are one comma-separated text; blanks around an address and empty entries are
    // dropped, so "a@x, ,b@y" gives two.
    for (const QString &r : m.Recipients.split(u',', Qt::SkipEmptyParts))
        if (!r.trimmed().isEmpty())
            mailer.Recipients.append(r.trimmed());
    mailer.Host = m.SMTP;
    mailer.Port = m.Port;
    mailer.UserId = m.Username;
    mailer.Password = m.Password;
    mailer.SecureTransfer = m.SecureMode;
    mailer.HeloName = QStringLiteral("Voskara");
    mailer.Logname = GetLogDir() + QStringLiteral("VxSmtp.log");
    mailer.WriteLogFile = m.WriteLog;
    // A Sender with "@" serves as the address under a fixed name. Otherwise it is only the display
    // name, and ReplyTo supplies the address.
    if (m.Sender.contains(u'@'))
        mailer.From = {QStringLiteral("VxStarter"), m.Sender};
    else
        mailer.From = {m.Sender, m.ReplyTo};
    mailer.AddExtraHeader(QStringLiteral("User-Agent"), ProgVersName);
    mailer.AddExtraHeader(QStringLiteral("Sender"), mailer.From.Address);
    if (!m.ReplyTo.isEmpty())
        mailer.AddExtraHeader(QStringLiteral("Reply-To"), m.ReplyTo);
    mailer.ContentType = ctUtf8;
    mailer.AddToBody(Tr(N_("VxStarter error report")) + ErrorCountText(ErrCount) + u':');
    mailer.AddToBody(QString());
    // The body repeats the run log gathered so far, independent of whether it was written to a
    // file.
    for (const QString &l : LogList)
        mailer.AddToBody(l);
    const bool sent = mailer.Send();
    mailer.WriteLogFile = false;
    return sent;
}

void TStarterRun::ExecuteDownMode()
{
    TPowerAction action = TPowerAction::PowerOff;
    switch (Options.LogOffMode) {
    case dmLogOff: action = TPowerAction::LogOff; break;
    case dmRestart: action = TPowerAction::Reboot; break;
    case dmShutdown:
    case dmPowerOff: action = TPowerAction::PowerOff; break;
    case dmNone:
    case dmIdleOff:
    // Modes without a matching power action leave here, so the initial PowerOff value is never
    // carried out for them.
    case dmHybrid: return;
    }
    // Execute returns 0 on success, otherwise a system error number that is turned into text for
    // the message.
    if (const std::uint32_t err = GetPowerActions()->Execute(action, true, false))
        ShowErrorMessage(LineError
                         + Format(Tr(N_("Error on shutting down or logging off!\n%s")), {GetSystemErrorText(err)}));
}

void TStarterRun::ExecuteSuspendMode()
{
    // Everything but hibernate becomes Suspend, so the caller has to rule out smNone first, as
    // CheckForce does.
    const TPowerAction action = Options.SuspendMode == TSuspendMode::smHibernate ? TPowerAction::Hibernate : TPowerAction::Suspend;
    if (const std::uint32_t err = GetPowerActions()->Execute(action, false, false))
        ShowErrorMessage(LineError + Format(Tr(N_("Error on suspending system!\n%s")), {GetSystemErrorText(err)}));
}

void TStarterRun::LockScreen()
{
    // The result is dropped: a failed lock neither counts as an error nor stops the backups.
    GetPowerActions()->Execute(TPowerAction::LockSession, false, false);
}
