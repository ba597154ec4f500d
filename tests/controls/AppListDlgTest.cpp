// The utility program list: its stored form, its menu items and its
// editing dialog.
#include "controls/AppListDlg.h"

#include "core/settings/IniFileUtils.h"
#include "tests/controls/DialogDriver.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

// Flattens a menu to its texts in order, with "-" for a separator, so that one list comparison
// also catches a missing, extra or misplaced separator.
QStringList MenuTexts(const QMenu &Menu)
{
    QStringList Texts;
    for (const QAction *A : Menu.actions())
        Texts << (A->isSeparator() ? QStringLiteral("-") : A->text());
    return Texts;
}

TEST(AppList, StoredValues)
{
    // The first bar alone splits the value: "A|B|/x|y" gives caption "A" and path "B|/x|y".
    // Without a bar the whole text is the caption and the path stays empty.
    const struct
    {
        const char *Value, *Caption, *Path;
    } Cases[] = {
        {"Editor|/usr/bin/editor", "Editor", "/usr/bin/editor"},
        {"A|B|/x|y", "A", "B|/x|y"},
        {"no bar", "no bar", ""},
        {"|/bin/sh", "", "/bin/sh"},
        {"", "", ""},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(ParseAppValue(C.Value), (TAppDesc{C.Caption, C.Path})) << C.Value;
}

TEST(AppList, LoadingSkipsWhatCannotStartAndSavingNumbersWithoutGaps)
{
    QTemporaryDir Dir;
    const QString Tool = Dir.filePath("my tool.sh");
    vxtest::WriteFile(Tool, "#!/bin/sh\n");
    const QString Ini = Dir.filePath("Voskarex.ini");
    // Five entries of which one can be loaded: App00 names a missing file, App02 has no path,
    // App03 has no caption and App04 points to a folder.
    vxtest::WriteFile(Ini, ("[Utilities]\r\nCount=5\r\nApp00=Gone|" + Dir.filePath("gone") + "\r\nApp01=Tools & more|" + Tool
                            + "\r\nApp02=no bar\r\nApp03=|" + Tool + "\r\nApp04=Folder|" + Dir.path() + "\r\n")
                               .toUtf8());
    TAppList List;
    EXPECT_TRUE(List.LoadFromIni(Ini, "Utilities"));
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(List[0], (TAppDesc{"Tools & more", Tool}));
    // The failed load leaves the entry already in List alone; the save below still finds it.
    EXPECT_FALSE(List.LoadFromIni(Dir.filePath("missing.ini"), "Utilities"));

    // Goes into the same file, so the surviving entry moves from App01 to App00 while the old
    // App01 to App04 keys are still there.
    List.SaveToIni(Ini, "Utilities");
    const TMemIniFile Saved(Ini);
    EXPECT_EQ(Saved.ReadInteger("Utilities", "Count", -1), 1);
    EXPECT_EQ(Saved.ReadString("Utilities", "App00", ""), "Tools & more|" + Tool);
    // Keys beyond the count stay and are not read.
    TAppList Again;
    // The leftover App01 names a usable tool, so a loader that ignored Count=1 would come back
    // with two entries here.
    Again.LoadFromIni(Ini, "Utilities");
    EXPECT_EQ(Again.Count(), 1);
}

TEST(AppList, MenuItems)
{
    TAppList List;
    List.AddApp("One & two", "/bin/one");
    List.AddApp("Three", "/bin/three");
    // A menu without items of its own gets no separator.
    QMenu Empty;
    List.SetMenu(&Empty);
    // Qt takes a single "&" in an action text as a shortcut mark, so the caption's "&" has to be
    // doubled to be seen.
    EXPECT_EQ(MenuTexts(Empty), QStringList({"One && two", "Three"}));
    EXPECT_EQ(Empty.actions()[1]->objectName(), "miApp01");

    QMenu Utils;
    Utils.addAction("Fixed");
    // A list serves one menu at a time: setting the second takes the items out of the first.
    List.SetMenu(&Utils);
    EXPECT_TRUE(MenuTexts(Empty).isEmpty());
    EXPECT_EQ(MenuTexts(Utils), QStringList({"Fixed", "-", "One && two", "Three"}));
    QStringList Clicked;
    List.OnAppMenuClick = [&](QObject *, const QString &Path) { Clicked << Path; };
    // Index 3 is "Three", after "Fixed", the separator and "One && two". The handler gets the
    // entry's path, not its caption.
    Utils.actions()[3]->trigger();
    EXPECT_EQ(Clicked, QStringList{"/bin/three"});

    List.Delete(0);
    // The menu is compared after UpdateMenu, which rebuilds the list's items and leaves "Fixed"
    // alone. The separator goes with the last entry.
    List.UpdateMenu();
    EXPECT_EQ(MenuTexts(Utils), QStringList({"Fixed", "-", "Three"}));
    List.Clear();
    List.UpdateMenu();
    EXPECT_EQ(MenuTexts(Utils), QStringList({"Fixed"}));
}

TEST(AppListDialog, EditingTheList)
{
    vxtest::TScriptedMessagesGuard Messages;
    TAppList List;
    List.AddApp("First", "/opt/a/first");
    List.AddApp("Second", "/opt/b/second");
    List.AddApp("Third", "/opt/c/third");
    QStringList Asked; // start folders of the program choice
    // Qt reports -1 for no current row, so -2 can only mean that the dialog script did not run.
    int AfterDelete = -2;
    QString PathShown;
    // Has to be armed before EditAppList, which does not return until the dialog closes; the
    // script runs inside that wait.
    WhenShown<TAppListDialog>([&](TAppListDialog *D) {
        // Stands in for the program chooser, noting the proposed folder and file name and
        // returning a fixed path with a space in it.
        D->SelectProgram = [&](const QString &Dir, const QString &File) {
            Asked << Dir + "|" + File;
            return QString("/usr/local/bin/new tool.sh");
        };
        // Deleting the last of three selects the new last.
        D->lbxStringList->setCurrentRow(2);
        // Set before the click, because the question is asked and answered while the click is
        // being handled.
        Messages.Handler.Answers = {mrYes};
        D->btnDelete->click();
        AfterDelete = D->lbxStringList->currentRow();
        PathShown = D->edAppPath->text();
        // Add: the proposed caption is the file name without extension.
        Messages.Handler.Lines = {"New tool"};
        D->btnAdd->click();
        // Up twice: the second stops at the top.
        D->UpBtn->click();
        D->UpBtn->click();
        // Rename and change the selected (new) entry.
        Messages.Handler.Lines = {"Renamed"};
        D->btnRename->click();
        // The new entry is now at the top, followed by "First" and "Second", so row 2 is "Second".
        D->lbxStringList->setCurrentRow(2);
        Messages.Handler.Lines = {"Changed"};
        D->btnEdit->click();
        D->OKBtn->click();
    });
    EXPECT_TRUE(EditAppList(QPoint(50, 50), "Edit list of utility programs", "/opt", List));
    EXPECT_EQ(AfterDelete, 1);
    EXPECT_EQ(PathShown, "/opt/b/second");
    // Adding starts in the folder of the selected entry without a file name; changing "Second"
    // also proposes its file, giving "/opt/b|second".
    EXPECT_EQ(Asked, QStringList({"/opt/b|", "/opt/b|second"}));
    ASSERT_EQ(List.Count(), 3);
    EXPECT_EQ(List[0], (TAppDesc{"Renamed", "/usr/local/bin/new tool.sh"}));
    EXPECT_EQ(List[1], (TAppDesc{"First", "/opt/a/first"}));
    EXPECT_EQ(List[2], (TAppDesc{"Changed", "/usr/local/bin/new tool.sh"}));
    EXPECT_TRUE(Messages.Handler.Questions.contains("Remove application: \"Third\"?"));

    // Cancel leaves the list as it was; No to the question keeps the entry.
    WhenShown<TAppListDialog>([&](TAppListDialog *D) {
        Messages.Handler.Answers = {mrNo};
        D->btnDelete->click();
        EXPECT_EQ(D->lbxStringList->count(), 3);
        D->lbxStringList->setCurrentRow(1);
        Messages.Handler.Answers = {mrYes};
        D->btnDelete->click();
        D->CancelBtn->click();
    });
    // The second deletion was confirmed with Yes, yet the caller's list keeps three entries: the
    // dialog's changes reach it through OK.
    EXPECT_FALSE(EditAppList(QPoint(50, 50), "Edit", "/opt", List));
    EXPECT_EQ(List.Count(), 3);
}

// F11 tells the focused control's hint, for the read-only path its label;
// Enter takes the list, Escape leaves it unchanged.
TEST(AppListDialog, Keys)
{
    vxtest::TScriptedMessagesGuard Messages;
    TAppList List;
    List.AddApp("First", "/opt/a/first");
    List.AddApp("Second", "/opt/b/second");
    WhenShown<TAppListDialog>([&](TAppListDialog *D) {
        // One answer for each of the two F11 messages.
        Messages.Handler.Answers = {mrOk, mrOk};
        D->DownBtn->setFocus();
        QTest::keyClick(D, Qt::Key_F11);
        D->edAppPath->setFocus();
        QTest::keyClick(D, Qt::Key_F11);
        // Moves "First" down so that Escape has a change to discard.
        D->DownBtn->click();
        QTest::keyClick(D->lbxStringList, Qt::Key_Escape);
    });
    EXPECT_FALSE(EditAppList(QPoint(50, 50), "Edit", "/opt", List));
    EXPECT_EQ(Messages.Handler.Questions, QStringList({"Move item down", "Path:"}));
    EXPECT_EQ(List[0].Caption, "First");

    WhenShown<TAppListDialog>([&](TAppListDialog *D) {
        D->lbxStringList->setFocus();
        D->DownBtn->click();
        // The same move as before, this time taken over, which puts "Second" first.
        QTest::keyClick(D->lbxStringList, Qt::Key_Return);
    });
    EXPECT_TRUE(EditAppList(QPoint(50, 50), "Edit", "/opt", List));
    EXPECT_EQ(List[0].Caption, "Second");
}

} // namespace
