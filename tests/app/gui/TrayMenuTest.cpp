// The tray menu of the control panel offscreen, with the recording power
// backend: the "Start backups" submenu, the end actions with and without
// the logoff backups, the icon's look and the information window.
#include "app/BuMainWindow.h"

#include "controls/ImageLoader.h"
#include "controls/StartImmDlg.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "platform/PowerActions.h"
#include "tests/app/gui/PanelFolders.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTest>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>
#include <memory>

namespace {

class TrayMenuTest : public ::testing::Test
{
protected:
    vxtest::TPanelFolders Folders;
    vxtest::TScriptedMessagesGuard Messages;
    std::shared_ptr<TRecordingPowerActions> Power = std::make_shared<TRecordingPowerActions>();
    TBuMainForm Form;
    std::unique_ptr<TBuMainWindow> W;
    QStringList Runs;  // task files the schedules ran
    TBuResult RunResult = brOK;
    int Ended = 0;     // the program was ended
    QStringList Asked; // labels of the start question
    int Answer = mrOk;

    void SetUp() override
    {
        SetPowerActions(Power);
        Form.Opt.NoAutoMenu = true;
        Form.Opt.InterActiveMode = iaPrompt;
        Form.Seams.RunTask = [this](int, TInteraction, QThread::Priority, const QString &TaskPath, int, TBuStatus &Status) {
            Runs << TaskPath;
            Status = bsOK;
            return RunResult;
        };
        for (int i = 0; i < AutoTaskCount; ++i)
            Form.Main.AutoTasks.emplace_back(QString());
        W = std::make_unique<TBuMainWindow>(Form);
        W->Seams.EndProgram = [this] { ++Ended; };
        W->Seams.AskStartImmediate = [this](QPoint, const QString &Label) {
            Asked << Label;
            return Answer;
        };
        W->Seams.TrayAvailable = [] { return false; };
    }

    void TearDown() override
    {
        W.reset();
        SetPowerActions(nullptr);
    }

    void Schedule(int Index, const QString &Name, TAutoStart Mode)
    {
        const QString Path = Folders.Dir.filePath(Name + ".buj");
        vxtest::WriteFile(Path, "[Global]\r\n");
        TAutoTask &T = Form.Main.AutoTasks[size_t(Index)];
        T = TAutoTask(Path);
        T.BuProcess = Mode;
        T.NextTime = 0;
    }

