/*
 * Checks helpers that build command lines, pick items from lists, take over old settings and
 * choose the folders for temporary files and settings. The string tests need no preparation. The
 * folder tests work in a tree of their own, addressed through Path, and steer the code with
 * environment variables and program-wide variables, which a fixture must restore so that later
 * tests are not affected. VxSettingsLocation adds a listed mount table, so that a program started
 * from a stick can be told from one on the fixed disk.
 */
#include "core/sys/RunFolders.h"
#include "core/settings/VxUtils.h"

#include "core/sys/InitProg.h"
#include "core/sys/WinApiUtils.h"
#include "core/sys/WinExecute.h"

#include "tests/core/ListedMountTable.h"
#include "tests/core/TempFolderGuard.h"

#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

using vxtest::FileTree;

namespace {

// An option is written by one function and read back by SplitCommandLine, so quoting and splitting
// have to agree. The first checks pin the written form: a blank in the value puts the whole word
// in quotes, option name included, and a plain value stays bare.
TEST(VxUtilsOptions, OptionsSurviveTheCommandLineSplitter)
{
    EXPECT_EQ(MakeOption(QStringLiteral("force")), QStringLiteral(" -force"));
    EXPECT_EQ(MakeIntOption(QStringLiteral("xinst"), 3), QStringLiteral(" -xinst:3"));
    EXPECT_EQ(MakeValueOption(QStringLiteral("ini"), QStringLiteral("/etc/vx.ini")), QStringLiteral(" -ini:/etc/vx.ini"));
    EXPECT_EQ(MakeValueOption(QStringLiteral("logdir"), QStringLiteral("/home/a b/logs")),
              QStringLiteral(" \"-logdir:/home/a b/logs\""));

    // Whatever a value holds, the child gets back exactly one word.
    const QString values[] = {
        QStringLiteral(""),
        QStringLiteral("plain"),
        QStringLiteral("two words"),
        QStringLiteral("tab\there"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("it's"),
        QStringLiteral("C:\\dir\\"),
        QStringLiteral("\\\" -force \""),
        QStringLiteral("a;b|c $(x) `y` %z%"),
    };
    // The "-hide" behind the value is there to catch a quote that is not closed properly: it would
    // be swallowed or glued to the value. A value such as the one holding " -force " would, if
    // badly escaped, come back as an extra option.
    for (const QString &v : values) {
        const QString line = QStringLiteral("Voskarex") + MakeValueOption(QStringLiteral("user"), v) + MakeOption(QStringLiteral("hide"));
        EXPECT_EQ(SplitCommandLine(line),
                  (QStringList{QStringLiteral("Voskarex"), QStringLiteral("-user:") + v, QStringLiteral("-hide")}))
            << line.toStdString();
    }
}

TEST(VxUtilsHelpers, CommaItemAtPosition)
{
    // Positions count from 1, and 0 acts like 1. In "ab,cd,ef" position 3 is the first comma and
    // still belongs to "ab", while 4 is the "c" of "cd". In "ab,,ef" position 4 is the second
    // comma, which closes an empty item. A position past the end gives the last item.
    const struct {
        const char *Text;
        int Pos;
        const char *Item;
    } cases[] = {
        {"ab,cd,ef", 0, "ab"},  {"ab,cd,ef", 1, "ab"},  {"ab,cd,ef", 2, "ab"},
        {"ab,cd,ef", 3, "ab"},  // the comma closes its item
        {"ab,cd,ef", 4, "cd"},  {"ab,cd,ef", 8, "ef"},  {"ab,cd,ef", 99, "ef"},
        {"ab,,ef", 4, ""},      {"", 1, ""},           {"single", 3, "single"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetCommaItemAt(QString::fromUtf8(c.Text), c.Pos), QString::fromUtf8(c.Item))
            << c.Text << " @" << c.Pos;
}

TEST(VxUtilsHelpers, TaskKindFromTheFirstFile)
{
    // The extension of the first listed file decides, in upper or lower case; later files have no
    // influence. Quotes around a path with blanks must be removed first, or the extension would
    // end in a quote. Anything else, an empty list and ".vfj.bak" included, is a backup task.
    const struct {
        const char *Files;
        const char *Kind;
    } cases[] = {
        {"/t/a.vfj", "Verify task"},
        {"/t/a.RSJ", "Restore task"},
        {"/t/a.CUJ,/t/b.buj", "Cleanup task"},
        {"/t/b.buj,/t/a.cuj", "Backup task"},
        {"\"/t/my tasks/a.vfj\",/t/b.buj", "Verify task"},
        {"", "Backup task"},
        {"/t/a.vfj.bak", "Backup task"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetTaskKindText(QString::fromUtf8(c.Files)), QString::fromUtf8(c.Kind)) << c.Files;
    EXPECT_EQ(GetDefaultZipName(), QStringLiteral("VX-Zip-%date%"));
}

TEST(VxUtilsHelpers, WaitProcessesEvents)
{
    // A timer of 0 ms fires only when the event loop runs. If the wait merely slept, the flag
    // would stay false.
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    WaitProcessingMessages(0); // at least one second
    EXPECT_TRUE(fired);
}

// Keeps changes to the runtime folder variable inside one test. The tests below may set it freely,
// because TearDown writes the saved value back before the base class cleans up.
class VxUtilsFolders : public FileTree
{
protected:
    void SetUp() override { SavedRuntime = qgetenv("XDG_RUNTIME_DIR"); }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", SavedRuntime);
        FileTree::TearDown();
    }
    QByteArray SavedRuntime;
    // As a member it is built before SetUp and destroyed after TearDown, so it spans the whole
    // test.
    vxtest::TTempFolderGuard SavedTemp;
};

TEST_F(VxUtilsFolders, ForceDirOrDefault)
{
    // An empty name goes straight to the default.
    EXPECT_EQ(ForceDirOrDefault(QString(), QStringLiteral("/def")), QStringLiteral("/def"));
    // All three missing levels are created in one call, and the path comes back without a slash
    // added.
    EXPECT_EQ(ForceDirOrDefault(Path(QStringLiteral("a/b/c")), QStringLiteral("/def")), Path(QStringLiteral("a/b/c")));
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("a/b/c"))).isDir());
    // A plain file stands where a parent folder is needed, so the folder cannot be made and the
    // default is returned.
    Write(QStringLiteral("file"));
    EXPECT_EQ(ForceDirOrDefault(Path(QStringLiteral("file/sub")), QStringLiteral("/def")), QStringLiteral("/def"));
}

