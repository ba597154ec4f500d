/*
 * Drives a TOptionsPage and checks how its option pages, switches and buttons move values between
 * the widgets and a TBuTask. Option pages follow one path: ShowOptionPage or a row of lbOptions
 * loads the widgets from the task, an edit enables btnApply, and a click there stores the values
 * or refuses them. The synchronisation, mail and program switches act on the task at once, some
 * after a question or a dialog. Dialogs are replaced by seams that count their calls in
 * DialogCount, while messages and password prompts are scripted. The log tests also redirect the
 * global log folder to a temporary one.
 */
#include "editor/OptionsPage.h"
#include "editor/PwdChecks.h"

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "core/seams/SecretPrompt.h"
#include "core/settings/LogMode.h"
#include "engine/task/BuTask.h"
#include "schedule/AutoTask.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Page is built on Task and Glyphs, so these stand before it. MailOk, MailAnswer and ProgramsOk
// are the outcomes the replaced dialogs report; they start as "cancelled".
class OptionsPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetSecretPrompt(&Prompt);
        Facts.TargetType = fsExt4;
        Facts.DirCount = 1;
        Facts.TrashAvailable = true;
        Page.Seams.Facts = [this] { return Facts; };
        // As the task window does: marked changed, the rule shown again.
        Page.Seams.Changed = [this] {
            ++ChangedCount;
            Task.SetEditStatus(TEditStatus::esChanged);
            Page.ShowStates(UpdateOptionStates(Task, Facts));
        };
        Page.Seams.PageShown = [] { return true; };
        // Mode is overwritten even when the result is false, so a page that took the mode over
        // after Cancel would be caught.
        Page.Seams.EditMail = [this](TMailData &, TMailMode &Mode) {
            ++DialogCount;
            Mode = MailAnswer;
            return MailOk;
        };
        // The command changes only on success, like a dialog that hands back its fields on OK.
        Page.Seams.EditPrograms = [this](TExternalProg &Pre, TExternalProg &, int &) {
            ++DialogCount;
            if (ProgramsOk)
                Pre.Command = QStringLiteral("/bin/true");
            return ProgramsOk;
        };
        // The comma expression counts the call and then returns true, so this dialog is confirmed
        // each time it opens.
        Page.Seams.EditBakSec = [this](TSecSettings &) { return ++DialogCount, true; };
        Page.Seams.EditSyncSec = [this](TSecSettings &) { return ++DialogCount, true; };
        // Runs after the seams are set, as showing the task may call them.
        Page.ShowTask();
        Page.ShowStates(UpdateOptionStates(Task, Facts));
    }
    void TearDown() override { SetSecretPrompt(nullptr); }

    vxtest::TScriptedMessagesGuard Messages;
    vxtest::TScriptedPrompt Prompt;
    TBuTask Task;
    TSVGIconImageList Glyphs{{QStringLiteral("edit")}, 24, nullptr};
    TOptionsPage Page{Task, &Glyphs, nullptr};
    TTaskOptionFacts Facts;
    int ChangedCount = 0;
    int DialogCount = 0;
    bool MailOk = false;
    TMailMode MailAnswer = mmAlways;
    bool ProgramsOk = false;
};

