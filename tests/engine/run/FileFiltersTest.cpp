/*
 * Checks which files a backup run takes, first filter by filter and then through the preview of a
 * folder tree. The filter tests build file records in memory and pass them to MatchesFileFilters,
 * or call the static type and attribute checks directly, so they need no files on disk.
 * PreviewScan adds a real tree and compares the lines, file count and bytes that
 * CollectPreviewFiles gathers. The run is made in SetUp, and the tests then change the filters on
 * the shared Entry between checks.
 */
#include "tests/engine/BackupRunFixture.h"

#include <QDateTime>

namespace {

using namespace vxtest;

// The parts are taken as UTC, so the local time zone cannot move a date over the edge of a period.
TDateTime Date(int Y, int M, int D, int H = 0, int N = 0)
{
    TDateTime t = 0;
    TryQDateTimeToDateTime(QDateTime(QDate(Y, M, D), QTime(H, N), Qt::UTC), t);
    return t;
}

class FileFilters : public BackupRunTest
{
protected:
    void SetUp() override
    {
        BackupRunTest::SetUp();
        NewRun();
    }
    TFileInfo File(const QString &Name, std::int64_t Size = 100, std::uint32_t Attr = faArchive,
                   TDateTime Modified = 45000, TDateTime Created = 45000)
    {
        TFileInfo i;
        i.Name = Name;
        i.Size = Size;
        i.Attr = Attr;
        i.DateTime = Modified;
        i.CreationTime = Created;
        return i;
    }
    bool Matches(const TFileInfo &Info) { return Run->MatchesFileFilters(Info, Entry); }
};

TEST_F(FileFilters, FileTypes)
{
    struct
    {
        TIncludeMode Mode;
        QString List;
        QString Name;
        bool Taken;
        QString Ext;
    } cases[] = {
        {buInclude, "TXT,DOC", "a.txt", true, "TXT"},   {buInclude, "TXT", "a.TxT", true, "TXT"},
        {buInclude, "TXT", "b.doc", false, "DOC"},      {buInclude, "<ohne>", "README", true, "<ohne>"},
        {buInclude, "TXT", "README", false, "<ohne>"},  {buExclude, "TMP", "x.tmp", false, "TMP"},
        {buExclude, "TMP", "x.txt", true, "TXT"},       {buExclude, "<ohne>", "Makefile", false, "<ohne>"},
        {buExclude, "", "Makefile", true, "<ohne>"},    {buInclude, "GZ", "a.tar.gz", true, "GZ"},
    };
    for (const auto &c : cases) {
        Entry.InclMode = c.Mode;
        (c.Mode == buInclude ? Entry.Include : Entry.Exclude).SetCommaText(c.List);
        QString ext;
        EXPECT_EQ(TBackupRun::MatchesFileType(c.Name, Entry, ext), c.Taken) << c.Name.toStdString();
        // The type is filled in for refused files too, in upper case and from the last dot:
        // a.tar.gz gives GZ, README gives <ohne>.
        EXPECT_EQ(ext, c.Ext);
        // Both lists are emptied, since the next case may use the other mode and fills only the
        // list of its own mode.
        Entry.Include.Clear();
        Entry.Exclude.Clear();
    }
}

TEST_F(FileFilters, Attributes)
{
    // Every attribute that is not ignored has to agree. Read-only and archive together fail on the
    // excluded archive bit, although the wanted read-only bit is there.
    struct
    {
        TAttrMode Archive, ReadOnly, Hidden;
        std::uint32_t Attr;
        bool Taken;
    } cases[] = {
        {amIgnore, amIgnore, amIgnore, faReadOnly, true},
        {amInclude, amIgnore, amIgnore, faReadOnly, false},
        {amInclude, amIgnore, amIgnore, faArchive, true},
        {amExclude, amInclude, amIgnore, faReadOnly, true},
        {amExclude, amInclude, amIgnore, faReadOnly | faArchive, false},
        {amIgnore, amIgnore, amExclude, faHidden | faArchive, false},
        {amIgnore, amIgnore, amInclude, faHidden, true},
    };
    for (const auto &c : cases) {
        TAttributes a;
        a.Archive = c.Archive;
        a.ReadOnly = c.ReadOnly;
        a.Hidden = c.Hidden;
        EXPECT_EQ(TBackupRun::MatchesAttributes(a, c.Attr), c.Taken) << c.Attr;
    }
}

TEST_F(FileFilters, Sizes)
{
    // szBetween includes both ends, while szSmaller and szLarger leave out the limit itself, so
    // 1000 passes only the first. szAll ignores the limits: size 0 passes with 5 and 5.
    struct
    {
        TSizeMode Mode;
        std::int64_t Min, Max, Size;
        bool Taken;
    } cases[] = {
        {szBetween, 1000, 1000, 1000, true}, {szBetween, 1000, 1000, 999, false}, {szBetween, 1000, 1000, 1001, false},
        {szSmaller, 0, 1000, 1000, false},   {szSmaller, 0, 1000, 999, true},     {szLarger, 1000, 0, 1000, false},
        {szLarger, 1000, 0, 1001, true},     {szAll, 5, 5, 0, true},
    };
    for (const auto &c : cases) {
        Entry.SizeLimits = {c.Mode, c.Min, c.Max};
        EXPECT_EQ(Matches(File("f", c.Size)), c.Taken) << c.Mode << " " << c.Size;
    }
}

TEST_F(FileFilters, TimesAndTheCommandLinePeriod)
{
    Entry.TmPeriod.Mode = tmSpan;
    Entry.TmPeriod.Dat1 = Date(2024, 1, 1);
    // The end date counts as a whole day: 31 January 23:59 is inside, 1 February 00:00 is outside.
    Entry.TmPeriod.Dat2 = Date(2024, 1, 31);
    EXPECT_TRUE(Matches(File("f", 1, faArchive, Date(2024, 1, 31, 23, 59))));
    EXPECT_FALSE(Matches(File("f", 1, faArchive, Date(2024, 2, 1))));
    EXPECT_FALSE(Matches(File("f", 1, faArchive, Date(2023, 12, 31, 23, 59))));

    // Either time is enough with both references.
    Entry.TmPeriod.TmRef = trBoth;
    EXPECT_TRUE(Matches(File("f", 1, faArchive, Date(2020, 1, 1), Date(2024, 1, 10))));
    Entry.TmPeriod.TmRef = trModify;
    EXPECT_FALSE(Matches(File("f", 1, faArchive, Date(2020, 1, 1), Date(2024, 1, 10))));

    // A period of the command line replaces the folder's; an invalid one
    // takes nothing.
    Task.CmdTmPeriod.Mode = tmAll;
    EXPECT_TRUE(Matches(File("f", 1, faArchive, Date(2020, 1, 1))));
    Task.CmdTmPeriod.Mode = tmError;
    // This date lies inside the folder's own span, so the refusal comes from the command line's
    // period.
    EXPECT_FALSE(Matches(File("f", 1, faArchive, Date(2024, 1, 10))));
}

TEST_F(FileFilters, NameFilterComesFirst)
{
    Entry.FFilter.SetMode(fmExclude);
    Entry.FFilter.SetFilter("*.bak");
    EXPECT_FALSE(Matches(File("x.BAK")));
    EXPECT_TRUE(Matches(File("x.txt")));
}

class PreviewScan : public FileFilters
{
protected:
    void SetUp() override
    {
        FileFilters::SetUp();
        Write("src/top.txt", "12345");
        Write("src/top.tmp", "1");
        Write("src/a/x.txt", "123");
        Write("src/a/tagged/y.txt", "1234");
        Write("src/b/z.txt", "12");
        Entry.InclMode = buExclude;
        Entry.Exclude.SetCommaText("TMP");
    }
    QStringList Preview(bool Excluded, std::int64_t &Size, int &Count)
    {
        QList<TPreviewLine> lines;
        Size = 0;
        Count = 0;
        Run->CollectPreviewFiles(Path("src"), QString(), Entry, lines, Size, Count, false, false, Excluded, false,
                                 QStringList());
        QStringList texts;
        for (const TPreviewLine &l : lines) {
            // Only the part before the first bar is compared. File lines begin with a space and
            // stay bare; folder lines get their file count, as in "*./b/ 1".
            const QString name = l.Text.section('|', 0, 0);
            texts.append(l.Text.startsWith(' ') ? name : name + QStringLiteral(" %1").arg(l.Count));
        }
        return texts;
    }
};

TEST_F(PreviewScan, AllExceptTaggedListsTaggedFoldersWithoutFilesInTheExcludedPreview)
{
    Entry.SubDirList.Add(Path("src/a/"));
    std::int64_t size;
    int count;
    QStringList lines = Preview(false, size, count);
    lines.sort();
    // The marked folder a is shown with # and no files, and tagged below it is not listed. top.txt
    // and z.txt give 5 + 2 = 7 bytes.
    EXPECT_EQ(lines, QStringList({" top.txt", " z.txt", "#./a/ 0", "*./ 1", "*./b/ 1"}));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(size, 7);

    lines = Preview(true, size, count);
    lines.sort();
    // Here the folder below the mark is listed too, but x.txt and y.txt are not. The one file
    // shown is top.tmp, refused by its type.
    EXPECT_EQ(lines, QStringList({" top.tmp", "#./a/ 0", "#./a/tagged/ 0", "*./ 1", "*./b/ 0"}));
    EXPECT_EQ(count, 1);
}

TEST_F(PreviewScan, TaggedOnlyFindsTaggedFoldersBelowUntaggedOnes)
{
    Entry.IncludeDirs = true;
    Entry.SubDirList.Add(Path("src/a/tagged/"));
    std::int64_t size;
    int count;
    QStringList lines = Preview(false, size, count);
    lines.sort();
    // The scan has to pass through src and a, which are not marked, to reach tagged. They appear
    // with # and 0, and their own files stay out.
    EXPECT_EQ(lines, QStringList({" y.txt", "#./ 0", "#./a/ 0", "#./b/ 0", "*./a/tagged/ 1"}));
    EXPECT_EQ(size, 4);
}

} // namespace
