/*
 * Runs the backup suffix dialog without a user and checks what EditBakSecSettings writes into the
 * TSecSettings it is given. A test first hands WhenShown a callback that works the controls and
 * ends with OK or Cancel, then opens the dialog, so that order must stay. The callback copies
 * widget states into locals, which are judged after the call has returned. OK returns true and
 * stores; Cancel returns false and leaves the settings as they were.
 */
#include "core/settings/BuConsts.h"
#include "core/settings/SecSuffix.h"
#include "editor/SuffixDlg.h"
#include "tests/controls/DialogDriver.h"
#include "tests/editor/SecCopyDlgFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using vxtest::WhenShown;

class SuffixDlgTest : public vxtest::SecCopyDlgTest
{
protected:
    // Gives a new set per call, so no case sees what an earlier one stored. The tests rely on
    // these defaults meaning copies in place (sdNone) with the suffix "bak".
    static TSecSettings Defaults()
    {
        TSecSettings s;
        DefaultBakSecSettings(s);
        return s;
    }
};

TEST_F(SuffixDlgTest, SuffixesAndCountsAreStoredAsDesigned)
{
    struct Case
    {
        const char *Name;
        std::function<void(TSuffixDialog *)> Act;
        TSecDirMode Mode;
        const char *Suffix;
        int MaxHist, MinHist, Age;
    };
    // With more than one copy the stored suffix ends in the "#" mark: "bak" and 5 give "bak-#", an
    // empty text and 3 give just "#". With one copy the text is stored without a mark.
    const Case cases[] = {
        {"bak with 5 copies",
         [](TSuffixDialog *d) { d->edMaxCounter->setText("5"); }, sdNone, "bak-#", 5, 1, 0},
        {"empty with 3 copies",
         [](TSuffixDialog *d) {
             d->Location.rbDir->click();
             d->edMaxCounter->setText("3");
             d->edtSuffix->clear();
         },
         sdSubDir, "#", 3, 1, 0},
        {"leading dot dropped",
         [](TSuffixDialog *d) {
             // The dot goes when a number is added: ".old" and 2 give "old-#", while the next
             // case, with one copy, keeps ".old".
             d->edtSuffix->setText(".old");
             d->edMaxCounter->setText("2");
         },
         sdNone, "old-#", 2, 1, 0},
        {"a single copy keeps the text", [](TSuffixDialog *d) { d->edtSuffix->setText(".old"); }, sdNone, ".old", 1, 1,
         0},
        {"by backup date",
         [](TSuffixDialog *d) {
             d->Location.rbRoot->click();
             d->cbUseBuDate->click();
         },
         sdRootDate, "", 1, 1, 0},
        {"age and minimum",
         [](TSuffixDialog *d) {
             d->Location.rbSepDir->click();
             d->edMaxCounter->setText("6");
             d->edAge->setText("4");
             // A minimum of 9 is cut to the maximum of 6, so both counts come out as 6.
             d->edMinCounter->setText("9"); // above the maximum
         },
         sdSepDir, "bak-#", 6, 6, 4},
        {"counts kept in range",
         [](TSuffixDialog *d) {
             // 0 is raised to 1 and 5000 weeks are cut to 999; as the count is then 1, "bak" gets
             // no mark.
             d->edMaxCounter->setText("0");
             d->edAge->setText("5000");
         },
         sdNone, "bak", 1, 1, 999},
        {"a date suffix has no count",
         [](TSuffixDialog *d) {
             // The 5 is already entered when the date placeholder arrives, so it has to fall back
             // to 1 and no mark may be added.
             d->edMaxCounter->setText("5");
             d->edtSuffix->setText("%BDATE%");
         },
         sdNone, "%BDATE%", 1, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        WhenShown<TSuffixDialog>([&](TSuffixDialog *d) {
            c.Act(d);
            d->OKBtn->click();
        });
        TSecSettings s = Defaults();
        ASSERT_TRUE(EditBakSecSettings(boDefault, false, s));
        EXPECT_EQ(s.DirMode, c.Mode);
        EXPECT_EQ(s.FileSuffix, c.Suffix);
        EXPECT_EQ(s.MaxHist, c.MaxHist);
        EXPECT_EQ(s.MinHist, c.MinHist);
        EXPECT_EQ(s.AgeInWeeks, c.Age);
    }
    EXPECT_TRUE(Messages.Records().isEmpty());
}

TEST_F(SuffixDlgTest, ANumberedSuffixReopensWithoutItsMark)
{
    TSecSettings s = Defaults();
    s.FileSuffix = "bak-#";
    s.MaxHist = 5;
    QString shown;
    qint64 count = 0;
    bool dateButtons = true;
    WhenShown<TSuffixDialog>([&](TSuffixDialog *d) {
        // The edit shows "bak" for the stored "bak-#": the mark is removed on opening and the 5
        // appears in the count. With 5 copies the date button is disabled, matching the rule that
        // a date suffix has no count.
        shown = d->edtSuffix->text();
        count = d->edMaxCounter->Value();
        dateButtons = d->btnBuDate->isEnabled();
        d->CancelBtn->click();
    });
    EXPECT_FALSE(EditBakSecSettings(boDefault, false, s));
    EXPECT_EQ(shown, "bak");
    EXPECT_EQ(count, 5);
    EXPECT_FALSE(dateButtons);
}

TEST_F(SuffixDlgTest, SuffixesNoNameCanCarryAreRefused)
{
    struct Case
    {
        const char *Suffix;
        bool InPlace;
    };
    // An empty text is tried in place, because with a subfolder it can be accepted: the first test
    // stores it as "#" for 3 copies.
    const Case cases[] = {{"", true},     {"x|y", false}, {"a/b", false}, {"a*", false},
                          {"tab\t", true}, {"...", true},  {";", false},   {"q\"", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Suffix);
        Messages.ClearRecords();
        bool open = false;
        QString focus;
        WhenShown<TSuffixDialog>([&](TSuffixDialog *d) {
            if (!c.InPlace)
                d->Location.rbDir->click();
            d->edtSuffix->setText(c.Suffix);
            d->OKBtn->click();
            // Taken before Cancel closes the dialog: a refused OK has to leave it open with the
            // focus in the suffix edit. Cancel is then needed for EditBakSecSettings to return.
            open = d->isVisible();
            focus = d->focusWidget() ? d->focusWidget()->objectName() : QString();
            d->CancelBtn->click();
        });
        TSecSettings s = Defaults();
        EXPECT_FALSE(EditBakSecSettings(boDefault, false, s));
        EXPECT_TRUE(open);
        EXPECT_EQ(focus, "edtSuffix");
        ASSERT_EQ(Messages.Records().size(), 1);
        EXPECT_EQ(Messages.Records().at(0).Text, "Invalid suffix for backup copies!");
        EXPECT_EQ(s.FileSuffix, "bak");
    }
}

TEST_F(SuffixDlgTest, TheDestinationLimitsTheLocations)
{
    struct Case
    {
        const char *Name;
        TBakOptions Options;
        bool SepDrives;
        TSecDirMode Given;
        const char *Checked;
        bool SepShown, AgeShown;
        TSecDirMode Result;
    };
    // FTP offers neither the separate nor the root folder, so both modes fall back to sdSubDir,
    // and the age box is hidden. Zip hides the two locations too but keeps the age box.
    // sdRootDrive without drives becomes sdRootDir.
    const Case cases[] = {
        {"FTP root folder", boFTP, false, sdRootDir, "rbDir", false, false, sdSubDir},
        {"FTP separate folder", boFTP, true, sdSepDir, "rbDir", false, false, sdSubDir},
        {"zip keeps a subfolder", boZip, false, sdSubDir, "rbDir", false, true, sdSubDir},
        {"per drive without drives", boDefault, false, sdRootDrive, "rbRoot", true, true, sdRootDir},
        {"per drive", boDefault, true, sdRootDrive, "rbRoot", true, true, sdRootDrive},
        {"by date", boDefault, true, sdRootDate, "rbRoot", true, true, sdRootDate},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        QString checked;
        bool sepShown = false, ageShown = false;
        WhenShown<TSuffixDialog>([&](TSuffixDialog *d) {
            for (QRadioButton *rb : {d->Location.rbOrg, d->Location.rbDir, d->Location.rbSepDir, d->Location.rbRoot})
                if (rb->isChecked())
                    checked = rb->objectName();
            // isVisible() is true only while the parents are shown as well, so it must be read in
            // the callback with the dialog open.
            sepShown = d->Location.rbSepDir->isVisible() && d->Location.rbRoot->isVisible();
            ageShown = d->gbAge->isVisible();
            d->OKBtn->click();
        });
        TSecSettings s = Defaults();
        s.DirMode = c.Given;
        if (c.Given == sdRootDate)
            s.FileSuffix.clear();
        ASSERT_TRUE(EditBakSecSettings(c.Options, c.SepDrives, s));
        EXPECT_EQ(checked, c.Checked);
        EXPECT_EQ(sepShown, c.SepShown);
        EXPECT_EQ(ageShown, c.AgeShown);
        EXPECT_EQ(s.DirMode, c.Result);
    }
}

TEST_F(SuffixDlgTest, ConfirmedUnchangedStoresTheSame)
{
    TSecSettings a = Defaults();
    a.DirMode = sdSepDir;
    a.DirPrefix = "old_";
    a.FileSuffix = "bak-#";
    a.MaxHist = 5;
    a.MinHist = 2;
    a.AgeInWeeks = 4;
    TSecSettings b = Defaults();
    b.DirMode = sdSubDir;
    b.FileSuffix = "#";
    b.MaxHist = 3;
    TSecSettings c = Defaults();
    c.FileSuffix = "%bdate%";
    c.AgeInWeeks = 3;
    TSecSettings d = Defaults();
    d.DirMode = sdRootDate;
    d.FileSuffix.clear();
    d.AgeInWeeks = 8;
    // The braced list holds copies that live for the whole loop, and s is another copy, so given
    // keeps the expected values while the dialog writes to s.
    for (const TSecSettings &given : {a, b, c, d}) {
        SCOPED_TRACE(given.FileSuffix.toStdString());
        WhenShown<TSuffixDialog>([](TSuffixDialog *f) { f->OKBtn->click(); });
        TSecSettings s = given;
        ASSERT_TRUE(EditBakSecSettings(boDefault, true, s));
        EXPECT_EQ(s.DirMode, given.DirMode);
        EXPECT_EQ(s.DirPrefix, given.DirPrefix);
        EXPECT_EQ(s.DirSuffix, given.DirSuffix);
        // Suffix, counts and age are compared through MakeHistorySuffix, so a difference that does
        // not change its result is accepted.
        EXPECT_EQ(MakeHistorySuffix(s.FileSuffix, s.MaxHist, s.MinHist, s.AgeInWeeks),
                  MakeHistorySuffix(given.FileSuffix, given.MaxHist, given.MinHist, given.AgeInWeeks));
    }
}

TEST_F(SuffixDlgTest, PlaceholderButtonsAppendAndCancelKeepsAll)
{
    QString text;
    WhenShown<TSuffixDialog>([&](TSuffixDialog *d) {
        d->edtSuffix->setText("v");
        // click() on a disabled button does nothing in Qt, so the result also shows that these
        // buttons are usable with a single copy. Each click appends its placeholder to the "v" in
        // turn.
        d->btnFileDate->click();
        d->btnBuDate->click();
        d->btnBuTime->click();
        text = d->edtSuffix->text();
        d->Location.rbRoot->click();
        d->CancelBtn->click();
    });
    TSecSettings s = Defaults();
    EXPECT_FALSE(EditBakSecSettings(boDefault, false, s));
    EXPECT_EQ(text, "v%fdate%%bdate%%btime%");
    EXPECT_EQ(s.DirMode, sdNone);
    EXPECT_EQ(s.FileSuffix, "bak");
}

} // namespace
