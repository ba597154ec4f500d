// The starter's scheduled tasks through the program's wizard over the
// recording scheduler backend, and the text viewer's printer settings.
#include "controls/ShowMemo.h"
#include "core/settings/IniFileUtils.h"
#include "core/sys/WinExecute.h"
#include "platform/WinTaskUnits.h"
#include "schedule/ui/ShortcutDlg.h"
#include "schedule/ui/TaskSchedDlg.h"
#include "starter/StarterForm.h"
#include "tests/controls/DialogDriver.h"
#include "tests/platform/support/PrivateScheduler.h"
#include "tests/platform/support/VerifyUnits.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The tests click the form's scheduling buttons and follow the result down to the stored task. A
// button opens the shortcut dialog for groups and options, its OK leads on to the wizard, and the
// wizard registers a task with the private scheduler, which leaves unit files that can be read
// back. These dialogs run inside the button's click, so the handlers that answer them are set
// before it, the wizard's from within the shortcut dialog's handler. The form, the wizard and the
// helpers share one scheduler.
class StarterScheduleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Place.IniName = Tmp.filePath("VxStarter.ini");
        Place.SettingsDir = Tmp.path() + '/';
        // The groups come before the form, which reads them when it is built. The second name
        // holds a blank to test the quoting all the way to the unit file.
        for (const char *name : {"Daily", "My Office"})
            Run.Settings.Groups.push_back(std::make_unique<TTaskProperties>(QString::fromUtf8(name)));
        Form = std::make_unique<TMainForm>(Run, Place);
        // The form reaches the scheduler through this hook alone; on failure the numeric code is
        // turned into the text the form can show.
        Form->ConnectScheduler = [](QString &Error) {
            std::uint32_t code = 0;
            if (ConnectTaskScheduler(code))
                return true;
            Error = GetSchedulerErrorText(code);
            return false;
        };
        // The tasks start the starter built beside the tests.
        TaskScheduleDialog()->Program = QCoreApplication::applicationDirPath() + "/VxStarter";
    }
    void TearDown() override
    {
        Form.reset();
        // The wizard is one shared object, so it is deleted here to keep the Program and
        // SelectTask set by one test out of the next.
        delete TaskScheduleDialog();
    }

    // The wizard, once up, confirmed page by page.
    static void ConfirmWizard()
    {
        vxtest::WhenShown<TTaskScheduleDialog>([](TTaskScheduleDialog *D) {
            // Four clicks are the limit, and the loop ends sooner when the wizard closes. Without
            // a limit, a page that refuses to go on would keep the test here forever.
            for (int i = 0; i < 4 && D->isVisible(); ++i)
                D->btnNext->click();
            // A wizard that is still open is cancelled, so that the click which opened it can
            // return and the test fails on its checks instead of hanging.
            if (D->isVisible())
                D->btnCancel->click();
        });
    }
    // Refreshes before handing out the folder, so call it again after a change instead of keeping
    // an earlier result.
    TWinTaskFolder *Folder()
    {
        std::uint32_t code = 0;
        TWinTaskScheduler *s = ConnectTaskScheduler(code);
        s->Refresh();
        return s->TaskFolder();
    }
    // Returns the command from the service unit of the task's first trigger, without the ten
    // characters of "ExecStart=". A missing line gives an empty string, which then fails the word
    // counts in the tests.
    QString ExecStart(const QString &TaskName)
    {
        const QString unit = Private.Units() + "/" + TaskUnitBase("\\", TaskName) + "-t0.service";
        for (const QString &line : QString::fromUtf8(vxtest::ReadFile(unit)).split('\n'))
            if (line.startsWith("ExecStart="))
                return line.mid(10);
        return QString();
    }

    vxtest::TPrivateScheduler Private;
    vxtest::TScriptedMessagesGuard Messages;
    QTemporaryDir Tmp;
    TStarterIniPlace Place;
    TStarterRun Run;
    std::unique_ptr<TMainForm> Form;
};

