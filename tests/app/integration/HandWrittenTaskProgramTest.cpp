// Task files written by hand or imported, run by the built program as a
// scheduler starts it ("Voskarex -force", no display): what they select,
// why a run stops, and what the notification mail says.
#include "tests/support/SmtpTestServer.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

namespace {

class HandWrittenTaskProgramTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString Output;

    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    QString Path(const QString &Name) const { return Dir.filePath(Name); }

    // "task.buj": the folder src copied as plain files into dest, with the
    // [Global] keys Global and the [Dir000] keys Folder; the log in the
    // settings folder. More sections may follow.
    void WriteTask(const QString &Global, const QString &Folder, const QString &More = QString())
    {
        vxtest::WriteFile(Path("task.buj"),
                          QStringLiteral("[Global]\r\nDestination=%1\r\nDestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\n"
                                         "LogFile=2\r\n%2DirCount=1\r\n[Dir000]\r\nEnabled=1\r\nSource=%3\r\n%4%5")
                              .arg(Path("dest"), Global, Path("src"), Folder, More)
                              .toUtf8());
    }

    // "Voskarex -force task.buj" with its own settings; the exit code, -1
    // when it did not end normally.
    int RunTask()
    {
        QDir(Path("dest")).removeRecursively();
        QFile::remove(Path("settings/Voskarex.log"));
        QProcess P;
        vxtest::PrepareHeadlessStart(P, Dir.path());
        P.start(QCoreApplication::applicationDirPath() + "/Voskarex",
                {"-ini:" + Path("settings/Voskarex.ini"), "-force", Path("task.buj")});
        return vxtest::FinishStart(P, 120000, Output);
    }

    QString Log() const { return QString::fromUtf8(vxtest::ReadFile(Path("settings/Voskarex.log"))); }

    // The names the run copied, sorted.
    QStringList Copied() const
    {
        QStringList names = QDir(Path("dest")).entryList(QDir::Files);
        names.sort();
        return names;
    }

    // A source file last written Days days ago.
    void WriteOld(const QString &Name, int Days)
    {
        vxtest::WriteFile(Path("src/" + Name), "old");
        const time_t then = ::time(nullptr) - time_t(Days) * 86400;
        const struct utimbuf times{then, then};
        ASSERT_EQ(::utime(QFile::encodeName(Path("src/" + Name)).constData(), &times), 0);
    }
};

// The program writes types in upper case; a hand-written list in any case
// selects the same files, and a file's type is found in any case.
TEST_F(HandWrittenTaskProgramTest, FileTypesCompareWithoutRegardToCase)
{
    for (const char *Name : {"a.txt", "b.TXT", "c.Txt", "d.doc", "e"})
        vxtest::WriteFile(Path(QStringLiteral("src/") + Name), "x");
    const struct
    {
        const char *Keys;
        QStringList Expected;
    } Cases[] = {
        {"BackupMode=0\r\nInclude=txt\r\n", {"a.txt", "b.TXT", "c.Txt"}},
        {"BackupMode=0\r\nInclude=tXt,DOC\r\n", {"a.txt", "b.TXT", "c.Txt", "d.doc"}},
        {"BackupMode=1\r\nExclude=txt\r\n", {"d.doc", "e"}},
        {"BackupMode=1\r\nExclude=Doc,TXT,txt\r\n", {"e"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Keys);
        WriteTask(QString(), QString::fromLatin1(C.Keys));
        EXPECT_EQ(RunTask(), 0) << Output.toStdString() << Log().toStdString();
        EXPECT_EQ(Copied(), C.Expected) << Log().toStdString();
    }
}

// "Not older than 3 days" and "since the last backup" use neither date: a
// task without DateFrom and DateTo takes only the newer files, and its log
// says which filter it used.
TEST_F(HandWrittenTaskProgramTest, TimeModesWithoutTheirUnusedDates)
{
    WriteOld("old.txt", 10);
    WriteOld("new.txt", 0);
    const QString LastBackup =
        "LastBackup=" + QDateTime::currentDateTime().addDays(-2).toString("yyyy-MM-dd hh:mm:ss") + "\r\n";
    const struct
    {
        QString Global;
        const char *Folder;
    } Cases[] = {
        {QString(), "BackupMode=1\r\nTimeMode=5\r\nDays=3\r\n"},
        {LastBackup, "BackupMode=1\r\nTimeMode=7\r\n"},
        // A date the mode does not use may also be there.
        {QString(), "BackupMode=1\r\nTimeMode=5\r\nDays=3\r\nDateTo=2020-01-01\r\n"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Folder);
        WriteTask(C.Global, QString::fromLatin1(C.Folder));
        EXPECT_EQ(RunTask(), 0) << Output.toStdString() << Log().toStdString();
        EXPECT_EQ(Copied(), QStringList{"new.txt"}) << Log().toStdString();
        EXPECT_FALSE(Log().contains("Filter: [all]")) << Log().toStdString();
    }
    // A mode that needs a date it does not find still takes every file.
    WriteTask(QString(), "BackupMode=1\r\nTimeMode=1\r\n");
    EXPECT_EQ(RunTask(), 0) << Output.toStdString();
    EXPECT_EQ(Copied(), QStringList({"new.txt", "old.txt"})) << Log().toStdString();
}

// Nobody can type the password of the program before the backup in a
// scheduled run: the run stops, and its log says why.
TEST_F(HandWrittenTaskProgramTest, PasswordOfTheProgramBeforeTheBackupStopsAnUnattendedRun)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteTask(QStringLiteral("PreCommand=/bin/touch %1 %password%\r\nPreWait=8192\r\n").arg(Path("ran")),
              "BackupMode=1\r\n");
    EXPECT_EQ(RunTask(), 4) << Output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("ran")));
    EXPECT_TRUE(Copied().isEmpty());
    const QString Text = Log();
    EXPECT_TRUE(Text.contains("  ### No password was given for the external program, the backup was not started: "
                              "/bin/touch " + Path("ran") + " <password prompt>"))
        << Text.toStdString();
}

// "%status%" in the subject is the run's status alone, not its log line.
TEST_F(HandWrittenTaskProgramTest, MailSubjectTakesTheStatusAlone)
{
    const int Port = vxtest::SmtpPort("plain");
    ASSERT_GT(Port, 0) << "the loopback SMTP servers do not run";
    const QString Sender = "handwritten-status@vx.test";
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteTask("SendMail=1\r\n", "BackupMode=1\r\n",
              QStringLiteral("[Mail]\r\nSMTP=127.0.0.1\r\nPort=%1\r\nSender=%2\r\nRecipients=c@z\r\n"
                             "Subject=Nightly Job on vm: %status%\r\n")
                  .arg(Port)
                  .arg(Sender));
    EXPECT_EQ(RunTask(), 0) << Output.toStdString() << Log().toStdString();
    const QJsonArray Mail = vxtest::DeliveredMail("plain", Sender);
    ASSERT_FALSE(Mail.isEmpty()) << Log().toStdString();
    const QJsonArray Subject = Mail.last().toObject()["headers"].toObject()["Subject"].toArray();
    ASSERT_EQ(Subject.size(), 1);
    EXPECT_EQ(Subject[0].toString(), "Nightly Job on vm: OK");
}

} // namespace
