// The restore dialog driven as a user would: its settings in the program
// settings file, task files loaded and saved key for key, the reactions of
// its controls, the save that fails, new tasks from backup tasks, the start
// through the confirmation list, and the keyboard.
#include "controls/ConfirmFilesDlg.h"
#include "controls/BuFtpDlg.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/text/Translate.h"
#include "editor/BuMailDlg.h"
#include "editor/LogDlg.h"
#include "editor/RestBakDlg.h"
#include "editor/RestoreDlg.h"
#include "tests/controls/DialogDriver.h"
#include "tests/maintenance/RestoreRunFixture.h"
#include "tests/support/ScriptedMessages.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>

namespace {

using vxtest::ReadFile;
using vxtest::WhenShown;
using vxtest::WriteFile;

// Every key of Section of File, "" when the file has none.
QStringList Keys(const QString &File, const QString &Section)
{
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(File);
    QStringList keys = ini.ReadSectionValues(Section);
    keys.sort();
    return keys;
}

class RestoreDlgTest : public vxtest::RestoreRunTest
{
protected:
    void SetUp() override
    {
        RestoreRunTest::SetUp();
        Ini = Path("ini/Voskarex.ini");
    }
    void TearDown() override
    {
        Form.reset();
        RestoreRunTest::TearDown();
    }
    TRestoreDialog &NewForm()
    {
        Form = std::make_unique<TRestoreDialog>();
        Form->Init(Ini);
        return *Form;
    }
    // A task with every key set to something other than its default.
    TRestoreTask FullTask()
    {
        TRestoreTask t;
        t.Source = Path("dest");
        t.DestDir = Path("out");
        t.Origin = false;
        t.Overwrite = owAll;
        t.AgeMode = 5;
        t.TimeCount = 7;
        t.Date = Today() - 30;
        t.TaskLogName = "restore-%date%.log";
        t.ProtMode = 0x83;
        t.GzUnpack = false;
        t.ZipUnpack = true;
        t.NoDecrypt = true;
        t.DefPwd = "fixed pass";
        t.CreationTime = true;
        t.CopyPermissions = true;
        t.AllowJunctions = true;
        t.EmptyDirs = true;
        t.ResetArchive = true;
        t.SyncMode = true;
        t.SecurityCopies = true;
        t.BakSec.Selection = {TSecSelection::ssFiles};
        t.BakSec.FileSuffix = "~bak";
        t.SyncSec.Selection = {};
        t.RFilter.SetMode(fmExclude);
        t.RFilter.SetFilter("*.tmp|*.bak");
        t.DriveIdent = "Disk?";
        t.DeltaTime = 5;
        t.DstIgnore = true;
        t.FtpPar.Host = "ftp.example.org";
        t.MailMode = mmError;
        t.MailData.SMTP = "smtp.example.org";
        t.MailData.Recipients = "admin@example.org";
        t.UserAccount = "backup";
        t.UserPwd = "share pass";
        return t;
    }

