// The built program Voskarex with a task whose case rule changes the names
// it stores: the backup runs in one time zone, verify and restore in
// another, as a user moves between them. Locally, verify and restore find
// the source and target entries a stored name was made of; on a server,
// the folder the user typed keeps its name, and copies older runs stored
// under its case-mapped name stay reachable.
#include "maintenance/CleanupTask.h"
#include "maintenance/RestoreTask.h"
#include "maintenance/VerifyTask.h"
#include "tests/maintenance/TaskFtpServer.h"
#include "tests/maintenance/VoskarexProgramFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

const QString BackupZone = QStringLiteral("America/New_York");
const QString PlainFtpKeys = QStringLiteral("DestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\nFtpBackup=1\r\n");
const QString RestoreZone = QStringLiteral("Europe/Berlin");

class CaseRuleProgramTest : public vxtest::VoskarexProgramTest
{
protected:
    CaseRuleProgramTest() : VoskarexProgramTest("case-rule") {}

    // Runs the program with Args in the time zone Zone: its exit code.
    int RunIn(const QString &Zone, const QStringList &Args)
    {
        QProcess p;
        vxtest::PrepareHeadlessStart(p, Dir.path());
        QProcessEnvironment env = p.processEnvironment();
        env.insert("TZ", Zone);
        p.setProcessEnvironment(env);
        p.start(Program, WithSettings(Args));
        if (!p.waitForStarted())
            return -1;
        return vxtest::FinishStart(p, 120000, Output);
    }
    // Every file below Rel ("/"-separated paths), sorted.
    QStringList Tree(const QString &Rel) const
    {
        QStringList files;
        const QString root = Path(Rel);
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(root.size() + 1);
        files.sort();
        return files;
    }
    // Files by the bytes of their names, past any conversion.
    static bool RawWrite(const QByteArray &Path, const QByteArray &Data)
    {
        const int fd = ::open(Path.constData(), O_WRONLY | O_CREAT | O_TRUNC, S_IRUSR | S_IWUSR);
        const bool written = fd >= 0 && ::write(fd, Data.constData(), size_t(Data.size())) == Data.size();
        return fd >= 0 && ::close(fd) == 0 && written;
    }
    static QByteArray RawRead(const QByteArray &Path)
    {
        QByteArray data;
        const int fd = ::open(Path.constData(), O_RDONLY);
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            data.append(buffer, n);
        if (fd >= 0)
            ::close(fd);
        return data;
    }
    // The entries of the folder Path, sorted.
    static QList<QByteArray> RawNames(const QByteArray &Path)
    {
        QList<QByteArray> names;
        if (DIR *d = ::opendir(Path.constData())) {
            while (const dirent *e = ::readdir(d))
                if (QByteArray(e->d_name) != "." && QByteArray(e->d_name) != "..")
                    names.append(e->d_name);
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Removes the tree Path, names that are no UTF-8 too (which QDir
    // cannot remove): a row never meets what an earlier one left.
    static void RawRemove(const QByteArray &Path)
    {
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(Path.toStdString()), error);
    }
    // The same as one text, for messages.
    std::string Names(const QString &Rel) const { return Tree(Rel).join(' ').toStdString(); }
    void WriteSource(const QString &Rel)
    {
        vxtest::WriteFile(Path(Rel + "/Solo.TXT"), "solo");
        vxtest::WriteFile(Path(Rel + "/Sub/Inner.Txt"), "inner");
        vxtest::WriteFile(Path(Rel + "/Sub/lower.txt"), "lower");
        // An hour away from a whole day: a time taken in the wrong zone shows.
        for (const char *name : {"/Solo.TXT", "/Sub/Inner.Txt", "/Sub/lower.txt"}) {
            const timeval times[2] = {{1700003600, 0}, {1700003600, 0}};
            ASSERT_EQ(::utimes(QFile::encodeName(Path(Rel + name)).constData(), times), 0);
        }
    }
    // A backup task of src into Dest with the [Global] keys Keys (own log).
    QString BackupTask(const QString &Name, const QString &Dest, const QString &Keys, const QString &Ftp = {})
    {
        const QString file = Path(Name + ".buj");
        vxtest::WriteFile(file, QStringLiteral("[Global]\r\nDestination=%1\r\n%2LogFile=3\r\nLogName=%3\r\nDirCount=1\r\n"
                                               "[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%4\r\n%5")
                                    .arg(Dest, Keys, Path(Name + ".log"), Path("src"), Ftp)
                                    .toUtf8());
        return file;
    }
    // A verify task comparing with Reference (default: the source); Ftp:
    // the [Ftp] section of a backup on a server.
    QString VerifyTask(const QString &Name, const QString &Keys, const QString &Reference = {}, const QString &Ftp = {})
    {
        const QString file = Path(Name + ".vfj");
        vxtest::WriteFile(file, QStringLiteral("[Verify]\r\n%1DestDir=%2\r\nOrigin=0\r\nLogFile=3\r\nLogName=%3\r\n%4")
                                    .arg(Keys, Reference.isEmpty() ? Path("src") : Reference, Path(Name + ".log"), Ftp)
                                    .toUtf8());
        return file;
    }
    QString RestoreTask(const QString &Name, const QString &Keys, const QString &Target, const QString &Ftp = {})
    {
        const QString file = Path(Name + ".rsj");
        vxtest::WriteFile(file, QStringLiteral("[Restore]\r\n%1DestDir=%2\r\nOverwrite=0\r\nUnCompress=3\r\nLogFile=3\r\n"
                                               "LogName=%3\r\n%4")
                                    .arg(Keys, Target, Path(Name + ".log"), Ftp)
                                    .toUtf8());
        return file;
    }
    // The [Ftp] section of a task on Server's folder Folder with the case rule Rule.
    static QString FtpSection(const vxtest::TTaskFtpServer &Server, const QString &Folder, int Rule)
    {
        return QStringLiteral("[Ftp]\r\nHost=127.0.0.1\r\nPort=%1\r\nSubDir=%2\r\nChangeNames=%3\r\n")
            .arg(Server.Server->Port())
            .arg(Folder)
            .arg(Rule);
    }
};

// Plain, gzip and single-file zip copies under the lower and the upper
// case rule, and archives per folder: the verify finds every source file
// its stored name was made of, and a restore over the source tree writes
// over those very files and folders, never beside them.
TEST_F(CaseRuleProgramTest, LocalVerifyAndRestoreFindTheNamesTheRuleWasAppliedTo)
{
    struct Case {
        const char *Name;
        const char *Keys;
        int Layout; // of verify and restore: 0 separate files, 1 archives per folder
        int Rule;   // the backup's, carried by the verify and restore tasks
    };
    const Case cases[] = {
        {"plain lower", "DestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\nChangeNames=1\r\n", 0, 1},
        {"plain upper", "DestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\nChangeNames=2\r\n", 0, 2},
        {"gzip lower", "DestMode=2\r\nCompress=1\r\nCompressAsZip=0\r\nChangeNames=1\r\n", 0, 1},
        {"single-file zip upper", "DestMode=2\r\nCompress=1\r\nCompressAsZip=1\r\nChangeNames=2\r\n", 0, 2},
        {"archives per folder lower", "DestMode=7\r\nZipName=VX\r\nChangeNames=1\r\n", 1, 1},
    };
    WriteSource("src");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(Path("bak")).removeRecursively();
        QDir(Path("tgt")).removeRecursively();
        ASSERT_EQ(RunIn(BackupZone, {"-force", BackupTask("backup", Path("bak"), c.Keys)}), 0)
            << Output.toStdString() << LogOf("backup").toStdString();
        // The rule changed the stored names.
        ASSERT_TRUE(Tree("bak").filter("Sub/").isEmpty()) << Names("bak");

        // Archives per folder lie below the source's own path, the first
        // in the folder of the source's top.
        QString source = QStringLiteral("ChangeNames=%1\r\nSource=%2\r\n").arg(c.Rule).arg(Path("bak"));
        if (c.Layout == 1) {
            QStringList archives = Tree("bak").filter(QRegularExpression("(^|/)vx\\.zip$", QRegularExpression::CaseInsensitiveOption));
            std::sort(archives.begin(), archives.end(), [](const QString &A, const QString &B) { return A.size() < B.size(); });
            ASSERT_FALSE(archives.isEmpty()) << Names("bak");
            source = QStringLiteral("ChangeNames=%1\r\nSource=%2\r\n").arg(c.Rule).arg(Path("bak/" + archives.front()));
        }
        const QString layout = QString::number(c.Layout);
        EXPECT_EQ(RunIn(RestoreZone, {"-verify", VerifyTask("verify", source + "VerifyMode=" + layout + "\r\n")}), 0)
            << Output.toStdString() << LogOf("verify").toStdString();
        EXPECT_TRUE(LogOf("verify").contains("Status: OK (3 files verified)")) << LogOf("verify").toStdString();

        // The target holds the source's names with other contents.
        WriteSource("tgt");
        for (const char *name : {"tgt/Solo.TXT", "tgt/Sub/Inner.Txt"})
            vxtest::WriteFile(Path(name), "older");
        EXPECT_EQ(RunIn(RestoreZone, {"-restore", RestoreTask("restore", source + "RestoreMode=" + layout + "\r\n",
                                                              Path("tgt"))}),
                  0)
            << Output.toStdString() << LogOf("restore").toStdString();
        EXPECT_EQ(Names("tgt"), Names("src")) << LogOf("restore").toStdString();
        for (const QString &rel : Tree("src")) {
            EXPECT_EQ(vxtest::ReadFile(Path("tgt/" + rel)), vxtest::ReadFile(Path("src/" + rel))) << rel.toStdString();
            // (An archive's own times are not looked at here.)
            if (c.Layout == 0) {
                EXPECT_EQ(QFileInfo(Path("tgt/" + rel)).lastModified().toSecsSinceEpoch(), 1700003600)
                    << rel.toStdString();
            }
        }
    }
}

// Layouts that keep the source's full path below the destination, under a
// case rule that changed the folders the backup made: the restore and
// verify tasks a user makes from the backup task look where the backup
// stored, and the restore writes over the very files the copies were made
// of.
TEST_F(CaseRuleProgramTest, RestoreAndVerifyMadeFromTheBackupTaskFindTheFoldersTheRuleNamed)
{
    const std::pair<const char *, const char *> cases[] = {
        {"archives per folder, lower", "DestMode=7\r\nZipName=VX\r\nChangeNames=1\r\n"},
        {"archives per folder, upper", "DestMode=7\r\nZipName=VX\r\nChangeNames=2\r\n"},
        {"full source path, lower", "DestMode=1\r\nCompress=0\r\nChangeNames=1\r\n"},
        {"full source path, upper gzip", "DestMode=1\r\nCompress=1\r\nCompressAsZip=0\r\nChangeNames=2\r\n"},
    };
    WriteSource("src");
    for (const auto &[name, keys] : cases) {
        SCOPED_TRACE(name);
        QDir(Path("bak")).removeRecursively();
        QDir(Path("tgt")).removeRecursively();
        const QString backup = BackupTask("backup", Path("bak"), keys);
        ASSERT_EQ(RunIn(BackupZone, {"-force", backup}), 0) << Output.toStdString() << LogOf("backup").toStdString();
        // The rule named the folders below the destination (where the
        // temporary path has a letter it changes).
        if (Path("src") != Path("src").toLower()) {
            ASSERT_FALSE(QFileInfo::exists(Path("bak") + Path("src"))) << Names("bak");
        }

        TVerifyTask verify;
        verify.PrepareFromBackupTask(backup);
        verify.ProtMode = 3;
        verify.TaskLogName = Path("verify.log");
        ASSERT_TRUE(verify.SaveTask(Path("verify.vfj")));
        EXPECT_EQ(RunIn(RestoreZone, {"-verify", Path("verify.vfj")}), 0)
            << Output.toStdString() << LogOf("verify").toStdString();
        EXPECT_TRUE(LogOf("verify").contains("Status: OK (3 files verified)")) << LogOf("verify").toStdString();

        // The target holds the source's names with other contents.
        WriteSource("tgt");
        for (const char *older : {"tgt/Solo.TXT", "tgt/Sub/Inner.Txt"})
            vxtest::WriteFile(Path(older), "older");
        TRestoreTask restore;
        restore.PrepareFromBackupTask(backup);
        restore.Origin = false;
        restore.DestDir = Path("tgt");
        restore.Overwrite = owAll;
        restore.ProtMode = 3;
        restore.TaskLogName = Path("restore.log");
        ASSERT_TRUE(restore.SaveTask(Path("restore.rsj")));
        EXPECT_EQ(RunIn(RestoreZone, {"-restore", Path("restore.rsj")}), 0)
            << Output.toStdString() << LogOf("restore").toStdString();
        EXPECT_EQ(Names("tgt"), Names("src")) << LogOf("restore").toStdString();
        for (const QString &rel : Tree("src"))
            EXPECT_EQ(vxtest::ReadFile(Path("tgt/" + rel)), vxtest::ReadFile(Path("src/" + rel))) << rel.toStdString();
    }
}

// Gzip and single-file zip copies on a server whose names a case rule made:
// each comes back under the name its header or entry holds, as from a
// folder, never over another of the user's entries its stored name may
// stand for, into an empty target and over an older tree alike.
TEST_F(CaseRuleProgramTest, ServerCopiesComeBackUnderTheNamesTheyHold)
{
    vxtest::WriteFile(Path("src/Notes.txt"), "the backup's Notes");
    vxtest::WriteFile(Path("src/Stra\u00dfe.txt"), "the backup's Strasse");
    const struct {
        const char *Name;
        const char *Keys;
        const char *Stored; // the copy of Notes.txt
    } forms[] = {
        {"gzip", "DestMode=2\r\nCompress=1\r\nCompressAsZip=0\r\nFtpBackup=1\r\n", "notes.txt.gz"},
        {"single-file zip", "DestMode=2\r\nCompress=1\r\nCompressAsZip=1\r\nFtpBackup=1\r\n", "notes.txt.zip"},
    };
    for (const char *shape : {"full", "list"}) {
        for (const auto &form : forms) {
            QDir(Path("served")).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(Path("served")));
            vxtest::TTaskFtpServer ftp;
            ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), {"--anonymous", "--shape", shape}));
            const QString ftpKeys = FtpSection(ftp, "/bak", 1);
            ASSERT_EQ(RunIn(BackupZone, {"-force", BackupTask("backup", "unused", form.Keys, ftpKeys)}), 0)
                << Output.toStdString() << LogOf("backup").toStdString();
            ASSERT_TRUE(Tree("served/bak").contains(form.Stored)) << Names("served");
            for (const int overwrite : {0, 1}) {
                for (const bool overTree : {false, true}) {
                    SCOPED_TRACE(QStringLiteral("%1 server, %2, overwrite %3%4")
                                     .arg(shape, form.Name)
                                     .arg(overwrite)
                                     .arg(overTree ? ", over the user's tree" : "")
                                     .toStdString());
                    QDir(Path("tgt")).removeRecursively();
                    ASSERT_TRUE(QDir().mkpath(Path("tgt")));
                    QStringList expected = {"Notes.txt", "Stra\u00dfe.txt"};
                    if (overTree) {
                        // An older Notes.txt, and a notes.txt the user made after the backup.
                        vxtest::WriteFile(Path("tgt/Notes.txt"), "older");
                        ASSERT_EQ(vxtest::RunTool("/usr/bin/touch", {"-d", "2001-01-01", Path("tgt/Notes.txt")})
                                      .ExitCode,
                                  0);
                        vxtest::WriteFile(Path("tgt/notes.txt"), "the user's later notes");
                        expected << "notes.txt";
                    }
                    expected.sort();
                    QFile::remove(Path("restore.log"));
                    const int code = RunIn(RestoreZone,
                                           {"-restore", RestoreTask("restore",
                                                                    QStringLiteral("FtpBackup=1\r\nOverwrite=%1\r\n")
                                                                        .arg(overwrite),
                                                                    Path("tgt"), ftpKeys)});
                    const QString log = LogOf("restore");
                    EXPECT_EQ(code, 0) << Output.toStdString() << log.toStdString();
                    EXPECT_EQ(Tree("tgt"), expected) << log.toStdString();
                    EXPECT_EQ(vxtest::ReadFile(Path("tgt/Notes.txt")), "the backup's Notes") << log.toStdString();
                    EXPECT_EQ(vxtest::ReadFile(Path("tgt/Stra\u00dfe.txt")), "the backup's Strasse")
                        << log.toStdString();
                    if (overTree) {
                        EXPECT_EQ(vxtest::ReadFile(Path("tgt/notes.txt")), "the user's later notes")
                            << log.toStdString();
                    }
                }
            }
            ftp.Stop();
        }
    }
}

