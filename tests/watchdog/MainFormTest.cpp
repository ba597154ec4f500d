#include "watchdog/DirectMain.h"

#include "controls/StartScreen.h"
#include "core/settings/IniFileUtils.h"
#include "tests/watchdog/WatchdogFixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QListWidget>
#include <QSpinBox>
#include <QComboBox>
#include <QCheckBox>
#include <QPushButton>
#include <QPlainTextEdit>

using namespace vxtest;

namespace {

class MainFormTest : public WatchdogTest
{
protected:
    QStringList Infos;
    QByteArray OldConfig;

    void SetUp() override
    {
        WatchdogTest::SetUp();
        MkDir("settings");
        MkDir("config");
        MkDir("src");
        OldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path("config")));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", OldConfig); }

    TMainFormSeams Seams(const QString &Task = QString(), int Dir = 0)
    {
        TMainFormSeams s;
        s.ShowInfo = [this](const QString &T) { Infos << T; };
        s.Ask = [](const QString &) { return true; };
        s.ChooseTask = [Task](const QString &) { return Task; };
        s.ChooseDir = [Dir](const QString &, const QString &, const QStringList &) { return Dir; };
        s.TrayAvailable = [] { return false; };
        return s;
    }
    bool WaitFor(const std::function<bool()> &Done)
    {
        QDeadlineTimer deadline(30000);
        while (!Done() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return Done();
    }
    // A settings file with one monitor of src.
    void OneMonitor()
    {
        const QString task = WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
        Write("settings/VxWatchdog.ini",
              ("[Config]\r\nCount=1\r\nInterval=7300\r\n[Monitor00]\r\nBackupTask=" + task + "\r\nDirectory="
               + Path("src") + "\r\nEnabled=1\r\n")
                  .toUtf8());
    }
};

TEST_F(MainFormTest, ForceWithoutMonitorsShowsTheBoxAndTheWindow)
{
    TMainForm form(Path("settings/"), ParseWatchdogArgs({"-force"}), Seams());
    form.CheckForce();
    EXPECT_EQ(Infos, QStringList{"Please specify at least one directory to be monitored!"});
    EXPECT_TRUE(form.isVisible());
    form.GoStandby = false;
    form.close();
}

TEST_F(MainFormTest, HiddenStartShowsTheStartScreenThenOnlyTheTaskBar)
{
    OneMonitor();
    TMainForm form(Path("settings/"), ParseWatchdogArgs({"-hide", "-force"}), Seams());
    // The interval read from the file is shown in whole hours.
    EXPECT_EQ(form.ShownInterval(), 7200);
    EXPECT_EQ(form.ShownIntervalUnit(), "hour(s)");
    form.CheckForce();
    EXPECT_TRUE(Infos.isEmpty()) << Infos.join("\n").toStdString();
    EXPECT_TRUE(form.Dog.Monitoring());
    EXPECT_TRUE(form.GoStandby);
    ASSERT_NE(form.StartScreen(), nullptr);
    EXPECT_TRUE(form.StartScreen()->isVisible());
    // Without a tray the window waits minimised in the task bar.
    EXPECT_TRUE(form.isMinimized());
    EXPECT_TRUE(WaitFor([&form] { return form.StartScreen() == nullptr; }));
    form.StopMonitoring();
    form.GoStandby = false;
    form.close();
}

TEST_F(MainFormTest, TheTwentySixthDirectoryIsRefused)
{
    const QString task = WriteTask("tasks/t.buj", {Path("other"), Path("src")}, Path("dest"));
    MkDir("other");
    TMainForm form(Path("settings/"), {}, Seams(task, 1));
    form.AddDirectory(task);
    ASSERT_EQ(form.Dog.Monitors.size(), 1u);
    EXPECT_EQ(form.Dog.Monitors[0]->Dir, Path("src"));
    EXPECT_EQ(form.lbDirs->count(), 1);
    EXPECT_EQ(form.lbDirs->item(0)->text(), "01: " + Path("src"));
    for (int i = 1; i < MaxMonitors; ++i)
        form.AddDirectory(task);
    EXPECT_TRUE(Infos.isEmpty());
    form.AddDirectory(task);
    EXPECT_EQ(form.Dog.Monitors.size(), size_t(MaxMonitors));
    EXPECT_EQ(Infos, QStringList{"At most 25 directories can be monitored!"});

    // An unusable task is explained.
    Infos.clear();
    const QString ftp = WriteTask("tasks/ftp.buj", {Path("src")}, "/x", [](TBuTask &t) { t.BuFtp = true; });
    form.Dog.RemoveMonitor(0);
    form.AddDirectory(ftp);
    ASSERT_EQ(Infos.size(), 1);
    EXPECT_TRUE(Infos[0].contains("no FTP, no encryption, no placeholders"));
    form.close();
}

TEST_F(MainFormTest, UntickingWhileStoppedDropsPendingFiles)
{
    OneMonitor();
    TMainForm form(Path("settings/"), {}, Seams());
    form.Dog.Monitors[0]->FileList.Add("a.txt");
    form.Dog.FileCount = 1;
    form.lbDirs->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(form.Dog.Monitors[0]->FileList.IsEmpty());
    EXPECT_EQ(form.Dog.FileCount, 0);
    form.close();
    EXPECT_FALSE(ReadIniBool(Path("settings/VxWatchdog.ini"), "Monitor00", "Enabled", true));
}

TEST_F(MainFormTest, AutostartEntryIsValid)
{
    TMainForm form(Path("settings/"), {}, Seams());
    ASSERT_TRUE(form.WriteStartupLink(true));
    const QString entry = Path("config/autostart/VxWatchdog.desktop");
    ASSERT_TRUE(QFileInfo::exists(entry));
    const QByteArray text = ReadFile(entry);
    EXPECT_TRUE(text.contains("-hide -force")) << text.toStdString();
    const TToolRun run = RunTool("desktop-file-validate", {entry});
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString() << run.Errors.toStdString();
    form.close();
}

} // namespace