    QString Ini;
    std::unique_ptr<TRestoreDialog> Form;
    vxtest::TScriptedMessagesGuard Messages;
};

TEST_F(RestoreDlgTest, SettingsFileWithoutRestoreSectionGivesTheDefaults)
{
    WriteFile(Ini, "[Other]\r\nKey=1\r\n");
    TRestoreDialog &f = NewForm();
    EXPECT_TRUE(f.rbOverOlder->isChecked());
    EXPECT_TRUE(f.rbAll->isChecked());
    EXPECT_TRUE(f.rbSingle->isChecked());
    EXPECT_TRUE(f.rbLocal->isChecked());
    EXPECT_TRUE(f.rbtSelect->isChecked());
    EXPECT_TRUE(f.GzUnPackCB->isChecked());
    for (QCheckBox *c : {f.ZipUnpackCB, f.cbDecrypt, f.cbSync, f.cbCreationTime, f.cbPerms, f.cbEmptyDirs,
                         f.cbResArchive, f.cbJunctions})
        EXPECT_FALSE(c->isChecked()) << c->objectName().toStdString();
    EXPECT_FALSE(f.gbBakFiles->Checked());
    EXPECT_EQ(f.dpDate->date(), QDate::currentDate());
    EXPECT_FALSE(f.SaveBtn->isEnabled());
    EXPECT_EQ(f.HelpTopic(), "vx-restore.html");
}

TEST_F(RestoreDlgTest, SettingsSurviveASessionWithoutEdits)
{
    WriteFile(Ini, "[Utilities]\r\nViewer=/usr/bin/less\r\n[RSource]\r\nHistory0=" + Path("dest").toUtf8()
                       + "\r\nHistory1=/mnt/old\r\n[RDestination]\r\nHistory0=" + Path("out").toUtf8()
                       + "\r\n[Restore]\r\nSource=" + Path("dest").toUtf8() + "\r\nDestDir=" + Path("out").toUtf8()
                       + "\r\nTimeCount=3\r\nOrigin=0\r\nUnCompress=3\r\nSecurityCopies=1\r\nTimespan=4\r\n");
    // The first session writes the settings in the dialog's form.
    NewForm();
    Form.reset();
    const QStringList sections = {"Restore", "RSource", "RDestination", "Utilities"};
    QMap<QString, QStringList> before;
    for (const QString &s : sections)
        before[s] = Keys(Ini, s);
    EXPECT_TRUE(before["Restore"].contains("UnCompress=3"));
    EXPECT_TRUE(before["Restore"].contains("Overwrite=1"));
    EXPECT_EQ(before["RSource"].size(), 2);
    NewForm();
    Form.reset();
    for (const QString &s : sections)
        EXPECT_EQ(Keys(Ini, s), before[s]) << s.toStdString();
}

// A task file with every key set, loaded and saved without a change, is
// the same key for key; the keys only read are dropped, other sections kept.
TEST_F(RestoreDlgTest, TaskFileRoundTrip)
{
    const QString first = Path("tasks/full.rsj"), second = Path("tasks/again.rsj");
    TRestoreTask t = FullTask();
    ASSERT_TRUE(t.SaveTask(first));
    {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(first, false);
        ini.WriteBool("Restore", "ClearDest", true);
        ini.WriteString("Restore", "SourceDir", "/old");
        ini.WriteString("Future", "Key", "kept");
        ini.UpdateFile();
    }
    TRestoreDialog &f = NewForm();
    ASSERT_TRUE(f.LoadTask(first));
    EXPECT_EQ(f.EditStatus(), TEditStatus::esSaved);
    EXPECT_TRUE(f.windowTitle().contains("full")) << f.windowTitle().toStdString();
    ASSERT_TRUE(QFile::copy(first, second));
    ASSERT_TRUE(f.SaveTask(second));
    // Passwords at rest differ on every write; what they hold is compared.
    const auto without = [](QStringList Keys) { return Keys.filter(QRegularExpression("^(?!Password=)")); };
    for (const char *s : {"Ftp", "Mail", "User", "Future"})
        EXPECT_EQ(without(Keys(second, s)), without(Keys(first, s))) << s;
    QStringList expected = without(Keys(first, "Restore"));
    expected.removeOne("ClearDest=1");
    expected.removeOne("SourceDir=/old");
    EXPECT_EQ(without(Keys(second, "Restore")), expected);
    EXPECT_EQ(Keys(second, "Restore").filter("Password=").size(), 1);
    TRestoreTask again;
    ASSERT_TRUE(again.LoadTask(second));
    EXPECT_EQ(again.DefPwd, t.DefPwd);
    EXPECT_EQ(again.UserPwd, t.UserPwd);
}

TEST_F(RestoreDlgTest, MissingOverwriteRestoresOnlyNewFiles)
{
    WriteFile(Path("tasks/short.rsj"), "[Restore]\r\nSource=" + Path("dest").toUtf8() + "\r\nDestDir="
                                           + Path("out").toUtf8() + "\r\nDate=not a date\r\n");
    TRestoreDialog &f = NewForm();
    EXPECT_TRUE(f.rbOverOlder->isChecked());
    ASSERT_TRUE(f.LoadTask(Path("tasks/short.rsj")));
    EXPECT_TRUE(f.rbOverNone->isChecked());
    EXPECT_EQ(f.dpDate->date(), QDate::currentDate());
}

// The reactions of the controls while the dialog is shown.
TEST_F(RestoreDlgTest, LayoutsAndSourceKinds)
{
    TRestoreDialog &f = NewForm();
    f.show();
    f.cbSource->setEditText(Path("dest"));
    // A zip layout without an archive asks for one; Cancel empties the source.
    f.OpenFile = [](const QString &, const QString &, const QString &) { return QString(); };
    f.rbZip->click();
    EXPECT_EQ(f.cbSource->currentText(), "");
    // One archive keeps no origin: "Selected directory".
    EXPECT_TRUE(f.rbtSelect->isChecked());
    EXPECT_FALSE(f.rbtOrigin->isVisible());
    EXPECT_FALSE(f.cbSync->isVisible());
    EXPECT_EQ(f.EditStatus(), TEditStatus::esChanged);
    f.OpenFile = [this](const QString &, const QString &, const QString &) { return Path("dest/VX.zip"); };
    f.rbFolderZip->click();
    EXPECT_EQ(f.cbSource->currentText(), Path("dest/VX.zip"));
    f.rbSingle->click();
    EXPECT_EQ(f.cbSource->currentText(), Path("dest"));
    EXPECT_TRUE(f.rbtOrigin->isVisible());
    EXPECT_TRUE(f.cbSync->isVisible());
    // "FTP server directory" resets the archive bit; back to local it does not.
    WhenShown<TFtpDialog>([](TFtpDialog *D) {
        D->cbServer->setEditText("ftp.example.org");
        D->cbUser->setEditText("backup");
        D->OKBtn->click();
    });
    f.rbFtp->click();
    EXPECT_TRUE(f.rbFtp->isChecked());
    EXPECT_TRUE(f.cbResArchive->isChecked());
    EXPECT_FALSE(f.rbZip->isEnabled());
    EXPECT_FALSE(f.gbBakFiles->isVisible());
    f.rbLocal->click();
    EXPECT_FALSE(f.cbResArchive->isChecked());
    EXPECT_TRUE(f.rbZip->isEnabled());
    f.SetEditStatus(TEditStatus::esSaved);
    f.close();
}

// "No" to saving a changed task marks it saved: a second close asks
// nothing; closing after a loaded task brings the earlier settings back.
TEST_F(RestoreDlgTest, ClosingAfterALoadedTask)
{
    ASSERT_TRUE(FullTask().SaveTask(Path("tasks/full.rsj")));
    TRestoreDialog &f = NewForm();
    f.cbDest->setEditText(Path("elsewhere"));
    f.SetEditStatus(TEditStatus::esSaved);
    f.show();
    ASSERT_TRUE(f.LoadTask(Path("tasks/full.rsj")));
    EXPECT_EQ(f.cbDest->currentText(), Path("out"));
    EXPECT_TRUE(f.cbMail->isChecked());
    f.cbEmptyDirs->click();
    Messages.Handler.Answers = {mrNo};
    f.bbtBack->click();
    EXPECT_FALSE(f.isVisible());
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(Messages.Handler.Questions[0].startsWith("Save changed task to"));
    EXPECT_EQ(f.cbDest->currentText(), Path("elsewhere"));
    EXPECT_FALSE(f.cbMail->isChecked());
    EXPECT_EQ(f.windowTitle(), "Restore files from backup");
    f.show();
    f.bbtBack->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(Messages.Handler.Questions.size(), 1);
}

// A save that fails is no save: the message, the save button stays, a Yes
// to the close question keeps the dialog open, the file is unchanged. (The
// task's folder goes away under the dialog: a write-protected folder does
// not stop a test run as root.)
TEST_F(RestoreDlgTest, FailedSaveKeepsTheChanges)
{
    MkDir("tasks/mine");
    const QString file = Path("tasks/mine/task.rsj");
    ASSERT_TRUE(FullTask().SaveTask(file));
    const QByteArray original = ReadFile(file);
    TRestoreDialog &f = NewForm();
    f.show();
    ASSERT_TRUE(f.LoadTask(file));
    ASSERT_TRUE(QDir().rename(Path("tasks/mine"), Path("tasks/moved")));
    f.cbEmptyDirs->click();
    EXPECT_TRUE(f.SaveBtn->isEnabled());
    f.SaveBtn->click();
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(Messages.Handler.Questions[0].startsWith("Error saving task \"" + file + "\"!"))
        << Messages.Handler.Questions[0].toStdString();
    EXPECT_TRUE(f.SaveBtn->isEnabled());
    Messages.Handler.Answers = {mrYes};
    f.bbtBack->click();
    EXPECT_TRUE(f.isVisible());
    ASSERT_EQ(Messages.Handler.Questions.size(), 3);
    EXPECT_TRUE(Messages.Handler.Questions[1].startsWith("Save changed task to"));
    EXPECT_TRUE(Messages.Handler.Questions[2].startsWith("Error saving task"));
    EXPECT_TRUE(f.SaveBtn->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(ReadFile(Path("tasks/moved/task.rsj")), original);
    Messages.Handler.Answers = {mrNo};
    f.bbtBack->click();
    EXPECT_FALSE(f.isVisible());
}

// New tasks from backup tasks of several methods: location, layout and
// target as the preparation gives them; closing a new task asks to save.
TEST_F(RestoreDlgTest, NewTaskFromBackupTasks)
{
    struct TCase
    {
        int Method;
        const char *Location; // relative to the test folder
        int Layout;
        bool Origin;
    } cases[] = {
        {0, "backup", rmSeparateFiles, true},
        {2, "backup", rmSeparateFiles, false},
        {4, "backup/VX.zip", rmSingleZip, false},
        {7, "", rmZipPerFolder, false},
    };
    TRestoreDialog &f = NewForm();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Method);
        const QString buj = Path("tasks/backup.buj");
        WriteFile(buj, QString("[Global]\r\nDestination=%1\r\nDestMode=%2\r\nZipName=VX\r\n[Dir000]\r\nSource=%3\r\n")
                           .arg(Path("backup"))
                           .arg(c.Method)
                           .arg(Path("src"))
                           .toUtf8());
        bool checked = false;
        WhenShown<TRestoreDialog>([&](TRestoreDialog *D) {
            checked = true;
            if (*c.Location)
                EXPECT_EQ(D->cbSource->currentText(), Path(c.Location));
            else
                EXPECT_TRUE(D->cbSource->currentText().endsWith("/VX.zip")) << D->cbSource->currentText().toStdString();
            EXPECT_EQ(D->rbZip->isChecked(), c.Layout == rmSingleZip);
            EXPECT_EQ(D->rbFolderZip->isChecked(), c.Layout == rmZipPerFolder);
            EXPECT_EQ(D->rbtOrigin->isChecked(), c.Origin);
            if (!c.Origin && c.Method == 2) {
                EXPECT_EQ(D->cbDest->currentText(), Path("src"));
            }
            EXPECT_EQ(D->EditStatus(), TEditStatus::esNew);
            Messages.Handler.Answers = {mrNo};
            D->bbtBack->click();
        });
        Messages.Handler.Questions.clear();
        EXPECT_EQ(f.RestoreDir(buj), "");
        EXPECT_TRUE(checked);
        EXPECT_EQ(Messages.Handler.Questions, QStringList{"Save restore task?"});
    }
}

