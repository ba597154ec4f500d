// Network shares: reachability of mounted shares, mounting desktop (gvfs)
// shares through gio, and releasing what was mounted here.

#include "core/sys/WinNet.h"

#include "core/text/ExtSysUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/MountTable.h"
#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/fs/RunLeftovers.h"
#include "core/fs/StagingFiles.h"
#include "core/seams/SecretPrompt.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "core/fs/WinDevUtils.h"
#include "core/sys/WinExecute.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Limits one run of the mount program, which is killed when it passes. A connect with prompting
// can reach it four times, once for the first try and once for each of three prompts, so 240 s
// plus the time spent in the dialogs.
constexpr int MountTimeoutMs = 60000;
constexpr int MaxLogonPrompts = 3;

struct TNetState
{
    // The smb URL, the mount point or the trimmed path, as RemoteNameOf gives it; empty while
    // nothing is connected.
    QString RemoteName;
    QString User;       // set only for a share mounted here with an account
    TUserAccount DefaultAccount;
    QString MountProgram = QStringLiteral("gio");
    bool ExitHookSet = false;
};

// Guards State and is not recursive: a function that holds it must not call MountProgram, Remember
// or RunMountProgram, which lock it themselves.
QMutex StateLock;
TNetState State;

// Where a path lies: a desktop share below ".../gvfs/smb-share:server=...",
// or anything else.
struct TShareLocation
{
    bool IsGvfs = false;
    QString Url;  // smb://[domain;user@]server/share/
    QString Root; // the share's folder below gvfs
};

TShareLocation Locate(const QString &Path)
{
    TShareLocation loc;
    const QStringList parts = Path.split(QLatin1Char('/'));
    for (int i = 1; i < parts.size(); ++i) {
        if (parts.at(i - 1) != QLatin1String("gvfs") || !parts.at(i).startsWith(QLatin1String("smb-share:")))
            continue;
        QString server, share, user, domain;
        // mid(10) skips "smb-share:". Values are percent-decoded only after the split, so an
        // encoded comma or equals sign inside a value does not break it apart.
        for (const QString &kv : parts.at(i).mid(10).split(QLatin1Char(','))) {
            const int eq = kv.indexOf(QLatin1Char('='));
            const QString key = kv.left(eq);
            const QString value = QUrl::fromPercentEncoding(kv.mid(eq + 1).toUtf8());
            if (key == QLatin1String("server"))
                server = value;
            else if (key == QLatin1String("share"))
                share = value;
            else if (key == QLatin1String("user"))
                user = value;
            else if (key == QLatin1String("domain"))
                domain = value;
        }
        // Without both server and share no URL can be built; the path is then treated as an
        // ordinary one, with IsGvfs false.
        if (server.isEmpty() || share.isEmpty())
            break;
        QUrl url;
        url.setScheme(QStringLiteral("smb"));
        url.setHost(server);
        url.setPath(QLatin1Char('/') + share + QLatin1Char('/'));
        if (!user.isEmpty())
            url.setUserName(domain.isEmpty() ? user : domain + QLatin1Char(';') + user);
        loc.IsGvfs = true;
        loc.Url = url.toString();
        loc.Root = parts.mid(0, i + 1).join(QLatin1Char('/'));
        break;
    }
    return loc;
}

