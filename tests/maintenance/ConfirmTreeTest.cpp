// The folder tree, marks, counts, search and order of the confirmation
// list, on lists as the scans make them; and the copies a viewer is given.
#include "core/text/FileErrors.h"
#include "core/transfer/ZipRead.h"
#include "maintenance/ConfirmTree.h"
#include "maintenance/ViewCopies.h"
#include "tests/maintenance/RestoreRunFixture.h"

#include <sys/stat.h>

namespace {

using vxtest::ReadFile;

// A restore list of a backup in /b: the root folder with two files, "sub"
// with three, "sub/deep" with one, "other" with none.
struct TListMaker
{
    // The tree reads this list and writes marks back into it, so the maker has to outlive a tree
    // built on it.
    TFileTransferList List;
    // Returns the index of the new entry. An empty Rel makes the entry "./" for the top folder,
    // which the tree shows under the name "b".
    int Folder(const QString &Rel, TFileType Type = ftDir)
    {
        return List.AddAndSelectItem("./" + Rel, Type, "/b/" + Rel, "/t/" + Rel, 0, 0);
    }
    // A file belongs to the folder entry added last before it; its path is always directly below
    // /b and plays no part in that. The order of the calls therefore decides the shape of the
    // tree.
    int File(const QString &Name, std::int64_t Size = 10, TDateTime Time = 0)
    {
        return List.AddItem(Name, ftFile, "/b/" + Name, "/t/" + Name, Time, 0, 0, Size, Size / 2, false, false,
                            false, true);
    }
    TListMaker()
    {
        List.AddItem("/b/", ftRoot, "/b/", "/t/", 0, 0);
    }
};

// The indexes used in the tests follow from this order: 0 is the root, 1 "./", 2 and 3 a.txt and
// b.txt, 4 "sub/", 5 to 7 the c files, 8 "sub/deep/", 9 d.txt and 10 "other/".
TListMaker Standard()
{
    TListMaker m;
    m.Folder("");
    m.File("a.txt");
    m.File("b.txt");
    m.Folder("sub/");
    m.File("c1.txt");
    m.File("c2.txt");
    m.File("c3.txt");
    m.Folder("sub/deep/");
    m.File("d.txt");
    m.Folder("other/");
    return m;
}

// Looks at direct children only and returns null if there is none of that name. The node stays
// owned by its parent.
TConfirmNode *Child(TConfirmNode *Node, const QString &Name)
{
    for (auto &c : Node->Children)
        if (c->Name == Name)
            return c.get();
    return nullptr;
}

TEST(ConfirmTree, OneRootOneFolderNoFiles)
{
    TListMaker m;
    m.Folder("");
    TConfirmTree tree(m.List, false, false, false);
    tree.Build();
    ASSERT_EQ(tree.Root()->Children.size(), 1u);
    TConfirmNode *top = tree.Root()->Children[0].get();
    // A node with subfolders shows its own files plus those below, "(0+0)"; one without shows a
    // single number.
    EXPECT_EQ(tree.Text(*tree.Root()), "/b/ (0+0)");
    EXPECT_EQ(tree.Text(*top), "b (0)");
    // The folder is marked through its own entry, while SelectedCount counts files and so stays 0.
    EXPECT_EQ(top->State, msMarked);
    EXPECT_TRUE(tree.Rows(top).empty());
    EXPECT_TRUE(tree.Rows(tree.Root()).empty());
    EXPECT_EQ(tree.SelectedCount(), 0);
}

TEST(ConfirmTree, NodesCarryTheNumbersOfFilesFound)
{
    TListMaker m = Standard();
    TConfirmTree tree(m.List, false, false, false);
    tree.Build();
    TConfirmNode *top = tree.Root()->Children[0].get();
    TConfirmNode *sub = Child(top, "sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(tree.Text(*tree.Root()), "/b/ (0+6)");
    // Two files of its own, and below it the three of "sub" and the one of "deep".
    EXPECT_EQ(tree.Text(*top), "b (2+4)");
    EXPECT_EQ(tree.Text(*sub), "sub (3+1)");
    EXPECT_EQ(tree.Text(*Child(sub, "deep")), "deep (1)");
    EXPECT_EQ(tree.Text(*Child(top, "other")), "other (0)");
    EXPECT_EQ(tree.Rows(sub), (std::vector<int>{5, 6, 7}));
    // The index of a file leads to the node of the folder it lies in.
    EXPECT_EQ(tree.NodeOf(6), sub);
    EXPECT_EQ(tree.SelectedCount(), 6);
    // Six files of 10 bytes each; the halved second size of the entries does not count.
    EXPECT_EQ(tree.SelectedSize(), 60);
}

// Marks of a leaf and of its parent as files are unmarked, with and without
// empty folders as entries.
TEST(ConfirmTree, MarksFollowTheFilesOfALeaf)
{
    // LeafEntry and ParentEntry tell whether the entries of the folders "x" and "p" themselves are
    // still selected in the list afterwards.
    struct TCase
    {
        int Unmarked;       // of the three files of "x"
        bool ShowEmpty;
        TMarkState Leaf, Parent;
        bool LeafEntry, ParentEntry;
    } cases[] = {
        {1, false, msPartly, msPartly, true, true},
        {3, false, msUnmarked, msUnmarked, false, false},
        {3, true, msPartly, msPartly, true, true},
    };
    for (const TCase &c : cases) {
        // Toggling changes the selection in the list, so each case needs a new one.
        TListMaker m;
        m.Folder("");
        const int p = m.Folder("p/");
        const int x = m.Folder("p/x/");
        const int f = m.File("f1");
        m.File("f2");
        m.File("f3");
        TConfirmTree tree(m.List, false, c.ShowEmpty, false);
        tree.Build();
        TConfirmNode *node = tree.NodeOf(f);
        // f + i works because the three files were added one after the other.
        for (int i = 0; i < c.Unmarked; ++i)
            tree.ToggleRow(node, f + i);
        SCOPED_TRACE(testing::Message() << c.Unmarked << " unmarked, empty folders " << c.ShowEmpty);
        EXPECT_EQ(node->State, c.Leaf);
        EXPECT_EQ(node->Parent->State, c.Parent);
        // Once its last file is unmarked, a folder entry goes too, and its parent with it. With
        // empty folders as entries both stay selected, which is why the nodes are then partly
        // marked and not unmarked.
        EXPECT_EQ(m.List.GetSelected(x), c.LeafEntry);
        EXPECT_EQ(m.List.GetSelected(p), c.ParentEntry);
        EXPECT_EQ(tree.SelectedCount(), 3 - c.Unmarked);
    }
}

TEST(ConfirmTree, NodeMarksItsWholeSubtreeAndErrorLinesStay)
{
    TListMaker m = Standard();
    // Added last, so the error line belongs to "other", the folder before it.
    const int err = m.List.AddError("Cannot read \"/b/other/x\"");
    TConfirmTree tree(m.List, false, false, false);
    tree.Build();
    TConfirmNode *top = tree.Root()->Children[0].get();
    TConfirmNode *sub = Child(top, "sub");
    // True means that the subtree was taken along: four of the six files go and a.txt and b.txt
    // remain, which leaves the top folder partly marked.
    EXPECT_TRUE(tree.ToggleNode(sub));
    EXPECT_EQ(sub->State, msUnmarked);
    EXPECT_EQ(Child(sub, "deep")->State, msUnmarked);
    EXPECT_EQ(top->State, msPartly);
    EXPECT_EQ(tree.SelectedCount(), 2);
    EXPECT_FALSE(m.List.GetSelected(8)); // sub/deep/d.txt
    // Toggling an error line has no effect: it keeps its type and cannot be selected, nor does it
    // count after SelectAll.
    tree.ToggleRow(Child(top, "other"), err);
    EXPECT_EQ(m.List.GetFileType(err), ftError);
    EXPECT_FALSE(m.List.GetSelected(err));
    EXPECT_EQ(tree.Rows(Child(top, "other")), std::vector<int>{err});
    tree.SelectAll(true);
    EXPECT_EQ(tree.SelectedCount(), 6);
    EXPECT_EQ(sub->State, msMarked);
    tree.SelectAll(false);
    EXPECT_EQ(tree.SelectedCount(), 0);
    EXPECT_EQ(tree.Root()->State, msUnmarked);
}

// Above 5000 folders: no numbers, and a folder with subfolders marks only
// its own entry; a list of 100 000 entries is built whole.
TEST(ConfirmTree, ManyFoldersDropTheNumbers)
{
    TListMaker m;
    m.Folder("");
    // Each pass adds a folder and 19 files, so 5000 passes make 100000 entries. The top folder,
    // "z" and "y" then take the number of folders above the limit.
    for (int i = 0; i < MaxCountedFolders; ++i) {
        m.Folder(QStringLiteral("d%1/").arg(i));
        for (int j = 0; j < 19; ++j)
            m.File(QStringLiteral("f%1").arg(j));
    }
    const int parent = m.Folder("z/");
    m.File("own");
    const int child = m.Folder("z/y/");
    const int childFile = m.File("below");
    EXPECT_GE(m.List.Count(), 100000);
    TConfirmTree tree(m.List, false, false, false);
    int ticks = 0;
    // The callback runs once for each entry of the list, the root included.
    tree.Build([&ticks] { ++ticks; });
    EXPECT_EQ(ticks, m.List.Count());
    EXPECT_FALSE(tree.ShowCounts());
    TConfirmNode *z = tree.NodeOf(parent);
    EXPECT_EQ(tree.Text(*z), "z");
    // False tells the caller that only the folder's own entry was changed: its file "own" at
    // parent + 1 and the subfolder with its file keep their marks.
    EXPECT_FALSE(tree.ToggleNode(z));
    EXPECT_FALSE(m.List.GetSelected(parent));
    EXPECT_TRUE(m.List.GetSelected(parent + 1));
    EXPECT_TRUE(m.List.GetSelected(child));
    EXPECT_TRUE(m.List.GetSelected(childFile));
    // A leaf still takes its files along.
    EXPECT_TRUE(tree.ToggleNode(tree.NodeOf(child)));
    EXPECT_FALSE(m.List.GetSelected(childFile));
}

TEST(ConfirmTree, CleanupRowsSortBySizeBothWaysAndByName)
{
    // The files have the indexes 2, 3 and 4, with sizes 10, 300 and 20 and dates 2, 3 and 1.
    TFileTransferList list;
    list.AddItem("/c/", ftRoot, "/c/", QString(), 0, 0);
    list.AddAndSelectItem("/c", ftDir, "/c/", QString(), 0, 0);
    // Cleanup lists hold only the stored size.
    list.AddItem("b.log", ftFile, "/c/b.log", 2.0, 10, 0);
    list.AddItem("A.log", ftFile, "/c/A.log", 3.0, 300, 0);
    list.AddItem("c.log", ftFile, "/c/c.log", 1.0, 20, 0);
    TConfirmTree tree(list, false, false, true);
    tree.Build();
    std::vector<int> rows = tree.Rows(tree.NodeOf(2));
    // Sorts the indexes in place and leaves the list alone; the last argument asks for descending
    // order. By size 10, 20, 300 this gives 2, 4, 3.
    tree.SortRows(rows, ccSize, false);
    EXPECT_EQ(rows, (std::vector<int>{2, 4, 3}));
    tree.SortRows(rows, ccSize, true);
    EXPECT_EQ(rows, (std::vector<int>{3, 4, 2}));
    tree.SortRows(rows, ccName, false);
    EXPECT_EQ(rows, (std::vector<int>{3, 2, 4}));
    tree.SortRows(rows, ccDate, false);
    EXPECT_EQ(rows, (std::vector<int>{4, 2, 3}));
}

TEST(ConfirmTree, FolderModeListsEveryFolder)
{
    TFileTransferList list;
    list.AddItem("/c/", ftRoot, "/c/", QString(), 0, 0);
    list.AddAndSelectItem("2020-01-01", ftDir, "/c/2020-01-01", QString(), 0, 0);
    list.AddAndSelectItem("2020-02-01", ftDir, "/c/2020-02-01", QString(), 0, 0);
    TConfirmTree tree(list, true, false, true);
    tree.Build();
    // In this mode the rows are the folder entries themselves and belong to no node, hence the
    // null pointer here and in ToggleRow. The root entry is not among them.
    EXPECT_EQ(tree.Rows(nullptr), (std::vector<int>{1, 2}));
    tree.ToggleRow(nullptr, 1);
    EXPECT_EQ(tree.SelectedCount(), 1);
    // One folder is still selected, but these entries carry no size.
    EXPECT_EQ(tree.SelectedSize(), 0);
}

TEST(ConfirmTree, SearchByMask)
{
    const struct
    {
        // Text without wildcards is wrapped in asterisks to match anywhere; text with "*" or "?"
        // is used as it stands. Empty text becomes "**".
        const char *Text, *Mask;
    } masks[] = {{"report", "*report*"}, {"re?ort", "re?ort"}, {"*.txt", "*.txt"}, {"", "**"}};
    for (const auto &c : masks)
        EXPECT_EQ(SearchMask(c.Text), c.Mask) << c.Text;

    TListMaker m = Standard();
    const int annual = m.File("Annual report.txt");
    TConfirmTree tree(m.List, false, false, false);
    tree.Build();
    // The second argument is the index after which the search starts, -1 for the beginning. It
    // does not wrap around: after the last match the answer is -1. Case is ignored.
    EXPECT_EQ(tree.FindFile(SearchMask("report"), -1), annual);
    EXPECT_EQ(tree.FindFile(SearchMask("REPORT"), -1), annual);
    EXPECT_EQ(tree.FindFile(SearchMask("report"), annual), -1);
    EXPECT_EQ(tree.FindFile("c?.txt", -1), 5);
    EXPECT_EQ(tree.FindFile("c?.txt", 5), 6);
    TConfirmNode *deep = tree.FindNode(SearchMask("deep"), nullptr);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->Name, "deep");
    EXPECT_EQ(tree.FindNode(SearchMask("deep"), deep), nullptr);
    // Folders are matched by the text shown, numbers included, so a mask without wildcards must
    // contain "(3+1)" as well.
    EXPECT_EQ(tree.FindNode("sub (3+1)", nullptr)->Name, "sub");
}

TEST(ViewCopies, NamesAndCompareOptions)
{
    const struct
    {
        // Only the last part of a path is kept, so a copy cannot land outside its folder. If Strip
        // is set, the ending of the stored form goes first: "...enc" becomes "..", which like "."
        // and an empty name gives no copy name. ".hidden" has no such ending and stays whole.
        const char *Name;
        bool Strip;
        const char *Copy;
    } names[] = {
        {"dir/Annual report.txt", false, "Annual report.txt"},
        {"/b/x/a.txt.gze", true, "a.txt"},
        {"a.txt.enc", true, "a.txt"},
        {"../../etc/passwd", false, "passwd"},
        {"dir/..", false, ""},
        {"dir/.", false, ""},
        {"dir/", false, ""},
        {"", false, ""},
        {"/b/...enc", true, ""},
        {"/b/.hidden", true, ".hidden"},
    };
    for (const auto &c : names)
        EXPECT_EQ(ViewCopyName(c.Name, c.Strip), c.Copy) << c.Name;

    EXPECT_EQ(CompareOptionsFor("/opt/WinMerge/WinMergeU"), "/e /x /s /u /wl /wr");
    EXPECT_EQ(CompareOptionsFor("/usr/bin/meld"), "");
    // The options follow the two files and are split at spaces outside quotes. No shell is
    // involved: paths with spaces stay one argument and "$HOME;rm" is passed on literally.
    EXPECT_EQ(CompareArguments("/t/a b.txt", "/tmp/a b.txt", "--diff \"x y\" $HOME;rm"),
              (QStringList{"/t/a b.txt", "/tmp/a b.txt", "--diff", "x y", "$HOME;rm"}));

    TFileTransferList list;
    list.AddItem("/b/", ftRoot, "/b/", "/t/", 0, 0);
    list.AddItem("/b/x.zip", ftZipName, "/b/x.zip", "/t/", 0, 0);
    list.AddItem("e", ftZipFile, "e", "/t/e", 0, 0, 0, 1, 1, false, false, false, true);
    // The archive of a packed file is the ftZipName entry before it. Asked for that entry itself,
    // the answer is empty.
    EXPECT_EQ(ZipArchiveOf(list, 2), "/b/x.zip");
    EXPECT_EQ(ZipArchiveOf(list, 1), "");
}

// Copies of backed-up files for a viewer: equal to the original, the user's
// alone, gone after Clear; a wrong password leaves nothing behind.
class ViewCopiesTest : public vxtest::RestoreRunTest
{
protected:
    // The tests create this folder themselves and keep it apart from the backup, so that they can
    // check whether it is empty.
    QString CopyDir() { return Path("view"); }
    // The entry of the single file Stored as a scan lists it.
    int AddSingle(TFileTransferList &List, const QString &Stored, bool Compressed, bool Zip, bool Encrypted)
    {
        // The root must come first, so only the first call on a list adds it.
        if (List.Count() == 0)
            List.AddItem("/dest/", ftRoot, Path("dest/"), Path("out/"), 0, 0);
        // The name shown is a.txt whatever the stored name is, and both sizes are the 5 bytes of
        // "alpha".
        return List.AddItem("a.txt", ftFile, Path("dest/" + Stored), Path("out/a.txt"), 0, 0, 0, 5, 5,
                            Compressed, Zip, Encrypted, true);
    }
};

TEST_F(ViewCopiesTest, SingleFilesOfEveryForm)
{
    MkDir("view");
    for (const vxtest::TStoredForm &f : vxtest::StoredForms) {
        SCOPED_TRACE(f.Name);
        BackupAs(f, "dest");
        // The table gives the stored names for big.txt; the ending is the same for a.txt.
        const QString stored = QString(f.Stored).replace("big.txt", "a.txt");
        TFileTransferList list;
        const int i = AddSingle(list, stored, f.Compress, f.Zip, f.Encrypt);
        TViewCopies copies(CopyDir());
        QString path, err;
        ASSERT_EQ(copies.Make(list, i, f.Encrypt ? "secret" : "", 0, path, err), 0) << err.toStdString();
        EXPECT_EQ(ReadFile(path), "alpha");
        // A form that needs no copy is viewed in the backup itself, so the path then points there
        // and Clear is not tried on it.
        if (ViewNeedsCopy(list.GetFileTransferInfo(i))) {
            EXPECT_EQ(path, Path("view/a.txt"));
            struct stat st;
            ASSERT_EQ(::stat(path.toUtf8().constData(), &st), 0);
            // The mask drops the file type bits; 0600 leaves reading and writing to the owner
            // only.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            copies.Clear();
            EXPECT_FALSE(QFileInfo::exists(path));
        } else {
            EXPECT_EQ(path, Path("dest/a.txt"));
        }
    }
    EXPECT_TRUE(QDir(CopyDir()).isEmpty());
}

TEST_F(ViewCopiesTest, WrongPasswordAndBadNames)
{
    MkDir("view");
    // The index must fit the entry below, which is encrypted but neither compressed nor zipped,
    // with the ending ".enc".
    BackupAs(vxtest::StoredForms[3], "dest"); // encrypted
    TFileTransferList list;
    const int i = AddSingle(list, "a.txt.enc", false, false, true);
    // Without ".enc" the stored name is "..", for which there is no copy name.
    const int bad = list.AddItem("..", ftFile, Path("dest/...enc"), Path("out/.."), 0, 0, 0, 5, 5, false, false,
                                 true, true);
    TViewCopies copies(CopyDir());
    QString path, err;
    // The result can carry more than the error number, so it is masked before the comparison.
    EXPECT_EQ(copies.Make(list, i, "wrong", 0, path, err) & emNumber, errDecrypt);
    EXPECT_TRUE(QDir(CopyDir()).isEmpty());
    // The failed attempt does not spoil the object: the same call succeeds with the right
    // password.
    EXPECT_EQ(copies.Make(list, i, "secret", 0, path, err), 0) << err.toStdString();
    EXPECT_EQ(ReadFile(path), "alpha");
    EXPECT_EQ(copies.Make(list, bad, "secret", 0, path, err) & emNumber, errExtract);
    // Only the copy that was really made is recorded.
    EXPECT_EQ(copies.Files().size(), 1);
}

TEST_F(ViewCopiesTest, EntryOfAnEncryptedArchive)
{
    MkDir("view");
    Setup.DestMode = 4;
    Setup.ZipNameEdit = "VX";
    Setup.SetEncryptMode(1);
    Setup.cbFixPwd = true;
    Setup.CryptPwd = "secret";
    Backup();
    const QString archive = Path("dest/VX.zip");
    TZipRead zip(archive, "secret", 0, 65536);
    // The directory has to be read before Count and Filename can tell anything about the archive.
    zip.ReadDirectory();
    int index = -1;
    for (int k = 0; k < zip.Count(); ++k)
        if (zip.Filename(k).endsWith("sub/b.txt"))
            index = k;
    // Stops the test here, as the index is used below to ask for the name and the encryption of
    // the entry.
    ASSERT_GE(index, 0);
    TFileTransferList list;
    list.AddItem("VX.zip", ftRoot, Path("dest"), Path("out/"), 0, 0);
    // This entry carries the path of the archive and must come before the packed file, which
    // itself only knows its name inside.
    list.AddItem("./", ftZipName, archive, Path("out/"), 0, 0);
    list.AddAndSelectItem("./sub/", ftDir, "sub", Path("out/sub/"), 0, 0);
    // The position in the archive goes into the entry along with the name. The size 11 is the
    // length of "bravo bravo".
    const int e = list.AddItem("b.txt", ftZipFile, zip.Filename(index), Path("out/sub/b.txt"), 0, 0, index, 11, 11,
                               true, false, zip.IsEncrypted(index), true);
    TViewCopies copies(CopyDir());
    QString path, err;
    ASSERT_EQ(copies.Make(list, e, "secret", 0, path, err), 0) << err.toStdString();
    EXPECT_EQ(path, Path("view/b.txt"));
    EXPECT_EQ(ReadFile(path), "bravo bravo");
    // A wrong password can only be noticed if the entry is encrypted.
    if (zip.IsEncrypted(index)) {
        QString p2;
        EXPECT_EQ(copies.Make(list, e, "wrong", 0, p2, err) & emNumber, errDecrypt);
    }
}

} // namespace
