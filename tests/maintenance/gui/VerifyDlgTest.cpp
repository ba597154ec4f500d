// The verify dialog driven as a user would: its settings in the program
// settings file, task files loaded and saved key for key, the layouts and
// the FTP source, the save that fails, new tasks from backup tasks, the
// start on a backup with a changed byte, and the keyboard.
#include "controls/BuFtpDlg.h"
#include "controls/InputStringDialog.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/VxUtils.h"
#include "editor/BackupForm.h"
#include "editor/VerifyDlg.h"
#include "maintenance/TaskFileKeys.h"
#include "tests/controls/DialogDriver.h"
#include "tests/maintenance/VerifyRunFixture.h"
#include "tests/support/ScriptedMessages.h"

#include <QRegularExpression>
#include <QTest>

namespace {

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

class VerifyDlgTest : public vxtest::VerifyRunTest
{
protected:
    void SetUp() override
    {
        VerifyRunTest::SetUp();
        MkDir("tasks");
        Ini = Path("ini/Voskarex.ini");
        ProgSettings.SecCopySettings = {QStringLiteral("~"), QStringLiteral("_"), QStringLiteral("bak"),
                                        QStringLiteral("sync")};
    }
    void TearDown() override
    {
        Form.reset();
        VerifyRunTest::TearDown();
    }
    TVerifyDialog &NewForm()
    {
        Form = std::make_unique<TVerifyDialog>();
        Form->Init(Ini);
        return *Form;
    }
    TVerifyTask FullTask()
    {
        TVerifyTask t;
        t.Source = Path("dest/VX.zip");
        t.VerifyMode = vmZipPerFolder;
        t.ZipBase = Path("dest");
        t.Origin = false;
        t.DestDir = Path("src");
        t.AgeMode = 5;
        t.TimeCount = 7;
        t.Date = Today() - 30;
        t.ProtMode = 0x83;
        t.TaskLogName = "verify-%date%.log";
        t.Unpack = false;
        t.NoDecrypt = false;
        t.DefPwd = "fixed pass";
        t.BakSec.DirPrefix = "~old";
        t.BakSec.FileSuffix = "bak";
        t.SyncSec.DirPrefix = "_sync";
        t.SyncSec.FileSuffix = "sync";
        t.RFilter.SetMode(fmExclude);
        t.RFilter.SetFilter("*.tmp|*.bak");
        t.DriveIdent = "Disk?";
        t.FtpPar.Host = "ftp.example.org";
        t.MailMode = mmError;
        t.MailData.SMTP = "smtp.example.org";
        t.MailData.Recipients = "admin@example.org";
        t.UserAccount = "backup";
        t.UserPwd = "share pass";
        return t;
    }
    static auto NoFile()
    {
        return [](const QString &, const QString &, const QString &) { return QString(); };
    }

