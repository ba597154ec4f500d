// The preferences dialog driven through its pages offscreen: what each page
// shows of the settings record and what OK writes back, the copy page's
// list, the directory rows, the file-manager action and the keys.
#include "app/PrefsDialog.h"

#include "app/PrefsValues.h"
#include "app/SettingsDlg.h"
#include "core/seams/FolderChoice.h"
#include "core/settings/LogMode.h"
#include "core/sys/InitProg.h"
#include "platform/RegistryStore.h"
#include "tests/controls/DialogDriver.h"
#include "tests/support/FixedFolderChooser.h"
#include "tests/support/ScriptedMessages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using vxtest::WhenShown;

// Opens the real preferences dialog over a settings record, works its controls from a callback and
// compares the record after OK or Cancel. Run carries this path: it arms the callback, builds the
// dialog and executes it on the wanted page. Printers, colour choice, default task and password
// entry come from seams that SetUp replaces, while registry, data folders and settings path are
// led into a temporary folder; TearDown undoes this. Most page rules sit in one table, with a
// fresh record for each case. The last test checks the value conversions without a dialog.
class PrefsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        // The file-manager entry is looked for in the user's and the system's data folders; with
        // both under Tmp the tests neither see nor change the entries of the machine.
        qputenv("XDG_DATA_HOME", Tmp.filePath("data").toUtf8());
        qputenv("XDG_DATA_DIRS", Tmp.filePath("system").toUtf8());
        SetRegistryStore(std::make_shared<TIniRegistryStore>(Tmp.filePath("registry.ini")));
        SetFolderChooser(&Chooser);
        SavedIniDir = IniDir;
        SavedIniName = IniName;
        IniDir = Tmp.filePath("settings") + "/";
        IniName = IniDir + "Voskarex.ini";
        QDir().mkpath(IniDir);
        TPrefsDialogSeams &S = PrefsDialogSeams();
        // A copy from before the replacements. PrefsDialogSeams hands out one shared object, so
        // without putting it back the lambdas below would outlive the fixture they point to.
        SavedSeams = S;
        // Reads the list when asked, so a test may still clear Printers after SetUp.
        S.Printers = [this] { return Printers; };
        // value(0) gives an empty name when the list is empty, where at(0) would fail.
        S.DefaultPrinter = [this] { return Printers.value(0); };
        // Fixed to true, so that the hybrid choice does not depend on the machine the test runs
        // on.
        S.HybridSleepPossible = [] { return true; };
        S.SelectColor = [this](int &Color, QList<int> &) {
            if (NextColor < 0)
                return false;
            Color = NextColor;
            return true;
        };
        // An empty ChosenTask plays the cancelled selection. The counter shows whether the dialog
        // asked at all.
        S.SelectDefaultTask = [this](QString &Task) {
            ++DefaultTaskAsked;
            Task = ChosenTask;
            return !ChosenTask.isEmpty();
        };
        ResetSettings();
    }
    // Builds the record from nothing, so that no value of an earlier case remains. SetUp calls it
    // once and the table of edge cases before each case.
    void ResetSettings()
    {
        Settings = TVxSettings();
        DefaultSettings(Settings, Tmp.filePath("tasks/"), QStringLiteral("Drv?"));
        // An empty folder puts the row of the task folder on "Default"; DirectoryRows starts from
        // that.
        Settings.Directories.TaskDir.clear();
        Settings.LogSettings.LogDelSettings = {1, 30, 1, 0};
        Settings.PrinterSettings.FontName = QStringLiteral("DejaVu Sans");
        Settings.PrinterSettings.FontSize = 10;
    }
    void TearDown() override
    {
        // Seams and chooser point into this fixture, so both have to go before it is destroyed.
        PrefsDialogSeams() = SavedSeams;
        SetFolderChooser(nullptr);
        SetRegistryStore(nullptr);
        IniDir = SavedIniDir;
        IniName = SavedIniName;
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_DATA_DIRS");
    }

    // Opens the dialog on Page over Settings, runs Act on it once shown,
    // then presses OK (or Cancel); the dialog's result.
    bool Run(int Page, const std::function<void(TPrefsDialog *)> &Act, bool Ok = true)
    {
        // Armed before Execute, which returns only when the dialog is closed. The captures by
        // reference hold because the callback runs while this function is still waiting.
        WhenShown<TPrefsDialog>([&](TPrefsDialog *D) {
            if (Act)
                Act(D);
            (Ok ? D->OKBtn : D->CancelBtn)->click();
        });
        TPrefsDialog Dialog;
        // The folders behind "Default" on the directory page, such as tasks/ for the tasks and
        // IniDir for the log. They have to be set before Execute fills the page.
        Dialog.Folders = {Tmp.filePath("tasks/"), Tmp.filePath("tasks/"), IniDir, Tmp.filePath("temp/"),
                          Tmp.filePath("docs/")};
        return Dialog.Execute(Page, Settings);
    }

    QTemporaryDir Tmp;
    vxtest::TScriptedMessagesGuard Messages;
    vxtest::TFixedFolderChooser Chooser;
    TPrefsDialogSeams SavedSeams;
    QString SavedIniDir, SavedIniName;
    TVxSettings Settings;
    QStringList Printers{QStringLiteral("LaserA"), QStringLiteral("InkB")};
    int NextColor = -1;
    QString ChosenTask;
    int DefaultTaskAsked = 0;
};

} // namespace

