/*
 * Tests how a backup folder's settings pass between a section of key and value text and a
 * TExtensionList, and what its copy and reset calls keep. ReadFolder puts the given lines into an
 * ini object, sets SPath and lets ReadSection fill the list, so a test states just the keys it is
 * about. The round-trip tests go the other way: WriteSection fills the ini object and a second
 * list, with its own SPath, reads it back. The last tests cover attribute bit pairs, filter copies
 * and section names.
 */
#include "engine/task/ExtensionList.h"

#include "core/fs/FileUtils.h"
#include "core/settings/StoredDates.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Qt::UTC keeps the time zone of the test machine out: UTC has no daylight-saving gap in which a
// given time would not exist.
TDateTime Day(int Y, int M, int D, QTime Time = QTime(0, 0))
{
    TDateTime v = 0;
    TryQDateTimeToDateTime(QDateTime(QDate(Y, M, D), Time, Qt::UTC), v);
    return v;
}

// A folder read from one [Dir000] section given as "Key=Value" lines.
TExtensionList ReadFolder(const QStringList &Lines, TSubDirMode Mode = sdmNormal)
{
    // With no lines nothing is written, so ReadSection meets a folder without settings and its
    // defaults show.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(QString(), true);
    // The key ends at the first '='; a later one stays part of the value.
    for (const QString &l : Lines)
        ini.WriteString("Dir000", l.section('=', 0, 0), l.section('=', 1));
    TExtensionList d(TTimePeriod{}, Mode);
    // Must come before ReadSection, because relative subfolder entries are resolved against SPath.
    d.SPath = "/data/src";
    d.ReadSection(ini, "Dir000");
    return d;
}

} // namespace

TEST(ExtensionListTest, ReadRules)
{
    // Attributes packs two bits for each attribute: 0 ignores, 1 includes, 2 excludes. 38 is
    // binary 00 10 01 10, so System in the top pair gets 0, ReadOnly in the second lowest gets 1,
    // and the other two get 2.
    TExtensionList d = ReadFolder({"Attributes=38", "ByteCountH=1", "ByteCountL=-1"});
    EXPECT_EQ(d.Attributes.Archive, amExclude);
    EXPECT_EQ(d.Attributes.ReadOnly, amInclude);
    EXPECT_EQ(d.Attributes.Hidden, amExclude);
    EXPECT_EQ(d.Attributes.System, amIgnore);
    // The halves are joined as unsigned numbers: -1 in the low half counts as 4294967295 and 1 in
    // the high half adds 4294967296. Widening the low half with its sign would give 4294967295 in
    // total.
    EXPECT_EQ(d.IBytes, 8589934591LL);
    EXPECT_EQ(d.ICount, -1); // no FileCount: unknown
    // Without size keys the upper limit is 16 GiB, 2^34 bytes.
    EXPECT_EQ(d.SizeLimits.MaxSize, 17179869184LL);
    EXPECT_TRUE(d.Selected);

    // A mask list that takes every file is no filter.
    EXPECT_EQ(ReadFolder({"Filter=*.*"}).FFilter.Mode(), fmOff);
    EXPECT_EQ(ReadFolder({}).FFilter.Mode(), fmOff);
    EXPECT_EQ(ReadFolder({"Filter=*.txt", "FilterMode=-1"}).FFilter.Mode(), fmInclude);
    // A refused mask leaves the match-all rule.
    d = ReadFolder({"Filter=[abc", "FilterMode=2"});
    EXPECT_EQ(d.FFilter.Filter(), "*");
    // A regular expression keeps its mode with the match-all text.
    d = ReadFolder({"Regular=1", "FilterMode=1"});
    // The match-all text depends on the kind of filter: "*" for masks, "." for regular
    // expressions.
    EXPECT_EQ(d.FFilter.Filter(), ".");
    EXPECT_EQ(d.FFilter.Mode(), fmInclude);
    // The unclosed bracket is no valid expression, so EFilter falls back to the match-all text as
    // well.
    EXPECT_EQ(ReadFolder({"ExtRegular=1", "ExtFilter=(", "ExtFilterMode=1"}).EFilter.Filter(), ".");

    // Both dates can be read here, so it is the unknown mode 9 alone that ends in tmAll.
    EXPECT_EQ(ReadFolder({"TimeMode=9", "DateFrom=2024-01-01", "DateTo=2024-01-02"}).TmPeriod.Mode, tmAll);
    d = ReadFolder({"TimeMode=3", "Days=5", "DateFrom=someday", "DateTo=2024-01-02", "UseCreationTime=1"});
    EXPECT_EQ(d.TmPeriod.Mode, tmAll); // an unreadable date switches the time filter off
    EXPECT_EQ(d.TmPeriod.Days, 5);     // and keeps the rest
    EXPECT_EQ(d.TmPeriod.TmRef, trCreate);
    EXPECT_EQ(d.TmPeriod.Dat2, Day(2024, 1, 2));
    d = ReadFolder({"TimeMode=4", "DateFrom=2024-01-01", "DateTo=2024-01-02"});
    EXPECT_EQ(d.TmPeriod.Mode, tmToday);
    EXPECT_EQ(FormatStoredTime(d.TmPeriod.DayTime), "06:00"); // DayTime missing

    d = ReadFolder({"BackupMode=1", "Include=a", "Exclude=iso,\"my ext\",iso"});
    EXPECT_EQ(d.InclMode, buExclude);
    // The quotes hold the blank inside one name, and the second iso is dropped, so "my ext" stands
    // at index 1.
    EXPECT_EQ(d.Exclude.Names(), QStringList({"iso", "my ext"}));
    EXPECT_EQ(d.Exclude.Data(1).Index, 1);

    // Types are one whatever their case: the first spelling stays.
    d = ReadFolder({"BackupMode=0", "Include=txt,TXT,Doc"});
    EXPECT_EQ(d.Include.Names(), QStringList({"txt", "Doc"}));
    EXPECT_EQ(d.Include.IndexOf("TXT"), 0);
    EXPECT_EQ(d.Include.IndexOf("doc"), 1);
    // Adding a type that is already there gives back its position, 1, instead of a new one.
    EXPECT_EQ(d.Include.Add("DOC"), 1);
    EXPECT_EQ(d.Include.IndexOf("iso"), -1);
}