    QAction *Item(const char *Name) const { return W->pmTaskbar->findChild<QAction *>(Name); }
};

TEST_F(TrayMenuTest, StartBackupsSubmenu)
{
    Schedule(0, "first", asByRequest);
    Schedule(1, "second", asDailyAt);
    Schedule(10, "eleventh", asLogon);
    W->BuildTaskMenu();
    QStringList Texts;
    for (const QAction *A : W->itStartBackup->actions())
        Texts << A->text();
    EXPECT_EQ(Texts, QStringList({"All \"By request\"", "1 - first", "2 - second", "b - eleventh"}));

    // Cancel in the start question runs nothing.
    Answer = mrCancel;
    W->itStartBackup->actions()[2]->trigger();
    EXPECT_EQ(Asked, QStringList{"second"});
    EXPECT_TRUE(Runs.isEmpty());
    // "Perform backup" runs schedule 2; standby afterwards suspends.
    Answer = StartImmStandby;
    W->itStartBackup->actions()[2]->trigger();
    EXPECT_EQ(Runs, QStringList{Folders.Dir.filePath("second.buj")});
    EXPECT_EQ(Power->Calls(), QStringList{"suspend"});
    EXPECT_FALSE(Form.BackupIsRunning);
}

TEST_F(TrayMenuTest, EndActions)
{
    Schedule(0, "at logoff", asLogoff);
    // "Shutdown / and allow hybrid sleep": no backups, the program ends and
    // its end shuts down.
    Item("itHybridSleep")->trigger();
    EXPECT_EQ(Ended, 1);
    EXPECT_TRUE(Runs.isEmpty());
    EXPECT_TRUE(Form.DownTask);
    EXPECT_EQ(Form.LogOffMode(), dmHybrid);
    Form.FormDestroy();
    EXPECT_EQ(Power->Calls(), QStringList{"poweroff force"});

    // "Shutdown with backup" whose backup fails keeps everything running.
    Power->ClearCalls();
    Form.DownTask = false;
    RunResult = brError;
    Item("itBackupOff")->trigger();
    EXPECT_EQ(Runs, QStringList{Folders.Dir.filePath("at logoff.buj")});
    EXPECT_EQ(Ended, 1);
    EXPECT_FALSE(Form.DownTask);
    EXPECT_TRUE(Power->Calls().isEmpty());

    // A refused standby is reported.
    Power->ExecuteResult = 5;
    Item("itStandbyNoBack")->trigger();
    EXPECT_EQ(Power->Calls(), QStringList{"suspend"});
    ASSERT_FALSE(Messages.Handler.Questions.isEmpty());
    EXPECT_TRUE(Messages.Handler.Questions.last().startsWith("Error on suspending system!\r\n"));
}

TEST_F(TrayMenuTest, LookOfTheIconAndTheFallbackButton)
{
    W->ShowControlPanel();
    W->InstallTrayMenu();
    EXPECT_TRUE(W->sbTrayMenu->isVisible());
    EXPECT_EQ(W->sbTrayMenu->menu(), W->pmTaskbar);

    QPixmap White(8, 8);
    White.fill(Qt::white);
    W->Seams.TrayLookIcon = [&](int Look) { return Look == 0 ? QIcon(White) : QIcon(); };
    Item("itYellowIcon")->trigger();
    EXPECT_EQ(W->sbTrayMenu->icon().pixmap(8, 8).toImage().pixelColor(2, 2), QColor(Qt::white));
    EXPECT_TRUE(Item("itYellowIcon")->isChecked());
    EXPECT_EQ(Form.Main.OldIcon, 1);
    EXPECT_EQ(TMemIniFile(IniName).ReadInteger("Config", "OldIcon", -1), 1);
}

// Every look of the tray icon is drawn, each its own, in the program's own
// icons and in the plain icon set built beside the program.
TEST_F(TrayMenuTest, EveryLookHasItsIconInEachIconSet)
{
    ErrorCount = 0; // else the error icon shows
    const QString OldCfg = ConfigFileName;
    const auto Restore = qScopeGuard([&] {
        ClearIconImages();
        SetIconStyle(0);
        ConfigFileName = OldCfg;
    });
    ConfigFileName = Folders.Dir.filePath("settings/Voskarex.cfg");
    W->ShowControlPanel();
    W->InstallTrayMenu();
    const struct
    {
        const char *Set;
        int Style;
    } Sets[] = {{"built-in", 0}, {"plain", 1}};
    for (const auto &S : Sets) {
        SCOPED_TRACE(S.Set);
        WriteIniInteger(ConfigFileName, "Config", "ImageStyle", S.Style);
        InitIconImages(QCoreApplication::applicationDirPath() + "/images", {});
        ASSERT_EQ(GetIconStyle(), S.Style);
        QList<QImage> Looks;
        for (const char *Name : {"itWhiteIcon", "itYellowIcon", "itOldIcon"}) {
            Item(Name)->trigger();
            const QIcon Icon = W->sbTrayMenu->icon();
            ASSERT_FALSE(Icon.isNull()) << Name;
            const QImage Image = Icon.pixmap(32, 32).toImage();
            EXPECT_FALSE(Looks.contains(Image)) << Name;
            Looks << Image;
        }
    }
}

TEST_F(TrayMenuTest, OneInformationWindowAtATime)
{
    Schedule(0, "first", asByRequest);
    int Shown = 0;
    QString Text;
    W->Seams.ShowInfo = [&](const QString &, const QString &T, const QString &, QPoint) {
        ++Shown;
        Text = T;
        W->ShowControlPanelInfo(); // a second click while it is open
        return mrCancel;
    };
    W->ShowControlPanelInfo();
    EXPECT_EQ(Shown, 1);
    EXPECT_TRUE(Text.startsWith("1st : Backup task: first\r\n")) << Text.toStdString();
}

TEST_F(TrayMenuTest, CompanionProgramsNotBuiltAreReported)
{
    // A program folder without them: the built ones lie beside the tests.
    const QString OldProgramDir = ProgramDir;
    const auto Restore = qScopeGuard([&] { ProgramDir = OldProgramDir; });
    ProgramDir = Folders.Dir.filePath("no-companions/");
    QDir().mkpath(ProgramDir);
    const struct
    {
        const char *Item, *Program;
    } Cases[] = {{"itMoblorix", "Moblorix"},
                 {"itMerulox", "Merulox"},
                 {"itSched", "VxPlaner"},
                 {"itRestoreSingleFiles", "VxRestore"},
                 {"itRestoreFromZip", "VxRestore"}};
    for (const auto &C : Cases) {
        ASSERT_NE(Item(C.Item), nullptr) << C.Item;
        Item(C.Item)->trigger();
        ASSERT_FALSE(Messages.Handler.Questions.isEmpty());
        EXPECT_EQ(Messages.Handler.Questions.last(), QStringLiteral("Program \"%1\" not found!").arg(C.Program));
    }
}

// The external restore program gets the backup's folder, cut before its
// first placeholder, and for a zip archive the task's zip name, each a
// separate argument.
TEST_F(TrayMenuTest, ExternalRestoreProgramGetsTheBackupOfTheCurrentTask)
{
    const QString OldProgramDir = ProgramDir;
    ProgramDir = Folders.Dir.filePath("program/");
    const QString Restore = ProgramDir + "VxRestore";
    vxtest::WriteFile(Restore, "#!/bin/sh\n");
    QFile(Restore).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QList<QStringList> Started;
    W->Seams.StartProcess = [&](const QString &Program, const QStringList &Args) {
        EXPECT_EQ(Program, Restore);
        Started << Args.mid(1);
    };
    const struct
    {
        const char *Keys;
        QStringList Files, Zip;
    } Cases[] = {
        {"Destination=/media/backup/photos\r\nDestMode=1\r\n",
         {"/path:/media/backup/photos"},
         {"/zip", "", "/path:/media/backup/photos"}},
        {"Destination=/media/backup/%date%/photos\r\nDestMode=4\r\nZipName=photos\r\n",
         {"/path:/media/backup/"},
         {"/zip", "photos", "/path:/media/backup/"}},
        {"Destination=/media/b k\r\nDestMode=5\r\nZipName=photos %date%\r\n",
         {"/path:/media/b k/"}, // as the backup page shows the folder of zip archives
         {"/zip", "", "/path:/media/b k"}},
        {"Destination=/backup\r\nDestMode=2\r\nZipName=photos\r\n", {"/path:/backup"}, {"/zip", "", "/path:/backup"}},
        {"FtpBackup=1\r\nDestination=/remote\r\nDestMode=1\r\n", {}, {"/zip", "", "/path:/remote"}},
    };
    const QString Task = Folders.Dir.filePath("current.buj");
    for (const auto &C : Cases) {
        vxtest::WriteFile(Task, QByteArray("[Global]\r\n") + C.Keys);
        W->SetTasks({{Task, false}});
        W->SelectRows({0}, 0);
        W->lbMyBackupsClick();
        Started.clear();
        Item("itRestoreSingleFiles")->trigger();
        Item("itRestoreFromZip")->trigger();
        EXPECT_EQ(Started, QList<QStringList>({C.Files, C.Zip})) << C.Keys;
    }
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty());
    ProgramDir = OldProgramDir;
}