// The edge cases of the pages, each on its page: given record, what the
// user does, what OK stores.
TEST_F(PrefsDialogTest, EdgeCasesThroughThePages)
{
    // One case runs in the order of its fields: Given changes a fresh record, the dialog opens on
    // Page, Act works on it, and Check sees the record after OK. Given and Act may be null.
    struct Case
    {
        const char *Name;
        int Page;
        std::function<void(TVxSettings &)> Given;
        std::function<void(TPrefsDialog *)> Act;
        std::function<void(const TVxSettings &)> Check;
    };
    const Case Cases[] = {
        {"compression 5 shows zip and stores 1", TPrefsDialog::pgCopy, [](TVxSettings &S) { S.CopySettings.CompMode = 5; },
         [](TPrefsDialog *D) { EXPECT_TRUE(D->rbZipComp->isChecked()); },
         [](const TVxSettings &S) { EXPECT_EQ(S.CopySettings.CompMode, 1); }},
        {"gz stays gz", TPrefsDialog::pgCopy, [](TVxSettings &S) { S.CopySettings.CompMode = 2; }, nullptr,
         [](const TVxSettings &S) { EXPECT_EQ(S.CopySettings.CompMode, 2); }},
        {"logging off keeps print disabled", TPrefsDialog::pgLog,
         [](TVxSettings &S) { S.LogSettings.LogMode = llOff; },
         [](TPrefsDialog *D) {
             // With logging off the print box is disabled, and choosing a log mode shows it but
             // does not enable it.
             EXPECT_FALSE(D->cbPrint->isEnabled());
             D->cbLogMode->setCurrentIndex(llShort);
             // setCurrentIndex alone does not send activated, which Qt keeps for a choice by the
             // user, so the test sends it itself.
             emit D->cbLogMode->activated(llShort);
             EXPECT_TRUE(D->cbPrint->isVisible());
             EXPECT_FALSE(D->cbPrint->isEnabled());
             // setChecked works on a disabled box too. The tick must still not reach the record:
             // the result is llShort without the print bit.
             D->cbPrint->setChecked(true);
         },
         [](const TVxSettings &S) { EXPECT_EQ(S.LogSettings.LogMode, llShort); }},
        {"error summary bit dropped", TPrefsDialog::pgLog,
         [](TVxSettings &S) { S.LogSettings.LogMode = LogErrorSummary | llLong; }, nullptr,
         [](const TVxSettings &S) { EXPECT_EQ(S.LogSettings.LogMode, llLong); }},
        {"log bits kept", TPrefsDialog::pgLog,
         [](TVxSettings &S) {
             // These bits have to come through an OK without any edit; a bit that a page forgets
             // to write back would be lost here.
             S.LogSettings.LogMode = llShort | LogWarnings | LogPrintAfterRun | LogVerifyTasks | LogRestoreTasks
                                     | LogCleanupTasks | LogOwnFileForNewTasks | LogDeletePrevious;
         },
         nullptr,
         [](const TVxSettings &S) {
             EXPECT_EQ(S.LogSettings.LogMode, llShort | LogWarnings | LogPrintAfterRun | LogVerifyTasks
                                                  | LogRestoreTasks | LogCleanupTasks | LogOwnFileForNewTasks
                                                  | LogDeletePrevious);
         }},
        {"verbose hides warnings", TPrefsDialog::pgLog,
         [](TVxSettings &S) { S.LogSettings.LogMode = llVerbose | LogWarnings; },
         [](TPrefsDialog *D) { EXPECT_FALSE(D->cbWarning->isVisible()); },
         [](const TVxSettings &S) { EXPECT_EQ(S.LogSettings.LogMode, llVerbose); }},
        {"default log file drops delete", TPrefsDialog::pgLog,
         [](TVxSettings &S) { S.LogSettings.LogMode = llLong | LogOwnFileForNewTasks | LogDeletePrevious; },
         [](TPrefsDialog *D) { D->rbDefLog->click(); },
         [](const TVxSettings &S) { EXPECT_EQ(S.LogSettings.LogMode, llLong); }},
        {"empty security-copy edits", TPrefsDialog::pgSecCopy, nullptr,
         [](TPrefsDialog *D) {
             // Empty edits are not stored as such: OK puts the standard parts in their place, "~"
             // and "bak" for backups, "_" and "sync" for synchronising.
             for (QLineEdit *E : {D->edBakPrefix, D->edBakSuffix, D->edSyncPrefix, D->edSyncSuffix})
                 E->clear();
         },
         [](const TVxSettings &S) {
             EXPECT_EQ(S.SecCopySettings.BakPrefix, "~");
             EXPECT_EQ(S.SecCopySettings.BakSuffix, "bak");
             EXPECT_EQ(S.SecCopySettings.SyncPrefix, "_");
             EXPECT_EQ(S.SecCopySettings.SyncSuffix, "sync");
         }},
        {"drive identifier gets ?", TPrefsDialog::pgOther, nullptr,
         [](TPrefsDialog *D) { D->edDriveId->setText("Disk-"); },
         [](const TVxSettings &S) { EXPECT_EQ(S.OtherSettings.DefDriveId, "Disk-?"); }},
        {"drive identifier with ? inside", TPrefsDialog::pgOther, nullptr,
         [](TPrefsDialog *D) { D->edDriveId->setText("a?b"); },
         [](const TVxSettings &S) { EXPECT_EQ(S.OtherSettings.DefDriveId, "a?b"); }},
        {"buffer sizes in KiB", TPrefsDialog::pgCopy,
         [](TVxSettings &S) { S.CopySettings.FTPBufferSize = 4194303; },
         [](TPrefsDialog *D) {
             // 4194303 bytes are one short of 4096 KiB, and the division drops the rest, so 4095
             // is shown. OK stores what is shown, 4095 * 1024 = 4193280 bytes, even though this
             // field was not touched.
             EXPECT_EQ(D->reFtpBufSize->text(), "4095");
             D->reBufSize->SetValue(100);
         },
         [](const TVxSettings &S) {
             // The edit counts in KiB, the record in bytes: 100 * 1024 = 102400.
             EXPECT_EQ(S.CopySettings.BufferSize, 102400);
             EXPECT_EQ(S.CopySettings.FTPBufferSize, 4095 * 1024);
         }},
        {"buffer typed beyond the range is clamped", TPrefsDialog::pgCopy, nullptr,
         [](TPrefsDialog *D) { D->reBufSize->setText("99999"); },
         [](const TVxSettings &S) { EXPECT_EQ(S.CopySettings.BufferSize, 16384 * 1024); }},
        {"margin in cm", TPrefsDialog::pgPrinter, nullptr,
         [](TPrefsDialog *D) {
             // The record holds hundredths of a centimetre: 1.234 cm are 123.4 of them, stored as
             // 123.
             D->edLeft->setText("1.234");
         },
         [](const TVxSettings &S) { EXPECT_EQ(S.PrinterSettings.Margins.left(), 123); }},
        {"printer that vanished takes the default", TPrefsDialog::pgPrinter,
         [](TVxSettings &S) { S.PrinterSettings.PrtName = "Gone"; },
         [](TPrefsDialog *D) { EXPECT_EQ(D->cxPrinter->currentIndex(), -1); },
         [](const TVxSettings &S) { EXPECT_EQ(S.PrinterSettings.PrtName, "LaserA"); }},
        {"restart and hybrid", TPrefsDialog::pgShutdown, [](TVxSettings &S) { S.ShutdownSettings.DownMode = dmHybrid; },
         [](TPrefsDialog *D) {
             EXPECT_TRUE(D->rbHybrid->isChecked());
             // Locking excludes hybrid sleep: the button is disabled and the choice moves to power
             // off, which is stored as dmShutdown.
             D->cbLock->click();
             EXPECT_TRUE(D->rbPowerOff->isChecked());
             EXPECT_FALSE(D->rbHybrid->isEnabled());
         },
         [](const TVxSettings &S) {
             EXPECT_EQ(S.ShutdownSettings.DownMode, dmShutdown);
             EXPECT_TRUE(S.ShutdownSettings.LockComputer);
         }},
        {"16 custom colours, none free", TPrefsDialog::pgView,
         [](TVxSettings &S) {
             QStringList L;
             // Fills ColorA to ColorP with 000000, 101010 and so on up to E0E0E0; the sixteenth is
             // 000000 again. None is FFFFFFFF, the mark of a free slot.
             for (int i = 0; i < 16; ++i)
                 L << QStringLiteral("Color%1=%2").arg(QChar('A' + i)).arg(0x101010 * (i % 15), 6, 16, QChar('0'));
             S.ViewSettings.CustomCols = L.join(',');
             S.ViewSettings.ComBgCol = 0x123456;
             S.ViewSettings.ComFgCol = 0x0000FF;
         },
         nullptr,
         [](const TVxSettings &S) {
             const QStringList L = S.ViewSettings.CustomCols.split(',');
             ASSERT_EQ(L.size(), 16);
             // With no slot free the list stays at 16 and the two colours in use replace entries
             // from the front, background in A and foreground in B. ColorC keeps its 0x101010 * 2.
             EXPECT_EQ(L[0], "ColorA=123456");
             EXPECT_EQ(L[1], "ColorB=0000FF");
             EXPECT_EQ(L[2], "ColorC=202020");
         }},
        {"proxy unchanged is no update change", TPrefsDialog::pgStart, nullptr, nullptr,
         [](const TVxSettings &S) { EXPECT_FALSE(S.StartSettings.UpdateChg); }},
        {"proxy port changed", TPrefsDialog::pgStart, nullptr, [](TPrefsDialog *D) { D->rePort->SetValue(3128); },
         [](const TVxSettings &S) {
             // A changed port alone raises the flag; the case before shows that an untouched page
             // leaves it down.
             EXPECT_TRUE(S.StartSettings.UpdateChg);
             EXPECT_EQ(S.StartSettings.ProxySettings.Port, 3128);
         }},
        {"icon style fixed on the command line", TPrefsDialog::pgView,
         [](TVxSettings &S) { S.ViewSettings.ViewStyle = 0x11; },
         [](TPrefsDialog *D) {
             // 0x11 is style 1 with 0x10 added for the fixed choice: the group is disabled, button
             // 1 is ticked, and OK stores the bare 1.
             EXPECT_FALSE(D->rgStyle->isEnabled());
             EXPECT_TRUE(D->rbStyle[1]->isChecked());
         },
         [](const TVxSettings &S) { EXPECT_EQ(S.ViewSettings.ViewStyle, 1); }},
        {"tool tips changed", TPrefsDialog::pgView, [](TVxSettings &S) { S.ViewSettings.ShowToolTips = true; },
         [](TPrefsDialog *D) { D->cbShowTips->click(); },
         [](const TVxSettings &S) {
             EXPECT_FALSE(S.ViewSettings.ShowToolTips);
             // Beside the new value the record notes which part of the windows has to follow the
             // change.
             EXPECT_TRUE(S.ViewSettings.WindowActions.Contains(waToolTips));
         }},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        // Also drops what the case before stored through OK, so the order of the table does not
        // matter.
        ResetSettings();
        if (c.Given)
            c.Given(Settings);
        ASSERT_TRUE(Run(c.Page, [&](TPrefsDialog *D) {
            // The dialog has to open on the page asked for, or Act would work on controls of a
            // page not shown.
            EXPECT_EQ(D->pcSettings->currentIndex(), c.Page);
            if (c.Act)
                c.Act(D);
        }));
        c.Check(Settings);
    }
}