// A time mode reads without the dates it does not use; a date it uses must
// be there and read.
TEST(ExtensionListTest, TimeModesAndTheirDates)
{
    // The rows show which dates a mode needs: DateFrom for 1, DateTo for 2, both for 3, none for 4
    // to 7. Missing and unreadable are not the same: mode 5 works without DateFrom, but
    // "DateFrom=someday" still turns it into tmAll.
    const struct
    {
        QStringList Lines;
        TTimeMode Mode;
    } Cases[] = {
        {{"TimeMode=5", "Days=3"}, tmLastDays},
        {{"TimeMode=6", "Days=3"}, tmPrevDays},
        {{"TimeMode=7"}, tmUpdate},
        {{"TimeMode=4", "DayTime=07:30"}, tmToday},
        {{"TimeMode=5", "Days=3", "DateTo=2024-01-02"}, tmLastDays},
        {{"TimeMode=5", "Days=3", "DateFrom=someday"}, tmAll},
        {{"TimeMode=1"}, tmAll},
        {{"TimeMode=1", "DateFrom=2024-01-01"}, tmNewer},
        {{"TimeMode=2"}, tmAll},
        {{"TimeMode=2", "DateTo=2024-01-02"}, tmOlder},
        {{"TimeMode=3", "DateFrom=2024-01-01"}, tmAll},
        {{"TimeMode=3", "DateFrom=2024-01-01", "DateTo=2024-01-02"}, tmSpan},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Lines.join(' ').toStdString());
        const TExtensionList d = ReadFolder(C.Lines);
        EXPECT_EQ(d.TmPeriod.Mode, C.Mode);
    }
    // The table compares modes alone, so the day count is checked here.
    EXPECT_EQ(ReadFolder({"TimeMode=5", "Days=3"}).TmPeriod.Days, 3);
}

