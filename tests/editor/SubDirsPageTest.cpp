// The subfolder tree of a source folder: its marks, tagging and untagging,
// links, and the page "Subdirectories" in the task window.
#include "editor/BackupForm.h"
#include "editor/DirTreeModel.h"
#include "editor/SubDirsPage.h"

#include "controls/KqButtons.h"
#include "core/seams/StatusSink.h"
#include "core/text/NameBytes.h"
#include "engine/task/ExtensionList.h"
#include "tests/editor/TaskWindowSupport.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QApplication>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The mark of a folder from the list: exact entries, entries below, and a
// sibling whose name begins with the folder's name.
TEST(DirMarkOf, FromTheListOfTaggedFolders)
{
    TSubDirList list;
    list.Add("/s/Data2/x/");
    list.Add("/s/b/");
    struct TCase
    {
        const char *Path;
        TDirMark Parent;
        bool Include;
        TDirMark Expected;
    } cases[] = {
        {"/s/b/", tgNone, false, tgExcluded},
        {"/s/b", tgNone, true, tgIncluded},
        {"/s/Data2/", tgNone, false, tgPartExcluded},
        {"/s/Data2/", tgNone, true, tgPartIncluded},
        {"/s/Data/", tgNone, false, tgNone}, // "Data" is a prefix of "Data2" but no folder above it
        {"/s/Data2/x/y/", tgNone, false, tgNone},
        {"/s/c/", tgIncluded, true, tgIncluded}, // below a fully tagged folder
        {"/s/c/", tgPartIncluded, true, tgNone},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(DirMarkOf(list, c.Path, c.Parent, c.Include), c.Expected) << c.Path;
}

class DirTreeModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Src = Dir.path() + "/src";
        for (const char *d : {"a/a1/deep", "a/a2", "b", "c d"})
            QDir().mkpath(Src + "/" + d);
    }
    QString P(const QString &Rel) const { return Src + "/" + Rel + "/"; }
    QModelIndex At(const QString &Rel)
    {
        // Expands the way down so that the node is loaded.
        QString path = Src;
        for (const QString &part : Rel.split('/')) {
            const QModelIndex parent = Model.IndexOfPath(path);
            if (Model.canFetchMore(parent))
                Model.fetchMore(parent);
            path += "/" + part;
        }
        return Model.IndexOfPath(path);
    }
    TDirMark MarkOf(const QString &Rel) { return Model.Mark(Rel.isEmpty() ? Model.index(0, 0) : At(Rel)); }

    QTemporaryDir Dir;
    QString Src;
    TSubDirList List;
    TDirTreeModel Model;
};

TEST_F(DirTreeModelTest, TagsShowInBothModes)
{
    Model.Build(Src, &List, false, false, false);
    ASSERT_TRUE(Model.ToggleMark(At("a/a1")));
    EXPECT_EQ(List.Paths(), QStringList({P("a/a1")}));
    EXPECT_EQ(MarkOf("a/a1"), tgExcluded);
    EXPECT_EQ(MarkOf("a/a1/deep"), tgExcluded);
    EXPECT_EQ(MarkOf("a"), tgPartExcluded);
    EXPECT_EQ(MarkOf(""), tgPartExcluded);
    EXPECT_EQ(MarkOf("b"), tgNone);

    Model.Build(Src, &List, false, true, false);
    EXPECT_EQ(MarkOf("a/a1"), tgIncluded);
    EXPECT_EQ(MarkOf("a/a1/deep"), tgIncluded);
    EXPECT_EQ(MarkOf("a"), tgPartIncluded);
    EXPECT_EQ(MarkOf(""), tgPartIncluded);
}

