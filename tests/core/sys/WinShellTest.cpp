/*
 * Runs Windows-style shell calls against a real folder tree on a Unix-like system: folder lookup,
 * copying, deleting, the trash and telling file types apart. The fixture points the home and XDG
 * variables into a temporary folder before a test and puts them back afterwards. Two result styles
 * appear side by side: the ShFileOp calls give a plain error number, the Shell calls an HRESULT,
 * so a missing file is ERROR_FILE_NOT_FOUND from the first and 0x80070002 from the second.
 */
#include "core/text/SystemErrors.h"
#include "core/sys/WinShell.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// XDG folders of the test point into a temporary folder.
class WinShellTest : public ::testing::Test
{
protected:
    // Old values are saved before any is changed. If the temporary folder fails, the test body is
    // skipped but TearDown still runs, with Saved empty and nothing to restore.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "ProgramW6432"}) {
            // qgetenv gives an empty array for an unset variable as well as for an empty one, so
            // the set flag is kept beside the value.
            Saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        }
        qputenv("HOME", Dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", Dir.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", Dir.filePath("data").toUtf8());
        // A value inherited from the caller's environment would change the "/opt" expected for
        // folder 4.
        qunsetenv("ProgramW6432");
    }
    void TearDown() override
    {
        for (const auto &s : Saved) {
            if (s.Set)
                qputenv(s.Name, s.Value);
            else
                qunsetenv(s.Name);
        }
    }
    QString Path(const QString &Name) const { return Dir.filePath(Name); }

    struct Env { const char *Name; QByteArray Value; bool Set; };
    QList<Env> Saved;
    QTemporaryDir Dir;
};

TEST_F(WinShellTest, Folders)
{
    EXPECT_EQ(GetStartupDir(), Path("config/autostart"));
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), Path("config"));
    EXPECT_EQ(GetSpecialFolder(CSIDL_LOCAL_APPDATA), Path("data"));
    EXPECT_EQ(GetSpecialFolder(12345), "");
    EXPECT_EQ(GetKnownFolder(FOLDERID_Libraries), "");

    // The German names prove that the paths are read from this file; "$HOME" inside the quotes has
    // to become the HOME that SetUp set.
    vxtest::WriteFile(Path("config/user-dirs.dirs"),
                      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(GetDesktopDir(), Path("Schreibtisch"));
    EXPECT_EQ(GetUserDocumentsDir(), Path("Dokumente"));

    // The entry already in the list shows that a found folder is appended and that the failed call
    // before it adds nothing. The library name is matched without regard to case.
    QStringList list{"first"};
    EXPECT_FALSE(GetLibraryFolders("Documents", list)); // the folder does not exist yet
    ASSERT_TRUE(QDir().mkpath(Path("Dokumente")));
    EXPECT_TRUE(GetLibraryFolders("documents", list));
    EXPECT_EQ(list, (QStringList{"first", Path("Dokumente")}));
    EXPECT_FALSE(GetLibraryFolders("Nonsense", list));
}

TEST_F(WinShellTest, ProgramFilesFolders)
{
    // Folder 4 follows ProgramW6432 and falls back to "/opt" while that is unset; folder 0 ignores
    // the variable. 0x84 is 4 with bit 0x80 set and gives the same folder as 4.
    EXPECT_EQ(GetProgramFilesDirEx(0), "/opt");
    EXPECT_EQ(GetProgramFilesDirEx(3), "/usr/lib");
    EXPECT_EQ(GetProgramFilesDirEx(4), "/opt");
    qputenv("ProgramW6432", "/srv/programs");
    EXPECT_EQ(GetProgramFilesDirEx(4), "/srv/programs");
    EXPECT_EQ(GetProgramFilesDirEx(0x84), "/srv/programs");
    EXPECT_EQ(GetProgramFilesDirEx(0), "/opt");
}

