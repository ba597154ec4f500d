/*
 * Drives the dialog behind EditRestoreSecCopies as a user would and checks what comes back in the
 * bak and sync settings. Each test first hands WhenShown a callback, then makes the call that
 * opens the dialog; the callback edits the controls and presses OK or Cancel, and only then does
 * the call return. The expectations build on the prefixes and suffixes that the base fixture puts
 * into ProgSettings.
 */
#include "core/settings/BuConsts.h"
#include "core/settings/IniFileUtils.h"
#include "editor/RestBakDlg.h"
#include "tests/controls/DialogDriver.h"
#include "tests/editor/SecCopyDlgFixture.h"

#include <QFileDialog>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

using vxtest::WhenShown;

const TSecSelections Both{TSecSelection::ssDirs, TSecSelection::ssFiles};

class RestBakDlgTest : public vxtest::SecCopyDlgTest
{
protected:
    // A backup task file with these [Global] keys.
    QString Task(const QString &Name, const std::map<QString, QString> &Keys)
    {
        // The same name in the same test gives the same path, so a later task file takes the place
        // of an earlier one.
        const QString file = Dir.filePath(Name);
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, true);
        ini.WriteString("Global", "Destination", "/media/backup");
        for (const auto &[key, value] : Keys)
            ini.WriteString("Global", key, value);
        // Writes the keys out before the path is returned, because the dialog gets only the path
        // and reads the file itself.
        ini.UpdateFile();
        return file;
    }
    QTemporaryDir Dir;
};