TEST_F(TrayMenuTest, HelpVersionUpdateAndReset)
{
    QStringList Topics;
    W->Seams.ShowHelp = [&](const QString &Topic) { Topics << Topic; };
    Item("itShowHelp")->trigger();
    Item("itShowLicense")->trigger();
    EXPECT_EQ(Topics, QStringList({"", "vx-info.html#license"}));

    Item("itShowVersion")->trigger();
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(QRegularExpression("^Voskara - (32|64)-bit \\(Version [0-9.]+\\) - .+\r\n© Voskara developers")
                    .match(Messages.Handler.Questions.last())
                    .hasMatch())
        << Messages.Handler.Questions.last().toStdString();

    // Until the update check is built, its designed message for a missing server.
    Item("pmiCheckUpdate1")->trigger();
    EXPECT_EQ(Messages.Handler.Questions.last(), "Update server is not available!\r\nno update server configured");
    int Checks = 0;
    W->Seams.CheckForUpdate = [&] { ++Checks; };
    Item("pmiCheckUpdate1")->trigger();
    EXPECT_EQ(Checks, 1);

    // Reset: the stored place and size are the defaults, the task window is
    // reset too, and the window shows its backup page.
    int TaskWindowResets = 0;
    W->Seams.ResetTaskWindow = [&] { ++TaskWindowResets; };
    Form.Main.FormPos = {400, 500, 300, 350, 1000, 700, 0, 0};
    W->hide();
    W->ShowPage(TBuMainWindow::pgSchedules);
    Item("itResetProgram")->trigger();
    const TFormPos &Pos = Form.Main.FormPos;
    EXPECT_EQ(std::vector<int>({Pos.xprim, Pos.xmult, Pos.yprim, Pos.ymult, Pos.w, Pos.h}),
              std::vector<int>({50, 50, 50, 50, Form.Main.DefWidth, Form.Main.DefHeight}));
    EXPECT_GT(Form.Main.DefWidth, 0);
    EXPECT_EQ(TaskWindowResets, 1);
    EXPECT_TRUE(W->isVisible());
    EXPECT_EQ(W->CurrentPage(), TBuMainWindow::pgBackup);
}