    QString Ini;
    std::unique_ptr<TVerifyDialog> Form;
    vxtest::TScriptedMessagesGuard Messages;
};

TEST_F(VerifyDlgTest, SettingsFileWithoutVerifySectionGivesTheDefaults)
{
    WriteFile(Ini, "[Other]\r\nKey=1\r\n");
    TVerifyDialog &f = NewForm();
    EXPECT_TRUE(f.rbSingle->isChecked());
    EXPECT_TRUE(f.rbLocal->isChecked());
    EXPECT_TRUE(f.rbtOrigin->isChecked());
    EXPECT_TRUE(f.rbAll->isChecked());
    EXPECT_TRUE(f.UnpackCB->isChecked());
    EXPECT_FALSE(f.cbDecrypt->isChecked());
    EXPECT_EQ(f.dpDate->date(), QDate::currentDate());
    EXPECT_EQ(f.laBakSec->text(), "Directories with prefix \"~\"\nFiles with suffix \"bak\"");
    EXPECT_EQ(f.lasyncSec->text(), "Directories with prefix \"_\"\nFiles with suffix \"sync\"");
    EXPECT_FALSE(f.SaveBtn->isEnabled());
    EXPECT_EQ(f.HelpTopic(), "vx-verify.html");
}

TEST_F(VerifyDlgTest, SettingsSurviveASessionWithoutEdits)
{
    WriteFile(Ini, "[Utilities]\r\nViewer=/usr/bin/less\r\n[VSource]\r\nHistory0=" + Path("dest/VX.zip").toUtf8()
                       + "\r\nHistory1=/mnt/old\r\n[VDestination]\r\nHistory0=" + Path("src").toUtf8()
                       + "\r\n[Verify]\r\nSource=" + Path("dest/VX.zip").toUtf8() + "\r\nDestDir="
                       + Path("src").toUtf8() + "\r\nTimeCount=3\r\nVerifyMode=2\r\nUnCompress=0\r\nNoDecrypt=1\r\n");
    NewForm();
    Form.reset();
    const QStringList sections = {"Verify", "VSource", "VDestination", "Utilities"};
    QMap<QString, QStringList> before;
    for (const QString &s : sections)
        before[s] = Keys(Ini, s);
    EXPECT_TRUE(before["Verify"].contains("VerifyMode=2"));
    EXPECT_TRUE(before["Verify"].contains("UnCompress=0"));
    EXPECT_EQ(before["VSource"].size(), 2);
    NewForm();
    Form.reset();
    for (const QString &s : sections)
        EXPECT_EQ(Keys(Ini, s), before[s]) << s.toStdString();
}

// A task file with every key set, loaded and saved without a change, is
// the same key for key, with the sections of others kept.
TEST_F(VerifyDlgTest, TaskFileRoundTrip)
{
    Write("dest/VX.zip", "not looked at");
    const QString first = Path("tasks/full.vfj"), second = Path("tasks/again.vfj");
    ASSERT_TRUE(FullTask().SaveTask(first));
    {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(first, false);
        ini.WriteString("Future", "Key", "kept");
        ini.UpdateFile();
    }
    TVerifyDialog &f = NewForm();
    ASSERT_TRUE(f.LoadTask(first));
    EXPECT_EQ(f.EditStatus(), TEditStatus::esSaved);
    EXPECT_TRUE(f.windowTitle().contains("full")) << f.windowTitle().toStdString();
    EXPECT_TRUE(f.rbFolderZip->isChecked());
    EXPECT_TRUE(f.rbtSelect->isChecked());
    ASSERT_TRUE(QFile::copy(first, second));
    ASSERT_TRUE(f.SaveTask(second));
    const auto without = [](QStringList Keys) { return Keys.filter(QRegularExpression("^(?!Password=)")); };
    for (const char *s : {"Verify", "Ftp", "Mail", "User", "Future"})
        EXPECT_EQ(without(Keys(second, s)), without(Keys(first, s))) << s;
    EXPECT_EQ(Keys(second, "Verify").filter("Password=").size(), 1);
    TVerifyTask again;
    ASSERT_TRUE(again.LoadTask(second));
    EXPECT_EQ(again.DefPwd, "fixed pass");
    EXPECT_EQ(again.UserPwd, "share pass");
}

// Keys missing or not fit to use.
TEST_F(VerifyDlgTest, TaskFilesWithBadKeys)
{
    WriteFile(Path("tasks/short.vfj"), "[Verify]\r\nSource=" + Path("dest").toUtf8()
                                           + "\r\nVerifyMode=1\r\nDate=not a date\r\nSendMail=2\r\n"
                                             "Password=???\r\n[Mail]\r\nServer=smtp.example.org\r\n");
    TVerifyDialog &f = NewForm();
    ASSERT_TRUE(f.LoadTask(Path("tasks/short.vfj")));
    // A folder is no archive: separate files.
    EXPECT_TRUE(f.rbSingle->isChecked());
    EXPECT_EQ(f.dpDate->date(), QDate::currentDate());
    EXPECT_FALSE(f.cbMail->isChecked());
    EXPECT_TRUE(f.rbtOrigin->isChecked());
    EXPECT_TRUE(f.UnpackCB->isChecked());
}

// The reactions of the controls while the dialog is shown.
TEST_F(VerifyDlgTest, LayoutsAndSourceKinds)
{
    MkDir("dest");
    TVerifyDialog &f = NewForm();
    f.show();
    f.cbSource->setEditText(Path("dest"));
    // A single archive for a folder: the archive selection at once; Cancel
    // empties the location.
    f.OpenFile = NoFile();
    f.rbZip->click();
    EXPECT_EQ(f.cbSource->currentText(), "");
    EXPECT_TRUE(f.rbtSelect->isChecked());
    EXPECT_FALSE(f.rbtOrigin->isVisible());
    EXPECT_FALSE(f.UnpackCB->isVisible());
    EXPECT_FALSE(f.gbBakFiles->isVisible());
    EXPECT_FALSE(f.rbFtp->isEnabled());
    EXPECT_EQ(f.EditStatus(), TEditStatus::esChanged);
    f.OpenFile = [this](const QString &, const QString &, const QString &) { return Path("dest/VX.zip"); };
    f.rbSingle->click();
    f.cbSource->setEditText(Path("dest"));
    f.rbZip->click();
    EXPECT_EQ(f.cbSource->currentText(), Path("dest/VX.zip"));
    // Back to separate files: the archive's folder.
    f.rbSingle->click();
    EXPECT_EQ(f.cbSource->currentText(), Path("dest"));
    EXPECT_TRUE(f.rbFtp->isEnabled());
    EXPECT_TRUE(f.UnpackCB->isVisible());
    // An FTP source has separate files only; a refused server stays local.
    WhenShown<TFtpDialog>([](TFtpDialog *D) { D->CancelBtn->click(); });
    f.rbFtp->click();
    EXPECT_TRUE(f.rbLocal->isChecked());
    WhenShown<TFtpDialog>([](TFtpDialog *D) {
        D->cbServer->setEditText("ftp.example.org");
        D->cbUser->setEditText("backup");
        D->OKBtn->click();
    });
    f.rbFtp->click();
    EXPECT_TRUE(f.rbFtp->isChecked());
    EXPECT_FALSE(f.rbZip->isEnabled());
    EXPECT_FALSE(f.rbFolderZip->isEnabled());
    EXPECT_FALSE(f.gbBakFiles->isVisible());
    EXPECT_TRUE(f.edtFtp->text().contains("ftp.example.org"));
    f.rbLocal->click();
    EXPECT_TRUE(f.rbZip->isEnabled());
    // The drive identifier gets its "?".
    WhenShown<TInputStringDialog>([](TInputStringDialog *D) {
        D->TextFeld->setText("Drv");
        D->OKBtn->click();
    });
    f.rbtOrigin->click();
    f.bbtDriveId->click();
    EXPECT_EQ(f.Task.DriveIdent, "Drv?");
    f.SetEditStatus(TEditStatus::esSaved);
    f.close();
}

// Closing after a loaded task brings the earlier settings back: no mail,
// no fixed password; "Scheduled tasks" answered No with the open dialog
// cancelled schedules nothing.
TEST_F(VerifyDlgTest, ClosingAfterALoadedTask)
{
    Write("dest/VX.zip", "x");
    ASSERT_TRUE(FullTask().SaveTask(Path("tasks/full.vfj")));
    TVerifyDialog &f = NewForm();
    QStringList scheduled;
    f.Seams.ScheduleTask = [&scheduled](const QString &Task) { scheduled << Task; };
    f.cbDest->setEditText(Path("elsewhere"));
    f.SetEditStatus(TEditStatus::esSaved);
    f.show();
    Messages.Handler.Answers = {mrNo};
    f.OpenFile = NoFile();
    f.btnSchedTask->click();
    EXPECT_TRUE(scheduled.isEmpty());
    ASSERT_TRUE(f.LoadTask(Path("tasks/full.vfj")));
    EXPECT_TRUE(f.cbMail->isChecked());
    EXPECT_FALSE(f.Task.DefPwd.isEmpty());
    f.bbtBack->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.ResultName(), Path("tasks/full.vfj"));
    EXPECT_EQ(f.cbDest->currentText(), Path("elsewhere"));
    EXPECT_FALSE(f.cbMail->isChecked());
    EXPECT_TRUE(f.Task.DefPwd.isEmpty());
    EXPECT_EQ(f.Task.MailMode, mmNone);
    EXPECT_EQ(f.windowTitle(), "Verify backed-up files");
}