// Every "Miscellaneous" page: an edit is dropped by leaving the page and
// stored by "Apply changes".
TEST_F(OptionsPageTest, PagesAreWrittenOnlyByApply)
{
    // Edit works the widgets as a user would, and Applied tells whether the result has reached the
    // task. Each test case must start from a task for which Applied is false.
    struct Case
    {
        TOptionPage Index;
        std::function<void(TOptionsPage &)> Edit;
        std::function<bool(const TBuTask &)> Applied;
    };
    // Widget and task differ in form for some pages. The description's two lines become comma text
    // that splits back into "one" and "two, three", comma included. The buffer box counts in KiB,
    // so 2048 is stored as 2048 * 1024 = 2097152 bytes. Unticking cbUseCache sets the inverse flag
    // NoWriteCache. A timeout of 0 leaves TimeOutMax at 5.
    const Case cases[] = {
        {opDesc, [](TOptionsPage &P) { P.meDesc->setPlainText(QStringLiteral("one\ntwo, three")); },
         [](const TBuTask &T) { return SplitCommaText(T.TaskNote) == QStringList{"one", "two, three"}; }},
        {opFilenames, [](TOptionsPage &P) { P.rbChgUpper->click(); P.rbRepl->click(); P.edReplChar->setText("_"); },
         [](const TBuTask &T) { return T.FnMode == tcUpper && T.ReplMode == cpSimple && T.ReplChar == QLatin1Char('_'); }},
        {opBuffer, [](TOptionsPage &P) { P.reBuffer->setValue(2048); P.cbUseCache->click(); },
         [](const TBuTask &T) { return T.TaskBufferSize == 2048 * 1024 && T.NoWriteCache; }},
        {opTimeout, [](TOptionsPage &P) { P.reTimeout->setValue(0); },
         [](const TBuTask &T) { return T.CopyTimeout == 0 && T.TimeOutMax == 5; }},
        {opPriority, [](TOptionsPage &P) { P.rbPriority[4]->click(); P.cbReduceLoad->click(); },
         [](const TBuTask &T) { return T.TaskPriority == tpHighest && !T.FullSpeed; }},
        {opSpeed, [](TOptionsPage &P) { P.reSpeed->setValue(500); }, [](const TBuTask &T) { return T.MaxRate == 500; }},
        {opTimestamp, [](TOptionsPage &P) { P.cbTimestamp->click(); }, [](const TBuTask &T) { return T.WriteTsFile; }},
        {opSkip, [](TOptionsPage &P) { P.cbSkipDir->click(); }, [](const TBuTask &T) { return T.SkipDir; }},
        {opScanDirs, [](TOptionsPage &P) { P.cbScanDirs->click(); }, [](const TBuTask &T) { return T.ScanDirs; }},
        {opDisplay, [](TOptionsPage &P) { P.cbNoDisplay->click(); P.cbErrorList->click(); },
         [](const TBuTask &T) { return T.DisplayOff && T.ShowErrors && (T.TaskProtMode & LogErrorSummary); }},
        {opMedia, [](TOptionsPage &P) { P.cbNoVolume->click(); }, [](const TBuTask &T) { return T.NoVolCheck; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.Index));
        // The rows of lbOptions stand in the order of TOptionPage, so the enum value serves as the
        // row.
        Page.lbOptions->setCurrentRow(c.Index);
        EXPECT_FALSE(Page.btnApply->isEnabled());
        c.Edit(Page);
        EXPECT_TRUE(Page.btnApply->isEnabled());
        // Any other row will do for leaving the page; opDesc itself needs opSecurity, since
        // choosing the current row again would not leave it.
        Page.lbOptions->setCurrentRow(c.Index == opDesc ? opSecurity : opDesc);
        EXPECT_FALSE(c.Applied(Task)) << "an edit left without Apply reached the task";
        Page.lbOptions->setCurrentRow(c.Index);
        // The edit is made a second time because the first was dropped. Most edits click a check
        // box, so if the page had kept the first one, this click would undo it and Applied would
        // fail.
        c.Edit(Page);
        // Taken after the edit, so that the rise checked below comes from Apply and not from
        // moving between pages.
        const int changed = ChangedCount;
        Page.btnApply->click();
        EXPECT_TRUE(c.Applied(Task));
        EXPECT_GT(ChangedCount, changed);
        EXPECT_FALSE(Page.btnApply->isEnabled());
    }
}

TEST_F(OptionsPageTest, PriorityShownByTheMapping)
{
    // The second number is the index in rbPriority. tpIdle and tpTimeCritical have no button of
    // their own and are shown as item 0, the one for tpNormal.
    const std::pair<int, int> cases[] = {{tpNormal, 0}, {tpLowest, 1}, {tpLower, 2}, {tpHigher, 3},
                                         {tpHighest, 4}, {tpIdle, 0},   {tpTimeCritical, 0}};
    for (const auto &[priority, item] : cases) {
        SCOPED_TRACE(priority);
        Task.TaskPriority = priority;
        // Loads the page from the task again, which is what makes the value set directly above
        // appear.
        Page.ShowOptionPage(opPriority);
        EXPECT_TRUE(Page.rbPriority[item]->isChecked());
    }
}

