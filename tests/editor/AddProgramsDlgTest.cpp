/*
 * Tests how the programs to run before and after a backup are quoted, edited, stored and
 * remembered. The first test calls the plain functions for quoting and history entries; the others
 * drive the real dialog. There an action is queued, the dialog opens and blocks, the action works
 * the controls and closes it, and the test then compares the programs handed back. Switches and
 * time-out of a program share one number, Wait, so many checks ask which of its bits changed. The
 * settings file name and the message handler are global and are redirected for each dialog test.
 */
#include "core/seams/MsgDialogs.h"
#include "core/settings/BuConsts.h"
#include "core/settings/ListUtils.h"
#include "core/sys/WinExecute.h"
#include "editor/AddProgramsDlg.h"
#include "engine/task/BuTaskSettings.h"
#include "engine/task/TaskGlobalKeys.h"
#include "tests/controls/DialogDriver.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

const QPoint Pos(30, 30);

TEST(AddProgramsRules, QuotingOfPathsAndHistoryEntries)
{
    struct Case
    {
        QString Path, Quoted;
    };
    // A path is put in quotes when it holds a blank, a quote of either kind or a backslash. Inside
    // them a double quote and a backslash get a backslash in front, so /opt/back\slash is written
    // with two.
    for (const Case &c : {Case{"/usr/bin/tool", "/usr/bin/tool"}, Case{"/opt/My Tools/tool.sh", "\"/opt/My Tools/tool.sh\""},
                          Case{"/opt/it's/tool", "\"/opt/it's/tool\""}, Case{"/opt/a\"b c", "\"/opt/a\\\"b c\""},
                          Case{"/opt/back\\slash", "\"/opt/back\\\\slash\""}}) {
        SCOPED_TRACE(c.Path.toStdString());
        EXPECT_EQ(QuoteProgramPath(c.Path), c.Quoted);
        // Every quoted path is one word again, and goes into the history bare.
        EXPECT_EQ(SplitCommandLine(c.Quoted), QStringList{c.Path});
        EXPECT_EQ(CommandHistoryEntry(c.Quoted), c.Path);
    }
    // A command loses its quotes only when it is one quoted word as a whole. These stay as they
    // are: options follow, several pieces are joined, a quote is left open, or the text is empty.
    // The third begins and ends with a quote and still is not one word.
    for (const char *kept : {"tool -x", "\"/a b/t\" -x", "\"a\"b\"c\"", "'a b'/c", "\"open", "\"", ""}) {
        SCOPED_TRACE(kept);
        EXPECT_EQ(CommandHistoryEntry(kept), kept);
    }
    EXPECT_EQ(CommandHistoryEntry("'/a b/t'"), "/a b/t");

    // The way back from the history, where a blank may belong to the path or begin the options.
    // Post selects the rules for the program after the backup, which differ from those for the one
    // before.
    struct HistoryCase
    {
        QString Entry;
        bool Post;
        QString Command;
    };
    // Quotes are added where the blank clearly belongs to the path; doubtful entries stay as
    // typed. In "after.sh -v" the part after the dot is "sh -v", and its blank speaks for options.
    const HistoryCase history[] = {
        {"/opt/My Tools/tool.exe", false, "\"/opt/My Tools/tool.exe\""},
        {"/opt/tools/tool.exe -x", false, "/opt/tools/tool.exe -x"},
        {"/opt/my-tools/run it.sh", false, "/opt/my-tools/run it.sh"}, // a "-": options
        {"/opt/a.b/run it.sh", false, "/opt/a.b/run it.sh"},           // two dots
        {"/opt/tools/tool", false, "/opt/tools/tool"},                 // no blank
        {"\"/opt/My Tools/tool.exe\" -x", false, "\"/opt/My Tools/tool.exe\" -x"},
        {"/opt/My Tools/after.sh", true, "\"/opt/My Tools/after.sh\""},
        {"/opt/tools/after.sh -v", true, "/opt/tools/after.sh -v"},   // extension holds a blank
        {"/opt/My Tools/after", true, "/opt/My Tools/after"},         // no extension
    };
    for (const HistoryCase &c : history) {
        SCOPED_TRACE(c.Entry.toStdString());
        EXPECT_EQ(CommandFromHistory(c.Entry, c.Post), c.Command);
    }

    // An empty result means the quotes are in order; otherwise the text is the complaint.
    EXPECT_TRUE(CheckCommandQuotes("\"/opt/a b/t\" -x 'y z'").isEmpty());
    EXPECT_FALSE(CheckCommandQuotes("\"/opt/a b/t -x").isEmpty());
    EXPECT_FALSE(CheckCommandQuotes("t -x 'y z").isEmpty());
}

class AddProgramsDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMessageHandler(&Messages);
        // The dialog keeps its histories in the file named by this global, so it is pointed into
        // the temporary directory and put back in TearDown.
        SavedIni = IniName;
        IniName = Dir.filePath("Voskarex.ini");
    }
    void TearDown() override
    {
        IniName = SavedIni;
        SetMessageHandler(nullptr);
    }
    static TExternalProg Prog(const QString &Command, int ErrorLevel, int Wait)
    {
        TExternalProg p;
        p.Command = Command;
        p.ErrorLevel = ErrorLevel;
        p.Wait = Wait;
        return p;
    }
    // Opens the dialog and returns true after OK and false after Cancel. Action is queued first
    // because EditExternalPrograms blocks until the dialog closes, so Action must end by closing
    // it. Pre, Post and Encrypt carry the values in and, after OK, out again.
    bool Edit(std::function<void(TAddProgramsDialog *)> Action, TExternalProg &Pre, TExternalProg &Post,
              int &Encrypt)
    {
        WhenShown<TAddProgramsDialog>(std::move(Action));
        return EditExternalPrograms(Dir.path(), Pre, Post, Encrypt, Pos);
    }
    QStringList Texts() const
    {
        QStringList texts;
        for (const TMessageRecord &r : Messages.Records())
            texts << r.Text;
        return texts;
    }

    QTemporaryDir Dir;
    QString SavedIni;
    THeadlessMessageHandler Messages;
};

TEST_F(AddProgramsDlgTest, WaitWordFromTheControls)
{
    // After the backup: 30 s, console output, ask for administrator.
    TExternalProg pre = Prog("", 1, 0), post = Prog("", 1, 0);
    int encrypt = -1;
    ASSERT_TRUE(Edit(
        [](TAddProgramsDialog *d) {
            d->Post.gbProg->setChecked(true);
            d->Post.edCmdList->setEditText("/usr/bin/true --after");
            d->Post.rbWt->click();
            d->Post.reTm->SetValue(30);
            d->Post.cbConsole->setChecked(true);
            d->Post.cbAdmin->setChecked(true);
            d->cbError->setChecked(true);
            d->OKBtn->click();
        },
        pre, post, encrypt));
    // 0xB01E splits into 0x01E, the 30 seconds, and 0xB000, three bits for the ticked switches:
    // enabled, console and administrator.
    EXPECT_EQ(post.Wait, 0xB01E);
    EXPECT_EQ(post.Command, "/usr/bin/true --after");
    EXPECT_EQ(post.ErrorLevel, PostCondCanceled | PostCondError);
    EXPECT_EQ(pre.Wait, 0); // empty: stays off
    EXPECT_EQ(encrypt, -1);

    // Unticking keeps the command and every other switch; ticking again
    // gives the same word back.
    post.Wait |= ExtProgIgnoreTimeout;
    // Now includes a switch that the actions here do not touch, so the two rounds below also show
    // that it is carried through.
    const int ticked = post.Wait;
    ASSERT_TRUE(Edit(
        [](TAddProgramsDialog *d) {
            d->Post.gbProg->setChecked(false);
            d->OKBtn->click();
        },
        pre, post, encrypt));
    EXPECT_EQ(post.Wait, ticked & ~ExtProgEnabled);
    EXPECT_EQ(post.Command, "/usr/bin/true --after");
    ASSERT_TRUE(Edit(
        [](TAddProgramsDialog *d) {
            d->Post.gbProg->setChecked(true);
            d->OKBtn->click();
        },
        pre, post, encrypt));
    EXPECT_EQ(post.Wait, ticked);

    // "Wait until program terminates" stores 0 whatever the edit holds.
    ASSERT_TRUE(Edit(
        [](TAddProgramsDialog *d) {
            // 77 is put in first and the mode changed afterwards, so a number left in the edit
            // would show up in the time-out bits.
            d->Post.reTm->SetValue(77);
            d->Post.rbWp->click();
            d->OKBtn->click();
        },
        pre, post, encrypt));
    EXPECT_EQ(post.Wait & ExtProgTimeoutMask, 0);
    EXPECT_EQ(post.Wait & ~ExtProgTimeoutMask, ticked & ~ExtProgTimeoutMask);
}

