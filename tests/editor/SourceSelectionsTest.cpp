/*
 * Runs the task window on a small folder tree and checks how the file types of a source folder are
 * sorted into an include and an exclude list. Selecting a folder scans it, which fills the lists
 * and counts of its entry in the task, and the types page shows them in two views. The type lists
 * page stores such a choice under a name, applies it to a folder, or exchanges it with a file.
 * Tests call the pages' click handlers directly, while a status sink, scripted messages and
 * replaceable seams stand in for the windows that would wait for a user.
 */
#include "editor/BackupForm.h"

#include "controls/KqButtons.h"
#include "core/seams/StatusSink.h"
#include "editor/TypeListOps.h"
#include "editor/TypeListsPage.h"
#include "editor/TypesPage.h"
#include "tests/editor/TaskWindowSupport.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Presses Cancel at the first folder when armed.
class TCancelSink : public THeadlessStatusSink
{
public:
    void SetStatus(const QString &Value) override
    {
        THeadlessStatusSink::SetStatus(Value);
        // Takes effect at each status text for as long as the flag is set, so a test has to clear
        // it before a scan that should finish.
        if (CancelNext)
            SetStopped(true);
    }
    void ShowStatus(QPoint APos, const QString &Titel, const QString &Stat, bool AllowBreak, int AInterval) override
    {
        // Clears an earlier cancel, which would otherwise stop the next scan as well.
        SetStopped(false);
        ++Shown;
        THeadlessStatusSink::ShowStatus(APos, Titel, Stat, AllowBreak, AInterval);
    }
    bool CancelNext = false;
    // Counts openings of the status window; tests compare it before and after a step, since
    // selecting a folder may scan too.
    int Shown = 0;
};

class SourceSelectionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Root = Dir.path();
        QDir().mkpath(Root + "/src/sub");
        QDir().mkpath(Root + "/other");
        // The folder src holds four files: TXT twice with 5 + 3 = 8 bytes, once in capitals and in
        // a subfolder, one file without an extension with 1 byte, and DOC with 2000 bytes. The row
        // and sort expectations follow from these numbers.
        vxtest::WriteFile(Root + "/src/a.txt", "12345");
        vxtest::WriteFile(Root + "/src/sub/B.TXT", "123");
        vxtest::WriteFile(Root + "/src/README", "1");
        vxtest::WriteFile(Root + "/src/c.doc", QByteArray(2000, 'x'));
        vxtest::WriteFile(Root + "/other/x.bin", "1");
        // Set before the form exists, so that whatever the form reports already reaches this sink.
        SetStatusSink(&Sink);
        Form = std::make_unique<TBackupForm>();
        Form->Seams.ChooseFolder = [](const QString &, const QString &) { return QString(); };
        Form->show();
        Types = Form->TypesPage;
        Lists = Form->TypeListsPage;
    }
    void TearDown() override
    {
        // The form goes first, while the sink it may report to is still registered.
        Form.reset();
        SetStatusSink(nullptr);
    }

    // Adds the folders and selects the first; waits for its types.
    void AddAndSelect(const QStringList &Folders)
    {
        for (const QString &f : Folders)
            ASSERT_GE(Form->AddDirectory(Root + "/" + f, sdmNormal), 0);
        ASSERT_TRUE(vxtest::SelectFolder(*Form, 0));
    }
    // "caption:count" of each row in view order.
    static QStringList Rows(QTreeWidget *View)
    {
        QStringList out;
        for (int i = 0; i < View->topLevelItemCount(); ++i)
            out.append(View->topLevelItem(i)->text(0) + ":" + View->topLevelItem(i)->text(1));
        return out;
    }
    // Replaces the selection; captions without a row are passed over silently.
    static void Select(QTreeWidget *View, const QStringList &Captions)
    {
        View->clearSelection();
        for (int i = 0; i < View->topLevelItemCount(); ++i)
            if (Captions.contains(View->topLevelItem(i)->text(0)))
                View->topLevelItem(i)->setSelected(true);
    }
    // Looks the entry up anew at each call. It needs at least one folder in the task, so it must
    // not be used after ClearDirList.
    TExtensionList &Entry() { return *Form->Task.DirList[0]; }

    QTemporaryDir Dir;
    QString Root;
    TCancelSink Sink;
    vxtest::TScriptedMessagesGuard Messages;
    std::unique_ptr<TBackupForm> Form;
    // Both pages are reached through the form and must not be used once it is reset.
    TTypesPage *Types = nullptr;
    TTypeListsPage *Lists = nullptr;
};

