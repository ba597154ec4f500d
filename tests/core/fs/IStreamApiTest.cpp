/*
 * Checks that file data is filled from a path whether or not the entry exists, and that the
 * document summary calls report success while giving nothing back.
 */
#include "core/fs/FilePropUtils.h"
#include "core/fs/IStreamApi.h"

#include "tests/core/FileTestTree.h"

#include <QBuffer>
#include <gtest/gtest.h>

using vxtest::FileTree;

namespace {

class IStreamApiTest : public FileTree
{
};

TEST_F(IStreamApiTest, FileDataOfEntries)
{
    Write("dir/f.txt", "12345");
    SetMTime("dir/f.txt", 1600000000);
    TFileData data;
    // Stream, buffer size and full path are set beforehand to show that GetFileData clears what it
    // doesn't fill.
    data.StreamData.FileStream = std::make_shared<QBuffer>();
    data.StreamData.BufferSize = 4096;
    data.FullPath = "kept?";
    ASSERT_TRUE(GetFileData(Path("dir/f.txt"), data));
    EXPECT_EQ(data.FileName, "f.txt");
    EXPECT_TRUE(data.FullPath.isEmpty());
    EXPECT_EQ(data.FileSize, 5);
    EXPECT_TRUE(data.TimeStamps.Valid);
    EXPECT_EQ(FileTimeToUnixTime(data.TimeStamps.LastWriteTime), 1600000000);
    EXPECT_FALSE(data.StreamData.FileStream);
    EXPECT_EQ(data.StreamData.BufferSize, 0u);

    // The same structure is reused, so size 5 and the valid times from the first call must be
    // reset, while the name is still taken from the path.
    EXPECT_FALSE(GetFileData(Path("dir/missing.txt"), data));
    EXPECT_EQ(data.FileName, "missing.txt");
    EXPECT_EQ(data.FileAttr, faArchive);
    EXPECT_EQ(data.FileSize, 0);
    EXPECT_FALSE(data.TimeStamps.Valid);
}

TEST_F(IStreamApiTest, DocumentSummariesAreEmptyHere)
{
    Write("a");
    Write("b");
    // Starts with one property set, so the empty result proves that reading clears it.
    TFileSummary summary = {TFilePropertySet()};
    EXPECT_EQ(ReadDocumentSummary(Path("a"), summary), 0);
    EXPECT_TRUE(summary.isEmpty());
    EXPECT_EQ(WriteDocumentSummary(Path("b"), summary), 0);
    EXPECT_EQ(CopyDocumentSummary(Path("a"), Path("b")), 0);
}

} // namespace