// The tray icon's tip during a run, and without progress after it.
TEST_F(TrayMenuTest, ProgressInTheTipOfTheTrayIcon)
{
    const struct
    {
        const char *Action, *Name;
        int Progress;
        const char *Text;
    } Cases[] = {{"Backup", "photos", 40, " - Backup\r\nphotos - 40%"},
                 {"", "photos", 5, "\r\nphotos - 5%"},
                 {"Verify files", "", 100, " - Verify files - 100%"},
                 {"", "", 0, " - 0%"}};
    for (const auto &C : Cases)
        EXPECT_EQ(ProgressInfoText(C.Action, C.Name, C.Progress), C.Text) << C.Text;

    W->Seams.TrayAvailable = [] { return true; };
    W->InstallTrayMenu();
    ASSERT_NE(W->TrayIcon, nullptr);
    ASSERT_TRUE(Form.Seams.SetProgressInfo);
    Form.Seams.SetProgressInfo("Backup", "photos", 40);
    EXPECT_TRUE(QTest::qWaitFor([&] { return W->TrayIcon->toolTip() == GetProgVersionText(3) + " - Backup\r\nphotos - 40%"; }, 30000))
        << W->TrayIcon->toolTip().toStdString();
    Form.Seams.ProgressEnded();
    EXPECT_TRUE(QTest::qWaitFor([&] { return W->TrayIcon->toolTip() == GetProgVersionText(3); }, 30000));
    W.reset();
    EXPECT_FALSE(Form.Seams.SetProgressInfo);
}

TEST_F(TrayMenuTest, KeepRunningClosesIntoTheTrayOrMinimisesWithoutOne)
{
    int Closed = 0;
    W->Closed = [&] { ++Closed; };
    W->Seams.TrayAvailable = [] { return true; };
    W->InstallTrayMenu();
    W->show();
    W->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    W->cbSysTray->setChecked(true);
    // A left click on the icon while the panel is in front: into the tray.
    W->TrayIconClick(true);
    EXPECT_FALSE(W->isVisible());
    EXPECT_EQ(Closed, 1);
    EXPECT_TRUE(Form.GoStandby);
    EXPECT_EQ(Ended, 0);
    Form.GoStandby = false;

    // Without a tray the window stays reachable in the task bar.
    delete W->TrayIcon;
    W->TrayIcon = nullptr;
    W->show();
    W->close();
    EXPECT_TRUE(W->isVisible());
    EXPECT_TRUE(W->isMinimized());
    EXPECT_EQ(Closed, 1);
    // Unticked, or closed to end, it goes.
    W->showNormal();
    W->CloseToEnd();
    EXPECT_FALSE(W->isVisible());
    EXPECT_EQ(Closed, 2);
    EXPECT_FALSE(Form.GoStandby);
}