TEST_F(OptionsPageTest, TaskPassword)
{
    // Old is the password already stored, Entry and Confirm are typed on the page, and Typed is
    // the reply to the prompt for the current password.
    struct Case
    {
        const char *Old, *Entry, *Confirm, *Typed;
        const char *Stored;  // TaskPwd afterwards
        const char *Message; // "" none
        bool Asked;
    };
    // The current password is asked for only when one exists and the entry differs from it: "" to
    // "abc" and "old" to "old" pass without a prompt. Emptying both fields removes the password
    // and counts as a change, so it needs "old" as well. An empty reply is refused just like a
    // wrong one. Differing entries are reported and nothing is stored.
    const Case cases[] = {
        {"", "abc", "abc", "", "abc", "", false},
        {"", "abc", "abd", "", "", "Passwords do not match!", false},
        {"old", "old", "old", "", "old", "", false},
        {"old", "new", "new", "old", "new", "", true},
        {"old", "new", "new", "wrong", "old", "Unauthorized attempt to change the password!", true},
        {"old", "new", "new", "", "old", "Unauthorized attempt to change the password!", true},
        {"old", "", "", "old", "", "", true},
        {"old", "", "", "", "old", "Unauthorized attempt to change the password!", true},
        // 8-bit text as every task password: "€" is 0x80 there, "ł" has no byte.
        {"", "pass€", "pass€", "", "pass\x80", "", false},
        {"", "łódź", "łódź", "", "", "REFUSED", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Old) + "/" + c.Entry + "/" + c.Confirm + "/" + c.Typed);
        Task.TaskPwd = c.Old;
        Page.ShowOptionPage(opSecurity);
        EXPECT_EQ(Page.edTaskPwd->echoMode(), QLineEdit::Password);
        Page.edTaskPwd->setText(c.Entry);
        Page.edConfPwd->setText(c.Confirm);
        // QLineEdit sends textEdited for typing but not for setText, so the signal is emitted by
        // hand to count as an edit.
        emit Page.edConfPwd->textEdited(c.Confirm);
        Messages.Handler.Questions.clear();
        Prompt.Asked.clear();
        Prompt.Answer = c.Typed;
        Page.btnApply->click();
        EXPECT_EQ(Task.TaskPwd, QByteArray(c.Stored));
        // "REFUSED" is a marker in the table; the text itself comes from the function, so a change
        // of wording does not break the test.
        const QString message = QString(c.Message) == "REFUSED" ? AnsiPasswordRefusedText() : QString(c.Message);
        // With no message the joined list is an empty string, which matches the "" in the table.
        EXPECT_EQ(Messages.Handler.Questions.join(""), message);
        EXPECT_EQ(!Prompt.Asked.isEmpty(), c.Asked);
        // Apply stays for another try after a refusal.
        EXPECT_EQ(Page.btnApply->isEnabled(), *c.Message != 0);
    }
}

TEST_F(OptionsPageTest, JunctionsAndBuffer)
{
    Task.IgnoreJunctions = false;
    Task.UseJunctions = Task.FollowJunctions = true;
    Page.ShowOptionPage(opJunction);
    EXPECT_TRUE(Page.cbFollowJunction->isEnabled());
    Page.cbIgnoreJunctions->click();
    // setChecked works on a disabled box too, so the page has a ticked cbJunctions at Apply and
    // must still store it as false, because ignoring junctions outranks using them.
    Page.cbJunctions->setChecked(true); // whatever it shows
    Page.btnApply->click();
    EXPECT_TRUE(Task.IgnoreJunctions);
    EXPECT_FALSE(Task.UseJunctions);
    EXPECT_FALSE(Task.FollowJunctions);

    Task.BuFtp = true;
    // 64 MiB is 65536 in the box's KiB, above the FTP limit of 16384, so the page shows the limit
    // instead.
    Task.TaskBufferSize = 64 * 1024 * 1024;
    Page.ShowOptionPage(opBuffer);
    EXPECT_EQ(Page.reBuffer->value(), 16384);
    EXPECT_FALSE(Page.cbUseCache->isVisibleTo(&Page));
    // The limit also holds for new input: 20000 is cut to 16384 by the box itself, before Apply is
    // involved.
    Page.reBuffer->setValue(20000);
    EXPECT_EQ(Page.reBuffer->value(), 16384);
}