// The old file is looked for in the folder ending in 5 below the given base, under the same file
// name as the new one.
TEST_F(VxUtilsFolders, OldSettingsAreTakenOverOnce)
{
    Write(QStringLiteral("Voskarex5/Voskarex.ini"), "old");
    // A time far in the past shows whether the copy keeps the file's time; a fresh copy would
    // carry the current one.
    SetMTime(QStringLiteral("Voskarex5/Voskarex.ini"), 1600000000);
    MkDir(QStringLiteral("Voskarex6"));
    CopyOldSettingsFile(Tmp.path(), Path(QStringLiteral("Voskarex6/Voskarex.ini")));
    EXPECT_EQ(vxtest::ReadFile(Path(QStringLiteral("Voskarex6/Voskarex.ini"))), "old");
    EXPECT_EQ(MTime(QStringLiteral("Voskarex6/Voskarex.ini")).tv_sec, 1600000000);

    // An existing file is never replaced; a missing old file or folder is no error.
    Write(QStringLiteral("Voskarex6/Voskarex.ini"), "new");
    CopyOldSettingsFile(Tmp.path(), Path(QStringLiteral("Voskarex6/Voskarex.ini")));
    EXPECT_EQ(vxtest::ReadFile(Path(QStringLiteral("Voskarex6/Voskarex.ini"))), "new");
    // There is no old VxStarter.ini, so no empty file may appear in its place.
    CopyOldSettingsFile(Tmp.path(), Path(QStringLiteral("Voskarex6/VxStarter.ini")));
    CopyOldSettingsFile(Tmp.path(), Path(QStringLiteral("missing/VxPlaner.ini")));
    EXPECT_FALSE(Exists(QStringLiteral("Voskarex6/VxStarter.ini")));
    EXPECT_FALSE(Exists(QStringLiteral("missing")));
}