// Started from the dialog, the restore shows what it found; what stays
// marked is written.
TEST_F(RestoreDlgTest, StartShowsTheConfirmationAndRestores)
{
    Write("src/sub/c.txt", "charlie");
    Backup();
    TRestoreDialog &f = NewForm();
    f.Task = Base;
    f.ToControls();
    f.show();
    bool confirmed = false;
    WhenShown<TConfirmFiles>([&confirmed](TConfirmFiles *C) {
        confirmed = true;
        C->Tree()->ToggleRow(C->Tree()->NodeOf(1), 2); // a.txt
        C->btnYes->click();
    });
    f.bbtStart->click();
    EXPECT_TRUE(confirmed);
    EXPECT_FALSE(QFileInfo::exists(Path("out/a.txt")));
    EXPECT_EQ(ReadFile(Path("out/sub/c.txt")), "charlie");
    EXPECT_EQ(ReadFile(Path("out/sub/b.txt")), "bravo bravo");
    EXPECT_TRUE(f.isEnabled());
    f.SetEditStatus(TEditStatus::esSaved);
    f.close();
}

TEST_F(RestoreDlgTest, EmptyLocationIsRefusedAtTheStart)
{
    TRestoreDialog &f = NewForm();
    f.cbSource->setEditText("");
    f.bbtStart->click();
    EXPECT_EQ(Messages.Handler.Questions, QStringList{"Please select the location from which to restore files!"});
    f.cbSource->setEditText(Path("missing"));
    f.cbDest->setEditText(Path("out"));
    f.bbtStart->click();
    EXPECT_EQ(Messages.Handler.Questions.value(1), "Could not find directory: \"" + Path("missing") + "\"");
}