TEST_F(OptionsPageTest, Synchronisation)
{
    // "No" to the long question leaves synchronisation off.
    Messages.Handler.Answers = {mrNo};
    // The signal is emitted by hand, because setting the index of a QComboBox in code does not
    // send activated.
    emit Page.cbSync->activated(SyncModeAll);
    EXPECT_EQ(Task.SyncMode, SyncModeOff);
    EXPECT_EQ(Page.cbSync->currentIndex(), SyncModeOff);
    // Fatal on failure, since the next line reads the first entry.
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(Messages.Handler.Questions[0].startsWith("Enabling synchronization will delete files"));

    Messages.Handler.Answers = {mrYes};
    emit Page.cbSync->activated(SyncModeAll);
    EXPECT_EQ(Task.SyncMode, SyncModeAll);
    EXPECT_TRUE(Page.rbSyncBefore->isEnabled());
    EXPECT_TRUE(Page.KeepSyncCB->isEnabled());
    EXPECT_TRUE(Page.cbSyncRecycle->isEnabled());

    // Security copies on synchronisation rule out the trash.
    Page.KeepSyncCB->click();
    EXPECT_TRUE(Task.KeepSyncCB);
    EXPECT_FALSE(Page.cbSyncRecycle->isEnabled());
    EXPECT_TRUE(Page.SyncNameBtn->isEnabled());
    Page.SyncNameBtn->click();
    // The replaced security-copy dialog is the only one opened so far in this test, hence exactly
    // one call.
    EXPECT_EQ(DialogCount, 1);

    emit Page.cbSync->activated(SyncModeOff);
    EXPECT_EQ(Task.SyncMode, SyncModeOff);
    // Switching synchronisation off clears the option in the task as well, not just the box that
    // shows it.
    EXPECT_FALSE(Task.KeepSyncCB);
    EXPECT_FALSE(Page.KeepSyncCB->isEnabled());
    EXPECT_FALSE(Page.rbSyncBefore->isEnabled());
}

// The two options exclude each other, and the first answer decides which one survives. No keeps
// the source deletion and leaves SyncMode off; Yes gives up the deletion and goes on to the
// question about enabling.
TEST_F(OptionsPageTest, SynchronisationAgainstSourceDeletion)
{
    struct Case
    {
        int Answer;
        int SyncMode;
        bool Deletion;
    };
    for (const Case c : {Case{mrNo, SyncModeOff, true}, Case{mrYes, SyncModeSelectedRetain, false}}) {
        // Both passes share one task, so the conflict is set up afresh each time.
        Task.SyncMode = SyncModeOff;
        Task.cbSourceDelete = true;
        Task.DelSourceDelDir = 1;
        Messages.Handler.Questions.clear();
        // The incompatibility first, then the long question of enabling.
        Messages.Handler.Answers = {c.Answer, mrYes};
        emit Page.cbSync->activated(SyncModeSelectedRetain);
        EXPECT_EQ(Task.SyncMode, c.SyncMode);
        EXPECT_EQ(Task.cbSourceDelete, c.Deletion);
        EXPECT_TRUE(Messages.Handler.Questions[0].startsWith("Deleting of files at source and synchronization"));
    }
}

TEST_F(OptionsPageTest, MailCancelKeepsTheEditStatus)
{
    // The fixture's Changed sets esChanged. A page that called it on Cancel would therefore fail
    // in the esSaved pass, and one that always fell back to esSaved would fail in the esChanged
    // pass.
    for (TEditStatus before : {TEditStatus::esChanged, TEditStatus::esSaved}) {
        Task.MailMode = mmNone;
        Task.SetEditStatus(before);
        MailOk = false;
        Page.cbMail->click();
        EXPECT_FALSE(Page.cbMail->isChecked());
        EXPECT_EQ(Task.MailMode, mmNone);
        EXPECT_EQ(Task.EditStatus, before);
    }
    MailOk = true;
    MailAnswer = mmError;
    Page.cbMail->click();
    EXPECT_TRUE(Page.cbMail->isChecked());
    EXPECT_EQ(Task.MailMode, mmError);
    // The loop ended with esSaved, so this status can only come from the confirmed dialog.
    EXPECT_EQ(Task.EditStatus, TEditStatus::esChanged);
    Page.cbMail->click();
    EXPECT_EQ(Task.MailMode, mmNone);
    // "Edit" with the box unticked ticks it through the same dialog.
    const int dialogs = DialogCount;
    // The box was unticked by the click before, so the button has to open the dialog and take over
    // mmError again. DialogCount is compared with a copy because the clicks above have already
    // raised it.
    Page.MailBtn->click();
    EXPECT_EQ(DialogCount, dialogs + 1);
    EXPECT_EQ(Task.MailMode, mmError);
}