// The folder is named after the effective user: with TMPDIR set to tmp, user 1000 gets
// tmp/Vx-1000/. An existing folder is reused only if it is a real directory, belongs to the user
// and has mode 0700. Otherwise a different folder is handed out, which has to meet the same
// conditions.
TEST_F(VxUtilsFolders, TempFolderIsPrivate)
{
    MkDir(QStringLiteral("tmp"));
    qputenv("TMPDIR", Native(QStringLiteral("tmp")));
    const QString uid = QString::number(::geteuid());
    const QString own = QStringLiteral("tmp/Vx-") + uid;
    EXPECT_EQ(GetProgTempDir(), Path(own + QLatin1Char('/')));
    EXPECT_EQ(Mode(own), mode_t(0700));
    EXPECT_EQ(GetProgTempDir(), Path(own + QLatin1Char('/'))); // the same again

    // A folder others may enter is not ours to use.
    SetMode(own, 0755);
    QString dir = GetProgTempDir();
    EXPECT_NE(dir, Path(own + QLatin1Char('/')));
    // ASSERT is used here because the folder is inspected next and removed with all its contents
    // afterwards.
    ASSERT_TRUE(dir.endsWith(QLatin1Char('/')));
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, mode_t(0700));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // The replacement is removed at once, so each of the following cases starts without it.
    QDir(dir).removeRecursively();

    // Nor is a link planted in its place.
    SetMode(own, 0700);
    // The link can be created only once the real folder has gone from that name.
    ASSERT_TRUE(QDir(Path(own)).removeRecursively());
    MkDir(QStringLiteral("elsewhere"));
    Link(Path(QStringLiteral("elsewhere")), own);
    dir = GetProgTempDir();
    EXPECT_NE(dir, Path(own + QLatin1Char('/')));
    QDir(dir).removeRecursively();

    // Nor one of another user.
    if (::geteuid() == 0) {
        ::unlink(Native(own).constData());
        // Giving a folder away needs root, so this part runs only then. The mode is set to 0700
        // first, which leaves the foreign owner as the one thing wrong with the folder.
        MkDir(own);
        SetMode(own, 0700);
        ASSERT_EQ(::chown(Native(own).constData(), 4242, 4242), 0);
        dir = GetProgTempDir();
        EXPECT_NE(dir, Path(own + QLatin1Char('/')));
        QDir(dir).removeRecursively();
    }
}

TEST_F(VxUtilsFolders, TempFolderLiesOnDiskNotInTheRuntimeFolder)
{
    // The runtime folder is a small RAM disk: never used, even when private.
    MkDir(QStringLiteral("run"));
    // Mode 0700 rules out the permissions as the reason why the folder is passed over.
    SetMode(QStringLiteral("run"), 0700);
    qputenv("XDG_RUNTIME_DIR", Native(QStringLiteral("run")));
    // Without TMPDIR the base is /var/tmp. That lies outside the test's own tree, so this test
    // works on the real folder of the user who runs it.
    qunsetenv("TMPDIR");
    const QString dir = GetProgTempDir();
    EXPECT_EQ(dir, QStringLiteral("/var/tmp/Vx-") + QString::number(::geteuid()) + QLatin1Char('/'));
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode_t(0700));
    // Nothing may have been created in the runtime folder, not even for a trial.
    EXPECT_TRUE(QDir(Path(QStringLiteral("run"))).isEmpty());
}

TEST_F(VxUtilsFolders, RunTempFolderIsTheSettingElseTheProgramsOwn)
{
    MkDir(QStringLiteral("tmp"));
    MkDir(QStringLiteral("set"));
    qputenv("TMPDIR", Native(QStringLiteral("tmp")));
    // TMPDIR must be set before this call, because the result depends on it and serves as the
    // expected value below.
    const QString own = GetProgTempDir();
    struct TCase
    {
        QString Temp, Def, Expected;
    };
    // TempDir is tried first, then DefTempDir, then the program's own folder; one that is empty or
    // does not exist is skipped. In the second row "missing" is passed over and "set" is used. A
    // slash is added to the result where the setting has none.
    const QList<TCase> cases = {
        {Path(QStringLiteral("set")), own, Path(QStringLiteral("set/"))},
        {Path(QStringLiteral("missing")), Path(QStringLiteral("set")), Path(QStringLiteral("set/"))},
        {QString(), QString(), own},
        {Path(QStringLiteral("missing")), QString(), own},
    };
    for (const TCase &c : cases) {
        TempDir = c.Temp;
        DefTempDir = c.Def;
        EXPECT_EQ(GetRunTempDir(), c.Expected) << c.Temp.toStdString() << " " << c.Def.toStdString();
    }
}