TEST_F(WinShellTest, CopyReplacesTheDestination)
{
    vxtest::WriteFile(Path("src"), "new");
    vxtest::WriteFile(Path("out/dest"), "old");
    EXPECT_EQ(ShellCopyFile(0, Path("src"), Path("out/dest"), true), S_OK);
    EXPECT_EQ(vxtest::ReadFile(Path("out/dest")), "new");
    // The folder "made" does not exist before this call, so the copy has to create the parent of
    // its destination.
    EXPECT_EQ(ShFileOpCopy(0, Path("src"), Path("made/dest"), QString(), true), 0);
    EXPECT_EQ(vxtest::ReadFile(Path("made/dest")), "new");
    EXPECT_EQ(ShFileOpCopy(0, Path("missing"), Path("x"), QString(), true), int(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ShellCopyFile(0, Path("missing"), Path("x"), true), HRESULT(0x80070002));
    EXPECT_EQ(QDir(Path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"dest"}); // no staging file left
}

TEST_F(WinShellTest, DeletingATreeNeverFollowsLinks)
{
    vxtest::WriteFile(Path("keep/precious"), "x");
    vxtest::WriteFile(Path("tree/a/b/file"), "x");
    // One link leads to a folder and one to a file, both outside the tree. A delete that walked
    // through the first would empty "keep".
    ASSERT_TRUE(QFile::link(Path("keep"), Path("tree/a/link-to-keep")));
    ASSERT_TRUE(QFile::link(Path("keep/precious"), Path("tree/file-link")));
    EXPECT_EQ(ShellDeleteDir(0, Path("tree") + "/", false, true), S_OK);
    EXPECT_FALSE(QFileInfo::exists(Path("tree")));
    EXPECT_TRUE(QFileInfo::exists(Path("keep/precious")));

    // A link given as the folder: the link goes, its target stays.
    ASSERT_TRUE(QFile::link(Path("keep"), Path("dirlink")));
    EXPECT_EQ(ShFileOpDeleteDir(0, Path("dirlink"), QString(), false, true), 0);
    // Asks about the link itself: exists() follows a link and would also be false for one left
    // dangling after its target was deleted.
    EXPECT_FALSE(QFileInfo(Path("dirlink")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(Path("keep/precious")));

    EXPECT_EQ(ShFileOpDeleteDir(0, Path("missing"), QString(), false, true), int(ERROR_FILE_NOT_FOUND));
}

TEST_F(WinShellTest, DeleteFilesByMask)
{
    for (const char *name : {"a.tmp", "b.tmp", "c.TMP", "d.txt", ".e.tmp"})
        vxtest::WriteFile(Path(QString("m/") + name), "x");
    // A folder whose name fits the mask: deleting files has to leave it alone.
    ASSERT_TRUE(QDir().mkpath(Path("m/sub.tmp")));
    EXPECT_EQ(ShFileOpDeleteFiles(0, Path("m/*.tmp"), QString(), false, true), 0);
    QStringList left = QDir(Path("m")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{"d.txt", "sub.tmp"})); // masks ignore case
    EXPECT_EQ(ShFileOpDeleteFiles(0, Path("m/*.*"), QString(), false, true), 0);
    EXPECT_EQ(QDir(Path("m")).entryList(QDir::Files | QDir::Hidden), QStringList{});
    EXPECT_EQ(ShFileOpDeleteFiles(0, Path("m/none"), QString(), false, true), int(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ShellDeleteFile(0, Path("m/none"), false, true), HRESULT(0x80070002));
}

TEST_F(WinShellTest, RecycleMovesToTheTrash)
{
    ASSERT_TRUE(QDir().mkpath(Path("data")));
    vxtest::WriteFile(Path("trashme"), "x");
    EXPECT_EQ(ShellDeleteFile(0, Path("trashme"), true, true), S_OK);
    EXPECT_FALSE(QFileInfo::exists(Path("trashme")));
    EXPECT_TRUE(QFileInfo::exists(Path("data/Trash/files/trashme")));
}

TEST_F(WinShellTest, TrashOfAFreshAccount)
{
    // No data folder yet: the trash is made there, private, and nothing
    // lands in the current folder.
    const QString Data = Path("home/.local/share");
    // Replaces the value from SetUp. TearDown still restores the right one, since Saved was filled
    // before the first change.
    qputenv("XDG_DATA_HOME", Data.toUtf8());
    ASSERT_TRUE(QDir().mkpath(Path("work")));
    const QString Cwd = QDir::currentPath();
    // The current folder starts empty, so a trash path that came out relative would leave
    // something here and fail the listing at the end.
    ASSERT_TRUE(QDir::setCurrent(Path("work")));
    vxtest::WriteFile(Path("trashme"), "x");
    EXPECT_EQ(ShellDeleteFile(0, Path("trashme"), true, true), S_OK);
    EXPECT_EQ(vxtest::ReadFile(Data + "/Trash/files/trashme"), "x");
    EXPECT_TRUE(QFileInfo::exists(Data + "/Trash/info/trashme.trashinfo"));
    // All six group and other bits: the AND below is zero for a folder that just its owner can
    // use, such as mode 0700.
    const QFile::Permissions Others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    for (const QString &Made : {Path("home/.local"), Data, Data + "/Trash/files", Data + "/Trash/info"})
        EXPECT_FALSE(QFileInfo(Made).permissions() & Others) << Made.toStdString();

    // A data folder that cannot be made: an error, and the file stays.
    vxtest::WriteFile(Path("blocked"), "");
    // "blocked" is a regular file, so no folder can be made beneath it.
    qputenv("XDG_DATA_HOME", Path("blocked/share").toUtf8());
    vxtest::WriteFile(Path("kept"), "k");
    EXPECT_NE(ShellDeleteFile(0, Path("kept"), true, true), S_OK);
    EXPECT_EQ(vxtest::ReadFile(Path("kept")), "k");

    EXPECT_EQ(QDir(Path("work")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    // The current folder belongs to the whole process and is not among the values that TearDown
    // restores.
    QDir::setCurrent(Cwd);
}

TEST_F(WinShellTest, ExecutableTypes)
{
    vxtest::WriteFile(Path("script"), "#!/bin/sh\necho\n");
    // The execute bit decides: "text" starts with the same "#!" line but has no such bit, and is
    // expected as etNone.
    QFile::setPermissions(Path("script"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    vxtest::WriteFile(Path("text"), "#!/bin/sh\n");
    vxtest::WriteFile(Path("Link.desktop"), "[Desktop Entry]\nType=Application\nExec=x\n");
    const struct { QString File; int Type; } cases[] = {
        {QCoreApplication::applicationFilePath(), etConsole}, // Qt Core only, no windows
        {"/bin/sh", etConsole},
        {Path("script"), etConsole},
        {Path("text"), etNone},
        {Path("Link.desktop"), etShellLink},
        {Path("missing"), etNone},
        {Dir.path(), etNone},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetExeType(c.File), c.Type) << c.File.toStdString();
    EXPECT_TRUE(IsConsoleApp("/bin/sh"));
}

} // namespace