TEST_F(OptionsPageTest, ProgramSwitchKeepsItsOtherBits)
{
    Task.BuPreCmd.Command = QStringLiteral("/bin/echo x");
    // Wait holds several settings in one word. The switch may touch only ExtProgEnabled, so the
    // other flags and the number 30 must come through both clicks unchanged.
    const int bits = ExtProgAskAdmin | ExtProgIgnoreTimeout | ExtProgShowConsole | 30;
    Task.BuPreCmd.Wait = bits | ExtProgEnabled;
    Page.ShowTask();
    EXPECT_TRUE(Page.cbPreC->isChecked());
    EXPECT_EQ(Page.cbPreC->toolTip(), Task.BuPreCmd.Command);
    Page.cbPreC->click();
    EXPECT_EQ(Task.BuPreCmd.Wait, bits);
    // The tooltip shows the command only while the switch is on, though the command itself stays
    // in the task.
    EXPECT_TRUE(Page.cbPreC->toolTip().isEmpty());
    Page.cbPreC->click();
    EXPECT_EQ(Task.BuPreCmd.Wait, bits | ExtProgEnabled);
    EXPECT_EQ(DialogCount, 0); // a command was there: no dialog

    // Settings of the other program through the dialog.
    ProgramsOk = true;
    // ProgramsOk makes the replaced dialog write "/bin/true", which must take the place of
    // "/bin/echo x".
    Page.ExtBtn->click();
    EXPECT_EQ(DialogCount, 1);
    EXPECT_EQ(Task.BuPreCmd.Command, QStringLiteral("/bin/true"));
}

// Adds a temporary log folder to the options fixture. ProgSettings is global, so the two fields
// these tests change are saved here and restored in TearDown.
class LogPagesTest : public OptionsPageTest
{
protected:
    void SetUp() override
    {
        // The base builds and shows the page first; the log pages are loaded later by
        // ShowOptionPage and so see the temporary folder.
        OptionsPageTest::SetUp();
        ASSERT_TRUE(LogDir.isValid());
        SavedLogDir = ProgSettings.Directories.LogDir;
        SavedLogMode = ProgSettings.LogSettings.LogMode;
        ProgSettings.Directories.LogDir = LogDir.path();
    }
    void TearDown() override
    {
        ProgSettings.Directories.LogDir = SavedLogDir;
        ProgSettings.LogSettings.LogMode = SavedLogMode;
        OptionsPageTest::TearDown();
    }
    QTemporaryDir LogDir;
    QString SavedLogDir;
    int SavedLogMode = 0;
};

