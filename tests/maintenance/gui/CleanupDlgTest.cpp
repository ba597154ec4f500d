// The cleanup dialog driven as a user would: its settings in the program
// settings file, task files loaded and saved key for key, the rules of its
// controls by subject and destination, the type editor, the save that
// fails, new tasks from backup tasks, and a start whose confirmation keeps
// the one file the user unmarked among odd names.
#include "controls/BuFtpDlg.h"
#include "controls/ConfirmFilesDlg.h"
#include "controls/SelectFromListDialog.h"
#include "core/settings/IniFileUtils.h"
#include "editor/CleanupDlg.h"
#include "maintenance/TaskFileKeys.h"
#include "tests/controls/DialogDriver.h"
#include "tests/maintenance/CleanupRunFixture.h"
#include "tests/support/ScriptedMessages.h"

#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vxtest::Day;
using vxtest::ReadFile;
using vxtest::WhenShown;
using vxtest::WriteFile;

QStringList Keys(const QString &File, const QString &Section)
{
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(File);
    QStringList keys = ini.ReadSectionValues(Section);
    keys.sort();
    return keys;
}

class CleanupDlgTest : public vxtest::CleanupRunTest
{
protected:
    void SetUp() override
    {
        CleanupRunTest::SetUp();
        MkDir("tasks");
        Ini = Path("ini/Voskarex.ini");
    }
    void TearDown() override
    {
        Form.reset();
        CleanupRunTest::TearDown();
    }
    TCleanUpDialog &NewForm()
    {
        Form = std::make_unique<TCleanUpDialog>();
        Form->Init(Ini);
        return *Form;
    }
    TCleanupTask FullTask()
    {
        TCleanupTask t;
        t.Directory = Path("dest");
        t.Subject = cuSecCopies;
        t.AgeMode = amMonths;
        t.TimeCount = 3;
        t.Date = Today() - 10;
        t.TypeMode = tmExceptTypes;
        t.TypeList = "tmp,bak";
        t.Compressed = false;
        t.IgnoreEnc = false;
        t.FreeSpace = false;
        t.SpaceText = "2147483648";
        t.DriveIdent = "Disk?";
        t.SyncMode = csFolder;
        t.SyncDir = Path("src");
        t.UseRecycler = true;
        t.EmptyDirs = false;
        t.EmptyRoot = false;
        t.BakSec.Selection = {TSecSelection::ssFiles};
        t.SecOption = false;
        t.SecCount = 12;
        t.SecUnit = suYears;
        t.DFilter.SetMode(fmExclude);
        t.DFilter.SetFilter("*.keep");
        t.ProtMode = 0x83;
        t.TaskLogName = "clean.log";
        t.FtpPar.Host = "ftp.example.org";
        t.MailMode = mmAlways;
        t.MailData.SMTP = "smtp.example.org";
        t.MailData.Recipients = "admin@example.org";
        t.UserAccount = "backup";
        t.UserPwd = "share pass";
        return t;
    }

    QString Ini;
    std::unique_ptr<TCleanUpDialog> Form;
    vxtest::TScriptedMessagesGuard Messages;
};

TEST_F(CleanupDlgTest, SettingsFileDefaultsAndASessionWithoutEdits)
{
    WriteFile(Ini, "[Other]\r\nKey=1\r\n");
    {
        TCleanUpDialog &f = NewForm();
        EXPECT_TRUE(f.rbFiles->isChecked());
        EXPECT_TRUE(f.rbDir->isChecked());
        EXPECT_TRUE(f.rbNoSync->isChecked());
        EXPECT_TRUE(f.rbOlder->isChecked());
        EXPECT_EQ(f.cbTimeUnits->currentIndex(), 1); // weeks
        EXPECT_TRUE(f.UnPackCB->isChecked());
        EXPECT_FALSE(f.cbEmptyDirs->isChecked());
        EXPECT_FALSE(f.cbDelVol->isChecked());
        EXPECT_FALSE(f.SaveBtn->isEnabled());
        EXPECT_EQ(f.HelpTopic(), "vx-clean.html");
        EXPECT_EQ(f.StartBtn->text(), "Show and delete\nselected files");
    }
    Form.reset();
    const QStringList sections = {"Cleanup", "CSource", "CSyncDir", "Other"};
    QMap<QString, QStringList> before;
    for (const QString &s : sections)
        before[s] = Keys(Ini, s);
    NewForm();
    Form.reset();
    for (const QString &s : sections)
        EXPECT_EQ(Keys(Ini, s), before[s]) << s.toStdString();
}

