// A new task from the wizard: the task window builds, saves and schedules
// what the wizard's steps chose.
#include "controls/CheckBoxes.h"
#include "controls/KqButtons.h"
#include "core/settings/IniFileUtils.h"
#include "editor/BackupForm.h"
#include "editor/TypesPage.h"
#include "editor/WizardDialog.h"
#include "tests/controls/DialogDriver.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimeEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// What the steps choose.
struct TChoice
{
    // The case table further down fills this struct by position (Method, Compression, Verify,
    // Encrypt, Password, ZipName) and leaves Schedule at its default, so a field added in between
    // would shift the values of the cases.
    int Method = DestModeByDrive;
    // A pointer to member, so a choice can be written down before a dialog exists; Drive binds it
    // to the live window.
    QRadioButton *TWizardDialog::*Compression = &TWizardDialog::rbNoCompress;
    bool Verify = false;
    bool Encrypt = false;
    QByteArray Password; // "" leaves the dialog with Cancel
    QString ZipName;
    bool Schedule = false;
};

// Goes through the five steps of W with the folders Dirs into Dest.
void Drive(TWizardDialog *W, const QString &Dest, const QStringList &Dirs, const TChoice &C)
{
    W->btnWizard->click();
    W->edTargetDir->setText(Dest);
    W->btnNext2->click();
    W->CheckUserFolders(0); // whatever the user folders of this machine
    // Set before the click on btFolder, which takes its folders from here. Dirs is copied into the
    // lambda because the dialog keeps it after Drive has returned.
    W->Seams.ChooseFolders = [Dirs](const QString &, const QString &) { return Dirs; };
    W->btFolder->click();
    W->btnNext3->click();
    W->SetTargetMode(C.Method);
    // The zip methods come with a null Compression in the case table, and using a null pointer to
    // member is undefined. The test relies on DestModeZipAll being ordered after the methods that
    // copy file by file.
    if (C.Method < DestModeZipAll)
        (W->*C.Compression)->click();
    if (!C.ZipName.isEmpty())
        W->edZipName->setText(C.ZipName);
    W->cbVerify->setChecked(C.Verify);
    W->cbEncrypt->setChecked(C.Encrypt);
    const QByteArray pwd = C.Password;
    // Stands in for the password question: false is Cancel, true hands over the bytes. It has to
    // be in place before btnNext4 leaves this step.
    W->Seams.NewPassword = [pwd](QPoint, QByteArray &Pwd) {
        if (pwd.isEmpty())
            return false;
        Pwd = pwd;
        return true;
    };
    W->btnNext4->click();
    if (C.Schedule) {
        W->rbSched->click();
        // 18:00 is 18/24 of a day, the 0.75 that the schedule test expects as the time.
        W->dtpAutoTime->setTime(QTime(18, 0));
        // 31 is 1 + 2 + 4 + 8 + 16, one bit for each of the five days.
        W->ccWeekdays->SetSelected(31); // Monday to Friday
    }
    W->btnFinish->click();
}