TEST_F(PrefsDialogTest, MarginIsShownAgainInCentimetres)
{
    // The rectangle is just a holder for four margins in hundredths of a centimetre, so right may
    // be smaller than left. setCoords takes the four values as they are; 1001 shows as 10.01.
    Settings.PrinterSettings.Margins.setCoords(123, 50, 0, 1001);
    ASSERT_TRUE(Run(TPrefsDialog::pgPrinter, [](TPrefsDialog *D) {
        EXPECT_EQ(D->edLeft->text(), "1.23");
        EXPECT_EQ(D->edBottom->text(), "10.01");
    }));
    // Showing and reading back must not shift a value: 123 becomes "1.23" and 123 again.
    EXPECT_EQ(Settings.PrinterSettings.Margins.left(), 123);
    EXPECT_EQ(Settings.PrinterSettings.Margins.bottom(), 1001);
}

// Removing file types: the item that moved into the place, or the new last.
TEST_F(PrefsDialogTest, RemovingFileTypesSelectsTheNeighbour)
{
    struct Case
    {
        int Row;
        const char *Selected;
        const char *Stored;
    };
    // Row 2 is "c": "d" moves up into its place and is selected. Row 4 is the last, so the
    // selection falls back to the new last, again "d".
    const Case Cases[] = {{4, "d", "a,b,c,d"}, {2, "d", "a,b,d,e"}, {0, "b", "b,c,d,e"}};
    for (const Case &c : Cases) {
        Settings.CopySettings.NoCompress = "a,b,c,d,e";
        // Set in each pass, since each removal asks a question of its own.
        Messages.Handler.Answers = {mrYes};
        ASSERT_TRUE(Run(TPrefsDialog::pgCopy, [&](TPrefsDialog *D) {
            D->lbNoCompList->setCurrentRow(c.Row);
            D->bbDelete->click();
            // The assertion leaves just this callback; Run still presses OK afterwards, so a
            // failure does not leave the dialog open.
            ASSERT_TRUE(D->lbNoCompList->currentItem());
            EXPECT_EQ(D->lbNoCompList->currentItem()->text(), c.Selected);
        }));
        EXPECT_EQ(Settings.CopySettings.NoCompress, c.Stored);
        EXPECT_EQ(Messages.Handler.Questions.last(),
                  QStringLiteral("File types not to be compressed\r\nRemove file type \"%1\" from list?")
                      .arg(QString("abcde").at(c.Row)));
    }
}

