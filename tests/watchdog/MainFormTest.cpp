/*
 * Drives the watchdog's window from outside, through its menus, buttons and public members. The
 * callbacks from Seams take the place of message boxes, choosers and started programs, so Infos
 * and Runs hold what would have been shown and run. Monitors come from an ini file, which has to
 * be written before the form is constructed, or from AddDirectory. Where files are to be copied,
 * the tests call TimerTick by hand and let WaitFor pass events until the copy is there.
 */
#include "watchdog/DirectMain.h"

#include "companion/CompanionUtils.h"
#include "controls/StartScreen.h"
#include "core/settings/IniFileUtils.h"
#include "tests/watchdog/WatchdogFixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QComboBox>
#include <QCheckBox>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace vxtest;

namespace {

// The callbacks and helpers write into this fixture's members, so a form must not outlive the test
// that made it.
class MainFormTest : public WatchdogTest
{
protected:
    QStringList Infos;
    // The value found before the test; TearDown puts it back so that later tests in the process
    // don't inherit the test's folder.
    QByteArray OldConfig;

    void SetUp() override
    {
        WatchdogTest::SetUp();
        MkDir("settings");
        MkDir("config");
        MkDir("src");
        OldConfig = qgetenv("XDG_CONFIG_HOME");
        // The autostart entry is expected below this folder. Without the redirection the tests
        // would write into the autostart folder of the user who runs them.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path("config")));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", OldConfig); }

    // Task is the file the task chooser answers with, Dir the index the folder chooser answers
    // with: for a task with the sources other and src, Dir 1 picks src.
    TMainFormSeams Seams(const QString &Task = QString(), int Dir = 0)
    {
        TMainFormSeams s;
        s.ShowInfo = [this](const QString &T) { Infos << T; };
        // Questions are answered with yes at once, so no test stops at a dialog.
        s.Ask = [](const QString &) { return true; };
        s.ChooseTask = [Task](const QString &) { return Task; };
        s.ChooseDir = [Dir](const QString &, const QString &, const QStringList &) { return Dir; };
        // Fixed to no tray, so the form takes the same path on every desktop.
        s.TrayAvailable = [] { return false; };
        s.RunAndWait = [this](const QString &Program, const QStringList &Args, QString &Error) {
            Runs << (QStringList{Program} + Args);
            return EditorRun ? EditorRun(Error) : 0;
        };
        s.StartDetached = [this](const QString &Program) { Runs << QStringList{Program}; };
        return s;
    }
    // The programs started, each with its arguments.
    QList<QStringList> Runs;
    // What the started task editor does; its exit code.
    std::function<int(QString &Error)> EditorRun;
    // Compares the whole current text, so "Start monitoring" is found only while the watchdog is
    // stopped; the same item reads "Stop monitoring" afterwards. A miss fails the test but still
    // returns a dummy action, so the caller's trigger() has an object to work on.
    QAction *MenuItem(QMenu *Menu, const QString &Text)
    {
        for (QAction *a : Menu->actions())
            if (a->text() == Text)
                return a;
        ADD_FAILURE() << "no menu item " << Text.toStdString();
        static QAction none;
        return &none;
    }
    // Done is called once more after the loop, and that last answer is the result. A Done that
    // writes files or ticks the timer therefore runs one extra time, and its condition has to stay
    // true once reached.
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
        // The section number starts at 00 while the form's list numbers from 01. The tests read
        // Monitors[0] right after constructing the form, so this file must exist by then.
        Write("settings/VxWatchdog.ini",
              ("[Config]\r\nCount=1\r\nInterval=7300\r\n[Monitor00]\r\nBackupTask=" + task + "\r\nDirectory="
               + Path("src") + "\r\nEnabled=1\r\n")
                  .toUtf8());
    }
};

// No settings file is written here, so -force finds nothing to monitor and has to fall back to the
// visible window.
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
    // The start screen goes away by itself while events are processed, so its pointer is fetched
    // anew on each pass and not kept.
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
    // The task has two sources, and the folder chooser answers 1, so src is added and not the
    // first folder.
    form.AddDirectory(task);
    ASSERT_EQ(form.Dog.Monitors.size(), 1u);
    EXPECT_EQ(form.Dog.Monitors[0]->Dir, Path("src"));
    EXPECT_EQ(form.lbDirs->count(), 1);
    EXPECT_EQ(form.lbDirs->item(0)->text(), "01: " + Path("src"));
    // One monitor is there already, so the loop adds 24 and reaches the limit of 25. The same
    // folder of the same task is taken each time: duplicates are allowed, and only the count stops
    // the next call.
    for (int i = 1; i < MaxMonitors; ++i)
        form.AddDirectory(task);
    EXPECT_TRUE(Infos.isEmpty());
    form.AddDirectory(task);
    EXPECT_EQ(form.Dog.Monitors.size(), size_t(MaxMonitors));
    EXPECT_EQ(Infos, QStringList{"At most 25 directories can be monitored!"});