QString RemoteNameOf(const QString &Path, const TShareLocation &Loc)
{
    if (Loc.IsGvfs)
        return Loc.Url;
    // A path on a mounted network volume is named by its mount point, so different folders of one
    // share get the same name.
    TMountEntry e;
    if (IsAbsolutePath(Path) && GetMountTable()->VolumeOf(Path, e) && IsNetworkFileSystem(e.FileSystem))
        return e.MountPoint;
    QString p = Path;
    // The size test keeps "/" itself from becoming empty.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

// The share answers: its folder is there (a desktop share), or Path or its
// nearest existing folder lies on a network volume.
bool Reachable(const QString &Path, const TShareLocation &Loc)
{
    if (Loc.IsGvfs)
        return DirectoryExists(Loc.Root);
    if (DirectoryExists(Path))
        return true;
    // A folder that does not exist yet still counts as reachable when its nearest existing parent
    // is on a network file system. A parent on a local disk means that the share is not mounted
    // there.
    const QString existing = GetExistingDir(Path, QString());
    TMountEntry e;
    return !existing.isEmpty() && GetMountTable()->VolumeOf(existing, e) && IsNetworkFileSystem(e.FileSystem);
}

QString MountProgram()
{
    QMutexLocker lock(&StateLock);
    return State.MountProgram;
}

// The code for gio's complaint.
int MountErrorCode(const QString &Err)
{
    // The order of the tests matters: "already mounted" counts as success whatever else the text
    // says. Text that matches nothing becomes ERROR_BAD_NETPATH, for which ConnectNetPath does not
    // prompt.
    const QString e = Err.toLower();
    if (e.contains(QLatin1String("already mounted")))
        return 0;
    if (e.contains(QLatin1String("cancel")))
        return int(ERROR_CANCELLED);
    if (e.contains(QLatin1String("denied")) || e.contains(QLatin1String("password"))
        || e.contains(QLatin1String("login")) || e.contains(QLatin1String("logon"))
        || e.contains(QLatin1String("authenticat")))
        return int(ERROR_LOGON_FAILURE);
    return int(ERROR_BAD_NETPATH);
}

struct TLogon
{
    bool Answer = false; // answer gio's questions; else stdin is closed at once
    QString User;
    QString Domain;
    QString Password;
};

// Splits "DOMAIN\user" and "user@domain" forms of an account name.
TLogon LogonFor(const QString &Account, const QString &Password)
{
    TLogon l;
    l.Answer = true;
    l.User = Account;
    l.Password = Password;
    // "OFFICE\ann" gives Domain "OFFICE" and User "ann". A name without a backslash, or with one
    // in first place, stays whole in User and leaves Domain empty.
    const int bs = Account.indexOf(QLatin1Char('\\'));
    if (bs > 0) {
        l.Domain = Account.left(bs);
        l.User = Account.mid(bs + 1);
    }
    return l;
}

// Answers the mount program's questions for user, domain and password from
// a logon; anything else ends its input.
class TMountAnswers
{
public:
    explicit TMountAnswers(const TLogon &Logon) : FLogon(Logon) {}

    // Output arrives in arbitrary pieces, so the unfinished line is collected across calls: "Us"
    // followed by "er [ann]: " is recognised as one question only at the second call.
    void Take(const QByteArray &Output, TProgramInput &Input)
    {
        // Only the line being written can be a question.
        FLine += Output;
        // Without a line break lastIndexOf gives -1, so mid(0) keeps the whole line.
        FLine = FLine.mid(FLine.lastIndexOf('\n') + 1);
        if (!FLine.endsWith(": "))
            return;
        const QByteArray question = FLine;
        // Cleared so that the next piece of output is not appended to a question already dealt
        // with.
        FLine.clear();
        QByteArray answer;
        // Points to the flag of the recognised question. It stays null for an unknown question,
        // for a logon without answers and for a password question when no password is given; all
        // three end the input below.
        bool *asked = nullptr;
        if (!FLogon.Answer) {
            // no answers at all
        } else if (question.toLower().contains("anonymous")) {
            answer = "n"; // a logon is given
            asked = &FAskedAnonymous;
        } else if (question.startsWith("User")) {
            answer = FLogon.User.toUtf8();
            asked = &FAskedUser;
        } else if (question.startsWith("Domain")) {
            answer = FLogon.Domain.toUtf8();
            asked = &FAskedDomain;
        } else if (question.startsWith("Password") && !FLogon.Password.isEmpty()) {
            answer = FLogon.Password.toUtf8();
            asked = &FAskedPassword;
        }
        // A question asked twice means the answer was refused.
        if (!asked || *asked) {
            FUnanswered = true;
            Input.Close();
            return;
        }
        *asked = true;
        answer += '\n';
        Input.Write(answer);
        answer.fill('\0');
    }
    // A logon question could not be answered.
    bool Unanswered() const { return FUnanswered; }

private:
    // Only a reference: the logon must outlive this object, as the parameter of RunMountProgram
    // does.
    const TLogon &FLogon;
    QByteArray FLine;
    bool FAskedUser = false;
    bool FAskedDomain = false;
    bool FAskedPassword = false;
    bool FAskedAnonymous = false;
    bool FUnanswered = false;
};

// Runs the mount program with Args, its questions answered from Logon
// through standard input. 0 or the error code.
int RunMountProgram(const QStringList &Args, const TLogon &Logon)
{
    const QString program = MountProgram();
    TConversationSetup setup;
    setup.Args = QStringList{program} + Args;
    setup.Environment = {QStringLiteral("LC_ALL=C")}; // questions and errors in English
    setup.TimeOut = MountTimeoutMs;
    setup.Input = Logon.Answer;
    TMountAnswers answers(Logon);
    QByteArray errors;
    const int rc = RunConversation(
        program, setup, [&answers](const QByteArray &Output, TProgramInput &Input) { answers.Take(Output, Input); },
        &errors);
    if (rc == 0)
        return 0;
    // Tested before the flag because a time-out also comes back without ExitCodeFlag and would
    // otherwise be reported as a failed start.
    if (rc == int(WAIT_TIMEOUT))
        return int(ERROR_TIMEOUT);
    if (!(rc & ExitCodeFlag))
        return int(ERROR_BAD_NETPATH); // not started
    // Takes precedence over the error text, since what the program prints after its input was
    // closed need not mention the logon.
    if (answers.Unanswered())
        return int(ERROR_LOGON_FAILURE);
    return MountErrorCode(QString::fromLocal8Bit(errors));
}

int MountShare(const QString &Url, const TLogon &Logon)
{
    return RunMountProgram({QStringLiteral("mount"), Url}, Logon);
}

// Gives the release the signature qAddPostRoutine expects; Qt calls it while the application
// object is being destroyed.
void DisconnectAtExit()
{
    DisconnectNetPath();
}

void Remember(const QString &RemoteName, const QString &User)
{
    QMutexLocker lock(&StateLock);
    State.RemoteName = RemoteName;
    State.User = User;
    // The hook is added once and stays. If the share was released earlier, DisconnectNetPathEx
    // finds no user and returns -1 without starting a program.
    if (!User.isEmpty() && !State.ExitHookSet && QCoreApplication::instance()) {
        qAddPostRoutine(DisconnectAtExit);
        State.ExitHookSet = true;
    }
}

} // namespace