TEST_F(SourceSelectionsTest, TheTypesOfTheSelectedFolderWithoutMarkingTheTaskChanged)
{
    AddAndSelect({"src"});
    // Adding the folder has changed the task, so the status is set back to see whether the rescan
    // alone alters it.
    Form->Task.SetEditStatus(TEditStatus::esSaved);
    const int scans = Sink.Shown;
    Form->ShowDirTypes(0, true, true, false, true);
    EXPECT_EQ(Sink.Shown, scans + 1) << "a forced rescan with the status window";
    EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esSaved);
    EXPECT_EQ(Rows(Types->lvInclude), QStringList({"<none>:1", "DOC:1", "TXT:2"}));
    EXPECT_TRUE(Rows(Types->lvExclude).isEmpty());
    EXPECT_TRUE(Types->ExcludeRB->isChecked());
    EXPECT_TRUE(Types->IncludeSumme->text().startsWith("4 files totaling"));
    EXPECT_EQ(Types->ExcludeSumme->text(), QStringLiteral("No files"));
    EXPECT_TRUE(Form->lbSum->text().startsWith("4 files totaling"));
    EXPECT_FALSE(Types->btnTypesUpdate->isEnabled()) << "small folders refresh by themselves";
}

TEST_F(SourceSelectionsTest, MovingTypesRescansAndKeepsTheChoice)
{
    AddAndSelect({"src"});
    Select(Types->lvInclude, {"TXT", "<none>"});
    Types->AusBtnClick();
    EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esChanged);
    EXPECT_EQ(Rows(Types->lvInclude), QStringList({"DOC:1"}));
    EXPECT_EQ(Rows(Types->lvExclude), QStringList({"<none>:1", "TXT:2"}));
    EXPECT_EQ(Entry().ICount, 1);
    // The counts are of files, not types: one without an extension and two TXT make 3, which
    // leaves the single DOC file as ICount.
    EXPECT_EQ(Entry().ECount, 3);
    // After a move, the index stored with each type must match its new position in the list.
    for (const TExtTypeList *l : {&Entry().Include, &Entry().Exclude})
        for (int i = 0; i < l->Count(); ++i)
            EXPECT_EQ(l->Data(i).Index, i);
    // A new type found by the rescan goes to the include list ("All except").
    vxtest::WriteFile(Root + "/src/new.pdf", "1");
    // Moving TXT back triggers the scan that finds new.pdf, so PDF appears without having been
    // moved.
    Select(Types->lvExclude, {"TXT"});
    Types->AnBtnClick();
    EXPECT_EQ(Rows(Types->lvInclude), QStringList({"DOC:1", "PDF:1", "TXT:2"}));
    // The selection follows the type into the other view.
    EXPECT_EQ(Types->lvInclude->selectedItems().value(0)->text(0), QStringLiteral("TXT"));
    Types->AlleAusBtnClick();
    EXPECT_TRUE(Rows(Types->lvInclude).isEmpty());
    EXPECT_EQ(Entry().ICount, 0);
    // "Only these": the list on the left is the choice.
    Types->IncludeRB->click();
    EXPECT_EQ(Entry().InclMode, buInclude);
}

TEST_F(SourceSelectionsTest, ScansThatMustNotChangeTheLists)
{
    AddAndSelect({"src"});
    const QStringList before = Rows(Types->lvInclude);
    // A completed scan would add an XYZ row and raise ICount to 5, so an unchanged 4 shows that
    // the partial result was dropped.
    vxtest::WriteFile(Root + "/src/late.xyz", "1");
    // Cancel during the scan: the lists and totals stay.
    Sink.CancelNext = true;
    Form->ShowDirTypes(0, true, true, false, true);
    // Cleared so that the second part tests the unticked folder and not another cancel.
    Sink.CancelNext = false;
    EXPECT_EQ(Rows(Types->lvInclude), before);
    EXPECT_EQ(Entry().ICount, 4);
    EXPECT_TRUE(Form->isEnabled());
    // A folder that is not ticked is never scanned, not even when forced.
    Entry().Selected = false;
    Form->ShowDirTypes(0, true, true, false, true);
    EXPECT_EQ(Rows(Types->lvInclude), before);
}

