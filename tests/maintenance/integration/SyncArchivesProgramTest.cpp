// The built program Voskarex cleaning up a backup synchronised with its
// source, as a user starts it: "-force" backs up into one archive, archives
// per folder or plain copies, locally or on a server, then "-clean"
// synchronises with the source folders or with a folder. An archive stands
// for no source file: it stays, with the folder it lies in, and the log
// says once that archives are left to their own age and date limits. A
// plain copy of the user's own "notes.gz" stands for "notes.gz".
#include "maintenance/CleanupTask.h"
#include "tests/maintenance/TaskFtpServer.h"
#include "tests/maintenance/VoskarexProgramFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class SyncArchivesProgramTest : public vxtest::VoskarexProgramTest
{
protected:
    SyncArchivesProgramTest() : VoskarexProgramTest("sync-archives") {}

    // Every file below Rel, with its bytes ("name=bytes"), sorted.
    QStringList Tree(const QString &Rel) const
    {
        QStringList files;
        const QString root = Path(Rel);
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            files << file.mid(root.size() + 1) + '=' + QString::number(qHash(vxtest::ReadFile(file)));
        }
        files.sort();
        return files;
    }
    QString BackupTask(const QString &Keys, const QString &Ftp)
    {
        const QString file = Path("backup.buj");
        vxtest::WriteFile(file, QStringLiteral("[Global]\r\nDestination=%1\r\n%2LogFile=3\r\nLogName=%3\r\nDirCount=1\r\n"
                                               "[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%4\r\n%5")
                                    .arg(Path("bak"), Keys, Path("backup.log"), Path("src"), Ftp)
                                    .toUtf8());
        return file;
    }
};

// One archive (DestMode 4) and archives per folder (DestMode 7), a split
// archive among them, synchronised with the source folders (Sync=1) and
// with the source folder (Sync=2), locally, on a full server and on one
// that lists by LIST only. The source still has every file, so nothing
// goes; a copy of a file the user removed would, but an archive holds many.
TEST_F(SyncArchivesProgramTest, ASynchronisedCleanupKeepsEveryArchive)
{
    struct Case {
        const char *Name;
        const char *Keys;
        int Sync;
        const char *Shape; // "" local
    };
    const Case cases[] = {
        {"one archive, with a folder", "DestMode=4\r\nZipName=VX\r\n", 2, ""},
        {"one split archive, with a folder", "DestMode=4\r\nZipName=VX\r\nZipSize=65536\r\n", 2, ""},
        {"archives per folder, with the origin", "DestMode=7\r\nZipName=VX\r\n", 1, ""},
        {"archives per folder, with a folder", "DestMode=7\r\nZipName=VX\r\n", 2, ""},
        {"full server, one archive", "DestMode=4\r\nZipName=VX\r\nFtpBackup=1\r\n", 2, "full"},
        {"full server, archives per folder", "DestMode=7\r\nZipName=VX\r\nFtpBackup=1\r\n", 1, "full"},
        {"full server, archives per folder, with a folder", "DestMode=7\r\nZipName=VX\r\nFtpBackup=1\r\n", 2, "full"},
        {"listing server, one archive", "DestMode=4\r\nZipName=VX\r\nFtpBackup=1\r\n", 2, "list"},
        {"listing server, archives per folder", "DestMode=7\r\nZipName=VX\r\nFtpBackup=1\r\n", 1, "list"},
        {"listing server, archives per folder, with a folder", "DestMode=7\r\nZipName=VX\r\nFtpBackup=1\r\n", 2,
         "list"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        for (const char *dir : {"src", "bak", "served"})
            QDir(Path(dir)).removeRecursively();
        // Odd names, and data a split archive needs several pieces for.
        vxtest::WriteFile(Path("src/a b.txt"), "alpha");
        vxtest::WriteFile(Path("src/Sub dir/new\nline.txt"), "bravo");
        QByteArray noise;
        for (quint32 x = 1; noise.size() < 150000;)
            noise.append(char((x = x * 1103515245u + 12345u) >> 24));
        vxtest::WriteFile(Path("src/Sub dir/noise.bin"), noise);
        const bool server = *c.Shape != 0;
        vxtest::TTaskFtpServer ftp;
        QString ftpKeys, stored = "bak";
        if (server) {
            ASSERT_TRUE(QDir().mkpath(Path("served")));
            QFile::remove(Path("record.txt"));
            ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), {"--anonymous", "--shape", c.Shape}));
            ftpKeys = QStringLiteral("[Ftp]\r\nHost=127.0.0.1\r\nPort=%1\r\nSubDir=/bak\r\n").arg(ftp.Server->Port());
            stored = "served/bak";
        }
        const QString backup = BackupTask(c.Keys, ftpKeys);
        QFile::remove(Path("backup.log"));
        ASSERT_EQ(Run({"-force", backup}), 0) << Output.toStdString() << LogOf("backup").toStdString();
        const QStringList before = Tree(stored);
        ASSERT_FALSE(before.filter(QRegularExpression("(^|/)VX\\.zip=", QRegularExpression::CaseInsensitiveOption)).isEmpty()) << before.join(' ').toStdString();

        TCleanupTask task;
        task.PrepareFromBackupTask(backup);
        SaveSyncedCleanup(task, c.Sync);
        EXPECT_EQ(Run({"-clean", Path("cleanup.cuj")}), 0) << Output.toStdString() << LogOf("cleanup").toStdString();
        const QString log = LogOf("cleanup");
        EXPECT_EQ(Tree(stored), before) << log.toStdString();
        EXPECT_TRUE(log.contains("Zip archives are left to their own age and date limits")) << log.toStdString();
        EXPECT_EQ(log.count("Zip archives are left"), 1) << log.toStdString();
        EXPECT_FALSE(log.contains("deleted:")) << log.toStdString();
    }
}