// Sets up a fixed disk at "/" and a stick at "stick", with the settings and program folders moved
// into the test tree. ProgramDir and ProgramName are program-wide, so TearDown restores them
// together with the environment.
class VxSettingsLocation : public vxtest::MountedVolumes
{
protected:
    void SetUp() override
    {
        MountedVolumes::SetUp();
        Disk("devices/pci0/ata1/block/sda", "sda", "sda1", "0");
        // The device path of this disk runs through usb2 and that of sda through ata1; the last
        // argument is the same for both.
        Disk("devices/pci0/usb2/2-1/host6/block/sdb", "sdb", "sdb1", "0");
        Table.Entries = {{"/", "/dev/sda1", "ext4", "", ""}, {Path("stick"), "/dev/sdb1", "vfat", "STICK", ""}};
        SavedConfig = qgetenv("XDG_CONFIG_HOME");
        // The default settings folder is derived from this variable, which keeps the tests away
        // from the real settings of the user.
        qputenv("XDG_CONFIG_HOME", Native("config"));
        SavedDir = ProgramDir;
        SavedName = ProgramName;
        ProgramDir = Path("opt/voskara/");
        ProgramName = "Voskarex";
        // The known content lets the tests see whether a chosen location has taken over the old
        // file.
        Write("config/Voskarex5/Voskarex.ini", "old settings");
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_HOME", SavedConfig);
        ProgramDir = SavedDir;
        ProgramName = SavedName;
        MountedVolumes::TearDown();
    }
    QByteArray SavedConfig;
    QString SavedDir, SavedName;
};

TEST_F(VxSettingsLocation, UserFolders)
{
    // The three strings are filled by the call. Each result ends in a slash, so file names can be
    // appended directly.
    QString settings, documents, programs;
    GetUserDirs(settings, documents, programs);
    EXPECT_EQ(settings, Path("config/Voskarex6/"));
    EXPECT_TRUE(documents.endsWith('/'));
    EXPECT_TRUE(programs.endsWith('/'));
    EXPECT_FALSE(Exists("config/Voskarex6")); // nothing is created
}

TEST_F(VxSettingsLocation, DefaultFolderTakesOverTheOldSettings)
{
    // With no command-line file, no portable flag and no stored folder the default is left. Unlike
    // GetUserDirs, this call also creates the folder and copies the old file into it.
    const TIniLocation loc = ChooseIniLocation(QString(), false, QString());
    EXPECT_EQ(loc.Dir, Path("config/Voskarex6/"));
    EXPECT_EQ(loc.FileName, Path("config/Voskarex6/Voskarex.ini"));
    EXPECT_EQ(loc.Loc, ilNormal);
    EXPECT_EQ(vxtest::ReadFile(loc.FileName), "old settings");
}

TEST_F(VxSettingsLocation, StoredFolder)
{
    // The stored folder does not exist yet: it is created, gets a closing slash and takes over the
    // old settings just as the default one does. Loc records that the choice came from the stored
    // value.
    const TIniLocation loc = ChooseIniLocation(QString(), false, Path("shared/vx"));
    EXPECT_EQ(loc.Dir, Path("shared/vx/"));
    EXPECT_EQ(loc.FileName, Path("shared/vx/Voskarex.ini"));
    EXPECT_EQ(loc.Loc, ilRegistry);
    EXPECT_EQ(vxtest::ReadFile(loc.FileName), "old settings");

    // A stored folder that cannot be made gives way to the default one.
    Write("blocked");
    // "blocked" is a plain file, so no folder can be made below it, and Loc changes along with the
    // path.
    const TIniLocation fallback = ChooseIniLocation(QString(), false, Path("blocked/vx"));
    EXPECT_EQ(fallback.FileName, Path("config/Voskarex6/Voskarex.ini"));
    EXPECT_EQ(fallback.Loc, ilNormal);
}

// Goes up the order of precedence: the program's own folder beats the stored one when the portable
// flag is set or the program runs from a stick, and a file given on the command line beats them
// all.
TEST_F(VxSettingsLocation, PortableAndCommandLine)
{
    MkDir("opt/voskara");
    TIniLocation loc = ChooseIniLocation(QString(), true, Path("shared/vx"));
    EXPECT_EQ(loc.FileName, Path("opt/voskara/Voskarex.ini"));
    EXPECT_EQ(loc.Loc, ilNormal);

    // Started from a stick: its own folder, whatever is stored.
    ProgramDir = Path("stick/Voskara/");
    // The portable flag is off here. What counts is that ProgramDir now lies below the mount point
    // of the stick.
    loc = ChooseIniLocation(QString(), false, Path("shared/vx"));
    EXPECT_EQ(loc.FileName, Path("stick/Voskara/Voskarex.ini"));

    // The given name is used as it is, with Dir taken from it. The file is not created, and no old
    // settings are copied to it.
    loc = ChooseIniLocation(Path("elsewhere/my.ini"), true, Path("shared/vx"));
    EXPECT_EQ(loc.FileName, Path("elsewhere/my.ini"));
    EXPECT_EQ(loc.Dir, Path("elsewhere/"));
    EXPECT_EQ(loc.Loc, ilCommand);
    EXPECT_FALSE(Exists("elsewhere/my.ini"));
}

} // namespace
