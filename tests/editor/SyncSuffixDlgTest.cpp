/*
 * Checks the security copy dialog for synchronisation: which names it refuses, what
 * EditSyncSecSettings stores, and how the destination narrows the choices. As the dialog runs
 * inside that call, a callback given to WhenShown beforehand does the input, reads the widgets and
 * closes the dialog with OK or Cancel. Two details shape the cases: empty names in place are
 * replaced by program defaults, and the two prefix edits, one for copies in place and one for
 * copies in a folder, hold the same value.
 */
#include "core/settings/BuConsts.h"
#include "core/settings/SecSuffix.h"
#include "editor/SyncSuffixDlg.h"
#include "tests/controls/DialogDriver.h"
#include "tests/editor/SecCopyDlgFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using vxtest::TypeText;
using vxtest::WhenShown;

class SyncSuffixDlgTest : public vxtest::SecCopyDlgTest
{
protected:
    // The expected values below build on these defaults: copies in place, prefix "_", no folder
    // suffix and file suffix "sync".
    static TSecSettings Defaults()
    {
        TSecSettings s;
        DefaultSyncSecSettings(s);
        return s;
    }
};

// A "/" would make copy names paths into other folders, "*" and "?" make
// the copy mask match ordinary files: each field refuses them.
TEST_F(SyncSuffixDlgTest, NamesThatLeaveTheFolderOrMatchOtherFilesAreRefused)
{
    // These are object names: they find the edit and are compared with the focus afterwards.
    const char *fields[] = {"edtSuffix", "edPrefix1", "edDirSuffix"};
    const char *values[] = {"a/b", "x|y", "*", "s?", "a;b", "+"};
    for (const char *field : fields) {
        for (const char *value : values) {
            if (QByteArray(value) == "+" && QByteArray(field) != "edtSuffix")
                continue; // only a file suffix reads "+"
            SCOPED_TRACE(std::string(field) + " " + value);
            Messages.ClearRecords();
            bool open = false;
            QString focus;
            WhenShown<TSyncSuffixDialog>([&](TSyncSuffixDialog *d) {
                auto *edit = d->findChild<QLineEdit *>(field);
                edit->setFocus();
                // Selecting first makes the typed text replace the default, such as "sync";
                // otherwise it would be added to it.
                edit->selectAll();
                TypeText(edit, value);
                // Focus is moved away first, so finding it back in the edit proves that the
                // refusal put it there.
                d->Location.rbDir->setFocus();
                d->OKBtn->click();
                open = d->isVisible();
                focus = d->focusWidget() ? d->focusWidget()->objectName() : QString();
                // A refused OK leaves the dialog open, so without this click the call below would
                // not return.
                d->CancelBtn->click();
            });
            TSecSettings s = Defaults();
            EXPECT_FALSE(EditSyncSecSettings(false, false, s));
            EXPECT_TRUE(open);
            EXPECT_EQ(focus, field);
            ASSERT_EQ(Messages.Records().size(), 1);
            EXPECT_EQ(Messages.Records().at(0).Text, "Invalid suffix for backup copies!");
        }
    }
}