// A file of the target that the backup holds under its own name keeps
// its own copy: under the backup's rule a stored name stands for another
// one only where nothing of that name was stored; a restore that knows no
// rule writes every stored name as it is, beside an entry of another case.
TEST_F(CaseRuleProgramTest, AStoredNameNeverTakesAnotherStoredOne)
{
    struct Case {
        int Rule;
        const char *Names;
        const char *Notes; // what NOTES.TXT holds afterwards
    };
    const Case cases[] = {
        {1, "NOTES.TXT Report.txt report.txt", "notes copy"},
        {0, "NOTES.TXT Report.txt notes.txt report.txt", "old notes"},
    };
    vxtest::WriteFile(Path("bak/report.txt"), "lower copy");
    vxtest::WriteFile(Path("bak/Report.txt"), "mixed copy");
    vxtest::WriteFile(Path("bak/notes.txt"), "notes copy");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Rule);
        QDir(Path("tgt")).removeRecursively();
        vxtest::WriteFile(Path("tgt/Report.txt"), "old mixed");
        vxtest::WriteFile(Path("tgt/NOTES.TXT"), "old notes");
        const QString keys = QStringLiteral("ChangeNames=%1\r\nSource=%2\r\n").arg(c.Rule).arg(Path("bak"));
        EXPECT_EQ(RunIn(RestoreZone, {"-restore", RestoreTask("restore", keys, Path("tgt"))}), 0)
            << Output.toStdString() << LogOf("restore").toStdString();
        EXPECT_EQ(Names("tgt"), c.Names) << LogOf("restore").toStdString();
        EXPECT_EQ(vxtest::ReadFile(Path("tgt/Report.txt")), "mixed copy");
        EXPECT_EQ(vxtest::ReadFile(Path("tgt/report.txt")), "lower copy");
        EXPECT_EQ(vxtest::ReadFile(Path("tgt/NOTES.TXT")), c.Notes);
    }
}

