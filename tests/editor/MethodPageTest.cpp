/*
 * Drives a TMethodPage without a main window and checks that each click changes both the TBuTask
 * behind it and the widgets on it. The fixture fills the page's Seams with lambdas, so target
 * type, folder count and the verdict on a method come from the test. Questions and password
 * prompts are answered by scripted objects, and dialogs by a callback registered before the click
 * that opens them. A test that changes the task or the facts directly calls ShowTask, or triggers
 * a control, before it looks at the page.
 */
#include "editor/MethodPage.h"

#include "controls/FileListDialogs.h"
#include "controls/SvgIcons.h"
#include "controls/KqButtons.h"
#include "editor/TimeCompareDlg.h"
#include "engine/task/BuTask.h"
#include "tests/controls/DialogDriver.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/ScriptedPrompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

// Page holds on to Task and Glyphs, so both are declared before it and are destroyed after it.
class MethodPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetSecretPrompt(&Prompt);
        Facts.TargetType = fsExt4;
        Facts.DirCount = 1;
        Facts.TrashAvailable = true;
        // Facts is read anew on every call, so a test can change a field later and the page meets
        // it at its next query.
        Page.Seams.Facts = [this] { return Facts; };
        Page.Seams.CheckMethod = [] { return true; };
        Page.Seams.Changed = [this] { ++ChangedCount; };
        // Comes last, because showing the task may already ask the seams set above.
        Page.ShowTask();
    }
    void TearDown() override { SetSecretPrompt(nullptr); }

    vxtest::TScriptedMessagesGuard Messages;
    vxtest::TScriptedPrompt Prompt;
    TBuTask Task;
    TSVGIconImageList Glyphs{{QStringLiteral("edit")}, 24, nullptr};
    TMethodPage Page{Task, &Glyphs, nullptr};
    TTaskOptionFacts Facts;
    int ChangedCount = 0;
};

TEST_F(MethodPageTest, SplitSizes)
{
    struct Case
    {
        const char *Text;
        qint64 Size; // -1: refused
    };
    // The units are binary: "64 KiB" is 64 * 1024 = 65536, and "10 MiB" is 10 * 1024 * 1024 =
    // 10485760. 65536 is taken as a bare number while 65535 is refused, and so is the
    // decimal-looking unit "KB". Zero is reached by the word "unlimited" in either case, not by
    // typing "0".
    for (const Case c : {Case{"UNLIMITED", 0}, Case{"unlimited", 0}, Case{"64 KiB", 65536}, Case{"10 MiB", 10485760},
                         Case{"65536", 65536}, Case{"65535", -1}, Case{"64 KB", -1}, Case{"abc", -1}, Case{"0", -1},
                         Case{"-1 MiB", -1}, Case{"", -1}}) {
        SCOPED_TRACE(c.Text);
        // A value no case expects, so a call that leaves the size untouched fails in either
        // branch.
        Task.MaxZipSize = 12345678;
        Messages.Handler.Questions.clear();
        Page.SetZipSplitSize(QString::fromLatin1(c.Text));
        if (c.Size < 0) {
            // Refused whole: the message, and the box back at "unlimited".
            EXPECT_EQ(Messages.Handler.Questions, QStringList{"Invalid size value!"});
            EXPECT_EQ(Task.MaxZipSize, 0);
            EXPECT_EQ(Page.cbZipSize->currentIndex(), 0);
        } else {
            EXPECT_TRUE(Messages.Handler.Questions.isEmpty());
            EXPECT_EQ(Task.MaxZipSize, c.Size);
        }
    }
}

TEST_F(MethodPageTest, ModeAndMethodShowTheRule)
{
    // QComboBox sends activated for a user's choice, not for setCurrentIndex, so the signal is
    // emitted by hand.
    emit Page.BuModeCB->activated(BackupModeDiff);
    EXPECT_TRUE(Task.UseArchivCB);
    EXPECT_FALSE(Task.ResArchivCB);
    EXPECT_TRUE(Task.ClearDest);
    EXPECT_TRUE(Page.UseArchivCB->isChecked());
    // The mode dictates this option: the box shows it ticked but cannot be changed.
    EXPECT_FALSE(Page.UseArchivCB->isEnabled());
    EXPECT_FALSE(Page.ResArchivCB->isEnabled());
    EXPECT_GT(ChangedCount, 0);

    // One folder without path over two folders: no synchronisation, and
    // the mode stays "Update".
    Task.SyncMode = SyncModeAll;
    Facts.DirCount = 2;
    Page.rbOneDir->click();
    EXPECT_EQ(Task.DestMode, DestModeOneDir);
    EXPECT_EQ(Task.SyncMode, SyncModeOff);
    EXPECT_FALSE(Task.ClearDest);
    EXPECT_EQ(Page.BuModeCB->currentIndex(), BackupModeUpdate);
    EXPECT_FALSE(Page.BuModeCB->isEnabled());

    // A method the sources cannot take falls back to its page's default.
    Page.Seams.CheckMethod = [] { return false; };
    // With CheckMethod refusing, the click ends at DestModeZipByDriveAndSubdir; the next test,
    // where it accepts, gets DestModeZipAll from the same click.
    Page.rbZip->click();
    EXPECT_EQ(Task.DestMode, DestModeZipByDriveAndSubdir);
    EXPECT_TRUE(Page.rbZipDir->isChecked());
    EXPECT_FALSE(Page.pnZip->isHidden());
}