// Beside the archives, what synchronisation is for still happens: the
// single-file zip copy of a file the user removed goes, the one of a file
// still there stays; by age, an archive goes like any file.
TEST_F(SyncArchivesProgramTest, CopiesOfRemovedFilesStillGoAndAgeTakesArchives)
{
    vxtest::WriteFile(Path("src/kept.txt"), "kept");
    vxtest::WriteFile(Path("src/gone.txt"), "gone");
    const QString backup = BackupTask("DestMode=2\r\nCompress=1\r\nCompressAsZip=1\r\n", QString());
    ASSERT_EQ(Run({"-force", backup}), 0) << Output.toStdString() << LogOf("backup").toStdString();
    ASSERT_TRUE(QFileInfo::exists(Path("bak/gone.txt.zip"))) << LogOf("backup").toStdString();
    // An archive of another run beside the copies, and a file of the user
    // that only carries a zip name.
    ASSERT_EQ(vxtest::RunTool("/usr/bin/python3",
                              {"-c", "import sys,zipfile\nwith zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                                     " z.writestr('a.txt','a')\n z.writestr('b.txt','b')\n",
                               Path("bak/VX.zip")})
                  .ExitCode,
              0);
    vxtest::WriteFile(Path("bak/notes.zip"), "no zip at all");
    ASSERT_TRUE(QFile::remove(Path("src/gone.txt")));

    TCleanupTask task;
    task.Directory = Path("bak");
    SaveSyncedCleanup(task, csFolder);
    EXPECT_EQ(Run({"-clean", Path("cleanup.cuj")}), 0) << Output.toStdString() << LogOf("cleanup").toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("bak/gone.txt.zip"))) << LogOf("cleanup").toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("bak/notes.zip"))) << LogOf("cleanup").toStdString();
    EXPECT_TRUE(QFileInfo::exists(Path("bak/kept.txt.zip"))) << LogOf("cleanup").toStdString();
    EXPECT_TRUE(QFileInfo::exists(Path("bak/VX.zip"))) << LogOf("cleanup").toStdString();
    EXPECT_TRUE(LogOf("cleanup").contains("1 archive kept")) << LogOf("cleanup").toStdString();

    // Without synchronisation the age limit alone decides.
    SaveSyncedCleanup(task, csOff);
    EXPECT_EQ(Run({"-clean", Path("cleanup.cuj")}), 0) << Output.toStdString() << LogOf("cleanup").toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("bak/VX.zip"))) << LogOf("cleanup").toStdString();
    EXPECT_FALSE(LogOf("cleanup").contains("Zip archives are left")) << LogOf("cleanup").toStdString();
}

