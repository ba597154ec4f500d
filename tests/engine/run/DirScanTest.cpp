/*
 * Runs the folder scan, the rescan and the text for a folder's selections on known input and
 * checks what they return or leave behind. A scan test writes a tree, sets filters or marks on
 * Entry, calls Scan and reads the type lists and counters the scan stored there. Types turns a
 * list into short strings, so one comparison covers names, file counts and bytes. Status is
 * installed as the progress sink, through which the cancel tests stop a scan from inside. The
 * description test needs no files.
 */
#include "engine/run/DirScan.h"

#include "core/fs/XlFileUtils.h"
#include "core/seams/StatusSink.h"
#include "core/settings/VxUtils.h"
#include "engine/run/DirDescription.h"
#include "tests/engine/BackupRunFixture.h"
#include "tests/engine/ByteNameTree.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vxtest;

// Presses Cancel once the scan has shown StopAfter folders.
class TCancellingStatus : public THeadlessStatusSink
{
public:
    void SetStatus(const QString &Value) override
    {
        THeadlessStatusSink::SetStatus(Value);
        // The count grows inside the scan's own status calls, so the stop arrives in the middle of
        // a scan.
        if (++Shown >= StopAfter)
            SetStopped(true);
    }
    int StopAfter = 1 << 30;
    int Shown = 0;
};

class DirScan : public BackupRunTest
{
protected:
    void SetUp() override
    {
        BackupRunTest::SetUp();
        // The sink is a plain pointer to a member of this fixture, so TearDown has to take it back
        // before the object goes away.
        SetStatusSink(&Status);
        Entry.SPath = Path("src");
    }
    void TearDown() override
    {
        SetStatusSink(nullptr);
        BackupRunTest::TearDown();
    }
    bool Scan(bool ShowStatus = false) { return ScanDirectory(Task, Entry, ShowStatus); }
    // "TYPE:files:bytes" of each type of a list, in list order.
    static QStringList Types(const TExtTypeList &List)
    {
        QStringList out;
        for (int i = 0; i < List.Count(); ++i) {
            const TExtListData &d = List.Data(i);
            EXPECT_EQ(d.Index, i) << List.Name(i).toStdString();
            out.append(QStringLiteral("%1:%2:%3").arg(List.Name(i)).arg(d.FileCount).arg(d.SizeCount));
        }
        // Sorting makes the result independent of the order in which the disk returns the files.
        // Expected lists are therefore written sorted, with <ohne> before the letters.
        out.sort();
        return out;
    }

    TCancellingStatus Status;
};

TEST_F(DirScan, TypesIgnoreTheCaseOfExtensionsAndNameFilesWithoutOne)
{
    Write("src/a.txt", "12345");
    Write("src/sub/b.TXT", "123");
    Write("src/README", "1");
    ASSERT_TRUE(Scan());
    EXPECT_EQ(Types(Entry.Include), QStringList({"<ohne>:1:1", "TXT:2:8"}));
    EXPECT_TRUE(Entry.Exclude.IsEmpty());
    EXPECT_EQ(Entry.TCount, 3);
    EXPECT_EQ(Entry.ICount, 3);
    EXPECT_EQ(Entry.IBytes, 9);
    EXPECT_EQ(Entry.ECount, 0);
}

TEST_F(DirScan, NewTypesGoToTheListThatIsNotTheChoice)
{
    Write("src/a.txt", "12");
    Write("src/b.doc", "123");
    Write("src/c.log", "1");
    // DOC is in neither list beforehand. In the first case it joins Include, giving 2 + 3 = 5
    // bytes there; in the second it joins LOG in Exclude, giving 3 + 1 = 4.
    struct Case
    {
        TIncludeMode Mode;
        QStringList Include, Exclude;
        std::int64_t IBytes, EBytes;
    };
    // "All except" LOG (chosen), "Only these" TXT (chosen).
    const Case cases[] = {
        {buExclude, {"DOC:1:3", "TXT:1:2"}, {"LOG:1:1"}, 5, 1},
        {buInclude, {"TXT:1:2"}, {"DOC:1:3", "LOG:1:1"}, 2, 4},
    };
    for (const Case &c : cases) {
        Entry.Clear();
        Entry.InclMode = c.Mode;
        (c.Mode == buExclude ? Entry.Exclude : Entry.Include).Add(c.Mode == buExclude ? "LOG" : "TXT");
        ASSERT_TRUE(Scan());
        EXPECT_EQ(Types(Entry.Include), c.Include) << c.Mode;
        EXPECT_EQ(Types(Entry.Exclude), c.Exclude) << c.Mode;
        EXPECT_EQ(Entry.IBytes, c.IBytes) << c.Mode;
        EXPECT_EQ(Entry.EBytes, c.EBytes) << c.Mode;
    }
}

