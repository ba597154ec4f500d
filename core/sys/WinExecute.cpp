#include "core/sys/WinExecute.h"

#include "core/text/AnsiStrings.h"
#include "core/text/ExtSysUtils.h"
#include "core/fs/FileUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "core/sys/PipeSignal.h"
#include "core/sys/WinApiUtils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSysInfo>
#include <QThread>

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char **environ;

namespace {

std::atomic<bool> CancelFlag{false};

// How long ShellExecuteAndWait waits for the desktop's opener without a
// time-out of its own: it has no handle of the program that shows the file.
constexpr int OpenerWaitMs = 30000;
// How long a program killed at the end of its time-out is waited for.
constexpr int KilledWaitMs = 5000;

// Standard handles of a child: inherited, /dev/null, or a descriptor.
constexpr int Inherit = -1;
constexpr int DevNull = -2;

// One started child.
struct TChild
{
    pid_t Pid = -1;
    int PidFd = -1;       // -1 when the kernel offers no process descriptors
    bool Ended = false;
    int ExitCode = 0;     // 0..255, or 128 + signal
    std::uint32_t ReadError = 0; // the exit state could not be read
    int Terminal = -1;    // the terminal of a start under another account
};

QMutex HandleLock;
QHash<TProcessHandle, TChild> Handles;
TProcessHandle NextHandle = 1;

TProcessHandle AddHandle(const TChild &Child)
{
    QMutexLocker lock(&HandleLock);
    const TProcessHandle handle = NextHandle++;
    Handles.insert(handle, Child);
    return handle;
}

int OpenPidFd(pid_t Pid)
{
#ifdef SYS_pidfd_open
    return int(syscall(SYS_pidfd_open, Pid, 0));
#else
    Q_UNUSED(Pid);
    return -1;
#endif
}

// Reads the exit state when the child has ended; Block waits for it.
bool ChildEnded(TChild &C, bool Block)
{
    if (C.Ended)
        return true;
    siginfo_t si{};
    int rc;
    do {
        rc = C.PidFd >= 0 ? waitid(idtype_t(P_PIDFD), id_t(C.PidFd), &si, WEXITED | (Block ? 0 : WNOHANG))
                          : waitid(P_PID, id_t(C.Pid), &si, WEXITED | (Block ? 0 : WNOHANG));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        C.Ended = true;
        C.ReadError = ErrnoToSystemError(errno);
        return true;
    }
    if (si.si_pid == 0)
        return false;
    C.Ended = true;
    // A program killed by a signal failed, whatever it may have returned.
    C.ExitCode = si.si_code == CLD_EXITED ? si.si_status : 128 + si.si_status;
    return true;
}

void CloseChild(TChild &C)
{
    if (C.PidFd >= 0)
        ::close(C.PidFd);
    C.PidFd = -1;
    if (C.Terminal >= 0)
        ::close(C.Terminal);
    C.Terminal = -1;
}

// The captured output of a program: its last MaxCapturedOutput bytes. The
// pipe is read to its end all the same, so the program never blocks on it.
class TOutputTail
{
public:
    void Append(const char *Data, qsizetype Size)
    {
        FBytes.append(Data, Size);
        // Cut back only now and then: cutting at every read would copy the
        // whole tail each time.
        if (FBytes.size() > 2 * MaxCapturedOutput)
            Trim();
    }
    // The tail; Shortened tells whether anything before it was dropped.
    const QByteArray &Bytes()
    {
        Trim();
        return FBytes;
    }
    bool Shortened() const { return FShortened; }

private:
    void Trim()
    {
        if (FBytes.size() <= MaxCapturedOutput)
            return;
        FBytes.remove(0, FBytes.size() - MaxCapturedOutput);
        FShortened = true;
    }
    QByteArray FBytes;
    bool FShortened = false;
};

// Reads one piece of what the pipe holds now into Buf; closes the pipe at
// its end. The size read; 0 when nothing is there now.
ssize_t ReadPiece(int &PipeFd, char *Buf, size_t Size)
{
    while (PipeFd >= 0) {
        const ssize_t n = ::read(PipeFd, Buf, Size);
        if (n > 0)
            return n;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        ::close(PipeFd);
        PipeFd = -1;
    }
    return 0;
}

// Reads what the pipe holds now; closes it at its end.
void DrainPipe(int &PipeFd, TOutputTail *Buffer)
{
    char buf[65536];
    while (const ssize_t n = ReadPiece(PipeFd, buf, sizeof buf))
        if (Buffer)
            Buffer->Append(buf, n);
}

// Waits at most Ms for the child to end or for output to arrive.
void PollOnce(TChild &C, int Ms, int &PipeFd, TOutputTail *Buffer)
{
    pollfd fds[2];
    nfds_t n = 0;
    if (PipeFd >= 0)
        fds[n++] = {PipeFd, POLLIN, 0};
    if (C.PidFd >= 0)
        fds[n++] = {C.PidFd, POLLIN, 0};
    else
        Ms = qMin(Ms, 10); // no descriptor to wake us: look again soon
    if (::poll(fds, n, Ms) > 0 && PipeFd >= 0 && fds[0].revents)
        DrainPipe(PipeFd, Buffer);
}

void ProcessPendingEvents()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        QCoreApplication::processEvents();
}

