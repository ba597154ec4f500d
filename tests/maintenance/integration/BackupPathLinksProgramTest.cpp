// The built program Voskarex backing up with the full path of each source
// below the destination: the folders on the way from the destination the
// user named to a copy are entered without following a link, so a link
// planted there is refused with an error, and nothing is written where it
// points. The destination as typed may itself be a link.
#include "tests/maintenance/VoskarexProgramFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class BackupPathLinksProgramTest : public vxtest::VoskarexProgramTest
{
protected:
    BackupPathLinksProgramTest() : VoskarexProgramTest("pathlinks") {}

    // A backup of src into Dest with the full path of the source.
    QString Task(const QString &Dest)
    {
        const QString file = Path("task.buj");
        vxtest::WriteFile(file, QStringLiteral("[Global]\r\nDestination=%1\r\nDestMode=1\r\nCompress=0\r\n"
                                               "LogFile=2\r\nLogName=%2\r\nDirCount=1\r\n"
                                               "[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%3\r\n")
                                    .arg(Dest, Path("run.log"), Path("src"))
                                    .toUtf8());
        return file;
    }
    static bool Empty(const QString &Folder)
    {
        return QDir(Folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    }
};

TEST_F(BackupPathLinksProgramTest, ALinkOnTheWayToTheCopyIsRefused)
{
    const QString src = Path("src");
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    vxtest::WriteFile(Path("src/sub/b.txt"), "bravo");
    // The source's path below the destination: its first folder and its
    // own last one.
    const QString rel = src.mid(1);
    const QString first = rel.section('/', 0, 0);
    const struct {
        const char *What;
        QString LinkAt; // below dest
        QString Error;  // the error line's text
    } cases[] = {
        {"first folder of the path", first, "Could not create directory: \"" + Path("dest/") + rel + "\""},
        {"the copy's root", rel, "Could not create directory: \"" + Path("dest/") + rel + "\""},
        {"a subfolder in the copy", rel + "/sub",
         "The target path meets a link or a file, nothing is written through it: \"" + Path("dest/") + rel + "/sub"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        QDir(Path("dest")).removeRecursively();
        QDir(Path("elsewhere")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Path("elsewhere")));
        const QString link = Path("dest/") + c.LinkAt;
        ASSERT_TRUE(QDir().mkpath(link.section('/', 0, -2)));
        ASSERT_TRUE(QFile::link(Path("elsewhere"), link));
        Task(Path("dest"));
        QFile::remove(Path("run.log"));
        EXPECT_NE(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
        const QString log = QString::fromUtf8(vxtest::ReadFile(Path("run.log")));
        EXPECT_TRUE(log.contains(c.Error)) << log.toStdString();
        EXPECT_TRUE(Empty(Path("elsewhere"))) << log.toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }

    // The destination as typed is a link: followed, the copies are there.
    QDir(Path("dest")).removeRecursively();
    QDir(Path("real")).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(Path("real")));
    ASSERT_TRUE(QFile::link(Path("real"), Path("dest")));
    Task(Path("dest"));
    EXPECT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Path("real/") + rel + "/a.txt"), "alpha");
    EXPECT_EQ(vxtest::ReadFile(Path("real/") + rel + "/sub/b.txt"), "bravo");
}

// Links of every kind in the source, with links ignored (the default of a
// task) and recorded: each is named in a log of the long level or recorded
// beside the copies; none is passed over in silence.
TEST_F(BackupPathLinksProgramTest, EveryLinkInTheSourceIsNamedOrRecorded)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    vxtest::WriteFile(Path("outside/t.txt"), "target");
    ASSERT_TRUE(QFile::link(Path("outside/t.txt"), Path("src/tofile")));
    ASSERT_TRUE(QFile::link(Path("outside"), Path("src/tofolder")));
    ASSERT_TRUE(QFile::link(Path("nowhere"), Path("src/dangling")));
    ASSERT_TRUE(QFile::link(Path("src/loop"), Path("src/loop")));
    for (const bool ignored : {true, false}) {
        SCOPED_TRACE(ignored ? "links ignored" : "links recorded");
        QDir(Path("dest")).removeRecursively();
        QFile::remove(Path("run.log"));
        Task(Path("dest"));
        QByteArray task = vxtest::ReadFile(Path("task.buj"));
        task.replace("[Dir000]", ignored ? "IgnoreJunctions=1\r\n[Dir000]" : "IgnoreJunctions=0\r\n[Dir000]");
        vxtest::WriteFile(Path("task.buj"), task);
        EXPECT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
        const QString log = QString::fromUtf8(vxtest::ReadFile(Path("run.log")));
        const QString copies = Path("dest") + Path("src");
        for (const char *name : {"tofile", "tofolder", "dangling", "loop"}) {
            const QString link = Path("src/") + name;
            const bool recorded = !ignored && QFileInfo(link).exists();
            EXPECT_EQ(QFileInfo::exists(copies + '/' + name + ".vxlink"), recorded) << name;
            EXPECT_EQ(log.contains("Symbolic link: \"" + link), !recorded) << name << log.toStdString();
        }
        EXPECT_EQ(vxtest::ReadFile(copies + "/a.txt"), "alpha");
    }
}

} // namespace