TEST_F(LogPagesTest, LogFilePage)
{
    struct Case
    {
        QString Typed; // "" the default log
        bool Delete;
        QString Stored;
        int DeleteBit;
    };
    // A bare name gets ".log" added, and an absolute path inside the log folder is stored relative
    // to it, so LogDir + "/sub/daily" becomes "sub/daily.log". A name that already ends in ".log"
    // stays as it is, placeholder included. An empty name means the default log, for which the
    // delete bit is dropped although the task had it set.
    const Case cases[] = {
        {"daily", true, "daily.log", LogDeletePrevious},
        {LogDir.path() + "/sub/daily", false, "sub/daily.log", 0},
        {"%taskname%.log", true, "%taskname%.log", LogDeletePrevious},
        {"", true, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        Task.TaskLogName = "old.log";
        // LogErrorSummary and the level do not belong to this page; they are set to show that
        // Apply changes only the delete bit.
        Task.TaskProtMode = llLong | LogDeletePrevious | LogErrorSummary;
        Page.ShowOptionPage(opLogFile);
        EXPECT_TRUE(Page.rbTaskLog->isChecked());
        EXPECT_TRUE(Page.cbDelLog->isChecked());
        EXPECT_TRUE(Page.laLogDir->isVisibleTo(&Page));
        if (c.Typed.isEmpty()) {
            Page.rbDefLog->click();
            EXPECT_FALSE(Page.cbDelLog->isEnabled());
        } else {
            Page.edLogname->setText(c.Typed);
            // A click flips the box, so it is made only when the state differs from the wanted
            // one.
            if (Page.cbDelLog->isChecked() != c.Delete)
                Page.cbDelLog->click();
        }
        Page.btnApply->click();
        EXPECT_EQ(Task.TaskLogName, c.Stored);
        EXPECT_EQ(Task.TaskProtMode, llLong | LogErrorSummary | c.DeleteBit);
    }

    // "Set to name of task" selects the own log.
    Task.TaskLogName.clear();
    Page.ShowOptionPage(opLogFile);
    EXPECT_TRUE(Page.rbDefLog->isChecked());
    EXPECT_FALSE(Page.edLogname->isEnabled());
    Page.btLogReset->click();
    EXPECT_TRUE(Page.rbTaskLog->isChecked());
    EXPECT_EQ(Page.edLogname->text(), "%taskname%.log");

    // An absolute name shows no folder.
    Page.edLogname->setText("/var/log/x.log");
    EXPECT_FALSE(Page.laLogDir->isVisibleTo(&Page));
}

TEST_F(LogPagesTest, LogFileThatCannotTakeALogIsRefusedWhenApplied)
{
    if (vxtest::RanAsUnprivilegedUser())
        return;
    // A folder takes the name that "taken" turns into once ".log" is added, so no log file can be
    // opened there.
    QDir().mkpath(LogDir.path() + "/taken.log");
    Task.TaskLogName = "old.log";
    Page.ShowOptionPage(opLogFile);
    Page.edLogname->setText("taken");
    Page.btnApply->click();
    EXPECT_EQ(Task.TaskLogName, "old.log");
    // After a refusal the edit is still pending, so Apply stays available for a corrected name.
    EXPECT_TRUE(Page.btnApply->isEnabled());
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(Messages.Handler.Questions[0].contains("folder")) << Messages.Handler.Questions[0].toStdString();

    const QString locked = LogDir.path() + "/locked";
    QDir().mkpath(locked);
    // Without write permission the folder can be entered and listed, but no file can be created in
    // it.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    Page.edLogname->setText(locked + "/x");
    Page.btnApply->click();
    EXPECT_EQ(Task.TaskLogName, "old.log");
    // The list has not been cleared, so the second refusal brings it to two.
    EXPECT_EQ(Messages.Handler.Questions.size(), 2);
    // Write permission is given back before QTemporaryDir removes the tree at the end of the test.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(LogPagesTest, LogSettingsPage)
{
    struct Case
    {
        int Level;
        bool WarningShown, SummaryShown;
        int Stored; // the word after ticking every shown box
    };
    // A level drops the bits whose boxes it hides: llShort loses LogErrorSummary, llVerbose loses
    // LogWarnings, and llOff loses both. LogPrintAfterRun stays even at llOff, where the whole
    // group is hidden. LogDeletePrevious is in every result because it is edited on the log file
    // page and must pass through here.
    const Case cases[] = {
        {llOff, false, false, llOff | LogPrintAfterRun | LogDeletePrevious},
        {llShort, true, false, llShort | LogWarnings | LogPrintAfterRun | LogDeletePrevious},
        {llLong, true, true, llLong | LogWarnings | LogPrintAfterRun | LogErrorSummary | LogDeletePrevious},
        {llVerbose, false, true, llVerbose | LogPrintAfterRun | LogErrorSummary | LogDeletePrevious},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Level);
        // Every box set in the word: those the level hides are cleared.
        Task.TaskProtMode = llLong | LogWarnings | LogPrintAfterRun | LogErrorSummary | LogDeletePrevious;
        Page.ShowOptionPage(opLog);
        EXPECT_TRUE(Page.rbLogLevel[llLong]->isChecked());
        EXPECT_TRUE(Page.cbErrSummary->isChecked());
        // The level is changed by a click after loading, so the boxes have to follow the button
        // and not only the stored word.
        Page.rbLogLevel[c.Level]->click();
        EXPECT_EQ(Page.gbLogOptions->isVisibleTo(&Page), c.Level != llOff);
        EXPECT_EQ(Page.cbWarning->isVisibleTo(&Page), c.WarningShown);
        EXPECT_EQ(Page.cbErrSummary->isVisibleTo(&Page), c.SummaryShown);
        for (QCheckBox *box : {Page.cbWarning, Page.cbPrint, Page.cbErrSummary})
            if (box->isVisibleTo(&Page) && c.Level != llOff && !box->isChecked())
                box->click();
        Page.btnApply->click();
        EXPECT_EQ(Task.TaskProtMode, c.Stored);
    }

    // The preferences are shown, stored only by Apply.
    ProgSettings.LogSettings.LogMode = llShort | LogWarnings;
    // Differs from the preference in level and warnings, so the reset has something visible to
    // change and an early write to the task would show.
    Task.TaskProtMode = llVerbose;
    Page.ShowOptionPage(opLog);
    Page.bbLogReset->click();
    EXPECT_TRUE(Page.rbLogLevel[llShort]->isChecked());
    EXPECT_TRUE(Page.cbWarning->isChecked());
    EXPECT_EQ(Task.TaskProtMode, llVerbose);
    EXPECT_TRUE(Page.btnApply->isEnabled());
}

} // namespace