TEST_F(PrefsDialogTest, FileTypeListCommands)
{
    Settings.CopySettings.NoCompress = "zip,jpg,png";
    // Lines feeds the insert and then the edit; Answers feeds the two removals and the return to
    // the default list, in the order of the clicks below.
    Messages.Handler.Lines = {".PDF", "gif"};
    Messages.Handler.Answers = {mrNo, mrYes, mrYes};
    ASSERT_TRUE(Run(TPrefsDialog::pgCopy, [&](TPrefsDialog *D) {
        EXPECT_EQ(D->lbNoCompList->currentRow(), 0); // the page selects the first
        D->bbInsert->click();                          // ".PDF" → "PDF"
        EXPECT_EQ(D->lbNoCompList->currentItem()->text(), "PDF");
        D->bbEdit->click(); // PDF → gif, not normalised
        EXPECT_EQ(D->lbNoCompList->currentItem()->text(), "gif");
        D->lbNoCompList->selectAll();
        D->bbDelete->click(); // No
        // Three types from the record and the inserted one; No has removed nothing.
        EXPECT_EQ(D->lbNoCompList->count(), 4);
        D->bbDelete->click(); // Yes: all gone
        EXPECT_EQ(D->lbNoCompList->count(), 0);
        D->bbDefault->click(); // Yes
        EXPECT_GT(D->lbNoCompList->count(), 10);
        EXPECT_EQ(D->lbNoCompList->currentRow(), 0);
    }));
    // The expected list comes from DefaultSettings itself, so the test does not have to follow
    // changes in that list.
    TVxSettings Defaults;
    DefaultSettings(Defaults, QString(), QString());
    EXPECT_EQ(Settings.CopySettings.NoCompress, Defaults.CopySettings.NoCompress);
    // Several selected types get one common question instead of one that names the type.
    EXPECT_TRUE(Messages.Handler.Questions.contains(
        "File types not to be compressed\r\nRemove all selected file types from list?"));
}

