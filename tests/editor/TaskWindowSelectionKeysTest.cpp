// The task window's keys that act on the selected folder's pages, seen
// before the focused control; the previews of the folder menus; the tool
// page that follows the selection page.
#include "editor/BackupForm.h"

#include "controls/KqButtons.h"
#include "core/seams/StatusSink.h"
#include "controls/ComboBox.h"
#include "editor/DestinationPage.h"
#include "editor/FilesPage.h"
#include "editor/SubDirsPage.h"
#include "editor/TypesPage.h"
#include "tests/editor/TaskWindowSupport.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include "controls/FolderModel.h"
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Counts the status messages and then passes them on to the headless sink, so its behaviour stays
// the same. The tests read the difference of two counts as the number of scans in between.
class TCountingSink : public THeadlessStatusSink
{
public:
    void ShowStatus(QPoint APos, const QString &Titel, const QString &Stat, bool AllowBreak, int AInterval) override
    {
        ++Shown;
        THeadlessStatusSink::ShowStatus(APos, Titel, Stat, AllowBreak, AInterval);
    }
    int Shown = 0;
};

// What one call of the preview seam received. The entries are reduced to their text lines, which
// is enough to look for file names and paths.
struct TPreviewCall
{
    QString Title;
    QString Base;
    TPreviewOptions Options = 0;
    QStringList Lines;
};

// Gives each test a task window over three small folders on disk. The dialogs the keys can open
// are replaced by functions that note their call in Done and report a cancelled dialog, so a test
// sees which dialog a key asked for without the task being changed by it. Previews go to both Done
// and Previews.
class TaskWindowSelectionKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Root = Dir.path();
        QDir().mkpath(Root + "/src/sub");
        QDir().mkpath(Root + "/other");
        vxtest::WriteFile(Root + "/src/a.txt", "12345");
        vxtest::WriteFile(Root + "/src/sub/b.doc", "123");
        vxtest::WriteFile(Root + "/other/x.bin", "1");
        // The sink is set before the window is built and removed after the window is gone, so the
        // window has the same sink for its whole life.
        SetStatusSink(&Sink);
        Form = std::make_unique<TBackupForm>();
        // The empty result stands for a cancelled dialog: the destination text stays as it was.
        Form->Seams.ChooseFolder = [this](const QString &Title, const QString &) {
            Done.append("folder dialog: " + Title);
            return QString();
        };
        Form->Seams.ShowPreview = [this](const QString &Title, const QString &Base, const QString &,
                                         TPreviewOptions Options, const QList<TPreviewEntry> &Entries) {
            // The braces fill the members in their order of declaration; Lines starts empty and is
            // filled from the entries below.
            TPreviewCall call{Title, Base, Options, {}};
            for (const TPreviewEntry &e : Entries)
                call.Lines.append(e.Line);
            Previews.append(call);
            Done.append("preview: " + Title);
        };
        Form->SubDirsPage->Seams.EditMasks = [this](QStringList &, QString &) {
            Done.append("directory filters");
            return false;
        };
        Form->FilesPage->Seams.EditNameFilter = [this](TTextFilter &) {
            Done.append("name filter");
            return false;
        };
        Form->TypesPage->Seams.EditTypeFilter = [this](TTextFilter &) {
            Done.append("type filter");
            return false;
        };
        Form->DestPage->Seams.EditDriveId = [this](QPoint, QString &) {
            Done.append("drive identifier");
            return false;
        };
        Form->show();
        // Without an active window QApplication::focusWidget() can be null, and the tests both
        // send keys to it and compare it.
        QApplication::setActiveWindow(Form.get());
    }
    void TearDown() override
    {
        // The window goes first: its seams point into this fixture, and the sink must outlast it.
        Form.reset();
        SetStatusSink(nullptr);
    }
    // Adds the folders in the given order, so "src" is entry 0 and a second folder entry 1 of the
    // task's list, and selects entry 0. The window must have no folders yet. A failed ASSERT
    // leaves this helper alone; the calling test goes on.
    void AddAndSelect(const QStringList &Folders)
    {
        for (const QString &f : Folders)
            ASSERT_GE(Form->AddDirectory(Root + "/" + f, sdmNormal), 0);
        ASSERT_TRUE(vxtest::SelectFolder(*Form, 0));
    }
    // The key as the user types it: to whatever has the focus.
    void Type(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
    {
        // With no focused control the key goes to the window itself.
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : Form.get(), Key, Modifiers);
    }

    QTemporaryDir Dir;
    QString Root;
    // Declared before Form, so it is still alive when the window is destroyed, even without
    // TearDown.
    TCountingSink Sink;
    vxtest::TScriptedMessagesGuard Messages;
    std::unique_ptr<TBackupForm> Form;
    // Dialogs and previews in the order they were asked for. Tests clear it before a step whose
    // calls they compare exactly.
    QStringList Done;
    QList<TPreviewCall> Previews;
};

