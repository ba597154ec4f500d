// The rules of single entries: age filter, overwrite test, security-copy
// folder levels, names and link targets from a backup, the root backup,
// zip entries and the newest entry per name.
#include "core/fs/FileUtils.h"
#include "maintenance/FileTransferList.h"
#include "maintenance/RestoreRules.h"
#include "maintenance/RestoreTask.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Counts whole days from 1899-12-30, the day zero of TDateTime, so the result is a midnight
// without a fraction: 2024-02-29 becomes 45351. A date before day zero comes out negative.
TDateTime Day(int Y, int M, int D)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(Y, M, D)));
}

// Midnight UTC in Unix seconds. The fixed zone makes the limits expected below the same on a
// machine in any time zone.
std::int64_t Secs(int Y, int M, int D)
{
    return QDateTime(QDate(Y, M, D), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
}

// One fixed "today" and one fixed date drive the thirteen rows. 2024-02-29 is a leap day and
// 2024-03-31 a month's last day, so an error in counting days or months would move a limit.
TEST(RestoreRules, AgeFilterOfEveryMode)
{
    const TDateTime today = Day(2024, 3, 31), date = Day(2024, 2, 29);
    struct Case {
        int Mode;
        int Kind;
        std::int64_t Limit;
    };
    // Modes 1 to 10 come in pairs with one limit each: the odd one takes what is before it, the
    // even one what is since. The limit is the given date (1, 2) or today less 3 days (3, 4),
    // weeks (5, 6: 21 days back, March 10), months (7, 8: December 31) or years (9, 10). Mode 11
    // is the date's own day. Mode 0 and the unknown mode 12 take every age and carry the midnight
    // after today as their limit.
    const Case cases[] = {
        {0, akAll, Secs(2024, 4, 1)},     {1, akBefore, Secs(2024, 2, 29)}, {2, akSince, Secs(2024, 2, 29)},
        {3, akBefore, Secs(2024, 3, 28)}, {4, akSince, Secs(2024, 3, 28)},  {5, akBefore, Secs(2024, 3, 10)},
        {6, akSince, Secs(2024, 3, 10)},  {7, akBefore, Secs(2023, 12, 31)}, {8, akSince, Secs(2023, 12, 31)},
        {9, akBefore, Secs(2021, 3, 31)}, {10, akSince, Secs(2021, 3, 31)}, {11, akOnDay, Secs(2024, 2, 29)},
        {12, akAll, Secs(2024, 4, 1)},
    };
    for (const Case &c : cases) {
        // The count 3 goes to every mode, but only modes 3 to 10 use it; the limits of 0, 1, 2, 11
        // and 12 must not move with it.
        const TAgeFilter f = GetAgeFilter(c.Mode, 3, date, today);
        EXPECT_EQ(f.Kind, c.Kind) << c.Mode;
        EXPECT_EQ(f.Limit, c.Limit) << c.Mode;
    }
    // The text is built from the count as well: 1 gives the singular "day", 12 the plural.
    EXPECT_EQ(GetAgeFilter(3, 1, date, today).Text, "Only files older than 1 day");
    EXPECT_EQ(GetAgeFilter(4, 12, date, today).Text, "Only files not older than 12 days");
    EXPECT_EQ(GetAgeFilter(0, 0, date, today).Text, "All files");
}

// Checks the exact second at which each kind of filter changes its answer; an off-by-one in a
// comparison fails here.
TEST(RestoreRules, AgeTest)
{
    const std::int64_t L = 1000000;
    struct Case {
        int Kind;
        std::int64_t T;
        bool Passes;
    };
    // The limit itself belongs to akSince and not to akBefore, so the two split the files without
    // gap or overlap. akOnDay takes L up to L + 86399, the 86400 seconds of one day, and refuses
    // the next second. A kind that is not known (7) lets nothing pass, even at the limit.
    const Case cases[] = {
        {akAll, 0, true},           {akBefore, L - 1, true},         {akBefore, L, false},
        {akSince, L, true},         {akSince, L - 1, false},         {akOnDay, L, true},
        {akOnDay, L + 86399, true}, {akOnDay, L + 86400, false},     {akOnDay, L - 1, false},
        {7, L, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchesAge(c.Kind, c.T, L), c.Passes) << c.Kind << " " << c.T - L;
}

// Mode 0 writes over any target, mode 2 only where none exists, and mode 1 only over a target that
// is older by more than the tolerance. A missing target is written in each mode.
TEST(RestoreRules, OverwriteTest)
{
    const std::int64_t T = 1700000000;
    struct Case {
        int Mode;
        bool Exists;
        std::int64_t TargetAge; // seconds the target is older
        bool Dst;
        bool Restore;
    };
    // With the tolerance of 2 seconds, a target 2 seconds older stays and one 3 seconds older is
    // replaced; a newer one (-10) stays. With the daylight saving flag a gap of one hour, give or
    // take those 2 seconds, counts as equal: 3598 and 3602 stay, 3603 is restored. Without the
    // flag 3600 is simply older. The flag excuses no other gap, so 10 seconds still restores.
    const Case cases[] = {
        {0, true, -100, false, true}, {0, false, 0, false, true},    {2, true, 100, false, false},
        {2, false, 0, false, true},   {1, false, 0, false, true},    {1, true, 1, false, false},
        {1, true, 2, false, false},   {1, true, 3, false, true},     {1, true, 10, false, true},
        {1, true, -10, false, false}, {1, true, 3600, true, false},  {1, true, 3602, true, false},
        {1, true, 3598, true, false}, {1, true, 3603, true, true},   {1, true, 3600, false, true},
        {1, true, 10, true, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RestoreOverTarget(c.Mode, c.Exists, T, T - c.TargetAge, 2, c.Dst), c.Restore)
            << c.Mode << " " << c.TargetAge << " " << c.Dst;
}

TEST(RestoreRules, SecurityCopyFolderLevels)
{
    TSecSettings sec;
    sec.DirPrefix = "~bak";
    QString r;
    // A prefix alone strips nothing: until ssDirs is selected the call returns false and hands the
    // path back unchanged, so the result can be used in either case.
    EXPECT_FALSE(StripSecCopyDirs(sec, "a/~bak2024/b/", r));
    EXPECT_EQ(r, "a/~bak2024/b/");
    sec.Selection = {TSecSelection::ssDirs};
    // The level is matched by its prefix without regard to case, and the whole level goes:
    // "~BAK2024/" is dropped and "a/b/" is left.
    EXPECT_TRUE(StripSecCopyDirs(sec, "a/~BAK2024/b/", r));
    EXPECT_EQ(r, "a/b/");
    // Settings without prefix and suffix must give empty masks. A bare "*" made from an empty
    // prefix would match every folder or file.
    const TSecCopyMasks m = MakeSecCopyMasks(true, TSecSettings{}, TSecSettings{});
    EXPECT_TRUE(m.BakDirMask.isEmpty() && m.FileMasks.isEmpty());
    TSecSettings bak, sync;
    bak.DirPrefix = "~bak";
    bak.FileSuffix = "bak-#";
    sync.DirPrefix = "_sync";
    sync.FileSuffix = "sync";
    const TSecCopyMasks n = MakeSecCopyMasks(true, bak, sync);
    // A folder mask is the prefix with "*" behind it, one for each of the two settings.
    EXPECT_EQ(n.BakDirMask, "~bak*");
    EXPECT_EQ(n.SyncDirMask, "_sync*");
    // In a suffix "#" becomes "*", so "bak-#" gives "*.bak-*" without a second star, while "sync",
    // which has none, gets one at its end. The two masks are joined with "|".
    EXPECT_EQ(n.FileMasks, "*.bak-*|*.sync*");
    // With the first argument false the file masks stay empty although both settings have a
    // suffix.
    EXPECT_TRUE(MakeSecCopyMasks(false, bak, sync).FileMasks.isEmpty());
}

TEST(RestoreRules, NamesAndLinkTargetsFromABackup)
{
    // A plain name is one level: not empty, not "." or "..", and without "/". Anything else could
    // lead out of the folder that is being restored.
    for (const char *bad : {"", ".", "..", "../../x", "/tmp/x", "a/b"})
        EXPECT_FALSE(IsPlainEntryName(QString::fromLatin1(bad))) << bad;
    // The NUL is put in as a QChar, since a C string as in the loop above would end before it.
    EXPECT_FALSE(IsPlainEntryName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
    // "\" is a character of a Linux name.
    for (const char *good : {"a", "...", "a b", "new\nline", ".hidden", "x..y", "a\\b", "..\\x", "\\"})
        EXPECT_TRUE(IsPlainEntryName(QString::fromLatin1(good))) << good;
    // A lone surrogate is not valid UTF-16 text, yet it must not keep a file from being restored.
    EXPECT_TRUE(IsPlainEntryName(QString(QChar(0xDCFF)) + "name"));
    // Link targets follow another rule than names: "/" is allowed, but an empty target and control
    // characters are refused. The line break that passes in the name "new\nline" is refused here,
    // as is the escape character.
    EXPECT_FALSE(IsUsableLinkTarget(""));
    EXPECT_FALSE(IsUsableLinkTarget("/a\nb"));
    EXPECT_FALSE(IsUsableLinkTarget(QStringLiteral("/a\x1b[2J")));
    EXPECT_TRUE(IsUsableLinkTarget("/home/u/my dir"));
}

TEST(RestoreRules, RootBackup)
{
    // Stands in for the question whether a folder belongs to the root of this machine, so the
    // result does not depend on the folders the test machine has.
    const auto root = [](const QString &d) { return d == "/home" || d == "/tmp"; };
    struct Case {
        QList<TFolderEntry> Entries;
        bool Root;
    };
    // A root backup needs at least one folder, and every folder in it must be known at the root:
    // "nowhere" beside "home" is enough to refuse. Of files, the two with special names do not
    // count against it, but any other, such as a.txt, does. The special files alone, or no
    // entries, make no root backup.
    const Case cases[] = {
        {{{"home", true}, {"$TimeStamp.vxu", false}, {"VssBackupDoc.xml", false}}, true},
        {{{"home", true}, {"tmp", true}}, true},
        {{{"home", true}, {"nowhere", true}}, false},
        {{{"home", true}, {"a.txt", false}}, false},
        {{{"$TimeStamp.vxu", false}}, false},
        {{}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsRootBackup(c.Entries, root), c.Root) << c.Entries.size();
}

// Each name is judged twice, because the two modes differ: an archive per folder gives only files
// of its own level, a single archive holds the whole tree.
TEST(RestoreRules, UseOfZipEntries)
{
    using U = TZipEntryUse;
    struct Case {
        const char *Name;
        bool Folder;
        U PerFolder, Single;
    };
    // Per folder, a folder entry or a name with "/" is passed over before its parts are looked at,
    // so "../evil" is PassOver there. In a single archive every part between the slashes must be a
    // plain name: "/tmp/evil" and "a//b" have an empty part and "a/./b" a dot, so they are
    // refused. "C:/x/y" has three plain parts and is restored, since a colon has no special
    // meaning in a Linux name.
    const Case cases[] = {
        {"a.txt", false, U::Restore, U::Restore},
        {"sub", true, U::PassOver, U::Folder},
        {"sub/a.txt", false, U::PassOver, U::Restore},
        // The reader turned the separators of DOS tools into "/": "\" is
        // a character of the name.
        {"sub\\a.txt", false, U::Restore, U::Restore},
        {"..", false, U::Refuse, U::Refuse},
        {"..", true, U::PassOver, U::Refuse},
        {".", false, U::Refuse, U::Refuse},
        {"../evil", false, U::PassOver, U::Refuse},
        {"/tmp/evil", false, U::PassOver, U::Refuse},
        {"a/../../evil", false, U::PassOver, U::Refuse},
        {"a/./b", false, U::PassOver, U::Refuse},
        {"a//b", false, U::PassOver, U::Refuse},
        {"..\\evil", false, U::Restore, U::Restore},
        {"C:evil", false, U::Restore, U::Restore},
        {"a:b.txt", false, U::Restore, U::Restore},
        {"C:/x/y", false, U::PassOver, U::Restore},
        {"", false, U::Refuse, U::Refuse},
        {"...", false, U::Restore, U::Restore},
        {"new\nline", false, U::Restore, U::Restore},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.Name);
        EXPECT_EQ(ZipEntryUse(rmZipPerFolder, name, c.Folder), c.PerFolder) << c.Name;
        EXPECT_EQ(ZipEntryUse(rmSingleZip, name, c.Folder), c.Single) << c.Name;
    }
}

// Archives of one folder holding the same file: the newest stays, per
// folder; of equal times the first.
TEST(RestoreRules, NewestEntryPerName)
{
    TFileTransferList list;
    // Adds a file entry of an archive and returns its index, by which the test asks for its
    // selection at the end. It belongs to the folder and archive rows added before it, so the
    // order of the calls below is part of the test.
    auto file = [&](const char *Name, TDateTime Time) {
        return list.AddItem(Name, ftZipFile, Name, QStringLiteral("/t/") + Name, Time, 0, 0, 1, 1, true, false,
                            false, true);
    };
    list.AddItem("/b/", ftRoot, "/b/", "/t/", 0, 0);
    list.AddAndSelectItem("./", ftDir, "/b/", "/t/", 0, 0);
    list.AddItem("/b/1.zip", ftZipName, "/b/1.zip", "/t/", 0, 0);
    // In "/b/" the name "a" comes with the times 100, 200 and 150: the 200 stays, though it is
    // neither the first nor the last. "c" comes twice with 70, and the first is kept.
    const int aOld = file("a", 100), bOnly = file("b", 50), cFirst = file("c", 70);
    list.AddItem("/b/2.zip", ftZipName, "/b/2.zip", "/t/", 0, 0);
    const int aNew = file("a", 200), cSame = file("c", 70), aMid = file("a", 150);
    // A new folder row starts the comparison afresh: "a" with time 10 stays here although "/b/"
    // has a newer one.
    list.AddAndSelectItem("./sub/", ftDir, "/b/sub/", "/t/sub/", 0, 0);
    list.AddItem("/b/sub/1.zip", ftZipName, "/b/sub/1.zip", "/t/sub/", 0, 0);
    const int aSub = file("a", 10);
    // An ftEmpty row starts a new folder just as ftDir does. Otherwise this "a" with time 5 would
    // lose to the 10 of "/b/sub/".
    list.AddItem("/b/e/", ftEmpty, "/b/e/", "/t/e/", 0, 0);
    list.AddItem("/b/e/1.zip", ftZipName, "/b/e/1.zip", "/t/e/", 0, 0);
    const int aEmpty = file("a", 5);
    // The result is the number of file entries still selected: eight were added, and the older or
    // equal aOld, cSame and aMid drop out.
    EXPECT_EQ(SelectNewestEntries(list), 5);
    const struct {
        int Index;
        bool Selected;
    } expected[] = {{aOld, false}, {bOnly, true}, {cFirst, true}, {aNew, true},   {cSame, false},
                    {aMid, false}, {aSub, true},  {aEmpty, true}};
    for (const auto &e : expected)
        EXPECT_EQ(list.GetSelected(e.Index), e.Selected) << e.Index;
}

} // namespace

// The time a file restored from a server gets: never after the source's,
// never wrapped, to the second where header or server tells it.
TEST(RestoreRules, TimeOfAFileFromAServer)
{
    constexpr std::uint32_t second = 1710064800; // 2024-03-10 10:00:00 UTC
    // Turns Unix seconds and milliseconds into a TDateTime: days since 1970 as a fraction, moved
    // by UnixDateDelta. Negative seconds give days before 1970.
    const auto at = [](std::int64_t Secs, int Ms = 0) { return UnixDateDelta + (double(Secs) + Ms / 1000.0) / SecsPerDay; };
    struct Case
    {
        const char *What;
        std::int64_t Header;
        TDateTime Listed;
        bool Zip;
        TDateTime Expected;
    };
    // The server's time is used where it fits the header, as it may hold the fraction: header
    // 10:00:00 with listed 10:00:00.9 gives the latter. Where they disagree, by an hour or by a
    // day's start, the header wins. One second of header before server is within a zip's steps but
    // a real difference without zip. A value of 0 on either side means no time, and the other side
    // is taken. The first DOS date in a zip stands for anything earlier, so a listed 1965 holds
    // against it.
    const Case cases[] = {
        {"header and server agree", second, at(second), false, at(second)},
        {"server tells the fraction", second, at(second, 900), false, at(second, 900)},
        {"older header rounded up (10:00:00.9 as 10:00:01)", second + 1, at(second), false, at(second)},
        {"server kept the upload's time", second, at(second + 3600), false, at(second)},
        {"server lists only the day", second, at(second - 36000), false, at(second)},
        {"zip entry: two-second steps", second - 1, at(second), true, at(second)},
        {"no zip: a second earlier is the header's", second - 1, at(second), false, at(second - 1)},
        {"no time in the header", 0, at(second, 900), false, at(second, 900)},
        {"1965: no header holds it", 0, at(-157766400), false, at(-157766400)},
        {"1965 beside a zip's first DOS date", 315532800, at(-157766400), true, at(-157766400)},
        {"a zip entry holds 1965, the server its upload", -157766400, at(second), true, at(-157766400)},
        {"no time listed", second, 0, false, at(second)},
        {"none at all", 0, 0, false, 0},
    };
    // The unit is days, so 1e-9 is less than a tenth of a millisecond: enough for rounding in the
    // double, too little to hide a lost fraction.
    for (const Case &c : cases)
        EXPECT_NEAR(RestoredFtpTime(c.Header, c.Listed, c.Zip), c.Expected, 1e-9) << c.What;
}

// What a copy on a server tells of its file where this machine kept what
// a server that keeps no times or modes did not: the time meant, weighed
// against a header as the server's would be, and the mode kept.
TEST(RestoreRules, TimeAndModeOfACopyTheServerCouldNotStamp)
{
    constexpr std::int64_t second = 1710064800;  // 2024-03-10 10:00:00 UTC
    constexpr std::int64_t upload = 1765000000;  // when the copy was uploaded
    constexpr std::int64_t year1965 = -157766400;
    constexpr std::int64_t firstDosDate = 315532800; // 1980-01-01
    const auto at = [](std::int64_t Secs, int Ms = 0) { return UnixDateDelta + (double(Secs) + Ms / 1000.0) / SecsPerDay; };
    // The kept time is in milliseconds: second with 900 becomes 1710064800900. The mode may be
    // absent while the time is there, which is why it is an optional of its own.
    const auto meant = [](std::int64_t Secs, int Ms, std::optional<mode_t> Mode) {
        return std::optional<TFtpStampEntry>(TFtpStampEntry{Secs * 1000 + Ms, Mode});
    };
    // The two modes differ (0644 and 0600), so a result shows whether the server's or the kept one
    // was taken.
    const mode_t serverDefault = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
    const mode_t privateMode = S_IRUSR | S_IWUSR;
    struct Case
    {
        const char *What;
        std::optional<mode_t> ListedMode;
        std::optional<TFtpStampEntry> Meant;
        std::int64_t Header;
        bool Zip;
        TDateTime Time;
        std::optional<mode_t> Mode;
    };
    // Time and mode are settled apart. A kept time takes the place of the server's and is then
    // weighed against the header: of the same second it adds its 900 ms, but a header 60 seconds
    // earlier wins, while the kept mode still holds in that row. Without a kept mode the server's
    // remains.
    const Case cases[] = {
        {"nothing kept: the server's", serverDefault, std::nullopt, 0, false, at(upload), serverDefault},
        {"nothing kept, a header: the header's", serverDefault, std::nullopt, second, false, at(second),
         serverDefault},
        {"plain copy: time and mode meant", serverDefault, meant(second, 900, privateMode), 0, false, at(second, 900),
         privateMode},
        {"no mode kept: the server's", serverDefault, meant(second, 900, std::nullopt), 0, false, at(second, 900),
         serverDefault},
        {"no mode anywhere", std::nullopt, meant(second, 0, privateMode), 0, false, at(second), privateMode},
        {"gzip header of the same second: the fraction meant", serverDefault, meant(second, 900, privateMode),
         second, false, at(second, 900), privateMode},
        {"a header of another time wins", serverDefault, meant(second, 900, privateMode), second - 60,
         false, at(second - 60), privateMode},
        {"zip entry within its two seconds", serverDefault, meant(second, 0, std::nullopt), second - 1,
         true, at(second), serverDefault},
        {"1965 beside a zip's first DOS date", serverDefault, meant(year1965, 0, privateMode), firstDosDate, true,
         at(year1965), privateMode},
        {"1965 without a header", serverDefault, meant(year1965, 0, std::nullopt), 0, false, at(year1965),
         serverDefault},
    };
    for (const Case &c : cases) {
        // Two steps, as the second needs the first: the time chosen here goes into RestoredFtpTime
        // as the listed one. The server lists the upload time in every row, so that time may come
        // out only where neither a kept time nor a header exists.
        const TFtpCopyFacts facts = FtpCopyFacts(at(upload), c.ListedMode, c.Meant);
        EXPECT_NEAR(RestoredFtpTime(c.Header, facts.Time, c.Zip), c.Time, 1e-9) << c.What;
        EXPECT_EQ(facts.Mode, c.Mode) << c.What;
    }
}

TEST(RestoreRules, FilesListedByAnFtpServer)
{
    struct Case {
        QString Listed;
        bool Gz, Zip, Links;
        bool Taken, IsLink;
        QString Name;
        bool Compressed, Zipped, Encrypted;
    };
    // An ending is taken off only if its form is switched on: ".gz" and ".gze" by Gz, ".zip" by
    // Zip; ".enc" needs no switch. Endings match in any case, and the rest keeps its own:
    // "A.TXT.GZE" gives "A.TXT", compressed and encrypted. A zip sets both Compressed and Zipped.
    // The time stamp file is never taken, and a ".vxlink" only with Links, under its full name.
    const Case cases[] = {
        {"a.txt", true, true, false, true, false, "a.txt", false, false, false},
        {"a.txt.gz", true, false, false, true, false, "a.txt", true, false, false},
        {"A.TXT.GZE", true, false, false, true, false, "A.TXT", true, false, true},
        {"a.txt.gze", false, false, false, true, false, "a.txt.gze", false, false, false}, // kept as it is
        {"a.txt.gz", false, true, false, true, false, "a.txt.gz", false, false, false},
        {"a.txt.zip", false, true, false, true, false, "a.txt", true, true, false},
        {"a.txt.zip", true, false, false, true, false, "a.txt.zip", false, false, false},
        {"a.txt.enc", false, false, false, true, false, "a.txt", false, false, true},
        {"a.txt.enc", true, true, false, true, false, "a.txt", false, false, true},
        {".gz", true, false, false, true, false, ".gz", false, false, false}, // no name before it
        {"..gz", true, false, false, true, false, ".", true, false, false},   // refused by the caller
        {"$timestamp.vxu", true, true, true, false, false, "$timestamp.vxu", false, false, false},
        {"my.dir.vxlink", true, true, false, false, false, "my.dir.vxlink", false, false, false},
        {"my.dir.VXLINK", true, true, true, true, true, "my.dir.VXLINK", false, false, false},
    };
    for (const Case &c : cases) {
        const TFtpRestoreItem item = FtpRestoreItem(c.Listed, c.Gz, c.Zip, c.Links);
        const std::string at = c.Listed.toStdString();
        EXPECT_EQ(item.Taken, c.Taken) << at;
        EXPECT_EQ(item.IsLink, c.IsLink) << at;
        EXPECT_EQ(item.Name, c.Name) << at;
        EXPECT_EQ(item.Compressed, c.Compressed) << at;
        EXPECT_EQ(item.ZipCompressed, c.Zipped) << at;
        EXPECT_EQ(item.Encrypted, c.Encrypted) << at;
    }
}

// The synchronisation of a restore keeps a target file the run wrote or
// the backup holds, under its own name or the one the backup's case rule
// gave it; a task that knows no rule compares names as they are.
TEST(RestoreRules, WhatTheSynchronisationOfATargetKeeps)
{
    struct Case {
        QString Name;
        TTextChange Rule;
        bool Written;
        QStringList Held; // stored names the backup holds in some form
        bool Kept;
    };
    // The upper-case form of "ß" is "SS", so the stored name is one character longer than the
    // target's. A comparison that goes character by character would miss it.
    const QString strasse = QString::fromUtf8("Straße.txt");
    const Case cases[] = {
        {"keep.txt", tcNone, false, {"keep.txt"}, true},
        {"Solo.TXT", tcLower, false, {"solo.txt"}, true},
        {"Solo.TXT", tcUpper, false, {"SOLO.TXT"}, true},
        {strasse, tcUpper, false, {"STRASSE.TXT"}, true},
        // Another rule's form, or none known: not the backup's.
        {"Solo.TXT", tcUpper, false, {"solo.txt"}, false},
        {"Solo.TXT", tcNone, false, {"solo.txt"}, false},
        {"gone.txt", tcLower, false, {"solo.txt"}, false},
        // What the run wrote stays whatever the names.
        {"Solo.TXT", tcNone, true, {}, true},
        {strasse, tcNone, true, {"STRASSE.TXT"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.Name + " " + QString::number(c.Rule)).toStdString());
        // The backup is asked through a callback, by name, so the rows need no files. A target the
        // run wrote is kept even with nothing held.
        EXPECT_EQ(SyncKeepsTarget(c.Name, c.Rule, c.Written, [&c](const QString &N) { return c.Held.contains(N); }),
                  c.Kept);
    }
    // The backup folder a target folder is compared with.
    const auto holds = [](const QStringList &Dirs) {
        // Dirs is captured by value, so the returned test does not depend on how long the caller's
        // list lives.
        return [Dirs](const QString &N) { return Dirs.contains(N); };
    };
    // The folder's own name comes first, then its form under the case rule. With "Sub" and "SUB"
    // both held, "Sub" is chosen.
    EXPECT_EQ(SyncBackupFolder("Sub", tcUpper, holds({"SUB"})), "SUB");
    EXPECT_EQ(SyncBackupFolder("Sub", tcUpper, holds({"Sub", "SUB"})), "Sub");
    EXPECT_EQ(SyncBackupFolder("Sub", tcNone, holds({"SUB"})), "Sub");
    // With neither form held the own name comes back, so a result does not mean that the backup
    // has such a folder.
    EXPECT_EQ(SyncBackupFolder("Sub", tcLower, holds({})), "Sub");
}

// Which target entry the copy of a stored name is written over, of those
// it may stand for under the backup's case rule: never one of several
// chosen by order, and never one of them under the stored name.
TEST(RestoreRules, WhichTargetEntryAStoredNameWritesOver)
{
    // A row gives a stored name, the target entries it may stand for and the name to write under.
    // An empty result is the refusal, which the caller has to tell apart from a name.
    struct Row
    {
        const char *Stored;
        QStringList Candidates;
        bool IsDir;
        const char *Expected; // "" the file is an error
    } rows[] = {
        {"solo.txt", {}, false, "solo.txt"},
        {"solo.txt", {"solo.txt"}, false, "solo.txt"},
        {"solo.txt", {"Solo.TXT"}, false, "Solo.TXT"},
        // Several of the user's: a new file beside them, in either order.
        {"solo.txt", {"Solo.TXT", "SOLO.txt"}, false, "solo.txt"},
        {"solo.txt", {"SOLO.txt", "Solo.TXT"}, false, "solo.txt"},
        // Its own name among several: writing under it would write over one.
        {"solo.txt", {"solo.txt", "Solo.TXT"}, false, ""},
        {"solo.txt", {"Solo.TXT", "solo.txt", "SOLO.txt"}, false, ""},
        {"SOLO.TXT", {"SOLO.TXT", "Solo.txt"}, false, ""},
        // A folder is written into: its own name holds; several others:
        // a folder of the stored name.
        {"docs", {"docs", "Docs"}, true, "docs"},
        {"docs", {"Docs", "DOCS"}, true, "docs"},
        {"docs", {"Docs"}, true, "Docs"},
        {"docs", {"Docs", "Docs"}, false, "Docs"},
    };
    // One candidate is taken whatever its case, and none or several others lead to the stored
    // name. The last row lists "Docs" twice: equal candidates count as one entry, so this is no
    // ambiguity.
    for (const Row &r : rows) {
        SCOPED_TRACE((QString::fromUtf8(r.Stored) + " of " + r.Candidates.join(',')).toStdString());
        EXPECT_EQ(ChooseRestoreTarget(QString::fromUtf8(r.Stored), r.Candidates, r.IsDir), QString::fromUtf8(r.Expected));
    }
    // The message names the stored file, the target folder and each candidate in quotes, so the
    // user can see which entries stand in the way.
    EXPECT_EQ(AmbiguousTargetText("/bak/solo.txt", "/home/u/", {"solo.txt", "Solo.TXT"}),
              "\"/bak/solo.txt\" is not restored: its name may stand for each of \"solo.txt\", \"Solo.TXT\" in "
              "\"/home/u/\", and none of them is written over");
}