enum class TWaitEnd { Ended, TimedOut, Cancelled };

// Waits for the child, reading its output meanwhile, so that a program never
// blocks on a full pipe. TimeOut 0 waits until the end.
TWaitEnd WaitChild(TChild &C, int TimeOut, bool ProcessEvents, bool CheckCancel, int &PipeFd,
                   TOutputTail *Buffer)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 limit = TimeOut == 0 ? -1 : qAbs(qint64(TimeOut));
    for (;;) {
        if (ChildEnded(C, false)) {
            // What the program wrote is in the pipe now; descendants that
            // still hold it open are not waited for.
            DrainPipe(PipeFd, Buffer);
            return TWaitEnd::Ended;
        }
        if (CheckCancel && CancelFlag.load())
            return TWaitEnd::Cancelled;
        qint64 step = 100;
        if (limit >= 0) {
            const qint64 left = limit - timer.elapsed();
            if (left <= 0)
                return TWaitEnd::TimedOut;
            step = qMin(step, left);
        }
        PollOnce(C, int(step), PipeFd, Buffer);
        if (ProcessEvents)
            ProcessPendingEvents();
    }
}

// Leaves a running child alone: a thread reads and drops its output (so it
// neither blocks nor dies of a broken pipe) and collects its exit state.
void Abandon(TChild C, int PipeFd)
{
    if (ChildEnded(C, false)) {
        if (PipeFd >= 0)
            ::close(PipeFd);
        CloseChild(C);
        return;
    }
    std::thread([C, PipeFd]() mutable {
        while (!ChildEnded(C, false))
            PollOnce(C, 1000, PipeFd, nullptr);
        if (PipeFd >= 0)
            ::close(PipeFd);
        CloseChild(C);
    }).detach();
}

int ExitResult(const TChild &C)
{
    if (C.ReadError)
        return int(C.ReadError);
    return C.ExitCode == 0 ? 0 : (C.ExitCode | ExitCodeFlag);
}

std::uint32_t ResolveProgram(const QString &Name, QString &Path)
{
    Path = FindProgram(Name);
    if (!Path.isEmpty())
        return ERROR_SUCCESS;
    if (!Name.contains(QLatin1Char('/')))
        return ERROR_FILE_NOT_FOUND;
    const QFileInfo fi(QDir::current(), Name);
    if (!fi.exists())
        return fi.dir().exists() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    return ERROR_ACCESS_DENIED;
}

// This process's environment with the "NAME=value" entries of Changes in
// place of those of the same name.
std::vector<QByteArray> ChildEnvironment(const QStringList &Changes)
{
    std::vector<QByteArray> env;
    QSet<QByteArray> names;
    for (const QString &c : Changes) {
        env.push_back(NameToBytes(c));
        names.insert(env.back().left(env.back().indexOf('=')));
    }
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        if (!names.contains(entry.left(entry.indexOf('='))))
            env.push_back(entry);
    }
    return env;
}

// Signals this process ignores or blocks must not stay so in the child.
void SetChildSignals(posix_spawnattr_t &Attr, short MoreFlags)
{
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&Attr, &none);
    posix_spawnattr_setsigdefault(&Attr, &all);
    posix_spawnattr_setflags(&Attr, short(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | MoreFlags));
}

// The null-terminated pointer list of Words (which must outlive it).
std::vector<char *> WordPointers(std::vector<QByteArray> &Words)
{
    std::vector<char *> p;
    p.reserve(Words.size() + 1);
    for (QByteArray &w : Words)
        p.push_back(w.data());
    p.push_back(nullptr);
    return p;
}