// Keys a line edit or a list would take for themselves reach the window
// first: the edit keeps its text.
TEST_F(TaskWindowSelectionKeysTest, KeysComeBeforeTheFocusedControl)
{
    AddAndSelect({"src"});
    QLineEdit *edit = Form->DestPage->BuZiel->lineEdit();
    ASSERT_NE(edit, nullptr);
    Form->DestPage->BuZiel->setFocus();
    // The combo box itself has the focus, not its inner line edit, so Type sends the keys to the
    // combo box.
    ASSERT_EQ(QApplication::focusWidget(), Form->DestPage->BuZiel);
    edit->setText("/backup");
    // With the cursor at the start, a Ctrl+D that reached the edit would delete the "/" and leave
    // "backup".
    edit->setCursorPosition(0);
    Type(Qt::Key_D, Qt::ControlModifier); // a line edit's "delete right"
    EXPECT_EQ(edit->text(), "/backup");
    ASSERT_EQ(Done.size(), 1);
    EXPECT_TRUE(Done[0].startsWith("folder dialog: ")) << Done[0].toStdString();

    Form->DestPage->BuZiel->setFocus();
    // With the cursor at the end, a Ctrl+U that reached the edit would empty it.
    edit->end(false);
    Type(Qt::Key_U, Qt::ControlModifier); // a line edit's "delete to the start"
    EXPECT_EQ(edit->text(), "/backup");
    EXPECT_EQ(QApplication::focusWidget(), Form->SubDirsPage->rbExcludeDirs);

    // F2 in the folder list is the help overview, not editing.
    QStringList topics;
    Form->Seams.ShowHelp = [&topics](const QString &Topic) { topics.append(Topic); };
    Form->SelectedDirBox->setFocus();
    Type(Qt::Key_F2);
    EXPECT_EQ(topics, QStringList({"vx-task.html"}));

    // Enter on the drive identifier edits it.
    Form->pcMain->setCurrentIndex(pgDirs);
    // A hidden or disabled widget cannot take the focus, so the panel is shown and enabled by hand
    // before the key is sent.
    Form->DestPage->paDriveId->setVisible(true);
    Form->DestPage->paDriveId->setEnabled(true);
    Form->DestPage->paDriveId->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Form->DestPage->paDriveId);
    // Drops the folder dialog noted above, so the list compared next holds just what Enter caused.
    Done.clear();
    Type(Qt::Key_Return);
    EXPECT_EQ(Done, QStringList({"drive identifier"}));
    // Other keys still reach the control.
    Form->edFolder->setFocus();
    Form->edFolder->clear();
    Type(Qt::Key_X);
    EXPECT_EQ(Form->edFolder->text(), "x");
}