TEST_F(DirTreeModelTest, TaggingTheRootTagsItsSubfoldersAndUntaggingItClearsAll)
{
    Model.Build(Src, &List, false, true, false);
    ASSERT_TRUE(Model.ToggleMark(Model.index(0, 0)));
    EXPECT_EQ(List.Paths(), QStringList({P("a"), P("b"), P("c d")}));
    EXPECT_EQ(MarkOf(""), tgPartIncluded);
    EXPECT_EQ(MarkOf("a/a2"), tgIncluded); // loaded later, below a tagged folder
    // A deeper entry that no node shows (not loaded) goes too.
    List.Add(P("a/a1/deep"));
    ASSERT_TRUE(Model.ToggleMark(Model.index(0, 0)));
    EXPECT_TRUE(List.IsEmpty()) << List.Paths().join(',').toStdString();
    EXPECT_EQ(MarkOf("a"), tgNone);
}

TEST_F(DirTreeModelTest, UntaggingPartOfATaggedFolderKeepsTheRest)
{
    Model.Build(Src, &List, false, false, false);
    ASSERT_TRUE(Model.ToggleMark(At("a")));
    ASSERT_EQ(List.Paths(), QStringList({P("a")}));
    ASSERT_TRUE(Model.ToggleMark(At("a/a1")));
    EXPECT_EQ(List.Paths(), QStringList({P("a/a2")}));
    EXPECT_EQ(MarkOf("a"), tgPartExcluded);
    EXPECT_EQ(MarkOf("a/a1"), tgNone);
    EXPECT_EQ(MarkOf("a/a2"), tgExcluded);

    // Two levels down: the tag of "a" splits at each level.
    List.Clear();
    Model.Build(Src, &List, false, false, false);
    ASSERT_TRUE(Model.ToggleMark(At("a")));
    ASSERT_TRUE(Model.ToggleMark(At("a/a1/deep")));
    EXPECT_EQ(List.Paths(), QStringList({P("a/a2")}));
    EXPECT_EQ(MarkOf("a/a1"), tgNone);
    EXPECT_EQ(MarkOf("a"), tgPartExcluded);

    // Untagging a partially tagged folder clears what lies below it.
    ASSERT_TRUE(Model.ToggleMark(At("a")));
    EXPECT_TRUE(List.IsEmpty());
    EXPECT_EQ(MarkOf(""), tgNone);
}

TEST_F(DirTreeModelTest, VanishedTaggedFolderAndLockedRoot)
{
    // A tagged folder that is gone shows nowhere but keeps the root partly
    // tagged until the root is untagged.
    List.Add(P("gone"));
    Model.Build(Src, &List, false, false, false);
    EXPECT_EQ(MarkOf(""), tgPartExcluded);
    EXPECT_FALSE(Model.IndexOfPath(P("gone")).isValid());
    ASSERT_TRUE(Model.ToggleMark(Model.index(0, 0)));
    EXPECT_TRUE(List.IsEmpty());

    // Single files: the root alone, nothing to tag.
    Model.Build(Src, &List, true, false, false);
    EXPECT_EQ(Model.rowCount(Model.index(0, 0)), 0);
    EXPECT_FALSE(Model.hasChildren(Model.index(0, 0)));
    EXPECT_FALSE(Model.ToggleMark(Model.index(0, 0)));
}

TEST_F(DirTreeModelTest, LinksToAFolderAboveAreNeverChildren)
{
    fs::create_directory_symlink(Src.toStdString(), (Src + "/a/up").toStdString());
    fs::create_directory_symlink((Src + "/a").toStdString(), (Src + "/a/self").toStdString());
    fs::create_directory_symlink((Src + "/b").toStdString(), (Src + "/a/tob").toStdString());
    Model.Build(Src, &List, false, false, true);
    EXPECT_FALSE(At("a/up").isValid());
    EXPECT_FALSE(At("a/self").isValid());
    const QModelIndex tob = At("a/tob");
    ASSERT_TRUE(tob.isValid());
    EXPECT_EQ(Model.NodeData(tob)->LinkName, Src + "/b");
    EXPECT_EQ(Model.NodePath(tob), P("a/tob"));
    // Without links none of them.
    Model.Build(Src, &List, false, false, false);
    EXPECT_FALSE(At("a/tob").isValid());
}