// A task file with every key set, loaded and saved without a change, is
// the same key for key, with the sections of others kept.
TEST_F(CleanupDlgTest, TaskFileRoundTrip)
{
    const QString first = Path("tasks/full.cuj"), second = Path("tasks/again.cuj");
    TCleanupTask full = FullTask();
    ASSERT_TRUE(full.SaveCleanupTask(first));
    {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(first, false);
        ini.WriteString("Future", "Key", "kept");
        ini.UpdateFile();
    }
    TCleanUpDialog &f = NewForm();
    ASSERT_TRUE(f.LoadTask(first));
    EXPECT_TRUE(f.rbBakFiles->isChecked());
    EXPECT_TRUE(f.cbEmptyDirs->isChecked());
    EXPECT_TRUE(f.windowTitle().contains("full"));
    ASSERT_TRUE(QFile::copy(first, second));
    ASSERT_TRUE(f.SaveTask(second));
    const auto without = [](QStringList Keys) { return Keys.filter(QRegularExpression("^(?!Password=)")); };
    for (const char *s : {"Cleanup", "Ftp", "Mail", "User", "Future"})
        EXPECT_EQ(without(Keys(second, s)), without(Keys(first, s))) << s;
    EXPECT_TRUE(Keys(second, "Cleanup").contains("SpaceSize=2147483648"));
    EXPECT_TRUE(Keys(second, "Cleanup").contains("EmptyDirs=0"));
}

// Keys of older files and packed values as the controls show them.
TEST_F(CleanupDlgTest, StoredValuesAsShown)
{
    struct TCase
    {
        const char *Keys;
        int Unit;      // of the age, -1: not "older than"
        int Count;
        bool SecOption;
        int SecCount;
        QRadioButton *TCleanUpDialog::*SecUnit;
    } cases[] = {
        {"Mode=3\r\n", 2, 6, false, 6, &TCleanUpDialog::rbSecMonths},
        {"Mode=3\r\nTimeCount=2\r\n", 2, 2, false, 6, &TCleanUpDialog::rbSecMonths},
        {"Subject=2\r\nSecOptions=69633\r\n", -1, 4, true, 1, &TCleanUpDialog::rbSecMonths},
        {"Subject=2\r\nSecOptions=4102\r\n", 1, 4, false, 6, &TCleanUpDialog::rbSecMonths},
        {"Subject=2\r\nSecOptions=8204\r\n", 1, 4, false, 12, &TCleanUpDialog::rbSecYears},
    };
    TCleanUpDialog &f = NewForm();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Keys);
        WriteFile(Path("tasks/old.cuj"), QByteArray("[Cleanup]\r\nDirectory=") + Path("dest").toUtf8() + "\r\n" + c.Keys);
        ASSERT_TRUE(f.LoadTask(Path("tasks/old.cuj")));
        if (c.Unit < 0) {
            // Copies older than a count take every age.
            EXPECT_TRUE(f.rbAll->isChecked());
        } else {
            EXPECT_TRUE(f.rbOlder->isChecked());
            EXPECT_EQ(f.cbTimeUnits->currentIndex(), c.Unit);
            EXPECT_EQ(f.reCount->value(), c.Count);
        }
        EXPECT_EQ(f.cxSecOptions->isChecked(), c.SecOption);
        EXPECT_EQ(f.reSecCount->value(), c.SecCount);
        EXPECT_TRUE((f.*c.SecUnit)->isChecked());
    }
    // 2 GiB typed; a text that does not parse stores 100 MiB.
    f.rbFiles->setChecked(true);
    f.cbDelVol->setChecked(true);
    f.edVolSize->setText("2 GiB");
    ASSERT_TRUE(f.SaveTask(Path("tasks/size.cuj")));
    EXPECT_TRUE(Keys(Path("tasks/size.cuj"), "Cleanup").contains("SpaceSize=2147483648"));
    f.edVolSize->setText("lots");
    ASSERT_TRUE(f.SaveTask(Path("tasks/size.cuj")));
    EXPECT_TRUE(Keys(Path("tasks/size.cuj"), "Cleanup").contains("SpaceSize=104857600"));
}