TEST_F(TaskWindowSelectionKeysTest, KeysOfTheSelectedFolderPages)
{
    AddAndSelect({"src"});
    // One key and the state it has to leave: the selection page, the tool page and the one entry
    // expected in Done. An empty Done means that no dialog or preview may open.
    struct Case
    {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int Selection;
        int Tool; // -1: not looked at
        QString Done;
    };
    const Qt::KeyboardModifiers cs = Qt::ControlModifier | Qt::ShiftModifier;
    // With Shift the key also opens the filter or preview of its page; with Ctrl alone it just
    // goes to the page.
    const Case cases[] = {
        {Qt::Key_D, cs, spSubDirs, -1, "directory filters"},
        {Qt::Key_F, cs, spFiles, tpDirectories, "name filter"},
        {Qt::Key_Y, cs, spTypes, tpFileTypes, "type filter"},
        {Qt::Key_B, cs, spSubDirs, -1, "preview: Preview of files to be backed up"},
        {Qt::Key_F, Qt::ControlModifier, spFiles, tpDirectories, ""},
        {Qt::Key_Y, Qt::ControlModifier, spTypes, tpFileTypes, ""},
        {Qt::Key_B, Qt::ControlModifier, spSubDirs, tpDirectories, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QKeySequence(c.Key | c.Modifiers).toString().toStdString());
        Done.clear();
        // Every round starts on the settings page, so reaching the folder page is the work of the
        // key and not left over from the round before.
        Form->pcMain->setCurrentIndex(pgSettings);
        Type(c.Key, c.Modifiers);
        EXPECT_EQ(Form->pcMain->currentIndex(), int(pgDirs));
        EXPECT_EQ(Form->pnSelections->currentIndex(), c.Selection);
        if (c.Tool >= 0) {
            EXPECT_EQ(Form->pcTools->currentIndex(), c.Tool);
        }
        // The whole list is compared: a second dialog, or one where none is expected, fails too.
        EXPECT_EQ(Done, c.Done.isEmpty() ? QStringList() : QStringList({c.Done}));
    }
    // Ctrl+Shift+Y ends with the focus on "Only these".
    Type(Qt::Key_Y, cs);
    // The filter dialog was cancelled by its seam, and the focus still lands on this button.
    EXPECT_EQ(QApplication::focusWidget(), Form->TypesPage->IncludeRB);

    // Ctrl+Shift+A applies the chosen directory masks.
    QStringList status;
    Form->SubDirsPage->Seams.Status = [&status](const QString &Text) { status.append(Text); };
    Type(Qt::Key_A, cs);
    EXPECT_EQ(Form->pnSelections->currentIndex(), int(spSubDirs));
    // Other status texts may come along, so the list is searched rather than compared.
    EXPECT_TRUE(status.contains("Applying directory filters"));
}

// Without a selected folder the keys only switch pages; a folder of single
// files offers no types.
TEST_F(TaskWindowSelectionKeysTest, KeysWithoutAFolderOrTypes)
{
    const Qt::KeyboardModifiers cs = Qt::ControlModifier | Qt::ShiftModifier;
    // No folder has been added at this point, so none of these keys has anything to work on.
    for (Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_D, Qt::Key_F})
        Type(key, cs);
    EXPECT_TRUE(Done.isEmpty()) << Done.join(", ").toStdString();

    vxtest::WriteFile(Root + "/single.txt", "1");
    Form->AddFiles({Root + "/single.txt"});
    Form->SelectedDirBox->setCurrentRow(0);
    // Waits up to ten seconds until the window's type list belongs to the new entry. Without it
    // the keys below might do nothing just because the selection had not taken effect yet.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form->ExtList == Form->Task.DirList[0].get(); }, 10000));
    // Starts away from the types page, so a wrong switch to it would show.
    Form->pnSelections->setCurrentIndex(spSubDirs);
    Type(Qt::Key_Y, cs);
    Type(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_NE(Form->pnSelections->currentIndex(), int(spTypes));
    EXPECT_TRUE(Done.isEmpty()) << Done.join(", ").toStdString();
}

