// The built program Voskarex keeping a folder's bits in every stored form
// and place: in an archive for everything, whole, split and encrypted, the
// folder entries are made on Unix with the source folder's mode, which
// other zip readers see; on a server a folder gets its mode, or where the
// server keeps none this machine keeps it; and a restore gives each folder
// it makes those bits back, a read-only one once its files are in.
#include "core/settings/IniSecrets.h"
#include "core/transfer/Crypt.h"
#include "tests/maintenance/TaskFtpServer.h"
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
    // A row starts afresh: what the last one left goes, served/bak is made;
    // with Server (its options, none locally) Ftp serves "served" and
    // FtpKeys reach its folder /bak. Then src is backed up with Keys.
    void BackUp(vxtest::TTaskFtpServer &Ftp, const QStringList &Server, const QString &Keys, QString &FtpKeys)
    {
        for (const char *d : {"dest", "out", "served", "settings"}) {
            vxtest::RunTool("/bin/chmod", {"-R", "u+w", Path(d)});
            QDir(Path(d)).removeRecursively();
        }
        for (const char *log : {"backup.log", "restore.log"})
            QFile::remove(Path(log));
        ASSERT_TRUE(QDir().mkpath(Path("served/bak")));
        FtpKeys.clear();
        if (!Server.isEmpty()) {
            ASSERT_TRUE(Ftp.Start(Path("served"), Path("record.txt"), QStringList{"--anonymous"} + Server));
            FtpKeys = QStringLiteral("[Ftp]\r\nHost=127.0.0.1\r\nPort=%1\r\nSubDir=/bak\r\nChangeNames=0\r\n")
                          .arg(Ftp.Server->Port());
        }
        vxtest::WriteFile(Path("task.buj"),
                          QStringLiteral("[Global]\r\nDestination=%1\r\n%2%3DirCount=1\r\nLogFile=3\r\n"
                                         "LogName=%4\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%5\r\n%6")
                              .arg(Path("dest"), Keys, FtpKeys.isEmpty() ? "" : "FtpBackup=1\r\n", Path("backup.log"),
                                   Path("src"), FtpKeys)
                              .toUtf8());
        ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString() << LogOf("backup").toStdString();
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

// Each form backed up locally, on a server that keeps modes and on one
// that refuses SITE CHMOD, then restored: a private and a read-only source
// folder come back with their bits (on a server its owner may write in
// it, as in a file's copy).
TEST_F(FolderModesProgramTest, EveryFormAndPlaceKeepsFolderModes)
{
    vxtest::WriteFile(Path("src/private/p.txt"), "private");
    vxtest::WriteFile(Path("src/readonly/r.txt"), "read only");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("src/private")).constData(), Private), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Path("src/readonly")).constData(), ReadOnly), 0);
    // The settings folder keeps no key file: secrets are stored with the
    // default key.
    const QString secret = QString::fromLatin1(EncryptPassword(GetStorageKeyOf(QString()), "folder secret",
                                                                StoredPasswordLength, false));
    const QString aes = "Encrypt=1\r\nFixPassword=1\r\nPassword=" + secret + "\r\n";
    enum class TPlace { Local, FullServer, NoChmodServer };
    const struct {
        const char *What;
        QString Keys;
        bool Archive; // restored from the archive itself, where it lies
    } forms[] = {
        {"plain", "DestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\n", false},
        {"gzip", "DestMode=2\r\nCompress=1\r\nCompressAsZip=0\r\n", false},
        {"AES per file", "DestMode=2\r\nCompress=1\r\nCompressAsZip=0\r\n" + aes, false},
        {"one archive", "DestMode=4\r\nZipName=VX\r\nCompress=1\r\n", true},
        {"AES archive", "DestMode=4\r\nZipName=VX\r\nCompress=1\r\n" + aes, true},
        {"AES archives per folder", "DestMode=7\r\nZipName=VX\r\nCompress=1\r\n" + aes, true},
    };
    const struct {
        const char *What;
        TPlace Place;
        QStringList Server;
    } places[] = {
        {"local", TPlace::Local, {}},
        {"full server", TPlace::FullServer, {"--shape", "full"}},
        {"server refusing SITE CHMOD", TPlace::NoChmodServer, {"--no-site-chmod"}},
    };
    for (const auto &place : places) {
        for (const auto &form : forms) {
            // A server's archives per folder lie in the server's folders,
            // whose modes a restore from there never gets.
            const bool perFolder = form.Keys.contains("DestMode=7");
            if (perFolder && place.Place != TPlace::Local)
                continue;
            SCOPED_TRACE(std::string(place.What) + " / " + form.What);
            vxtest::TTaskFtpServer ftp;
            QString ftpKeys;
            ASSERT_NO_FATAL_FAILURE(BackUp(ftp, place.Server, form.Keys, ftpKeys));
            const QString dest = place.Place == TPlace::Local ? Path("dest") : Path("served/bak");
            // An archive is restored from where it lies (a server's zip
            // layout is restored from a copy); separate copies on a server
            // through the server.
            QString source;
            if (perFolder)
                source = "Source=" + dest + Path("src") + "/VX.zip\r\nRestoreMode=1\r\n";
            else if (form.Archive)
                source = "Source=" + dest + "/VX.zip\r\nRestoreMode=2\r\n";
            else if (ftpKeys.isEmpty())
                source = "Source=" + dest + "\r\n";
            else
                source = "FtpBackup=1\r\n";
            if (form.Keys.contains("Encrypt"))
                source += "Password=" + secret + "\r\n";
            vxtest::WriteFile(Path("restore.rsj"),
                              QStringLiteral("[Restore]\r\n%1DestDir=%2\r\nOverwrite=0\r\nUnCompress=3\r\nLogFile=3\r\n"
                                             "LogName=%3\r\n%4")
                                  .arg(source, Path("out"), Path("restore.log"), form.Archive ? QString() : ftpKeys)
                                  .toUtf8());
            ASSERT_EQ(Run({"-restore", Path("restore.rsj")}), 0) << Output.toStdString() << LogOf("restore").toStdString();
            // Separate copies and archives per folder come back below the
            // target as they lie below the destination; an archive for
            // everything with the source's full path.
            const QString root = form.Archive && !perFolder ? Path("out") + Path("src") : Path("out");
            EXPECT_EQ(vxtest::ReadFile(root + "/private/p.txt"), "private") << LogOf("restore").toStdString();
            EXPECT_EQ(vxtest::ReadFile(root + "/readonly/r.txt"), "read only");
            const mode_t ownerWrites = place.Place == TPlace::Local || form.Archive ? 0 : S_IWUSR;
            EXPECT_EQ(ModeOf(root + "/private"), Private | ownerWrites) << LogOf("restore").toStdString();
            EXPECT_EQ(ModeOf(root + "/readonly"), ReadOnly | ownerWrites);
            vxtest::RunTool("/bin/chmod", {"-R", "u+w", Path("out"), Path("served")});
            if (place.Place != TPlace::Local)
                ftp.Stop();
        }
    }
}