// Starts Program with the argument vector Args (Args[0] is the name the
// program sees). The descriptors In, Out and Err become its standard handles.
// Environment holds "NAME=value" changes to this process's environment.
std::uint32_t Spawn(const QString &Program, const QStringList &Args, const QString &WorkDir, int In,
                    int Out, int Err, TChild &Child, const QStringList &Environment = {})
{
    if (!WorkDir.isEmpty() && !QFileInfo(WorkDir).isDir())
        return ERROR_DIRECTORY;

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);

    const int targets[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    const int sources[3] = {In, Out, Err};
    for (int i = 0; i < 3; ++i) {
        if (sources[i] == DevNull)
            posix_spawn_file_actions_addopen(&fa, targets[i], "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
        else if (sources[i] >= 0)
            posix_spawn_file_actions_adddup2(&fa, sources[i], targets[i]);
    }
    // Only the standard handles pass to the child.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    const QByteArray dir = NameToBytes(WorkDir);
    if (!WorkDir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&fa, dir.constData());

    SetChildSignals(attr, 0);

    std::vector<QByteArray> words;
    words.reserve(Args.size());
    // Arguments are often paths: each goes by its bytes, as a name does.
    for (const QString &a : Args)
        words.push_back(NameToBytes(a));
    std::vector<char *> argv = WordPointers(words);

    std::vector<QByteArray> envWords;
    std::vector<char *> envp;
    if (!Environment.isEmpty()) {
        envWords = ChildEnvironment(Environment);
        envp = WordPointers(envWords);
    }

    const QByteArray path = NameToBytes(Program);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.constData(), &fa, &attr, argv.data(), envp.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return ErrnoToSystemError(rc, Program);
    Child = TChild();
    Child.Pid = pid;
    Child.PidFd = OpenPidFd(pid);
    return ERROR_SUCCESS;
}

// Splits CmdLine, finds its program and starts it.
std::uint32_t SpawnCommand(const QString &CmdLine, const QString &WorkDir, int In, int Out, int Err,
                           TChild &Child)
{
    const QStringList args = SplitCommandLine(CmdLine);
    if (args.isEmpty())
        return ERROR_FILE_NOT_FOUND;
    QString program;
    if (std::uint32_t err = ResolveProgram(args.first(), program))
        return err;
    return Spawn(program, args, WorkDir, In, Out, Err, Child);
}

QString DecodeOutput(const QByteArray &Bytes, int CodePage)
{
    if (CodePage == 0 || CodePage == CP_UTF8)
        return QString::fromUtf8(Bytes);
    if (CodePage == 1252)
        return AnsiToString(Bytes);
    const QByteArray name = "CP" + QByteArray::number(CodePage);
    iconv_t cd = iconv_open("UTF-8", name.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(Bytes);
    QByteArray out(Bytes.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(Bytes.constData());
    size_t inLeft = size_t(Bytes.size());
    char *o = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &outLeft) != size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // A byte the code page lacks: keep the place with a replacement.
        ++in;
        --inLeft;
        if (outLeft >= 3) {
            memcpy(o, "\xEF\xBF\xBD", 3);
            o += 3;
            outLeft -= 3;
        }
    }
    iconv_close(cd);
    out.truncate(o - out.data());
    return QString::fromUtf8(out);
}

// The text as list lines: CR LF or LF ends a line; a final line break adds
// no empty line.
QStringList TextToLines(const QString &Text)
{
    if (Text.isEmpty())
        return {};
    QStringList lines = Text.split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return lines;
}

void PipeErrorBox(std::uint8_t Flags, const char *Text)
{
    if (Flags & epErrorBox)
        ShowErrorBox(Tr("Error executing process"), Tr(Text), dmActiveForm);
}

void CloseFd(int &Fd)
{
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
}

// A close-on-exec pipe whose end Ours (0 reading, 1 writing) does not block.
bool OpenPipe(int (&Fds)[2], int Ours)
{
    if (::pipe2(Fds, O_CLOEXEC) != 0)
        return false;
    ::fcntl(Fds[Ours], F_SETFL, ::fcntl(Fds[Ours], F_GETFL) | O_NONBLOCK);
    return true;
}

// write() that fails with EPIPE instead of raising SIGPIPE when the reader
// is gone: a program that closes its input must not end this process.
ssize_t WriteNoSignal(int Fd, const char *Data, size_t Size)
{
    const TPipeSignalBlock Block;
    ssize_t n;
    do {
        n = ::write(Fd, Data, Size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// The standard input of a conversing program: what the pipe cannot take at
// once waits here, and every byte is wiped once written or dropped, as it
// may be a secret.
class TInputPipe final : public TProgramInput
{
public:
    ~TInputPipe() override { Drop(); }
    void Open(int Fd) { FFd = Fd; }
    void Write(const QByteArray &Data) override
    {
        if (FFd < 0 || FClosing || Data.isEmpty())
            return;
        const qsizetype done = FPending.isEmpty() ? Put(Data.constData(), Data.size()) : 0;
        if (FFd >= 0 && done < Data.size())
            FPending.append(Data.constData() + done, Data.size() - done);
    }
    void Close() override
    {
        FClosing = true;
        Flush();
    }
    // Writes what waits, as far as the pipe takes it now.
    void Flush()
    {
        if (!FPending.isEmpty()) {
            const qsizetype done = Put(FPending.constData(), FPending.size());
            if (done > 0) {
                std::memset(FPending.data(), 0, size_t(done));
                FPending.remove(0, done);
            }
        }
        if (FClosing && FPending.isEmpty())
            Drop();
    }
    // The descriptor to wait on for room in the pipe; -1 when nothing waits.
    int WaitingFd() const { return FFd >= 0 && !FPending.isEmpty() ? FFd : -1; }

private:
    // The bytes the pipe took now; a pipe without reader is dropped.
    qsizetype Put(const char *Data, qsizetype Size)
    {
        const ssize_t n = WriteNoSignal(FFd, Data, size_t(Size));
        if (n >= 0)
            return n;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            Drop();
        return 0;
    }
    void Drop()
    {
        if (!FPending.isEmpty())
            std::memset(FPending.data(), 0, size_t(FPending.size()));
        FPending.clear();
        CloseFd(FFd);
    }

    int FFd = -1;
    bool FClosing = false;
    QByteArray FPending;
};

// One RunConversation: the child and its pipes, cleaned up also when the
// output handler throws.
class TConversationRun
{
public:
    ~TConversationRun()
    {
        if (FStarted && !FChild.Ended) {
            ::kill(FChild.Pid, SIGKILL);
            Abandon(FChild, -1);
        } else if (FStarted) {
            CloseChild(FChild);
        }
        CloseFd(FOut);
        CloseFd(FErr);
    }

    std::uint32_t Start(const QString &Path, const QStringList &Args, const TConversationSetup &Setup,
                        bool KeepErrors)
    {
        int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
        const bool piped = (!Setup.Input || OpenPipe(in, 1)) && OpenPipe(out, 0) && (!KeepErrors || OpenPipe(err, 0));
        std::uint32_t rc = ERROR_PIPE_CREATE;
        if (piped)
            rc = Spawn(Path, Args, QString(), Setup.Input ? in[0] : DevNull, out[1], KeepErrors ? err[1] : DevNull,
                       FChild, Setup.Environment);
        // The child holds its ends now.
        CloseFd(in[0]);
        CloseFd(out[1]);
        CloseFd(err[1]);
        FInput.Open(in[1]);
        FOut = out[0];
        FErr = err[0];
        FStarted = rc == ERROR_SUCCESS;
        return rc;
    }

    int Run(int TimeOut, const TOutputHandler &OnOutput)
    {
        const QDeadlineTimer deadline = TimeOut == 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                     : QDeadlineTimer(qAbs(qint64(TimeOut)));
        char buf[65536];
        auto deliver = [&](ssize_t Size) {
            if (Size > 0 && OnOutput)
                OnOutput(QByteArray(buf, Size), FInput);
        };
        for (;;) {
            FInput.Flush();
            if (ChildEnded(FChild, false)) {
                while (const ssize_t n = ReadPiece(FOut, buf, sizeof buf))
                    deliver(n);
                DrainPipe(FErr, &FErrors);
                return ExitResult(FChild);
            }
            const qint64 left = deadline.remainingTime();
            if (left == 0) {
                ::kill(FChild.Pid, SIGKILL);
                int noPipe = -1;
                WaitChild(FChild, KilledWaitMs, false, false, noPipe, nullptr);
                return int(WAIT_TIMEOUT);
            }
            int step = left < 0 ? 100 : int(qMin<qint64>(left, 100));
            pollfd fds[4];
            nfds_t n = 0;
            for (int fd : {FOut, FErr})
                if (fd >= 0)
                    fds[n++] = {fd, POLLIN, 0};
            if (FInput.WaitingFd() >= 0)
                fds[n++] = {FInput.WaitingFd(), POLLOUT, 0};
            if (FChild.PidFd >= 0)
                fds[n++] = {FChild.PidFd, POLLIN, 0};
            else
                step = qMin(step, 10); // no descriptor to wake us: look again soon
            ::poll(fds, n, step);
            // One piece each round, so that a flood cannot hold off the time-out.
            deliver(ReadPiece(FOut, buf, sizeof buf));
            if (const ssize_t e = ReadPiece(FErr, buf, sizeof buf))
                FErrors.Append(buf, e);
        }
    }

    const QByteArray &Errors() { return FErrors.Bytes(); }

private:
    TChild FChild;
    bool FStarted = false;
    int FOut = -1;
    int FErr = -1;
    TInputPipe FInput;
    TOutputTail FErrors;
};

} // namespace

// ---- Command lines ----------------------------------------------------------

QStringList SplitCommandLine(const QString &CmdLine, bool *OpenQuote)
{
    if (OpenQuote)
        *OpenQuote = false;
    QStringList words;
    QString word;
    bool inWord = false;
    const qsizetype n = CmdLine.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = CmdLine[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
            || c == QLatin1Char('\r')) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == QLatin1Char('\'')) {
            qsizetype end = CmdLine.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0) {
                end = n;
                if (OpenQuote)
                    *OpenQuote = true;
            }
            word += CmdLine.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == QLatin1Char('"')) {
            for (++i; i < n && CmdLine[i] != QLatin1Char('"'); ++i) {
                if (CmdLine[i] == QLatin1Char('\\') && i + 1 < n
                    && (CmdLine[i + 1] == QLatin1Char('"') || CmdLine[i + 1] == QLatin1Char('\\')))
                    ++i;
                word += CmdLine[i];
            }
            if (i >= n && OpenQuote)
                *OpenQuote = true;
        } else if (c == QLatin1Char('\\') && i + 1 < n) {
            word += CmdLine[++i];
        } else {
            word += c;
        }
    }
    if (inWord)
        words.append(word);
    return words;
}