TEST_F(DirScan, AFileOutsideTheFiltersAddsItsTypeButNoCounts)
{
    Write("src/small.txt", "1");
    Write("src/big.dat", QByteArray(100, 'x'));
    // big.dat has 100 bytes and is not smaller than 50. It still counts in TCount and makes its
    // type known, so DAT appears with zero files.
    Entry.SizeLimits = {szSmaller, 0, 50};
    ASSERT_TRUE(Scan());
    EXPECT_EQ(Types(Entry.Include), QStringList({"DAT:0:0", "TXT:1:1"}));
    EXPECT_EQ(Entry.TCount, 2);
    EXPECT_EQ(Entry.ICount, 1);
}

TEST_F(DirScan, AnArchiveBitFilterCountsByTheFilesBit)
{
    if (!HasUserXattrs())
        GTEST_SKIP() << "no user extended attributes here";
    // The bit is read only for such a filter; without one, every file counts.
    Write("src/new.txt", "12");
    Write("src/saved.txt", "123");
    // Clears the archive bit of saved.txt only. new.txt, whose attributes are left alone, counts
    // as having the bit, so amInclude finds its 2 bytes and amExclude the 3 of saved.txt.
    ASSERT_EQ(XlFileSetAttr(Path("src/saved.txt"), faNormal), 0);
    struct Case
    {
        TAttrMode Archive;
        int Count;
        std::int64_t Bytes;
    };
    const Case cases[] = {{amIgnore, 2, 5}, {amInclude, 1, 2}, {amExclude, 1, 3}};
    for (const Case &c : cases) {
        Entry.Clear();
        Entry.Attributes.Archive = c.Archive;
        ASSERT_TRUE(Scan());
        EXPECT_EQ(Entry.ICount, c.Count) << c.Archive;
        EXPECT_EQ(Entry.IBytes, c.Bytes) << c.Archive;
    }
}

TEST_F(DirScan, ATypeFilterAloneDecidesAndRebuildsTheLists)
{
    Write("src/a.txt", "12");
    Write("src/b.doc", "123");
    // The scan has to drop this mode and the OLD type. T* sends TXT to Include and DOC to Exclude,
    // and the mode comes back as buExclude, under which the types in Exclude are the chosen ones.
    Entry.InclMode = buInclude;
    Entry.Include.Add("OLD");
    Entry.EFilter.SetMode(fmInclude);
    Entry.EFilter.SetFilter("T*");
    ASSERT_TRUE(Scan());
    EXPECT_EQ(Entry.InclMode, buExclude);
    EXPECT_EQ(Types(Entry.Include), QStringList({"TXT:1:2"}));
    EXPECT_EQ(Types(Entry.Exclude), QStringList({"DOC:1:3"}));
}