TEST_F(DirTreeModelTest, OddNamesAndAnUnreadableFolder)
{
    const std::string odd = std::string("caf") + char(0xE9);
    fs::create_directory(fs::path(Src.toStdString()) / odd);
    Model.Build(Src, &List, false, false, false);
    const QString oddPath = Src + "/" + BytesToName(QByteArray::fromStdString(odd)) + "/";
    const QModelIndex at = Model.IndexOfPath(oddPath);
    ASSERT_TRUE(at.isValid());
    EXPECT_EQ(at.data().toString(), "caf\\xE9");
    ASSERT_TRUE(Model.ToggleMark(at));
    EXPECT_TRUE(List.Contains(oddPath));
    EXPECT_TRUE(fs::is_directory(NameToBytes(oddPath).toStdString()));

    // A folder that cannot be read loses its expand button once opened.
    QDir().mkpath(Src + "/b/locked/inner");
    fs::permissions((Src + "/b/locked").toStdString(), fs::perms::none);
    const QModelIndex locked = At("b/locked");
    ASSERT_TRUE(locked.isValid());
    Model.fetchMore(locked);
    if (::geteuid() != 0) {
        EXPECT_FALSE(Model.hasChildren(locked));
    }
    fs::permissions((Src + "/b/locked").toStdString(), fs::perms::owner_all);
}

// The page in the task window.
class SubDirsPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Src = Dir.path() + "/src";
        for (const char *d : {"a/a1", "b", "new\nline"})
            QDir().mkpath(Src + "/" + d);
        vxtest::WriteFile(Src + "/a/a1/f.txt", "1");
        vxtest::WriteFile(Src + "/b/g.txt", "22");
        vxtest::WriteFile(Src + "/h.txt", "333");
        SetStatusSink(&Sink);
        Form = std::make_unique<TBackupForm>();
        Form->show();
        Page = Form->SubDirsPage;
        ASSERT_EQ(Form->AddDirectory(Src, sdmNormal), 0);
        ASSERT_TRUE(vxtest::SelectFolder(*Form, 0));
        ASSERT_TRUE(QTest::qWaitFor([this] { return Page->Model->rowCount(Page->Model->index(0, 0)) == 3; }, 10000));
        Entry = Form->Task.DirList[0].get();
        Form->Task.SetEditStatus(TEditStatus::esSaved);
    }
    void TearDown() override
    {
        Form.reset();
        SetStatusSink(nullptr);
    }
    QModelIndex Node(const QString &Rel) { return Page->Model->IndexOfPath(Src + "/" + Rel); }

    QTemporaryDir Dir;
    QString Src;
    THeadlessStatusSink Sink;
    vxtest::TScriptedMessagesGuard Messages;
    std::unique_ptr<TBackupForm> Form;
    TSubDirsPage *Page = nullptr;
    TExtensionList *Entry = nullptr;
};

TEST_F(SubDirsPageTest, IconTagsExpandButtonDoesNot)
{
    QTreeView *view = Page->DirTreeView;
    view->resize(400, 300);
    const QModelIndex a = Node("a");
    ASSERT_TRUE(a.isValid());
    const QRect rect = view->visualRect(a);
    // The expand button lies left of the item's rectangle.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(rect.left() - view->indentation() / 2, rect.center().y()));
    EXPECT_TRUE(Entry->SubDirList.IsEmpty());
    EXPECT_TRUE(view->isExpanded(a));
    EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esSaved);
    // The text: selected, not tagged.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 2, rect.center().y()));
    EXPECT_TRUE(Entry->SubDirList.IsEmpty());
    // The image.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 8, rect.center().y()));
    EXPECT_EQ(Entry->SubDirList.Paths(), QStringList({Src + "/a/"}));
    EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esChanged);
    // The run's scan follows: the files of "a" are no longer counted.
    EXPECT_TRUE(QTest::qWaitFor([this] { return Entry->ICount == 2; }, 10000)) << Entry->ICount;
}