QString QuoteCommandArg(const QString &Arg)
{
    if (Arg.isEmpty())
        return QStringLiteral("''");
    bool plain = true;
    for (QChar c : Arg) {
        if (c.isSpace() || c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            plain = false;
            break;
        }
    }
    if (plain)
        return Arg;
    QString quoted = Arg;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString DoubleQuoteCommandArg(const QString &Arg)
{
    bool plain = !Arg.isEmpty();
    for (QChar c : Arg)
        plain = plain && !c.isSpace() && c != QLatin1Char('"') && c != QLatin1Char('\'') && c != QLatin1Char('\\');
    if (plain)
        return Arg;
    QString quoted = Arg;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString JoinCommandLine(const QStringList &Args)
{
    QStringList quoted;
    quoted.reserve(Args.size());
    for (const QString &a : Args)
        quoted.append(QuoteCommandArg(a));
    return quoted.join(QLatin1Char(' '));
}

QString FindProgram(const QString &Name)
{
    auto runnable = [](const QString &Path) {
        return FileExists(Path) && ::access(NameToBytes(Path).constData(), X_OK) == 0;
    };
    if (Name.isEmpty())
        return {};
    if (Name.contains(QLatin1Char('/'))) {
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(Name));
        return runnable(path) ? path : QString();
    }
    QStringList dirs;
    if (QCoreApplication::instance())
        dirs.append(QCoreApplication::applicationDirPath());
    for (const QString &d : EnvironmentName("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        dirs.append(d);
    for (const QString &d : dirs) {
        const QString path = QDir(d).absoluteFilePath(Name);
        if (runnable(path))
            return path;
    }
    return {};
}

QStringList ElevatedCommand(const QString &Program, const QStringList &Args, const QString &WorkDir)
{
    const QString env = FindProgram(QStringLiteral("env"));
    const QString program = FindProgram(Program);
    // env would take a program name with "=" for a variable.
    if (env.isEmpty() || program.isEmpty() || program.contains(QLatin1Char('=')))
        return {};
    QStringList cmd = {QStringLiteral("pkexec"), env};
    if (!WorkDir.isEmpty())
        cmd.append(QStringLiteral("--chdir=") + WorkDir);
    // pkexec clears the environment; the display is needed to show windows.
    for (const char *name : {"DISPLAY", "XAUTHORITY", "LANG", "LANGUAGE"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            cmd.append(QString::fromLatin1(name) + QLatin1Char('=') + value);
    }
    QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!wayland.isEmpty()) {
        if (!wayland.startsWith(QLatin1Char('/')))
            wayland = EnvironmentName("XDG_RUNTIME_DIR") + QLatin1Char('/') + wayland;
        cmd.append(QStringLiteral("WAYLAND_DISPLAY=") + wayland);
    }
    cmd.append(program);
    cmd.append(Args);
    return cmd;
}

// ---- Running ----------------------------------------------------------------

int RunProcessWithOutput(const QString &AppName, const QString &CmdLine, const QString &WorkDir,
                         std::uint8_t Flags, int TimeOut, bool GetExitCode, QStringList *Output,
                         int CodePage)
{
    Q_UNUSED(GetExitCode);
    CancelFlag = false;
    const bool ownConsole = (Flags & epCapture) && (Flags & epOwnConsole);
    const bool capture = (Flags & epCapture) && !ownConsole;

    QStringList args = SplitCommandLine(CmdLine);
    QString program;
    std::uint32_t err;
    if (!AppName.isEmpty()) {
        if (args.isEmpty())
            args.append(AppName);
        err = ResolveProgram(AppName, program);
    } else {
        err = args.isEmpty() ? ERROR_FILE_NOT_FOUND : ResolveProgram(args.first(), program);
    }
    if (err) {
        CancelFlag = false;
        return int(err);
    }

    int pipeFds[2] = {-1, -1};
    if (capture) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            PipeErrorBox(Flags, N_("Stdout pipe creation failed"));
            CancelFlag = false;
            return ERROR_PIPE_CREATE;
        }
        ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    }

    TChild child;
    if (capture)
        err = Spawn(program, args, WorkDir, DevNull, pipeFds[1], (Flags & epStdErr) ? pipeFds[1] : DevNull, child);
    else
        err = Spawn(program, args, WorkDir, Inherit, Inherit, Inherit, child);
    if (pipeFds[1] >= 0)
        ::close(pipeFds[1]); // the child holds the only writing end now
    if (err) {
        if (pipeFds[0] >= 0)
            ::close(pipeFds[0]);
        CancelFlag = false;
        return int(err);
    }

    TOutputTail captured;
    int readFd = pipeFds[0];
    const TWaitEnd end = WaitChild(child, TimeOut, TimeOut == 0, true, readFd, capture ? &captured : nullptr);
    int result = end == TWaitEnd::Ended ? ExitResult(child) : int(WAIT_TIMEOUT);
    if (ownConsole && end != TWaitEnd::Ended) {
        ::kill(child.Pid, SIGKILL);
        ChildEnded(child, true);
    }
    if (child.Ended) {
        if (readFd >= 0)
            ::close(readFd);
        CloseChild(child);
    } else {
        Abandon(child, readFd);
    }

    if (capture) {
        QString text = end == TWaitEnd::Ended ? DecodeOutput(captured.Bytes(), CodePage) : QString();
        if (captured.Shortened() && !text.isEmpty()) {
            // The first line of the tail is most likely cut: it goes too.
            const qsizetype eol = text.indexOf(QLatin1Char('\n'));
            text = Tr("… output shortened") + QLatin1Char('\n') + (eol < 0 ? QString() : text.mid(eol + 1));
        }
        if (Output)
            *Output = TextToLines(text);
        else if (Flags & epShowText)
            ShowTextWindow(AppName, text, 0);
    }
    CancelFlag = false;
    return result;
}

int ExecuteConsoleProgram(const QString &CmdLine, const QString &WorkDir, std::uint8_t Flags,
                          int TimeOut, bool GetExitCode, QStringList *Output)
{
    return RunProcessWithOutput(QString(), CmdLine, WorkDir, Flags, TimeOut, GetExitCode, Output, CP_UTF8);
}

void CancelExecution()
{
    CancelFlag = true;
}

int RunConversation(const QString &Program, const TConversationSetup &Setup, const TOutputHandler &OnOutput,
                    QByteArray *ErrorOutput)
{
    for (const QString &e : Setup.Environment)
        if (e.indexOf(QLatin1Char('=')) <= 0)
            return int(ERROR_INVALID_PARAMETER);
    QString path;
    if (std::uint32_t err = ResolveProgram(Program, path))
        return int(err);
    TConversationRun run;
    if (std::uint32_t err = run.Start(path, Setup.Args.isEmpty() ? QStringList{Program} : Setup.Args, Setup,
                                      ErrorOutput != nullptr))
        return int(err);
    const int result = run.Run(Setup.TimeOut, OnOutput);
    if (ErrorOutput)
        *ErrorOutput = run.Errors();
    return result;
}

TProcessHandle StartProcess(const QString &CmdLine, const QString &WorkDir)
{
    TChild child;
    if (std::uint32_t err = SpawnCommand(CmdLine, WorkDir, Inherit, Inherit, Inherit, child))
        throw EProcessError(GetSystemErrorText(err), int(err));
    return AddHandle(child);
}

TProcessHandle StartProcessArgs(const QString &Program, const QStringList &Args, const QString &WorkDir,
                                int StdIn)
{
    QString path;
    std::uint32_t err = ResolveProgram(Program, path);
    TChild child;
    if (!err)
        err = Spawn(path, Args.isEmpty() ? QStringList{Program} : Args, WorkDir, StdIn >= 0 ? StdIn : Inherit,
                    Inherit, Inherit, child);
    if (err)
        throw EProcessError(GetSystemErrorText(err), int(err));
    return AddHandle(child);
}


namespace {
// Time su gets to ask for the password and to answer it (PAM may hold a
// wrong password back for seconds).
constexpr int SuAnswerMs = 30000;
// What the shell of the other account writes once su let it in.
constexpr char SuStartedMark[] = "\001VX-STARTED\001";

[[noreturn]] void RaiseLogonError(const QString &Detail = QString())
{
    QString text = GetSystemErrorText(ERROR_LOGON_FAILURE);
    if (!Detail.isEmpty())
        text += QStringLiteral(" (") + Detail + u')';
    throw EProcessError(text, int(ERROR_LOGON_FAILURE));
}

// The last non-empty line su wrote, without control characters.
QString LastTerminalLine(const QByteArray &Output)
{
    const QList<QByteArray> lines = Output.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString line;
        for (const QChar c : QString::fromLocal8Bit(*it))
            if (c.isPrint())
                line += c;
        line = line.trimmed();
        if (!line.isEmpty() && !line.contains(QLatin1String("VX-STARTED")))
            return line;
    }
    return QString();
}

// Reads Fd into Output until Found says so, the child ends or the time is
// up. True when Found held.
bool ReadTerminalUntil(int Fd, TChild &C, QByteArray &Output, const std::function<bool(const QByteArray &)> &Found)
{
    QDeadlineTimer deadline(SuAnswerMs);
    while (!Found(Output)) {
        pollfd p{Fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, int(qBound(qint64(0), deadline.remainingTime(), qint64(200))));
        if (rc > 0) {
            char buf[512];
            const ssize_t n = ::read(Fd, buf, sizeof buf);
            if (n > 0)
                Output.append(buf, n);
            else if (n < 0 && errno != EINTR && errno != EAGAIN)
                return Found(Output);
        }
        if (ChildEnded(C, false) || deadline.hasExpired()) {
            // Take what is left in the terminal.
            char buf[512];
            ssize_t n;
            while ((n = ::read(Fd, buf, sizeof buf)) > 0)
                Output.append(buf, n);
            return Found(Output);
        }
    }
    return true;
}

TProcessHandle StartAsUserWithSu(const passwd &Pw, const QByteArray &Password, const QStringList &Args)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        const std::uint32_t err = GetLastSystemError();
        if (master >= 0)
            ::close(master);
        throw EProcessError(GetSystemErrorText(err), int(err));
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const QByteArray slave = ::ptsname(master);
    // su in a session of its own with the terminal as its controlling one:
    // it reads the password there, never from an argument or the environment.
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, slave.constData(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&fa, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, STDIN_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    SetChildSignals(attr, POSIX_SPAWN_SETSID);
    // The program's output goes nowhere: the terminal is only su's.
    const QByteArray script = QByteArray("printf '") + SuStartedMark
                              + "\\n'; exec \"$0\" \"$@\" </dev/null >/dev/null 2>&1";
    // The options before "--": su would read options among the program's
    // words otherwise.
    std::vector<QByteArray> words = {"su", "--login", "-s", "/bin/sh", "-c", script, "--", QByteArray(Pw.pw_name)};
    for (const QString &a : Args)
        words.push_back(NameToBytes(a));
    std::vector<char *> argv = WordPointers(words);
    // Messages of su in English, so its answers can be read.
    std::vector<QByteArray> envWords = ChildEnvironment({QStringLiteral("LC_ALL=C")});
    std::vector<char *> envp = WordPointers(envWords);
    QString su = FindProgram(QStringLiteral("su"));
    if (su.isEmpty())
        su = QStringLiteral("/bin/su");
    const QByteArray suPath = NameToBytes(su);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, suPath.constData(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        ::close(master);
        const std::uint32_t err = ErrnoToSystemError(rc, su);
        throw EProcessError(GetSystemErrorText(err), int(err));
    }
    TChild child;
    child.Pid = pid;
    child.PidFd = OpenPidFd(pid);
    QByteArray output;
    auto fail = [&](const QString &Detail) {
        ::close(master);
        if (!ChildEnded(child, false)) {
            ::kill(pid, SIGKILL);
            ChildEnded(child, true);
        }
        CloseChild(child);
        RaiseLogonError(Detail);
    };
    if (!ReadTerminalUntil(master, child, output, [](const QByteArray &O) { return O.contains("assword"); }))
        fail(LastTerminalLine(output));
    QByteArray answer = Password + '\n';
    const ssize_t written = ::write(master, answer.constData(), size_t(answer.size()));
    answer.fill('\0');
    if (written != answer.size())
        fail(QString());
    output.clear();
    const bool started =
        ReadTerminalUntil(master, child, output, [](const QByteArray &O) { return O.contains(SuStartedMark); });
    if (!started)
        fail(LastTerminalLine(output));
    // The terminal stays open while the program runs: closing it would
    // hang su up, which ends the program.
    child.Terminal = master;
    return AddHandle(child);
}
} // namespace