// A backup without a case rule of a source holding "makefile", restored
// over a folder holding the user's own "Makefile" (in no backup) without
// overwriting: the user's file stays untouched and "makefile" is written
// beside it, in every stored form.
TEST_F(CaseRuleProgramTest, ARestoreWithoutARuleWritesTheStoredNameBesideTheUsersOwn)
{
    const std::pair<const char *, const char *> forms[] = {
        {"plain", "Compress=0\r\nCompressAsZip=0\r\n"},
        {"gzip", "Compress=1\r\nCompressAsZip=0\r\n"},
        {"single-file zip", "Compress=1\r\nCompressAsZip=1\r\n"},
    };
    vxtest::WriteFile(Path("src/makefile"), "the backup's makefile");
    for (const auto &[name, keys] : forms) {
        SCOPED_TRACE(name);
        QDir(Path("bak")).removeRecursively();
        QDir(Path("tgt")).removeRecursively();
        ASSERT_EQ(RunIn(BackupZone, {"-force", BackupTask("backup", Path("bak"),
                                                          QStringLiteral("DestMode=2\r\nChangeNames=0\r\n") + keys)}),
                  0)
            << Output.toStdString() << LogOf("backup").toStdString();
        vxtest::WriteFile(Path("tgt/Makefile"), "the user's own Makefile");
        // A task made by hand, or by an earlier version: no rule.
        const QString restore = Path("restore.rsj");
        vxtest::WriteFile(restore, QStringLiteral("[Restore]\r\nSource=%1\r\nDestDir=%2\r\nOverwrite=2\r\n"
                                                  "UnCompress=3\r\nLogFile=3\r\nLogName=%3\r\n")
                                       .arg(Path("bak"), Path("tgt"), Path("restore.log"))
                                       .toUtf8());
        EXPECT_EQ(RunIn(RestoreZone, {"-restore", restore}), 0) << Output.toStdString() << LogOf("restore").toStdString();
        EXPECT_EQ(Names("tgt"), "Makefile makefile") << LogOf("restore").toStdString();
        EXPECT_EQ(vxtest::ReadFile(Path("tgt/Makefile")), "the user's own Makefile");
        EXPECT_EQ(vxtest::ReadFile(Path("tgt/makefile")), "the backup's makefile");
    }
}