TEST_F(SyncSuffixDlgTest, WhatIsStored)
{
    struct Case
    {
        const char *Name;
        std::function<void(TSyncSuffixDialog *)> Act;
        TSecDirMode Mode;
        const char *Prefix, *DirSuffix, *FileSuffix;
    };
    // "+sync" keeps its plus, though a lone "+" is refused.
    const Case cases[] = {
        {"appended suffix", [](TSyncSuffixDialog *d) { d->edtSuffix->setText("+sync"); }, sdNone, "_", "", "+sync"},
        {"date placeholders",
         [](TSyncSuffixDialog *d) {
             d->edtSuffix->setText("%bdate%");
             d->btnBuDirDate->click();
         },
         sdNone, "_", "%bdate%", "%bdate%"},
        {"leading dots dropped", [](TSyncSuffixDialog *d) { d->edtSuffix->setText("..old"); }, sdNone, "_", "", "old"},
        {"empty in place is the program's",
         [](TSyncSuffixDialog *d) {
             // Dropping the dots leaves an empty suffix, which in place becomes "sync"; the
             // cleared prefix likewise returns to "_". No message appears, unlike in the backup
             // dialog, which refuses "..." there.
             d->edtSuffix->setText("..");
             d->edPrefix1->clear();
         },
         sdNone, "_", "", "sync"},
        {"empty in a folder stays empty",
         [](TSyncSuffixDialog *d) {
             d->Location.rbDir->click();
             // In a folder the empty suffix is stored as it is, without the default.
             d->edtSuffix->clear();
             d->Location.edPrefix->setText("del");
         },
         sdSubDir, "del", "", ""},
        {"root per drive",
         [](TSyncSuffixDialog *d) {
             d->Location.rbRoot->click();
             // The tick turns sdRootDir into sdRootDrive. The call below passes SepDrives as true;
             // with false the dialog stores sdRootDir even for a given sdRootDrive.
             d->cbSepDrives->click();
         },
         sdRootDrive, "_", "", "sync"},
        {"separate folder", [](TSyncSuffixDialog *d) { d->Location.rbSepDir->click(); }, sdSepDir, "_", "", "sync"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        WhenShown<TSyncSuffixDialog>([&](TSyncSuffixDialog *d) {
            c.Act(d);
            d->OKBtn->click();
        });
        TSecSettings s = Defaults();
        ASSERT_TRUE(EditSyncSecSettings(false, true, s));
        EXPECT_EQ(s.DirMode, c.Mode);
        EXPECT_EQ(s.DirPrefix, c.Prefix);
        EXPECT_EQ(s.DirSuffix, c.DirSuffix);
        EXPECT_EQ(s.FileSuffix, c.FileSuffix);
    }
    EXPECT_TRUE(Messages.Records().isEmpty());
}

TEST_F(SyncSuffixDlgTest, BothPrefixEditsShowOneValue)
{
    QString inFolder, inPlace;
    bool inPlaceShown = true;
    WhenShown<TSyncSuffixDialog>([&](TSyncSuffixDialog *d) {
        d->edPrefix1->setFocus();
        d->edPrefix1->selectAll();
        TypeText(d->edPrefix1, "old-");
        // Typing in the in-place edit has to reach the other one at once, before any location is
        // changed.
        inFolder = d->Location.edPrefix->text();
        d->Location.rbDir->click();
        inPlaceShown = d->edPrefix1->isVisible();
        d->Location.edPrefix->setFocus();
        // Nothing is selected here, so "x" is added to the mirrored "old-" and both edits end as
        // "old-x".
        TypeText(d->Location.edPrefix, "x");
        inPlace = d->edPrefix1->text();
        d->OKBtn->click();
    });
    TSecSettings s = Defaults();
    ASSERT_TRUE(EditSyncSecSettings(false, false, s));
    EXPECT_EQ(inFolder, "old-");
    EXPECT_FALSE(inPlaceShown);
    EXPECT_EQ(inPlace, "old-x");
    EXPECT_EQ(s.DirPrefix, "old-x");
}

TEST_F(SyncSuffixDlgTest, TheDestinationLimitsTheLocations)
{
    struct Case
    {
        const char *Name;
        bool IsFtp, SepDrives;
        TSecDirMode Given;
        const char *Checked;
        bool DrivesTicked, FileTimes;
        TSecDirMode Result;
    };
    // sdSepDir is not offered for FTP and becomes sdSubDir; the file time buttons are disabled
    // there. sdRootDrive without drives becomes sdRootDir with the box not ticked.
    const Case cases[] = {
        {"FTP separate folder", true, false, sdSepDir, "rbDir", false, false, sdSubDir},
        {"per drive without drives", false, false, sdRootDrive, "rbRoot", false, true, sdRootDir},
        {"per drive", false, true, sdRootDrive, "rbRoot", true, true, sdRootDrive},
        {"in place", false, true, sdNone, "rbOrg", false, true, sdNone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        QString checked;
        bool ticked = false, fileTimes = false, ftpHidden = false;
        WhenShown<TSyncSuffixDialog>([&](TSyncSuffixDialog *d) {
            for (QRadioButton *rb : {d->Location.rbOrg, d->Location.rbDir, d->Location.rbSepDir, d->Location.rbRoot})
                if (rb->isChecked())
                    checked = rb->objectName();
            // A tick in a hidden box does not count.
            ticked = d->cbSepDrives->isChecked() && d->cbSepDrives->isVisible();
            fileTimes = d->btnFileDate->isEnabled() && d->btnDirDate->isEnabled();
            // Both must be hidden; the result is compared with IsFtp, so for other destinations at
            // least one has to be visible.
            ftpHidden = !d->Location.rbSepDir->isVisible() && !d->Location.rbRoot->isVisible();
            d->OKBtn->click();
        });
        TSecSettings s = Defaults();
        s.DirMode = c.Given;
        ASSERT_TRUE(EditSyncSecSettings(c.IsFtp, c.SepDrives, s));
        EXPECT_EQ(checked, c.Checked);
        EXPECT_EQ(ticked, c.DrivesTicked);
        EXPECT_EQ(fileTimes, c.FileTimes);
        EXPECT_EQ(ftpHidden, c.IsFtp);
        EXPECT_EQ(s.DirMode, c.Result);
    }
}

TEST_F(SyncSuffixDlgTest, ConfirmedUnchangedStoresTheSameAndCancelNothing)
{
    TSecSettings given = Defaults();
    given.DirMode = sdSepDir;
    given.DirPrefix = "gone-";
    given.DirSuffix = "%fdate%";
    given.FileSuffix = "+del%bdate%";
    WhenShown<TSyncSuffixDialog>([](TSyncSuffixDialog *d) { d->OKBtn->click(); });
    TSecSettings s = given;
    ASSERT_TRUE(EditSyncSecSettings(false, false, s));
    EXPECT_EQ(s.DirMode, given.DirMode);
    EXPECT_EQ(s.DirPrefix, given.DirPrefix);
    EXPECT_EQ(s.DirSuffix, given.DirSuffix);
    EXPECT_EQ(s.FileSuffix, given.FileSuffix);

    // The second opening needs its own callback. It starts from the s stored above, which equals
    // given, so comparing with given again shows that Cancel discarded the edits.
    WhenShown<TSyncSuffixDialog>([](TSyncSuffixDialog *d) {
        d->Location.rbOrg->click();
        d->edtSuffix->setText("x");
        d->edDirSuffix->setText("y");
        d->CancelBtn->click();
    });
    EXPECT_FALSE(EditSyncSecSettings(false, false, s));
    EXPECT_EQ(s.DirMode, given.DirMode);
    EXPECT_EQ(s.FileSuffix, given.FileSuffix);
    EXPECT_EQ(s.DirSuffix, given.DirSuffix);
}

} // namespace