// Gives each test two source folders, a task window whose questions are answered by seams, and the
// wizard switched on. The window itself is not shown here; a test calls its methods directly.
class WizardTaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Root = Dir.path();
        vxtest::WriteFile(Root + "/src/a.txt", "first");
        // The comma and the blanks are deliberate: the folder has to come back from the saved task
        // as one entry, not as several.
        vxtest::WriteFile(Root + "/a, b c/b.txt", "second");
        // ProgSettings is shared by the whole test process, so the old value is kept for TearDown.
        Wizard = ProgSettings.OtherSettings.UseWizard;
        ProgSettings.OtherSettings.UseWizard = true;
        Form = std::make_unique<TBackupForm>();
        // Reads TaskFile when it is called, not now: a test sets the name before it starts the
        // wizard, and the loop over the methods sets a new one on each pass.
        Form->Seams.SaveFileName = [this](const QString &, const QString &, const QString &) { return TaskFile; };
        Form->Seams.ChooseFolder = [](const QString &, const QString &) { return QString(); };
        // The number 2 comes back as the first entry of Scheduled, which shows that the free slot
        // found here is the one passed to SetAutoTask.
        Form->Seams.FreeAutoTask = [] { return 2; };
        // Records the call as text in place of a real schedule. Scheduled stays empty as long as
        // no schedule is set, and a second call would replace the first.
        Form->Seams.SetAutoTask = [this](int Nr, const QString &File, TAutoStart Mode, TDateTime Time, unsigned Days,
                                         bool Resume) {
            Scheduled = {QString::number(Nr), File, QString::number(Mode), QString::number(Time),
                         QString::number(Days), Resume ? "resume" : ""};
        };
    }
    void TearDown() override
    {
        // Messages and Scheduled are declared after Form and would be destroyed before it; the
        // reset lets the window go while they and the folder still exist.
        Form.reset();
        ProgSettings.OtherSettings.UseWizard = Wizard;
    }
    // A new task made by the wizard with C; the result of the wizard.
    int MakeTask(const TChoice &C)
    {
        const QString dest = Root + "/dest";
        const QStringList dirs = {Root + "/src", Root + "/a, b c"};
        // Registered before the call that opens the wizard, because that call returns only with
        // the wizard's result. For the same reason the references to these locals are still valid
        // when Drive runs.
        vxtest::WhenShown<TWizardDialog>([&](TWizardDialog *w) { Drive(w, dest, dirs, C); });
        return Form->NewTaskWithWizard(QString(), false, TFtpParams());
    }

    QTemporaryDir Dir;
    QString Root;
    QString TaskFile;
    bool Wizard = false;
    std::unique_ptr<TBackupForm> Form;
    vxtest::TScriptedMessagesGuard Messages;
    QStringList Scheduled;
};

// The passes share one Form, so each new task also has to be free of what the pass before it
// chose. The saved file is checked key by key, then loaded into a fresh task.
TEST_F(WizardTaskTest, EachMethodIsSavedAsChosen)
{
    const struct
    {
        TChoice C;
        // What the file must hold: gzip sets Compress alone, zip per file sets both, and the
        // methods that build zip files themselves set neither.
        bool Compress, AsZip;
        const char *ZipName;
    } cases[] = {
        {{DestModeByDrive, &TWizardDialog::rbNoCompress, false, false, "", ""}, false, false, ""},
        {{DestModeFullPath, &TWizardDialog::rbGzCompress, true, false, "", ""}, true, false, ""},
        {{DestModeOneDir, &TWizardDialog::rbZipCompress, false, true, "Winter-Garden-7", ""}, true, true, ""},
        {{DestModeByRootDir, &TWizardDialog::rbNoCompress, true, true, "", ""}, false, false, ""},
        {{DestModeZipAll, nullptr, false, true, "Winter-Garden-7", "all"}, false, false, "all"},
        {{DestModeZipByRootDir, nullptr, true, false, "", ""}, false, false, ""}, // named by each folder
        {{DestModeZipByDriveAndSubdir, nullptr, false, false, "", "drives"}, false, false, "drives"},
        {{DestModeZipBySubdir, nullptr, true, true, "", "subs"}, false, false, "subs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.C.Method);
        TaskFile = Root + QStringLiteral("/method%1.buj").arg(c.C.Method);
        ASSERT_EQ(MakeTask(c.C), mrYes);
        ASSERT_TRUE(QFileInfo::exists(TaskFile));
        EXPECT_EQ(Form->Task.ActTaskName, TaskFile);
        const TMemIniFile ini(TaskFile);
        // The defaults given to the reader here and below differ from the expected value (-1, "?",
        // the negated flag), so a missing key fails instead of passing by chance.
        EXPECT_EQ(ini.ReadInteger("Global", "DestMode", -1), c.C.Method);
        EXPECT_EQ(ini.ReadString("Global", "Destination", ""), Root + "/dest");
        EXPECT_EQ(ini.ReadString("Global", "ZipName", "?"), c.ZipName);
        EXPECT_EQ(ini.ReadBool("Global", "Compress", !c.Compress), c.Compress);
        EXPECT_EQ(ini.ReadBool("Global", "CompressAsZip", !c.AsZip), c.AsZip);
        EXPECT_EQ(ini.ReadBool("Global", "Verify", !c.C.Verify), c.C.Verify);
        EXPECT_EQ(ini.ReadInteger("Global", "Encrypt", -1), c.C.Encrypt ? EncryptAuto : EncryptOff);
        // Encryption and a fixed password are separate: DestModeByRootDir encrypts but cancels the
        // password question, so Encrypt is EncryptAuto while FixPassword is false and no password
        // is stored.
        const bool fixed = !c.C.Password.isEmpty();
        EXPECT_EQ(ini.ReadBool("Global", "FixPassword", !fixed), fixed);
        const QString stored = ini.ReadString("Global", "Password", "");
        EXPECT_EQ(stored.isEmpty(), !fixed);
        EXPECT_FALSE(stored.contains("Winter")); // never in the clear
        EXPECT_EQ(ini.ReadInteger("Global", "DirCount", 0), 2);

        // Loaded again: the folders in order, the password as entered.
        TBuTask loaded;
        ASSERT_TRUE(loaded.LoadTaskFile(TaskFile, true, iaNone));
        ASSERT_EQ(loaded.DirList.size(), 2u);
        EXPECT_EQ(loaded.DirList[0]->SPath, Root + "/src");
        EXPECT_EQ(loaded.DirList[1]->SPath, Root + "/a, b c");
        EXPECT_EQ(loaded.CryptPwd, c.C.Password);
    }
    // No case asks for a schedule, and none may have raised a message.
    EXPECT_TRUE(Scheduled.isEmpty());
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty()) << Messages.Handler.Questions.join('\n').toStdString();
}