// A restore that knows the backup's case rule and synchronises its target
// compares the target's names mapped by that rule: it deletes neither a
// file it has just written nor one the backup holds, only what the backup
// does not hold. Every stored form, both rules, into an empty target and
// over an older tree.
TEST_F(CaseRuleProgramTest, ASynchronisedRestoreUnderTheRuleKeepsWhatItRestored)
{
    const std::pair<const char *, const char *> forms[] = {
        {"plain", "Compress=0\r\nCompressAsZip=0\r\n"},
        {"gzip", "Compress=1\r\nCompressAsZip=0\r\n"},
        {"single-file zip", "Compress=1\r\nCompressAsZip=1\r\n"},
    };
    vxtest::WriteFile(Path("src/Solo.TXT"), "solo");
    vxtest::WriteFile(Path("src/Sub/Inner.Txt"), "inner");
    vxtest::WriteFile(Path("src/keep.txt"), "keep");
    for (const auto &[form, keys] : forms) {
        for (const int rule : {1, 2}) {
            QDir(Path("bak")).removeRecursively();
            ASSERT_EQ(RunIn(BackupZone, {"-force", BackupTask("backup", Path("bak"),
                                                              QStringLiteral("DestMode=2\r\nChangeNames=%1\r\n%2")
                                                                  .arg(rule)
                                                                  .arg(keys))}),
                      0)
                << Output.toStdString() << LogOf("backup").toStdString();
            for (const bool overTree : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1, rule %2%3").arg(form).arg(rule).arg(overTree ? ", over a tree" : "")
                                 .toStdString());
                QDir(Path("tgt")).removeRecursively();
                if (overTree) {
                    for (const char *name : {"tgt/Solo.TXT", "tgt/Sub/Inner.Txt", "tgt/keep.txt"})
                        vxtest::WriteFile(Path(name), "older");
                    vxtest::WriteFile(Path("tgt/stale.txt"), "not in the backup");
                    vxtest::WriteFile(Path("tgt/Sub/stale.txt"), "not in the backup");
                }
                const QString restoreKeys = QStringLiteral("ChangeNames=%1\r\nSource=%2\r\nSyncMode=1\r\n")
                                                .arg(rule)
                                                .arg(Path("bak"));
                QFile::remove(Path("restore.log"));
                EXPECT_EQ(RunIn(RestoreZone, {"-restore", RestoreTask("restore", restoreKeys, Path("tgt"))}), 0)
                    << Output.toStdString() << LogOf("restore").toStdString();
                // Over the tree every file goes to the entry it was made of;
                // into an empty one a folder takes its stored name, a file
                // the name its copy holds (a plain copy holds none but its own).
                const auto stored = [rule](const QString &Name) { return rule == 1 ? Name.toLower() : Name.toUpper(); };
                const bool plain = QString::fromUtf8(form) == "plain";
                QHash<QString, QString> expected; // target -> source
                for (const QString &name : QStringList{"Solo.TXT", "Sub/Inner.Txt", "keep.txt"}) {
                    QString target = name;
                    if (!overTree) {
                        target.replace("Sub/", stored("Sub/"));
                        if (plain)
                            target = stored(target);
                    }
                    expected.insert(target, name);
                }
                QStringList targets = expected.keys();
                targets.sort();
                EXPECT_EQ(Tree("tgt"), targets) << LogOf("restore").toStdString();
                for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                    EXPECT_EQ(vxtest::ReadFile(Path("tgt/" + it.key())), vxtest::ReadFile(Path("src/" + it.value())))
                        << it.key().toStdString();
                EXPECT_EQ(LogOf("restore").contains("2 files deleted"), overTree) << LogOf("restore").toStdString();
            }
        }
    }
}