// The user's own files named like a copy form (a gzip file made by gzip,
// a ".gz" that is none, ".gze" and ".enc" names) backed up as plain copies:
// a cleanup synchronised with the source folder keeps each while the
// source has it, locally and on every kind of server, and still takes the
// copies of those the user removed.
TEST_F(SyncArchivesProgramTest, TheUsersOwnFilesNamedLikeACopyFormStayWhileTheSourceHasThem)
{
    struct Case {
        const char *Name;
        int Sync;
        const char *Shape; // "" local
    };
    // A backup of separate files into a folder of its own keeps no origin
    // to synchronise with: the whole-result matrix holds that.
    const Case cases[] = {
        {"local", 2, ""},
        {"full server", 2, "full"},
        {"listing server", 2, "list"},
        {"no-times server", 2, "nostamp"},
    };
    // "tar bytes " x 3 by gzip, its header naming "logs.tar".
    const QByteArray userGzip("\x1f\x8b\x08\x08\x00\xf1\x53\x65\x02\xff\x6c\x6f\x67\x73\x2e\x74\x61\x72\x00"
                              "\x2b\x49\x2c\x52\x48\xaa\x2c\x49\x2d\x56\x28\xc1\xc2\x02\x00\xe7\x4b\x6e\x42"
                              "\x1e\x00\x00\x00",
                              42);
    const QStringList removed = {"gone.gz", "sub/gone.enc"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        for (const char *dir : {"src", "bak", "served"})
            QDir(Path(dir)).removeRecursively();
        vxtest::WriteFile(Path("src/a.txt"), "alpha");
        vxtest::WriteFile(Path("src/logs.tar.gz"), userGzip);
        vxtest::WriteFile(Path("src/notes.gz"), "no gzip at all");
        vxtest::WriteFile(Path("src/x.gze"), "the user's x");
        vxtest::WriteFile(Path("src/sub/data.enc"), "the user's data");
        vxtest::WriteFile(Path("src/sub/deep .GZ"), userGzip);
        for (const QString &rel : removed)
            vxtest::WriteFile(Path("src/" + rel), "removed later");
        const bool server = *c.Shape != 0;
        vxtest::TTaskFtpServer ftp;
        QString ftpKeys, keys = "DestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\n", stored = "bak";
        if (server) {
            ASSERT_TRUE(QDir().mkpath(Path("served")));
            QFile::remove(Path("record.txt"));
            ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), {"--anonymous", "--shape", c.Shape}));
            ftpKeys = QStringLiteral("[Ftp]\r\nHost=127.0.0.1\r\nPort=%1\r\nSubDir=/bak\r\n").arg(ftp.Server->Port());
            keys += "FtpBackup=1\r\n";
            stored = "served/bak";
        }
        const QString backup = BackupTask(keys, ftpKeys);
        QFile::remove(Path("backup.log"));
        ASSERT_EQ(Run({"-force", backup}), 0) << Output.toStdString() << LogOf("backup").toStdString();
        QStringList expected = Tree(stored);
        ASSERT_EQ(expected.size(), 8) << expected.join(' ').toStdString() << LogOf("backup").toStdString();
        for (const QString &rel : removed) {
            ASSERT_TRUE(QFile::remove(Path("src/" + rel)));
            expected = expected.filter(QRegularExpression("^(?!" + QRegularExpression::escape(rel) + "=)"));
        }
        ASSERT_EQ(expected.size(), 6);

        TCleanupTask task;
        task.PrepareFromBackupTask(backup);
        SaveSyncedCleanup(task, c.Sync);
        EXPECT_EQ(Run({"-clean", Path("cleanup.cuj")}), 0) << Output.toStdString() << LogOf("cleanup").toStdString();
        EXPECT_EQ(Tree(stored).join(' ').toStdString(), expected.join(' ').toStdString())
            << LogOf("cleanup").toStdString();
    }
}

} // namespace
