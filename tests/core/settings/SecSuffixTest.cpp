/*
 * Checks the suffixes that mark security copies: their stored form with its history limits, their
 * expansion to real text, finding and removing them in names, and telling which file a copy
 * belongs to. The steps build on each other: a stored text splits into a suffix and its limits,
 * and the suffix then serves as text for new names or as a pattern for existing ones. Stored
 * suffixes and watchdog version names are checked in both directions, written and read back.
 * Expected texts for %bdate% and %btime% rely on a backup time of 2024-05-01 13:04:05 under the
 * base fixture.
 */
#include "core/fs/FileUtils.h"
#include "core/text/NameBytes.h"
#include "core/settings/Placeholders.h"
#include "core/settings/SecSuffix.h"
#include "tests/core/SecCopyFixture.h"

#include <gtest/gtest.h>

namespace {

// Builds the expected date values. Qt::UTC keeps the machine's time zone out of the value. The
// result of the conversion is not checked, so pass only dates that exist.
TDateTime Day(int Y, int M, int D, QTime Time = QTime(0, 0))
{
    TDateTime v = 0;
    TryQDateTimeToDateTime(QDateTime(QDate(Y, M, D), Time, Qt::UTC), v);
    return v;
}

using SecSuffixTest = vxtest::SecCopyNamesTest;

} // namespace

TEST_F(SecSuffixTest, ParseHistorySuffix)
{
    // The stored order is suffix, maximum, age, minimum: bak-#5/4/2 means a maximum of 5, an age
    // of 4 weeks and a minimum of 2. The parameters of ParseHistorySuffix come in another order,
    // with the minimum before the age.
    struct Case
    {
        const char *Stored;
        const char *Suffix;
        int MaxHist, MinHist, AgeInWeeks;
    };
    // Each part that cannot be read falls back by itself, the maximum and the minimum to 1 and the
    // age to 0, while the parts around it still count. Of bak-#123 only 12 is used; the 3 is
    // dropped and does not stay in the suffix.
    const Case cases[] = {
        {"bak", "bak", 1, 1, 0},
        {"bak-#5", "bak-#", 5, 1, 0},
        {"bak-#5/4/2", "bak-#", 5, 2, 4},
        {"bak-#0", "bak-#", 1, 1, 0},     // a leading 0 is no count
        {"bak-#123", "bak-#", 12, 1, 0},  // two digits at most
        {"bak-#5/x/2", "bak-#", 5, 2, 0}, // an age that is no number
        {"bak-#5/4", "bak-#", 5, 1, 0},   // one "/" only
        {"bak-#5/4/y", "bak-#", 5, 1, 4}, // a minimum that is no number
        {"%bdate%/3/2", "%bdate%", 1, 1, 3}, // without "#" the minimum is not read
        {"bak/2/1", "bak", 1, 1, 2},
        {"", "", 1, 1, 0},
    };
    for (const Case &c : cases) {
        QString s = QString::fromLatin1(c.Stored);
        // No row expects -1, so a number that the parser leaves unset shows up. The string is
        // input and output at once: it comes back without its limits.
        int maxHist = -1, minHist = -1, age = -1;
        ParseHistorySuffix(s, maxHist, minHist, age);
        EXPECT_EQ(s, c.Suffix) << c.Stored;
        EXPECT_EQ(maxHist, c.MaxHist) << c.Stored;
        EXPECT_EQ(minHist, c.MinHist) << c.Stored;
        EXPECT_EQ(age, c.AgeInWeeks) << c.Stored;
    }
}

TEST_F(SecSuffixTest, MakeHistorySuffixReadsBack)
{
    struct Case
    {
        const char *Suffix;
        int MaxHist, MinHist, AgeInWeeks;
        const char *Stored;
    };
    // Age and minimum are written as a pair and left out when the age is 0 and the minimum 1.
    // Without "#" the maximum has no place in the text, so those rows use 1, the value that
    // parsing gives back.
    const Case cases[] = {
        {"bak", 1, 1, 0, "bak"},
        {"bak-#", 5, 1, 0, "bak-#5"},
        {"bak-#", 5, 2, 4, "bak-#5/4/2"},
        {"bak-#", 12, 3, 999, "bak-#12/999/3"},
        {"%bdate%", 1, 1, 3, "%bdate%/3/1"},
        {"bak", 1, 1, 2, "bak/2/1"},
    };
    for (const Case &c : cases) {
        const QString stored = MakeHistorySuffix(QString::fromLatin1(c.Suffix), c.MaxHist, c.MinHist, c.AgeInWeeks);
        EXPECT_EQ(stored, c.Stored);
        QString s = stored;
        int maxHist = 0, minHist = 0, age = 0;
        ParseHistorySuffix(s, maxHist, minHist, age);
        EXPECT_EQ(s, c.Suffix) << c.Stored;
        EXPECT_EQ(maxHist, c.MaxHist) << c.Stored;
        EXPECT_EQ(age, c.AgeInWeeks) << c.Stored;
        // Without "#" the parser returns 1 whatever minimum was stored, so the minimum is sure to
        // survive the round trip only for numbered suffixes.
        if (QString::fromLatin1(c.Suffix).contains('#')) {
            EXPECT_EQ(minHist, c.MinHist) << c.Stored;
        }
    }
}