TEST_F(WizardTaskTest, TheScheduleGoesToTheMainWindow)
{
    TaskFile = Root + "/daily.buj";
    TChoice c;
    c.Schedule = true;
    ASSERT_EQ(MakeTask(c), mrYes);
    // Drive never touches the resume setting, so the last entry is what the wizard passes by
    // itself.
    EXPECT_EQ(Scheduled, QStringList({"2", TaskFile, QString::number(asDailyAt), QString::number(0.75), "31",
                                      "resume"}));
}

TEST_F(WizardTaskTest, ConfigureTaskLeavesAnEmptyNewTask)
{
    // Filled first, so that the empty destination below proves a reset. The folder passed to the
    // call must not turn up there either.
    Form->Task.BuZiel = "/somewhere";
    vxtest::WhenShown<TWizardDialog>([](TWizardDialog *w) { w->btnNew->click(); });
    EXPECT_EQ(Form->NewTaskWithWizard("/home/user/Backup", false, TFtpParams()), mrNo);
    EXPECT_TRUE(Form->Task.BuZiel.isEmpty());
    EXPECT_TRUE(Form->Task.DirList.empty());
    EXPECT_TRUE(Form->Task.ActTaskName.isEmpty());
}

TEST_F(WizardTaskTest, ConfigureTaskOpensTheTaskWindow)
{
    vxtest::WhenShown<TWizardDialog>([](TWizardDialog *w) { w->btnNew->click(); });
    bool opened = false;
    vxtest::WhenShown<TBackupForm>([&](TBackupForm *f) {
        // Read inside the callback, while the window is open; opened stays false if no window
        // shows.
        opened = f->Task.DirList.empty() && f->Task.ActTaskName.isEmpty();
        f->close();
    });
    EXPECT_EQ(Form->NewBackupTask("/home/user/Backup", false, TFtpParams()), "");
    EXPECT_TRUE(opened);
}

TEST_F(WizardTaskTest, DoneOpensTheSavedTaskInTheTaskWindow)
{
    TaskFile = Root + "/opened.buj";
    // Two windows follow one another in a single call, the wizard and then the task window, so
    // both callbacks are registered before it.
    vxtest::WhenShown<TWizardDialog>(
        [this](TWizardDialog *w) { Drive(w, Root + "/dest", {Root + "/src"}, TChoice()); });
    QString shown;
    vxtest::WhenShown<TBackupForm>([&](TBackupForm *f) {
        shown = f->Task.ActTaskName;
        f->close();
    });
    EXPECT_EQ(Form->NewBackupTask(QString(), false, TFtpParams()), TaskFile);
    EXPECT_EQ(shown, TaskFile);
}