TEST_F(DirScan, SubfolderMarks)
{
    Write("src/top.txt");
    Write("src/tagged/a.txt");
    Write("src/tagged/deep/b.txt");
    Write("src/other/c.txt");
    struct Case
    {
        const char *Name;
        bool IncludeDirs;
        QStringList Marked;
        int Files;
    };
    // A mark covers the whole branch: src/tagged/ stands for a.txt and deep/b.txt. Leaving it out
    // keeps top.txt and other/c.txt. With IncludeDirs set and no mark nothing is left, not even
    // the file directly in src.
    const Case cases[] = {
        {"all except tagged", false, {"src/tagged/"}, 2},
        {"tagged only", true, {"src/tagged/"}, 2},
        {"tagged only, none tagged", true, {}, 0},
        {"all", false, {}, 4},
    };
    for (const Case &c : cases) {
        Entry.Clear();
        Entry.SubDirList.Clear();
        Entry.IncludeDirs = c.IncludeDirs;
        for (const QString &m : c.Marked)
            Entry.SubDirList.Add(Path(m));
        ASSERT_TRUE(Scan()) << c.Name;
        EXPECT_EQ(Entry.ICount, c.Files) << c.Name;
    }
}

TEST_F(DirScan, LinksBackToAnEnteredFolderAreNotFollowed)
{
    Write("src/a.txt");
    Write("elsewhere/b.txt");
    MkDir("src/sub");
    Link(Path("src"), "src/sub/up");
    Link(Path("src/sub"), "src/sub/self");
    Link(Path("elsewhere"), "src/out");
    // up and self lead back to folders the scan is already in, while out leads to a new one.
    // Following links thus finds a.txt and elsewhere/b.txt; otherwise only a.txt remains.
    Task.UseJunctions = true;
    ASSERT_TRUE(Scan());
    EXPECT_EQ(Entry.ICount, 2);
    Task.UseJunctions = false;
    ASSERT_TRUE(Scan());
    EXPECT_EQ(Entry.ICount, 1);
}

TEST_F(DirScan, TwoLinksPointingAtEachOtherEnd)
{
    Write("one/a.txt");
    Write("two/b.txt");
    Link(Path("two"), "one/to-two");
    Link(Path("one"), "two/to-one");
    // Starting in one, the scan reaches two through to-two. to-one would lead back to the start,
    // so the scan has to end there with both files counted once.
    Entry.SPath = Path("one");
    Task.UseJunctions = true;
    ASSERT_TRUE(Scan());
    EXPECT_EQ(Entry.ICount, 2);
}

TEST_F(DirScan, CancelOrAMissingFolderLeavesThePreviousState)
{
    Write("src/a.txt", "12");
    Write("src/sub/b.doc", "123");
    ASSERT_TRUE(Scan());
    const QStringList before = Types(Entry.Include);
    // A file of a new type makes the second scan differ from the first, so unchanged lists show
    // that a cancelled scan stores none of its partial result.
    Write("src/sub/c.new");
    Status.StopAfter = 2;
    EXPECT_FALSE(Scan(true));
    EXPECT_EQ(Types(Entry.Include), before);
    EXPECT_EQ(Entry.ICount, 2);
    EXPECT_FALSE(Status.Visible());

    Entry.SPath = Path("missing");
    EXPECT_FALSE(Scan());
    EXPECT_EQ(Types(Entry.Include), before);
}

// Odd entries never stop the scan: names with a line break or bytes that are
// no UTF-8 are counted; a FIFO is left out without being opened (an open
// would block), as the run never copies one; an unreadable folder is skipped.
TEST_F(DirScan, OddEntriesAreCountedAndUnreadableFoldersSkipped)
{
    if (RanAsUnprivilegedUser())
        return;
    Write("src/a.txt", "12");
    Write("src/locked/hidden.doc", "123");
    // The names are passed to the system as raw bytes, because 0xFF cannot occur in UTF-8 and
    // would not survive a conversion through QString.
    const QByteArray Src = QFile::encodeName(Path("src"));
    WriteRaw(Src + "/two\nlines.txt", "1");
    WriteRaw(Src + "/bad \xFF.bin", "1234");
    ASSERT_EQ(::mkfifo((Src + "/pipe.fifo").constData(), 0600), 0);
    ASSERT_EQ(::chmod((Src + "/locked").constData(), 0), 0);
    // The result is kept rather than asserted at once: a failed ASSERT returns from the test and
    // would leave the folder locked.
    const bool Done = Scan();
    ::chmod((Src + "/locked").constData(), S_IRWXU);
    ASSERT_TRUE(Done);
    // TXT is a.txt with 2 bytes plus the name with the line break with 1. Neither DOC nor FIFO may
    // appear.
    EXPECT_EQ(Types(Entry.Include), QStringList({"BIN:1:4", "TXT:2:3"}));
}

