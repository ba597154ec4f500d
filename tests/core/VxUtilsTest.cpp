/*
 * Exercises helpers that build command-line options, pick items from comma lists, name task kinds,
 * wait with events running, and prepare folders. The option tests feed their result to
 * SplitCommandLine, so building and splitting must agree on the quoting. The folder tests work in
 * a temporary file tree and point XDG_RUNTIME_DIR at folders inside it, which decides where
 * GetProgTempDir puts its folder. The fixture brings the variable's value back after each of them.
 */
#include "core/VxUtils.h"

#include "core/WinApiUtils.h"
#include "core/WinExecute.h"

#include "tests/core/FileTestTree.h"

#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

using vxtest::FileTree;

namespace {

TEST(VxUtilsOptions, OptionsSurviveTheCommandLineSplitter)
{
    EXPECT_EQ(MakeOption(QStringLiteral("force")), QStringLiteral(" -force"));
    EXPECT_EQ(MakeIntOption(QStringLiteral("xinst"), 3), QStringLiteral(" -xinst:3"));
    EXPECT_EQ(MakeValueOption(QStringLiteral("ini"), QStringLiteral("/etc/vx.ini")), QStringLiteral(" -ini:/etc/vx.ini"));
    // The quotes enclose the whole option, name included, and not just the value after the colon.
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
    // The option stands between a program name and a second option, so a value that swallows or
    // loses a quote shows up as a wrong neighbour. The empty value must still give the word
    // "-user:".
    for (const QString &v : values) {
        const QString line = QStringLiteral("Voskarex") + MakeValueOption(QStringLiteral("user"), v) + MakeOption(QStringLiteral("hide"));
        EXPECT_EQ(SplitCommandLine(line),
                  (QStringList{QStringLiteral("Voskarex"), QStringLiteral("-user:") + v, QStringLiteral("-hide")}))
            << line.toStdString();
    }
}

TEST(VxUtilsHelpers, CommaItemAtPosition)
{
    // Positions count from 1, with 0 treated like 1 and anything past the end like the last item.
    // In "ab,,ef" position 4 is the second comma, which closes the empty item between the two.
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
    // Only the first item counts, its quotes are removed, and the extension is compared without
    // regard to case. Just the last extension matters, so "a.vfj.bak" falls back to the backup
    // text, as an empty list does.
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
    bool fired = false;
    // A timer of zero length still fires only when events are processed, so the flag proves that
    // the wait runs them instead of just sleeping.
    QTimer::singleShot(0, [&fired] { fired = true; });
    WaitProcessingMessages(0); // at least one second
    EXPECT_TRUE(fired);
}

class VxUtilsFolders : public FileTree
{
protected:
    // Kept before a test changes the variable, which would otherwise stay changed for the rest of
    // the test process.
    void SetUp() override { SavedRuntime = qgetenv("XDG_RUNTIME_DIR"); }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", SavedRuntime);
        // This override replaces the base version, so the file tree's own cleanup has to be called
        // explicitly.
        FileTree::TearDown();
    }
    QByteArray SavedRuntime;
};

TEST_F(VxUtilsFolders, ForceDirOrDefault)
{
    EXPECT_EQ(ForceDirOrDefault(QString(), QStringLiteral("/def")), QStringLiteral("/def"));
    // Missing parents are created too, and the path comes back unchanged.
    EXPECT_EQ(ForceDirOrDefault(Path(QStringLiteral("a/b/c")), QStringLiteral("/def")), Path(QStringLiteral("a/b/c")));
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("a/b/c"))).isDir());
    // A plain file stands where a parent folder is needed, so creation must fail, whatever rights
    // the test has, and the default is returned.
    Write(QStringLiteral("file"));
    EXPECT_EQ(ForceDirOrDefault(Path(QStringLiteral("file/sub")), QStringLiteral("/def")), QStringLiteral("/def"));
}

