// Backups of many small plain files, which a few threads copy while the
// run completes each copy in list order: errors in the middle, a full
// volume (with and without a new medium) and a cancel leave the same log,
// counts and files as one copy after the other would, and no copy stands
// under its name before it is whole.
#include "tests/engine/BackupRunFixture.h"

#include "core/settings/LogMode.h"
#include "core/settings/VxUtils.h"

#include <QDirIterator>
#include <QFile>


namespace {

using namespace vxtest;

class CopyPoolTest : public BackupRunTest
{
protected:
    static constexpr int Files = 300;

    void SetUp() override
    {
        BackupRunTest::SetUp();
        // Below the detailed level, where copies go to the pool.
        Task.CloseLogFile(false);
        ASSERT_EQ(Task.OpenLogFile(llLong | LogErrorSummary, "run.log", false), 0);
    }
    // A run onto the local file system dest is on now.
    TTestRun &NewRun()
    {
        Task.TargetType = GetFileSystemType(Path("dest"));
        return BackupRunTest::NewRun();
    }
    // Count small plain files in src/many, each Size bytes of its own.
    void MakeSource(int Size, int Count = Files)
    {
        MkDir("src/many");
        for (int i = 0; i < Count; ++i)
            Write(Name(i), Content(i, Size));
    }
    static QString Name(int I) { return QStringLiteral("src/many/f%1.txt").arg(I, 3, 10, QLatin1Char('0')); }
    static QByteArray Content(int I, int Size) { return NumberedContent(I, Size); }
    // The names of the "Copied" lines, in the log's order.
    QStringList CopiedNames()
    {
        QStringList names;
        for (const QString &line : LinesWith(QStringLiteral("Copied: \"many/"))) {
            const qsizetype at = line.indexOf(QStringLiteral("many/")) + 5;
            names.append(line.mid(at, line.indexOf(QLatin1Char('"'), at) - at));
        }
        return names;
    }
    // Every file in dest/many holds its source's data; their names.
    QStringList CheckCopies(int Size)
    {
        QStringList present;
        for (const QString &name : ListedNames("dest/many")) {
            QFile f(Path("dest/many/" + name));
            if (!f.open(QIODevice::ReadOnly))
                continue; // a folder of the test
            EXPECT_EQ(f.readAll(), Content(name.mid(1, 3).toInt(), Size)) << name.toStdString();
            present.append(name);
        }
        present.sort();
        return present;
    }
    QStringList StagingLeft()
    {
        QStringList left;
        QDirIterator it(Path("dest"), {".*.tmp"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            left.append(it.next());
        return left;
    }
    static QStringList Sorted(QStringList Names)
    {
        Names.sort();
        return Names;
    }
    // Names come in the order of List (some may be left out).
    static bool InOrderOf(const QStringList &Names, const QStringList &List)
    {
        qsizetype at = 0;
        for (const QString &name : Names) {
            while (at < List.size() && List[at] != name)
                ++at;
            if (at == List.size())
                return false;
            ++at;
        }
        return true;
    }
};

TEST_F(CopyPoolTest, CopiesAreToldInListOrderWithTheErrorsAmongThem)
{
    MakeSource(100);
    // Folders in two copies' places: those two copies fail, in the middle.
    MkDir("dest/many/f050.txt/keep");
    MkDir("dest/many/f151.txt/keep");
    NewRun();
    const TDirCounters n = Backup();
    QStringList expected = ListedNames("src/many");
    expected.removeAll(QStringLiteral("f050.txt"));
    expected.removeAll(QStringLiteral("f151.txt"));
    EXPECT_EQ(CopiedNames(), expected) << Lines().join('\n').toStdString();
    EXPECT_EQ(n.CopiedCount, Files - 2);
    EXPECT_EQ(n.ErrorCount, 2);
    EXPECT_EQ(CheckCopies(100), Sorted(expected));
    EXPECT_TRUE(QFileInfo::exists(Path("dest/many/f050.txt/keep")));
    EXPECT_TRUE(QFileInfo::exists(Path("dest/many/f151.txt/keep")));
    EXPECT_TRUE(StagingLeft().isEmpty()) << StagingLeft().join(' ').toStdString();
}

TEST_F(CopyPoolTest, ALogWithALinePerFileTellsTheFilesInListOrder)
{
    MakeSource(100, 100);
    NewRun();
    Backup();
    // Every third source newer: copied again among files left as they are.
    for (int i = 0; i < 100; i += 3) {
        Write(Name(i), Content(i, 200));
        SetMTime(Name(i), time(nullptr) + 100);
    }
    Task.CloseLogFile(false);
    ASSERT_EQ(Task.OpenLogFile(llLong | LogWarnings | LogErrorSummary, "second.log", false), 0);
    NewRun();
    const TDirCounters n = Backup();
    EXPECT_EQ(n.CopiedCount, 34);
    Task.FlushLogFile(0);
    QStringList told;
    for (const QString &line : LogLines(Path("logs/second.log"))) {
        const qsizetype at = line.indexOf(QStringLiteral("\"many/"));
        if (at >= 0)
            told.append(line.mid(at + 6, line.indexOf(QLatin1Char('"'), at + 6) - at - 6));
    }
    EXPECT_EQ(told, ListedNames("src/many")) << told.join(' ').toStdString();
}

TEST_F(CopyPoolTest, AFullVolumeStopsTheRunWithOnlyWholeToldCopies)
{
    if (!MountSmallTmpfs("dest", "256k"))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    MakeSource(10000); // 3 MB for 256 KB
    TTestRun &r = NewRun();
    const TDirCounters n = Backup(false);
    EXPECT_EQ(r.BuStatus, bsFull);
    EXPECT_TRUE(r.Stopped());
    const QStringList copied = CopiedNames();
    EXPECT_GT(copied.size(), 5);
    EXPECT_LT(copied.size(), Files);
    // The copies told are in list order, and the only ones there: those
    // begun after the one that found the volume full and made whole are
    // told too.
    EXPECT_TRUE(InOrderOf(copied, ListedNames("src/many"))) << copied.join(' ').toStdString();
    EXPECT_EQ(n.CopiedCount, copied.size());
    // Those left are not counted as processed: only the one that found the
    // volume full is, besides the copies.
    EXPECT_EQ(n.ProcessedCount, n.CopiedCount + 1);
    EXPECT_EQ(CheckCopies(10000), Sorted(copied));
    EXPECT_EQ(LinesWith("  *** Canceled because of full destination volume").size(), 1);
    EXPECT_TRUE(StagingLeft().isEmpty()) << StagingLeft().join(' ').toStdString();
}

// Answers the question of a full volume by making room ("a new medium").
class TNewMediumHandler : public TAnsweringHandler
{
public:
    std::function<void()> MakeRoom;
    TModalResult ShowMsgDialog(QPoint P, const QString &Text, int Delay, TMsgDialogType Type, TMsgDlgBtn Default,
                               TDefaultMonitor Monitor) override
    {
        if (Text.startsWith(QStringLiteral("The destination volume is full!")) && MakeRoom)
            MakeRoom();
        return TAnsweringHandler::ShowMsgDialog(P, Text, Delay, Type, Default, Monitor);
    }
};

TEST_F(CopyPoolTest, ANewMediumTakesTheFullCopyAndThoseBegunAfterItOnce)
{
    if (!MountSmallTmpfs("dest", "1m"))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const int count = 80; // 800 KB: it fits once the filler is gone
    MakeSource(10000, count);
    Write("dest/filler", QByteArray(700 * 1024, 'x'));
    TNewMediumHandler answers;
    answers.Answers = {mrYes};
    answers.MakeRoom = [this] { QFile::remove(Path("dest/filler")); };
    SetMessageHandler(&answers);
    TTestRun &r = NewRun();
    const TDirCounters n = Backup(true);
    ASSERT_EQ(answers.Questions.size(), 1);
    EXPECT_EQ(r.BuStatus, bsOK);
    // Each copy told once and there whole: those begun after the one that
    // found the volume full and made whole before it, the others after it.
    EXPECT_EQ(Sorted(CopiedNames()), Sorted(ListedNames("src/many"))) << Lines().join('\n').toStdString();
    EXPECT_EQ(n.CopiedCount, count);
    EXPECT_EQ(n.ErrorCount, 0);
    EXPECT_EQ(CheckCopies(10000), Sorted(ListedNames("src/many")));
    EXPECT_EQ(LinesWith("Storage medium changed at: ").size(), 1);
    EXPECT_TRUE(StagingLeft().isEmpty()) << StagingLeft().join(' ').toStdString();
}

// Cancels the run when the copy of the Nth file is prepared.
class TCancellingSink : public TRecordingSink
{
public:
    int CancelAt = 0;
    int Files = 0;
    void UpdatePrompt(TSourceSelection Kind, const QString &Dest, const QString &Source, qint64 Size) override
    {
        if (Kind == ssFile && ++Files == CancelAt)
            RunControl().Cancel();
        TRecordingSink::UpdatePrompt(Kind, Dest, Source, Size);
    }
};

TEST_F(CopyPoolTest, ACancelLeavesOnlyToldWholeCopies)
{
    MakeSource(100);
    TCancellingSink sink;
    sink.CancelAt = 10;
    SetProgressSink(&sink);
    NewRun();
    const TDirCounters n = Backup();
    SetProgressSink(&Sink);
    const QStringList copied = CopiedNames();
    const QStringList listed = ListedNames("src/many");
    // Copies begun before the cancel end whole and are told, in list order;
    // those given to the pool and not begun are left, untold; the copy
    // prepared when the cancel came is made, as one by one.
    ASSERT_FALSE(copied.isEmpty());
    EXPECT_EQ(copied.last(), listed[9]) << copied.join(' ').toStdString();
    EXPECT_TRUE(InOrderOf(copied, listed.mid(0, 10))) << copied.join(' ').toStdString();
    EXPECT_EQ(n.CopiedCount, copied.size());
    EXPECT_EQ(n.ProcessedCount, n.CopiedCount);
    EXPECT_EQ(CheckCopies(100), Sorted(copied));
    EXPECT_TRUE(StagingLeft().isEmpty()) << StagingLeft().join(' ').toStdString();
}

} // namespace