TEST_F(SecSuffixTest, FindingAndRemovingSuffixes)
{
    // The fixed part ends at the first placeholder or "#": old%bdate%# keeps "old", and a suffix
    // that begins with a placeholder has no fixed part.
    EXPECT_EQ(GetFixedSuffix("bak-#"), "bak-");
    EXPECT_EQ(GetFixedSuffix("old%bdate%#"), "old");
    EXPECT_EQ(GetFixedSuffix("%bdate%"), "");
    EXPECT_EQ(GetFixedSuffix("bak"), "bak");

    // Case does not matter here. The last argument says whether the name's extension is left out
    // of the search: with true, report.docx.bak is searched without its "bak".
    EXPECT_TRUE(HasSuffix("report.BAK.docx", "bak", false));
    EXPECT_TRUE(HasSuffix("report.bak-3.docx", "bak-#", true));
    EXPECT_FALSE(HasSuffix("report.docx.bak", "bak", true)); // the extension is left out
    EXPECT_TRUE(HasSuffix("report.docx.bak", "bak", false));
    // A suffix without fixed text is found by what it stands for, so that
    // synchronisation never takes such a copy for a file without source.
    const struct
    {
        // The whole part between the dots has to fit, so x1 is no number for "#". In .1.txt
        // nothing stands before the number, and the name is left as it is.
        const char *Name, *Suffix;
        bool Has;
        const char *Removed;
    } NoFixedText[] = {
        {"report.2024-05-01.docx", "%bdate%", true, "report.docx"},
        {"a.1.txt", "#", true, "a.txt"},
        {"my.report.12.txt", "#", true, "my.report.txt"},
        {"a.txt", "#", false, "a.txt"},
        {"a.x1.txt", "#", false, "a.x1.txt"},
        {".1.txt", "#", false, ".1.txt"},
        {"a.2024-05-01_10-20-30.txt", "%bdate%_%btime%", true, "a.txt"},
        {"a.final.txt", "%bdate%", false, "a.final.txt"},
        {"a.txt.3", "#", true, "a.txt"},
    };
    for (const auto &c : NoFixedText) {
        EXPECT_EQ(HasSuffix(c.Name, c.Suffix, false), c.Has) << c.Name << " " << c.Suffix;
        EXPECT_EQ(RemoveSuffix(c.Name, c.Suffix), c.Removed) << c.Name << " " << c.Suffix;
    }
    EXPECT_FALSE(HasSuffix("a.txt.3", "#", true)); // the extension is left out
    // An empty suffix marks no name as a copy. IsSecurityCopyName treats it differently: there it
    // asks for the unchanged file name.
    EXPECT_FALSE(HasSuffix("a.1.txt", "", false));

    // The suffix is taken off before the extension as well as at the very end of the name. A name
    // that does not carry it comes back unchanged.
    EXPECT_EQ(RemoveSuffix("report.bak.docx", "bak"), "report.docx");
    EXPECT_EQ(RemoveSuffix("report.2024-05-01.docx", "%bdate%"), "report.docx");
    EXPECT_EQ(RemoveSuffix("report.docx.bak", "bak"), "report.docx");
    EXPECT_EQ(RemoveSuffix("report.Bak-2.txt", "bak-#"), "report.txt");
    EXPECT_EQ(RemoveSuffix("report.docx", "old"), "report.docx");
    // Names holding bytes that are no UTF-8 keep them.
    EXPECT_EQ(RemoveSuffix(BytesToName("r\xE9port.2024-05-01.docx"), "%bdate%"), BytesToName("r\xE9port.docx"));
    // Here the suffix part itself is a byte that is no UTF-8: it goes, while the one inside the
    // name stays.
    EXPECT_EQ(RemoveSuffix(BytesToName("r\xE9port.\xFF.docx"), "%x%"), BytesToName("r\xE9port.docx"));
    EXPECT_TRUE(HasSuffix(BytesToName("r\xE9port.bak-2.txt"), "bak-#", true));

    EXPECT_EQ(SuffixToMask("bak-%FDATE%-#"), "bak-\?\?\?\?-\?\?-\?\?-\?\?-\?\?-#");
    EXPECT_EQ(SuffixToMask("%bdate%_%btime%"), "\?\?\?\?-\?\?-\?\?_\?\?-\?\?-\?\?");
    EXPECT_EQ(SuffixToMask(""), "");
}