TEST_F(VxUtilsFolders, OldSettingsAreTakenOverOnce)
{
    Write(QStringLiteral("Voskarex5/Voskarex.ini"), "old");
    // An old, fixed time makes it visible that the copy keeps the modification time instead of
    // getting the current one.
    SetMTime(QStringLiteral("Voskarex5/Voskarex.ini"), 1600000000);
    MkDir(QStringLiteral("Voskarex6"));
    CopyOldSettingsFile(Tmp.path(), Path(QStringLiteral("Voskarex6/Voskarex.ini")));
    EXPECT_EQ(vxtest::ReadFile(Path(QStringLiteral("Voskarex6/Voskarex.ini"))), "old");
    EXPECT_EQ(MTime(QStringLiteral("Voskarex6/Voskarex.ini")).tv_sec, 1600000000);

    // An existing file is never replaced; a missing old file or folder is no error.
    Write(QStringLiteral("Voskarex6/Voskarex.ini"), "new");
    CopyOldSettingsFile(Tmp.path(), Path(QStringLiteral("Voskarex6/Voskarex.ini")));
    EXPECT_EQ(vxtest::ReadFile(Path(QStringLiteral("Voskarex6/Voskarex.ini"))), "new");
    // Voskarex5 holds no file of this name, so no empty target may appear either.
    CopyOldSettingsFile(Tmp.path(), Path(QStringLiteral("Voskarex6/VxStarter.ini")));
    CopyOldSettingsFile(Tmp.path(), Path(QStringLiteral("missing/VxPlaner.ini")));
    EXPECT_FALSE(Exists(QStringLiteral("Voskarex6/VxStarter.ini")));
    // The target's folder is not created just for the attempt.
    EXPECT_FALSE(Exists(QStringLiteral("missing")));
}

TEST_F(VxUtilsFolders, TempFolderIsPrivate)
{
    MkDir(QStringLiteral("run"));
    // The runtime folder itself must be private before it is accepted; the test on "open" further
    // down shows the opposite case.
    SetMode(QStringLiteral("run"), 0700);
    qputenv("XDG_RUNTIME_DIR", Native(QStringLiteral("run")));
    EXPECT_EQ(GetProgTempDir(), Path(QStringLiteral("run/Vx/")));
    EXPECT_EQ(Mode(QStringLiteral("run/Vx")), mode_t(0700));
    EXPECT_EQ(GetProgTempDir(), Path(QStringLiteral("run/Vx/"))); // the same again

    // A folder others may enter is not ours to use.
    SetMode(QStringLiteral("run/Vx"), 0755);
    // Mode 0755 lets others list and enter the folder, so it is refused and a different one is
    // returned.
    QString dir = GetProgTempDir();
    EXPECT_NE(dir, Path(QStringLiteral("run/Vx/")));
    ASSERT_TRUE(dir.endsWith(QLatin1Char('/')));
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The substitute has to meet the same conditions: a folder, mode 0700, owned by the effective
    // user.
    EXPECT_EQ(st.st_mode & 0777, mode_t(0700));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // Removed by hand, so that the next case has to create its substitute afresh.
    QDir(dir).removeRecursively();

    // Nor is a link planted in its place.
    SetMode(QStringLiteral("run/Vx"), 0700);
    // The real folder has to go first, or the link could not take its name.
    ASSERT_TRUE(QDir(Path(QStringLiteral("run/Vx"))).removeRecursively());
    MkDir(QStringLiteral("elsewhere"));
    Link(Path(QStringLiteral("elsewhere")), QStringLiteral("run/Vx"));
    dir = GetProgTempDir();
    EXPECT_NE(dir, Path(QStringLiteral("run/Vx/")));
    QDir(dir).removeRecursively();

    // Nor one of another user.
    if (::geteuid() == 0) {
        ::unlink(Native(QStringLiteral("run/Vx")).constData());
        MkDir(QStringLiteral("run/Vx"));
        SetMode(QStringLiteral("run/Vx"), 0700);
        // Giving a folder to another user needs root, hence the check above. The mode stays 0700,
        // so the owner alone is the reason for refusing it.
        ASSERT_EQ(::chown(Native(QStringLiteral("run/Vx")).constData(), 4242, 4242), 0);
        dir = GetProgTempDir();
        EXPECT_NE(dir, Path(QStringLiteral("run/Vx/")));
        QDir(dir).removeRecursively();
    }
}

TEST_F(VxUtilsFolders, TempFolderWithoutRuntimeFolder)
{
    qunsetenv("XDG_RUNTIME_DIR");
    const QString dir = GetProgTempDir();
    // Without a runtime folder the name carries the user's number, which keeps users who share one
    // temporary folder apart.
    EXPECT_EQ(dir, GetTempDir() + QStringLiteral("Vx-") + QString::number(::geteuid()) + QLatin1Char('/'));
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode_t(0700));

    // A runtime folder others may enter does not count.
    MkDir(QStringLiteral("open"));
    SetMode(QStringLiteral("open"), 0777);
    qputenv("XDG_RUNTIME_DIR", Native(QStringLiteral("open")));
    // The same fallback as before is returned, and nothing is left behind in the refused folder.
    EXPECT_EQ(GetProgTempDir(), dir);
    EXPECT_FALSE(Exists(QStringLiteral("open/Vx")));
}

} // namespace