TEST_F(TaskWindowSelectionKeysTest, PreviewsOfTheFolderMenus)
{
    AddAndSelect({"src", "other"});
    // Where a backup's files are known ahead, the menu offers them.
    struct Visibility
    {
        // The task settings of a row; Shown, at the end, is the visibility expected for the three
        // backup items.
        int DestMode;
        bool UseArchiv, ArchFile, ClearDest, Shown;
    };
    // In full path mode UseArchiv alone does not bring the items; together with ArchFile or
    // ClearDest it does. DestModeZipAll shows them with all three flags off.
    for (const Visibility &v : {Visibility{DestModeFullPath, false, false, false, false},
                                Visibility{DestModeFullPath, true, false, false, false},
                                Visibility{DestModeFullPath, true, true, false, true},
                                Visibility{DestModeFullPath, true, false, true, true},
                                Visibility{DestModeZipAll, false, false, false, true}}) {
        // Packs the row into one number for the failure text: its last three digits are the flags,
        // so true, true, false ends in 110.
        SCOPED_TRACE(v.DestMode * 1000 + v.UseArchiv * 100 + v.ArchFile * 10 + v.ClearDest);
        Form->Task.DestMode = v.DestMode;
        Form->Task.UseArchivCB = v.UseArchiv;
        Form->Task.cbArchFile = v.ArchFile;
        Form->Task.ClearDest = v.ClearDest;
        // The task's fields were set directly, so the menu has to be told to look at them again.
        Form->UpdateDirMenu();
        EXPECT_TRUE(Form->pmiPreview->isVisible());
        EXPECT_TRUE(Form->pmiExludePreview->isVisible());
        for (QAction *item : {Form->pmiBackupPreview, Form->pmiNoBackupPreview, Form->pmiBackupInfo})
            EXPECT_EQ(item->isVisible(), v.Shown) << item->text().toStdString();
    }

    // Each item's title and options; the selected folder's lines are
    // relative to it.
    Form->pmiPreview->trigger();
    // The last row of the table, DestModeZipAll, still applies, so the backup items triggered next
    // are on the menu.
    Form->pmiExludePreview->trigger();
    Form->pmiBackupPreview->trigger();
    Form->pmiNoBackupPreview->trigger();
    ASSERT_EQ(Previews.size(), 4);
    EXPECT_EQ(Previews[0].Title, "Preview of backup selection");
    EXPECT_EQ(Previews[1].Title, "Preview of excluded files");
    EXPECT_EQ(Previews[2].Title, "Preview of files to be backed up");
    EXPECT_EQ(Previews[3].Title, "Preview of files not to be backed up");
    EXPECT_EQ(Previews[0].Base, Root + "/src");
    EXPECT_EQ(Previews[0].Options, TPreviewOptions(0));
    EXPECT_EQ(Previews[2].Options, TPreviewOptions(poNotEmpty));
    EXPECT_TRUE(Previews[0].Lines.join('\n').contains("a.txt"));
    // The folder is given once, as Base, so its path must not appear in the lines.
    EXPECT_FALSE(Previews[0].Lines.join('\n').contains(Root));

    // Every ticked folder, with full paths; an unticked one is left out.
    Previews.clear();
    // Entry 1 is "other", the folder that holds x.bin.
    Form->Task.DirList[1]->Selected = false;
    Form->pmiBackupInfo->trigger();
    ASSERT_EQ(Previews.size(), 1);
    // Several folders have no common base, so a text takes the place of the path and the lines
    // carry full paths.
    EXPECT_EQ(Previews[0].Base, "All selected directories");
    EXPECT_EQ(Previews[0].Options, TPreviewOptions(poNotEmpty | poNoDirSel));
    const QString all = Previews[0].Lines.join('\n');
    EXPECT_TRUE(all.contains(Root + "/src")) << all.toStdString();
    EXPECT_TRUE(all.contains("b.doc"));
    EXPECT_FALSE(all.contains("x.bin"));
    // The counter-check: ticked again, the folder brings x.bin back, so it was missing because of
    // the tick and not because the preview failed to find it.
    Form->Task.DirList[1]->Selected = true;
    Previews.clear();
    Form->pmiBackupInfo->trigger();
    EXPECT_TRUE(Previews.value(0).Lines.join('\n').contains("x.bin"));

    // The subfolder tree's menu carries the two previews of the folder.
    ASSERT_TRUE(Form->SubDirsPage->Seams.MenuActions);
    // The lists are compared in order, so the position of the two items in the menu counts as
    // well.
    EXPECT_EQ(Form->SubDirsPage->Seams.MenuActions(),
              (QList<QAction *>{Form->pmiPreview, Form->pmiExludePreview}));
}

