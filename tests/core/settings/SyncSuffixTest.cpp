/*
 * Checks the suffixes given to files and folders that synchronisation sets aside: building them,
 * turning them into masks, and recognising names that carry them. A suffix goes before the
 * extension, or after it when it starts with "+". The fixture supplies a file time in 2023, while
 * the expected backup time lies in 2024, so a mix-up of %fdate% and %bdate% shows.
 */
#include "core/settings/BuConsts.h"
#include "core/fs/FileUtils.h"
#include "core/settings/Placeholders.h"
#include "core/settings/SyncSuffix.h"
#include "tests/core/SecCopyFixture.h"

#include <gtest/gtest.h>

namespace {

class SyncSuffixTest : public vxtest::SecCopyNamesTest
{
protected:
    void SetUp() override
    {
        // The base class must be set up first: this override replaces its SetUp, and without the
        // call its preparation would be skipped.
        SecCopyNamesTest::SetUp();
        TDateTime t = 0;
        TryQDateTimeToDateTime(QDateTime(QDate(2023, 12, 24), QTime(18, 30, 59), Qt::UTC), t);
        FileTime = DateTimeToFileTime(t);
    }

    FILETIME FileTime{};
};

} // namespace

TEST_F(SyncSuffixTest, SuffixesAndMasks)
{
    EXPECT_EQ(MakeSyncDirSuffix("", FileTime), "");
    EXPECT_EQ(MakeSyncDirSuffix("%FDATE%_%bdate%", FileTime), "-2023-12-24-18-30_2024-05-01");
    // There is no file time to pass here, so %fdate% stays in the text while %btime% is expanded.
    // A folder suffix gets a leading "-", but an empty one stays empty.
    EXPECT_EQ(MakeSyncDirSuffixNow("%fdate%%btime%"), "-%fdate%13-04-05");
    EXPECT_EQ(MakeSyncDirSuffixNow(""), "");
    // An empty suffix becomes "sync" in the mask, yet ExpandSyncFileSuffix below keeps it empty.
    EXPECT_EQ(SyncSuffixToMask(""), "sync");
    EXPECT_EQ(SyncSuffixToMask("s%bdate%"), "s\?\?\?\?-\?\?-\?\?");
    EXPECT_EQ(SyncSuffixToMask("%fdate%-%btime%"), "\?\?\?\?-\?\?-\?\?-\?\?-\?\?-\?\?-\?\?-\?\?");
    EXPECT_EQ(ExpandSyncFileSuffix("", FileTime), "");
    EXPECT_EQ(ExpandSyncFileSuffix("del%btime%", FileTime), ".del13-04-05");
}

TEST_F(SyncSuffixTest, MakeSyncCopyName)
{
    struct Case
    {
        const char *Name, *Suffix, *Expected;
    };
    // Only the last extension counts: a.b.txt gets its suffix before .txt. A name without an
    // extension gets it at the end.
    const Case cases[] = {
        {"report.docx", "sync", "report.sync.docx"},
        {"report.docx", "+sync", "report.docx.sync"},
        {"README", "sync", "README.sync"},
        {"a.b.txt", "%fdate%", "a.b.2023-12-24-18-30.txt"},
        {"report.docx", "", "report.docx"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MakeSyncCopyName(c.Name, c.Suffix, FileTime), c.Expected) << c.Name << " " << c.Suffix;
}

TEST_F(SyncSuffixTest, IsNoSyncCopy)
{
    struct Case
    {
        const char *Name, *Suffix;
        // Expected is true when the name is no copy. IsGz lets the check look behind .gz or .gze;
        // without it report.docx.sync.gz does not end in the suffix and counts as an ordinary
        // file.
        bool IsZip, IsGz, IsEnc, Expected;
    };
    const Case cases[] = {
        {"report.docx.sync.gz", "+sync", false, true, false, false},
        {"report.docx.sync.gze", "+sync", false, true, false, false},
        {"report.docx.sync.gz", "+sync", false, false, false, true},
        {"report.docx.sync", "+sync", false, false, false, false},
        {"report.docx.SYNC.zip", "+sync", true, false, false, false},
        {"report.sync.docx", "sync", false, false, false, false},
        {"report.docx", "sync", false, false, false, true},
        {"report.sync", "sync", false, false, false, false},      // suffix as the extension
        {"syncreport.docx", "sync", false, false, false, true},
        {"r.2024-01-02.txt", "%bdate%", false, false, false, false},
        {"r.2024-01.txt", "%bdate%", false, false, false, true},
        {"report.sync.docx", "", false, false, false, false},     // empty: the program's suffix
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsNoSyncCopy(c.Name, c.Suffix, c.IsZip, c.IsGz, c.IsEnc), c.Expected) << c.Name << " " << c.Suffix;
}

TEST_F(SyncSuffixTest, FileSuffixesACopyCanCarry)
{
    struct Case
    {
        const char *Suffix;
        bool Valid;
    };
    // A "+" needs a usable text after it: "+" alone and "+.." are refused, although the empty
    // suffix is valid.
    const Case cases[] = {
        {"sync", true},  {"+sync", true}, {"%bdate%", true}, {"+%fdate%", true}, {"", true},
        {"+", false},    {"+..", false},  {"..", false},     {"a/b", false},     {"+x|y", false},
        {"*", false},    {"s?nc", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsValidSyncFileSuffix(QString::fromLatin1(c.Suffix)), c.Valid) << c.Suffix;
}
