#include "core/fs/StatusReadAhead.h"
#include "core/text/NameBytes.h"

#include "tests/core/FileTestTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using vxtest::FileTree;

namespace {

class StatusReadAheadTest : public FileTree
{
protected:
    std::shared_ptr<TFolderHandle> Open(const QString &Rel)
    {
        std::shared_ptr<TFolderHandle> folder;
        EXPECT_EQ(TFolderHandle::OpenBelow(Path(Rel), QString(), folder), 0);
        return folder;
    }
    static std::vector<TStatusReadAhead::TItem> Items(const QStringList &Names)
    {
        std::vector<TStatusReadAhead::TItem> items;
        for (const QString &name : Names)
            items.push_back({name, false, TFileInfo()});
        return items;
    }
};

// What is read ahead is what the walk would read itself, name by name, in
// the walk's order: odd names, a link and a folder in a file's place, a
// missing name.
TEST_F(StatusReadAheadTest, ItemsAreReadAsTheWalkWouldReadThem)
{
    const QString odd = QStringLiteral("bad ") + BytesToName("\xFF") + QStringLiteral(".txt");
    const QStringList names = {"with blank.txt", "line\nbreak.txt", odd, "link", "dangling", "folder", "missing",
                               "plain"};
    for (const QString name : {"with blank.txt", "line\nbreak.txt", "plain"})
        Write("d/" + name, name.toUtf8());
    const int fd = ::open(NameToBytes(Path("d/" + odd)).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    Link("plain", "d/link");
    Link("nowhere", "d/dangling");
    MkDir("d/folder");
    SetMTime("d/plain", 1600000000);

    const std::shared_ptr<TFolderHandle> folder = Open("d");
    for (const bool archive : {false, true}) {
        std::vector<TStatusReadAhead::TItem> items = Items(names);
        TStatusReadAhead reader;
        reader.Start(folder, Path("d"), &items, archive);
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(items[i].Name.toStdString());
            ASSERT_TRUE(reader.Wait(i));
            TFileInfo direct;
            const bool found = GetFileInfoAt(folder->Fd(), Path("d"), items[i].Name, direct, archive);
            EXPECT_EQ(items[i].Found, found);
            EXPECT_EQ(items[i].Info.Attr, direct.Attr);
            EXPECT_EQ(items[i].Info.Size, direct.Size);
            EXPECT_EQ(items[i].Info.Res, direct.Res);
            if (found) { // a missing entry has the time of the look-up
                EXPECT_EQ(FileTimeToUInt64(items[i].Info.FileTime), FileTimeToUInt64(direct.FileTime));
            }
        }
        EXPECT_TRUE(items[0].Found && items[1].Found && items[2].Found);
        EXPECT_TRUE(items[3].Found);
        EXPECT_NE(items[3].Info.Attr & faReparsePoint, 0u) << "the link, not its target";
        EXPECT_FALSE(items[5].Found) << "a folder is no file";
        EXPECT_FALSE(items[6].Found);
        EXPECT_EQ(items[7].Info.Size, 5);
    }
}

// Stopped, it touches the items no more and says so; started again, on
// other items in another folder, it reads those; it ends with the reader.
TEST_F(StatusReadAheadTest, StoppedAndStartedAgain)
{
    QStringList many;
    for (int i = 0; i < 2000; ++i) {
        many.append(QStringLiteral("f%1").arg(i));
        Write("a/" + many.last(), "x");
    }
    Write("b/one", "1");
    Write("b/two", "22");
    std::vector<TStatusReadAhead::TItem> third = Items(many); // outlives the reader
    TStatusReadAhead reader;
    EXPECT_FALSE(reader.Wait(0)) << "nothing started";
    std::vector<TStatusReadAhead::TItem> first = Items(many);
    reader.Start(Open("a"), Path("a"), &first, false);
    ASSERT_TRUE(reader.Wait(0));
    reader.Stop();
    std::size_t read = 0;
    while (read < first.size() && reader.Wait(read))
        ++read;
    EXPECT_GE(read, 1u);
    for (std::size_t i = 0; i < read; ++i)
        EXPECT_TRUE(first[i].Found) << i;
    // What Wait did not hand out is not the caller's: changed freely now.
    first.clear();

    std::vector<TStatusReadAhead::TItem> second = Items({"one", "gone", "two"});
    reader.Start(Open("b"), Path("b"), &second, false);
    ASSERT_TRUE(reader.Wait(2));
    EXPECT_TRUE(second[0].Found);
    EXPECT_FALSE(second[1].Found);
    EXPECT_EQ(second[2].Info.Size, 2);

    reader.Start(Open("a"), Path("a"), &third, false);
    // The reader goes while it reads.
}

} // namespace