TEST_F(RestBakDlgTest, ImportTakesPrefixesAndSuffixesOfTheBackupTask)
{
    struct Case
    {
        const char *Name;
        std::map<QString, QString> Keys;
        const char *BakPrefix, *BakSuffix, *SyncPrefix, *SyncSuffix;
    };
    // A suffix loses its numbers on import: "bak-#5/4/2" becomes "bak-#" and "%bdate%/3/1" becomes
    // "%bdate%". A folder prefix is the task's prefix followed by a fixed "bak" or "sync", so
    // "old_" gives "old_bak" even though the suffix there is "v#". Missing keys give the fixture's
    // defaults, as in "~" + "bak".
    const Case cases[] = {
        {"counts and age", {{"BakSuffix", "bak-#5/4/2"}}, "~bak", "bak-#", "_sync", "sync"},
        {"date with age", {{"BakSuffix", "%bdate%/3/1"}}, "~bak", "%bdate%", "_sync", "sync"},
        {"plain", {{"BakSuffix", "bak"}}, "~bak", "bak", "_sync", "sync"},
        {"no keys", {}, "~bak", "bak", "_sync", "sync"},
        {"own names",
         {{"BakPrefix", "old_"}, {"BakSuffix", "v#3"}, {"SyncPrefix", "gone_"}, {"SyncSuffix", "+del"}},
         "old_bak", "v#", "gone_sync", "+del"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Task(QStringLiteral("daily.buj"), c.Keys);
        bool kept = false;
        WhenShown<TRestBakDialog>([&](TRestBakDialog *d) {
            d->ImportFrom(file);
            // Read after the import but before OK, to show that importing names leaves the groups
            // as the caller's selections set them.
            kept = d->rgBakDir->Included() && !d->rgBakFile->Included() && d->rgSyncFile->Included();
            d->OKBtn->click();
        });
        TSecSettings bak, sync;
        // The two selections differ, so mixing up the backup and sync groups would fail the checks
        // below.
        bak.Selection = {TSecSelection::ssDirs};
        sync.Selection = {TSecSelection::ssFiles};
        ASSERT_TRUE(EditRestoreSecCopies(taRestore, "Restore", bak, sync, file));
        EXPECT_TRUE(kept);
        EXPECT_EQ(bak.DirPrefix, c.BakPrefix);
        EXPECT_EQ(bak.FileSuffix, c.BakSuffix);
        EXPECT_EQ(sync.DirPrefix, c.SyncPrefix);
        EXPECT_EQ(sync.FileSuffix, c.SyncSuffix);
        EXPECT_EQ(bak.Selection, TSecSelections{TSecSelection::ssDirs});
        EXPECT_EQ(sync.Selection, TSecSelections{TSecSelection::ssFiles});
    }
}

TEST_F(RestBakDlgTest, TheImportButtonStartsAtTheBackupTask)
{
    const QString file = Task(QStringLiteral("weekly.buj"), {{"BakSuffix", "old-#4"}});
    QString start, title;
    WhenShown<TRestBakDialog>([&](TRestBakDialog *d) {
        // Registered before the click on btnImport, since that click opens the file dialog and
        // goes on only after it is closed.
        WhenShown<QFileDialog>([&](QFileDialog *f) {
            start = f->directory().absolutePath();
            title = f->windowTitle();
            // QFileDialog::accept is protected, so it is called by name. Nothing is picked here;
            // the suffix "old-#" at the end shows that the task passed in was already chosen.
            QMetaObject::invokeMethod(f, "accept");
        });
        d->btnImport->click();
        d->OKBtn->click();
    });
    TSecSettings bak, sync;
    ASSERT_TRUE(EditRestoreSecCopies(taCleanup, "Cleanup", bak, sync, file));
    EXPECT_EQ(start, Dir.path());
    EXPECT_EQ(title, "Import settings from backup task");
    EXPECT_EQ(bak.FileSuffix, "old-#");
}

TEST_F(RestBakDlgTest, SelectionsComeFromTheGroupsExceptOnVerify)
{
    struct Case
    {
        TAction Action;
        const char *Hint;
        bool GroupsShown;
        TSecSelections Bak, Sync;
    };
    // The clicks below leave files for bak and folders for sync. Restore and cleanup return
    // exactly that, while verify hides the groups and returns both kinds, as passed in.
    const Case cases[] = {
        {taRestore, "Specify the same settings used for the backup to be restored.", true,
         {TSecSelection::ssFiles}, {TSecSelection::ssDirs}},
        {taCleanup, "Specify the same settings used for the backup to be cleaned up.", true,
         {TSecSelection::ssFiles}, {TSecSelection::ssDirs}},
        {taVerify, "Specify the same settings used for the backup to be verified.", false, Both, Both},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Hint);
        QString hint, title;
        bool shown = false;
        WhenShown<TRestBakDialog>([&](TRestBakDialog *d) {
            hint = d->laHint->text();
            title = d->windowTitle();
            // Must be read while the dialog is open, as a closed dialog has no visible children.
            shown = d->rgBakDir->isVisible();
            // What the user would set in the groups (hidden on verify).
            d->rgBakDir->rbIgnore->click();
            d->rgBakFile->rbInclude->click();
            d->rgSyncDir->rbInclude->click();
            d->rgSyncFile->rbIgnore->click();
            // The text comes first because the button adds to it: "v" becomes "v-#".
            d->edtBakSuffix->setText("v");
            d->btnBuHist->click();
            d->OKBtn->click();
        });
        TSecSettings bak, sync;
        bak.Selection = Both;
        sync.Selection = Both;
        bak.DirMode = sdSepDir;
        ASSERT_TRUE(EditRestoreSecCopies(c.Action, "Security copies", bak, sync, QString()));
        EXPECT_EQ(hint, c.Hint);
        EXPECT_EQ(title, "Security copies");
        EXPECT_EQ(shown, c.GroupsShown);
        EXPECT_EQ(bak.Selection, c.Bak);
        EXPECT_EQ(sync.Selection, c.Sync);
        EXPECT_EQ(bak.FileSuffix, "v-#");
        EXPECT_EQ(bak.DirMode, sdSepDir); // not the dialog's
    }
}

// Import, typing and clicking change only the dialog's controls. On Cancel the call returns false
// and the caller's settings keep their values, including the selection that was empty from the
// start.
TEST_F(RestBakDlgTest, CancelChangesNothing)
{
    WhenShown<TRestBakDialog>([&](TRestBakDialog *d) {
        d->ImportFrom(Task(QStringLiteral("other.buj"), {{"BakSuffix", "x-#2"}}));
        d->edtSyncPrefix->setText("x");
        d->rgBakDir->rbInclude->click();
        d->CancelBtn->click();
    });
    TSecSettings bak, sync;
    bak.DirPrefix = "~bak";
    bak.FileSuffix = "bak";
    sync.DirPrefix = "_sync";
    EXPECT_FALSE(EditRestoreSecCopies(taRestore, "Restore", bak, sync, QString()));
    EXPECT_EQ(bak.DirPrefix, "~bak");
    EXPECT_EQ(bak.FileSuffix, "bak");
    EXPECT_EQ(sync.DirPrefix, "_sync");
    EXPECT_TRUE(bak.Selection.IsEmpty());
}

} // namespace
