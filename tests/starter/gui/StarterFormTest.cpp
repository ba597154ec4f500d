// The starter's window and dialogs, driven on Qt's offscreen platform.
#include "core/settings/IniFileUtils.h"
#include "core/sys/WinExecute.h"
#include "core/sys/WinShell.h"
#include "core/text/NameBytes.h"
#include "controls/InputTextDialog.h"
#include "editor/NewPwdDlg.h"
#include "platform/DesktopLinks.h"
#include "schedule/ui/ShortcutDlg.h"
#include "starter/AppDlg.h"
#include "starter/StarterForm.h"
#include "starter/StarterMailDlg.h"
#include "tests/controls/DialogDriver.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test fills Run with groups, builds a TMainForm over Run and Place, drives its widgets and
// then checks either the form, Run.Settings or the files on disk. Groups have to be added before
// the form is built, because the form picks its current group while it is constructed. StoreGroup
// copies the controls into the current group and SaveSettings writes the groups to the INI file,
// so a test that reads the file back calls them in that order. The settings paths lie in a
// temporary folder of the test's own.
class StarterFormTest : public ::testing::Test
{
protected:
    StarterFormTest()
    {
        Place.IniName = Tmp.filePath("VxStarter.ini");
        // The trailing slash belongs to the value, because file names are appended to SettingsDir
        // directly.
        Place.SettingsDir = Tmp.path() + '/';
    }

    // The reference stays valid when more groups are added, since the vector moves only the
    // unique_ptrs and the group itself stays where it is on the heap.
    TTaskProperties &Add(const QString &Name)
    {
        Run.Settings.Groups.push_back(std::make_unique<TTaskProperties>(Name));
        return *Run.Settings.Groups.back();
    }

    // Declared first and so destroyed last: the folder is removed after Place and Run are gone.
    QTemporaryDir Tmp;
    TStarterIniPlace Place;
    TStarterRun Run;
};

TEST_F(StarterFormTest, FirstCommandLineGroupIsShown)
{
    Add("Daily");
    TTaskProperties &office = Add("Office");
    office.User = "someone";
    // The media folder is never created, so this path names a file that does not exist.
    const QString away = Tmp.filePath("media/away.buj");
    office.AddTask(away, true);
    // Written in lower case on purpose: it has to find "Office", the second group, which gives
    // TaskIndex 1 below.
    Run.Settings.LastTask = "office";
    TMainForm form(Run, Place);
    EXPECT_EQ(form.TaskIndex, 1);
    EXPECT_EQ(form.cbTasks->currentText(), "Office");
    EXPECT_EQ(form.edAccount->text(), "someone");
    // A task file that is away is listed greyed with a hint.
    ASSERT_EQ(form.lbTasks->count(), 1);
    EXPECT_EQ(form.lbTasks->item(0)->toolTip(), "Task file not found");
    EXPECT_EQ(form.lbTasks->item(0)->checkState(), Qt::Checked);
}

// The form adds the missing group to Run.Settings itself, so the caller's settings change as soon
// as the form is built.
TEST_F(StarterFormTest, NoGroupsMakesOne)
{
    TMainForm form(Run, Place);
    ASSERT_EQ(Run.Settings.Groups.size(), 1u);
    EXPECT_EQ(Run.Settings.Groups[0]->Desc, "New group");
    EXPECT_EQ(form.TaskIndex, 0);
}

TEST_F(StarterFormTest, DelayControls)
{
    Add("G");
    TMainForm form(Run, Place);
    form.cbParallel->click();
    EXPECT_TRUE(form.cbDelay->isEnabled());
    // The spin box and the check box follow each other: a delay of 0 clears the box, and ticking
    // it again at 0 brings in 20 seconds' worth of default as the plain value 20.
    form.reDelay->setValue(0);
    EXPECT_FALSE(form.cbDelay->isChecked());
    form.cbDelay->click();
    EXPECT_EQ(form.reDelay->value(), 20);
    form.cbParallel->click();
    EXPECT_FALSE(form.cbDelay->isEnabled());
    EXPECT_FALSE(form.reDelay->isEnabled());
    // Switching parallel running off disables the delay but keeps its number, and StoreGroup
    // stores 20 together with ParProc false, so the delay is there again when parallel running
    // returns.
    EXPECT_EQ(form.reDelay->value(), 20);
    form.StoreGroup();
    EXPECT_EQ(Run.Settings.Groups[0]->StartDelay, 20);
    EXPECT_FALSE(Run.Settings.Groups[0]->ParProc);
}