// Under the lower-case rule the backup stores "Solo.TXT" as "solo.txt".
// The target holds the old "Solo.TXT" and a "SOLO.txt" the user made since:
// the stored name may stand for either, so the restore writes over neither
// and puts "solo.txt" beside them, whatever the overwrite mode, with or
// without synchronisation, locally and from a server. Where the target
// holds "solo.txt" itself beside "Solo.TXT", writing under the stored name
// would write over one of them: the file is named as an error (exit 4).
TEST_F(CaseRuleProgramTest, AStoredNameThatMayStandForSeveralTargetEntriesWritesOverNone)
{
    vxtest::WriteFile(Path("src/Solo.TXT"), "backup");
    const struct {
        const char *Shape; // "" local
    } places[] = {{""}, {"full"}, {"list"}};
    for (const auto &place : places) {
        for (const QString dir : {"bak", "served"})
            QDir(Path(dir)).removeRecursively();
        const bool server = *place.Shape != 0;
        vxtest::TTaskFtpServer ftp;
        QString ftpKeys, source = QStringLiteral("ChangeNames=1\r\nSource=%1\r\n").arg(Path("bak"));
        if (server) {
            ASSERT_TRUE(QDir().mkpath(Path("served")));
            ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), {"--anonymous", "--shape", place.Shape}));
            ftpKeys = FtpSection(ftp, "/bak", 1);
            source = QStringLiteral("FtpBackup=1\r\n");
        }
        QFile::remove(Path("backup.log"));
        ASSERT_EQ(RunIn(BackupZone, {"-force", BackupTask("backup", Path("bak"),
                                                          server ? PlainFtpKeys
                                                                 : "DestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\n"
                                                                   "ChangeNames=1\r\n",
                                                          ftpKeys)}),
                  0)
            << Output.toStdString() << LogOf("backup").toStdString();
        for (const int overwrite : {0, 1}) {
            for (const bool sync : {false, true}) {
                for (const bool ownName : {false, true}) {
                    SCOPED_TRACE(QStringLiteral("%1, overwrite %2%3%4")
                                     .arg(server ? place.Shape : "local")
                                     .arg(overwrite)
                                     .arg(sync ? ", synchronised" : "")
                                     .arg(ownName ? ", solo.txt there" : "")
                                     .toStdString());
                    QDir(Path("tgt")).removeRecursively();
                    const QString users = ownName ? "tgt/solo.txt" : "tgt/SOLO.txt";
                    vxtest::WriteFile(Path("tgt/Solo.TXT"), "old");
                    ASSERT_EQ(vxtest::RunTool("/usr/bin/touch", {"-d", "2001-01-01", Path("tgt/Solo.TXT")}).ExitCode,
                              0);
                    vxtest::WriteFile(Path(users), "the user's own");
                    QString keys = source + QStringLiteral("Overwrite=%1\r\n").arg(overwrite);
                    if (sync)
                        keys += "SyncMode=1\r\n";
                    QFile::remove(Path("restore.log"));
                    // The task's own Overwrite key comes first.
                    const int code = RunIn(RestoreZone, {"-restore", RestoreTask("restore", keys, Path("tgt"), ftpKeys)});
                    const QString log = LogOf("restore");
                    EXPECT_EQ(vxtest::ReadFile(Path(users)), "the user's own") << log.toStdString();
                    EXPECT_EQ(vxtest::ReadFile(Path("tgt/Solo.TXT")), "old") << log.toStdString();
                    if (ownName) {
                        EXPECT_EQ(code, 4) << Output.toStdString() << log.toStdString();
                        EXPECT_TRUE(log.contains("and none of them is written over")) << log.toStdString();
                        EXPECT_EQ(Tree("tgt"), QStringList({"Solo.TXT", "solo.txt"})) << log.toStdString();
                    } else {
                        EXPECT_EQ(code, 0) << Output.toStdString() << log.toStdString();
                        EXPECT_EQ(vxtest::ReadFile(Path("tgt/solo.txt")), "backup") << log.toStdString();
                        EXPECT_EQ(Tree("tgt"), QStringList({"SOLO.txt", "Solo.TXT", "solo.txt"})) << log.toStdString();
                    }
                }
            }
        }
        if (server)
            ftp.Stop();
    }
}

// Single-file zips and gzip copies of names whose case form is not
// one-to-one, or that are no UTF-8: a restore writes the file under the
// name its entry or header holds, never the copy itself, into an empty
// target and over the older files of the same names.
TEST_F(CaseRuleProgramTest, CopiesOfNamesWithoutAOneToOneCaseFormAreRestoredUnderTheirOwnNames)
{
    const QByteArray src = QFile::encodeName(Path("src"));
    const QList<QByteArray> names = {"Stra\xC3\x9F" "e.txt", "\xEF\xAC\x81le.txt", "\xC4\xB0z.txt", "\xC4\xB1.txt",
                                     "caf\xE9.txt"};
    ASSERT_TRUE(QDir().mkpath(Path("src")));
    for (const QByteArray &n : names)
        ASSERT_TRUE(RawWrite(src + '/' + n, "contents of " + n));
    const std::pair<const char *, const char *> forms[] = {
        {"single-file zip", "Compress=1\r\nCompressAsZip=1\r\n"},
        {"gzip", "Compress=1\r\nCompressAsZip=0\r\n"},
    };
    const QByteArray tgt = QFile::encodeName(Path("tgt"));
    for (const auto &[form, keys] : forms) {
        for (const int rule : {1, 2}) {
            RawRemove(QFile::encodeName(Path("bak")));
            ASSERT_EQ(RunIn(BackupZone, {"-force", BackupTask("backup", Path("bak"),
                                                              QStringLiteral("DestMode=2\r\nChangeNames=%1\r\n%2")
                                                                  .arg(rule)
                                                                  .arg(keys))}),
                      0)
                << Output.toStdString() << LogOf("backup").toStdString();
            for (const bool overTree : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1, rule %2%3").arg(form).arg(rule).arg(overTree ? ", over a tree" : "")
                                 .toStdString());
                RawRemove(tgt);
                if (overTree) {
                    ASSERT_TRUE(QDir().mkpath(Path("tgt")));
                    for (const QByteArray &n : names)
                        ASSERT_TRUE(RawWrite(tgt + '/' + n, "older"));
                }
                const QString restoreKeys =
                    QStringLiteral("ChangeNames=%1\r\nSource=%2\r\n").arg(rule).arg(Path("bak"));
                EXPECT_EQ(RunIn(RestoreZone, {"-restore", RestoreTask("restore", restoreKeys, Path("tgt"))}), 0)
                    << Output.toStdString() << LogOf("restore").toStdString();
                QList<QByteArray> expected = names;
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(RawNames(tgt), expected) << LogOf("restore").toStdString();
                for (const QByteArray &n : names)
                    EXPECT_EQ(RawRead(tgt + '/' + n), "contents of " + n) << n.toStdString();
            }
        }
    }
}