// The window the wizard opens shows the saved task's first folder: its types
// and the totals of the files it takes, as the same task opened for editing.
TEST_F(WizardTaskTest, TheOpenedTaskWindowShowsTheTypesOfItsFolder)
{
    // With a.txt from SetUp this makes three files of two types in the first folder; b.txt in the
    // second folder brings the total to four.
    vxtest::WriteFile(Root + "/src/b.txt", "more");
    vxtest::WriteFile(Root + "/src/c.doc", "words");
    TaskFile = Root + "/types.buj";
    vxtest::WhenShown<TWizardDialog>(
        [this](TWizardDialog *w) { Drive(w, Root + "/dest", {Root + "/src", Root + "/a, b c"}, TChoice()); });
    const auto seen = [](TBackupForm *f) {
        QStringList types;
        for (int i = 0; i < f->TypesPage->lvInclude->topLevelItemCount(); ++i)
            types << f->TypesPage->lvInclude->topLevelItem(i)->text(0);
        // Sorted, because the order of the type list is not what is tested.
        types.sort();
        return QStringList{QString::number(f->SelectedDirBox->currentRow()), types.join(','),
                           f->TypesPage->IncludeSumme->text(), f->lbSum->text()};
    };
    QStringList made, edited;
    // The folder's scan is an event of its own after the window shows, and
    // it processes events: what it shows is read once it is done.
    const auto look = [&](QStringList &Into) {
        return [&, seen](TBackupForm *f) {
            auto *poll = new QTimer(f);
            QDeadlineTimer deadline(10000);
            QObject::connect(poll, &QTimer::timeout, f, [&Into, seen, f, poll, deadline] {
                // After ten seconds the window is read as it is and closed, so a scan that finds
                // nothing ends in a failed check and not in a hanging test.
                if (f->TypesPage->lvInclude->topLevelItemCount() == 0 && !deadline.hasExpired())
                    return;
                // Stopped before the window is read and closed, so that no further tick does it
                // again.
                poll->stop();
                Into = seen(f);
                f->close();
            });
            poll->start(20);
        };
    };
    vxtest::WhenShown<TBackupForm>(look(made));
    ASSERT_EQ(Form->NewBackupTask(QString(), false, TFtpParams()), TaskFile);
    vxtest::WhenShown<TBackupForm>(look(edited));
    ASSERT_EQ(Form->EditBackupTask(TaskFile, 0), TaskFile);
    ASSERT_EQ(made.size(), 4);
    EXPECT_EQ(made[0], "0");
    EXPECT_EQ(made[1], "DOC,TXT");
    // The types' footer: the folder's files; the window's total: all folders'.
    EXPECT_TRUE(made[2].startsWith("3 ")) << made[2].toStdString();
    EXPECT_TRUE(made[3].startsWith("4 ")) << made[3].toStdString();
    EXPECT_EQ(made, edited);
}

TEST_F(WizardTaskTest, CancelChangesNothing)
{
    // The counterpart of the tests with btnNew: mrNo empties the task, mrCancel must keep it.
    Form->Task.BuZiel = "/somewhere";
    vxtest::WhenShown<TWizardDialog>([](TWizardDialog *w) { w->reject(); });
    EXPECT_EQ(Form->NewTaskWithWizard("/home/user/Backup", false, TFtpParams()), mrCancel);
    EXPECT_EQ(Form->Task.BuZiel, "/somewhere");
}

TEST_F(WizardTaskTest, WithoutTheWizardANewTaskIsEmpty)
{
    // No callback for a wizard is registered: the call has to return mrNo at once, with the same
    // empty task that btnNew gives.
    ProgSettings.OtherSettings.UseWizard = false;
    Form->Task.BuZiel = "/somewhere";
    EXPECT_EQ(Form->NewTaskWithWizard("/home/user/Backup", false, TFtpParams()), mrNo);
    EXPECT_TRUE(Form->Task.BuZiel.isEmpty());
}

} // namespace
