/*
 * Tests backup copies from the naming functions up to whole runs of TBackupThread on real files.
 * The fixture's Run starts a thread on files below src, processes events until it has ended, and
 * gathers its message and retry signals. The tests then compare those lists with the files found
 * below dest. Failures are provoked through the hooks in the thread's Ops, which must be set
 * before the start, or by a destination too small for the file. Successive runs in a test build on
 * the copies the earlier ones left, so their order matters.
 */
#include "watchdog/BackupThread.h"

#include "core/fs/XlFileUtils.h"
#include "core/text/NameBytes.h"
#include "tests/watchdog/WatchdogFixture.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QSignalSpy>

#include <cstdio>

#include <sys/mount.h>

using namespace vxtest;

namespace {

TEST(BackupNames, VersionsSuffixesAndPlaces)
{
    // The version number goes before the extension and the compression suffix after it; a name
    // without an extension gets both at its end.
    EXPECT_EQ(VersionFileName("/d/report.txt", 1, ".gz"), "/d/report.bak-1.txt.gz");
    EXPECT_EQ(VersionFileName("/d/report.txt", 3, ""), "/d/report.bak-3.txt");
    EXPECT_EQ(VersionFileName("/d/Makefile", 2, ".zip"), "/d/Makefile.bak-2.zip");

    TMatchList noComp;
    noComp.SetCommaText("jpg,zip");
    // For a listed type, method 1 adds no suffix while method 2 still makes a .zip; method 0 never
    // adds one here. The list ignores case, so "jpg" also matches .JPG.
    EXPECT_EQ(CompressionSuffix("a/b.txt", 1, noComp), ".gz");
    EXPECT_EQ(CompressionSuffix("a/b.JPG", 1, noComp), "");
    EXPECT_EQ(CompressionSuffix("a/b.jpg", 2, noComp), ".zip");
    EXPECT_EQ(CompressionSuffix("a/b.txt", 0, noComp), "");

    // Both methods keep the full source path below the destination.
    EXPECT_EQ(CopyDestFile("/bak/", "", "/home/u/docs", "a/b.txt"), "/bak/home/u/docs/a/b.txt");
    // The second argument, empty above, makes no difference to the place.
    EXPECT_EQ(CopyDestFile("/bak/", "Drv?", "/home/u/docs", "b.txt"), "/bak/home/u/docs/b.txt");
}

class BackupThreadTest : public WatchdogTest
{
protected:
    // Grows over all runs of a test, so with one file a run Lines[1] belongs to the second run.
    QStringList Lines;
    QStringList Retried;

