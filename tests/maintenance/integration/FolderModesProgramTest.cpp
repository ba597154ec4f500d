// The built program Voskarex keeping a folder's bits in an archive for
// everything, whole and split: the folder entries are made on Unix with the
// source folder's mode, which other zip readers see, and a restore gives
// each folder it makes those bits back, a read-only one once its files are
// in.
#include "tests/maintenance/VoskarexProgramFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

constexpr mode_t Private = S_IRWXU;                                           // drwx------
constexpr mode_t ReadOnly = S_IRUSR | S_IXUSR | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH; // dr-xr-xr-x
constexpr mode_t Shared = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;   // drwxr-xr-x

class FolderModesProgramTest : public vxtest::VoskarexProgramTest
{
protected:
    FolderModesProgramTest() : VoskarexProgramTest("foldermodes") {}

    static mode_t ModeOf(const QString &Path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? st.st_mode & ALLPERMS : 0;
    }
    // The folder modes python's zipfile reads from the archive: "name mode"
    // lines of the folder entries made on Unix.
    QMap<QString, mode_t> ListedFolderModes(const QString &Zip)
    {
        const vxtest::TToolRun r = vxtest::RunTool(
            "/usr/bin/python3",
            {"-c",
             "import sys, zipfile\n"
             "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
             "    if i.is_dir() and i.create_system == 3:\n"
             "        print(i.filename.rstrip('/').split('/')[-1], oct((i.external_attr >> 16) & 0o777))\n",
             Zip});
        EXPECT_EQ(r.ExitCode, 0) << r.Errors.toStdString();
        QMap<QString, mode_t> modes;
        for (const QString &line : QString::fromUtf8(r.Output).split('\n', Qt::SkipEmptyParts))
            modes.insert(line.section(' ', 0, 0), mode_t(line.section(' ', 1, 1).mid(2).toUInt(nullptr, 8)));
        return modes;
    }
};

TEST_F(FolderModesProgramTest, ArchivesKeepFolderModesForTheRestore)
{
    vxtest::WriteFile(Path("src/private/p.txt"), "private");
    vxtest::WriteFile(Path("src/readonly/r.txt"), "read only");
    vxtest::WriteFile(Path("src/shared/s.txt"), "shared");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("src/private")).constData(), Private), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Path("src/readonly")).constData(), ReadOnly), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Path("src/shared")).constData(), Shared), 0);
    const struct {
        const char *What;
        const char *Keys;
    } cases[] = {
        {"one archive", ""},
        {"split archive", "ZipSize=65536\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        for (const char *d : {"dest", "out"})
            QDir(Path(d)).removeRecursively();
        vxtest::WriteFile(Path("task.buj"),
                          QStringLiteral("[Global]\r\nDestination=%1\r\nDestMode=4\r\nZipName=backup\r\nCompress=1\r\n"
                                         "DirCount=1\r\nLogFile=2\r\nLogName=%2\r\n%3[Dir000]\r\nEnabled=1\r\n"
                                         "BackupMode=1\r\nSource=%4\r\n")
                              .arg(Path("dest"), Path("run.log"), QString::fromLatin1(c.Keys), Path("src"))
                              .toUtf8());
        ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
        if (QString(c.Keys).isEmpty()) {
            // What other readers see: folders made on Unix with their bits.
            const QMap<QString, mode_t> listed = ListedFolderModes(Path("dest/backup.zip"));
            EXPECT_EQ(listed.value("private"), Private);
            EXPECT_EQ(listed.value("readonly"), ReadOnly);
            EXPECT_EQ(listed.value("shared"), Shared);
        }
        vxtest::WriteFile(Path("restore.rsj"),
                          QStringLiteral("[Restore]\r\nSource=%1\r\nDestDir=%2\r\nRestoreMode=2\r\nOverwrite=0\r\n"
                                         "LogFile=3\r\nLogName=%3\r\n")
                              .arg(Path("dest/backup.zip"), Path("out"), Path("restore.log"))
                              .toUtf8());
        ASSERT_EQ(Run({"-restore", Path("restore.rsj")}), 0) << LogOf("restore").toStdString();
        const QString root = Path("out") + Path("src");
        EXPECT_EQ(vxtest::ReadFile(root + "/readonly/r.txt"), "read only") << LogOf("restore").toStdString();
        EXPECT_EQ(vxtest::ReadFile(root + "/private/p.txt"), "private");
        EXPECT_EQ(ModeOf(root + "/private"), Private);
        EXPECT_EQ(ModeOf(root + "/readonly"), ReadOnly);
        EXPECT_EQ(ModeOf(root + "/shared"), Shared);
        vxtest::RunTool("/bin/chmod", {"-R", "u+w", Path("out")});
    }
}

} // namespace
