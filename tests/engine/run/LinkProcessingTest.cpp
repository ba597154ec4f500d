#include "core/settings/VxUtils.h"
#include "tests/engine/BackupRunFixture.h"

#include <QFileInfo>

namespace {

using namespace vxtest;

class LinkProcessing : public BackupRunTest
{
protected:
    void SetUp() override
    {
        BackupRunTest::SetUp();
        Write("outside/secret.txt", "secret");
        Write("src/a.txt", "a");
        Link(Path("outside"), "src/linkout");
        Outside = QFileInfo(Path("outside")).canonicalFilePath();
    }
    TDirCounters Pass()
    {
        NewRun();
        return Backup();
    }
    QString Outside;
};

TEST_F(LinkProcessing, LinkToAFolderIsRecordedAndItsContentNotCopied)
{
    const TDirCounters n = Pass();
    EXPECT_EQ(n.ErrorCount, 0);
    EXPECT_EQ(Files("dest"), QStringList({"a.txt", "linkout.vxlink"}));
    EXPECT_EQ(ReadFile(Path("dest/linkout.vxlink")),
              QByteArray("\xEF\xBB\xBF# Junction\r\n") + Outside.toUtf8() + "\r\n2\r\n");
    EXPECT_EQ(LinesWith("Symbolic link: \"" + Path("src/linkout") + "\" => \"" + Outside + "\" - write info").size(),
              1);
}

TEST_F(LinkProcessing, IgnoredLinksAreOnlyLogged)
{
    Task.IgnoreJunctions = true;
    Pass();
    EXPECT_EQ(Files("dest"), QStringList({"a.txt"}));
    EXPECT_EQ(LinesWith(" - ignored").size(), 1);
}

TEST_F(LinkProcessing, LinksWithADotKeepTheirWholeName)
{
    Link(Path("outside"), "src/my.dir");
    Link(Path("outside"), "src/my.doc");
    Pass();
    EXPECT_TRUE(Exists("dest/my.dir.vxlink"));
    EXPECT_TRUE(Exists("dest/my.doc.vxlink"));
}

TEST_F(LinkProcessing, UnwritableDescriptionIsAnErrorAndTheRunGoesOn)
{
    MkDir("dest/linkout.vxlink");
    const TDirCounters n = Pass();
    EXPECT_EQ(n.ErrorCount, 1);
    EXPECT_EQ(n.CopiedCount, 1);
    EXPECT_EQ(LinesWith("Error writing to \"" + Path("dest/linkout.vxlink") + "\"").size(), 1);
}

TEST_F(LinkProcessing, IncludedLinksAreProcessedLikeFolders)
{
    Task.UseJunctions = true;
    Pass();
    EXPECT_EQ(Files("dest"), QStringList({"a.txt", "linkout/secret.txt"}));
}

TEST_F(LinkProcessing, LinkLoopsEnd)
{
    Task.UseJunctions = true;
    Write("src/x/b/f.txt", "f");
    Link(Path("src"), "src/x/up");
    Link(Path("src/x/b"), "src/x/toB");
    // Two links that lead into each other.
    Link(Path("src/x/b"), "src/p1");
    Link(Path("src/p1"), "src/x/b/p2");
    const TDirCounters n = Pass();
    EXPECT_EQ(n.ErrorCount, 0);
    EXPECT_GE(LinesWith("recursive (skipped)").size(), 2u);
    EXPECT_TRUE(Exists("dest/x/toB/f.txt"));
    EXPECT_FALSE(Exists("dest/x/up"));
}

TEST_F(LinkProcessing, FollowedLinkWithJunctionPathsLandsWhereItsTargetWouldBe)
{
    Task.UseJunctions = true;
    Task.FollowJunctions = true;
    Task.DestMode = 0;
    Pass();
    const QString targetDest = MakeDestDirName(0, Task.DriveId, Path("dest"), Outside);
    EXPECT_EQ(ReadFile(targetDest + "secret.txt"), "secret");
    EXPECT_TRUE(Exists("dest/linkout.vxlink"));
    EXPECT_FALSE(Exists("dest/linkout"));
}

TEST_F(LinkProcessing, LinkToAFileIsALinkToo)
{
    Link(Path("outside/secret.txt"), "src/s.txt");
    Pass();
    EXPECT_FALSE(Exists("dest/s.txt"));
    EXPECT_EQ(ReadFile(Path("dest/s.txt.vxlink")),
              QByteArray("\xEF\xBB\xBF# Junction\r\n") + Outside.toUtf8() + "/secret.txt\r\n2\r\n");

    Task.UseJunctions = true;
    Pass();
    EXPECT_EQ(ReadFile(Path("dest/s.txt")), "secret");
}

} // namespace