// One archive whose name a server's case rule changed: a restore naming
// it as the task file does finds it as the verify does. (The archive holds
// the full source path.)
TEST_F(CaseRuleProgramTest, AnArchiveOfAnotherCaseIsFoundByRestoreAndVerify)
{
    WriteSource("src");
    ASSERT_EQ(RunIn(BackupZone, {"-force", BackupTask("backup", Path("bak"), "DestMode=4\r\nZipName=VX\r\n")}), 0)
        << Output.toStdString() << LogOf("backup").toStdString();
    ASSERT_TRUE(QFile::rename(Path("bak/VX.zip"), Path("bak/vx.zip"))) << Names("bak");
    const QString source = "Source=" + Path("bak/VX.zip") + "\r\n";
    EXPECT_EQ(RunIn(RestoreZone, {"-verify", VerifyTask("verify", source + "VerifyMode=2\r\n", "/")}), 0)
        << Output.toStdString() << LogOf("verify").toStdString();
    EXPECT_EQ(RunIn(RestoreZone, {"-restore", RestoreTask("restore", source + "RestoreMode=2\r\n", Path("tgt"))}), 0)
        << Output.toStdString() << LogOf("restore").toStdString();
    EXPECT_EQ(Names("tgt" + Path("src")), Names("src")) << LogOf("restore").toStdString();
}

// On a server with the default case rule: the folder the user typed is
// made and used as typed, one the user made is used as it is, and copies
// an older run stored under the mapped name are verified, restored and
// cleaned up there. No run makes a folder of the other name.
TEST_F(CaseRuleProgramTest, TheServerFolderTheUserTypedKeepsItsName)
{
    WriteSource("src");
    ASSERT_TRUE(QDir().mkpath(Path("served/Backups")));
    vxtest::TTaskFtpServer ftp;
    ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), {"--anonymous"}));
    struct Case {
        const char *Typed;  // SubDir
        const char *Served; // where the copies are
    };
    const Case cases[] = {{"/Typed-Sub", "Typed-Sub"}, {"/Backups", "Backups"}, {"Backups/Nested-Dir", "Backups/Nested-Dir"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Typed);
        const QString served = QString::fromUtf8(c.Served);
        const QString ftpKeys = FtpSection(ftp, c.Typed, 1);
        ASSERT_EQ(RunIn(BackupZone, {"-force", BackupTask("backup", "unused", PlainFtpKeys, ftpKeys)}),
                  0)
            << Output.toStdString() << LogOf("backup").toStdString();
        EXPECT_EQ(Names("served/" + served), "solo.txt sub/inner.txt sub/lower.txt")
            << Names("served");
        EXPECT_FALSE(QFileInfo::exists(Path("served/" + served.toLower()))) << Names("served");

        EXPECT_EQ(RunIn(RestoreZone, {"-verify", VerifyTask("verify", "FtpBackup=1\r\n", {}, ftpKeys)}), 0)
            << Output.toStdString() << LogOf("verify").toStdString();
        EXPECT_TRUE(LogOf("verify").contains("Status: OK (3 files verified)")) << LogOf("verify").toStdString();
        QDir(Path("tgt")).removeRecursively();
        WriteSource("tgt");
        vxtest::WriteFile(Path("tgt/Sub/Inner.Txt"), "older");
        EXPECT_EQ(RunIn(RestoreZone, {"-restore", RestoreTask("restore", "FtpBackup=1\r\n", Path("tgt"), ftpKeys)}), 0)
            << Output.toStdString() << LogOf("restore").toStdString();
        EXPECT_EQ(Names("tgt"), Names("src")) << LogOf("restore").toStdString();
        EXPECT_EQ(vxtest::ReadFile(Path("tgt/Sub/Inner.Txt")), "inner");
    }
}

// Copies an older run stored under the case-mapped name of the typed
// folder: verify, restore and cleanup reach them there and make no folder
// of the typed name.
TEST_F(CaseRuleProgramTest, CopiesUnderTheMappedFolderStayReachable)
{
    WriteSource("src");
    vxtest::WriteFile(Path("served/older-run/solo.txt"), "solo");
    vxtest::WriteFile(Path("served/older-run/sub/inner.txt"), "inner");
    vxtest::WriteFile(Path("served/older-run/sub/lower.txt"), "lower");
    vxtest::WriteFile(Path("served/older-run/gone.txt"), "its source is gone");
    const timeval old[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(Path("served/older-run/gone.txt")).constData(), old), 0);
    vxtest::TTaskFtpServer ftp;
    ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), {"--anonymous"}));
    const QString ftpKeys = FtpSection(ftp, "/Older-Run", 1);

    EXPECT_EQ(RunIn(RestoreZone, {"-verify", VerifyTask("verify", "FtpBackup=1\r\n", {}, ftpKeys)}), 4)
        << Output.toStdString() << LogOf("verify").toStdString();
    EXPECT_TRUE(LogOf("verify").contains("gone.txt")) << LogOf("verify").toStdString();
    EXPECT_EQ(RunIn(RestoreZone, {"-restore", RestoreTask("restore", "FtpBackup=1\r\n", Path("tgt"), ftpKeys)}), 0)
        << Output.toStdString() << LogOf("restore").toStdString();
    EXPECT_EQ(Names("tgt"), "gone.txt solo.txt sub/inner.txt sub/lower.txt")
        << LogOf("restore").toStdString();

    // Cleanup of what is older than 30 days.
    const QString cleanup = Path("cleanup.cuj");
    vxtest::WriteFile(cleanup, QStringLiteral("[Cleanup]\r\nFtpBackup=1\r\nMode=1\r\nTimeCount=30\r\nLogFile=3\r\n"
                                              "LogName=%1\r\n%2")
                                   .arg(Path("cleanup.log"), ftpKeys)
                                   .toUtf8());
    EXPECT_EQ(RunIn(RestoreZone, {"-clean", cleanup}), 0) << Output.toStdString() << LogOf("cleanup").toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("served/older-run/gone.txt"))) << LogOf("cleanup").toStdString();
    EXPECT_EQ(Names("served"), "older-run/solo.txt older-run/sub/inner.txt older-run/sub/lower.txt");
    EXPECT_EQ(QDir(Path("served")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"older-run"});
}