// The rules of the controls while the dialog is shown.
TEST_F(CleanupDlgTest, SubjectAndDestinationRules)
{
    TCleanUpDialog &f = NewForm();
    f.show();
    // Security copies older than a count: every age, the age group goes;
    // back to files the option goes.
    f.rbBakFiles->click();
    f.cxSecOptions->click();
    EXPECT_FALSE(f.gbTimeSlot->isVisible());
    EXPECT_TRUE(f.rbAll->isChecked());
    EXPECT_EQ(f.gbBakFiles->title(), "Delete security copies");
    f.rbFiles->click();
    EXPECT_FALSE(f.cxSecOptions->isChecked());
    EXPECT_TRUE(f.gbTimeSlot->isVisible());
    EXPECT_EQ(f.gbBakFiles->title(), "Preserve security copies");
    // Retaining emptied folders retains the root folders too.
    f.cbEmptyDirs->click();
    EXPECT_TRUE(f.cbEmptyRoot->isChecked());
    EXPECT_FALSE(f.cbEmptyRoot->isEnabled());
    f.cbEmptyDirs->click();
    EXPECT_TRUE(f.cbEmptyRoot->isEnabled());
    // Root directories: no types, no options, the start names folders.
    f.rbDirs->click();
    EXPECT_FALSE(f.gbTypes->isVisible());
    EXPECT_FALSE(f.pcOptions->isVisible());
    EXPECT_EQ(f.gbTimeSlot->title(), "Age of root directories");
    EXPECT_EQ(f.StartBtn->text(), "Show and delete\nselected directories");
    f.rbFiles->click();
    // A server with files: no preserved copies, no trash, no amount.
    WhenShown<TFtpDialog>([](TFtpDialog *D) {
        D->cbServer->setEditText("ftp.example.org");
        D->cbUser->setEditText("backup");
        D->OKBtn->click();
    });
    f.rbFtp->click();
    EXPECT_TRUE(f.rbFtp->isChecked());
    EXPECT_FALSE(f.gbBakFiles->isVisible());
    EXPECT_FALSE(f.RecycleCB->isVisible());
    EXPECT_FALSE(f.cbDelVol->isVisible());
    EXPECT_FALSE(f.edVolSize->isVisible());
    f.rbBakFiles->click();
    EXPECT_TRUE(f.gbBakFiles->isVisible());
    // "Only these" without types asks for them; Cancel is "All" again.
    f.rbFiles->click();
    bool asked = false;
    WhenShown<TSelectFromListDialog>([&asked](TSelectFromListDialog *D) {
        asked = true;
        D->reject();
    });
    f.cbIncludeTypes->click();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(f.rbAllTypes->isChecked());
    EXPECT_FALSE(f.TypenBtn->isEnabled());
    // Closing a changed new task: Cancel stays, No closes unsaved.
    Messages.Handler.Answers = {mrCancel};
    f.bbtBack->click();
    EXPECT_TRUE(f.isVisible());
    Messages.Handler.Answers = {mrNo};
    f.bbtBack->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(Messages.Handler.Questions, QStringList({"Save cleanup task?", "Save cleanup task?"}));
}

// A new task for a destination with a placeholder cleans the folder above
// it; closing after a loaded task keeps no mail.
TEST_F(CleanupDlgTest, NewTaskAndClosingAfterALoadedTask)
{
    WriteFile(Path("tasks/b.buj"), "[Global]\r\nDestination=" + Path("backup").toUtf8() + "/%date%\r\nDestMode=2\r\n");
    TCleanUpDialog &f = NewForm();
    bool checked = false;
    WhenShown<TCleanUpDialog>([&](TCleanUpDialog *D) {
        checked = true;
        EXPECT_EQ(D->cbDir->currentText(), Path("backup") + "/");
        EXPECT_EQ(D->EditStatus(), TEditStatus::esNew);
        Messages.Handler.Answers = {mrNo};
        D->bbtBack->click();
    });
    EXPECT_EQ(f.CleanUpNew(Path("tasks/b.buj")), "");
    EXPECT_TRUE(checked);
    ASSERT_TRUE(FullTask().SaveCleanupTask(Path("tasks/full.cuj")));
    WhenShown<TCleanUpDialog>([](TCleanUpDialog *D) {
        EXPECT_TRUE(D->cbMail->isChecked());
        D->bbtBack->click();
    });
    EXPECT_EQ(f.CleanupTask(Path("tasks/full.cuj")), Path("tasks/full.cuj"));
    EXPECT_FALSE(f.cbMail->isChecked());
    EXPECT_EQ(f.Task.MailMode, mmNone);
    EXPECT_TRUE(f.rbFiles->isChecked());
    EXPECT_EQ(f.windowTitle(), "Clean up backup directory");
}

// A new task for an FTP backup, from its task file or its settings, keeps
// the backup's case rule: it tells where the copies are and which source
// name each was made of.
TEST_F(CleanupDlgTest, ANewTaskOfAnFtpBackupKeepsItsCaseRule)
{
    WriteFile(Path("tasks/f.buj"), "[Global]\r\nFtpBackup=1\r\n[Ftp]\r\nHost=ftp.example.org\r\nSubDir=/Typed-Sub\r\n"
                                   "ChangeNames=2\r\n");
    TFtpParams par;
    InitFtpParams(par);
    par.Host = "ftp.example.org";
    par.Directory = "/Typed-Sub";
    par.CaseMode = tcLower;
    TCleanUpDialog &f = NewForm();
    QList<TTextChange> rules;
    const auto check = [&](TCleanUpDialog *D) {
        rules << D->Task.FtpPar.CaseMode;
        EXPECT_TRUE(D->Task.CuFtp);
        EXPECT_EQ(D->Task.FtpPar.Directory, "/Typed-Sub");
        Messages.Handler.Answers = {mrNo};
        D->bbtBack->click();
    };
    WhenShown<TCleanUpDialog>(check);
    f.CleanUpNew(Path("tasks/f.buj"));
    WhenShown<TCleanUpDialog>(check);
    f.CleanupFtp(par, "Drv");
    EXPECT_EQ(rules, QList<TTextChange>({tcUpper, tcLower}));
}