TEST_F(PrefsDialogTest, CancelKeepsTheRecordButFollowsTheFileManagerAction)
{
    const QString Task = Tmp.filePath("tasks/default.buj");
    QDir().mkpath(Tmp.filePath("tasks"));
    QFile(Task).open(QIODevice::WriteOnly);
    Settings.OtherSettings.DefaultTask = Task;
    Settings.OtherSettings.ContextMenu = true; // the entry was removed outside
    Settings.CopySettings.CompMode = 2;
    EXPECT_FALSE(Run(TPrefsDialog::pgCopy, [](TPrefsDialog *D) { D->rbNoComp->setChecked(true); }, false));
    // Cancel leaves the record alone, as CompMode shows, but this flag follows what is on disk: no
    // entry exists under Tmp, so it turns false all the same.
    EXPECT_FALSE(Settings.OtherSettings.ContextMenu);
    EXPECT_EQ(Settings.CopySettings.CompMode, 2);
}

TEST_F(PrefsDialogTest, FileManagerActionIsWrittenAndRemovedOnOk)
{
    const QString Task = Tmp.filePath("tasks/default.buj");
    QDir().mkpath(Tmp.filePath("tasks"));
    QFile(Task).open(QIODevice::WriteOnly);
    ChosenTask = Task;
    ASSERT_TRUE(Run(TPrefsDialog::pgOther, [](TPrefsDialog *D) {
        EXPECT_TRUE(D->cbContextMenu->isEnabled());
        // Ticking the box without a default task needs one first, so the seam is asked once and
        // its answer ends up in the record together with the flag.
        D->cbContextMenu->click(); // no default task yet: the selection comes
    }));
    EXPECT_EQ(DefaultTaskAsked, 1);
    EXPECT_EQ(Settings.OtherSettings.DefaultTask, Task);
    EXPECT_TRUE(Settings.OtherSettings.ContextMenu);
    EXPECT_TRUE(UserFolderMenuExists());
    // A second dialog over the same record: the entry written by the first OK ticks the box, and
    // unticking it removes the entry on OK.
    ASSERT_TRUE(Run(TPrefsDialog::pgOther, [](TPrefsDialog *D) {
        EXPECT_TRUE(D->cbContextMenu->isChecked());
        D->cbContextMenu->click();
    }));
    EXPECT_FALSE(Settings.OtherSettings.ContextMenu);
    EXPECT_FALSE(UserFolderMenuExists());
    // An entry for all users leaves the box off and disabled.
    QDir().mkpath(Tmp.filePath("system/applications"));
    // An empty file under the right name is enough, since it is the presence of the entry that
    // counts.
    QFile(Tmp.filePath("system/applications/") + FolderMenuFile).open(QIODevice::WriteOnly);
    ASSERT_TRUE(Run(TPrefsDialog::pgOther, [](TPrefsDialog *D) {
        EXPECT_FALSE(D->cbContextMenu->isEnabled());
        EXPECT_FALSE(D->cbContextMenu->isChecked());
    }));
}

