/*
 * Checks what a backup does with symbolic links in a source folder. By default a link is recorded
 * as a .vxlink file that holds its target; IgnoreJunctions only logs it, and UseJunctions copies
 * what it leads to. SetUp builds a plain file and a link to a folder outside the source; a test
 * then adjusts Task and the tree, runs the backup and looks at dest, the counters and the log. The
 * last test takes each way in turn over one source tree, clearing dest in between.
 */
#include "core/settings/VxUtils.h"
#include "tests/engine/BackupRunFixture.h"

#include "core/transfer/ZipWrite.h"

#include <QDir>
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
        // The canonical path is what the description and the log show, which can differ from
        // Path("outside") if a folder above it is itself a link.
        Outside = QFileInfo(Path("outside")).canonicalFilePath();
    }
    // Creates the run and carries it out at once, so Task has to be set before the call. It can be
    // called again in one test.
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
    // The description starts with a UTF-8 byte order mark and ends its lines with CR LF; the
    // second line is the target.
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
    // A dot in a link's name starts no extension to be replaced: my.dir and my.doc would otherwise
    // both end up as my.vxlink.
    Link(Path("outside"), "src/my.dir");
    Link(Path("outside"), "src/my.doc");
    Pass();
    EXPECT_TRUE(Exists("dest/my.dir.vxlink"));
    EXPECT_TRUE(Exists("dest/my.doc.vxlink"));
}

TEST_F(LinkProcessing, UnwritableDescriptionIsAnErrorAndTheRunGoesOn)
{
    // A folder that already has the description's name makes the write fail. The one copied file
    // counted below is a.txt.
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
    // This link leads back to a folder above itself and would never end, so it is skipped. toB
    // leads to a sibling folder and is copied like one.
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
    // Computed by the same function with mode 0, so the expected folder follows its rules for
    // paths; the result ends with a separator.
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

    // The second pass runs over the same destination, where the description still lies, and now
    // has to bring the file's content.
    Task.UseJunctions = true;
    Pass();
    EXPECT_EQ(ReadFile(Path("dest/s.txt")), "secret");
}

// Every kind of link in a source folder, with every way a task treats
// links: each is copied, recorded or named in a log of the long level,
// where skipped files are named.
TEST_F(LinkProcessing, NoLinkIsPassedOverInSilence)
{
    // Besides linkout there is a link to a file, one whose target does not exist and one that
    // points to itself.
    Link(Path("outside/secret.txt"), "src/tofile");
    Link(Path("nowhere"), "src/dangling");
    Link(Path("src/loop"), "src/loop");
    enum class TWay { Recorded, Ignored, Archive, Included };
    struct TCase
    {
        const char *Name;
        TWay Way;
        // What each link leaves at the destination: "" nothing.
        const char *ToFile, *ToFolder;
        // The line that names the dangling link and the loop (its end).
        const char *Dangling, *Loop;
    };
    const TCase cases[] = {
        {"recorded", TWay::Recorded, "tofile.vxlink", "linkout.vxlink", "/dangling\" => \"\" - ignored",
         "/loop\" => \"\" - ignored"},
        {"links ignored", TWay::Ignored, "", "", "/dangling\" => \"\" - ignored", "/loop\" => \"\" - ignored"},
        {"zip archive", TWay::Archive, "", "", "/dangling\" => \"\" - ignored", "/loop\" => \"\" - ignored"},
        {"content included", TWay::Included, "tofile", "linkout/secret.txt", "File not found: \"dangling\"",
         "Could not open file: \"loop\""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(Path("dest")).removeRecursively();
        MkDir("dest");
        Task.IgnoreJunctions = c.Way == TWay::Ignored;
        Task.UseJunctions = c.Way == TWay::Included;
        Task.DestMode = c.Way == TWay::Archive ? 4 : 2;
        // A log for each way, so that lines of an earlier case do not add to the counts.
        const QString log = QStringLiteral("long-%1.log").arg(int(c.Way));
        ASSERT_EQ(Task.OpenLogFile(llLong, log, false), 0);
        NewRun();
        // The archive belongs to the run, so it can only be set once NewRun has made one.
        if (c.Way == TWay::Archive) {
            Run->ZipArchive = std::make_unique<TZipWrite>(Path("dest/VX.zip"), Path("src"), QByteArray(), 0, 0);
            Run->SetupZipArchive();
        }
        const TDirCounters n = Backup();
        if (Run->ZipArchive)
            Run->ZipArchive->WriteDirectory();
        // Flushed before the log is read back, or buffered lines could be absent from the counts.
        Task.FlushLogFile(0);
        const QStringList lines = LogLines(Path("logs/" + log));
        const auto named = [&lines](const QString &Text) { return lines.filter(Text).size(); };
        for (const QString &made : {QString(c.ToFile), QString(c.ToFolder)}) {
            if (!made.isEmpty()) {
                EXPECT_TRUE(Exists("dest/" + made)) << made.toStdString();
            }
        }
        if (c.Way == TWay::Included) {
            EXPECT_EQ(ReadFile(Path("dest/tofile")), "secret");
            // The dangling link and the loop cannot be opened and count as one error each.
            EXPECT_EQ(n.ErrorCount, 2);
        } else {
            EXPECT_EQ(n.ErrorCount, 0);
            // Recorded ones only at the detailed level; the others by name.
            EXPECT_EQ(named("\"" + Path("src/tofile") + "\" => \""), c.Way == TWay::Recorded ? 0 : 1);
            EXPECT_EQ(named("\"" + Path("src/linkout") + "\" => \""), c.Way == TWay::Recorded ? 0 : 1);
            // Only the links to a real target, tofile and linkout, get a description; the dangling
            // one and the loop leave none.
            EXPECT_EQ(Files("dest").filter(".vxlink").size(), c.Way == TWay::Recorded ? 2 : 0);
        }
        EXPECT_EQ(named(c.Dangling), 1) << lines.join('\n').toStdString();
        EXPECT_EQ(named(c.Loop), 1) << lines.join('\n').toStdString();
    }
}

} // namespace