// The target holds the user's read-only folder ro/ with an older file in
// it: a restore of separate copies writes the newer file into it and
// leaves the folder as the user has it, from a folder and from every
// server shape, plain, gzip, AES and single-file zip alike.
TEST_F(FolderModesProgramTest, AFolderThatStoodBeforeKeepsItsMode)
{
    vxtest::WriteFile(Path("src/ro/old file.txt"), "new bytes");
    const QString secret = QString::fromLatin1(EncryptPassword(GetStorageKeyOf(QString()), "folder secret",
                                                                StoredPasswordLength, false));
    const struct {
        const char *What;
        QString Keys;
    } forms[] = {
        {"plain", "DestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\n"},
        {"gzip", "DestMode=2\r\nCompress=1\r\nCompressAsZip=0\r\n"},
        {"AES per file", "DestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\nEncrypt=1\r\nFixPassword=1\r\nPassword="
                             + secret + "\r\n"},
        {"single-file zip", "DestMode=2\r\nCompress=1\r\nCompressAsZip=1\r\n"},
    };
    for (const char *shape : {"", "full", "list", "nostamp"}) {
        for (const auto &form : forms) {
            SCOPED_TRACE(std::string(*shape ? shape : "local") + " / " + form.What);
            vxtest::TTaskFtpServer ftp;
            QString ftpKeys;
            ASSERT_NO_FATAL_FAILURE(
                BackUp(ftp, *shape ? QStringList{"--shape", shape} : QStringList(), form.Keys, ftpKeys));
            // The user's older file in their read-only folder.
            vxtest::WriteFile(Path("out/ro/old file.txt"), "old");
            ASSERT_EQ(vxtest::RunTool("/usr/bin/touch", {"-d", "2001-01-01", Path("out/ro/old file.txt")}).ExitCode, 0);
            ASSERT_EQ(::chmod(QFile::encodeName(Path("out/ro")).constData(), ReadOnly), 0);
            QString source = ftpKeys.isEmpty() ? "Source=" + Path("dest") + "\r\n" : QStringLiteral("FtpBackup=1\r\n");
            if (form.Keys.contains("Encrypt"))
                source += "Password=" + secret + "\r\n";
            vxtest::WriteFile(Path("restore.rsj"),
                              QStringLiteral("[Restore]\r\n%1DestDir=%2\r\nOverwrite=1\r\nUnCompress=3\r\nLogFile=3\r\n"
                                             "LogName=%3\r\n%4")
                                  .arg(source, Path("out"), Path("restore.log"), ftpKeys)
                                  .toUtf8());
            EXPECT_EQ(Run({"-restore", Path("restore.rsj")}), 0) << Output.toStdString() << LogOf("restore").toStdString();
            EXPECT_EQ(vxtest::ReadFile(Path("out/ro/old file.txt")), "new bytes") << LogOf("restore").toStdString();
            EXPECT_EQ(ModeOf(Path("out/ro")), ReadOnly) << LogOf("restore").toStdString();
            vxtest::RunTool("/bin/chmod", {"-R", "u+w", Path("out"), Path("served")});
            if (*shape)
                ftp.Stop();
        }
    }
}

} // namespace