TEST_F(PrefsDialogTest, DirectoryRows)
{
    Settings.Directories.LogDir = "/var/log/mine";
    Settings.Directories.TempDir = "/tmp/given";
    Settings.Directories.UseTempDir = false; // from the command line
    Chooser.Folder = Tmp.filePath("picked/");
    ASSERT_TRUE(Run(TPrefsDialog::pgDirs, [&](TPrefsDialog *D) {
        auto &Task = D->Dirs[TPrefsDialog::drTask];
        auto &Log = D->Dirs[TPrefsDialog::drLog];
        auto &Temp = D->Dirs[TPrefsDialog::drTemp];
        // An empty TaskDir means "Default": the edit shows the default folder and is read-only.
        EXPECT_TRUE(Task.Def->isChecked());
        EXPECT_TRUE(Task.Edit->isReadOnly());
        EXPECT_EQ(Task.Edit->text(), Tmp.filePath("tasks/"));
        EXPECT_TRUE(Log.Sel->isChecked());
        EXPECT_EQ(Log.Edit->text(), "/var/log/mine");
        // A path from the command line takes the choice away: button and browse are hidden and a
        // hint gives the reason.
        EXPECT_FALSE(Temp.Browse->isVisibleTo(D));
        EXPECT_FALSE(Temp.Def->isVisibleTo(D));
        EXPECT_EQ(Temp.Hint->text(), "The path was specified in the command line and cannot be changed");
        // "Selected" without a remembered folder asks for one.
        Task.Sel->click();
        EXPECT_EQ(Task.Edit->text(), Tmp.filePath("picked/"));
        EXPECT_FALSE(Task.Edit->isReadOnly());
        // "Default" remembers the log folder, "Selected" brings it back.
        Log.Def->click();
        EXPECT_EQ(Log.Edit->text(), IniDir);
        Log.Sel->click();
        EXPECT_EQ(Log.Edit->text(), "/var/log/mine");
    }));
    EXPECT_EQ(Settings.Directories.TaskDir, Tmp.filePath("picked/"));
    EXPECT_EQ(Settings.Directories.LogDir, "/var/log/mine");
    // OK must not replace the folder of the command line with a default.
    EXPECT_EQ(Settings.Directories.TempDir, "/tmp/given");
    // One title means one selection: the log row brought back its remembered folder without
    // asking.
    EXPECT_EQ(Chooser.Titles, QStringList{"Select folder for backup tasks"});

    // A cancelled selection goes back to "Default".
    Chooser.Folder.clear();
    // The first run stored the picked folder; emptied, the row starts on "Default" once more.
    Settings.Directories.TaskDir.clear();
    ASSERT_TRUE(Run(TPrefsDialog::pgDirs, [&](TPrefsDialog *D) {
        auto &Task = D->Dirs[TPrefsDialog::drTask];
        Task.Sel->click();
        EXPECT_TRUE(Task.Def->isChecked());
        EXPECT_TRUE(Task.Edit->isReadOnly());
    }));
    EXPECT_EQ(Settings.Directories.TaskDir, "");
}

TEST_F(PrefsDialogTest, ChosenSettingsFolderIsStoredOnOk)
{
    const QString Chosen = Tmp.filePath("elsewhere/");
    QDir().mkpath(Chosen);
    Chooser.Folder = Chosen;
    ASSERT_TRUE(Run(TPrefsDialog::pgDirs, [&](TPrefsDialog *D) {
        EXPECT_TRUE(D->Dirs[TPrefsDialog::drIni].Def->isChecked());
        // The row has no folder to go back to, so this opens the chooser, which answers with
        // Chosen.
        D->Dirs[TPrefsDialog::drIni].Sel->click();
    }));
    // OK does three things together: the record says that the folder is a chosen one, the path
    // goes to the registry store, and IniName points into the new folder. Copying the files is not
    // expected of the dialog here.
    EXPECT_EQ(Settings.Directories.IniLoc, ilRegistry);
    QString Stored;
    GetUserIniPath(Stored);
    EXPECT_EQ(Stored, Chosen);
    EXPECT_EQ(IniName, Chosen + ProgramName + ".ini");
    // Back to the default folder.
    ASSERT_TRUE(Run(TPrefsDialog::pgDirs, [&](TPrefsDialog *D) {
        EXPECT_TRUE(D->Dirs[TPrefsDialog::drIni].Sel->isChecked());
        // The second dialog finds the folder through the stored path; going back to "Default" has
        // to empty that path too.
        EXPECT_EQ(D->Dirs[TPrefsDialog::drIni].Edit->text(), Chosen);
        D->Dirs[TPrefsDialog::drIni].Def->click();
    }));
    EXPECT_EQ(Settings.Directories.IniLoc, ilNormal);
    GetUserIniPath(Stored);
    EXPECT_EQ(Stored, "");
}