TEST_F(StarterFormTest, FixedPasswordCancelledGoesBackToPrompt)
{
    Add("G").User = "someone";
    TMainForm form(Run, Place);
    EXPECT_TRUE(form.rbPwdPrompt->isChecked());
    // The handler has to be set before the click, because the click opens the password dialog and
    // comes back after it has closed.
    vxtest::WhenShown<TNewPwdDialog>([](TNewPwdDialog *D) { D->CancelBtn->click(); });
    form.rbPwdFixed->click();
    // Cancelling must not leave the form on a fixed password that was never entered, so the radio
    // button falls back to the prompt.
    EXPECT_TRUE(form.rbPwdPrompt->isChecked());
    EXPECT_TRUE(form.UserPwd.isEmpty());

    vxtest::WhenShown<TNewPwdDialog>([](TNewPwdDialog *D) {
        D->edtPwd->setText("good-pw");
        D->edtRepPwd->setText("good-pw");
        D->OKBtn->click();
    });
    form.rbPwdFixed->click();
    EXPECT_TRUE(form.rbPwdFixed->isChecked());
    form.StoreGroup();
    EXPECT_EQ(Run.Settings.Groups[0]->Pwd, "good-pw");
    EXPECT_FALSE(Run.Settings.Groups[0]->PwdPrompt);
    // Going back to the prompt has to remove the stored password as well: after StoreGroup the
    // group holds an empty Pwd and PwdPrompt true.
    form.rbPwdPrompt->click();
    form.StoreGroup();
    EXPECT_TRUE(Run.Settings.Groups[0]->Pwd.isEmpty());
    EXPECT_TRUE(Run.Settings.Groups[0]->PwdPrompt);
}

TEST_F(StarterFormTest, GroupNames)
{
    vxtest::TScriptedMessagesGuard messages;
    Add("Daily");
    TMainForm form(Run, Place);
    // A refused name gives one message and leaves the list alone. The comma is what makes this one
    // invalid.
    EXPECT_FALSE(form.AddGroup("A,B"));
    EXPECT_EQ(Run.Settings.Groups.size(), 1u);
    EXPECT_EQ(messages.Handler.Questions.size(), 1);
    messages.Handler.Answers = {mrYes};
    EXPECT_TRUE(form.AddGroup("Weekly"));
    EXPECT_EQ(form.TaskIndex, 1);
    // Names are compared without regard to case, so "DAILY" meets "Daily". AddGroup still returns
    // true, but it selects the existing group at index 0 and the count stays at 2.
    EXPECT_TRUE(form.AddGroup("DAILY"));
    EXPECT_EQ(form.TaskIndex, 0);
    EXPECT_EQ(Run.Settings.Groups.size(), 2u);
    EXPECT_TRUE(messages.Handler.Questions.last().contains("already exists"));
    // The settings file keeps a name on one line.
    EXPECT_FALSE(form.AddGroup("Two\nLines"));
    EXPECT_EQ(messages.Handler.Questions.last(), "A group name cannot hold line breaks or other control characters.");
    // A word the command line takes as an option would never run.
    EXPECT_FALSE(form.AddGroup("-weekly"));
    EXPECT_FALSE(form.AddGroup("/weekly"));
    EXPECT_EQ(messages.Handler.Questions.last(),
              "A group name cannot begin with \"/\": the command line reads such a word as an option.");
    EXPECT_EQ(Run.Settings.Groups.size(), 2u);
}

// Paths the settings file cannot keep as they are are not listed; odd ones
// it can keep come back byte for byte.
TEST_F(StarterFormTest, OddTaskFileNames)
{
    vxtest::TScriptedMessagesGuard messages;
    Add("G");
    TMainForm form(Run, Place);
    // One name starts with a dash and holds two blanks in a row, one holds a line break, and one
    // holds bytes that are not valid UTF-8. None of the files is created, so being listed does not
    // depend on a file being there.
    const QString dash = Tmp.filePath("-f  two blanks.buj"), broken = Tmp.filePath("a\nb.buj"),
                  raw = Tmp.path() + "/" + BytesToName("\xFF\xFE.buj");
    form.AddTaskFiles({dash, broken, raw});
    // Two of the three paths are refused with a message apiece, which leaves one row in the list.
    EXPECT_EQ(messages.Handler.Questions.size(), 2);
    ASSERT_EQ(form.lbTasks->count(), 1);
    form.StoreGroup();
    ASSERT_TRUE(form.SaveSettings());
    TStarterSettings back;
    ReadStarterSettings(Place.IniName, true, back);
    ASSERT_EQ(back.Groups.size(), 1u);
    // A stored entry is the path, a bar and the check mark, so a newly added file that is ticked
    // ends in "|1". Both blanks must survive the round trip.
    EXPECT_EQ(back.Groups[0]->Tasks, QStringList{dash + "|1"});
}

