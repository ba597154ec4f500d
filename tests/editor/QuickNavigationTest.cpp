// The quick navigation menu of the task window: where each item leads,
// the items of the destination kind, the tab "Types" of single files, the
// method items with the checks of their radio buttons, and the items that
// do nothing.
#include "editor/QuickNavigation.h"

#include "controls/KqButtons.h"
#include "core/settings/BuConsts.h"
#include "editor/BackupForm.h"
#include "editor/FilesPage.h"
#include "editor/MethodPage.h"
#include "editor/OptionsPage.h"
#include "editor/SubDirsPage.h"
#include "editor/TypesPage.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QTreeWidget>
#include <QContextMenuEvent>
#include <QListWidget>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Works on a real task window with one source folder on disk. The items are triggered by name, as
// a choice from the menu would do, and the effect is read from the window's tabs, its focus and
// its task.
class QuickNavigationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        vxtest::WriteFile(Dir.path() + "/src/a.txt", "a");
        vxtest::WriteFile(Dir.path() + "/src/sub/b.csv", "b");
        Form.show();
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // focus checks depend on this.
        QApplication::setActiveWindow(&Form);
        ASSERT_EQ(Form.AddDirectory(Dir.path() + "/src", sdmNormal), 0);
        Form.SelectedDirBox->setCurrentRow(0);
        Form.ShowDirTypes(0, false, true, true, true);
        // Borrowed from the form and valid only as long as the form lives.
        Nav = Form.QuickNavigation;
        ASSERT_NE(Nav, nullptr);
    }
    // A failed assertion leaves only this helper, not the calling test; it is there to keep a
    // misspelt name from being used as a null pointer.
    void Trigger(const char *Name)
    {
        QAction *item = Nav->Item(QString::fromLatin1(Name));
        ASSERT_NE(item, nullptr) << Name;
        item->trigger();
    }
    // True also for a child of the widget, because a group box hands the focus to one of its
    // controls.
    bool FocusIn(const QWidget *Widget) const
    {
        const QWidget *focus = QApplication::focusWidget();
        return focus && (focus == Widget || Widget->isAncestorOf(focus));
    }

    // The order of the members matters. The form is built last and destroyed first, so the folder
    // still exists and the scripted messages are still in place during its whole life.
    QTemporaryDir Dir;
    vxtest::TScriptedMessagesGuard Messages;
    TBackupForm Form;
    TQuickNavigation *Nav = nullptr;
};

TEST_F(QuickNavigationTest, ItemsLeadToTheirPlaces)
{
    struct TCase
    {
        const char *Item;
        QWidget *Page;
        QWidget *Selection; // pnSelections, or nullptr: not checked
        QWidget *Tool;      // pcTools, or nullptr
        QWidget *Focus;     // holds the focus afterwards, or nullptr
    } cases[] = {
        {"phiSubDirSel", Form.tsDirs, Form.SubDirsPage, Form.tsShellTree, Form.SubDirsPage->DirTreeView},
        {"phiDirList", Form.tsDirs, Form.SubDirsPage, Form.tsShellTree, Form.SelectedDirBox},
        {"phiFileSel", Form.tsDirs, Form.FilesPage, Form.tsShellTree, Form.FilesPage->FilterBtn},
        {"phiTimeSlot", Form.tsDirs, Form.FilesPage, Form.tsShellTree, Form.FilesPage->cbTimeSlot},
        {"phiTypeSel", Form.tsDirs, Form.TypesPage, Form.tsFileTypes, Form.TypesPage->lvInclude},
        {"phiTaskSetSel", Form.tsSettings, nullptr, nullptr, Form.MethodPage->gbDestMode},
        {"phiBuMode", Form.tsSettings, nullptr, nullptr, Form.MethodPage->BuModeCB},
        {"phiOther", Form.tsSettings, nullptr, nullptr, Form.MethodPage->gbOther},
        {"phiSync", Form.tsOptions, nullptr, nullptr, Form.OptionsPage->gbSync},
        {"phiExtProg", Form.tsOptions, nullptr, nullptr, Form.OptionsPage->gbExtProg},
        {"phiTimeout", Form.tsOptions, nullptr, nullptr, nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Item);
        // Starts each case on a tab other than the target, so that an item that does nothing
        // cannot pass.
        Form.pcMain->setCurrentWidget(c.Page == Form.tsOptions ? Form.tsDirs : Form.tsOptions);
        Trigger(c.Item);
        EXPECT_EQ(Form.pcMain->currentWidget(), c.Page);
        if (c.Selection) {
            // A page can sit in a scroll area of its tab.
            const QWidget *shown = Form.pnSelections->currentWidget();
            EXPECT_TRUE(shown == c.Selection || shown->isAncestorOf(c.Selection));
        }
        if (c.Tool) {
            EXPECT_EQ(Form.pcTools->currentWidget(), c.Tool);
        }
        if (c.Focus) {
            EXPECT_TRUE(FocusIn(c.Focus));
        }
    }
    // The fifteen option pages in the order of the options list.
    EXPECT_EQ(Form.OptionsPage->lbOptions->currentRow(), opTimeout);
    // The check above needs phiTimeout to stay the last case of the table, as it reads the row
    // that case left behind. Row 14 is the last of the fifteen, counted from 0.
    Trigger("phiMedia");
    EXPECT_EQ(Form.OptionsPage->lbOptions->currentRow(), 14);
}