TEST_F(AddProgramsDlgTest, OpensOnTheStoredSettingsAndCancelKeepsThem)
{
    // Bits the dialog does not show (above the word, above the conditions) stay.
    const TExternalProg pre0 = Prog("\"/opt/My Tools/pre.sh\" -q", 7, 0x10000 | ExtProgEnabled | ExtProgIgnoreTimeout | 120);
    // 0x100 is the extra bit here, as 0x10000 is in pre0. ExtProgEnabled is missing, so this group
    // opens unticked while its other settings must survive.
    const TExternalProg post0 = Prog("/usr/bin/env", 0x100 | PostCondIdle | PostIgnoreErrorLevel, ExtProgShowConsole);
    TExternalProg pre = pre0, post = post0;
    int encrypt = 1;
    QStringList seen;
    ASSERT_TRUE(Edit(
        [&seen](TAddProgramsDialog *d) {
            // The controls exist only while the dialog is open, so their states are noted as text,
            // "1" for true, and compared afterwards.
            seen << d->Pre.edCmdList->currentText() << QString::number(d->Pre.gbProg->isChecked())
                 << QString::number(d->Pre.rbWt->isChecked()) << QString::number(d->Pre.reTm->Value())
                 << QString::number(d->Pre.reTm->isEnabled()) << QString::number(d->reErrorLevel->Value())
                 << QString::number(d->Post.gbProg->isChecked()) << QString::number(d->Post.rbWp->isChecked())
                 << QString::number(d->Post.reTm->isEnabled()) << QString::number(d->cbIdle->isChecked())
                 << QString::number(d->cbEncrypt->isVisible()) << QString::number(d->cbEncrypt->isChecked());
            d->OKBtn->click();
        },
        pre, post, encrypt));
    // In order: the first program is on with a time-out of 120 and error level 7; the second is
    // off, waits for the program's end with its time edit disabled, and has the idle condition;
    // the encryption box is shown and ticked.
    EXPECT_EQ(seen, QStringList({"\"/opt/My Tools/pre.sh\" -q", "1", "1", "120", "1", "7", "0", "1", "0", "1", "1", "1"}));
    EXPECT_EQ(pre.Command, pre0.Command);
    EXPECT_EQ(pre.Wait, pre0.Wait);
    EXPECT_EQ(pre.ErrorLevel, 7);
    EXPECT_EQ(post.Command, post0.Command);
    EXPECT_EQ(post.Wait, post0.Wait); // unticked with an unticked group: no console check
    EXPECT_EQ(post.ErrorLevel, post0.ErrorLevel);
    EXPECT_EQ(encrypt, 1);

    // The action changes three controls before Cancel, and none of that may reach the variables.
    ASSERT_FALSE(Edit(
        [](TAddProgramsDialog *d) {
            d->Pre.edCmdList->setEditText("other");
            d->Pre.gbProg->setChecked(false);
            d->cbEncrypt->setChecked(false);
            d->CancelBtn->click();
        },
        pre, post, encrypt));
    EXPECT_EQ(pre.Command, pre0.Command);
    EXPECT_EQ(pre.Wait, pre0.Wait);
    EXPECT_EQ(encrypt, 1);

    ASSERT_TRUE(Edit(
        [](TAddProgramsDialog *d) {
            d->cbEncrypt->setChecked(false);
            d->OKBtn->click();
        },
        pre, post, encrypt));
    EXPECT_EQ(encrypt, 0);

    // Without the encryption argument the box is never shown.
    bool visible = true;
    // Queued directly, since Edit passes an encryption value. The flag starts as true, so an
    // action that does not run fails the test.
    WhenShown<TAddProgramsDialog>([&visible](TAddProgramsDialog *d) {
        visible = d->cbEncrypt->isVisible();
        d->OKBtn->click();
    });
    TAddProgramsDialog form;
    EXPECT_TRUE(form.Execute(Pos, Dir.path(), pre, post));
    EXPECT_FALSE(visible);
}