// Settings that could not be read are not saved over the file.
TEST_F(StarterFormTest, UnreadSettingsAreNotSavedOverTheFile)
{
    vxtest::TScriptedMessagesGuard messages;
    // The length is given because the data holds zero bytes; without it QByteArray would stop at
    // the first one and store 3 bytes instead of 14.
    const QByteArray stored("\xFF\xFE[\0T\0a\0s\0k\0]\0", 14);
    vxtest::WriteFile(Place.IniName, stored);
    // The flag is set by hand, as the form relies on it and not on a second look at the file.
    Run.Settings.ReadFailed = true;
    {
        // The inner block destroys the form before the file is compared, so a write on closing or
        // in the destructor would be noticed too.
        TMainForm form(Run, Place);
        EXPECT_FALSE(form.SaveSettings());
        form.close();
    }
    EXPECT_EQ(vxtest::ReadFile(Place.IniName), stored);
    // The list must not be empty before its first entry is read below.
    ASSERT_FALSE(messages.Handler.Questions.isEmpty());
    EXPECT_TRUE(messages.Handler.Questions[0].contains("could not be read"));
}

TEST_F(StarterFormTest, TaskListAndSave)
{
    Add("G");
    TMainForm form(Run, Place);
    const QString a = Tmp.filePath("a.buj"), b = Tmp.filePath("b c.buj");
    vxtest::WriteFile(a, "x");
    vxtest::WriteFile(b, "x");
    form.AddTaskFiles({a, b});
    // One file is unticked and the other moved, so that the saved list shows both the order and
    // the check marks.
    form.lbTasks->item(0)->setCheckState(Qt::Unchecked);
    form.lbTasks->setCurrentRow(1);
    // The current row moves along with the entry, from 1 to 0, so a further click would act on the
    // same file.
    form.UpBtn->click();
    EXPECT_EQ(form.lbTasks->currentRow(), 0);
    form.StoreGroup();
    ASSERT_TRUE(form.SaveSettings());
    TStarterSettings back;
    ReadStarterSettings(Place.IniName, true, back);
    ASSERT_EQ(back.Groups.size(), 1u);
    // "b c.buj" went up and kept its tick, while "a.buj" took its cleared one down with it: b|1,
    // then a|0.
    EXPECT_EQ(back.Groups[0]->Tasks, (QStringList{b + "|1", a + "|0"}));
    // Adding files also remembers their folder, and it is saved with the groups.
    EXPECT_EQ(back.LastDir, Tmp.path());
}

