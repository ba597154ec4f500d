#include "core/fs/RunLeftovers.h"
#include "core/fs/StagingFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using K = TLeftoverKind;

TEST(RunLeftovers, NamesOfTheRunsOwnFilesAreTold)
{
    struct TCase {
        const char *Name;
        qint64 Size;
        K Kind;
        qint64 Owner;
    } cases[] = {
        {".a b.txt.vx4242-0a1b2c3d.tmp", 7, K::CopyStaging, 4242},
        {".vx31-aB3xY9.tmp", 0, K::CopyStaging, 31},                 // the file layer's copy
        {"VX-Zip-2026-12-15.vx77-0a1b2c3d.tmp.zip", 100, K::ArchiveStaging, 77},
        {"VX-Zip.vx77-0a1b2c3d.tmp.z02", -1, K::ArchiveStaging, 77}, // a volume
        {"noext.vx9-00000000.tmp", 5, K::ArchiveStaging, 9},
        {"test-007.vx12-0a1b2c3d.tmp", 0, K::WriteCheck, 12},
        {"test-007.tmp", 0, K::WriteCheck, 0},                       // the older name: no process in it
        {"test-007.tmp", 1, K::None, 0},                             // has data: a user's file
        {"test-007.tmp", -1, K::None, 0},                            // size not known
        {"test-07.tmp", 0, K::None, 0},
        {"test-1234.tmp", 0, K::None, 0},
        {"Test-007.tmp", 0, K::None, 0},
        {"a.txt.~old", 3, K::FtpAside, 0},
        {"a.txt.~old2", 3, K::FtpAside, 0},
        {"a.txt.~old0", 3, K::None, 0},
        {".~old", 3, K::None, 0},                                    // nothing was set aside
        {"a.txt.~older", 3, K::None, 0},
        {"a.txt.tmp", 3, K::None, 0},
        {"a.vx0-0a1b2c3d.tmp", 3, K::None, 0},
        {"a.vx12-0A1B2C3D.tmp", 3, K::None, 0},
        {"VX-Zip-2026-12-15.zip", 100, K::None, 0},
        {"", 0, K::None, 0},
    };
    for (const TCase &c : cases) {
        const TRunLeftover r = RecogniseRunLeftover(QString::fromUtf8(c.Name), c.Size);
        EXPECT_EQ(r.Kind, c.Kind) << c.Name;
        EXPECT_EQ(r.Owner, c.Owner) << c.Name;
    }
}

TEST(RunLeftovers, NamesMadeByTheRunAreTold)
{
    const QString tag = NewStagingTag();
    const qint64 me = ::getpid();
    const QString check = WriteCheckName(42, tag);
    EXPECT_TRUE(check.startsWith("test-042.vx"));
    EXPECT_EQ(RecogniseRunLeftover(check, 0).Kind, K::WriteCheck);
    EXPECT_EQ(RecogniseRunLeftover(check, 0).Owner, me);
    // The file layer's removal of leftovers of dead processes finds it too.
    EXPECT_EQ(StagingFileOwner(check), me);
    EXPECT_EQ(RecogniseRunLeftover(CopyStagingName("/d/x.txt", tag).mid(3), 1).Kind, K::CopyStaging);
    EXPECT_EQ(RecogniseRunLeftover(ArchiveStagingName("/d/B.zip", tag).mid(3), 1).Kind, K::ArchiveStaging);
}

} // namespace