TEST_F(TrayMenuTest, RightClickShowsTheMenuExceptDuringABatchStart)
{
    W->Seams.TrayAvailable = [] { return true; };
    W->InstallTrayMenu();
    Form.StartFlags = sfBatch;
    W->TrayIconClick(false);
    EXPECT_FALSE(W->pmTaskbar->isVisible());
    W->TrayIconClick(true);
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty());
    // An end start is no pure batch start.
    Form.StartFlags = sfBatch | sfEnd;
    W->TrayIconClick(false);
    EXPECT_TRUE(W->pmTaskbar->isVisible());
    W->pmTaskbar->hide();
    // With the panel shown the click offers to reset the window places.
    Form.StartFlags = 0;
    W->show();
    Messages.Handler.Answers = {mrNo};
    W->TrayIconClick(false);
    EXPECT_EQ(Messages.Handler.Questions, QStringList{"Reset program windows to default position?"});
    EXPECT_FALSE(W->pmTaskbar->isVisible());
}

TEST_F(TrayMenuTest, IconAnimatesWhileAQuietRunWorks)
{
    // Six frames, different from each other, repeating; the idle icon of a
    // backup is the look itself, that of another action carries its letter.
    QPixmap White(32, 32);
    White.fill(Qt::white);
    const QIcon Base(White);
    const auto Image = [](const QIcon &I) { return I.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32); };
    std::vector<QImage> Frames;
    for (int F = 0; F < TrayFrameCount; ++F) {
        Frames.push_back(Image(TrayFrameIcon(Base, 'B', F)));
        for (int G = 0; G < F; ++G)
            EXPECT_NE(Frames[size_t(F)], Frames[size_t(G)]) << F << " " << G;
    }
    EXPECT_EQ(Image(TrayFrameIcon(Base, 'B', TrayFrameCount)), Frames[0]);
    EXPECT_EQ(Image(TrayFrameIcon(Base, 'B', -1)), Image(Base));
    EXPECT_NE(Image(TrayFrameIcon(Base, 'V', -1)), Image(Base));
    EXPECT_NE(Image(TrayFrameIcon(Base, 'V', 2)), Frames[2]);

    W->Seams.TrayAvailable = [] { return true; };
    W->InstallTrayMenu();
    ASSERT_TRUE(Form.Seams.StartIconAnimate);
    Form.Seams.StartIconAnimate('C');
    ASSERT_TRUE(W->IconAnimating());
    EXPECT_EQ(W->IconFrame(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return W->IconFrame() == 3; }, 30000));
    Form.Seams.StopIconAnimate(false);
    EXPECT_FALSE(W->IconAnimating());
    EXPECT_EQ(W->TrayIcon->toolTip(), GetProgVersionText(3));
    // A quiet backup of the program animates with "B" and stops afterwards.
    std::vector<bool> AnimatingDuringRun;
    Form.Seams.RunTask = [&](int, TInteraction, QThread::Priority, const QString &, int, TBuStatus &Status) {
        AnimatingDuringRun.push_back(W->IconAnimating());
        Status = bsOK;
        return brOK;
    };
    const QString Task = Folders.Dir.filePath("quiet.buj");
    vxtest::WriteFile(Task, "[Global]\r\n");
    Form.RunBackupTasks(Task, 1, iaQuiet, QThread::NormalPriority);
    Form.RunBackupTasks(Task, 1, iaPrompt, QThread::NormalPriority);
    EXPECT_EQ(AnimatingDuringRun, (std::vector<bool>{true, false}));
    EXPECT_FALSE(W->IconAnimating());
}

} // namespace