// A tree of 100,000 files: the scan lets events through while it works, and
// Cancel stops it with the lists as they were.
TEST_F(DirScan, AHundredThousandFilesStayResponsiveAndCancel)
{
    const QByteArray Src = QFile::encodeName(Path("src"));
    ASSERT_TRUE(QDir().mkpath(Path("src")));
    constexpr int Folders = 100, PerFolder = 1000;
    for (int d = 0; d < Folders; ++d) {
        const QByteArray Dir = Src + "/d" + QByteArray::number(d);
        ASSERT_EQ(::mkdir(Dir.constData(), 0755), 0);
        for (int f = 0; f < PerFolder; ++f) {
            const int Fd = ::open((Dir + "/f" + QByteArray::number(f) + ".dat").constData(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(Fd, 0);
            ::close(Fd);
        }
    }
    int Ticks = 0;
    QTimer Tick;
    QObject::connect(&Tick, &QTimer::timeout, [&] { ++Ticks; });
    // A timer of interval 0 fires whenever events are processed. Ticks can rise only if the scan
    // lets the event loop run, as nothing else here does.
    Tick.start(0);
    ASSERT_TRUE(Scan(true));
    EXPECT_GT(Ticks, 0);
    EXPECT_EQ(Types(Entry.Include), QStringList({"DAT:100000:0"}));
    EXPECT_EQ(Entry.ICount, Folders * PerFolder);

    Write("src/new.txt");
    // Shown still holds the calls of the first scan, which would bring the stop too early. From 0
    // it comes at the 50th call.
    Status.Shown = 0;
    Status.StopAfter = Folders / 2;
    EXPECT_FALSE(Scan(true));
    EXPECT_EQ(Types(Entry.Include), QStringList({"DAT:100000:0"}));
}

TEST_F(DirScan, TheStatusShowsWhatWasFound)
{
    Write("src/a.txt", "12");
    ASSERT_TRUE(Scan(true));
    const auto records = Status.Records();
    ASSERT_FALSE(records.isEmpty());
    EXPECT_EQ(records.last().Text, "Found: 1 file totaling " + SizeToStr(2));
}

TEST_F(DirScan, RescanTakesMarkedFoldersAndWithAllTheSelectedOnes)
{
    Write("src/a.txt");
    Task.DirList.clear();
    for (int i = 0; i < 3; ++i) {
        auto e = std::make_unique<TExtensionList>(TTimePeriod(), sdmNormal);
        e->SPath = Path("src");
        e->SyncCount = 7;
        // Entries 0 and 2 are selected but not marked, entry 1 is the reverse, so each rescan
        // shows which of the two flags it follows.
        e->Selected = i != 1;
        e->DoUpdate = i == 1;
        Task.DirList.push_back(std::move(e));
    }
    RescanDirs(Task, false, false);
    EXPECT_EQ(Task.DirList[0]->ICount, 0);
    EXPECT_EQ(Task.DirList[1]->ICount, 1);
    EXPECT_EQ(Task.DirList[1]->SyncCount, 0u);
    EXPECT_FALSE(Task.DirList[1]->DoUpdate);
    RescanDirs(Task, true, false);
    EXPECT_EQ(Task.DirList[0]->ICount, 1);
    EXPECT_EQ(Task.DirList[2]->ICount, 1);
    EXPECT_EQ(Task.DirList[2]->SyncCount, 0u);

    // The first failure ends the rescan.
    Task.DirList[0]->SPath = Path("missing");
    // Entry 0 fails on its missing folder and keeps its mark. Entry 2 could be scanned but keeps
    // its mark too, which shows that it was not reached.
    Task.DirList[0]->DoUpdate = true;
    Task.DirList[2]->DoUpdate = true;
    RescanDirs(Task, false, false);
    EXPECT_TRUE(Task.DirList[0]->DoUpdate);
    EXPECT_TRUE(Task.DirList[2]->DoUpdate);
}

// ---- Description of a folder's selections ----

TEST(DirDescription, SelectionsInOrder)
{
    const auto fresh = [] { return TExtensionList(TTimePeriod(), sdmNormal); };
    struct Case
    {
        const char *Name;
        std::function<void(TExtensionList &)> Set;
        bool Short;
        QString Text;
    };
    // The parts have a fixed order: folder mode or number of marks, then one bracket for time,
    // name, attributes and size, then [E] or [I] for the types. The number has a plus for tagged
    // only and a minus for all except tagged. Times are fractions of a day, so 8.5 / 24 reads
    // 08:30.
    const Case cases[] = {
        {"nothing", [](TExtensionList &) {}, false, " [all]"},
        {"excluded types", [](TExtensionList &l) { l.Exclude.Add("TMP"); }, false, " [all] [E]"},
        {"tagged only with two, last 7 days, only these",
         [](TExtensionList &l) {
             l.IncludeDirs = true;
             l.SubDirList.Add("/s/a/");
             l.SubDirList.Add("/s/b/");
             l.TmPeriod.Mode = tmLastDays;
             l.TmPeriod.Days = 7;
             l.InclMode = buInclude;
         },
         false, " [+2] [not older than 7 days] [I]"},
        {"one day", [](TExtensionList &l) { l.TmPeriod = {tmPrevDays, trModify, 1, 0, 0, 0}; }, false,
         " [older than 1 day]"},
        {"all except tagged", [](TExtensionList &l) { l.SubDirList.Add("/s/a/"); }, false, " [-1] [all]"},
        {"tagged only, none", [](TExtensionList &l) { l.IncludeDirs = true; }, false, " [+0] [all]"},
        {"today from, by creation",
         [](TExtensionList &l) { l.TmPeriod = {tmToday, trCreate, 0, 8.5 / 24, 0, 0}; }, false,
         " [today from 08:30[C]]"},
        {"name filter without time",
         [](TExtensionList &l) {
             l.FFilter.SetMode(fmInclude);
             l.FFilter.SetFilter("*.doc");
         },
         false, " [only *.doc]"},
        {"name filter after time",
         [](TExtensionList &l) {
             l.TmPeriod.Mode = tmUpdate;
             l.FFilter.SetMode(fmExclude);
             l.FFilter.SetRegular(true);
             l.FFilter.SetFilter("^tmp");
         },
         false, " [U, all except R:^tmp]"},
        {"long filter in the list",
         [](TExtensionList &l) {
             // The filter has 30 characters. The short form keeps the first 25, up to y, and puts
             // two dots for the rest.
             l.FFilter.SetMode(fmInclude);
             l.FFilter.SetFilter("abcdefghijklmnopqrstuvwxyz1234");
         },
         true, " [only abcdefghijklmnopqrstuvwxy..]"},
        {"files mode in the log",
         [](TExtensionList &l) {
             // In this mode the dots follow even a short name, and without the short form.
             l.SubDirMode = sdmFiles;
             l.FFilter.SetMode(fmInclude);
             l.FFilter.SetFilter("a.txt");
         },
         false, " [F] [only a.txt..]"},
        {"attributes and size",
         [](TExtensionList &l) {
             l.Attributes.Archive = amInclude;
             l.Attributes.Hidden = amExclude;
             l.SizeLimits = {szLarger, 1000, 0};
         },
         false, " [all [+a-h] >" + SizeToStr(1000) + "]"},
        {"attributes only", [](TExtensionList &l) { l.Attributes.System = amExclude; }, false, " [all [-s]]"},
        {"portable", [](TExtensionList &l) { l.SubDirMode = sdmPortable; }, false, " [P] [all]"},
    };
    for (const Case &c : cases) {
        TExtensionList l = fresh();
        c.Set(l);
        EXPECT_EQ(GetDirFilterText(l, c.Short), c.Text) << c.Name;
    }
}

} // namespace