TEST_F(SubDirsPageTest, KeysTagAndModeSwitches)
{
    QTreeView *view = Page->DirTreeView;
    view->setFocus();
    view->setCurrentIndex(Node("b"));
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(Entry->SubDirList.Paths(), QStringList({Src + "/b/"}));
    EXPECT_EQ(Page->Model->Mark(Node("b")), tgExcluded);
    QTest::keyClick(view, Qt::Key_Down); // arrows move
    EXPECT_NE(view->currentIndex(), Node("b"));

    // Ctrl+U from anywhere in the window: the page, at "All except tagged".
    Form->pcMain->setCurrentWidget(Form->tsSettings);
    QTest::keyClick(Form.get(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), Page->rbExcludeDirs);

    Page->rbIncludeDirs->click();
    EXPECT_TRUE(Entry->IncludeDirs);
    EXPECT_EQ(Page->Model->Mark(Node("b")), tgIncluded);
    EXPECT_EQ(Page->Model->Mark(Page->Model->index(0, 0)), tgPartIncluded);
    // Only the tagged folder's files count ("Tagged only" leaves the top
    // folder's own files to the run).
    EXPECT_TRUE(QTest::qWaitFor([this] { return Entry->ICount == 1; }, 10000)) << Entry->ICount;
}

TEST_F(SubDirsPageTest, AFolderWithALineBreakCannotBeTagged)
{
    const QModelIndex odd = Node("new\nline");
    ASSERT_TRUE(odd.isValid());
    Page->ToggleDirMark(odd);
    EXPECT_TRUE(Entry->SubDirList.IsEmpty());
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(Messages.Handler.Questions.first().contains("line break"));
    // Nor through the root, which would tag it with the others.
    Page->ToggleDirMark(Page->Model->index(0, 0));
    EXPECT_TRUE(Entry->SubDirList.IsEmpty());
}

TEST_F(SubDirsPageTest, MasksApplyAndAreDroppedWhenNoLongerPredefined)
{
    Form->Task.MaskExprs = {"a*", "#^b$"};
    Page->ShowDirFilters(Entry, true);
    ASSERT_EQ(Page->DirFilterList->count(), 2);
    Page->DirFilterList->item(1)->setSelected(true);
    Page->ApplyDirFilterBtn->click();
    EXPECT_EQ(Entry->DirMask, QStringList({"#^b$"}));
    EXPECT_TRUE(Entry->SubDirList.Contains(Src + "/b/"));
    EXPECT_EQ(Page->Model->Mark(Node("b")), tgExcluded);
    EXPECT_FALSE(Sink.Visible());
    EXPECT_TRUE(Form->isEnabled());

    // The mask is no longer predefined: shown again, it is dropped.
    Form->Task.MaskExprs = {"a*"};
    Page->ShowDirFilters(Entry, true);
    EXPECT_TRUE(Entry->DirMask.isEmpty());

    // An invalid regular expression is refused.
    Page->Seams.EditMasks = [](QStringList &Masks, QString &) {
        Masks.append("#([");
        return true;
    };
    Page->EditDirFilterBtn->click();
    EXPECT_EQ(Form->Task.MaskExprs, QStringList({"a*"}));
    EXPECT_TRUE(Messages.Handler.Questions.last().contains("Illegal regular expression!"));
}

TEST_F(SubDirsPageTest, SingleFilesShowOnlyTheRoot)
{
    vxtest::WriteFile(Dir.path() + "/files/one.txt", "1");
    Form->AddFiles({Dir.path() + "/files/one.txt"});
    const int row = Form->SelectedDirIndex();
    ASSERT_GE(row, 0);
    ASSERT_EQ(Form->Task.DirList[row]->SubDirMode, sdmFiles);
    Form->ShowDirTypes(row, false, true, true, true);
    EXPECT_EQ(Page->Model->rowCount(Page->Model->index(0, 0)), 0);
    EXPECT_TRUE(Page->rbIncludeDirs->isHidden());
    EXPECT_FALSE(Form->pnSelections->isTabVisible(2));
}

TEST_F(SubDirsPageTest, RemovingTheFolderEmptiesTheTree)
{
    Form->ClearDirList();
    Form->ShowDirTypes(-1, false, false, false, false);
    EXPECT_EQ(Page->Model->rowCount(), 0);
}

} // namespace