TEST_F(SourceSelectionsTest, ATypeFilterLocksTheHandMadeChoice)
{
    AddAndSelect({"src"});
    // Takes the place of the filter dialog; returning true accepts the edited filter.
    Types->Seams.EditTypeFilter = [](TTextFilter &F) {
        F.SetMode(fmInclude);
        F.SetRegular(false);
        F.SetFilter(QStringLiteral("TXT"));
        return true;
    };
    Types->ExtFilterBtnClick();
    EXPECT_EQ(Rows(Types->lvInclude), QStringList({"TXT:2"}));
    EXPECT_EQ(Rows(Types->lvExclude), QStringList({"<none>:1", "DOC:1"}));
    // With a filter set, the lists follow from it, so whatever would change them by hand is
    // disabled. The radio button still shows the filter's mode, although it cannot be clicked.
    for (QWidget *w : std::initializer_list<QWidget *>{Types->AnBtn, Types->AusBtn, Types->AlleAnBtn,
                                                      Types->AlleAusBtn, Types->IncludeRB, Lists->UseFilterBtn})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(Types->IncludeRB->isChecked());
}

TEST_F(SourceSelectionsTest, SortingByColumns)
{
    AddAndSelect({"src"});
    QTreeWidget *view = Types->lvInclude;
    // The first click on size or count sorts downwards and a second click on the same column
    // reverses it. By size that is DOC 2000, TXT 8, none 1; by count TXT leads with 2. The caption
    // column starts upwards instead.
    Types->lvColumnClick(view, 2);
    EXPECT_EQ(Rows(view).first(), QStringLiteral("DOC:1")) << "largest first";
    Types->lvColumnClick(view, 2);
    EXPECT_EQ(Rows(view).first(), QStringLiteral("<none>:1")) << "smallest first";
    Types->lvColumnClick(view, 1);
    EXPECT_EQ(Rows(view).first(), QStringLiteral("TXT:2"));
    Types->lvColumnClick(view, 0);
    EXPECT_EQ(Rows(view), QStringList({"<none>:1", "DOC:1", "TXT:2"}));
}

TEST_F(SourceSelectionsTest, RemovingAFolderLetsGoOfIt)
{
    AddAndSelect({"src"});
    Form->ClearDirList();
    // The entry was destroyed with the folder list, so the form must not keep a pointer to it.
    EXPECT_EQ(Form->ExtList, nullptr);
    EXPECT_EQ(Types->lvInclude->topLevelItemCount(), 0);
    Types->AlleAusBtnClick(); // nothing to act on
}

// ---- Predefined type lists --------------------------------------------------------------------

TEST_F(SourceSelectionsTest, NewUpdateAndRemoveTypeLists)
{
    AddAndSelect({"src", "other"});
    Select(Types->lvInclude, {"TXT"});
    Types->AusBtnClick();
    // One name for each press of "New", used in order. The third repeats the first and so reaches
    // the overwriting case.
    Messages.Handler.Lines = {"Text", "Second", "Text"};
    Lists->NeuFilterBtnClick();
    Lists->NeuFilterBtnClick();
    ASSERT_EQ(Form->FilterLists.size(), 2u);
    EXPECT_EQ(Lists->FilterListe->currentText(), QStringLiteral("Second"));
    EXPECT_EQ(Lists->FilterTyp->text(), QStringLiteral("all except these file types"));
    EXPECT_EQ(Lists->TypenListe->item(0)->text(), QStringLiteral("TXT"));
    EXPECT_EQ(Form->FilterLists[0].List->ICount, 0) << "a list keeps no counts";

    // "New" with an existing name overwrites that list.
    Select(Types->lvExclude, {"TXT"});
    // Changes the choice from excluding TXT to excluding DOC, so that an overwritten list can be
    // told from the old one.
    Types->AnBtnClick();
    Select(Types->lvInclude, {"DOC"});
    Types->AusBtnClick();
    Lists->NeuFilterBtnClick();
    // The count stays at 2 and the list is replaced at its old position, index 0.
    ASSERT_EQ(Form->FilterLists.size(), 2u);
    EXPECT_EQ(Lists->FilterListe->currentText(), QStringLiteral("Text"));
    EXPECT_EQ(Form->FilterLists[0].List->Exclude.Names(), QStringList({"DOC"}));

    // Removing: the first leaves none chosen, the last chooses the new last.
    Messages.Handler.Answers = {mrYes, mrYes};
    Lists->FilterListe->setCurrentIndex(0);
    Lists->DelFilterClick();
    EXPECT_EQ(Lists->FilterListe->currentIndex(), -1);
    EXPECT_EQ(Lists->TypenListe->count(), 0);
    // The removal left nothing chosen, so a list must be picked again. "Second" has moved up to
    // index 0.
    Lists->FilterListe->setCurrentIndex(0);
    Lists->DelFilterClick();
    EXPECT_TRUE(Form->FilterLists.empty());
    EXPECT_TRUE(Messages.Handler.Questions.last().contains("\"Second\""));
}