// A save that fails is no save: the message, the save button stays, a Yes
// to the close question keeps the dialog open, the file is unchanged.
TEST_F(VerifyDlgTest, FailedSaveKeepsTheChanges)
{
    MkDir("tasks/mine");
    const QString file = Path("tasks/mine/task.vfj");
    TVerifyTask t = Base;
    ASSERT_TRUE(t.SaveTask(file));
    const QByteArray original = ReadFile(file);
    TVerifyDialog &f = NewForm();
    f.show();
    ASSERT_TRUE(f.LoadTask(file));
    ASSERT_TRUE(QDir().rename(Path("tasks/mine"), Path("tasks/moved")));
    f.UnpackCB->click();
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
    EXPECT_EQ(ReadFile(Path("tasks/moved/task.vfj")), original);
    Messages.Handler.Answers = {mrNo};
    f.bbtBack->click();
    EXPECT_FALSE(f.isVisible());
}

// New tasks from backup tasks: location, layout and reference as the
// preparation gives them; closing a new task asks to save, No gives "".
TEST_F(VerifyDlgTest, NewTaskFromBackupTasks)
{
    struct TCase
    {
        int Method;
        const char *ZipName;
        const char *Location; // relative to the test folder
        bool Origin;
        int Layout;
        bool Compress; // the backup compresses single files: they are examined
    } cases[] = {
        {0, "VX", "backup", true, vmSeparateFiles, false},
        {2, "VX", "backup", false, vmSeparateFiles, true},
        {3, "VX", "backup", false, vmSeparateFiles, false},
        {4, "VX-Zip-%date%", "backup/VX-Zip-*.zip", false, vmSingleZip, false},
    };
    TVerifyDialog &f = NewForm();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Method);
        const QString buj = Path("tasks/backup.buj");
        WriteFile(buj, QString("[Global]\r\nDestination=%1\r\nDestMode=%2\r\nZipName=%3\r\nCompress=%5\r\n"
                               "[Dir000]\r\nSource=%4\r\n")
                           .arg(Path("backup"))
                           .arg(c.Method)
                           .arg(c.ZipName)
                           .arg(Path("src"))
                           .arg(c.Compress ? 1 : 0)
                           .toUtf8());
        bool checked = false;
        WhenShown<TVerifyDialog>([&](TVerifyDialog *D) {
            checked = true;
            EXPECT_EQ(D->cbSource->currentText(), Path(c.Location));
            EXPECT_EQ(D->rbtOrigin->isChecked(), c.Origin);
            EXPECT_EQ(D->UnpackCB->isChecked(), c.Compress);
            EXPECT_EQ(D->rbZip->isChecked(), c.Layout == vmSingleZip);
            if (c.Method == 2) {
                EXPECT_EQ(D->cbDest->currentText(), Path("src"));
            }
            if (c.Method == 4) {
                EXPECT_EQ(D->cbDest->currentText(), "/");
            }
            EXPECT_EQ(D->EditStatus(), TEditStatus::esNew);
            Messages.Handler.Answers = {mrNo};
            D->bbtBack->click();
        });
        Messages.Handler.Questions.clear();
        EXPECT_EQ(f.VerifyNew(buj), "");
        EXPECT_TRUE(checked);
        EXPECT_EQ(Messages.Handler.Questions, QStringList{"Save verify task?"});
    }
}