// Without printers the page opens and says so in itself, however often it
// is chosen: no message box.
TEST_F(PrefsDialogTest, PrinterPageWithoutPrinters)
{
    Printers.clear();
    // A printer that cannot be found; as there is no default to take its place, OK stores an empty
    // name.
    Settings.PrinterSettings.PrtName = "Old";
    ASSERT_TRUE(Run(TPrefsDialog::pgPrinter, [&](TPrefsDialog *D) {
        // The first pass sees the page as opened, the second after a change to the log page and
        // back, so a message box on each visit would be noticed.
        for (int Pass = 0; Pass < 2; ++Pass) {
            SCOPED_TRACE(Pass);
            EXPECT_EQ(D->pcSettings->currentIndex(), TPrefsDialog::pgPrinter);
            EXPECT_EQ(D->lbSettings->currentRow(), TPrefsDialog::pgPrinter);
            const auto *Note = D->findChild<QLabel *>("laNoPrinter");
            // Checked before use, as a missing label would crash the lines below instead of
            // failing the test.
            ASSERT_NE(Note, nullptr);
            EXPECT_TRUE(Note->isVisibleTo(D));
            EXPECT_EQ(Note->text(), "No printers available on this system!");
            EXPECT_FALSE(D->cxPrinter->isEnabled());
            D->lbSettings->setCurrentRow(TPrefsDialog::pgLog);
            EXPECT_EQ(D->pcSettings->currentIndex(), TPrefsDialog::pgLog);
            D->lbSettings->setCurrentRow(TPrefsDialog::pgPrinter);
        }
    }));
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty()) << Messages.Handler.Questions.join('|').toStdString();
    EXPECT_EQ(Settings.PrinterSettings.PrtName, "");
}

// Fresh settings on a machine without printers: the printer page shows the
// viewer's default margins, none below zero.
TEST_F(PrefsDialogTest, FreshSettingsShowTheDefaultMargins)
{
    Printers.clear();
    // Built again without ResetSettings, which would put its own font over the one of
    // DefaultSettings.
    Settings = TVxSettings();
    DefaultSettings(Settings, Tmp.filePath("tasks/"), QStringLiteral("Drv?"));
    QList<double> Shown;
    ASSERT_TRUE(Run(TPrefsDialog::pgPrinter, [&](TPrefsDialog *D) {
        for (TFloatEdit *E : {D->edLeft, D->edTop, D->edRight, D->edBottom})
            Shown << E->Value();
    }));
    EXPECT_EQ(Shown, QList<double>({2.0, 1.5, 1.0, 1.5}));
    // The two points are left and top, then right and bottom, in hundredths: 200, 150, 100, 150
    // for the 2.0, 1.5, 1.0 and 1.5 cm shown above.
    EXPECT_EQ(Settings.PrinterSettings.Margins, QRect(QPoint(200, 150), QPoint(100, 150)));
    EXPECT_EQ(Settings.PrinterSettings.FontName, "Courier New");
}

// With printers the page has no such note.
TEST_F(PrefsDialogTest, PrinterPageWithPrintersHasNoNote)
{
    ASSERT_TRUE(Run(TPrefsDialog::pgPrinter, [&](TPrefsDialog *D) {
        const auto *Note = D->findChild<QLabel *>("laNoPrinter");
        // The label exists with printers as well and is just hidden, so look at its visibility,
        // not its presence.
        ASSERT_NE(Note, nullptr);
        EXPECT_FALSE(Note->isVisibleTo(D));
        EXPECT_TRUE(D->cxPrinter->isEnabled());
    }));
}