TEST_F(QuickNavigationTest, DestinationItemsFollowTheKind)
{
    const QStringList local = {"phiSelDest", "phiDestEdit", "phiVolName", "phiDestPlaceholder", "phiDestUser"};
    for (const bool ftp : {false, true}) {
        SCOPED_TRACE(ftp ? "FTP" : "folder");
        Form.Task.BuFtp = ftp;
        // The task was changed behind the window's back, so the items have to be brought up to
        // date by hand. Visibility is a property of each action and can be read without opening
        // the menu.
        Nav->ShowDestinationItems();
        for (const QString &name : local)
            EXPECT_EQ(Nav->Item(name)->isVisible(), !ftp) << name.toStdString();
        EXPECT_EQ(Nav->Item("phiFtpConn")->isVisible(), ftp);
    }
}

TEST_F(QuickNavigationTest, F12AndARightClickOpenTheMenu)
{
    QTest::keyClick(&Form, Qt::Key_F12);
    // Checked right after the key press, so the menu must open without waiting for a choice; a
    // blocking one would hang the test here.
    ASSERT_TRUE(Nav->pmHelper->isVisible());
    // Closed again, or the right click below would find a menu that is already visible.
    Nav->pmHelper->close();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), Form.mapToGlobal(QPoint(5, 5)));
    // Delivered before the call returns, so the result can be checked on the next line.
    QApplication::sendEvent(Form.paTop, &event);
    EXPECT_TRUE(Nav->pmHelper->isVisible());
    Nav->pmHelper->close();
}

TEST_F(QuickNavigationTest, TypesOfSingleFiles)
{
    Form.ClearDirList();
    vxtest::WriteFile(Dir.path() + "/files/one.txt", "1");
    vxtest::WriteFile(Dir.path() + "/files/two.csv", "2");
    // Both files go into one entry of the list, which gets the mode for single files checked
    // below.
    Form.AddFiles({Dir.path() + "/files/one.txt", Dir.path() + "/files/two.csv"});
    const int row = Form.SelectedDirIndex();
    ASSERT_GE(row, 0);
    Form.ShowDirTypes(row, false, true, true, true);
    // A reference to the entry in the task, so the counts at the end show what the menu item has
    // changed. It holds only while the entry stays in the list.
    const TExtensionList &entry = *Form.Task.DirList[row];
    ASSERT_EQ(entry.SubDirMode, sdmFiles);
    ASSERT_FALSE(Form.pnSelections->isTabVisible(Form.pnSelections->indexOf(Form.TypesPage)));
    Form.pcMain->setCurrentWidget(Form.tsOptions);
    // Sets the tab that should still be current afterwards. The tab for types is hidden for such
    // an entry, so the item switches the main page but leaves the selection where it is.
    Form.pnSelections->setCurrentIndex(spFiles);
    Trigger("phiTypeSel");
    EXPECT_EQ(Form.pcMain->currentWidget(), Form.tsDirs);
    EXPECT_EQ(Form.pnSelections->currentIndex(), int(spFiles));
    // The click follows all the same.
    ASSERT_GT(entry.Exclude.Count() + entry.Include.Count(), 0);
    // Takes every type of the entry into the included ones: txt and csv make 2, and nothing is
    // left excluded.
    Trigger("phiInclAllTypes");
    EXPECT_EQ(entry.Include.Count(), 2);
    EXPECT_EQ(entry.Exclude.Count(), 0);
}

TEST_F(QuickNavigationTest, MethodItemsTickAsAClickWould)
{
    // Starts from a zip mode, so that the next item has to change both the tab of the methods and
    // the mode of the task.
    Form.MethodPage->rbZip->click();
    Form.MethodPage->rbOneZip->click();
    ASSERT_EQ(Form.Task.DestMode, DestModeZipAll);
    Form.pcMain->setCurrentWidget(Form.tsDirs);
    Trigger("phiDrives");
    EXPECT_EQ(Form.pcMain->currentWidget(), Form.tsSettings);
    EXPECT_EQ(Form.MethodPage->pcMethod->currentWidget(), Form.MethodPage->tsSingle);
    EXPECT_EQ(Form.Task.DestMode, DestModeByDrive);
    // Back from single files to zip: the tab must follow here as well, and the mode is the one of
    // the radio button, not the zip mode set at the start.
    Trigger("phiZipOrg");
    EXPECT_EQ(Form.MethodPage->pcMethod->currentWidget(), Form.MethodPage->tsZip);
    EXPECT_EQ(Form.Task.DestMode, DestModeZipBySubdir);
}

TEST_F(QuickNavigationTest, FtpConnectionAndZipNameDoNothing)
{
    Form.pcMain->setCurrentWidget(Form.tsOptions);
    // Taken before the items run, so that a silent change to the task would show as well as a
    // change of page.
    const TEditStatus status = Form.Task.EditStatus;
    const int mode = Form.Task.DestMode;
    for (const char *item : {"phiFtpConn", "phiZipName"}) {
        Trigger(item);
        EXPECT_EQ(Form.pcMain->currentWidget(), Form.tsOptions) << item;
    }
    EXPECT_EQ(Form.Task.EditStatus, status);
    EXPECT_EQ(Form.Task.DestMode, mode);
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty());
}

} // namespace