TEST(ExtensionListTest, SubfoldersAreStoredRelativeAndQuoted)
{
    TExtensionList d(TTimePeriod{}, sdmNormal);
    d.VPath = "%documents%/src";
    d.SPath = "/data/src";
    // Given without the closing slash but looked up with it below: the list brings both spellings
    // to one entry.
    d.SubDirList.Add("/data/src/My Docs");
    d.SubDirList.Add("/data/src/gone/");         // no longer there: still stored
    d.SubDirList.Add("/data/src/cache/", true);  // added by a mask: not stored
    d.SubDirList.Add("/elsewhere/x/");           // outside: stored whole
    d.SubDirList.Add("/data/src/My Docs/", true); // a mask mark never clears a hand tag
    EXPECT_TRUE(d.SubDirList.IsMasked("/data/src/My Docs/"));

    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(QString(), true);
    // Takes the mask marks away but not the folders tagged by hand, so My Docs must still reach
    // the section. The cache folder is then marked by a mask again, to show that WriteSection
    // leaves it out.
    d.SubDirList.ClearMasks();
    d.SubDirList.Add("/data/src/cache/", true);
    d.WriteSection(ini, "Dir000");
    // What is stored is the part below SPath without its closing slash, in quotes when it has a
    // blank.
    EXPECT_EQ(ini.ReadString("Dir000", "SubDir000", {}), "\"My Docs\"");
    EXPECT_EQ(ini.ReadString("Dir000", "SubDir001", {}), "gone");
    EXPECT_EQ(ini.ReadString("Dir000", "SubDir002", {}), "/elsewhere/x");
    // Four different folders were added and three are stored; the masked cache takes no number, so
    // the entries stay consecutive.
    EXPECT_EQ(ini.ReadInteger("Dir000", "SubCount", 0), 3);
    // Source receives VPath with its placeholder, not the resolved SPath.
    EXPECT_EQ(ini.ReadString("Dir000", "Source", {}), "%documents%/src");

    TExtensionList r(TTimePeriod{}, sdmNormal);
    r.SPath = "/mnt/other/src"; // the folder moved: relative entries follow it
    r.ReadSection(ini, "Dir000");
    // The entry /elsewhere/x does not come back, as it lies outside the new SPath.
    EXPECT_EQ(r.SubDirList.Paths(), QStringList({"/mnt/other/src/My Docs/", "/mnt/other/src/gone/"}));
}

TEST(ExtensionListTest, WrittenSectionReadsBack)
{
    TExtensionList d(TTimePeriod{}, sdmNormal);
    d.SPath = "/data/src";
    d.FFilter.SetMode(fmExclude);
    d.FFilter.SetFilter("*.bak|*.tmp");
    d.TmPeriod.Mode = tmSpan;
    d.TmPeriod.Dat1 = Day(2024, 1, 1);
    d.TmPeriod.Dat2 = Day(2024, 3, 31);
    // 510 of 1440 minutes are 8.5 hours, stored as 08:30.
    d.TmPeriod.DayTime = 510 / 1440.0;
    d.SizeLimits = {szBetween, 1024, 1 << 30};
    // 0x94 is binary 10 01 01 00, so each legal pair value, 0, 1 and 2, makes the round trip.
    d.Attributes = DecodeAttributes(0x94);
    d.ICount = 7;
    // Needs more than 32 bits: both halves, 0x123 and 0x456789AB, must survive.
    d.IBytes = 0x123456789AB;
    // Lies above 2147483647, so reading it as a signed 32-bit number would show.
    d.SyncCount = 3000000000u;
    d.InclMode = buInclude;
    d.Include.Add("doc");
    d.Include.Add("txt");
    d.DirMask = {"cache", "#^tmp"};
    d.IncludeDirs = true;

    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(QString(), true);
    // A leftover key proves that WriteSection replaces the section instead of adding to it.
    ini.WriteString("Dir000", "Stale", "x");
    d.WriteSection(ini, "Dir000");
    EXPECT_FALSE(ini.ValueExists("Dir000", "Stale"));
    EXPECT_FALSE(ini.ValueExists("Dir000", "Exclude"));
    EXPECT_EQ(ini.ReadString("Dir000", "DayTime", {}), "08:30");
    EXPECT_EQ(ini.ReadString("Dir000", "DateFrom", {}), "2024-01-01");

    TExtensionList r(TTimePeriod{}, sdmNormal);
    r.SPath = d.SPath;
    r.ReadSection(ini, "Dir000");
    EXPECT_EQ(r.FFilter.Mode(), fmExclude);
    EXPECT_EQ(r.FFilter.Filter(), "*.bak|*.tmp");
    EXPECT_EQ(r.TmPeriod.Mode, tmSpan);
    EXPECT_EQ(r.TmPeriod.Dat1, d.TmPeriod.Dat1);
    EXPECT_EQ(r.TmPeriod.Dat2, d.TmPeriod.Dat2);
    // Compared in milliseconds because 510/1440 has no exact binary fraction and the value comes
    // back from the text 08:30.
    EXPECT_EQ(DateTimeToMSecs(r.TmPeriod.DayTime), DateTimeToMSecs(d.TmPeriod.DayTime));
    EXPECT_EQ(r.SizeLimits.Mode, szBetween);
    EXPECT_EQ(r.SizeLimits.MaxSize, 1 << 30);
    EXPECT_EQ(EncodeAttributes(r.Attributes), 0x94);
    EXPECT_EQ(r.ICount, 7);
    EXPECT_EQ(r.IBytes, 0x123456789AB);
    EXPECT_EQ(r.SyncCount, 3000000000u);
    EXPECT_EQ(r.InclMode, buInclude);
    EXPECT_EQ(r.Include.Names(), QStringList({"doc", "txt"}));
    EXPECT_EQ(r.DirMask, d.DirMask);
    EXPECT_TRUE(r.IncludeDirs);
}