TEST_F(AddProgramsDlgTest, TaskKeysComeBackKeyForKey)
{
    TBuTaskSettings task;
    task.BuPreCmd = Prog("\"/opt/My Tools/pre.sh\" -q", 3, ExtProgEnabled | ExtProgAskAdmin | 45);
    task.BuPostCmd = Prog("/usr/bin/logger \"done\"", PostCondError | PostIgnoreErrorLevel,
                          ExtProgShowConsole | ExtProgIgnoreTimeout);
    TUnicodeIniFile written = TUnicodeIniFile::CreateForWrite(Dir.filePath("a.buj"), true);
    WriteGlobalKeys(task, written, true);
    TBuTaskSettings read;
    ReadGlobalKeys(read, written);
    // Goes through an int because Edit takes a reference to one.
    int encrypt = read.CmdEnc;
    ASSERT_TRUE(Edit([](TAddProgramsDialog *d) { d->OKBtn->click(); }, read.BuPreCmd, read.BuPostCmd, encrypt));
    read.CmdEnc = encrypt;
    TUnicodeIniFile again = TUnicodeIniFile::CreateForWrite(Dir.filePath("b.buj"), true);
    WriteGlobalKeys(read, again, true);
    // Compares the whole section, so a key that the dialog changed, added or dropped is found
    // without being named here.
    EXPECT_EQ(again.ReadSectionValues(TaskGlobalSection), written.ReadSectionValues(TaskGlobalSection));
    EXPECT_EQ(read.BuPostCmd.Wait, ExtProgShowConsole | ExtProgIgnoreTimeout);
    // In the stored command "#" stands in place of the double quote.
    EXPECT_EQ(again.ReadString(TaskGlobalSection, "PreCommand", ""), "#/opt/My Tools/pre.sh# -q");
}

TEST_F(AddProgramsDlgTest, BadInputIsRefusedOrMended)
{
    TExternalProg pre = Prog("", 1, 0), post = Prog("/bin/true", 1, ExtProgEnabled);
    int encrypt = -1;
    QStringList texts;
    // Presses OK three times in one dialog. The first two are refused and leave it open, so the
    // action can mend the input and go on; the third closes it.
    ASSERT_TRUE(Edit(
        [this, &texts](TAddProgramsDialog *d) {
            // A ticked group with an empty command: the box clears.
            d->Pre.gbProg->setChecked(true);
            d->Pre.edCmdList->setEditText("   ");
            // A quote left open is told at once, not when the backup runs.
            d->Post.edCmdList->setEditText("\"/opt/My Tools/after.sh -v");
            d->OKBtn->click();
            // Notes the message and the control that got the focus, two texts for each refusal and
            // four in all.
            texts << Texts() << d->focusWidget()->objectName();
            // Without this the first message would be noted again after the second OK.
            Messages.ClearRecords();
            d->Post.edCmdList->setEditText("\"/opt/My Tools/after.sh\" -v");
            // A time-out above the range.
            d->Post.rbWt->click();
            d->Post.reTm->setText("5000");
            d->OKBtn->click();
            texts << Texts() << d->focusWidget()->objectName();
            Messages.ClearRecords();
            // The upper end of the range itself is accepted.
            d->Post.reTm->setText("3600");
            d->OKBtn->click();
        },
        pre, post, encrypt));
    ASSERT_EQ(texts.size(), 4);
    EXPECT_TRUE(texts[0].contains("\"/opt/My Tools/after.sh -v")) << texts[0].toStdString();
    EXPECT_EQ(texts[1], "edPostCmdList");
    EXPECT_EQ(texts[2], "Range check error (1 .. 3600)");
    EXPECT_EQ(texts[3], "rePostTm");
    // Blanks alone count as an empty command: the group is switched off without a message.
    EXPECT_EQ(pre.Wait & ExtProgEnabled, 0);
    EXPECT_EQ(post.Wait, ExtProgEnabled | 3600);
    EXPECT_EQ(SplitCommandLine(post.Command), QStringList({"/opt/My Tools/after.sh", "-v"}));
}

