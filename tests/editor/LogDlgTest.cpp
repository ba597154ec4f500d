/*
 * Tests the log settings dialog, opened by EditLogMode for the mode alone and by EditLogSettings
 * for the mode and a log file name. The mode is one integer, a level (ll...) combined with option
 * bits (Log...); it and the name are passed by reference and stay as they were on Cancel. Each
 * test registers an action with WhenShown, opens the dialog, which blocks until the action closes
 * it, and then compares the values. The log folder and the default mode come from the global
 * ProgSettings, so the fixture points the folder to a temporary directory and restores both
 * afterwards.
 */
#include "core/settings/BuConsts.h"
#include "core/settings/LogMode.h"
#include "editor/LogDlg.h"
#include "tests/controls/DialogDriver.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

using vxtest::WhenShown;

const QPoint Pos(30, 30);

class LogDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SavedDir = ProgSettings.Directories.LogDir;
        // The preferences test overwrites the mode; it is saved here so that later tests find the
        // old one.
        SavedMode = ProgSettings.LogSettings.LogMode;
        ProgSettings.Directories.LogDir = Dir.path();
    }
    void TearDown() override
    {
        ProgSettings.Directories.LogDir = SavedDir;
        ProgSettings.LogSettings.LogMode = SavedMode;
    }
    QTemporaryDir Dir;
    QString SavedDir;
    int SavedMode = 0;
};

TEST_F(LogDlgTest, TheWordKeepsOnlyWhatTheLevelShows)
{
    struct Case
    {
        const char *Name;
        TLogKind Kind;
        int Given;
        std::function<void(TLogDialog *)> Act;
        int Result;
    };
    // Given goes in, Act works the dialog, and Result must come out after OK. In the first row
    // ticking the warnings raises llOff to llShort, as there is nothing to warn in without a log.
    // A bit whose box is hidden may survive, as for lkVerify, or go, as for lkCleanup, so the rows
    // pin down each kind. The row with foreign bits ends at plain llLong. A change of level clears
    // warnings and summary but leaves LogPrintAfterRun.
    const Case cases[] = {
        {"warnings at off switch to short", lkBackup, llOff, [](TLogDialog *d) { d->cbWarning->click(); },
         llShort | LogWarnings},
        {"verbose drops warnings", lkBackup, llVerbose | LogWarnings | LogErrorSummary, nullptr,
         llVerbose | LogErrorSummary},
        {"short drops the summary", lkBackup, llShort | LogWarnings | LogErrorSummary, nullptr, llShort | LogWarnings},
        {"a hidden warning bit survives", lkVerify, llLong | LogWarnings, nullptr, llLong | LogWarnings},
        {"cleanup has no warnings", lkCleanup, llShort | LogWarnings | LogPrintAfterRun, nullptr,
         llShort | LogPrintAfterRun},
        {"bits of others cleared", lkBackup,
         llLong | LogOwnFileForNewTasks | LogShowErrorList | 0x08 | 0x10000, nullptr, llLong},
        {"a new level clears the boxes", lkBackup, llLong | LogWarnings | LogErrorSummary | LogPrintAfterRun,
         [](TLogDialog *d) { d->Levels->button(llVerbose)->click(); }, llVerbose | LogPrintAfterRun},
        {"summary ticked at long", lkFtpBackup, llLong, [](TLogDialog *d) { d->cbErrSummary->click(); },
         llLong | LogErrorSummary},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        WhenShown<TLogDialog>([&](TLogDialog *d) {
            // A nullptr in the table makes an empty function, which tests false: such rows confirm
            // the dialog untouched, so a change comes from the dialog itself.
            if (c.Act)
                c.Act(d);
            d->OKBtn->click();
        });
        int mode = c.Given;
        ASSERT_TRUE(EditLogMode(Pos, c.Kind, mode));
        EXPECT_EQ(mode, c.Result);
    }
}

