/*
 * Backs up a small src tree pass by pass and checks which replaced versions remain in dest, under
 * which names and with which content. The fixture asks for two numbered copies beside the file; a
 * test first adjusts Task.BakSec, then writes versions and runs passes, at times planting copies
 * by hand to stand for earlier runs. Stamp is shared by the helpers and moves forward with each
 * version, so that a later version is also newer by its file time.
 */
#include "core/text/DateTimeFormat.h"
#include "core/text/FileErrors.h"
#include "core/fs/PathUtils.h"
#include "core/fs/XlFileUtils.h"
#include "tests/engine/BackupRunFixture.h"

#include <QDateTime>

namespace {

using namespace vxtest;

class SecurityCopies : public BackupRunTest
{
protected:
    void SetUp() override
    {
        BackupRunTest::SetUp();
        Task.KeepBakCB = true;
        Task.BakSec.DirMode = sdNone;
        // The "#" is replaced by the copy's number: the last replaced a.txt becomes a.1.txt, the
        // one before it a.2.txt.
        Task.BakSec.FileSuffix = "#";
        Task.BakSec.MaxHist = 2;
    }
    // Writes version V of src/a.txt, one minute newer than the last.
    void Version(const QByteArray &V)
    {
        Write("src/a.txt", V);
        // Set after the write, which would otherwise leave the current time on the file. Stamp
        // starts a day back, so 1440 steps of 60 seconds fit before it reaches the present.
        SetMTime("src/a.txt", Stamp += 60);
    }
    // The first call of a test has nothing to replace and just creates dest/a.txt. A failed ASSERT
    // ends this helper, not the test that called it.
    void Replace(const QByteArray &V)
    {
        Version(V);
        const TDirCounters n = Pass();
        ASSERT_EQ(n.CopiedCount, 1);
        ASSERT_EQ(n.ErrorCount, 0);
    }
    TDirCounters Pass()
    {
        NewRun();
        return Backup();
    }
    QByteArray Read(const QString &Rel) { return ReadFile(Path(Rel)); }
    QString Today() { return FormatDateTime("yyyy-mm-dd", Now()); }