// The log button opens the log settings: without the log file for a new
// task, with it for a loaded one; OK takes the level.
TEST_F(RestoreDlgTest, LogButtonOpensTheLogSettings)
{
    ASSERT_TRUE(FullTask().SaveTask(Path("tasks/full.rsj")));
    TRestoreDialog &f = NewForm();
    f.show();
    ASSERT_TRUE(f.btnLog->isEnabled());
    bool shown = false;
    WhenShown<TLogDialog>([&shown](TLogDialog *D) {
        shown = true;
        EXPECT_FALSE(D->gbLogFile->isVisible());
        D->Levels->button(llLong)->click();
        D->OKBtn->click();
    });
    f.btnLog->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(f.Task.ProtMode & 7, llLong);
    EXPECT_EQ(f.lbProt->text(), GetLogModeText(f.Task.ProtMode));
    EXPECT_EQ(f.EditStatus(), TEditStatus::esChanged);
    f.SetEditStatus(TEditStatus::esSaved);
    ASSERT_TRUE(f.LoadTask(Path("tasks/full.rsj")));
    WhenShown<TLogDialog>([](TLogDialog *D) {
        EXPECT_TRUE(D->gbLogFile->isVisible());
        D->CancelBtn->click();
    });
    f.btnLog->click();
    EXPECT_EQ(f.EditStatus(), TEditStatus::esSaved);
    f.close();
}

