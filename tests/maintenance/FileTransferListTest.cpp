// The transfer list: invalid indexes, updates only by newer times, bounded
// look-ups, zip entries, and sorted views that leave the list as it is.
#include "maintenance/FileTransferList.h"

#include <gtest/gtest.h>

namespace {

// Exercises TFileTransferList through its public calls: entries are added, changed by index,
// looked up by path and read back. Each test fills a list of its own, so the indexes it expects
// follow from the order of its add calls. The later tests cover the views by size and date, the
// text shown for a line, and entries that share their folders through a TEntryFolders object
// instead of carrying whole paths.
TEST(FileTransferList, InvalidIndexesGiveTheNoneEntry)
{
    TFileTransferList list;
    list.AddAndSelectItem("a", ftFile, "/b/a", "/t/a", 1.0, 0);
    // With one entry in the list, -1 lies just before the valid range and 1 just past it.
    for (int i : {-1, 1}) {
        EXPECT_EQ(list.GetFileTransferInfo(i).FType, ftNone);
        EXPECT_TRUE(list.GetFileTransferInfo(i).FSource().isEmpty());
        EXPECT_FALSE(list.GetSelected(i));
        EXPECT_EQ(list.GetFileType(i), ftNone);
        // The writes must do nothing: neither add or remove an entry, nor alter the one that reads
        // at such an index return.
        list.SetSelected(i, true);
        list.SetFileType(i, ftDir);
        list.UpdateItem(i, "/x", 9.0, 0, 0, 0, 0, false, false, false);
        list.SetError(i, "x");
        list.RemoveEntry(i);
    }
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetFileTransferInfo(-1).FType, ftNone);
    EXPECT_EQ(list.GetFileTransferInfo(0).FName(), "a");
}

TEST(FileTransferList, UpdateTakesOnlyNewerTimes)
{
    TFileTransferList list;
    const int i = list.AddItem("f", ftFile, "/b/f", "/t/f", 10.0, 0, 0, 5, 5, false, false, false, true);
    // The entry has the time 10.0, so 9.0 is older and 10.0 equal; an equal time is refused too.
    for (double t : {9.0, 10.0}) {
        list.UpdateItem(i, "/b/old", t, 1, 2, 3, 4, true, true, true);
        EXPECT_EQ(list.GetFileTransferInfo(i).FSource(), "/b/f") << t;
    }
    // 11.0 is newer than 10.0 and is taken. The four numbers differ, so that a mix-up of arguments
    // shows: USize must be 3. Target and selection are no arguments here and stay as they were.
    list.UpdateItem(i, "/b/new", 11.0, 1, 2, 3, 4, true, false, true);
    const TFileTransferInfo &e = list.GetFileTransferInfo(i);
    EXPECT_EQ(e.FSource(), "/b/new");
    EXPECT_EQ(e.FDest(), "/t/f");
    EXPECT_TRUE(e.IsSelected);
    EXPECT_EQ(e.USize, 3);
    EXPECT_TRUE(e.Compressed && e.Encrypted && !e.ZipCompressed);
}

TEST(FileTransferList, LookUpsAndZipEntries)
{
    TFileTransferList list;
    for (const char *n : {"a", "b", "c", "d"})
        list.AddItem(n, ftFile, QStringLiteral("/b/") + n, QStringLiteral("/t/") + n, 0, 0);
    // The second argument is a bound that is itself left out: with 3 the entry at index 3 is not
    // found, while "/b/c" at index 2 is. -1 sets no bound.
    EXPECT_EQ(list.IndexOfSourceFile("/b/d", 3), -1);
    EXPECT_EQ(list.IndexOfSourceFile("/b/d", -1), 3);
    EXPECT_EQ(list.IndexOfSourceFile("/b/c", 3), 2);
    EXPECT_EQ(list.IndexOfDestFile("/t/b"), 1);
    EXPECT_EQ(list.IndexOfDestFile("/t/B"), -1); // names are case-sensitive here
    // The type ftZipFile is not kept: the entry reads back as ftFile with FromZip set.
    const int z = list.AddItem("z", ftZipFile, "z", "/t/z", 0, 0, 7, 1, 1, false, false, false, false);
    EXPECT_EQ(list.GetFileType(z), ftFile);
    EXPECT_TRUE(list.GetFileTransferInfo(z).FromZip);
    EXPECT_EQ(list.GetFileTransferInfo(z).DirIndex, 7);
    const int e = list.AddError("broken");
    EXPECT_EQ(list.GetFileType(e), ftError);
    EXPECT_EQ(list.Name(e), "broken");
}