TEST_F(PrefsDialogTest, ProxyPasswordIsShownAsDots)
{
    Settings.StartSettings.ProxySettings.Password = "secret";
    // SetUp has saved the seams already, so TearDown takes this replacement back as well.
    PrefsDialogSeams().NewPassword = [](QPoint, const QString &, QString &Pwd) {
        Pwd = "longer-secret";
        return true;
    };
    ASSERT_TRUE(Run(TPrefsDialog::pgStart, [](TPrefsDialog *D) {
        // One dot for each character: "secret" gives 6, "longer-secret" 13. The text itself must
        // not appear in the edit.
        EXPECT_EQ(D->edProxyPwd->text(), QString(6, QChar(0x25CF)));
        D->bbPassword->click();
        EXPECT_EQ(D->edProxyPwd->text(), QString(13, QChar(0x25CF)));
    }));
    EXPECT_EQ(Settings.StartSettings.ProxySettings.Password, "longer-secret");
    // A new password counts as a proxy change just as a new port does.
    EXPECT_TRUE(Settings.StartSettings.UpdateChg);
}

TEST_F(PrefsDialogTest, KeysAndHelp)
{
    ASSERT_TRUE(Run(TPrefsDialog::pgView, [](TPrefsDialog *D) {
        EXPECT_EQ(D->HelpTopic(), "vx-prefs.html");
        QTest::keyClick(D, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(D->pcSettings->currentIndex(), TPrefsDialog::pgStart);
        EXPECT_EQ(D->paTitle->text(), "Settings for program start");
        // With Shift held, Tab arrives as Key_Backtab, so this is Ctrl+Shift+Tab.
        QTest::keyClick(D, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(D->pcSettings->currentIndex(), TPrefsDialog::pgView);
        // Every page's Alt+letters lead to one control each.
        for (int Page = 0; Page < TPrefsDialog::PageCount; ++Page) {
            QStringList Keys;
            // The controls are found on pages not shown too, so there is no need to switch through
            // them.
            const QList<QWidget *> Controls = D->pcSettings->widget(Page)->findChildren<QWidget *>();
            for (QWidget *W : Controls) {
                QString Text;
                if (auto *B = qobject_cast<QAbstractButton *>(W))
                    Text = B->text();
                else if (auto *L = qobject_cast<QLabel *>(W); L && L->buddy())
                    Text = L->text();
                else if (auto *G = qobject_cast<QGroupBox *>(W))
                    Text = G->title();
                // The letter after the first "&" is taken in lower case, so "&Save" and "&start"
                // would clash as "s".
                const int At = Text.indexOf('&');
                if (At >= 0 && At + 1 < Text.size())
                    Keys << Text.mid(At + 1, 1).toLower();
            }
            // Guards the check below, which an empty list would pass.
            EXPECT_FALSE(Keys.isEmpty()) << Page;
            // removeDuplicates returns how many entries it took out; 0 means that the letters of
            // the page differ.
            EXPECT_EQ(Keys.removeDuplicates(), 0) << "page " << Page << ": " << Keys.join(' ').toStdString();
        }
    }));
}

TEST(PrefsValues, Rules)
{
    EXPECT_EQ(CompModeButton(0), 0);
    EXPECT_EQ(CompModeButton(2), 2);
    // An unknown mode 5 falls to button 1, the zip one; the dialog then stores 1.
    EXPECT_EQ(CompModeButton(5), 1);
    EXPECT_EQ(MarginFromCm(1.234), 123);
    // 0.125 and 0.375 are exact in binary, so 12.5 and 37.5 are true halves: 12 and 38 are the
    // even neighbours.
    EXPECT_EQ(MarginFromCm(0.125), 12); // exact halves go to the even one
    EXPECT_EQ(MarginFromCm(0.375), 38);
    EXPECT_DOUBLE_EQ(MarginToCm(123), 1.23);
    EXPECT_EQ(BufferKiB(4194303), 4095);
    EXPECT_EQ(BufferBytes(100), 102400);
    // FFFFFFFF marks a free slot, which the second call below fills in place.
    QStringList L{"ColorA=00FF00", "ColorB=FFFFFFFF"};
    AddCustomColor(L, 0x00FF00, 0); // held already
    EXPECT_EQ(L, QStringList({"ColorA=00FF00", "ColorB=FFFFFFFF"}));
    AddCustomColor(L, 0xABCDEF, 0); // the free slot
    EXPECT_EQ(L, QStringList({"ColorA=00FF00", "ColorB=ABCDEF"}));
    AddCustomColor(L, 0x000001, 0); // a new entry
    EXPECT_EQ(L.last(), QStringLiteral("ColorC=000001"));
    // The first of a free slot and an equal entry ends the search.
    QStringList F{"ColorA=FFFFFFFF", "ColorB=00FF00"};
    // The free slot A comes before the equal entry B, so A is filled and the colour then stands
    // there twice.
    AddCustomColor(F, 0x00FF00, 0);
    EXPECT_EQ(F, QStringList({"ColorA=00FF00", "ColorB=00FF00"}));
}
