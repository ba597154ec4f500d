/*
 * Runs backups against destinations with limits: a file system with a largest file size, too
 * little free space, a volume that fills up, copies that time out. A listed mount table makes the
 * test folder pass for a volume of a chosen type, and scripted workers return error codes instead
 * of moving gigabytes. The order within a test matters: the volume is described first, then NewRun
 * gives the run its settings, then the worker is put in, and Backup comes last. Results are read
 * from the counters, the run's status and the log lines.
 */
#include "core/text/FileErrors.h"
#include "core/settings/VxUtils.h"
#include "core/fs/WinDevUtils.h"
#include "tests/core/ListedMountTable.h"
#include "tests/engine/BackupRunFixture.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace vxtest;

// A worker that fails at once with Result, or succeeds with 0 when Result
// is 0 (writing the destination).
std::function<std::unique_ptr<TCopyThread>(const TCopyProps &, TCopyOptions)> Failing(std::function<int()> Result)
{
    // Result is captured by value here and again in the worker's function, as both outlive this
    // call; what Result itself refers to must live until the backup ends.
    return [Result](const TCopyProps &P, TCopyOptions O) -> std::unique_ptr<TCopyThread> {
        auto w = std::make_unique<TScriptedWorker>(P.RName, P.TName, nullptr, O, 65536);
        w->Work = [Result](TScriptedWorker &W) {
            // Asked anew by each worker that runs, so a Result with a counter can fail one attempt
            // and let the next succeed.
            const int r = Result();
            if (r == 0)
                WriteFile(W.DestName, ReadFile(W.SourceName));
            return r;
        };
        return w;
    };
}

class DestinationRules : public BackupRunTest
{
protected:
    void TearDown() override
    {
        // Table is a member of this fixture and was handed out by address, so it is withdrawn
        // before the fixture goes.
        SetMountTable(nullptr);
        BackupRunTest::TearDown();
    }
    // Describes dest as a volume of the type FileSystem.
    void DestVolume(const QString &FileSystem)
    {
        Table.Entries = {{"/", "/dev/root", "ext4", "", ""}, {Path("dest"), "/dev/sdz1", FileSystem, "", ""}};
        SetMountTable(&Table);
        // Read after the table is set, otherwise the task would keep the type of the real file
        // system.
        Task.TargetType = GetFileSystemType(Path("dest"));
    }
    void SparseFile(const QString &Rel, qint64 Size)
    {
        Write(Rel, "");
        // Sets the length without writing data, so a source of 4 GiB needs hardly any disk space;
        // truncate needs an existing file, hence the empty one above.
        ASSERT_EQ(::truncate(Native(Rel).constData(), Size), 0);
    }
    TListedMountTable Table;
};

struct TFatCase
{
    // Type given to the mount table; Refused tells whether the 4 GB log line is expected. The
    // limit is 4294967295 bytes (2^32 - 1): one byte more is refused on vfat, unless the copy is
    // compressed, as its stored size is not known beforehand.
    const char *FileSystem;
    qint64 Size;
    bool Compress;
    bool Refused;
};

class FatRule : public DestinationRules, public ::testing::WithParamInterface<TFatCase>
{
};

TEST_P(FatRule, FilesAbove4GiBOnlyWhereTheVolumeTakesThem)
{
    const TFatCase c = GetParam();
    DestVolume(c.FileSystem);
    SparseFile("src/big.bin", c.Size);
    Task.cbCompress = c.Compress;
    TTestRun &r = NewRun();
    r.Worker = Failing([] { return esError | errRead; }); // nothing is really copied
    const TDirCounters n = Backup();
    const QStringList refused = LinesWith("File size exceeds maximum of 4GB for FAT32 destinations: \"big.bin\"");
    EXPECT_EQ(refused.size(), c.Refused ? 1 : 0);
    if (c.Refused) {
        EXPECT_EQ(r.WorkersMade, 0);
        EXPECT_EQ(n.ErrorBytes, c.Size);
        // An uncompressed file above the limit also needs its full size free, so the outcome
        // depends on the machine: with 10 GiB free one worker is made, with 3 GiB the log line
        // about free space comes instead.
        EXPECT_EQ(n.ErrorCount, 1);
    } else if (c.Compress || c.Size <= 4294967295LL || GetDiskFree(Path("dest")) > c.Size) {
        EXPECT_EQ(r.WorkersMade, 1);
    } else {
        EXPECT_EQ(LinesWith("Not enough free space on").size(), 1);
    }
}

