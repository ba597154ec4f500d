// Small helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>

namespace vxtest {

// Qt on the offscreen platform with a private runtime folder; call before
// the application object is made.
void PrepareOffscreen();

// The test program's own temporary folder (TMPDIR, so QTemporaryDir and
// the programs it starts use it), removed by bytes when the program ends:
// many tests write names that are not UTF-8, which QTemporaryDir cannot
// remove.
class TPrivateTempDir
{
public:
    explicit TPrivateTempDir(const char *Program);
    ~TPrivateTempDir();
    TPrivateTempDir(const TPrivateTempDir &) = delete;
    TPrivateTempDir &operator=(const TPrivateTempDir &) = delete;

private:
    std::string FDir;
};

// Root of the source tree (fixtures live below tests/).
QString SourceDir();

// Writes Data to Path, creating folders as needed; fails the test on error.
void WriteFile(const QString &Path, const QByteArray &Data);

// Whole content of Path; empty when it cannot be read.
QByteArray ReadFile(const QString &Path);

// One line per entry below Dir (links not followed), sorted: the relative
// name, the kind, permission bits, last-write time in nanoseconds, and the
// content's SHA-256 or a link's target. Equal listings mean nothing below
// Dir was written, replaced or removed; a missing Dir lists nothing.
// Without DirTimes folders are listed without their time, which changes
// when an entry is made and removed again.
QStringList TreeListing(const QString &Dir, bool DirTimes = true);
// TreeListing as one text (readable in a failed comparison).
std::string TreeText(const QString &Dir, bool DirTimes = true);

// Size pseudo-random bytes, the same for the same Seed.
QByteArray RandomBytes(qsizetype Size, unsigned Seed);

// What an outside program did: its exit code (-1 when it did not start or
// did not end normally within the time), standard output and error.
struct TToolRun
{
    int ExitCode = -1;
    QByteArray Output;
    QByteArray Errors;
};

// Runs Program with Args; with OutFile its standard output goes to that
// file instead.
TToolRun RunTool(const QString &Program, const QStringList &Args, const QString &OutFile = QString(),
                 const QProcessEnvironment &Env = QProcessEnvironment::systemEnvironment(),
                 int TimeoutMs = 300000);

// Makes Zip, an archive with the one entry "big.bin" of Size zero bytes,
// deflated; with Declared >= 0 its headers say that many bytes instead (an
// entry that lies about its size).
TToolRun MakeSizedZip(const QString &Zip, qint64 Size, qint64 Declared);

// Sets P up as a start of one of the programs without display, with Home as
// its home folder (its config, data and runtime folders below it, the
// runtime folder made private) and its output merged.
void PrepareHeadlessStart(QProcess &P, const QString &Home);
// Waits up to TimeoutMs for P to end; Output gets what it wrote. The exit
// code, or -1 when it did not end normally (it is killed then).
int FinishStart(QProcess &P, int TimeoutMs, QString &Output);
// Root reads every file, so checks of unreadable files need another user:
// in a root process this runs the current test again in a child process as
// the unprivileged user 65534, checks that it passed and returns true (the
// caller returns then); in any other process it returns false and the
// caller runs its check itself.
bool RanAsUnprivilegedUser();
// Program as another user can start it: Program itself where every folder
// above it lets others pass, else the same program beside the others of its
// folder in a folder of the test's temporary folder (linked, or copied where
// no link can be made). A clone may lie in a private folder such as root's
// home.
QString ReachableProgram(const QString &Program);
// Where a test makes the folders of a program it runs as another user: the
// temporary folder where every user may pass through it, else /tmp. The
// checkout may lie in a private folder such as root's home.
QString ReachableTempPath();
// The command (program first) that starts Program as an ordinary user, so
// that file modes apply: as root through setpriv as the user 65534, with
// Tree (the test's folder, a home of PrepareHeadlessStart) and everything
// in it given to that user; else Program itself. Empty when root has no
// setpriv.
QStringList OrdinaryUserCommand(const QString &Program, const QString &Tree);
// Folders that no one but root can list or enter while this lives (an
// ordinary user's view of a folder it may not read); their owner gets them
// back at its end, so the test can look into them and remove them.
class TLockedFolders
{
public:
    explicit TLockedFolders(const QStringList &Folders);
    ~TLockedFolders();
    TLockedFolders(const TLockedFolders &) = delete;
    TLockedFolders &operator=(const TLockedFolders &) = delete;
    // Every folder was locked.
    bool Locked() const { return AllLocked; }
    // Gives the folders back before the end.
    void Reopen();

private:
    QStringList Folders;
    bool AllLocked = true;
};
// Log (a task log) holds an error line "Cannot read "<Name>"" with the
// system's reason on the line below it.
bool LogNamesUnreadable(const QString &Log, const QString &Name);
// The same for a desktop of two monitors side by side, "left" (0, 0) at
// 96 dpi and "right" (1600, 0) at 144 dpi, each 1600 x 1000: outside such a
// desktop this runs the current test again in a child process on it.
bool RanOnTwoScreens();
// Runs Task with the built Voskarex as a batch start would ("-force", the
// settings file Root/settings/Voskarex.ini, Root as home); its exit code.
int RunForced(const QString &Root, const QString &Task, QString &Output);

} // namespace vxtest