TEST_F(StarterScheduleTest, ANewTaskStartsTheStarterWithItsGroupsAndOptions)
{
    vxtest::WhenShown<TShortcutDialog>([](TShortcutDialog *D) {
        EXPECT_EQ(D->OKBtn->text(), "Next");
        EXPECT_FALSE(D->cbLockScreen->isVisible());
        // A group with a blank is one entry.
        ASSERT_EQ(D->lbConfigs->count(), 2);
        D->lbConfigs->clearSelection();
        D->lbConfigs->item(1)->setSelected(true);
        D->edName->setText("My Office");
        // Set before OK is clicked, because that click is what brings up the wizard.
        ConfirmWizard();
        D->OKBtn->click();
    });
    Form->bbNewWinTask->click();
    ASSERT_EQ(Folder()->TaskCount(), 1) << Messages.Handler.Questions.join("|").toStdString();
    TWinRegisteredTask *reg = Folder()->GetTask(0);
    // The task name is the name typed in the dialog with "Starter-" in front, and the same text is
    // kept as the task's user data.
    EXPECT_EQ(reg->TaskName(), "Starter-My Office");
    TWinTask *def = reg->Definition();
    EXPECT_EQ(def->UserData(), "Starter-My Office");
    // Splitting the arguments must give "My Office" back as one word. The two options come from
    // the dialog's settings, which the test left as they were.
    EXPECT_EQ(SplitCommandLine(def->GetAction(0)->Arguments()), (QStringList{"My Office", "-force", "-logmode:1"}));

    // The unit as the user manager reads it, its command as separate words.
    const QString base = TaskUnitBase("\\", "Starter-My Office");
    const vxtest::TToolRun check = vxtest::VerifyUserUnits(
        {Private.Units() + "/" + base + "-t0.service", Private.Units() + "/" + base + "-t0.timer"},
        Private.Home.path(), Private.Home.filePath("rt"));
    EXPECT_EQ(check.ExitCode, 0) << check.Output.toStdString() << check.Errors.toStdString();
    const QStringList words = SplitCommandLine(ExecStart("Starter-My Office"));
    const QStringList expected{TaskScheduleDialog()->Program, "My Office", "-force", "-logmode:1"};
    // Makes sure there are enough words, so that the start position computed below cannot become
    // negative.
    ASSERT_GE(words.size(), expected.size()) << ExecStart("Starter-My Office").toStdString();
    // The end of the command is compared, since other words may stand in front of the starter's
    // own. With 6 words and 4 expected, the comparison would begin at word 2.
    EXPECT_EQ(words.mid(words.size() - expected.size()), expected);

    // Editing: the groups and options first, then the wizard on the task.
    TaskScheduleDialog()->SelectTask = [](const QString &, TWinTaskScheduler *, const QString &AFilter, int &Index,
                                          int &Trg) {
        EXPECT_EQ(AFilter, "VxStarter");
        // Takes the place of the task selection: the first task with its first trigger, answered
        // with OK.
        Index = 0;
        Trg = 0;
        return mrOk;
    };
    vxtest::WhenShown<TShortcutDialog>([](TShortcutDialog *D) {
        EXPECT_EQ(D->windowTitle(), "Edit Scheduled Task");
        EXPECT_TRUE(D->lbConfigs->item(1)->isSelected());
        // The starter's own checks hold here too.
        D->lbConfigs->clearSelection();
        // With no group selected OK is refused and the dialog stays open, so the same handler can
        // correct the selection and go on.
        D->OKBtn->click();
        EXPECT_TRUE(D->isVisible());
        D->lbConfigs->item(0)->setSelected(true);
        D->lbConfigs->item(1)->setSelected(true);
        // This choice is what adds "-end:shutdown" to the arguments checked below.
        D->rbAction[5]->click();
        ConfirmWizard();
        D->OKBtn->click();
    });
    Form->bbEditWinTask->click();
    EXPECT_TRUE(Messages.Handler.Questions.contains("Please select at least one backup group!"))
        << Messages.Handler.Questions.join("|").toStdString();
    // Still one task: editing replaces the registered task and does not put a second one beside
    // it.
    ASSERT_EQ(Folder()->TaskCount(), 1);
    EXPECT_EQ(SplitCommandLine(Folder()->GetTask(0)->Definition()->GetAction(0)->Arguments()),
              (QStringList{"Daily", "My Office", "-force", "-logmode:1", "-end:shutdown"}));
    const QStringList edited = SplitCommandLine(ExecStart("Starter-My Office"));
    EXPECT_EQ(edited.mid(edited.size() - 5), (QStringList{"Daily", "My Office", "-force", "-logmode:1", "-end:shutdown"}));
}