TEST_F(MethodPageTest, ZipPageDropsTheDocumentSummary)
{
    Facts.TargetType = fsNtfs;
    Task.cbCopySummary = true;
    // SetUp has already shown the page with ext4 facts, so it is shown again for NTFS and the
    // summary option.
    Page.ShowTask();
    EXPECT_TRUE(Page.cbCopySummary->isEnabled());
    EXPECT_FALSE(Page.pnCrypt->isEnabled());
    Page.rbZip->click();
    EXPECT_EQ(Task.DestMode, DestModeZipAll);
    // Leaving the option out of the widget alone would not do: the task must lose it too, or it
    // would be saved with a zip method.
    EXPECT_FALSE(Task.cbCopySummary);
    EXPECT_FALSE(Page.cbCopySummary->isChecked());
    EXPECT_TRUE(Page.pnCrypt->isEnabled());
}

TEST_F(MethodPageTest, EncryptionWithAFixedPassword)
{
    Task.cbEncrypt = Task.cbFixPwd = true;
    Task.CryptPwd = "secret";
    Page.ShowTask();
    ASSERT_TRUE(Page.btnCryptPassword->isEnabled());

    // No on the question keeps encryption and password.
    Messages.Handler.Answers = {mrNo};
    Page.cbEncrypt->click();
    EXPECT_TRUE(Task.cbEncrypt);
    EXPECT_TRUE(Page.cbEncrypt->isChecked());
    EXPECT_EQ(Task.CryptPwd, "secret");

    // Removing the password needs the current one: Cancel and a wrong one
    // keep it.
    struct Case
    {
        const char *Answer;
        bool Removed;
    };
    // The cases share one task and their order matters: the refused answers must leave password
    // and tick intact, or "secret" would have nothing left to remove.
    for (const Case c : {Case{"", false}, Case{"wrong", false}, Case{"secret", true}}) {
        SCOPED_TRACE(c.Answer);
        Prompt.Answer = QString::fromLatin1(c.Answer);
        Page.cbFixPwd->click();
        EXPECT_EQ(Task.CryptPwd.isEmpty(), c.Removed);
        EXPECT_EQ(Task.cbFixPwd, !c.Removed);
        EXPECT_EQ(Page.cbFixPwd->isChecked(), !c.Removed);
    }
    // Questions is not cleared in the loop, so the message from the "wrong" pass is still in the
    // list.
    EXPECT_TRUE(Messages.Handler.Questions.contains("The entered password is invalid!"));
    EXPECT_FALSE(Page.btnCryptPassword->isEnabled());
    EXPECT_TRUE(Task.cbEncrypt);
}

TEST_F(MethodPageTest, ComparisonKeepsTheAutomaticDaylightRule)
{
    // Confirming without a click returns the stored value, so 3 stays 3 with both bits. A click on
    // the box ends the automatic rule: 2 becomes 1, a plain "ignore". Without bit 1 the click just
    // flips bit 0, 0 to 1 and 1 to 0.
    struct Case
    {
        int Stored;
        bool Toggle;
        int After;
    };
    // Bit 1: decide by the file systems; bit 0: ignore the hour.
    for (const Case c : {Case{2, false, 2}, Case{3, false, 3}, Case{2, true, 1}, Case{0, false, 0}, Case{1, true, 0},
                         Case{0, true, 1}}) {
        SCOPED_TRACE(testing::Message() << c.Stored << c.Toggle);
        Task.DstIgnore = c.Stored;
        // Registered before btnCompare is clicked, since the line after that click already expects
        // the confirmed value.
        WhenShown<TTimeCompareDialog>([&](TTimeCompareDialog *d) {
            if (c.Toggle)
                d->cbDstIgnore->click();
            d->OKBtn->click();
        });
        Page.btnCompare->click();
        EXPECT_EQ(Task.DstIgnore, c.After);
    }
}

TEST_F(MethodPageTest, SourceDeletionEndsSynchronisation)
{
    Task.SyncMode = SyncModeAll;
    Page.ShowTask();
    WhenShown<TConfirmDeleteDialog>([](TConfirmDeleteDialog *d) {
        d->cbDeleteDirs->setChecked(true);
        d->OKBtn->click();
    });
    // Answers the question raised because synchronisation is still on; Yes lets the deletion win
    // and switches SyncMode off.
    Messages.Handler.Answers = {mrYes};
    Page.cbSourceDelete->click();
    EXPECT_TRUE(Task.cbSourceDelete);
    EXPECT_TRUE(Task.cbVerify);
    EXPECT_EQ(Task.SyncMode, SyncModeOff);
    EXPECT_TRUE(Page.cbVerify->isChecked());
    // Carries the cbDeleteDirs tick from the confirmation dialog into the task.
    EXPECT_NE(Task.DelSourceDelDir, 0);
}

} // namespace