    // An unusable task is explained.
    Infos.clear();
    const QString ftp = WriteTask("tasks/ftp.buj", {Path("src")}, "/x", [](TBuTask &t) { t.BuFtp = true; });
    // Frees a place, so that the full list cannot be the reason for the refusal below.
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
    // The pending name and the total are kept in two places, the monitor's list and Dog.FileCount.
    // Both are set by hand here, and unticking has to bring both down together.
    form.Dog.Monitors[0]->FileList.Add("a.txt");
    form.Dog.FileCount = 1;
    form.lbDirs->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(form.Dog.Monitors[0]->FileList.IsEmpty());
    EXPECT_EQ(form.Dog.FileCount, 0);
    form.close();
    // The default is true, so a missing key fails as well; only a stored "off" passes.
    EXPECT_FALSE(ReadIniBool(Path("settings/VxWatchdog.ini"), "Monitor00", "Enabled", true));
}

TEST_F(MainFormTest, AutostartEntryIsValid)
{
    TMainForm form(Path("settings/"), {}, Seams());
    ASSERT_TRUE(form.WriteStartupLink(true));
    const QString entry = Path("config/autostart/VxWatchdog.desktop");
    ASSERT_TRUE(QFileInfo::exists(entry));
    const QByteArray text = ReadFile(entry);
    // These are the arguments whose effect the hidden start test checks.
    EXPECT_TRUE(text.contains("-hide -force")) << text.toStdString();
    const TToolRun run = RunTool("desktop-file-validate", {entry});
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString() << run.Errors.toStdString();
    form.close();
}

// One long run in which each step builds on the state the step before has left, so the order of
// the blocks matters. The menu's actions are triggered directly, which needs no tray.
TEST_F(MainFormTest, TrayAndSettingsMenusDoWhatTheySay)
{
    OneMonitor();
    TMainForm form(Path("settings/"), {}, Seams());
    QStringList texts;
    for (QAction *a : form.pmTaskbar->actions())
        if (!a->isSeparator())
            texts << a->text();
    EXPECT_EQ(texts, QStringList({"Voskara", "Start immediate backup", "Start monitoring", "Edit monitoring",
                                  "Quit monitoring", "Cancel"}));
    // Nothing is pending yet, so there is nothing to copy at once.
    EXPECT_FALSE(form.pmiStartImm->isEnabled());

    // The main program where one is found (none beside the tests here).
    MenuItem(form.pmTaskbar, "Voskara")->trigger();
    // Both outcomes are covered: no run when no main program is found, otherwise one run of its
    // path without arguments.
    EXPECT_EQ(Runs, GetMainProgramPath().isEmpty() ? QList<QStringList>{} : QList<QStringList>{{GetMainProgramPath()}});

    MenuItem(form.pmTaskbar, "Start monitoring")->trigger();
    EXPECT_TRUE(form.Dog.Monitoring());
    EXPECT_EQ(form.pmiStartStop->text(), "Stop monitoring");
    EXPECT_FALSE(form.isVisible());
    MenuItem(form.pmTaskbar, "Edit monitoring")->trigger();
    EXPECT_TRUE(form.isVisible());

    // A changed file makes the immediate copy possible; the item copies it.
    EXPECT_TRUE(WaitFor([&] {
        // The file is written again on each pass, so a change missed before the watch is ready is
        // repeated. Repeated writes still count as one pending file.
        Write("src/a.txt", "alpha");
        form.TimerTick();
        return form.Dog.FileCount == 1;
    }));
    EXPECT_TRUE(form.pmiStartImm->isEnabled());
    // The trigger only notes the request in InstantBackup; the next TimerTick acts on it, and the
    // copy is then waited for.
    form.pmiStartImm->trigger();
    EXPECT_TRUE(form.Dog.InstantBackup);
    form.TimerTick();
    // The copy's path is the destination followed by the complete source path, so the folders
    // above src appear below dest too.
    EXPECT_TRUE(WaitFor([&] { return ReadFile(Path("dest") + Path("src/a.txt")) == "alpha"; }));

    MenuItem(form.pmTaskbar, "Stop monitoring")->trigger();
    EXPECT_FALSE(form.Dog.Monitoring());
    EXPECT_EQ(form.pmiStartStop->text(), "Start monitoring");

    // Start on logon writes the autostart entry, unticking removes it.
    const QString entry = Path("config/autostart/VxWatchdog.desktop");
    form.pmiStartup->trigger();
    EXPECT_TRUE(form.pmiStartup->isChecked());
    EXPECT_TRUE(QFileInfo::exists(entry));
    form.pmiStartup->trigger();
    EXPECT_FALSE(QFileInfo::exists(entry));
    // Moves the size away from the default, so that the reset has something to change.
    form.resize(300, 300);
    MenuItem(form.pmSettings, "Reset window to default size")->trigger();
    EXPECT_EQ(form.size(), QSize(720, 620));

    // Quit monitoring ends the program, also with "Keep running in background".
    form.cbSysTray->setChecked(true);
    // The spy counts only signals sent after it was made, so it has to come before the trigger.
    QSignalSpy ended(&form, &TMainForm::programEnd);
    MenuItem(form.pmTaskbar, "Quit monitoring")->trigger();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(Infos.isEmpty()) << Infos.join("\n").toStdString();
}