TEST_F(SourceSelectionsTest, ApplyingAListToAnotherFolder)
{
    AddAndSelect({"src", "other"});
    // "Apply" with no list chosen still marks the task changed.
    Form->Task.SetEditStatus(TEditStatus::esSaved);
    Lists->UseFilterClick();
    EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esChanged);

    auto list = std::make_unique<TExtensionList>(TTimePeriod(), sdmNormal);
    list->InclMode = buInclude;
    list->Include.SetCommaText("TXT");
    Form->FilterLists.push_back({"Only text", std::move(list)});
    // The list was put into FilterLists behind the page's back, so the combo box must be refilled
    // before an index can be chosen.
    Lists->ShowLists();
    Lists->FilterListe->setCurrentIndex(0);
    // Applying copies mode and types to the folder and rescans it. As only TXT is included, the
    // found DOC and the file without an extension land on the exclude side.
    Lists->UseFilterClick();
    EXPECT_EQ(Entry().InclMode, buInclude);
    EXPECT_EQ(Rows(Types->lvInclude), QStringList({"TXT:2"}));
    EXPECT_EQ(Rows(Types->lvExclude), QStringList({"<none>:1", "DOC:1"}));
    EXPECT_TRUE(Types->IncludeRB->isChecked());
    EXPECT_FALSE(Entry().DoUpdate);
}

TEST_F(SourceSelectionsTest, LoadingAndSavingTypeListFiles)
{
    AddAndSelect({"src"});
    const QString file = Root + "/lists/t.but";
    QDir().mkpath(Root + "/lists");
    vxtest::WriteFile(file, "[Filter]\nName=Docs\nExclude=DOC,PDF\n");
    Lists->Seams.OpenFileName = [&](const QString &, const QString &) { return file; };
    // No Mode: a new list keeps its own ("All except").
    Lists->LoadFilterBtnClick();
    ASSERT_EQ(Form->FilterLists.size(), 1u);
    EXPECT_EQ(Form->FilterLists[0].List->InclMode, buExclude);
    EXPECT_EQ(Form->FilterLists[0].List->Exclude.Names(), QStringList({"DOC", "PDF"}));

    // Loading it again, answered No, leaves the list as it is.
    vxtest::WriteFile(file, "[Filter]\nName=Docs\nMode=1\nExclude=ZIP\n");
    // Used up in order: the first load is refused and keeps DOC and PDF, the second is accepted
    // and brings ZIP.
    Messages.Handler.Answers = {mrNo, mrYes};
    Lists->LoadFilterBtnClick();
    EXPECT_EQ(Form->FilterLists[0].List->Exclude.Names(), QStringList({"DOC", "PDF"}));
    Lists->LoadFilterBtnClick();
    EXPECT_EQ(Form->FilterLists[0].List->Exclude.Names(), QStringList({"ZIP"}));
    EXPECT_EQ(Messages.Handler.Questions.last(), QStringLiteral("Overwrite existing type list?"));

    // Saved and read back as a second list.
    const QString saved = Root + "/lists/saved.but";
    Lists->Seams.SaveFileName = [&](const QString &, const QString &, const QString &Name) {
        // The name of the chosen list is offered as the file name.
        EXPECT_EQ(Name, QStringLiteral("Docs"));
        return saved;
    };
    Lists->SaveFilterBtnClick();
    // Reads the file directly and not through the load button, so no overwrite question comes up
    // and FilterLists stays as it is.
    const TTypeListFile read = ReadTypeListFile(saved);
    EXPECT_EQ(read.Name, QStringLiteral("Docs"));
    EXPECT_EQ(read.Exclude, QStringLiteral("ZIP"));
    // A file that cannot be written is one error message.
    Lists->Seams.SaveFileName = [&](const QString &, const QString &, const QString &) {
        // The folder "missing" is never created, which makes the write fail.
        return Root + "/missing/x.but";
    };
    // Emptied because the overwrite questions from the loads above are still recorded; the size
    // below then counts this error alone.
    Messages.Handler.Questions.clear();
    Lists->SaveFilterBtnClick();
    EXPECT_EQ(Messages.Handler.Questions.size(), 1);
}

} // namespace