int ConnectNetPath(const QString &Path, const QString &User, const TUserAccount &Account, bool NoWriteCheck,
                   bool Prompt)
{
    // Forgets the previous connection first, so a failed attempt does not leave an old name to be
    // reported or released.
    Remember(QString(), QString());
    const TShareLocation loc = Locate(Path);
    const QString remote = RemoteNameOf(Path, loc);
    int rc;
    if (Reachable(Path, loc)) {
        rc = 0; // nothing to mount, nothing to release later
        Remember(remote, QString());
    } else if (!loc.IsGvfs) {
        rc = int(ERROR_BAD_NETPATH);
    } else if (!Account.Username.isEmpty()) {
        rc = MountShare(loc.Url, LogonFor(Account.Username, Account.Password));
        // Storing the account name is what marks the share for release by DisconnectNetPath.
        if (rc == 0)
            Remember(remote, Account.Username);
    } else if (User.isEmpty()) {
        // Nothing is started without an account; with Prompt this code leads straight to the logon
        // dialog.
        rc = int(ERROR_LOGON_FAILURE);
    } else {
        // The user's stored credentials only: no password is given.
        rc = MountShare(loc.Url, LogonFor(User, QString()));
        if (rc == 0)
            Remember(remote, QString());
    }

    // An unreachable share is not prompted for, as another password would not help. Refused
    // logons, cancellations and time-outs are.
    if (rc != 0 && rc != int(ERROR_BAD_NETPATH) && Prompt) {
        QString user = Account.Username.isEmpty() ? User : Account.Username;
        // A share that keeps refusing cannot hold the run for ever.
        for (int i = 0; i < MaxLogonPrompts; ++i) {
            // Empty again for each try, while the user name is kept from one try to the next.
            QString pwd;
            if (InputLogon(Tr("Connect to network share"), remote, false, user, pwd) != mrOk) {
                rc = int(ERROR_CANCELLED);
                break;
            }
            rc = MountShare(loc.Url, LogonFor(user, pwd));
            pwd.fill(QLatin1Char('\0'));
            if (rc == 0 || rc == int(ERROR_BAD_NETPATH))
                break;
        }
        if (rc == 0) {
            // Remembered without a user, so a share mounted through the dialog is not released at
            // exit and GetConnectedUser returns false for it.
            Remember(remote, QString());
            if (!NoWriteCheck && !CheckWriteAccess(loc.Root))
                rc = int(ERROR_ACCESS_DENIED);
        }
    }
    return rc;
}

int RestoreNetConnection(const QString &Path)
{
    const TShareLocation loc = Locate(Path);
    if (Reachable(Path, loc))
        return 0;
    if (!loc.IsGvfs)
        return int(ERROR_BAD_NETPATH);
    // An empty logon has Answer false, so the program gets no input pipe; a share that asks for an
    // account fails with ERROR_LOGON_FAILURE instead of waiting.
    return MountShare(loc.Url, TLogon());
}

bool ReconnectNetPath(const QString &Path)
{
    return RestoreNetConnection(Path) == 0;
}

bool IsPathDriveAvailable(const QString &Path)
{
    const TShareLocation loc = Locate(Path);
    if (loc.IsGvfs)
        return Reachable(Path, loc) || ReconnectNetPath(Path);
    return GetDriveClass(Path) != 0 || ReconnectNetPath(Path);
}

