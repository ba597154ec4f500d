/*
 * Checks how files are found that changed after a given time but have no matching copy. The first
 * test feeds made-up file states to NeedsMissedCopy, which decides for a single file. The second
 * lets FindMissedChanges walk real folders, where the file system sets the change times, once for
 * each form of copy.
 */
#include "watchdog/MissedChanges.h"

#include "core/text/NameBytes.h"
#include "tests/watchdog/WatchdogFixture.h"
#include "watchdog/BackupThread.h"

#include <QDeadlineTimer>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vxtest;

namespace {

// A source counts if it is a regular file changed at or after the given time. It then needs a copy
// if there is none, if a folder is in its place, or if the modification time or, for plain copies,
// the size differs.
TEST(NeedsMissedCopy, DecisionTable)
{
    constexpr std::int64_t since = 1'000'000'000'000;
    const TFileState changed{true, true, 10, 500, since + 5};
    struct Case
    {
        const char *What;
        TFileState Source;
        TFileState Copy;
        bool Plain;
        bool Needed;
    };
    TFileState unchanged = changed;
    // One nanosecond before the limit is out, while atSince, exactly on it, is in.
    unchanged.CTimeNs = since - 1;
    TFileState atSince = changed;
    atSince.CTimeNs = since;
    TFileState folder = changed;
    folder.Regular = false;
    // The copy's change time, since + 9, differs from the source's since + 5 and still counts as
    // the same: only size and modification time are compared.
    const TFileState same{true, true, 10, 500, since + 9};
    const TFileState otherTime{true, true, 10, 499, since + 9};
    const TFileState otherSize{true, true, 7, 500, since + 9};
    const Case cases[] = {
        {"changed, no copy", changed, {}, true, true},
        {"changed, copy as it is", changed, same, true, false},
        {"changed, copy of another time", changed, otherTime, true, true},
        {"changed, copy of another size", changed, otherSize, true, true},
        {"compressed copy: its size says nothing", changed, otherSize, false, false},
        {"compressed copy of another time", changed, otherTime, false, true},
        {"a folder where the copy should be", changed, folder, true, true},
        {"changed exactly at the time", atSince, {}, true, true},
        {"not changed since", unchanged, {}, true, false},
        {"source gone", {}, {}, true, false},
        {"source is no file", folder, {}, true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NeedsMissedCopy(c.Source, c.Copy, c.Plain, since), c.Needed) << c.What;
}

class MissedChangesTest : public WatchdogTest
{
protected:
    // Gives Rel's copy for Mon the source's modification time.
    void StampLike(const QString &Rel, const QString &Copy)
    {
        struct stat st{};
        ASSERT_EQ(::stat(NameToBytes(Path(Rel)).constData(), &st), 0);
        // utimensat sets both times, so the access time is passed along; the modification time is
        // the one that matters.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, NameToBytes(Copy).constData(), times, 0), 0);
    }
};

// The walk takes what the selection takes, changed after the time, whose
// copy is missing or differs, in subfolders too, by the name its form gives.
TEST_F(MissedChangesTest, FindsChangedFilesWhoseCopyDiffers)
{
    struct Case
    {
        const char *What;
        int Compress;
        QString Suffix; // of the copies
    };
    const Case cases[] = {{"plain copies", 0, ""}, {"gzip copies", 1, ".gz"}, {"zip copies", 2, ".zip"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        // Each form gets its own folder (src0, src1, src2), so files of an earlier row cannot turn
        // up in the walk.
        const QString src = Path(QStringLiteral("src%1").arg(c.Compress));
        const QString rel = src.mid(Root.size() + 1);
        MkDir(rel + "/sub");
        Write(rel + "/old.txt", "old");
        TFileState old = ReadFileState(src + "/old.txt");
        // The rest changes after old.txt as the file system stamps it.
        QDeadlineTimer deadline(60000);
        // File times can advance in coarse steps, so files written straight after old.txt may
        // carry the same time. They are rewritten until same.txt is later.
        while (ReadFileState(src + "/same.txt").CTimeNs <= old.CTimeNs && !deadline.hasExpired()) {
            // same.txt comes first: once it is later than old.txt, the files written after it are
            // too.
            for (const char *name : {"same.txt", "other.txt", "new.txt", "sub/deep.txt", "skip.tmp"})
                Write(rel + "/" + name, name);
        }
        ASSERT_GT(ReadFileState(src + "/same.txt").CTimeNs, old.CTimeNs);

        TMonTask mon(Path("t.buj"), src);
        mon.DestDir = Path("dest/");
        mon.Compress = c.Compress;
        mon.MonFilter.IncludeExts = false;
        mon.MonFilter.ExtList.Add("tmp");
        // Builds the path with CopyDestFile, so the copies lie where the walk looks for them.
        const auto copyOf = [&](const QString &Name) {
            return CopyDestFile(mon.DestDir, mon.DrvId, src, Name) + c.Suffix;
        };
        QDir().mkpath(QFileInfo(copyOf("old.txt")).path());
        // Neither the old file without a copy nor the copy as it is count.
        WriteFile(copyOf("same.txt"), "a copy of another size");
        // Same time but 22 bytes against 8: a difference for plain copies, none for compressed
        // ones.
        StampLike(rel + "/same.txt", copyOf("same.txt"));
        WriteFile(copyOf("other.txt"), "other.txt");
        // old.txt falls just before the limit, and every later file is on or after it.
        const std::int64_t since = old.CTimeNs + 1;

        QStringList expected = {"new.txt", "other.txt", "sub/deep.txt"};
        if (c.Compress == 0)
            expected.insert(2, "same.txt"); // its size differs
        QStringList found = FindMissedChanges(mon, mon.DestDir, since);
        found.sort();
        EXPECT_EQ(found, expected);

        // Without a reachable destination every changed file counts.
        found = FindMissedChanges(mon, QString(), since);
        found.sort();
        // With no copy to compare, same.txt counts in every form; old.txt and skip.tmp stay out by
        // time and filter.
        EXPECT_EQ(found, QStringList({"new.txt", "other.txt", "same.txt", "sub/deep.txt"}));
    }
}

} // namespace
