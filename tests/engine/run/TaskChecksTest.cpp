/*
 * Checks the tests a backup task's settings go through: destination paths, archive names, split
 * sizes, and whether the source folders suit the chosen method. Most checks are plain functions
 * fed from tables, and some take a whole TBuTask. Those about source folders share one convention:
 * an index names the entry to be replaced, which is then left out of the comparison, and -1 means
 * that nothing is replaced.
 */
#include "engine/run/TaskChecks.h"

#include "core/settings/BuConsts.h"
#include "engine/task/BuTask.h"

#include <gtest/gtest.h>

namespace {

TEST(TaskChecks, DestinationPathsOfEveryFileSystemAreLegal)
{
    // A colon is accepted only around a volume label at the very start, so :USBSTICK:/x passes
    // while /backup/a:b and /x/:LABEL:/y do not. The label itself has to be free of illegal
    // characters as well. An empty path and doubled slashes pass this check; tidying is left to
    // NormalizeDestPath.
    const struct
    {
        const char *Path;
        bool Valid;
    } cases[] = {
        {"", true},
        {"/backup/data", true},
        {"/backup/data/", true},
        {"/backup//data", true},
        {":USBSTICK:/x", true},
        {":USB STICK:/x/y", true},
        {"/backup/a|b", false},
        {"/backup/a:b", false},
        {"/backup/what?", false},
        {"/backup/a\\b", false},
        {"/backup/\"q\"", false},
        {"/backup/a\tb", false},
        {"/backup/a\nb", false},
        {":US|B:/x", false},
        {"/x/:LABEL:/y", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(ValidDestPath(QString::fromUtf8(c.Path)), c.Valid);
    }
}

// The archive names of a run stay in their folder once placeholders are
// resolved; the split size is 0 or one the editor accepts.
TEST(TaskChecks, ArchiveNamesAndSplitSizes)
{
    TBuTask task;
    const struct
    {
        int DestMode;
        // DestModeZipByRootDir is judged by ZipNameEdit, the other archive modes by ActZipName,
        // and DestModeFullPath by neither. The name must not lead out of its folder: a/../../x.zip
        // enters one level and leaves two. A name that is nothing but its extension, as in x/.zip,
        // is refused too.
        const char *ActZipName, *ZipNameEdit;
        bool Valid;
    } cases[] = {
        {DestModeZipAll, "backup.zip", "", true},
        {DestModeZipAll, "../x.zip", "", false},
        {DestModeZipAll, "../src/x.zip", "", false},
        {DestModeZipAll, "a/../../x.zip", "", false},
        {DestModeZipAll, "x/.zip", "", false},
        {DestModeZipAll, "", "", false},
        {DestModeZipBySubdir, "../x.zip", "", false},
        {DestModeZipByDriveAndSubdir, "sub/x.zip", "", false},
        {DestModeZipByRootDir, "../x.zip", "<root directory>-set", true}, // its own names
        {DestModeZipByRootDir, "", "<root directory>-/../../x", false},
        {DestModeZipByRootDir, "", "<root directory>", true},
        {DestModeFullPath, "../x.zip", "../x", true}, // no archive
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ActZipName);
        task.DestMode = c.DestMode;
        task.ActZipName = QString::fromUtf8(c.ActZipName);
        task.ZipNameEdit = QString::fromUtf8(c.ZipNameEdit);
        QString invalid;
        EXPECT_EQ(ValidArchiveNames(task, invalid), c.Valid);
        if (!c.Valid) {
            // On refusal the text at fault is handed back as it was entered, placeholders
            // included.
            EXPECT_EQ(invalid, task.DestMode == DestModeZipByRootDir ? task.ZipNameEdit : task.ActZipName);
        }
    }
    // Zero and everything from MinZipSplitSize upwards pass, while 1 and one below the minimum lie
    // in the gap between. 4294967296 is 2 to the power of 32 and no longer fits into 32 bits.
    for (const qint64 size : {qint64(0), MinZipSplitSize, qint64(4294967296)})
        EXPECT_TRUE(ValidZipSplitSize(size)) << size;
    for (const qint64 size : {qint64(1), MinZipSplitSize - 1, qint64(-1)})
        EXPECT_FALSE(ValidZipSplitSize(size)) << size;
}

TEST(TaskChecks, DestinationPartsAreTidied)
{
    // Each part loses its trailing spaces but keeps leading ones, so "rel/ x /" becomes "rel/ x".
    // An empty part between two others is filled with NewDir, while trailing slashes are dropped.
    // A path of slashes alone shrinks to the root instead of gaining new folders.
    const struct
    {
        const char *Path;
        const char *Tidy;
    } cases[] = {
        {"/backup//data /", "/backup/NewDir/data"},
        {"/backup/data", "/backup/data"},
        {"/", "/"},
        {"///", "/"},
        {"/a /b  /c", "/a/b/c"},
        {":USB:/x//y", ":USB:/x/NewDir/y"},
        {":USB:", ":USB:"},
        {"rel/ x /", "rel/ x"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(NormalizeDestPath(QString::fromUtf8(c.Path)), QString::fromUtf8(c.Tidy));
    }
}

// Drive is the mount point with its trailing slash, for example /media/usb/ for the folder
// /media/usb/photos.
TMethodSource Src(const char *Path, const char *Drive, const char *VolName = "")
{
    return {QString::fromUtf8(Path), QString::fromUtf8(Drive), QString::fromUtf8(VolName)};
}

TEST(TaskChecks, MethodsThatMixVolumesOrNamesRefuseSuchFolders)
{
    const TMethodSources twoVolumes{Src("/home/a/data", "/"), Src("/media/usb/photos", "/media/usb/")};
    const TMethodSources sameNames{Src("/home/a/data", "/"), Src("/srv/data", "/")};
    // Different mount points, but labels that are equal apart from case. That is enough to count
    // as one volume, where twoVolumes gives SeveralDrives.
    const TMethodSources labelled{Src("/media/usb/a", "/media/usb/", "STICK"), Src("/run/media/b", "/run/media/", "stick")};
    const struct
    {
        int Mode;
        const TMethodSources *Sources;
        TMethodCheck Result;
    } cases[] = {
        {DestModeFullPath, &twoVolumes, TMethodCheck::SeveralDrives},
        {DestModeOneDir, &twoVolumes, TMethodCheck::SeveralDrives},
        {DestModeZipAll, &twoVolumes, TMethodCheck::SeveralDrives},
        {DestModeZipBySubdir, &twoVolumes, TMethodCheck::SeveralDrives},
        {DestModeByDrive, &twoVolumes, TMethodCheck::Passed},
        {DestModeZipByDriveAndSubdir, &twoVolumes, TMethodCheck::Passed},
        {DestModeByRootDir, &twoVolumes, TMethodCheck::Passed},
        {DestModeByRootDir, &sameNames, TMethodCheck::DuplicateLastNames},
        {DestModeZipByRootDir, &sameNames, TMethodCheck::DuplicateLastNames},
        {DestModeFullPath, &sameNames, TMethodCheck::Passed},
        {DestModeFullPath, &labelled, TMethodCheck::Passed}, // the label of the first carries
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Mode);
        // Without a new folder and with index -1 the list is checked against itself.
        EXPECT_EQ(CheckSourceForMethod(c.Mode, *c.Sources, nullptr, -1), c.Result);
    }
    EXPECT_TRUE(IsSingleSourceVolume(sameNames));
    EXPECT_FALSE(IsSingleSourceVolume(twoVolumes));
    // No sources at all also count as a single volume.
    EXPECT_TRUE(IsSingleSourceVolume({}));
}

TEST(TaskChecks, NewFolderIsCheckedAgainstAllButTheOneItReplaces)
{
    const TMethodSources sources{Src("/home/a/data", "/"), Src("/home/a/mail", "/")};
    const TMethodSource data = Src("/srv/data", "/");
    const TMethodSource usb = Src("/media/usb/x", "/media/usb/");
    // The new /srv/data has the same last name as /home/a/data. With -1 both would remain, so it
    // is refused; with 0 it takes the place of that very entry and has only mail beside it.
    EXPECT_EQ(CheckSourceForMethod(DestModeByRootDir, sources, &data, -1), TMethodCheck::DuplicateLastNames);
    EXPECT_EQ(CheckSourceForMethod(DestModeByRootDir, sources, &data, 0), TMethodCheck::Passed);
    EXPECT_EQ(CheckSourceForMethod(DestModeFullPath, sources, &usb, -1), TMethodCheck::SeveralDrives);
    // The only entry is the one being replaced, so no second volume is left to clash with.
    EXPECT_EQ(CheckSourceForMethod(DestModeFullPath, {sources[0]}, &usb, 0), TMethodCheck::Passed);
    EXPECT_EQ(CheckSourceForMethod(DestModeFullPath, {}, &usb, -1), TMethodCheck::Passed);
}

TEST(TaskChecks, RootOfASourceVolumeIsNoDestination)
{
    const TMethodSources sources{Src("/home/a/data", "/"), Src("/media/usb/x", "/media/usb/")};
    // The root of a source volume is refused with or without its trailing slash; a folder below it
    // and the root of a volume without sources are fine. The modes that sort by drive allow
    // /media/usb but not "/".
    const struct
    {
        int Mode;
        const char *Dest;
        const char *DestDrive;
        bool OnRoot;
    } cases[] = {
        {DestModeByDrive, "/", "/", true}, // the full source path below "/" is the source itself
        {DestModeZipByDriveAndSubdir, "/", "/", true},
        {DestModeByDrive, "/media/usb", "/media/usb/", false},
        {DestModeFullPath, "/media/usb", "/media/usb/", true},
        {DestModeFullPath, "/media/usb/", "/media/usb/", true},
        {DestModeFullPath, "/media/usb/backup", "/media/usb/", false},
        {DestModeFullPath, "/media/other", "/media/other/", false},
        {DestModeOneDir, "/", "/", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.Mode) + c.Dest);
        EXPECT_EQ(IsDestOnSourceRoot(c.Mode, c.Dest, c.DestDrive, sources), c.OnRoot);
    }
    // Without sources no volume is a source volume, so even "/" is accepted.
    EXPECT_FALSE(IsDestOnSourceRoot(DestModeByDrive, "/", "/", {}));
}