bool CanAccessVolume(const QString &Path)
{
    struct statvfs info;
    return !Path.isEmpty() && ::statvfs(NameToBytes(Path).constData(), &info) == 0;
}

// Tests by creating a file, not by reading permission bits, so read-only mounts and server-side
// rights count too. A missing Dir is created for the test and removed afterwards.
bool CheckWriteAccess(const QString &Dir, int *Error)
{
    // The error reported for an empty Dir; result reads the variable when it is called, so later
    // assignments reach the caller.
    int error = EINVAL;
    const auto result = [&](bool Ok) {
        if (Error)
            *Error = Ok ? 0 : error;
        return Ok;
    };
    constexpr unsigned TestNameCount = 1000; // test-000.<tag>.tmp … test-999.<tag>.tmp
    if (Dir.isEmpty())
        return result(false);
    bool created = false;
    if (!DirectoryExists(Dir)) {
        // Cleared so that a failure that sets no errno is reported as EACCES and not as some older
        // error.
        errno = 0;
        if (!ForceDirectories(Dir)) {
            error = errno != 0 ? errno : EACCES;
            return result(false);
        }
        created = true;
    }
    bool ok = false;
    // O_TMPFILE makes a file without a name, which vanishes on close and leaves nothing behind
    // even if the program dies here.
    const int unnamed = ::open(NameToBytes(Dir).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    error = unnamed < 0 ? errno : 0;
    // Not supported by the file system (or the kernel): a named file.
    const bool named = unnamed < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL);
    if (unnamed >= 0) {
        ::close(unnamed);
        ok = true;
    }
    if (named)
        RemoveOrphanedStagingFiles(Dir, [](const QString &Path) {
            return RecogniseRunLeftover(ExtractLastDir(Path), -1).Kind != TLeftoverKind::WriteCheck;
        });
    // From a random start through every name: an existing file of that name
    // is never touched, and a folder full of them still gets its answer.
    const QString tag = NewStagingTag();
    const unsigned first = QRandomGenerator::global()->bounded(TestNameCount);
    // With first = 998 the numbers run 998, 999, 0, 1 and so on to 997. Only EEXIST moves on to
    // the next name; another error would meet every name alike and ends the search.
    for (unsigned i = 0; named && i < TestNameCount && !ok; ++i) {
        const unsigned n = (first + i) % TestNameCount;
        const QByteArray native = NameToBytes(JoinPath(Dir, WriteCheckName(n, tag)));
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(native.constData());
            ok = true;
        } else if (errno != EEXIST) {
            error = errno;
            break;
        }
    }
    // rmdir removes only an empty folder, so anything another program has put there meanwhile is
    // kept.
    if (created)
        ::rmdir(NameToBytes(Dir).constData());
    return result(ok);
}

void GetConnectedRemoteName(QString &Name)
{
    QMutexLocker lock(&StateLock);
    Name = State.RemoteName;
}

bool GetConnectedUser(QString &User)
{
    QMutexLocker lock(&StateLock);
    User = State.User;
    return !User.isEmpty();
}

void SetUserAccount(const QString &User, const QString &Password, TUserAccount &Account)
{
    Account.Username = User;
    Account.Password = Password;
}

void SetDefaultUserAccount(const QString &User, const QString &Password)
{
    QMutexLocker lock(&StateLock);
    SetUserAccount(User, Password, State.DefaultAccount);
}

TUserAccount GetDefaultUserAccount()
{
    QMutexLocker lock(&StateLock);
    return State.DefaultAccount;
}

int DisconnectNetPathEx(QString &RemoteName, QString &User)
{
    {
        // Read and cleared under one lock, so of two simultaneous callers only one releases the
        // share. The record is gone even if the unmount then fails.
        QMutexLocker lock(&StateLock);
        RemoteName = State.RemoteName;
        User = State.User;
        State.RemoteName.clear();
        State.User.clear();
        // -1 means nothing to release: no connection, or one not mounted here with an account.
        // RemoteName is still handed out in the second case.
        if (RemoteName.isEmpty() || User.isEmpty())
            return -1;
        State.DefaultAccount = TUserAccount();
    }
    // Runs after the inner block has released StateLock, because RunMountProgram takes it again to
    // read the program name.
    return RunMountProgram({QStringLiteral("mount"), QStringLiteral("-u"), RemoteName}, TLogon());
}

int DisconnectNetPath()
{
    QString remote, user;
    return DisconnectNetPathEx(remote, user);
}

void SetNetMountProgram(const QString &Program)
{
    QMutexLocker lock(&StateLock);
    // Takes effect at the next run, since each run reads the name afresh.
    State.MountProgram = Program.isEmpty() ? QStringLiteral("gio") : Program;
}