// The start button clicked while monitoring asks for the immediate copy of
// the pending files; the next second copies them.
TEST_F(MainFormTest, ClickingTheStartButtonWhileMonitoringCopiesAtOnce)
{
    OneMonitor();
    TMainForm form(Path("settings/"), {}, Seams());
    form.show();
    // The button has two jobs: while stopped it starts monitoring, and the tooltip shows that it
    // has changed over.
    QTest::mouseClick(form.bbStart, Qt::LeftButton);
    ASSERT_TRUE(form.Dog.Monitoring());
    EXPECT_EQ(form.bbStart->toolTip(), "Start immediate backup");
    EXPECT_TRUE(WaitFor([&] {
        Write("src/b.txt", "beta");
        form.TimerTick();
        return form.bbStart->isEnabled();
    }));
    QTest::mouseClick(form.bbStart, Qt::LeftButton);
    // The click turns the button off at once, although no file has been copied before the tick
    // below.
    EXPECT_FALSE(form.bbStart->isEnabled());
    EXPECT_TRUE(form.Dog.InstantBackup);
    form.TimerTick();
    EXPECT_TRUE(WaitFor([&] { return ReadFile(Path("dest") + Path("src/b.txt")) == "beta"; }));
    form.StopMonitoring();
    form.close();
}

// "Edit backup task" runs the main program on the task and reads the task
// again when it ends.
TEST_F(MainFormTest, EditingTheTaskReadsItAgain)
{
    OneMonitor();
    MkDir("other");
    const QString task = Path("tasks/t.buj");
    struct Case
    {
        const char *What;
        // Plays the main program: it changes the task file as a user would and returns the exit
        // code.
        std::function<int(QString &)> Editor;
        TMonTaskStatus Status;
        QString Info; // the start of the message shown, or none
    };
    // The rows separate two questions: whether the run itself failed, and whether the task is
    // still usable afterwards. A failed run shows a message but leaves the monitor enabled as long
    // as the task is good.
    const Case cases[] = {
        {"new destination",
         [&](QString &) {
             WriteTask("tasks/t.buj", {Path("src")}, Path("dest2"));
             return 0;
         },
         mtEnabled, QString()},
        {"made an FTP task",
         [&](QString &) {
             WriteTask("tasks/t.buj", {Path("src")}, "/x", [](TBuTask &t) { t.BuFtp = true; });
             return 0;
         },
         mtInvalid, "The backup task \"" + task + "\" has invalid settings!"},
        {"folder taken out",
         [&](QString &) {
             WriteTask("tasks/t.buj", {Path("other")}, Path("dest"));
             return 0;
         },
         mtInvalid, "Directory \"" + Path("src") + "\" not specified in " + task + "!"},
        {"editor failed",
         [&](QString &) {
             WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
             return 5;
         },
         mtEnabled, "Error on executing Voskara: "},
        {"editor missing",
         [&](QString &Error) {
             Error = "No such file or directory";
             return -1;
         },
         mtEnabled, "Error on executing Voskara: No such file or directory"},
        {"task deleted",
         [&](QString &) {
             QFile::remove(task);
             return 0;
         },
         mtInvalid, "Task file not found: " + task},
    };
    for (const Case &c : cases) {
        // A good task and a new form for each row, because the row before may have left the file
        // unusable. The last row deletes it, and the check after the loop relies on that.
        WriteTask("tasks/t.buj", {Path("src")}, Path("dest"));
        TMainForm form(Path("settings/"), {}, Seams());
        form.show();
        // Cleared after the form is built, so only messages caused by the edit are counted.
        Infos.clear();
        Runs.clear();
        EditorRun = c.Editor;
        form.bbEdit->click();
        ASSERT_EQ(Runs.size(), 1) << c.What;
        EXPECT_EQ(Runs[0], QStringList({GetMainProgramPath(), task, "-edit"})) << c.What;
        EXPECT_EQ(form.Dog.Monitors[0]->MonStatus, c.Status) << c.What;
        if (c.Info.isEmpty())
            EXPECT_TRUE(Infos.isEmpty()) << c.What << Infos.join("\n").toStdString();
        else
            EXPECT_TRUE(Infos.size() == 1 && Infos[0].startsWith(c.Info)) << c.What << Infos.join("\n").toStdString();
        // The button has to come back after every outcome, also for an invalid task, so that the
        // user can edit it again.
        EXPECT_TRUE(form.bbEdit->isEnabled()) << c.What;
        // What is a plain pointer; std::string makes this compare the characters. The form shows
        // the new destination with a slash added.
        if (std::string(c.What) == "new destination") {
            EXPECT_EQ(form.edBuDest->text(), Path("dest2") + "/");
        }
        form.close();
    }

    // A task file that is gone starts nothing.
    TMainForm form(Path("settings/"), {}, Seams());
    Runs.clear();
    Infos.clear();
    form.bbEdit->click();
    EXPECT_TRUE(Runs.isEmpty());
    // This text comes before any start; a task that vanishes during the edit gives "Task file not
    // found: " instead.
    EXPECT_EQ(Infos, QStringList{"Task not found: " + task});
    form.close();
}

} // namespace