// Started from the dialog: a backup with one changed byte gives exactly
// one error line; an empty location is refused before anything runs.
TEST_F(VerifyDlgTest, StartFindsTheChangedByte)
{
    Write("src/sub/c.txt", "charlie charlie");
    Backup();
    TVerifyDialog &f = NewForm();
    f.Task = Base;
    f.ToControls();
    f.show();
    f.bbtStart->click();
    EXPECT_TRUE(VerifyLogHas("Status: OK")) << VerifyLogText();
    Flip("dest/sub/c.txt");
    f.bbtStart->click();
    EXPECT_EQ(VerifyLog().filter("Verification failed").size(), 1) << VerifyLogText();
    EXPECT_TRUE(VerifyLogHas("Status: 1 error during verification")) << VerifyLogText();
    EXPECT_EQ(TaskErrorStatus, 4);
    EXPECT_TRUE(f.isEnabled());
    f.cbSource->setEditText("");
    f.bbtStart->click();
    EXPECT_EQ(Messages.Handler.Questions.value(0), "Please specify the directory to be verified!");
    f.cbSource->setEditText(Path("missing"));
    f.bbtStart->click();
    EXPECT_EQ(Messages.Handler.Questions.value(1), "Could not find directory: \"" + Path("missing") + "\"");
    f.SetEditStatus(TEditStatus::esSaved);
    f.close();
}