TEST_F(LogDlgTest, WhatEachLevelShows)
{
    struct Case
    {
        TLogKind Kind;
        int Level;
        bool Options, Warning, Summary;
    };
    const Case cases[] = {
        {lkBackup, llOff, false, true, false},   {lkBackup, llShort, true, true, false},
        {lkBackup, llLong, true, true, true},    {lkVerify, llLong, true, false, true},
        {lkRestore, llShort, true, true, false}, {lkCleanup, llShort, true, false, false},
        {lkBackup, llVerbose, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Kind * 10 + c.Level);
        bool options = false, warning = false, summary = false;
        WhenShown<TLogDialog>([&](TLogDialog *d) {
            options = d->gbOptions->isVisible();
            // Asked relative to gbOptions, not to the screen. That is how the first row can have
            // the warning box shown while the whole group is hidden at llOff.
            warning = d->cbWarning->isVisibleTo(d->gbOptions);
            summary = d->cbErrSummary->isVisibleTo(d->gbOptions);
            d->CancelBtn->click();
        });
        int mode = c.Level;
        EXPECT_FALSE(EditLogMode(Pos, c.Kind, mode));
        EXPECT_EQ(options, c.Options);
        EXPECT_EQ(warning, c.Warning);
        EXPECT_EQ(summary, c.Summary);
    }
}