TEST_F(SecSuffixTest, ExpandingUsesFixedPatterns)
{
    // %fdate% ends with the minutes and does not round: 18:30:59 gives 18-30. The year 2023 also
    // tells the file's time from the backup's time in 2024.
    const FILETIME fileTime = DateTimeToFileTime(Day(2023, 12, 24, QTime(18, 30, 59)));
    EXPECT_EQ(ExpandFileSuffix("%fdate%", fileTime), "2023-12-24-18-30");
    EXPECT_EQ(ExpandFileSuffix("x%BDATE%_%btime%", fileTime), "x2024-05-01_13-04-05");
    // An empty suffix falls back to "bak", for files here and for folders below.
    EXPECT_EQ(ExpandFileSuffix("", fileTime), "bak");
    EXPECT_EQ(ExpandDirSuffix("%bdate%"), "2024-05-01");
    EXPECT_EQ(ExpandDirSuffix(""), "bak");
}

TEST_F(SecSuffixTest, ReadingDatesFromNames)
{
    struct Case
    {
        const char *Text;
        int Pos;
        bool Ok;
        TDateTime Date;
    };
    // Positions count from 1: in x.2024x05y01.txt the year starts at character 3, and position 0
    // is refused. The date must exist, so 30 February fails although its digits can be read.
    const Case cases[] = {
        {"2024-05-01", 1, true, Day(2024, 5, 1)},
        {"x.2024x05y01.txt", 3, true, Day(2024, 5, 1)}, // separators not examined
        {"2024-02-30", 1, false, 0},
        {"2024-ab-01", 1, false, 0},
        {"2024-05-0", 1, false, 0},
        {"2024-05-01", 0, false, 0},
    };
    for (const Case &c : cases) {
        // The 99 proves that a failed read writes 0 and does not leave the old value standing.
        TDateTime d = 99;
        EXPECT_EQ(TryReadDate(QString::fromLatin1(c.Text), c.Pos, d), c.Ok) << c.Text;
        EXPECT_EQ(d, c.Date) << c.Text;
    }
    int unix = -1;
    ASSERT_TRUE(TryReadUnixDate("1970-01-02", 1, unix));
    // 2 January 1970 is one day after the start of Unix time, 24 * 60 * 60 = 86400 seconds. The
    // failed read below puts the variable back to 0.
    EXPECT_EQ(unix, 86400);
    EXPECT_FALSE(TryReadUnixDate("1970-13-02", 1, unix));
    EXPECT_EQ(unix, 0);
}

TEST_F(SecSuffixTest, Defaults)
{
    TSecSettings bak, sync;
    // The 9 differs from the defaults, so the 1 expected below proves that old settings are
    // overwritten.
    bak.MaxHist = sync.MaxHist = 9;
    DefaultBakSecSettings(bak);
    EXPECT_EQ(bak.DirMode, sdNone);
    EXPECT_EQ(bak.DirPrefix, "~");
    EXPECT_EQ(bak.DirSuffix, "bak");
    EXPECT_EQ(bak.FileSuffix, "bak");
    EXPECT_EQ(bak.MaxHist, 1);
    EXPECT_EQ(bak.MinHist, 1);
    EXPECT_EQ(bak.AgeInWeeks, 0);
    DefaultSyncSecSettings(sync);
    EXPECT_EQ(sync.DirPrefix, "_");
    EXPECT_EQ(sync.DirSuffix, "");
    EXPECT_EQ(sync.FileSuffix, "sync");
    EXPECT_EQ(sync.MaxHist, 1);
}

TEST_F(SecSuffixTest, SuffixesANameCanCarry)
{
    struct Case
    {
        const char *Text;
        bool Text_, Suffix;
    };
    // The two checks differ only for dots alone: "." and "..." hold no forbidden character, yet
    // cannot serve as a suffix. An empty text passes both; wildcards, separators and control
    // characters such as a tab fail both.
    const Case cases[] = {
        {"bak", true, true},        {"", true, true},         {"bak-#", true, true},
        {"%bdate%", true, true},    {"+sync", true, true},    {".old", true, true},
        {"a.b", true, true},        {".", true, false},       {"...", true, false},
        {"a/b", false, false},      {"x|y", false, false},    {"*", false, false},
        {"a?", false, false},       {"a;b", false, false},    {"a:b", false, false},
        {"a\\b", false, false},     {"\"q\"", false, false},  {"<>", false, false},
        {"tab\there", false, false}, {"nl\nx", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsValidSecSuffixText(QString::fromLatin1(c.Text)), c.Text_) << c.Text;
        EXPECT_EQ(IsValidSecSuffix(QString::fromLatin1(c.Text)), c.Suffix) << c.Text;
    }
}