// The task window's "Verify backup ..." path: a prepared task compares
// with the given reference and finds the fixture in order.
TEST_F(VerifyDlgTest, VerifyOfATaskWindowBackup)
{
    Backup();
    TVerifyDialog &f = NewForm();
    bool checked = false;
    WhenShown<TVerifyDialog>([&](TVerifyDialog *D) {
        checked = true;
        EXPECT_EQ(D->cbSource->currentText(), Path("dest"));
        EXPECT_TRUE(D->rbtSelect->isChecked());
        EXPECT_EQ(D->cbDest->currentText(), Path("src"));
        EXPECT_TRUE(D->UnpackCB->isChecked());
        EXPECT_EQ(D->Task.CaseRule, tcUpper);
        D->Task.ProtMode = 3;
        D->Task.TaskLogName = Path("logs/verify.log");
        D->bbtStart->click();
        D->bbtBack->click();
    });
    EXPECT_EQ(f.VerifyDir(Path("tasks/b.buj"), Path("dest"), QString(), Path("src"), "Drv", 2, true, tcUpper), "");
    EXPECT_TRUE(checked);
    EXPECT_TRUE(VerifyLogHas("Status: OK")) << VerifyLogText();
    EXPECT_EQ(f.Task.DriveIdent, "Drv?");
}

// Where "Verify backup ..." of the task window finds the backup of each
// method: location, zip root and the source to compare with.
TEST(VerifyPlaceOfBackup, EveryMethod)
{
    const QString S = "/home/anna/Docs", D = "/media/bak";
    struct TCase
    {
        int Method;
        QString Source;
        TVerifyPlace Place;
    } cases[] = {
        {0, S, {D, "", ""}},
        {1, S, {D, "", "/"}},
        {2, S, {D, "", S}},
        {3, S, {D, "", "/home/anna"}},
        {4, S, {D + "/VX-run.zip", "", "/"}},
        {5, S, {D + "/Docs-7.zip", "", S}},
        {6, S, {D + "/home/anna/Docs/VX-run.zip", D, ""}},
        {7, S, {D + "/home/anna/Docs/VX-run.zip", D, "/"}},
        {0, "", {D, "", DocumentsDir}},
        {2, "", {D, "", DocumentsDir}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Method);
        const TVerifyPlace p = VerifyPlaceOfBackup(c.Method, c.Source, D, "VX-%v#9%", "VX-run.zip", "Drv?", "", 7);
        EXPECT_EQ(p.Location.toStdString(), c.Place.Location.toStdString());
        EXPECT_EQ(p.Base.toStdString(), c.Place.Base.toStdString());
        EXPECT_EQ(p.Reference.toStdString(), c.Place.Reference.toStdString());
    }
}