    // Runs a copy of Files from src to dest and waits for its end.
    void Run(const QStringList &Files, int Compress, int Retain, const QString &NoComp = QString(),
             const std::function<void(TBackupFileOps &)> &Script = {})
    {
        // The 7 is the number that appears as "07" in the message lines.
        TBackupThread t(7, Path("dest/"), Path("src"), QString(), NoComp, Files, Compress, Retain);
        if (Script)
            Script(t.Ops);
        // Without a receiver object the lambda runs in whichever thread emits the signal; the
        // tests read the lists after Run has returned.
        QObject::connect(&t, &TBackupThread::message, [this](const QString &L) { Lines << L; });
        QObject::connect(&t, &TBackupThread::retry, [this](int, const QString &F) { Retried << F; });
        t.Start();
        // After 60 seconds the loop gives up and the check below fails instead of waiting forever.
        QDeadlineTimer deadline(60000);
        while (!t.Ended() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(t.Ended());
        // The thread is joined before t goes out of scope; events it posted to this thread late
        // are delivered afterwards.
        t.wait();
        QCoreApplication::sendPostedEvents();
    }
    // The full source path is repeated below dest: with /t/src as the source, "f.txt" is expected
    // at /t/dest/t/src/f.txt.
    QString Dest(const QString &Rel) const { return Path("dest") + Path("src") + "/" + Rel; }
    QStringList DestFiles() const
    {
        // Hidden files are included so that leftovers show up too. Names are cut to the part after
        // the copied source folder and sorted, because the iterator promises no order.
        QStringList all;
        QDirIterator it(Path("dest"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            all << it.next().mid(Dest("").size());
        all.sort();
        return all;
    }
};

TEST_F(BackupThreadTest, VersionsAreShiftedAndCounted)
{
    Write("src/report.txt", "one");
    Run({"report.txt"}, 0, 2);
    ASSERT_EQ(Lines.size(), 1);
    // The first copy has no older version, so the line ends with the folder and carries no "(+n)".
    EXPECT_TRUE(Lines[0].endsWith(" - 07: " + Path("src/report.txt") + " => " + Path("dest") + Path("src")))
        << Lines[0].toStdString();
    EXPECT_EQ(DestFiles(), QStringList{"report.txt"});

    Write("src/report.txt", "two");
    Run({"report.txt"}, 0, 2);
    EXPECT_TRUE(Lines[1].endsWith(" (+1)")) << Lines[1].toStdString();
    EXPECT_EQ(DestFiles(), QStringList({"report.bak-1.txt", "report.txt"}));

    Write("src/report.txt", "three");
    Run({"report.txt"}, 0, 2);
    EXPECT_TRUE(Lines[2].endsWith(" (+2)")) << Lines[2].toStdString();
    Write("src/report.txt", "four");
    Run({"report.txt"}, 0, 2);
    // Three older states exist by now but only two are kept, so the count stays at 2 and "one" has
    // dropped out.
    EXPECT_TRUE(Lines[3].endsWith(" (+2)")) << Lines[3].toStdString();
    EXPECT_EQ(DestFiles(), QStringList({"report.bak-1.txt", "report.bak-2.txt", "report.txt"}));
    EXPECT_EQ(ReadFile(Dest("report.txt")), "four");
    EXPECT_EQ(ReadFile(Dest("report.bak-1.txt")), "three");
    EXPECT_EQ(ReadFile(Dest("report.bak-2.txt")), "two");
}

TEST_F(BackupThreadTest, CompressedFormsCheckedByOutsideTools)
{
    // Hex digits carry 4 bits in each 8-bit character, so the text shrinks when deflated; the raw
    // random bytes would hardly do so.
    const QByteArray text = RandomBytes(300000, 3).toHex();
    Write("src/a.txt", text);
    Write("src/p.jpg", text);
    Run({"a.txt", "p.jpg"}, 1, 0, "jpg");
    EXPECT_EQ(DestFiles(), QStringList({"a.txt.gz", "p.jpg"}));
    // Outside tools read the archives, so a mistake shared by the program's own writer and reader
    // could not hide.
    EXPECT_EQ(RunTool("gzip", {"-t", Dest("a.txt.gz")}).ExitCode, 0);
    EXPECT_EQ(RunTool("gzip", {"-dc", Dest("a.txt.gz")}).Output, text);
    EXPECT_EQ(ReadFile(Dest("p.jpg")), text);

    Run({"a.txt", "p.jpg"}, 2, 1, "jpg");
    EXPECT_EQ(RunTool("unzip", {"-t", Dest("a.txt.zip")}).ExitCode, 0);
    EXPECT_EQ(RunTool("unzip", {"-t", Dest("p.jpg.zip")}).ExitCode, 0);
    EXPECT_EQ(RunTool("unzip", {"-p", Dest("p.jpg.zip")}).Output, text);
    // Stored, not deflated, for a type of the list.
    EXPECT_TRUE(RunTool("unzip", {"-v", Dest("p.jpg.zip")}).Output.contains("Stored"));
    EXPECT_TRUE(RunTool("unzip", {"-v", Dest("a.txt.zip")}).Output.contains("Defl"));
}

TEST_F(BackupThreadTest, AFailedRenameKeepsTheOldCopy)
{
    // A result other than 0 means failure, and the hook leaves the files untouched.
    const auto failingReplace = [](TBackupFileOps &Ops) {
        Ops.Replace = [](const QString &, const QString &) { return 5; };
    };
    const auto failingShift = [](TBackupFileOps &Ops) {
        Ops.Replace = [](const QString &, const QString &) { return 5; };
        Ops.Link = [](const QString &, const QString &) { return 1; };
        Ops.Move = [](const QString &, const QString &) { return 5; };
    };
    // Move stays real here, so the old copy may already have left its name when Replace fails; it
    // must still be found there afterwards.
    const auto noLinks = [](TBackupFileOps &Ops) {
        Ops.Replace = [](const QString &, const QString &) { return 5; };
        Ops.Link = [](const QString &, const QString &) { return 1; };
    };
    struct Case
    {
        const char *What;
        int Retain;
        std::function<void(TBackupFileOps &)> Script;
    };
    const Case cases[] = {{"retain 0", 0, failingReplace},
                          {"retain 1", 1, failingReplace},
                          {"shift to .bak-1 fails", 2, failingShift},
                          {"no hard links", 1, noLinks}};
    for (const Case &c : cases) {
        // Each case starts with no copies and no lines, so Lines[1] is always the run with the
        // failing hooks.
        QDir(Path("dest")).removeRecursively();
        Lines.clear();
        Write("src/f.txt", "old");
        Run({"f.txt"}, 0, c.Retain);
        Write("src/f.txt", "new");
        Run({"f.txt"}, 0, c.Retain, QString(), c.Script);
        ASSERT_EQ(Lines.size(), 2) << c.What;
        EXPECT_TRUE(Lines[1].contains("  *** ")) << c.What << Lines[1].toStdString();
        EXPECT_EQ(ReadFile(Dest("f.txt")), "old") << c.What;
        // No staging file is left behind.
        for (const QString &f : DestFiles())
            EXPECT_FALSE(f.endsWith(".tmp")) << c.What << f.toStdString();
    }
}

TEST_F(BackupThreadTest, OddNamesAndMissingSources)
{
    // The byte 0xff is not valid UTF-8, so the file is created and later read through its raw
    // bytes, without a detour over QString.
    const QByteArray raw = QFile::encodeName(Path("src")) + "/bad\xff name\nx.txt";
    const QString oddName = BytesToName(QByteArrayView("bad\xff name\nx.txt"));
    QDir().mkpath(Path("src"));
    {
        FILE *raw_ = std::fopen(raw.constData(), "wb");
        ASSERT_NE(raw_, nullptr);
        std::fputs("odd", raw_);
        std::fclose(raw_);
    }
    // 251 letters and ".txt" make 255 bytes, the usual limit for a name on Linux, so a temporary
    // name made by lengthening it would not fit.
    const QString longName = QString(255 - 4, QLatin1Char('n')) + ".txt";
    Write("src/" + longName, "long");
    Run({oddName, longName, "gone.txt"}, 0, 1);
    ASSERT_EQ(Lines.size(), 3);
    {
        const QByteArray copy = QFile::encodeName(Path("dest")) + raw;
        FILE *f = std::fopen(copy.constData(), "rb");
        ASSERT_NE(f, nullptr) << copy.toStdString();
        // The zeroed buffer keeps the text terminated, and asking for 8 bytes but getting 3 shows
        // that the copy holds nothing more.
        char buf[8] = {};
        EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 3u);
        std::fclose(f);
        EXPECT_STREQ(buf, "odd");
    }
    EXPECT_EQ(ReadFile(Dest(longName)), "long");
    // One line per file, the odd name shown without breaking the line.
    EXPECT_FALSE(Lines[0].contains('\n')) << Lines[0].toStdString();
    EXPECT_TRUE(Lines[2].contains("  *** ")) << Lines[2].toStdString();
    EXPECT_FALSE(XlFileExists(Dest("gone.txt")));
}

// A file written while it is read: the copy is made again; a file that
// never holds still is an error, never a mixed copy, and is handed back.
TEST_F(BackupThreadTest, AFileChangedWhileCopiedIsCopiedAgainOrHandedBack)
{
    Write("src/f.txt", "old");
    Run({"f.txt"}, 0, 1);
    int writes = 0;
    // Only the first call rewrites the source, so the second attempt finds it still. The counter
    // is captured by reference and is used again by the later hook.
    const auto changeOnce = [&writes](TBackupFileOps &Ops) {
        Ops.Copied = [&writes](const QString &Source) {
            if (writes++ == 0)
                WriteFile(Source, "changed during the copy");
        };
    };
    Write("src/f.txt", "new");
    Run({"f.txt"}, 0, 1, QString(), changeOnce);
    ASSERT_EQ(Lines.size(), 2);
    EXPECT_FALSE(Lines[1].contains("  *** ")) << Lines[1].toStdString();
    EXPECT_EQ(ReadFile(Dest("f.txt")), "changed during the copy");
    // The abandoned attempt must not count as a version: "old" is in .bak-1, and "new" appears
    // nowhere.
    EXPECT_EQ(ReadFile(Dest("f.bak-1.txt")), "old");
    EXPECT_TRUE(Retried.isEmpty());

    const auto changeAlways = [&writes](TBackupFileOps &Ops) {
        // The counter keeps rising, so every attempt leaves different content behind and none can
        // succeed.
        Ops.Copied = [&writes](const QString &Source) { WriteFile(Source, QByteArray::number(++writes)); };
    };
    Run({"f.txt"}, 0, 1, QString(), changeAlways);
    ASSERT_EQ(Lines.size(), 3);
    EXPECT_TRUE(Lines[2].contains("  *** ")) << Lines[2].toStdString();
    EXPECT_TRUE(Lines[2].contains("changed while it was copied")) << Lines[2].toStdString();
    EXPECT_FALSE(Lines[2].contains("Could not read")) << "no read error: " << Lines[2].toStdString();
    EXPECT_EQ(Retried, QStringList{"f.txt"});
    EXPECT_EQ(ReadFile(Dest("f.txt")), "changed during the copy");
    // The failed run must not shift versions either, so the same two files remain.
    EXPECT_EQ(DestFiles(), QStringList({"f.bak-1.txt", "f.txt"}));
}

// A destination that fills up: the error line, the older copy as it was,
// no partial file.
TEST_F(BackupThreadTest, AFullDestinationKeepsTheOldCopy)
{
    // The mount needs an existing folder, and also rights an ordinary user lacks, in which case
    // the test is skipped.
    MkDir("dest");
    if (::mount("tmpfs", QFile::encodeName(Path("dest")).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // Unmounts when the test body is left, also through a failed ASSERT, and thus before the
    // fixture is torn down. MNT_DETACH works even while something still uses the folder.
    struct Unmount
    {
        QByteArray Dir;
        ~Unmount() { ::umount2(Dir.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(Path("dest"))};
    Write("src/f.txt", "old");
    Run({"f.txt"}, 0, 1);
    // 3 MiB cannot fit into the 1 MiB file system, while the few bytes of the first copy did.
    Write("src/f.txt", RandomBytes(3 * 1024 * 1024, 5));
    Run({"f.txt"}, 0, 1);
    ASSERT_EQ(Lines.size(), 2);
    EXPECT_TRUE(Lines[1].contains("  *** ")) << Lines[1].toStdString();
    EXPECT_EQ(ReadFile(Dest("f.txt")), "old");
    // Neither a partial file nor a .bak-1 may exist, although one older version would be kept
    // after a successful run.
    EXPECT_EQ(DestFiles(), QStringList{"f.txt"});
    // Pending again: the next run copies it once there is room.
    EXPECT_EQ(Retried, QStringList{"f.txt"});
}

} // namespace
