// The tray menu of the control panel offscreen, with the recording power
// backend: the "Start backups" submenu, the end actions with and without
// the logoff backups, the icon's look and the information window.
#include "app/BuMainWindow.h"

#include "controls/StartImmDlg.h"
#include "core/settings/IniFileUtils.h"
#include "core/sys/InitProg.h"
#include "platform/PowerActions.h"
#include "tests/app/gui/PanelFolders.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QAction>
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
    EXPECT_TRUE(W->sbMenu->isVisible());
    EXPECT_EQ(W->sbMenu->menu(), W->pmTaskbar);

    QPixmap White(8, 8);
    White.fill(Qt::white);
    W->Seams.TrayLookIcon = [&](int Look) { return Look == 0 ? QIcon(White) : QIcon(); };
    Item("itYellowIcon")->trigger();
    EXPECT_EQ(W->sbMenu->icon().pixmap(8, 8).toImage().pixelColor(2, 2), QColor(Qt::white));
    EXPECT_TRUE(Item("itYellowIcon")->isChecked());
    EXPECT_EQ(Form.Main.OldIcon, 1);
    EXPECT_EQ(TMemIniFile(IniName).ReadInteger("Config", "OldIcon", -1), 1);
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
    W->pmTaskbar->findChild<QAction *>("itMoblorix")->trigger();
    ASSERT_FALSE(Messages.Handler.Questions.isEmpty());
    EXPECT_EQ(Messages.Handler.Questions.last(), "Program \"Moblorix\" not found!");
}

} // namespace