TEST_F(LogDlgTest, LogNamesAreStoredWithTheirExtensionAndRelativeToTheLogFolder)
{
    const QString logDir = Dir.path();
    struct Case
    {
        QString Typed;
        QString Stored;
    };
    // The extension is added unless it is there in any case of letters, so "Daily.LOG" stays and
    // "daily.txt" becomes "daily.txt.log". A path below the log folder is cut to its relative
    // part, one outside stays absolute, and blanks count as no name.
    const Case cases[] = {
        {"daily", "daily.log"},
        {"Daily.LOG", "Daily.LOG"},
        {"daily.", "daily.log"},
        {"daily.txt", "daily.txt.log"},
        {"/var/tmp/other/daily", "/var/tmp/other/daily.log"},
        {logDir + "/sub/daily.log", "sub/daily.log"},
        {"%dest%/logs/%taskname%", "%dest%/logs/%taskname%.log"},
        {"   ", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        WhenShown<TLogDialog>([&](TLogDialog *d) {
            d->rbTaskLog->click();
            d->edLogname->setText(c.Typed);
            // The mode starts without LogDeletePrevious, so this click ticks the box.
            d->cbDelLog->click();
            d->OKBtn->click();
        });
        int mode = llShort;
        QString name;
        ASSERT_TRUE(EditLogSettings(Pos, lkBackup, mode, name));
        EXPECT_EQ(name, c.Stored);
        // The delete bit belongs to a log file of the task's own: with a blank name it is not
        // stored, although the box was ticked.
        EXPECT_EQ(mode, c.Stored.isEmpty() ? llShort : llShort | LogDeletePrevious);
    }
}

TEST_F(LogDlgTest, DefaultLogFileDropsTheNameAndItsDeleteBit)
{
    QString shownName;
    bool delOn = false;
    WhenShown<TLogDialog>([&](TLogDialog *d) {
        shownName = d->edLogname->text();
        delOn = d->cbDelLog->isChecked() && d->cbDelLog->isEnabled();
        // Going back to the default log empties the name and takes LogDeletePrevious out of the
        // mode, leaving llLong.
        d->rbDefLog->click();
        d->OKBtn->click();
    });
    int mode = llLong | LogDeletePrevious;
    QString name = "own.log";
    ASSERT_TRUE(EditLogSettings(Pos, lkRestore, mode, name));
    EXPECT_EQ(shownName, "own.log");
    EXPECT_TRUE(delOn);
    EXPECT_EQ(name, "");
    EXPECT_EQ(mode, llLong);
}

TEST_F(LogDlgTest, SuggestedNamesCarryThePrefixOfTheKind)
{
    struct Case
    {
        TLogKind Kind;
        const char *Caption;
        const char *Suggested;
    };
    const Case cases[] = {{lkBackup, "Settings for Backup log", "%taskname%.log"},
                          {lkVerify, "Settings for Verify log", "V-%taskname%.log"},
                          {lkRestore, "Settings for Restore log", "R-%taskname%.log"},
                          {lkCleanup, "Settings for Cleanup log", "C-%taskname%.log"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Caption);
        QString caption, suggested, reset;
        WhenShown<TLogDialog>([&](TLogDialog *d) {
            caption = d->windowTitle();
            // With an empty name, choosing the task's own log fills in the suggestion.
            d->rbTaskLog->click();
            suggested = d->edLogname->text();
            // Overwriting the name first shows that btLogReset really brings the suggestion back.
            d->edLogname->setText("x");
            d->btLogReset->click();
            reset = d->edLogname->text();
            d->OKBtn->click();
        });
        int mode = llShort;
        QString name;
        ASSERT_TRUE(EditLogSettings(Pos, c.Kind, mode, name));
        EXPECT_EQ(caption, c.Caption);
        EXPECT_EQ(suggested, c.Suggested);
        EXPECT_EQ(reset, c.Suggested);
        EXPECT_EQ(name, c.Suggested);
    }
}

TEST_F(LogDlgTest, TheFolderIsShownOnlyForNamesInIt)
{
    struct Case
    {
        const char *Name;
        bool Shown;
    };
    // The folder matters for a name relative to it, and for no name yet. A name that starts with a
    // placeholder or is absolute leads elsewhere, so the label is hidden.
    for (const Case &c : {Case{"", true}, Case{"own.log", true}, Case{"%DEST%/own.log", false},
                          Case{"/var/log/own.log", false}}) {
        SCOPED_TRACE(c.Name);
        bool shown = false;
        QString folder;
        WhenShown<TLogDialog>([&](TLogDialog *d) {
            shown = d->laLogDir->isVisible();
            // Text and tooltip are joined and just the last part of the path is searched for, so
            // the check also holds when the label shows a shortened path.
            folder = d->laLogDir->text() + d->laLogDir->toolTip();
            d->CancelBtn->click();
        });
        int mode = llShort;
        QString name = c.Name;
        EXPECT_FALSE(EditLogSettings(Pos, lkBackup, mode, name));
        EXPECT_EQ(name, c.Name);
        EXPECT_EQ(shown, c.Shown);
        if (c.Shown) {
            EXPECT_TRUE(folder.contains(Dir.path().section('/', -1))) << folder.toStdString();
        }
    }
}

TEST_F(LogDlgTest, LogModeAloneKeepsTheDeleteBitAndShowsNoFile)
{
    // Starts as true, so the test fails if the action never runs.
    bool fileShown = true;
    WhenShown<TLogDialog>([&](TLogDialog *d) {
        fileShown = d->gbLogFile->isVisible();
        d->OKBtn->click();
    });
    int mode = llShort | LogDeletePrevious;
    ASSERT_TRUE(EditLogMode(Pos, lkBackup, mode));
    EXPECT_FALSE(fileShown);
    // The delete bit has no visible box in this form of the dialog, yet it must pass through OK
    // unchanged.
    EXPECT_EQ(mode, llShort | LogDeletePrevious);
}

TEST_F(LogDlgTest, PreferencesFillTheDialogAndCancelChangesNothing)
{
    ProgSettings.LogSettings.LogMode = llLong | LogErrorSummary | LogOwnFileForNewTasks;
    WhenShown<TLogDialog>([&](TLogDialog *d) {
        d->bbPrefs->click();
        d->OKBtn->click();
    });
    int mode = llShort;
    QString name;
    ASSERT_TRUE(EditLogSettings(Pos, lkBackup, mode, name));
    // LogOwnFileForNewTasks is not copied into the mode; it shows in the name instead, which is
    // filled with the suggestion.
    EXPECT_EQ(mode, llLong | LogErrorSummary);
    EXPECT_EQ(name, "%taskname%.log");

    WhenShown<TLogDialog>([&](TLogDialog *d) {
        d->Levels->button(llOff)->click();
        d->rbDefLog->click();
        d->CancelBtn->click();
    });
    // Both the level and the log file were changed before Cancel, so mode and name must still hold
    // what the first round stored.
    EXPECT_FALSE(EditLogSettings(Pos, lkBackup, mode, name));
    EXPECT_EQ(mode, llLong | LogErrorSummary);
    EXPECT_EQ(name, "%taskname%.log");
}

} // namespace