TEST_F(DestinationRules, LargeFilesNeedTheFreeSpaceFirst)
{
    if (!MountSmallTmpfs("dest", "64k"))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // Described as ext4, so the size rule for FAT32 cannot be what stops the file.
    DestVolume("ext4");
    SparseFile("src/big.bin", 4294967296LL);
    TTestRun &r = NewRun();
    const TDirCounters n = Backup();
    EXPECT_EQ(r.WorkersMade, 0);
    EXPECT_EQ(n.ErrorCount, 1);
    EXPECT_EQ(LinesWith("Not enough free space on \"" + Path("dest") + "/\" to copy file \"" + Path("dest/big.bin")
                        + "\"")
                  .size(),
              1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatRule,
                         ::testing::Values(TFatCase{"vfat", 4294967296LL, false, true},
                                           TFatCase{"vfat", 4294967295LL, false, false},
                                           TFatCase{"vfat", 4294967296LL, true, false},
                                           TFatCase{"ext4", 4294967296LL, false, false},
                                           TFatCase{"btrfs", 4294967296LL, false, false}),
                         [](const auto &Info) {
                             // Test names must be unique and hold only letters, digits and
                             // underscores: vfat with 4294967296 occurs twice, and the suffix
                             // tells the two apart.
                             return std::string(Info.param.FileSystem) + "_" + std::to_string(Info.param.Size)
                                  + (Info.param.Compress ? "_compressed" : "");
                         });

TEST_F(DestinationRules, FullVolumeAsksForANewMediumAndCopiesTheFileAgain)
{
    if (!MountSmallTmpfs("dest", "64k"))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    Write("src/a.txt", "content");
    TAnsweringHandler answers;
    answers.Answers = {mrYes};
    SetMessageHandler(&answers);
    Task.TaskBufferSize = 1 << 20; // more than the volume has free
    int attempts = 0;
    TTestRun &r = NewRun();
    // The first attempt gives 1 and reports a full disk; after the answer mrYes the second gives
    // 2, returns 0 and writes the copy.
    r.Worker = Failing([&attempts] { return ++attempts == 1 ? esError | errDiskFull : 0; });
    const TDirCounters n = Backup(true);
    EXPECT_EQ(attempts, 2);
    ASSERT_EQ(answers.Questions.size(), 1);
    EXPECT_TRUE(answers.Questions[0].startsWith("The destination volume is full!"));
    EXPECT_TRUE(answers.Questions[0].endsWith("Next File: a.txt"));
    EXPECT_EQ(n.CopiedCount, 1);
    EXPECT_EQ(ReadFile(Path("dest/a.txt")), "content");
    EXPECT_EQ(LinesWith("Storage medium changed at: a.txt").size(), 1);
}

TEST_F(DestinationRules, FullVolumeStopsAnUnattendedRun)
{
    if (!MountSmallTmpfs("dest", "64k"))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    Write("src/a.txt", "content");
    Write("src/b.txt", "content");
    Task.TaskBufferSize = 1 << 20;
    TTestRun &r = NewRun();
    r.Worker = Failing([] { return esError | errDiskFull; });
    const TDirCounters n = Backup(false);
    EXPECT_EQ(r.BuStatus, bsFull);
    EXPECT_TRUE(r.Stopped());
    // Two files wait, but the first failure ends the run before a worker is made for the other.
    EXPECT_EQ(r.WorkersMade, 1);
    EXPECT_EQ(n.CopiedCount, 0);
    EXPECT_EQ(LinesWith("  *** Canceled because of full destination volume").size(), 1);
}

TEST_F(DestinationRules, SecondTimeOutStopsAnUnattendedRun)
{
    for (const char *f : {"a", "b", "c", "d"})
        Write(QStringLiteral("src/%1.txt").arg(f), "x");
    Task.TimeOutMax = 2;
    TTestRun &r = NewRun();
    r.Worker = Failing([] { return esError | errTimeout; });
    const TDirCounters n = Backup(false);
    // Four files and a limit of 2: the second time-out ends the run, and two files are never
    // tried.
    EXPECT_EQ(r.WorkersMade, 2);
    EXPECT_EQ(n.ErrorCount, 2);
    EXPECT_EQ(r.BuStatus, bsCanceled);
    EXPECT_EQ(r.TimeOutCount, 0);
}

TEST_F(DestinationRules, TimeOutAsksAnInteractiveRun)
{
    Write("src/a.txt", "x");
    Write("src/b.txt", "x");
    TAnsweringHandler answers;
    // The question is whether to cancel, so mrCancel lets the run go on to the second file, whose
    // time-out asks again; mrYes then ends it.
    answers.Answers = {mrCancel, mrYes};
    SetMessageHandler(&answers);
    TTestRun &r = NewRun();
    r.Worker = Failing([] { return esError | errTimeout; });
    Backup(true);
    EXPECT_EQ(answers.Questions, QStringList({"Time out while copying files!\r\nCancel backup?",
                                              "Time out while copying files!\r\nCancel backup?"}));
    EXPECT_EQ(r.BuStatus, bsCanceled);
}

} // namespace
