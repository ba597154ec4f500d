// The program VxStarter started as a scheduled task would start it: the
// groups run unattended through the main program beside it, the run log is
// appended and the exit status tells how it went.
#include "tests/starter/integration/StandInVoskarex.h"

#include "core/settings/IniFileUtils.h"
#include "core/text/NameBytes.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class StarterProgramTest : public ::testing::Test
{
protected:
    StarterProgramTest() : StandIn(Tmp.filePath("prog"), Tmp.filePath("rec"))
    {
        Program = Tmp.filePath("prog/VxStarter");
        EXPECT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/VxStarter", Program));
        QFile::setPermissions(Program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Settings = Tmp.filePath("home/config/Voskarex6/");
        QDir().mkpath(Settings);
    }

    QString Task(const QString &Name, const QByteArray &Code)
    {
        const QString path = Tmp.filePath(Name);
        vxtest::WriteFile(path, "[Global]\r\n");
        vxtest::WriteFile(path + ".code", Code);
        return path;
    }

    void WriteGroups(const QString &IniName, const QList<QPair<QString, QString>> &Groups)
    {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, true);
        ini.WriteInteger("Config", "TaskCount", int(Groups.size()));
        for (int i = 0; i < Groups.size(); ++i) {
            const QString sec = QStringLiteral("Task%1").arg(i, 2, 10, QLatin1Char('0'));
            ini.WriteString(sec, "Description", Groups[i].first);
            ini.WriteInteger(sec, "Count", 1);
            ini.WriteString(sec, "TaskFile00", Groups[i].second);
        }
        ini.UpdateFile();
    }

    int Start(const QStringList &Args, QString &Output)
    {
        QProcess p;
        vxtest::PrepareHeadlessStart(p, Tmp.filePath("home"));
        p.start(Program, Args);
        return vxtest::FinishStart(p, 120000, Output);
    }

    QTemporaryDir Tmp;
    vxtest::TStandInVoskarex StandIn;
    QString Program;
    QString Settings;
};

TEST_F(StarterProgramTest, UnattendedGroupsInOrder)
{
    const QString daily = Task("daily.buj", "0"), office = Task("office.buj", "4");
    WriteGroups(Settings + "VxStarter.ini", {{"Daily", daily}, {"Office", office}});
    QString out;
    EXPECT_EQ(Start({"Daily", "Office", "-force", "-logmode:1"}, out), 4) << out.toStdString();
    const QList<vxtest::TStandInStart> starts = StandIn.Starts();
    ASSERT_EQ(starts.size(), 2);
    const QString log = QString::fromUtf8(vxtest::ReadFile(Settings + "VxStarter.log"));
    const qsizetype d = log.indexOf("  ->  Backup group: Daily - User name: ");
    const qsizetype o = log.indexOf("  ->  Backup group: Office - User name: ");
    EXPECT_GE(d, 0) << log.toStdString();
    EXPECT_GT(o, d);
    EXPECT_TRUE(log.contains("      Backup task: " + office + "\n  *** Error reported by Voskara: Errors during backup!"))
        << log.toStdString();
    EXPECT_TRUE(log.endsWith("\n\n"));
    // Without display the main program has none either.
    EXPECT_TRUE(starts[0].Display.isEmpty());

    // Only the group that succeeds: 0.
    EXPECT_EQ(Start({"daily", "-f"}, out), 0) << out.toStdString();
}

TEST_F(StarterProgramTest, SettingsFolderFromTheCommandLine)
{
    const QString cfg = Tmp.filePath("elsewhere/");
    QDir().mkpath(cfg);
    WriteGroups(cfg + "VxStarter.ini", {{"Daily", Task("d.buj", "0")}});
    QString out;
    EXPECT_EQ(Start({"-ini:" + cfg, "Daily", "-force", "-logmode:1"}, out), 0) << out.toStdString();
    ASSERT_EQ(StandIn.Starts().size(), 1);
    EXPECT_TRUE(StandIn.Starts()[0].Args.contains("-ini:" + cfg));
    EXPECT_TRUE(QFile::exists(cfg + "VxStarter.log"));
    EXPECT_FALSE(QFile::exists(Settings + "VxStarter.log"));
}

// The settings folder named on the command line by bytes that are no UTF-8
// (as a shell passes them) is that folder: its groups run, its log is
// written there.
TEST_F(StarterProgramTest, SettingsFolderNamedByBytesThatAreNoUtf8)
{
    const QByteArray cfg = NameToBytes(Tmp.path()) + "/caf\xe9/";
    ASSERT_EQ(::mkdir(cfg.constData(), S_IRWXU), 0);
    WriteGroups(BytesToName(cfg) + "VxStarter.ini", {{"Daily", Task("d.buj", "0")}});
    QProcess p;
    vxtest::PrepareHeadlessStart(p, Tmp.filePath("home"));
    // The shell makes the byte; a QProcess argument could not carry it.
    p.start("/bin/sh", {"-c", "exec \"$0\" -ini:\"$1/$(printf 'caf\\351')/\" Daily -force -logmode:1", Program,
                        Tmp.path()});
    QString out;
    EXPECT_EQ(vxtest::FinishStart(p, 120000, out), 0) << out.toStdString();
    EXPECT_EQ(StandIn.Starts().size(), 1);
    EXPECT_EQ(::access((cfg + "VxStarter.log").constData(), F_OK), 0);
    EXPECT_FALSE(QFile::exists(Settings + "VxStarter.log"));
    // The temporary folder's removal goes by names that cannot carry the byte.
    for (const char *name : {"VxStarter.ini", "VxStarter.log"})
        ::unlink((cfg + name).constData());
    ::rmdir(cfg.constData());
}

// A group that does not exist is said on standard error and fails the start;
// the groups that exist still run.
TEST_F(StarterProgramTest, UnknownGroupIsSaidAndFails)
{
    WriteGroups(Settings + "VxStarter.ini", {{"Daily", Task("daily.buj", "0")}});
    const struct
    {
        QStringList Args;
        int Starts;
    } cases[] = {
        {{"NoSuchGroup", "-force"}, 0},
        {{"NoSuchGroup", "Daily", "-force"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const qsizetype before = StandIn.Starts().size();
        QString out;
        EXPECT_NE(Start(c.Args, out), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("Unknown group: NoSuchGroup")) << out.toStdString();
        EXPECT_EQ(StandIn.Starts().size() - before, c.Starts);
    }
}

TEST_F(StarterProgramTest, NoMainProgram)
{
    QFile::remove(StandIn.Path);
    QString out;
    EXPECT_EQ(Start({"Daily", "-force", "-logmode:1"}, out), 4);
    EXPECT_TRUE(out.contains("\"Voskarex\" not found on this system!")) << out.toStdString();
    EXPECT_FALSE(QFile::exists(Settings + "VxStarter.log"));
}

} // namespace