// Which names are security copies of which file: numbered or not, dated,
// in the file's exact name (a mask character or another case is another
// file), nothing else.
TEST_F(SecSuffixTest, SecurityCopiesOfAFile)
{
    struct Case
    {
        const char *Copy, *File, *Suffix;
        bool Is;
    };
    // The suffix is compared without regard to case, the file name and its extension are not. The
    // suffix belongs before the last extension, so a.bak.b.c is no copy of a.b.c. "#" stands for
    // digits or for the sign itself, but not for nothing: a.bak-.txt is refused.
    const Case cases[] = {
        {"a.bak.txt", "a.txt", "bak", true},
        {"a.BAK.txt", "a.txt", "bak", true},
        {"a.bak-1.txt", "a.txt", "bak-#", true},
        {"a.bak-12.txt", "a.txt", "bak-#", true},
        {"a.bak-#.txt", "a.txt", "bak-#", true}, // one copy: "#" stays
        {"a.bak-x.txt", "a.txt", "bak-#", false},
        {"a.bak-.txt", "a.txt", "bak-#", false},
        {"a.bak-1.txt", "a.txt", "bak", false},
        {"a.3.txt", "a.txt", "#", true},
        {"a.2024-05-01.txt", "a.txt", "%bdate%", true},
        {"a.2024-05.txt", "a.txt", "%bdate%", false},
        {"a.old-2024-05-01-10-30.txt", "a.txt", "old-%fdate%", true},
        {"x.bak.txt", "*.txt", "bak", false},
        {"*.bak.txt", "*.txt", "bak", true},
        {"x.bak.txt", "[x].txt", "bak", false},
        {"y.bak.txt", "?.txt", "bak", false},
        {"a.bak.txt", "A.txt", "bak", false},
        {"A.bak.TXT", "A.txt", "bak", false},
        {"a.bak.txt", "a.txt.bak", "bak", false},
        {"README.bak-2", "README", "bak-#", true},
        {"a.b.bak.c", "a.b.c", "bak", true},
        {"a.bak.b.c", "a.b.c", "bak", false},
        {"a.txt", "a.txt", "", true}, // in a folder of its own, unchanged
        {"a.bak.txt", "a.txt", "", false},
        {"a.txt", "a.txt", "bak", false},
        {"ab.bak.txt", "a.txt", "bak", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsSecurityCopyName(QString::fromUtf8(c.Copy), QString::fromUtf8(c.File), QString::fromUtf8(c.Suffix)),
                  c.Is)
            << c.Copy << " of " << c.File << " under " << c.Suffix;
}

// The watchdog's versions and the file they belong to; every other name
// (also one that only looks alike) is no version.
TEST_F(SecSuffixTest, WatchdogVersionsAndTheirFile)
{
    struct Case
    {
        const char *Name, *File;
    };
    // An empty File means that the name is no version. The mark must be in lower case with one
    // digit from 1 to 3, directly before the last extension. Only one mark is taken off, so
    // x.bak-1.bak-2.txt belongs to x.bak-1.txt.
    const Case cases[] = {
        {"f16.bak-1.txt", "f16.txt"},
        {"f16.bak-3.txt", "f16.txt"},
        {"f16.bak-4.txt", ""},
        {"f16.bak-0.txt", ""},
        {"f16.bak-12.txt", ""},
        {"f16.BAK-1.txt", ""},
        {"f16.bak-1", "f16"},
        {"f16.bak-1.txt.bak", ""},
        {"a.b.bak-2.c", "a.b.c"},
        {"a.bak-1.b.c", ""},
        {"x.bak-1.bak-2.txt", "x.bak-1.txt"},
        {".bak-1.bashrc", ".bashrc"},
        {".bak-1", ""},
        {"f16.txt", ""},
        {"f16.bak1.txt", ""},
        {"f\xE9.bak-2.txt", "f\xE9.txt"}, // bytes that are no UTF-8
    };
    for (const Case &c : cases)
        EXPECT_EQ(WatchdogVersionOf(BytesToName(c.Name)), BytesToName(c.File)) << c.Name;
    // Each name that WatchdogVersionName makes must lead back to its file. Raising
    // WatchdogMaxVersions to 4 would clash with the table above, which refuses f16.bak-4.txt.
    for (const char *file : {"f16.txt", "README", ".bashrc", "a.b.c", "x.bak-1.txt", "name with blank.txt"})
        for (int k = 1; k <= WatchdogMaxVersions; ++k)
            EXPECT_EQ(WatchdogVersionOf(WatchdogVersionName(QString::fromUtf8(file), k)), QString::fromUtf8(file))
                << file << " " << k;
}