// "Verify backup ..." in the task window opens the verify dialog on the
// open task's backup; started there it verifies the backup to "OK".
TEST_F(VerifyDlgTest, VerifyBackupFromTheTaskWindow)
{
    Backup();
    TBackupForm form;
    form.Task.DestMode = DestModeOneDir;
    form.Task.ActTaskName = Path("tasks/backup.buj");
    auto entry = std::make_unique<TExtensionList>(form.Task.NewPeriod, sdmNormal);
    entry->VPath = entry->SPath = Path("src");
    form.Task.DirList.push_back(std::move(entry));
    form.BuZiel->setEditText(Path("dest"));
    bool shown = false;
    WhenShown<TVerifyDialog>([&](TVerifyDialog *D) {
        shown = true;
        EXPECT_EQ(D->cbSource->currentText(), Path("dest"));
        EXPECT_TRUE(D->rbSingle->isChecked());
        EXPECT_TRUE(D->rbtSelect->isChecked());
        EXPECT_EQ(D->cbDest->currentText(), Path("src"));
        D->Task.ProtMode = 3;
        D->Task.TaskLogName = Path("logs/verify.log");
        D->bbtStart->click();
        D->bbtBack->click();
    });
    form.itmVerifyBackup->trigger();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(VerifyLogHas("Status: OK")) << VerifyLogText();
    SaveVerifySettings();
}

// An FTP backup of the task window: the server's folder up to its first
// placeholder, separate files, the backup's case rule to find the folder
// and pair stored names with source names.
TEST_F(VerifyDlgTest, VerifyOfAnFtpBackup)
{
    TFtpParams par;
    InitFtpParams(par);
    par.Host = "ftp.example.org";
    par.Directory = "/backup/%date%/docs";
    par.CaseMode = tcLower;
    TVerifyDialog &f = NewForm();
    bool shown = false;
    WhenShown<TVerifyDialog>([&](TVerifyDialog *D) {
        shown = true;
        EXPECT_TRUE(D->rbFtp->isChecked());
        EXPECT_TRUE(D->edtFtp->text().contains("ftp.example.org"));
        EXPECT_FALSE(D->rbZip->isEnabled());
        EXPECT_FALSE(D->gbBakFiles->isVisible());
        EXPECT_EQ(D->Task.FtpPar.Directory, "/backup/");
        EXPECT_EQ(D->Task.FtpPar.CaseMode, tcLower);
        EXPECT_EQ(D->cbDest->currentText(), Path("src"));
        D->bbtBack->click();
    });
    f.VerifyFTP(par, QString(), Path("src"), "Drv", false);
    EXPECT_TRUE(shown);
}

// "Verify backup ..." of a task window whose FTP backup compresses single
// files: they are examined, whatever the dialog held before.
TEST_F(VerifyDlgTest, VerifyOfACompressedFtpBackupFromTheTaskWindow)
{
    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress);
        TBackupForm form;
        form.Task.BuFtp = true;
        InitFtpParams(form.Task.FtpPar);
        form.Task.FtpPar.Host = "ftp.example.org";
        form.Task.FtpPar.Directory = "/backup";
        form.Task.cbCompress = compress;
        form.Task.ActTaskName = Path("tasks/backup.buj");
        VerifyDialog()->Task.Unpack = !compress;
        VerifyDialog()->UnpackCB->setChecked(!compress);
        bool shown = false;
        WhenShown<TVerifyDialog>([&](TVerifyDialog *D) {
            shown = true;
            EXPECT_TRUE(D->rbFtp->isChecked());
            EXPECT_EQ(D->UnpackCB->isChecked(), compress);
            D->bbtBack->click();
        });
        form.itmVerifyBackup->trigger();
        EXPECT_TRUE(shown);
    }
    SaveVerifySettings();
}

// Every control the user works with is reached by Tab; F11 tells the hint
// of the focused control.
TEST_F(VerifyDlgTest, TabReachesEveryControl)
{
    TVerifyDialog &f = NewForm();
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
    EXPECT_TRUE(chain.contains(f.bbtStart));
    f.cbSource->setFocus();
    QTest::keyClick(f.cbSource, Qt::Key_F11);
    EXPECT_TRUE(Messages.Handler.Questions.contains("Backup directory or zip archive")) << Messages.Handler.Questions.join('|').toStdString();
    f.SetEditStatus(TEditStatus::esSaved);
    f.close();
}

} // namespace