TEST(FileTransferList, SortedViewsKeepTheList)
{
    TFileTransferList list;
    list.AddItem("ten", ftFile, "/b/ten", 3.0, 10, 0);
    list.AddItem("big", ftFile, "/b/big", 1.0, 300, 0);
    list.AddItem("mid", ftFile, "/b/mid", 2.0, 20, 0);
    std::vector<std::int64_t> sizes;
    for (const TFileTransferInfo *i : list.SortBySize())
        sizes.push_back(i->FSize);
    // Largest first.
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{300, 20, 10}));
    // Oldest first: "big" has the time 1.0, before 2.0 and 3.0.
    EXPECT_EQ(list.SortByDate().front()->FSource(), "/b/big");
    EXPECT_EQ(list.Name(0), "ten"); // the list itself keeps its order
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(FileTransferList, LinesShowTheirNames)
{
    // A file's line is the name part of its target; every other line keeps
    // the text it was given, an empty one too.
    struct Case
    {
        const char *Name;
        TFileType Type;
        const char *Dest;
    };
    const Case cases[] = {
        {"a.txt", ftFile, "/t/a.txt"},
        {"t.txt", ftFile, "/t/a.txt"}, // a name that only ends the target
        {"./sub/", ftDir, "/t/sub/"},
        {"", ftFile, "/t/b"},
        {"=> /t", ftTarget, "/t/"},
        {"b", ftFile, "b"},
    };
    TFileTransferList list;
    for (const Case &c : cases)
        list.AddItem(c.Name, c.Type, "/s/x", c.Dest, 0, 0);
    // The list was empty and filled in the order of the cases, so index i is the same in both.
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.Name(i), cases[i].Name) << i;
    EXPECT_EQ(list.GetFileTransferInfo(0).FName(), "a.txt");
    // A null text counts as given: the line becomes empty and does not fall back to the name of
    // the target.
    list.SetError(0, QString());
    list.SetError(1, "cannot read");
    EXPECT_EQ(list.Name(0), "");
    EXPECT_EQ(list.Name(1), "cannot read");
    EXPECT_EQ(list.Name(2), "./sub/");
}

TEST(FileTransferList, FilesOfAFolderKeepTheirPathsInTheFolders)
{
    // A file of a folder gives the same paths and names as one given whole,
    // and keeps them when one of them changes.
    const auto folders = std::make_shared<const TEntryFolders>(TEntryFolders{"/b/d\nx/", "/t/d\nx/"});
    // A lone low surrogate is not valid UTF-16, so a name that went through UTF-8 on its way would
    // not come back the same.
    const QString raw = QString(QChar(0xDCFF)) + "raw";
    const struct
    {
        QString Source, Dest;
    } cases[] = {{"a b.txt", "a b.txt"}, {"a.txt.gz", "a.txt"}, {raw + ".enc", raw}, {"new\nline", "new\nline"}};
    TFileTransferList list;
    for (const auto &c : cases) {
        // Entry i holds the shared folders and two bare names, entry w the same paths written out
        // in full.
        const int i = list.AddEntry(c.Dest, TFileTransferInfo(ftFile, folders, c.Source, c.Dest, 2.0, 0, 0, 5, 4, false,
                                                               false, false, true));
        const int w = list.AddItem(c.Dest, ftFile, folders->Source + c.Source, folders->Dest + c.Dest, 2.0, 0, 0, 5, 4,
                                   false, false, false, true);
        for (int k : {i, w}) {
            const TFileTransferInfo &e = list.GetFileTransferInfo(k);
            EXPECT_EQ(e.FSource(), folders->Source + c.Source) << k;
            EXPECT_EQ(e.FDest(), folders->Dest + c.Dest) << k;
            EXPECT_EQ(e.FName(), c.Dest) << k;
            EXPECT_EQ(list.Name(k), c.Dest) << k;
        }
        // Both entries have these paths; the look-up gives the first, which is i.
        EXPECT_EQ(list.IndexOfDestFile(folders->Dest + c.Dest), i);
        EXPECT_EQ(list.IndexOfSourceFile(folders->Source + c.Source, -1), i);
        TFileTransferInfo &e = list.GetFileTransferInfo(i);
        // The folders are shared by the entries of all cases, so a new target for one must not
        // reach the others or its own source.
        e.SetDest(e.FDest() + ".enc");
        EXPECT_EQ(e.FSource(), folders->Source + c.Source);
        EXPECT_EQ(e.FDest(), folders->Dest + c.Dest + ".enc");
        EXPECT_EQ(e.FName(), c.Dest + ".enc");
        // 3.0 is newer than 2.0, so the source moves out of the shared folder, while the target
        // keeps its folder and the added ".enc".
        list.UpdateItem(i, "/elsewhere/" + c.Source, 3.0, 0, 0, 5, 4, false, false, false);
        EXPECT_EQ(e.FSource(), "/elsewhere/" + c.Source);
        EXPECT_EQ(e.FDest(), folders->Dest + c.Dest + ".enc");
    }
    // No target given: none, a source equal to nothing too.
    const int n = list.AddItem("big", ftFile, "/b/big", 1.0, 300, 0);
    // Null and not just empty, so that "no target" can be told apart.
    EXPECT_TRUE(list.GetFileTransferInfo(n).FDest().isNull());
    EXPECT_EQ(list.GetFileTransferInfo(n).FSource(), "/b/big");
    EXPECT_EQ(list.Name(n), "big");
    const int x = list.AddError("broken");
    EXPECT_TRUE(list.GetFileTransferInfo(x).FSource().isEmpty());
    EXPECT_TRUE(list.GetFileTransferInfo(x).FDest().isEmpty());
}

} // namespace