// "Send mail" opens the mail settings titled with the task; Cancel leaves
// the mail off.
TEST_F(RestoreDlgTest, MailBoxOpensTheMailSettings)
{
    TRestoreDialog &f = NewForm();
    f.show();
    ASSERT_TRUE(f.cbMail->isEnabled());
    QString title;
    WhenShown<TMailDialog>([&title](TMailDialog *D) {
        title = D->lbTask->text();
        D->CancelBtn->click();
    });
    f.cbMail->click();
    EXPECT_TRUE(title.contains("Restore task")) << title.toStdString();
    EXPECT_FALSE(f.cbMail->isChecked());
    EXPECT_EQ(f.Task.MailMode, mmNone);
    f.SetEditStatus(TEditStatus::esSaved);
    f.close();
}

// The security-copy button opens the restore's security-copy settings.
TEST_F(RestoreDlgTest, SecurityCopyButtonOpensItsSettings)
{
    TRestoreDialog &f = NewForm();
    f.Task.SecurityCopies = true;
    f.ToControls();
    f.show();
    ASSERT_TRUE(f.btnBakCopies->isEnabled());
    QString title;
    WhenShown<TRestBakDialog>([&title](TRestBakDialog *D) {
        title = D->windowTitle();
        D->CancelBtn->click();
    });
    f.btnBakCopies->click();
    EXPECT_EQ(title, "Take security copies into account on restore");
    EXPECT_EQ(f.EditStatus(), TEditStatus::esSaved);
    WhenShown<TRestBakDialog>([](TRestBakDialog *D) { D->OKBtn->click(); });
    f.btnBakCopies->click();
    EXPECT_EQ(f.EditStatus(), TEditStatus::esChanged);
    f.SetEditStatus(TEditStatus::esSaved);
    f.close();
}

// Every control the user works with is reached by Tab.
TEST_F(RestoreDlgTest, TabReachesEveryControl)
{
    TRestoreDialog &f = NewForm();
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
    EXPECT_TRUE(chain.contains(f.cbSource));
    f.SetEditStatus(TEditStatus::esSaved);
    f.close();
}

} // namespace

namespace {

// The note under "Source directory" wraps: each of its lines shows, in
// English and in the longer German.
TEST_F(RestoreDlgTest, SourceFolderNoteShowsWhole)
{
    for (const char *Lang : {"en", "de"}) {
        SCOPED_TRACE(Lang);
        SetTranslationLanguage(Lang);
        TRestoreDialog &f = NewForm();
        f.Task.Source = Path("dest");
        f.Task.RestMode = rmSeparateFiles;
        f.Task.Origin = true;
        f.ToControls();
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        QApplication::processEvents();
        ASSERT_TRUE(f.laOrigin->isVisible());
        const int lines = f.laOrigin->text().count('\n') + 1;
        EXPECT_GE(f.laOrigin->height(), f.laOrigin->heightForWidth(f.laOrigin->width()));
        EXPECT_GT(f.laOrigin->heightForWidth(f.laOrigin->width()), lines * f.laOrigin->fontMetrics().lineSpacing() - 1);
        f.close();
    }
    SetTranslationLanguage("en");
}

} // namespace
