/*
 * Gives tests a controlled environment, starts tools and programs for them, and turns files and
 * outputs into values they can compare. The environment variables are shared state: the entry
 * point sets the platform and TMPDIR before the tests run, and later temporary paths and child
 * processes follow them. RunTool is the blocking way to start a process, and the helpers that
 * change user or repeat a test build on it. Starts of the program itself go through
 * PrepareHeadlessStart, then start, then FinishStart.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace vxtest {

// Must run before the application object is created, since Qt picks its platform plugin from
// QT_QPA_PLATFORM at that moment.
void PrepareOffscreen()
{
    // A test that asked for a desktop of several monitors keeps its offscreen
    // configuration.
    if (!qgetenv("QT_QPA_PLATFORM").startsWith("offscreen:"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("XDG_RUNTIME_DIR").isEmpty()) {
        // The user id keeps the folders of different users apart: user 1000 gets a name ending in
        // "vx-runtime-1000".
        QByteArray dir = QDir::tempPath().toUtf8() + "/vx-runtime-" + QByteArray::number(getuid());
        ::mkdir(dir.constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", dir);
    }
}

namespace {

// Opens what the tests left unreadable, so the folder can go.
void MakeRemovable(const std::filesystem::path &Dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // The owner's rights come back before the listing, because a folder without read and search
    // permission cannot be iterated. Links to folders are not followed below, or permissions
    // outside the tree would change.
    fs::permissions(Dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(Dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            MakeRemovable(it->path());
}

// Tests start programs as another user, and those read the sanitizer's
// suppressions too: the clone may lie in a private folder, so they get a
// copy in the open temporary folder.
void ShareSanitizerSuppressions(const std::string &Dir)
{
    const char *options = std::getenv("ASAN_OPTIONS");
    if (!options)
        return;
    std::string value = options;
    const std::string key = "suppressions=";
    const size_t at = value.find(key);
    // The key counts only at the start of the value or after a colon, so an option whose name
    // merely ends in "suppressions" is not taken for it.
    if (at == std::string::npos || (at > 0 && value[at - 1] != ':'))
        return;
    const size_t from = at + key.size();
    const size_t end = value.find(':', from);
    // With "a=1:suppressions=/x/s:b=2", at is 4, from is 17 and end is 21, which gives "/x/s".
    // Without a later colon the file name runs to the end of the value.
    const std::string file = value.substr(from, end == std::string::npos ? std::string::npos : end - from);
    const std::string copy = Dir + "/asan.supp";
    std::error_code ec;
    if (!std::filesystem::copy_file(file, copy, ec))
        return;
    std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::group_read
                                     | std::filesystem::perms::others_read, ec);
    // Only the path is exchanged, so the other options survive. The sanitizer of this process has
    // read its options already; the new value reaches the programs started from here on.
    value.replace(from, file.size(), copy);
    ::setenv("ASAN_OPTIONS", value.c_str(), 1);
}

} // namespace

TPrivateTempDir::TPrivateTempDir(const char *Program)
{
    const char *base = std::getenv("TMPDIR");
    // For a program "/build/net_tests" with TMPDIR unset or empty the pattern is
    // "/tmp/net_tests-XXXXXX". mkdtemp replaces the six X in place, so the string then holds the
    // real path.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/"
        + std::filesystem::path(Program).filename().string() + "-XXXXXX";
    if (::mkdtemp(pattern.data())) {
        FDir = pattern;
        // Open to every user as /tmp is: some tests run a program as
        // another user.
        std::error_code ec;
        // mkdtemp creates the folder for its owner alone. This makes it 1777: everyone may create
        // files, but the sticky bit stops users from removing each other's.
        std::filesystem::permissions(FDir, std::filesystem::perms::all | std::filesystem::perms::sticky_bit, ec);
        ::setenv("TMPDIR", FDir.c_str(), 1);
        ShareSanitizerSuppressions(FDir);
    }
}

TPrivateTempDir::~TPrivateTempDir()
{
    // FDir is empty when mkdtemp failed; then TMPDIR was not changed either and there is nothing
    // to remove.
    if (FDir.empty())
        return;
    MakeRemovable(FDir);
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
}

QString SourceDir()
{
    QByteArray dir = qgetenv("VX_SOURCE_DIR");
    return dir.isEmpty() ? QStringLiteral(VX_SOURCE_DIR_DEFAULT) : QString::fromLocal8Bit(dir);
}

// The ASSERT macros need a function returning void and leave only this one. The test is marked as
// failed, but its caller goes on.
void WriteFile(const QString &Path, const QByteArray &Data)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
    ASSERT_EQ(f.write(Data), Data.size());
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray ReadFile(const QString &Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Each entry becomes "path mode time what", with the mode in octal and the time in nanoseconds: 5
// s and 7 ns give 5000000007. Comparing two listings therefore shows changes of content,
// permissions, times and link targets.
QStringList TreeListing(const QString &Dir, bool DirTimes)
{
    QStringList lines;
    QDirIterator it(Dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        // lstat describes a link itself, not its target, so dangling links are listed too.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        QString what;
        if (S_ISLNK(st.st_mode))
            what = QStringLiteral("link ") + QFile::symLinkTarget(path);
        else if (S_ISDIR(st.st_mode))
            what = QStringLiteral("dir");
        else
            what = QStringLiteral("file ")
                   + QString::fromLatin1(QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha256).toHex());
        // A folder's own time changes whenever an entry is added or removed in it; without
        // DirTimes it is written as "-".
        const bool timed = DirTimes || !S_ISDIR(st.st_mode);
        lines << QDir(Dir).relativeFilePath(path) + QLatin1Char(' ') + QString::number(st.st_mode & 07777, 8)
                     + QLatin1Char(' ')
                     + (timed ? QString::number(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec)
                              : QStringLiteral("-"))
                     + QLatin1Char(' ') + what;
    }
    // QDirIterator promises no order, so two equal trees could otherwise give different listings.
    lines.sort();
    return lines;
}

std::string TreeText(const QString &Dir, bool DirTimes)
{
    return TreeListing(Dir, DirTimes).join(QLatin1Char('\n')).toStdString();
}

QByteArray RandomBytes(qsizetype Size, unsigned Seed)
{
    // The C++ standard fixes the sequence of mt19937, so the same Size and Seed give the same
    // bytes in every run.
    std::mt19937 gen(Seed);
    QByteArray data(Size, '\0');
    for (char &c : data)
        c = char(gen());
    return data;
}

// Packs Size zero bytes as one entry. A Declared of 0 or more then overwrites the uncompressed
// size in both the local header and the central directory, leaving the data as it is; a negative
// one keeps the true size. Declared must fit in 32 unsigned bits, or the script fails with a
// nonzero exit code.
TToolRun MakeSizedZip(const QString &Zip, qint64 Size, qint64 Declared)
{
    return RunTool("/usr/bin/python3",
                   {"-c",
                    "import sys,zipfile,struct\n"
                    "p,size,declared=sys.argv[1],int(sys.argv[2]),int(sys.argv[3])\n"
                    "with zipfile.ZipFile(p,'w',zipfile.ZIP_DEFLATED) as z:\n"
                    " z.writestr('big.bin',bytes(size))\n"
                    "if declared>=0:\n"
                    " d=bytearray(open(p,'rb').read())\n"
                    " struct.pack_into('<I',d,22,declared)\n"
                    " c=d.find(b'PK\\x01\\x02')\n"
                    " struct.pack_into('<I',d,c+24,declared)\n"
                    " open(p,'wb').write(d)\n",
                    Zip, QString::number(Size), QString::number(Declared)});
}

TToolRun RunTool(const QString &Program, const QStringList &Args, const QString &OutFile,
                 const QProcessEnvironment &Env, int TimeoutMs)
{
    TToolRun run;
    QProcess p;
    p.setProcessEnvironment(Env);
    if (!OutFile.isEmpty())
        p.setStandardOutputFile(OutFile);
    p.start(Program, Args);
    // A program that could not start, ran out of time or crashed ends here, and the result keeps
    // its initial values without any partial output. With OutFile, standard output goes to that
    // file and Output stays empty.
    if (!p.waitForFinished(TimeoutMs) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.Output = p.readAllStandardOutput();
    run.Errors = p.readAllStandardError();
    run.ExitCode = p.exitCode();
    return run;
}

namespace {

// Whether every user may pass the folders above Path and start it.
bool OthersReach(const QString &Path)
{
    QString at = QFileInfo(Path).absoluteFilePath();
    struct stat st;
    if (::stat(QFile::encodeName(at).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
        return false;
    // Execute permission on a folder is the right to pass through it. For "/a/b/t" the loop checks
    // "/a/b", "/a" and "/", so one private folder anywhere above is enough for false.
    while (at != QLatin1String("/")) {
        at = QFileInfo(at).absolutePath();
        if (::stat(QFile::encodeName(at).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return false;
    }
    return true;
}

} // namespace

QString ReachableProgram(const QString &Program)
{
    if (OthersReach(Program))
        return Program;
    // One folder per test process: the programs beside Program come along,
    // since a program started there finds its companions beside itself.
    const QString Folder = QDir::tempPath() + QStringLiteral("/reachable-programs");
    const QString Own = Folder + '/' + QFileInfo(Program).fileName();
    // A later call for the same program, or for one linked along with it, finds the file here and
    // skips the linking.
    if (QFileInfo::exists(Own))
        return Own;
    ::mkdir(QFile::encodeName(Folder).constData(), 0755);
    ::chmod(QFile::encodeName(Folder).constData(), 0755);
    const QFileInfoList Beside = QDir(QFileInfo(Program).absolutePath()).entryInfoList(QDir::Files);
    for (const QFileInfo &File : Beside) {
        const QByteArray From = QFile::encodeName(File.absoluteFilePath());
        const QByteArray To = QFile::encodeName(Folder + '/' + File.fileName());
        // A hard link needs no second copy of the data and keeps the file's permissions, but works
        // only within one file system.
        if (::link(From.constData(), To.constData()) == 0)
            continue;
        // Another file system: only the program asked for is copied.
        if (File.fileName() == QFileInfo(Program).fileName())
            QFile::copy(File.absoluteFilePath(), Folder + '/' + File.fileName());
    }
    return Own;
}

QString ReachableTempPath()
{
    const QString temp = QDir::tempPath();
    return OthersReach(temp) ? temp : QStringLiteral("/tmp");
}

// Returns the start of a command line to which the caller adds arguments: the bare program when
// not root, setpriv with its options when root, and an empty list when the change of user cannot
// be prepared.
QStringList OrdinaryUserCommand(const QString &Program, const QString &Tree)
{
    if (::geteuid() != 0)
        return {Program};
    const QString setpriv = QStringLiteral("/usr/bin/setpriv");
    {
        // The private runtime folder of the home goes to the user with the rest.
        QProcess prepared;
        // The process object is thrown away; the call is made for the runtime folder it creates in
        // Tree. It must come before the chown, or that folder would stay with root.
        PrepareHeadlessStart(prepared, Tree);
    }
    if (!QFileInfo(setpriv).isExecutable()
        || RunTool(QStringLiteral("/bin/chown"), {"-R", "65534:65534", Tree}).ExitCode != 0)
        return {};
    ::chmod(QFile::encodeName(Tree).constData(), S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
    return {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", ReachableProgram(Program)};
}

TLockedFolders::TLockedFolders(const QStringList &Folders) : Folders(Folders)
{
    constexpr mode_t NoAccess = 0;
    // The chmod stands before "&& AllLocked" so that it runs for every folder even after one has
    // failed, while a single failure keeps the result false.
    for (const QString &Folder : Folders)
        AllLocked = ::chmod(QFile::encodeName(Folder).constData(), NoAccess) == 0 && AllLocked;
}

TLockedFolders::~TLockedFolders()
{
    Reopen();
}

void TLockedFolders::Reopen()
{
    // Folders get 0700, not the mode they had before. Clearing the list makes a second call, such
    // as the destructor's after an explicit one, do nothing.
    for (const QString &Folder : std::as_const(Folders))
        ::chmod(QFile::encodeName(Folder).constData(), S_IRWXU);
    Folders.clear();
}

bool LogNamesUnreadable(const QString &Log, const QString &Name)
{
    const QStringList lines = Log.split(QStringLiteral("\r\n"));
    // The pattern has to match the whole line, so nothing may follow the closing quote. Name is
    // escaped, so a dot in "a.txt" matches only a dot. The system's reason is expected on the line
    // right after.
    const qsizetype at = lines.indexOf(
        QRegularExpression("  \\*\\*\\* .*Cannot read \"" + QRegularExpression::escape(Name) + '"'));
    return at >= 0 && at + 1 < lines.size() && lines[at + 1].contains(QStringLiteral("System error"));
}

// Root ignores file permissions, so the current test is repeated in a child process as user 65534.
// True tells the caller that this has happened and its body should be skipped; in the child the
// user is not root, so it gets false and runs the body.
bool RanAsUnprivilegedUser()
{
    if (::geteuid() != 0)
        return false;
    const ::testing::TestInfo *Test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString Filter = QStringLiteral("--gtest_filter=%1.%2").arg(Test->test_suite_name(), Test->name());
    const TToolRun Run = RunTool(QStringLiteral("/usr/bin/setpriv"),
                                 {"--reuid=65534", "--regid=65534", "--clear-groups",
                                  ReachableProgram(QCoreApplication::applicationFilePath()), Filter});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Output.toStdString() << Run.Errors.toStdString();
    // A filter that matches no test also exits with 0, and so does a skipped test; the text proves
    // that one really passed.
    EXPECT_TRUE(Run.Output.contains("[  PASSED  ] 1 test")) << Run.Output.toStdString();
    return true;
}

bool RanOnTwoScreens()
{
    static const char *const Marker = "VX_TEST_TWO_SCREENS";
    // The child carries the marker, so there the body runs instead of starting yet another child.
    if (qEnvironmentVariableIsSet(Marker))
        return false;
    const ::testing::TestInfo *Test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString Filter = QStringLiteral("--gtest_filter=%1.%2").arg(Test->test_suite_name(), Test->name());
    QTemporaryDir Dir;
    const QString Config = Dir.filePath(QStringLiteral("screens.json"));
    // The right screen begins at x 1600, where the left one ends. Its 144 dpi over a base of 96 is
    // a scale of 1.5, against 1 on the left.
    WriteFile(Config, R"({"screens": [
        {"name": "left", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "right", "x": 1600, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 144, "logicalBaseDpi": 96,
         "dpr": 1}]})");
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QString::fromLatin1(Marker), QStringLiteral("1"));
    // The "offscreen:" prefix is what makes PrepareOffscreen keep this value in the child. Dir
    // lives until the function returns, so the file outlasts the child, which RunTool waits for.
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + Config);
    const TToolRun Run = RunTool(QCoreApplication::applicationFilePath(), {Filter}, QString(), Env);
    EXPECT_EQ(Run.ExitCode, 0) << Run.Output.toStdString() << Run.Errors.toStdString();
    EXPECT_TRUE(Run.Output.contains("[  PASSED  ] 1 test")) << Run.Output.toStdString();
    return true;
}

void PrepareHeadlessStart(QProcess &P, const QString &Home)
{
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    // No desktop: no display, no session bus (notifications, session
    // manager) and no X session manager of whoever runs the tests.
    for (const char *Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS",
                             "SESSION_MANAGER"})
        Env.remove(QString::fromLatin1(Name));
    const QDir home(Home);
    Env.insert("HOME", Home);
    Env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    Env.insert("XDG_DATA_HOME", home.filePath("data"));
    Env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    // This also creates Home when it is missing, which the start needs as its working directory.
    QDir().mkpath(home.filePath("runtime"));
    QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    P.setProcessEnvironment(Env);
    P.setWorkingDirectory(Home);
    // Both streams arrive in one, so the readAll in FinishStart returns errors along with normal
    // output.
    P.setProcessChannelMode(QProcess::MergedChannels);
}

// Returns the exit code, or -1 when P did not start, timed out or crashed. After a timeout or
// failed start Output is left untouched; after a crash it holds what was printed until then.
int FinishStart(QProcess &P, int TimeoutMs, QString &Output)
{
    if (!P.waitForFinished(TimeoutMs)) {
        P.kill();
        P.waitForFinished();
        return -1;
    }
    Output = QString::fromLocal8Bit(P.readAll());
    return P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
}

// Root serves as home and working directory and holds the settings file, so the run is kept to
// that folder. It may take two minutes.
int RunForced(const QString &Root, const QString &Task, QString &Output)
{
    QProcess p;
    PrepareHeadlessStart(p, Root);
    p.start(QCoreApplication::applicationDirPath() + "/Voskarex",
            {"-ini:" + Root + "/settings/Voskarex.ini", "-force", Task});
    return FinishStart(p, 120000, Output);
}

} // namespace vxtest