TEST_F(StarterScheduleTest, NoTaskToEditOffersANewOne)
{
    // Answering mrNo is how the selection reports that it has no task to offer.
    TaskScheduleDialog()->SelectTask = [](const QString &, TWinTaskScheduler *, const QString &, int &, int &) {
        return mrNo;
    };
    // The answers are used in order: OK for the plain notice, then No to the offer of a new task,
    // so nothing is created.
    Messages.Handler.Answers = {mrOk, mrNo};
    Form->bbEditWinTask->click();
    EXPECT_EQ(Messages.Handler.Questions,
              (QStringList{"No scheduled tasks using VxStarter found!",
                           "No scheduled tasks using VxStarter found!\r\nCreate new task?"}));
    EXPECT_EQ(Folder()->TaskCount(), 0);

    // Yes goes on as a new task.
    Messages.Handler.Questions.clear();
    // The same two messages come again, this time with Yes to the second.
    Messages.Handler.Answers = {mrOk, mrYes};
    vxtest::WhenShown<TShortcutDialog>([](TShortcutDialog *D) {
        EXPECT_EQ(D->windowTitle(), "Create scheduled task");
        D->lbConfigs->item(0)->setSelected(true);
        D->edName->setText("Daily");
        ConfirmWizard();
        D->OKBtn->click();
    });
    Form->bbEditWinTask->click();
    ASSERT_EQ(Folder()->TaskCount(), 1) << Messages.Handler.Questions.join("|").toStdString();
    EXPECT_EQ(Folder()->GetTask(0)->TaskName(), "Starter-Daily");
}

TEST_F(StarterScheduleTest, WithoutSchedulerTheButtonsSaySo)
{
    // An empty hook means that there is no scheduler. Both buttons must check for it before
    // calling, and neither may open a dialog.
    Form->ConnectScheduler = nullptr;
    Form->bbNewWinTask->click();
    Form->bbEditWinTask->click();
    EXPECT_EQ(Messages.Handler.Questions, (QStringList{"Scheduled tasks are not available on this computer!",
                                                       "Scheduled tasks are not available on this computer!"}));
    // The helper connects on its own and not through the form's hook, so the count can still be
    // taken.
    EXPECT_EQ(Folder()->TaskCount(), 0);
}

// The viewer prints with the printer settings the main program stored.
TEST(StarterPrinterSettings, ReadFromTheMainProgramsSettings)
{
    QTemporaryDir tmp;
    TStarterIniPlace place;
    place.IniName = tmp.filePath("VxStarter.ini");
    place.SettingsDir = tmp.path() + '/';
    TPrinterSettings stored;
    InitPrinterSettings(stored);
    stored.PrtName = "Office Laser";
    // The rectangle is just a holder for four margins, so its right value 80 may be smaller than
    // its left value 250. QRect keeps both points as given, which lets the margins be compared
    // exactly.
    stored.Margins = QRect(QPoint(250, 120), QPoint(80, 300));
    stored.FontName = "DejaVu Sans Mono";
    stored.FontSize = 8;
    stored.FontStyle = 1;
    stored.Orientation = poLandscape;
    // Stored under the main program's file name in the settings folder, not in the starter's own
    // INI file, and before the form is built, since the form reads it then.
    SavePrinterSettings(place.SettingsDir + "Voskarex.ini", "Printer", stored);

    TStarterRun run;
    run.LogName = tmp.filePath("VxStarter.log");
    vxtest::WriteFile(run.LogName, "VxStarter - 64-bit\n  *** failed\n");
    TMainForm form(run, place);
    EXPECT_EQ(form.PrinterSettings.PrtName, "Office Laser");
    EXPECT_EQ(form.PrinterSettings.Margins, stored.Margins);
    EXPECT_EQ(form.PrinterSettings.FontName, "DejaVu Sans Mono");
    EXPECT_EQ(form.PrinterSettings.FontSize, 8);
    EXPECT_EQ(form.PrinterSettings.FontStyle, 1);
    EXPECT_EQ(form.PrinterSettings.Orientation, poLandscape);

    // The log viewer gets them, with its print and navigation buttons.
    TPrinterSettings shown;
    bool print = false, errors = false;
    vxtest::WhenShown<TShowTextDialog>([&](TShowTextDialog *D) {
        // Copied while the viewer is open, because the dialog may be gone once the click returns.
        // The flags start as false, so a viewer that never appears fails the test.
        shown = D->PrinterSettings;
        print = !D->PrintBtn->isHidden();
        errors = !D->NextErrBtn->isHidden();
        D->close();
    });
    form.bbShowLog->click();
    EXPECT_EQ(shown.FontName, "DejaVu Sans Mono");
    EXPECT_EQ(shown.Margins, stored.Margins);
    EXPECT_EQ(shown.Orientation, poLandscape);
    EXPECT_TRUE(print);
    EXPECT_TRUE(errors);

    // Without a stored section: the viewer's defaults.
    QTemporaryDir empty;
    // The new folder has no settings file, so the second form has nothing to read and must end up
    // with the values InitPrinterSettings gives.
    place.SettingsDir = empty.path() + '/';
    TMainForm plain(run, place);
    TPrinterSettings defaults;
    InitPrinterSettings(defaults);
    EXPECT_EQ(plain.PrinterSettings.FontName, defaults.FontName);
    EXPECT_EQ(plain.PrinterSettings.Margins, defaults.Margins);
}

} // namespace