TEST(TaskChecks, OverlappingEntriesAreFoundWithTheirIndex)
{
    TBuTask task;
    // The entries get the indexes 0, 1 and 2 in this order, which the answers below refer to.
    for (const auto &[path, mode] : {std::pair{"/home/a", sdmNormal}, std::pair{"/srv/files", sdmFiles},
                                     std::pair{"/opt/x", sdmNormal}}) {
        auto entry = std::make_unique<TExtensionList>(task.NewPeriod, mode);
        entry->SPath = entry->VPath = path;
        task.DirList.push_back(std::move(entry));
    }
    // The flag says whether an entry below the asked path counts too: /srv finds nothing without
    // it and entry 1 with it. The last argument is the index to skip, so /home/a/docs no longer
    // meets entry 0 and /opt no longer meets entry 2.
    EXPECT_EQ(IndexOfOverlappingDir(task, "/home/a/docs", false, -1), 0);
    EXPECT_EQ(IndexOfOverlappingDir(task, "/home/a", false, -1), 0);
    EXPECT_EQ(IndexOfOverlappingDir(task, "/home/a/docs", false, 0), -1);
    // Whole folder names are compared: /home/ab begins with the letters of /home/a but does not
    // lie below it.
    EXPECT_EQ(IndexOfOverlappingDir(task, "/home/ab", false, -1), -1);
    EXPECT_EQ(IndexOfOverlappingDir(task, "/Home/a/docs", false, -1), -1); // paths are case-sensitive
    // A files-mode entry takes no subfolders: one below it does not overlap.
    EXPECT_EQ(IndexOfOverlappingDir(task, "/srv/files/sub", false, -1), -1);
    EXPECT_EQ(IndexOfOverlappingDir(task, "/srv", false, -1), -1);
    EXPECT_EQ(IndexOfOverlappingDir(task, "/srv", true, -1), 1);
    EXPECT_EQ(IndexOfOverlappingDir(task, "/opt", true, 2), -1);
}

} // namespace