    time_t Stamp = time_t(QDateTime::currentSecsSinceEpoch()) - 86400;
};

TEST_F(SecurityCopies, ThreeReplacementsLeaveTheNumberedChain)
{
    // v2 moves v1 to number 1, and v3 moves it on to number 2. With v4 it would need number 3,
    // above MaxHist 2, so v1 is gone at the end.
    Replace("v1");
    Replace("v2");
    Replace("v3");
    Replace("v4");
    EXPECT_EQ(Files("dest"), QStringList({"a.1.txt", "a.2.txt", "a.txt"}));
    EXPECT_EQ(Read("dest/a.txt"), "v4");
    EXPECT_EQ(Read("dest/a.1.txt"), "v3");
    EXPECT_EQ(Read("dest/a.2.txt"), "v2");
}

TEST_F(SecurityCopies, OlderVersionsMoveUpAndTheOldestGoes)
{
    Task.BakSec.MaxHist = 3;
    Replace("now");
    // Different contents show the shift: "one" goes from 1 to 2, "two" from 2 to 3, and "three"
    // would become number 4 and is dropped.
    Write("dest/a.1.txt", "one");
    Write("dest/a.2.txt", "two");
    Write("dest/a.3.txt", "three");
    Replace("next");
    EXPECT_EQ(Files("dest"), QStringList({"a.1.txt", "a.2.txt", "a.3.txt", "a.txt"}));
    EXPECT_EQ(Read("dest/a.1.txt"), "now");
    EXPECT_EQ(Read("dest/a.2.txt"), "one");
    EXPECT_EQ(Read("dest/a.3.txt"), "two");
}

TEST_F(SecurityCopies, AnOldVersionIsDeletedInsteadOfMovedUp)
{
    Task.BakSec.MaxHist = 3;
    Task.BakSec.AgeInWeeks = 1;
    Task.BakSec.MinHist = 1;
    Replace("now");
    Write("dest/a.1.txt", "one");
    Write("dest/a.2.txt", "two");
    // Ten days exceed the limit of one week, while a.1.txt has just been written. MaxHist 3 would
    // have room for "two" as a.3.txt, so its absence is due to its age.
    SetMTime("dest/a.2.txt", time_t(QDateTime::currentSecsSinceEpoch()) - 10 * 86400);
    Replace("next");
    EXPECT_EQ(Files("dest"), QStringList({"a.1.txt", "a.2.txt", "a.txt"}));
    EXPECT_EQ(Read("dest/a.1.txt"), "now");
    EXPECT_EQ(Read("dest/a.2.txt"), "one");
}

TEST_F(SecurityCopies, LoweredMaximumRemovesTheVersionsAboveIt)
{
    Replace("now");
    // Numbers 1 and 2 are left out, so the clean-up must not stop at a gap. "07" and "12" cover a
    // leading zero and two digits.
    for (const char *n : {"3", "4", "5", "07", "12"})
        Write(QStringLiteral("dest/a.%1.txt").arg(n));
    Replace("next");
    EXPECT_EQ(Files("dest"), QStringList({"a.1.txt", "a.txt"}));
}

TEST_F(SecurityCopies, DatedSuffixAndDatedFolder)
{
    Task.BakSec.MaxHist = 1;
    Task.BakSec.FileSuffix = "%bdate%";
    Replace("v1");
    Replace("v2");
    EXPECT_EQ(Files("dest"), QStringList({"a." + Today() + ".txt", "a.txt"}));

    // In a dated folder of the destination root, split after the first level.
    Task.BakSec.DirMode = sdRootDate;
    // The date is joined to the prefix by a hyphen. With no suffix the copy keeps the name x.txt,
    // and the folder alone sets it apart.
    Task.BakSec.DirPrefix = "_bak";
    Task.BakSec.FileSuffix.clear();
    Write("src/sub/x.txt", "x1");
    // x1 and x2 have the same size, so the file time has to show the change: x1 is dated about a
    // day back, x2 gets the current time.
    SetMTime("src/sub/x.txt", Stamp);
    Pass();
    Write("src/sub/x.txt", "x2");
    Pass();
    EXPECT_EQ(Read("dest/sub/_bak-" + Today() + "/x.txt"), "x1");
    EXPECT_EQ(Read("dest/sub/x.txt"), "x2");
}

TEST_F(SecurityCopies, CopiesInASubfolderWithTheGzipForm)
{
    Task.cbCompress = true;
    Task.BakSec.DirMode = sdSubDir;
    // With sdSubDir the prefix is the whole name of a folder beside the file.
    Task.BakSec.DirPrefix = "old";
    Task.BakSec.MaxHist = 1;
    Task.BakSec.FileSuffix.clear();
    Replace("v1");
    Replace("v2");
    EXPECT_EQ(Files("dest"), QStringList({"a.txt.gz", "old/a.txt.gz"}));
}

TEST_F(SecurityCopies, UnchangedFilesLoseTheirOldCopiesByAge)
{
    Task.BakSec.MaxHist = 3;
    Task.BakSec.AgeInWeeks = 1;
    // Age counts from number 2 on: a.2.txt and a.3.txt go, a.1.txt stays although it is just as
    // old. The source is unchanged, so this clean-up does not depend on a copy being made.
    Task.BakSec.MinHist = 2;
    Replace("now");
    const time_t old = time_t(QDateTime::currentSecsSinceEpoch()) - 10 * 86400;
    for (const char *n : {"1", "2", "3"}) {
        Write(QStringLiteral("dest/a.%1.txt").arg(n));
        SetMTime(QStringLiteral("dest/a.%1.txt").arg(n), old);
    }
    EXPECT_EQ(Pass().CopiedCount, 0);
    // Versions below MinHist stay whatever their age.
    EXPECT_EQ(Files("dest"), QStringList({"a.1.txt", "a.txt"}));
}

TEST_F(SecurityCopies, ReplacedFileThatCannotBeMovedLeavesTheNewCopyBesideIt)
{
    Task.BakSec.DirMode = sdSubDir;
    Task.BakSec.DirPrefix = "blocked";
    Task.BakSec.FileSuffix.clear();
    Task.BakSec.MaxHist = 1;
    Replace("v1");
    // No folder can be made under a name that a file holds, so v1 cannot be moved out of the way.
    Write("dest/blocked", "a file where the folder would go");
    // Replace is not used here because it also asserts an ErrorCount of 0.
    Version("v2");
    const TDirCounters n = Pass();
    EXPECT_EQ(n.CopiedCount, 1);
    EXPECT_EQ(Read("dest/a.txt"), "v1");
    EXPECT_EQ(Read("dest/a-dup.txt"), "v2");
    EXPECT_EQ(LinesWith("Copying to replacement file: " + Path("dest/a-dup.txt")).size(), 1);
}

// Copies past their age go by the file's own name, never by a mask: a "*",
// "?" or "[" in it takes no other file's old copies, whether the file is
// replaced or left as it is.
TEST_F(SecurityCopies, OldCopiesGoByTheFilesOwnNameNotAsAMask)
{
    Task.BakSec.MaxHist = 1;
    Task.BakSec.FileSuffix = "bak";
    Task.BakSec.AgeInWeeks = 1;
    struct TCase
    {
        const char *Name, *Other;
    };
    // Read as a mask, each Name would also match its Other.
    const TCase cases[] = {{"*.txt", "x.txt"}, {"?.txt", "y.txt"}, {"[x].txt", "x.txt"}, {"*", "x"}};
    const time_t old = time_t(QDateTime::currentSecsSinceEpoch()) - 10 * 86400;
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "unchanged");
        for (const TCase &c : cases) {
            SCOPED_TRACE(c.Name);
            // Both trees are emptied so that CopiedCount covers this case's file alone; a source
            // left from the case before would be copied again.
            ASSERT_TRUE(QDir(Path("src")).removeRecursively());
            ASSERT_TRUE(QDir(Path("dest")).removeRecursively());
            MkDir("dest");
            const QString name = QString::fromUtf8(c.Name);
            Write("src/" + name, "v1");
            SetMTime("src/" + name, Stamp += 60);
            ASSERT_EQ(Pass().CopiedCount, 1);
            // An old copy of another file (not backed up now) and one of its own.
            const QString others = InsertSuffix(QString::fromUtf8(c.Other), ".bak");
            const QString own = InsertSuffix(name, ".bak");
            Write("dest/" + others, "other");
            SetMTime("dest/" + others, old);
            Write("dest/" + own, "v0");
            SetMTime("dest/" + own, old);
            if (replaced) {
                Write("src/" + name, "v2");
                SetMTime("src/" + name, Stamp += 60);
            }
            // Left unchanged, the file's own copy goes for being 10 days old against a limit of 7.
            // When replaced, v1 takes over that name, so the content, v1 and not v0, shows that
            // the old copy is gone.
            EXPECT_EQ(Pass().CopiedCount, replaced ? 1 : 0);
            EXPECT_EQ(Read("dest/" + others), "other");
            if (replaced)
                EXPECT_EQ(Read("dest/" + own), "v1");
            else
                EXPECT_FALSE(QFileInfo::exists(Path("dest/" + own)));
        }
    }
}

} // namespace