TEST(ExtensionListTest, AttributePairs)
{
    // Every pair holds 0..2; 3 is no rule.
    EXPECT_EQ(EncodeAttributes(DecodeAttributes(38)), 38);
    // 0xFF puts the undefined value 3 into all four pairs, which then read as ignore.
    const TAttributes a = DecodeAttributes(0xFF);
    EXPECT_EQ(a.Archive, amIgnore);
    EXPECT_EQ(a.System, amIgnore);
    EXPECT_EQ(DecodeAttributes(0x80).System, amExclude);
}

TEST(ExtensionListTest, CopyFilterAssignAndClear)
{
    TExtensionList src(TTimePeriod{}, sdmNormal);
    src.InclMode = buInclude;
    // Add returns the index that Data takes. The counter is set so that copying it along would be
    // noticed.
    src.Include.Data(src.Include.Add("doc")).FileCount = 5;
    src.Include.Add("txt");
    src.Exclude.Add("iso");
    src.FFilter.SetMode(fmInclude);

    TExtensionList d(TTimePeriod{}, sdmFiles);
    d.FFilter.SetMode(fmInclude);
    // CopyFilter brings the mode and the included types over, but with their counters at 0. The
    // exclude list, not in use in include mode, stays behind, and FFilter ends up off although
    // both sides had it on include.
    d.CopyFilter(src);
    EXPECT_EQ(d.InclMode, buInclude);
    EXPECT_EQ(d.Include.Names(), QStringList({"doc", "txt"}));
    EXPECT_EQ(d.Include.Data(0).FileCount, 0);
    EXPECT_EQ(d.Include.Data(1).Index, 1);
    EXPECT_TRUE(d.Exclude.IsEmpty());
    EXPECT_EQ(d.FFilter.Mode(), fmOff);

    // Assign takes everything but keeps this folder's kind of name filter
    // and its section.
    d.SectionIndex = 4;
    src.VPath = "/a";
    src.Include.Data(0).FileCount = 9;
    d.Assign(src);
    EXPECT_EQ(d.VPath, "/a");
    EXPECT_EQ(d.Include.Data(0).FileCount, 9);
    // The list was made with sdmFiles, and Assign must not turn its name filter into the file
    // filter of src. A copy by construction has no kind of its own to keep and takes that of src.
    EXPECT_FALSE(d.FFilter.IsFileFilter());
    EXPECT_EQ(d.SectionIndex, 4);
    const TExtensionList copy(src); // CreateAssign
    EXPECT_TRUE(copy.FFilter.IsFileFilter());

    d.ICount = 3;
    // Reset sets the counters to zero and keeps the types; Clear also drops the types and goes
    // back to buExclude.
    d.Reset();
    EXPECT_EQ(d.Include.Data(0).FileCount, 0);
    EXPECT_EQ(d.Include.Count(), 2);
    EXPECT_EQ(d.ICount, 0);
    d.Clear();
    EXPECT_TRUE(d.Include.IsEmpty());
    EXPECT_EQ(d.InclMode, buExclude);
}

TEST(ExtensionListTest, FolderSectionNames)
{
    EXPECT_EQ(DirSectionName(0), "Dir000");
    EXPECT_EQ(DirSectionName(42), "Dir042");
    EXPECT_EQ(DirSectionName(1000), "Dir1000");
    // A name counts when "Dir", in any case, is followed by three digits, or by more without a
    // leading zero. This matches what DirSectionName makes, so 5 is "Dir005" and "Dir0005" is
    // refused. The Arabic-Indic row would pass a check that takes any Unicode digit.
    const struct {
        const char *Name;
        bool Folder;
    } cases[] = {
        {"Dir000", true},     {"dir005", true},      {"DIR999", true},      {"Dir1000", true},
        {"Dir12345", true},   {"Dir", false},        {"Dir00", false},      {"Dir0005", false},
        {"Dir01000", false},  {"Dir-01", false},     {"Dir 001", false},    {"Dir001 ", false},
        {"MyDir000", false},  {"Dirx00", false},     {"Dir\xd9\xa1\xd9\xa2\xd9\xa3", false}, // Arabic-Indic digits
        {"Dir99999999999", false}, // beyond the numbers a folder can have
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsDirSectionName(QString::fromUtf8(c.Name)), c.Folder) << c.Name;
}