// Entering the types after tags changed rescans the folder; the tool page
// follows the selection page and the shell tree the selected folder.
// F1 on a selection page opens that page's help, F11 tells the hint of the
// focused control, also of the remove button of the folder list.
TEST_F(TaskWindowSelectionKeysTest, HelpAndHintsOfTheSelectionPages)
{
    AddAndSelect({"src"});
    QStringList Topics;
    Form->Seams.ShowHelp = [&](const QString &Topic) { Topics.append(Topic); };
    // Page -1 leaves the selection page as it is, for a control outside those pages. The first
    // hint ends after the dash because the root has no mark yet.
    const struct
    {
        int Page;
        QWidget *Control;
        QString Topic, Hint;
    } Cases[] = {
        {spSubDirs, Form->SubDirsPage->DirTreeView, "vx-selections.html#subdir",
         "Select subdirectories\r\nSubdirectory: " + Root + "/src - "},
        {spSubDirs, Form->SubDirsPage->rbExcludeDirs, "vx-selections.html#subdir",
         "Back up all subdirectories except the tagged ones"},
        {spFiles, Form->FilesPage->PreviewBtn, "vx-selections.html#filesel", "Show selected files"},
        {spTypes, Form->TypesPage->lvInclude, "vx-selections.html#types", "Back up only these file types"},
        {spTypes, Form->TypesPage->AnBtn, "vx-selections.html#types", "Back up selected file types"},
        {-1, Form->RemBtn, "vx-task.html#budialog", "Remove selected directory from task"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Hint.toStdString());
        if (C.Page >= 0)
            Form->pnSelections->setCurrentIndex(C.Page);
        // A disabled control would refuse the focus, and the keys would go to another one.
        C.Control->setEnabled(true);
        C.Control->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), C.Control);
        // F11 shows its hint as a message. Clearing the list lets the comparison demand exactly
        // one hint, without those of earlier rows.
        Messages.Handler.Questions.clear();
        Type(Qt::Key_F11);
        EXPECT_EQ(Messages.Handler.Questions, QStringList{C.Hint});
        Type(Qt::Key_F1);
        // In the last row the types page is still open, yet the topic is that of the task dialog:
        // the help follows the focused control, not just the open page.
        EXPECT_EQ(Topics.value(Topics.size() - 1), C.Topic);
    }
    // Tagging the root tags its subfolders: the root tells its mark.
    Form->pnSelections->setCurrentIndex(spSubDirs);
    Form->SubDirsPage->DirTreeView->setFocus();
    // Space tags the current row, here the root. Its hint, which ended after the dash in the table
    // above, then names the mark.
    Type(Qt::Key_Space);
    QTreeView *Tree = Form->SubDirsPage->DirTreeView;
    ASSERT_TRUE(Tree->currentIndex().isValid());
    Tree->setFocus();
    Messages.Handler.Questions.clear();
    Type(Qt::Key_F11);
    EXPECT_EQ(Messages.Handler.Questions,
              QStringList{"Select subdirectories\r\nSubdirectory: " + Root + "/src - partially excluded"});
}

TEST_F(TaskWindowSelectionKeysTest, SelectionPagesBringTheirToolPage)
{
    AddAndSelect({"src"});
    Form->pnSelections->setCurrentIndex(spSubDirs);
    // Sets the flag directly instead of tagging a folder, so that no other change can cause the
    // scan counted below.
    Form->SubDirsPage->ExDirChanged = true;
    // Adding and selecting the folder may already have shown status messages, so the checks count
    // from here.
    const int scans = Sink.Shown;
    Form->pnSelections->setCurrentIndex(spTypes);
    EXPECT_EQ(Sink.Shown, scans + 1) << "tags changed: scanned again";
    // Entering the types page uses up the flag. If it stayed set, the second visit below would
    // scan again.
    EXPECT_FALSE(Form->SubDirsPage->ExDirChanged);
    EXPECT_EQ(Form->pcTools->currentIndex(), int(tpFileTypes));
    Form->pnSelections->setCurrentIndex(spSubDirs);
    Form->pnSelections->setCurrentIndex(spTypes);
    EXPECT_EQ(Sink.Shown, scans + 1) << "nothing changed: no scan";

    Form->pnSelections->setCurrentIndex(spFiles);
    EXPECT_EQ(Form->pcTools->currentIndex(), int(tpDirectories));
    auto *model = qobject_cast<TFolderModel *>(Form->ShellTreeView->model());
    // The cast gives null for a model of another class; stopping here avoids using it.
    ASSERT_NE(model, nullptr);
    // Nothing was clicked in the shell tree: its current row and the folder edit were set by the
    // switch of pages or by the selection before it.
    EXPECT_EQ(model->filePath(Form->ShellTreeView->currentIndex()), Root + "/src");
    EXPECT_EQ(Form->edFolder->text(), Root + "/src");
}

} // namespace