TEST_F(AddProgramsDlgTest, ChosenProgramsAreQuotedAndKeptInTheHistories)
{
    const QString folder = Dir.filePath("My Tools");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Both folder and file name hold a blank, so the chosen path is useless as a command unless it
    // is quoted.
    const QString tool = folder + "/backup tool";
    QFile f(tool);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner);

    TExternalProg pre = Prog("", 1, 0), post = Prog("", 1, 0);
    int encrypt = -1;
    ASSERT_TRUE(Edit(
        [tool](TAddProgramsDialog *d) {
            d->Pre.gbProg->setChecked(true);
            // The file dialog opens from within the first dialog and blocks as well, so its action
            // is queued before the button is clicked.
            WhenShown<QFileDialog>([tool](QFileDialog *f) {
                f->selectFile(tool);
                QMetaObject::invokeMethod(f, "accept");
            });
            d->Pre.CommandBtn->click();
            d->OKBtn->click();
        },
        pre, post, encrypt));
    EXPECT_EQ(SplitCommandLine(pre.Command), QStringList{tool});
    EXPECT_TRUE(pre.Command.startsWith('"'));
    EXPECT_EQ(pre.Wait, ExtProgEnabled | ExtProgShowConsole); // a script: no window of its own

    // The history holds the bare path; chosen from the list it is quoted again.
    QStringList history;
    // The history is written on OK, into the redirected settings file.
    LoadHistoryFileEx(IniName, "PreCommands", "History", history, 15, false);
    EXPECT_EQ(history, QStringList{tool});
    // Adds two entries behind the one just stored. They are held in memory until UpdateFile writes
    // them, which must happen before the next dialog reads the file.
    TMemIniFile ini(IniName);
    ini.WriteString("PreCommands", "History1", "/opt/My Tools/tool.sh");
    ini.WriteString("PreCommands", "History2", "/opt/tools/tool.sh -x");
    ini.UpdateFile();
    QStringList chosen;
    ASSERT_TRUE(Edit(
        [&chosen](TAddProgramsDialog *d) {
            // Entry 0 is the program chosen before, so the loop starts with the added ones.
            for (int i = 1; i < d->Pre.edCmdList->count(); ++i) {
                d->Pre.edCmdList->setCurrentIndex(i);
                // Qt sends this signal when a user picks an entry, not on setCurrentIndex, so it
                // is sent by hand.
                emit d->Pre.edCmdList->activated(i);
                chosen << d->Pre.edCmdList->currentText();
            }
            d->OKBtn->click();
        },
        pre, post, encrypt));
    EXPECT_EQ(chosen, QStringList({"\"/opt/My Tools/tool.sh\"", "/opt/tools/tool.sh -x"}));
    EXPECT_EQ(pre.Command, "/opt/tools/tool.sh -x");
    history.clear();
    LoadHistoryFileEx(IniName, "PreCommands", "History", history, 15, false);
    // The command used last moves to the front instead of appearing twice, and the other two keep
    // their order behind it.
    EXPECT_EQ(history, QStringList({"/opt/tools/tool.sh -x", tool, "/opt/My Tools/tool.sh"}));
}

} // namespace
