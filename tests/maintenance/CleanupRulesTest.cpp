// The rules of single cleanup entries: age limits, backup dates in names,
// security-copy masks and tests, subfolder kinds, the amount to free.
#include "core/settings/TextFilter.h"
#include "maintenance/CleanupRules.h"
#include "maintenance/CleanupTask.h"

#include <QDate>
#include <QHash>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

TDateTime Day(int Y, int M, int D)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(Y, M, D)));
}

std::int64_t Secs(int Y, int M, int D)
{
    return QDateTime(QDate(Y, M, D), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
}

TSecSettings Sec(const QString &Prefix, const QString &Suffix, bool Dirs = true, bool Files = true)
{
    TSecSettings s;
    s.DirPrefix = Prefix;
    s.FileSuffix = Suffix;
    if (Dirs)
        s.Selection.Include(TSecSelection::ssDirs);
    if (Files)
        s.Selection.Include(TSecSelection::ssFiles);
    GetBackupDateSeparator(s);
    return s;
}

TEST(CleanupRules, AgeFilterOfEveryMode)
{
    const TDateTime today = Day(2024, 3, 31), date = Day(2024, 2, 29);
    struct Case {
        int Mode;
        int Kind;
        std::int64_t Limit;
        const char *Text;
    };
    const Case cases[] = {
        {amAll, akAll, 0, "All files"},
        {amDays, akBefore, Secs(2024, 3, 28), "Only files older than 3 days"},
        {amWeeks, akBefore, Secs(2024, 3, 10), "Only files older than 3 weeks"},
        {amMonths, akBefore, Secs(2023, 12, 31), "Only files older than 3 months"},
        {amYears, akBefore, Secs(2021, 3, 31), "Only files older than 3 years"},
        {amBefore, akBefore, Secs(2024, 2, 29), "Only files older than "},
        {amSince, akSince, Secs(2024, 2, 29), "Only files since "},
    };
    for (const Case &c : cases) {
        const TAgeFilter f = GetCleanupAgeFilter(c.Mode, 3, date, today, false);
        EXPECT_EQ(f.Kind, c.Kind) << c.Mode;
        EXPECT_EQ(f.Limit, c.Limit) << c.Mode;
        EXPECT_TRUE(f.Text.startsWith(c.Text)) << f.Text.toStdString();
    }
    EXPECT_EQ(GetCleanupAgeFilter(amDays, 1, date, today, true).Text, "Only root directories older than 1 day");
    // "All before" excludes the date's first second, "All since" takes it.
    const TAgeFilter before = GetCleanupAgeFilter(amBefore, 1, date, today, false);
    const TAgeFilter since = GetCleanupAgeFilter(amSince, 1, date, today, false);
    EXPECT_FALSE(MatchesAge(before.Kind, Secs(2024, 2, 29), before.Limit));
    EXPECT_TRUE(MatchesAge(since.Kind, Secs(2024, 2, 29), since.Limit));
    EXPECT_EQ(GetSecAgeLimit(suWeeks, 2, today), Secs(2024, 3, 17));
    EXPECT_EQ(GetSecAgeLimit(suMonths, 1, today), Secs(2024, 2, 29));
    EXPECT_EQ(GetSecAgeLimit(suYears, 1, today), Secs(2023, 3, 31));
}

TEST(CleanupRules, BackupDatesInNames)
{
    const std::int64_t limit = Secs(2024, 1, 10);
    const TSecSettings dated = Sec("~bak", "bak-%bdate%");
    const TSecSettings timed = Sec("~bak", "b%bdate%_%btime%");
    const TSecSettings numbered = Sec("~bak", "bak-#");
    const TSecSettings none = Sec("~bak", "bak-%bdate%", true, false);
    struct Case {
        QString Name;
        const TSecSettings *Bak;
        bool Expired;
    };
    const Case cases[] = {
        {"report.bak-2024-01-05.txt", &dated, true},
        {"report.bak-2024-01-10.txt", &dated, false},  // the limit day itself is not older
        {"report.BAK-2023-12-31", &dated, true},        // the date ends the name
        {"2020-01-01 report.bak-2024-02-01.txt", &dated, false}, // digits before the suffix do not count
        {"report.bak-2024-02-30.txt", &dated, false},   // no such date
        {"report.txt", &dated, false},
        {"report.b2023-05-06_10-11-12.txt", &timed, true},
        {"report.bak-2.txt", &numbered, false},
        {"report.bak-2024-01-05.txt", &none, false},    // files not selected
    };
    const TSecSettings off = Sec("_sync", "sync", false, false);
    for (const Case &c : cases)
        EXPECT_EQ(SecCopyDateExpired(c.Name, *c.Bak, off, limit), c.Expired) << c.Name.toStdString();
    // The synchronisation's naming is asked when the backup's gives nothing.
    EXPECT_TRUE(SecCopyDateExpired("a.sync-2020-01-01.txt", numbered, Sec("_sync", "sync-%bdate%"), limit));

    EXPECT_EQ(MaskDigits("a1b22", 3), "a1b??");
    EXPECT_TRUE(DirDateExpired("~bak-2024-01-05", limit));
    EXPECT_FALSE(DirDateExpired("~bak-2024-01-10", limit));
    EXPECT_FALSE(DirDateExpired("~bak", limit));
    EXPECT_FALSE(DirDateExpired("~bak-2024-13-01", limit));
}

TEST(CleanupRules, SecurityCopyMasksAndTests)
{
    EXPECT_EQ(SecFileMask(Sec("~bak", "bak-#;old-%bdate%;x")), "*.bak-*|*.old-\?\?\?\?-\?\?-\?\?*|*.x*");
    EXPECT_EQ(SecFileMask(Sec("~bak", "bak", true, false)), "");
    EXPECT_EQ(SecDirMask(Sec("~bak", "bak")), "~bak*");
    EXPECT_EQ(SecDirMask(Sec("~bak", "bak", false, true)), "");

    const auto filter = [](const QString &Mask, bool SubjectFiles) {
        TTextFilter f(false, true);
        f.SetMode(Mask.isEmpty() ? fmOff : SubjectFiles ? fmExclude : fmInclude);
        f.SetFilter(Mask);
        return f;
    };
    struct Case {
        int Kind;
        bool SubjectFiles;
        QString BakMask, SyncMask, Name;
        bool Passes;
    };
    const Case cases[] = {
        // Subject files: both filters keep security copies out.
        {fkNormal, true, "*.bak*", "*.sync*", "a.txt", true},
        {fkNormal, true, "*.bak*", "*.sync*", "a.bak-2.txt", false},
        {fkNormal, true, "*.bak*", "*.sync*", "a.sync.txt", false},
        {fkNormal, true, "", "", "a.bak-2.txt", true},
        // Subject security copies: either filter picks them.
        {fkNormal, false, "*.bak*", "*.sync*", "a.txt", false},
        {fkNormal, false, "*.bak*", "*.sync*", "a.sync.txt", true},
        {fkNormal, false, "*.bak*", "", "a.bak-2.txt", true},
        {fkNormal, false, "", "", "a.bak-2.txt", false},
        {fkBackupCopies, false, "", "*.sync*", "a.txt", true}, // every file of a copy folder
        {fkBackupCopies, false, "*.bak*", "", "a.txt", false},
        {fkSyncCopies, false, "*.bak*", "", "a.txt", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PassesSecCopyTest(c.Kind, c.SubjectFiles, filter(c.BakMask, c.SubjectFiles),
                                    filter(c.SyncMask, c.SubjectFiles), c.Name),
                  c.Passes)
            << c.Kind << ' ' << c.Name.toStdString();
}

TEST(CleanupRules, KindsOfSubfolders)
{
    const std::int64_t limit = Secs(2024, 1, 10);
    struct Case {
        int Parent;
        QString Name;
        bool Option;
        int Kind;
    };
    const Case cases[] = {
        {fkNormal, "docs", true, fkNormal},
        {fkNormal, "~bak", true, fkBackupCopies},
        {fkNormal, "~bak-2024-01-05", true, fkExpired},
        {fkNormal, "~bak-2024-01-05", false, fkBackupCopies},
        {fkNormal, "~BAK-2024-02-05", true, fkBackupCopies},
        {fkNormal, "_sync", true, fkSyncCopies},
        {fkSyncCopies, "2023-01-01", true, fkExpired},
        {fkSyncCopies, "docs", true, fkSyncCopies},
        {fkBackupCopies, "2023-01-01", true, fkBackupCopies},
        {fkExpired, "docs", true, fkExpired},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SubFolderKind(c.Parent, c.Name, "~bak*", "_sync*", c.Option, limit), c.Kind)
            << c.Parent << ' ' << c.Name.toStdString();
}

TEST(CleanupRules, OldestFilesThatFreeAnAmount)
{
    const std::vector<std::int64_t> sizes = {60000000, 40000000, 30000000};
    EXPECT_EQ(OldestFilesToFree(sizes, 99000000), 2);
    EXPECT_EQ(OldestFilesToFree(sizes, 100000000), 3); // an equal sum takes the next file
    EXPECT_EQ(OldestFilesToFree(sizes, 1), 1);
    EXPECT_EQ(OldestFilesToFree(sizes, 500000000), 3);
    EXPECT_EQ(OldestFilesToFree({}, 5), 0);
}

} // namespace

// A synchronised cleanup compares a stored folder with every source
// folder it stands for: a case rule gave "Docs" and "docs" one stored name.
TEST(CleanupRules, SourceFoldersAStoredFolderStandsFor)
{
    struct Case {
        QStringList Parents;
        QString Sub;
        QHash<QString, QStringList> Found; // by parent
        QStringList Expected;
    };
    const Case cases[] = {
        {{""}, "docs", {{"", {"docs", "Docs"}}}, {"docs/", "Docs/"}},
        {{""}, "docs", {{"", {"Docs"}}}, {"Docs/"}},
        // A folder that is gone: its copies are compared with nothing there.
        {{""}, "docs", {}, {"docs/"}},
        {{"A/", "a/"}, "x", {{"A/", {"X"}}, {"a/", {"x", "X"}}}, {"A/X/", "a/x/", "a/X/"}},
        {{"A/", "a/"}, "x", {{"a/", {"x"}}}, {"A/x/", "a/x/"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.Parents.join(',') + " " + c.Sub).toStdString());
        EXPECT_EQ(SourceFoldersOf(c.Parents, c.Sub, [&c](const QString &Parent) { return c.Found.value(Parent); }),
                  c.Expected);
    }
}

// A stored file stays while any source name it may stand for is there:
// the user's own "notes.gz" is as much a source file as the "notes" a
// gzip copy stands for.
TEST(CleanupRules, SynchronisationTakesACopyOnlyWhenNoNameItMayStandForHasASource)
{
    struct Row
    {
        const char *Stored;
        const char *Header;
        bool Compressed;
        bool Enc;
        const char *Sources; // "|"-separated
        bool Takes;
    } rows[] = {
        // The user's own files named like a form, their sources there.
        {"notes.gz", "", true, true, "notes.gz|a.txt", false},
        {"logs.tar.gz", "logs.tar", true, true, "logs.tar.gz", false},
        {"x.gze", "", true, true, "x.gze", false},
        {"data.enc", "", true, true, "data.enc", false},
        {"one.txt.zip", "", true, true, "one.txt.zip", false},
        {"LOGS.TAR.GZ", "", true, true, "LOGS.TAR.GZ", false},
        // Copies in a form, their sources there.
        {"notes.gz", "", true, true, "notes", false},
        {"a.txt.gze", "", true, true, "a.txt", false},
        {"a.txt.enc", "", true, true, "a.txt", false},
        {"a.txt.zip", "", true, true, "a.txt", false},
        {"a.txt.GZ", "", true, true, "a.txt", false},
        {"straße.txt.gz", "Straße.txt", true, true, "Straße.txt", false},
        // Leftovers: no name has a source.
        {"notes.gz", "", true, true, "notes.txt", true},
        {"logs.tar.gz", "logs.tar", true, true, "a.txt", true},
        {"data.enc", "", true, true, "", true},
        {"a.txt", "", true, true, "b.txt", true},
        {".gz", "", true, true, "", true},
        // Forms the task does not examine stand for no other name.
        {"a.txt.gz", "", false, true, "a.txt", true},
        {"a.txt.enc", "", true, false, "a.txt", true},
        {"a.txt.gz", "", false, false, "a.txt.gz", false},
        // Only the last extension is a form's.
        {"a.gz.txt", "", true, true, "a.txt", true},
    };
    for (const Row &r : rows) {
        const QStringList sources = QString::fromUtf8(r.Sources).split('|', Qt::SkipEmptyParts);
        const bool takes = SyncTakesCopy(QString::fromUtf8(r.Stored), QString::fromUtf8(r.Header), r.Compressed, r.Enc,
                                         [&](const QString &Name) { return !sources.contains(Name); });
        EXPECT_EQ(takes, r.Takes) << r.Stored << " " << r.Sources;
    }
}

TEST(CleanupRules, WhatSynchronisationMayTakeForTheCopyOfASourceFile)
{
    const auto form = [](TCopyKind Kind, bool NoStart = false) {
        TCopyForm f;
        f.Kind = Kind;
        f.NoStart = NoStart;
        return f;
    };
    struct Row
    {
        const char *Name;
        TCopyForm Form;
        bool Archive;
    } rows[] = {
        // Archives: a zip that is not the run's copy of one file.
        {"VX.zip", form(TCopyKind::Foreign), true},
        {"VX_2026-12-18.ZIP", form(TCopyKind::Foreign), true},
        {"a.txt.zip", form(TCopyKind::Foreign), true},   // a zip of another entry or of several
        {"VX.zip", form(TCopyKind::Plain), true},         // could not be read
        {"empty.zip", form(TCopyKind::Foreign), true},    // empty: told from nothing
        {"VX.z01", form(TCopyKind::Plain), true},         // segments of a split archive
        {"VX.Z12", form(TCopyKind::Plain), true},
        {"VX.z100", form(TCopyKind::Plain), true},
        // Copies of one file.
        {"a.txt.zip", form(TCopyKind::SingleZip), false},
        {"a.txt.zip", form(TCopyKind::Damaged), false},
        {"notes.zip", form(TCopyKind::Foreign, true), false}, // no zip at all
        {"a.txt", form(TCopyKind::Plain), false},
        {"a.txt.gz", form(TCopyKind::Gzip), false},
        {"a.txt.enc", form(TCopyKind::Encrypted), false},
        {".zip", form(TCopyKind::Foreign), false},
        {"VX.z1", form(TCopyKind::Plain), false},
        {"VX.zoo", form(TCopyKind::Plain), false},
        {"VX.z01.txt", form(TCopyKind::Plain), false},
    };
    for (const Row &r : rows) {
        const QString name = QString::fromUtf8(r.Name);
        EXPECT_EQ(IsZipArchive(name, r.Form), r.Archive) << r.Name;
        // Only a name that may be an archive needs its bytes read.
        if (r.Archive) {
            EXPECT_TRUE(MayBeZipArchive(name)) << r.Name;
        }
    }
    EXPECT_FALSE(MayBeZipArchive(QStringLiteral("a.txt")));
    EXPECT_FALSE(MayBeZipArchive(QStringLiteral("a.txt.gz")));
}