// A restore or verify whose server folder is there under neither its typed
// nor its case-mapped name ends with exit 3 and says which, and makes no
// folder on the server.
TEST_F(CaseRuleProgramTest, ARestoreOrVerifyOfAMissingServerFolderEndsAndMakesNone)
{
    ASSERT_TRUE(QDir().mkpath(Path("served/Other")));
    ASSERT_TRUE(QDir().mkpath(Path("tgt")));
    vxtest::TTaskFtpServer ftp;
    ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), {"--anonymous"}));
    const QString section = FtpSection(ftp, "/Typed-Sub", 1);
    const QStringList tasks = {RestoreTask("restore", "FtpBackup=1\r\nOrigin=0\r\n", Path("tgt"), section),
                               VerifyTask("verify", "FtpBackup=1\r\n", Path("tgt"), section)};
    for (const QString &task : tasks) {
        SCOPED_TRACE(task.toStdString());
        const QString log = QFileInfo(task).completeBaseName();
        EXPECT_EQ(RunIn(RestoreZone, {task.endsWith(".rsj") ? "-restore" : "-verify", task}), 3)
            << Output.toStdString() << LogOf(log).toStdString();
        EXPECT_TRUE(LogOf(log).contains("Could not find directory: \"/Typed-Sub\"")) << LogOf(log).toStdString();
        EXPECT_EQ(QDir(Path("served")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Other"});
        for (const QString &line : ftp.Received())
            EXPECT_FALSE(line.startsWith("MKD")) << line.toStdString();
    }
}

// A cleanup synchronised with the source over a local backup made under
// a case rule (the cleanup task holds none): a copy whose name is a case
// form of a source entry's is that entry's and stays, in a folder the rule
// renamed too; only copies of sources that are gone go.
TEST_F(CaseRuleProgramTest, ALocalCleanupKeepsTheCopiesACaseRuleNamed)
{
    struct Case {
        const char *Name;
        const char *Keys;
        QStringList Kept, Gone;
    };
    const Case cases[] = {
        {"plain lower", "DestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\nChangeNames=1\r\n",
         {"solo.txt", "sub/inner.txt", "sub/lower.txt"}, {"gone with blank.txt"}},
        {"plain upper", "DestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\nChangeNames=2\r\n",
         {"SOLO.TXT", "SUB/INNER.TXT", "SUB/LOWER.TXT"}, {"GONE WITH BLANK.TXT"}},
        {"gzip lower", "DestMode=2\r\nCompress=1\r\nCompressAsZip=0\r\nChangeNames=1\r\n",
         {"solo.txt.gz", "sub/inner.txt.gz", "sub/lower.txt.gz"}, {"gone with blank.txt.gz"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(Path("src")).removeRecursively();
        QDir(Path("bak")).removeRecursively();
        WriteSource("src");
        vxtest::WriteFile(Path("src/Gone With Blank.txt"), "gone");
        ASSERT_EQ(RunIn(BackupZone, {"-force", BackupTask("backup", Path("bak"), c.Keys)}), 0)
            << Output.toStdString() << LogOf("backup").toStdString();
        ASSERT_EQ(Tree("bak"), QStringList(c.Gone + c.Kept)) << Names("bak");
        ASSERT_TRUE(QFile::remove(Path("src/Gone With Blank.txt")));
        TCleanupTask task;
        task.Directory = Path("bak");
        SaveSyncedCleanup(task, csFolder);
        EXPECT_EQ(RunIn(RestoreZone, {"-clean", Path("cleanup.cuj")}), 0)
            << Output.toStdString() << LogOf("cleanup").toStdString();
        EXPECT_EQ(Tree("bak"), c.Kept) << LogOf("cleanup").toStdString();
    }
}

// Source "Docs/a.txt" and "docs/b.txt" under the lower case rule: the
// backup stores "docs/a.txt" and leaves "docs/b.txt" out (same name). A
// cleanup synchronised with the source keeps the only copy of
// "Docs/a.txt": the stored "docs/" stands for both source folders. Only a
// copy whose source is gone from both goes. Locally and on two server
// shapes, plain and gzip.
TEST_F(CaseRuleProgramTest, ACleanupNeverDeletesTheOnlyCopyOfAFolderTheRuleMerged)
{
    struct Case {
        const char *Name;
        const char *Keys;
        const char *Shape; // "" local
        const char *Ext;   // of the stored copies
    };
    const Case cases[] = {
        {"local plain", "DestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\nChangeNames=1\r\n", "", ""},
        {"local gzip", "DestMode=2\r\nCompress=1\r\nCompressAsZip=0\r\nChangeNames=1\r\n", "", ".gz"},
        {"full server plain", "DestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\nFtpBackup=1\r\n", "full", ""},
        {"full server gzip", "DestMode=2\r\nCompress=1\r\nCompressAsZip=0\r\nFtpBackup=1\r\n", "full", ".gz"},
        {"listing server plain", "DestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\nFtpBackup=1\r\n", "list", ""},
        {"listing server gzip", "DestMode=2\r\nCompress=1\r\nCompressAsZip=0\r\nFtpBackup=1\r\n", "list", ".gz"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        for (const char *dir : {"src", "bak", "served"})
            QDir(Path(dir)).removeRecursively();
        vxtest::WriteFile(Path("src/Docs/a.txt"), "a");
        vxtest::WriteFile(Path("src/docs/b.txt"), "b");
        vxtest::WriteFile(Path("src/Docs/gone.txt"), "gone");
        const bool server = *c.Shape != 0;
        vxtest::TTaskFtpServer ftp;
        QString ftpKeys, stored = Path("bak");
        if (server) {
            ASSERT_TRUE(QDir().mkpath(Path("served")));
            QFile::remove(Path("record.txt"));
            ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), {"--anonymous", "--shape", c.Shape}));
            ftpKeys = FtpSection(ftp, "/bak", 1);
            stored = Path("served/bak");
        }
        const QString backup = BackupTask("backup", Path("bak"), c.Keys, ftpKeys);
        QFile::remove(Path("backup.log"));
        // "docs/b.txt" is not copied (same destination name): an error of the backup.
        ASSERT_EQ(RunIn(BackupZone, {"-force", backup}), 4) << Output.toStdString() << LogOf("backup").toStdString();
        const QString ext = QString::fromUtf8(c.Ext);
        ASSERT_TRUE(QFileInfo::exists(stored + "/docs/a.txt" + ext)) << LogOf("backup").toStdString();
        ASSERT_TRUE(QFileInfo::exists(stored + "/docs/gone.txt" + ext)) << LogOf("backup").toStdString();
        ASSERT_TRUE(QFile::remove(Path("src/Docs/gone.txt")));

        TCleanupTask task;
        task.PrepareFromBackupTask(backup);
        SaveSyncedCleanup(task, csFolder);
        EXPECT_EQ(RunIn(RestoreZone, {"-clean", Path("cleanup.cuj")}), 0)
            << Output.toStdString() << LogOf("cleanup").toStdString();
        EXPECT_TRUE(QFileInfo::exists(stored + "/docs/a.txt" + ext)) << LogOf("cleanup").toStdString();
        EXPECT_FALSE(QFileInfo::exists(stored + "/docs/gone.txt" + ext)) << LogOf("cleanup").toStdString();
        EXPECT_TRUE(LogOf("cleanup").contains("OK (1 file deleted)")) << LogOf("cleanup").toStdString();
    }
}

// A cleanup task made from a backup task on a server keeps the backup's
// case rule: it works in the typed folder, else in the mapped one older
// runs made, never in the mapped one beside a typed one (not even where
// the typed one cannot be entered), and makes none.
// Synchronised with the source, it pairs each stored name with the source
// name it was made of, and a user's file whose name maps to a copy's stays.
TEST_F(CaseRuleProgramTest, ACleanupMadeFromTheBackupTaskFindsItsFolderAndNamesAsTheBackupDid)
{
    WriteSource("src");
    ASSERT_TRUE(QDir().mkpath(Path("served")));
    // What a backup of src stored, its stale copies, and the user's own file.
    const QStringList stored = {"SOLO.TXT", "gone with blank.txt", "solo.txt", "sub/inner.txt", "sub/lower.txt",
                                "sub/stale.txt"};
    const QStringList kept = {"SOLO.TXT", "solo.txt", "sub/inner.txt", "sub/lower.txt"};
    struct Case {
        const char *Name;
        bool Typed, Mapped; // the folders that hold copies
        bool Refused;       // the server refuses to enter the typed one
        int Exit;
        const char *Cleaned; // "" for none
        bool NoCaseRule;     // the task as earlier versions made it
    };
    const Case cases[] = {
        {"typed only", true, false, false, 0, "Typed-Sub", false},
        {"mapped only", false, true, false, 0, "typed-sub", false},
        {"both: the typed one", true, true, false, 0, "Typed-Sub", false},
        {"neither", false, false, false, 3, "", false},
        {"both, the typed one not to be entered", true, true, true, 3, "", false},
        // Pairs copies with source entries by their case forms.
        {"a task without the case rule", true, false, false, 0, "Typed-Sub", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(Path("record.txt"));
        vxtest::TTaskFtpServer ftp;
        QStringList options = {"--anonymous"};
        if (c.Refused)
            options << "--refuse-cwd" << "Typed-Sub";
        ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), options));
        const QString backup = BackupTask("backup", "unused", PlainFtpKeys, FtpSection(ftp, "/Typed-Sub", 1));
        TCleanupTask task;
        task.PrepareFromBackupTask(backup);
        task.AgeMode = amAll;
        task.SyncMode = csFolder;
        task.SyncDir = Path("src");
        task.ProtMode = 3;
        task.TaskLogName = Path("cleanup.log");
        if (c.NoCaseRule)
            task.FtpPar.CaseMode = tcNone;
        ASSERT_TRUE(task.SaveCleanupTask(Path("cleanup.cuj")));

        for (const QString &folder : QDir(Path("served")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(Path("served/" + folder)).removeRecursively();
        QFile::remove(Path("cleanup.log"));
        vxtest::WriteFile(Path("served/Other/gone with blank.txt"), "not the task's");
        for (const char *folder : {"Typed-Sub", "typed-sub"}) {
            if (QString(folder) == "Typed-Sub" ? !c.Typed : !c.Mapped)
                continue;
            for (const QString &rel : stored)
                vxtest::WriteFile(Path(QStringLiteral("served/%1/%2").arg(folder, rel)), "copy");
        }
        const QStringList before = Tree("served");

        EXPECT_EQ(RunIn(RestoreZone, {"-clean", Path("cleanup.cuj")}), c.Exit)
            << Output.toStdString() << LogOf("cleanup").toStdString();
        const QString cleaned = QString::fromUtf8(c.Cleaned);
        QStringList expected;
        for (const QString &rel : before)
            if (cleaned.isEmpty() || !rel.startsWith(cleaned + "/") || kept.contains(rel.mid(cleaned.size() + 1)))
                expected << rel;
        EXPECT_EQ(Tree("served").join('|').toStdString(), expected.join('|').toStdString()) << LogOf("cleanup").toStdString();
        // No folder is made: only those there before are left.
        QStringList folders = QDir(Path("served")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        folders.sort();
        QStringList foldersBefore = {"Other"};
        if (c.Typed)
            foldersBefore << "Typed-Sub";
        if (c.Mapped)
            foldersBefore << "typed-sub";
        foldersBefore.sort();
        EXPECT_EQ(folders.join('|').toStdString(), foldersBefore.join('|').toStdString());
        if (cleaned.isEmpty()) {
            EXPECT_TRUE(LogOf("cleanup").contains("Could not find directory")) << LogOf("cleanup").toStdString();
        }
        // Nothing is made, and only the files that went were asked to go.
        qsizetype deletions = 0;
        for (const QString &line : ftp.Received()) {
            EXPECT_FALSE(line.startsWith("MKD")) << line.toStdString();
            if (line.startsWith("DELE ")) {
                ++deletions;
                EXPECT_TRUE(before.contains(line.mid(6)) && !expected.contains(line.mid(6))) << line.toStdString();
            }
        }
        EXPECT_EQ(deletions, before.size() - expected.size());
    }
}

} // namespace