TEST_F(CleanupDlgTest, FailedSaveKeepsTheChanges)
{
    MkDir("tasks/mine");
    const QString file = Path("tasks/mine/task.cuj");
    TCleanupTask t = Base;
    ASSERT_TRUE(t.SaveCleanupTask(file));
    const QByteArray original = ReadFile(file);
    TCleanUpDialog &f = NewForm();
    f.show();
    ASSERT_TRUE(f.LoadTask(file));
    ASSERT_TRUE(QDir().rename(Path("tasks/mine"), Path("tasks/moved")));
    f.RecycleCB->click();
    f.SaveBtn->click();
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(Messages.Handler.Questions[0].startsWith("Error saving task \"" + file + "\"!"));
    EXPECT_TRUE(f.SaveBtn->isEnabled());
    Messages.Handler.Answers = {mrYes};
    f.bbtBack->click();
    EXPECT_TRUE(f.isVisible());
    ASSERT_EQ(Messages.Handler.Questions.size(), 3);
    EXPECT_TRUE(Messages.Handler.Questions[1].startsWith("Save changed task to"));
    EXPECT_TRUE(Messages.Handler.Questions[2].startsWith("Error saving task"));
    EXPECT_EQ(ReadFile(Path("tasks/moved/task.cuj")), original);
    Messages.Handler.Answers = {mrNo};
    f.bbtBack->click();
    EXPECT_FALSE(f.isVisible());
}

// Started from the dialog: the confirmation shows the old files; the one
// unmarked stays, with the new file; odd names and an unreadable file go.
TEST_F(CleanupDlgTest, StartConfirmsAndKeepsTheUnmarkedFile)
{
    const QByteArray odd[] = {"with blank.txt", "new\nline.txt", "bad \xFF.txt", "locked.txt"};
    for (const QByteArray &n : odd) {
        const QByteArray p = QFile::encodeName(Path("dest/")) + n;
        const int fd = ::open(p.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        const timespec ts[2] = {{time_t(Now - 40 * Day), 0}, {time_t(Now - 40 * Day), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.constData(), ts, 0), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(Path("dest/locked.txt")).constData(), 0), 0);
    Old("dest/sub/keep me.txt", 40);
    Old("dest/sub/old.txt", 40);
    Old("dest/new.txt", 1);
    TCleanUpDialog &f = NewForm();
    f.Task = Base;
    f.Task.AgeMode = amWeeks;
    f.Task.TimeCount = 2;
    f.ToControls();
    f.show();
    bool confirmed = false;
    WhenShown<TConfirmFiles>([&confirmed](TConfirmFiles *C) {
        confirmed = true;
        const int keep = C->Tree()->FindFile("*keep me*", -1);
        ASSERT_GE(keep, 0);
        C->Tree()->ToggleRow(C->Tree()->NodeOf(keep), keep);
        C->btnYes->click();
    });
    f.StartBtn->click();
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(FilesBelow("dest"), QStringList({"new.txt", "sub/keep me.txt"})) << CleanLog().join('\n').toStdString();
    EXPECT_TRUE(f.isEnabled());
    // No folder, no run.
    f.cbDir->setEditText("");
    f.StartBtn->click();
    EXPECT_EQ(Messages.Handler.Questions.value(0), "No directory specified!");
    f.SetEditStatus(TEditStatus::esSaved);
    f.close();
}

TEST_F(CleanupDlgTest, TabReachesEveryControl)
{
    TCleanUpDialog &f = NewForm();
    f.show();
    QSet<QWidget *> chain;
    QWidget *w = &f;
    for (int i = 0; i < 500; ++i) {
        w = w->nextInFocusChain();
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain.insert(w);
    }
    for (QWidget *c : f.findChildren<QWidget *>()) {
        if (!c->isVisible() || !c->isEnabled() || !(c->focusPolicy() & Qt::TabFocus) || c->objectName().isEmpty())
            continue;
        EXPECT_TRUE(chain.contains(c)) << c->objectName().toStdString();
    }
    EXPECT_TRUE(chain.contains(f.StartBtn));
    f.SetEditStatus(TEditStatus::esSaved);
    f.close();
}

} // namespace
