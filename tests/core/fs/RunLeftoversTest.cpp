#include "core/fs/RunLeftovers.h"
#include "core/fs/StagingFiles.h"
#include "core/text/NameBytes.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using K = TLeftoverKind;

// Every temporary name of a run, local and on an FTP server, in one table:
// the FTP names in any case a server's name rule gives them.
TEST(RunLeftovers, NamesOfTheRunsOwnFilesAreTold)
{
    constexpr TLeftoverPlace L = TLeftoverPlace::Local, F = TLeftoverPlace::Ftp;
    struct TCase {
        TLeftoverPlace Place;
        const char *Name;
        qint64 Size;
        K Kind;
        qint64 Owner;
        const char *Final = "";
    } cases[] = {
        {L, ".a b.txt.vx4242-0a1b2c3d.tmp", 7, K::CopyStaging, 4242},
        {L, ".vx31-aB3xY9.tmp", 0, K::CopyStaging, 31},                 // the file layer's copy
        {L, "VX-Zip-2026-12-15.vx77-0a1b2c3d.tmp.zip", 100, K::ArchiveStaging, 77},
        {L, "VX-Zip.vx77-0a1b2c3d.tmp.z02", -1, K::ArchiveStaging, 77}, // a volume
        {L, "noext.vx9-00000000.tmp", 5, K::ArchiveStaging, 9},
        {L, "test-007.vx12-0a1b2c3d.tmp", 0, K::WriteCheck, 12},
        {L, "test-007.tmp", 0, K::WriteCheck, 0},                       // the older name: no process in it
        {L, "test-007.tmp", 1, K::None, 0},                             // has data: a user's file
        {L, "test-007.tmp", -1, K::None, 0},                            // size not known
        {L, "test-07.tmp", 0, K::None, 0},
        {L, "test-1234.tmp", 0, K::None, 0},
        {L, "Test-007.tmp", 0, K::None, 0},
        {L, "a.txt.~old", 3, K::FtpAside, 0},
        {L, ".r\xFF.txt.vx4242-0a1b2c3d.tmp", 7, K::CopyStaging, 4242}, // bytes that are no UTF-8
        {L, "r\xFF.txt.~old", 3, K::FtpAside, 0},
        {L, "a.txt.~old2", 3, K::FtpAside, 0},
        {L, "a.txt.~old0", 3, K::None, 0},
        {L, ".~old", 3, K::None, 0},                                    // nothing was set aside
        {L, "a.txt.~older", 3, K::None, 0},
        {L, "a.txt.tmp", 3, K::None, 0},
        {L, "a.vx0-0a1b2c3d.tmp", 3, K::None, 0},
        {L, "a.vx12-0A1B2C3D.tmp", 3, K::None, 0},
        {L, "VX-Zip-2026-12-15.zip", 100, K::None, 0},
        {L, "", 0, K::None, 0},
        // A backup run's upload and the copy it set aside on a server.
        {F, "a.txt.vx4242-0badf00d.tmp", -1, K::FtpUpload, 4242, "a.txt"},
        {F, "a.txt.vx4242-0badf00d.~old", -1, K::FtpAside, 4242, "a.txt"},
        {F, "a.txt.vx4242-0badf00d-2.~old", -1, K::FtpAside, 4242, "a.txt"},
        {F, "A.TXT.VX4242-0BADF00D.TMP", -1, K::FtpUpload, 4242, "A.TXT"},
        {F, "x.vx1-00000000.tmp.vx2-11111111.~old", -1, K::FtpAside, 2, "x.vx1-00000000.tmp"},
        {F, "line\nbreak.vx7-abcdef01.tmp", -1, K::FtpUpload, 7, "line\nbreak"},
        {F, "r\xFF.bin.vx7-abcdef01.tmp", -1, K::FtpUpload, 7, "r\xFF.bin"},
        {F, "r\xFF.bin.vx7-abcdef01.~old", -1, K::FtpAside, 7, "r\xFF.bin"},
        // Other names on a server, among them the user's and earlier
        // versions' own.
        {F, "a.txt", -1, K::None, 0},
        {F, "a.txt.tmp", -1, K::None, 0},
        {F, "a.txt.~old", -1, K::None, 0},
        {F, ".vx4242-0badf00d.tmp", -1, K::None, 0},
        {F, "a.vx0-0badf00d.tmp", -1, K::None, 0},
        {F, "a.vx4242-0badf00.tmp", -1, K::None, 0},
        {F, "a.vx4242-0badf00g.tmp", -1, K::None, 0},
        {F, "a.vx4242-0badf00d.tmp.zip", -1, K::None, 0},
        {F, "a.vx4242-0badf00d.old", -1, K::None, 0},
        {F, "a.vx4242-0badf00d-0.tmp", -1, K::None, 0},
        {F, "", -1, K::None, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Place == F ? "ftp: " : "local: ") + c.Name);
        const TRunLeftover r = RecogniseRunLeftover(BytesToName(c.Name), c.Size, c.Place);
        EXPECT_EQ(r.Kind, c.Kind);
        EXPECT_EQ(r.Owner, c.Owner);
        EXPECT_EQ(r.Final, BytesToName(c.Final));
        if (c.Place == F && c.Kind != K::None) {
            EXPECT_EQ(r.Machine, BytesToName(c.Name).section('.', -2, -2).section('-', 1, 1).toLower());
        }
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