bool StartAsUserNeedsPassword()
{
    return geteuid() != 0;
}

TProcessHandle StartProcessAsUser(const QString &User, const QString &Domain, const QString &Password,
                                  const QString &CmdLine, const QString &WorkDir)
{
    Q_UNUSED(WorkDir); // the other account starts in its home folder
    if (!Domain.isEmpty() && Domain != QLatin1String(".")
        && Domain.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
        RaiseLogonError(QStringLiteral("%1: %2").arg(Domain, Tr(N_("no such domain on this computer"))));
    const QByteArray name = User.toLocal8Bit();
    passwd pwBuf{};
    passwd *pw = nullptr;
    std::vector<char> buf(16384);
    if (User.isEmpty() || name.contains(' ') || name.contains('/') || name.contains(':') || name.startsWith('-')
        || getpwnam_r(name.constData(), &pwBuf, buf.data(), buf.size(), &pw) != 0 || pw == nullptr)
        RaiseLogonError(QStringLiteral("%1: %2").arg(User, Tr(N_("no such user"))));
    const QByteArray secret = Password.toUtf8();
    if (secret.contains('\n') || secret.contains('\r') || secret.contains('\0'))
        throw EProcessError(Tr(N_("A password with a line break cannot be passed on.")), int(ERROR_INVALID_PASSWORD));
    const QStringList words = SplitCommandLine(CmdLine);
    QString program;
    if (words.isEmpty() || ResolveProgram(words.first(), program) != ERROR_SUCCESS)
        throw EProcessError(GetSystemErrorText(ERROR_FILE_NOT_FOUND), int(ERROR_FILE_NOT_FOUND));
    QStringList args = words;
    args[0] = QFileInfo(program).absoluteFilePath();
    if (StartAsUserNeedsPassword())
        return StartAsUserWithSu(*pw, secret, args);
    // As root no password is needed: runuser with a fresh login
    // environment, so nothing of this session (display, bus, folders)
    // reaches the other account.
    QStringList runArgs = {QStringLiteral("runuser"), QStringLiteral("-u"), User, QStringLiteral("--"),
                           QStringLiteral("/usr/bin/env"), QStringLiteral("-i"),
                           QStringLiteral("HOME=") + QString::fromLocal8Bit(pw->pw_dir),
                           QStringLiteral("USER=") + User, QStringLiteral("LOGNAME=") + User,
                           QStringLiteral("SHELL=") + QString::fromLocal8Bit(pw->pw_shell),
                           QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin")};
    if (const QByteArray lang = qgetenv("LANG"); !lang.isEmpty())
        runArgs.append(QStringLiteral("LANG=") + QString::fromLocal8Bit(lang));
    if (args.first().contains(u'='))
        throw EProcessError(GetSystemErrorText(ERROR_INVALID_NAME), int(ERROR_INVALID_NAME));
    runArgs += args;
    QString runuser;
    std::uint32_t err = ResolveProgram(QStringLiteral("runuser"), runuser);
    TChild child;
    if (!err)
        err = Spawn(runuser, runArgs, QString(), DevNull, Inherit, Inherit, child);
    if (err)
        throw EProcessError(GetSystemErrorText(err), int(err));
    return AddHandle(child);
}

int WaitForProcess(TProcessHandle Handle, int TimeOut, bool GetExitCode)
{
    TChild child;
    {
        QMutexLocker lock(&HandleLock);
        auto it = Handles.find(Handle);
        if (it == Handles.end())
            return int(ERROR_INVALID_HANDLE);
        child = it.value();
    }
    int noPipe = -1;
    const TWaitEnd end = WaitChild(child, TimeOut, TimeOut == 0, false, noPipe, nullptr);
    QMutexLocker lock(&HandleLock);
    if (end != TWaitEnd::Ended && !GetExitCode) {
        Handles[Handle] = child;
        return int(WAIT_TIMEOUT);
    }
    Handles.remove(Handle);
    lock.unlock();
    if (end != TWaitEnd::Ended) {
        Abandon(child, -1);
        return int(WAIT_TIMEOUT);
    }
    CloseChild(child);
    return ExitResult(child);
}

void CloseProcessHandle(TProcessHandle Handle)
{
    QMutexLocker lock(&HandleLock);
    auto it = Handles.find(Handle);
    if (it == Handles.end())
        return;
    const TChild child = it.value();
    Handles.erase(it);
    lock.unlock();
    Abandon(child, -1);
}

int ShellExecuteAndWait(const QString &FileName, const QString &Params, const QString &WorkDir,
                        bool RunAsAdmin, int TimeOut, bool GetExitCode)
{
    Q_UNUSED(GetExitCode);
    QStringList args;
    int wait = qAbs(TimeOut);
    const QString program = FindProgram(FileName);
    if (!program.isEmpty()) {
        args = QStringList{program} + SplitCommandLine(Params);
    } else if (QFileInfo::exists(FileName) || FileName.contains(QStringLiteral("://"))
               || FileName.startsWith(QStringLiteral("mailto:"))) {
        args = QStringList{QStringLiteral("xdg-open"), FileName};
        if (wait == 0)
            wait = OpenerWaitMs;
    } else {
        return int(ERROR_FILE_NOT_FOUND);
    }
    QString dir = WorkDir;
    if (RunAsAdmin && !IsProcessElevated()) {
        args = ElevatedCommand(args.first(), args.mid(1), WorkDir);
        if (args.isEmpty())
            return int(ERROR_ACCESS_DENIED);
        dir.clear(); // env sets it inside the elevated process
    }
    QString path;
    if (std::uint32_t err = ResolveProgram(args.first(), path))
        return int(err);
    TChild child;
    if (std::uint32_t err = Spawn(path, args, dir, Inherit, Inherit, Inherit, child))
        return int(err);
    int noPipe = -1;
    const TWaitEnd end = WaitChild(child, wait, wait == 0, false, noPipe, nullptr);
    if (end != TWaitEnd::Ended) {
        Abandon(child, -1);
        return int(WAIT_TIMEOUT);
    }
    CloseChild(child);
    return ExitResult(child);
}

bool RunElevated(const QString &Program, const QString &Params)
{
    if (IsProcessElevated())
        return false;
    const QStringList args = ElevatedCommand(Program, SplitCommandLine(Params), QDir::currentPath());
    QString path;
    if (args.isEmpty() || ResolveProgram(args.first(), path) != ERROR_SUCCESS)
        return false;
    TChild child;
    if (Spawn(path, args, QString(), Inherit, Inherit, Inherit, child) != ERROR_SUCCESS)
        return false;
    Abandon(child, -1);
    return true;
}