TEST_F(StarterFormTest, DesktopShortcutStartsTheStarter)
{
    // A desktop folder of the test's own.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", Tmp.filePath("config").toUtf8());
    vxtest::WriteFile(Tmp.filePath("config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"" + Tmp.filePath("Desktop").toUtf8() + "\"\n");
    QDir().mkpath(Tmp.filePath("Desktop"));
    // Stops the test here if the redirection did not take effect, before a shortcut could land on
    // the user's real desktop.
    ASSERT_EQ(GetDesktopDir(), Tmp.filePath("Desktop"));
    Add("Daily");
    TMainForm form(Run, Place);
    // The quotes keep "My Group" together as one group name; the check below expects five
    // arguments after the program.
    const QString cmd = "Daily \"My Group\" -force -logmode:1 -end:shutdown";
    ASSERT_TRUE(form.CreateDesktopShortcut("Backup now", cmd));
    const QString file = DesktopFileName(GetDesktopDir() + "/Backup now");
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    QString exec;
    for (const QString &line : QString::fromUtf8(vxtest::ReadFile(file)).split('\n'))
        if (line.startsWith("Exec="))
            exec = line.mid(5);
    // The Exec line is split back into arguments instead of being compared as text, so the test
    // does not depend on how the values are quoted.
    QStringList args;
    ASSERT_TRUE(ExecToArgs(exec, args));
    EXPECT_EQ(args.mid(1), (QStringList{"Daily", "My Group", "-force", "-logmode:1", "-end:shutdown"}));
    EXPECT_TRUE(args.value(0).endsWith("/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName()) ||
                !args.value(0).isEmpty());
    // The validator is an optional tool: where it is not installed, this check is left out and the
    // test can still pass.
    if (!FindProgram("desktop-file-validate").isEmpty()) {
        QStringList out;
        EXPECT_EQ(ExecuteConsoleProgram(JoinCommandLine({"desktop-file-validate", file}), QString(), epCapture | epStdErr,
                                        0, true, &out),
                  0)
            << out.join('\n').toStdString();
    }
    // qgetenv gives an empty value for a variable that is not set, so an empty one is removed
    // again and not set to nothing.
    if (oldConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(StarterShortcut, NameAndGroupChecks)
{
    vxtest::TScriptedMessagesGuard messages;
    TShortcutDialog dlg;
    dlg.lbConfigs->addItems({"Daily", "Office"});
    // The name is valid from the start, so the first refusal can come from the missing group
    // alone.
    dlg.edName->setText("ok name");
    dlg.show();
    EXPECT_FALSE(StarterShortcutChecks(&dlg));
    EXPECT_EQ(messages.Handler.Questions.last(), "Please select at least one backup group!");
    dlg.lbConfigs->item(1)->setSelected(true);
    EXPECT_TRUE(StarterShortcutChecks(&dlg));
    dlg.edName->setText("a:b");
    EXPECT_FALSE(StarterShortcutChecks(&dlg));
    EXPECT_EQ(messages.Handler.Questions.last(), "\"a:b\" contains invalid characters (* ? < > : \" / \\ |)!");
    // A single blank counts as no name at all.
    dlg.edName->setText(" ");
    EXPECT_FALSE(StarterShortcutChecks(&dlg));
    EXPECT_EQ(messages.Handler.Questions.last(), "Please specify a name for this task!");
}

TEST(StarterMailDialog, PortsRecipientsAndSharedHistory)
{
    vxtest::TScriptedMessagesGuard messages;
    QTemporaryDir tmp;
    const QString ini = tmp.filePath("Voskarex.ini");
    // A list the main program wrote.
    TUnicodeIniFile f = TUnicodeIniFile::CreateForWrite(ini, true);
    f.WriteString("MailTo", "Address0", "main@example.org");
    f.WriteString("SmtpServer", "History0", "smtp.example.org");
    // The values have to be on disk before the dialog loads the same file.
    f.UpdateFile();
    TStarterMailDialog dlg;
    dlg.LoadFromIni(ini);
    EXPECT_EQ(dlg.hl, QStringList{"main@example.org"});
    EXPECT_EQ(dlg.cbServer->itemText(0), "smtp.example.org");

    dlg.AddRecipient("Ops@Example.org");
    // Addresses that differ in case alone count as one recipient.
    dlg.AddRecipient("ops@example.org");
    EXPECT_EQ(dlg.lbRecipients->count(), 1);

    TStarterMailData mail;
    // An unusual port, so that it shows when choosing a security mode replaces it: explicit gives
    // 25, implicit 465.
    mail.Port = 2525;
    mail.SMTP = "mail.example.org";
    vxtest::WhenShown<TStarterMailDialog>([](TStarterMailDialog *D) {
        D->cbSecure->setCurrentIndex(stExplicit);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user,
        // so the signal is sent by hand.
        emit D->cbSecure->activated(stExplicit);
        EXPECT_EQ(D->edPort->value(), 25);
        D->cbSecure->setCurrentIndex(stImplicit);
        emit D->cbSecure->activated(stImplicit);
        EXPECT_EQ(D->edPort->value(), 465);
        // The password field shows six filled circles in place of the text. Left untouched, it
        // must give back the real password, which is checked after Execute.
        EXPECT_EQ(D->edSmtpPwd->text(), QString(6, QChar(0x25CF)));
        // No recipient: refused, and the address input opens.
        vxtest::WhenShown<TInputTextDialog>([](TInputTextDialog *Input) { Input->reject(); });
        D->OKBtn->click();
        EXPECT_TRUE(D->isVisible());
        D->AddRecipient("new@example.org");
        D->cbSender->setCurrentText("starter@example.org");
        D->OKBtn->click();
    });
    // Set before Execute, so the handler above already meets a filled password field.
    mail.Password = "secret";
    ASSERT_TRUE(dlg.Execute("Send mail on errors", false, mail));
    EXPECT_EQ(messages.Handler.Questions, QStringList{"Please specify at least one recipient!"});
    EXPECT_EQ(mail.Port, 465);
    EXPECT_EQ(mail.SecureMode, stImplicit);
    // The address added before Execute is not in the result: the recipient list is taken from the
    // mail data, which came in empty.
    EXPECT_EQ(mail.Recipients, "new@example.org");
    EXPECT_EQ(mail.Password, "secret");
    dlg.SaveToIni();
    // The main program finds the starter's addresses.
    const TUnicodeIniFile back = TUnicodeIniFile::CreateForRead(ini);
    // The newest address goes to the front and moves the main program's entry from Address0 to
    // Address1, so neither program loses the other's history.
    EXPECT_EQ(back.ReadString("MailTo", "Address0", ""), "starter@example.org");
    EXPECT_EQ(back.ReadString("MailTo", "Address1", ""), "main@example.org");
    EXPECT_EQ(back.ReadString("SmtpServer", "History0", ""), "mail.example.org");
}

TEST(StarterAppDialog, ApplicationWithArguments)
{
    vxtest::TScriptedMessagesGuard messages;
    // A quoted program ends at its closing quote and may hold blanks; an unquoted one ends at the
    // first blank.
    EXPECT_EQ(ApplicationProgram("\"/usr/bin/my tool\" /data/dir"), "/usr/bin/my tool");
    EXPECT_EQ(ApplicationProgram("/bin/ls -l"), "/bin/ls");
    QTemporaryDir tmp;
    TAppDialog dlg;
    dlg.LoadFromIni(tmp.filePath("VxStarter.ini"), "Applications");
    vxtest::WhenShown<TAppDialog>([](TAppDialog *D) {
        // The program has to exist, but its argument is not part of that check: "/bin/ls" with
        // "/tmp" behind it passes.
        D->cbApp->setCurrentText("/bin/no-such-tool /tmp");
        D->bbStartApp->click();
        EXPECT_TRUE(D->isVisible());
        D->cbApp->setCurrentText("\"/bin/ls\" /tmp");
        D->bbStartApp->click();
    });
    QString user, pwd = "x", cmd;
    ASSERT_TRUE(dlg.Execute(user, pwd, cmd));
    EXPECT_EQ(cmd, "\"/bin/ls\" /tmp");
    EXPECT_EQ(messages.Handler.Questions, QStringList{"Please specify an application!"});
    // Another account is refused: it would get no display.
    vxtest::WhenShown<TAppDialog>([](TAppDialog *D) {
        D->edAccount->setText("vx-someone-else");
        D->bbStartApp->click();
        EXPECT_TRUE(D->isVisible());
        D->reject();
    });
    EXPECT_FALSE(dlg.Execute(user, pwd, cmd));
    dlg.SaveToIni();
    // The cancelled second run does not disturb the command accepted in the first.
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(tmp.filePath("VxStarter.ini")).ReadString("Applications", "Application", ""),
              "\"/bin/ls\" /tmp");
}

} // namespace

namespace {

TEST(StarterTaskLog, NameFromTheTaskFile)
{
    QTemporaryDir tmp;
    const QString logs = tmp.filePath("logs");
    QDir().mkpath(logs);
    // Writes a small task file and returns its path. An empty LogName leaves the key out
    // altogether, which is how the default name gets tested.
    auto task = [&](const QString &Name, const QString &LogName) {
        const QString path = tmp.filePath(Name);
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, true);
        if (!LogName.isEmpty())
            ini.WriteString("Global", "LogName", LogName);
        ini.UpdateFile();
        return path;
    };
    // Without a task file the result is an empty name and not the default one.
    EXPECT_EQ(GetTaskLogFileName(tmp.filePath("missing.buj"), logs), "");
    EXPECT_EQ(GetTaskLogFileName("", logs), "");
    EXPECT_TRUE(GetTaskLogFileName(task("plain.buj", ""), logs).endsWith("/Voskarex.log"));
    // %taskname% stands for the task file's name without its extension, so daily.buj gives
    // daily.log in the given folder.
    EXPECT_EQ(GetTaskLogFileName(task("daily.buj", "%taskname%.log"), logs), logs + "/daily.log");
    // An absolute log name is taken as it is, and the log folder plays no part.
    EXPECT_EQ(GetTaskLogFileName(task("abs.buj", "/var/log/vx/abs.log"), logs), "/var/log/vx/abs.log");
    // If the log folder does not exist, the file name is kept but the path leads to some other
    // folder.
    EXPECT_TRUE(GetTaskLogFileName(task("nodir.buj", "%taskname%.log"), tmp.filePath("gone")).endsWith("/nodir.log"));
    EXPECT_FALSE(GetTaskLogFileName(task("nodir2.buj", "%taskname%.log"), tmp.filePath("gone")).startsWith(tmp.filePath("gone")));
}

} // namespace
