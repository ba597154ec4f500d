#include "core/transfer/ExtFileTools.h"
#include "core/text/FileErrors.h"
#include "core/transfer/GZipThread.h"
#include "core/transfer/WinCopyThread.h"
#include "core/fs/FolderHandle.h"
#include "core/fs/XlFileUtils.h"

#include "tests/core/FileTestTree.h"
#include "tests/core/WorkerTestSupport.h"

#include <QBuffer>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <zlib.h>

namespace {

constexpr int BufSize = 4096;

std::uint32_t Crc(const QByteArray &Data)
{
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(Data.constData()), Data.size()));
}

class ExtFileToolsTest : public vxtest::FileTree
{
protected:
    // A plain copy of src to dst with Options; the error word.
    int Copy(TCopyOptions Options, vxtest::TProgressLog *Log = nullptr)
    {
        TWinCopyThread t(Path("src"), Path("dst"), nullptr, Options, BufSize);
        int error = vxtest::RunWorker(t, Log);
        LastMessage = t.SysErrMsg();
        LastCrc = t.Crc();
        LastTotal = t.UncompressedBytes();
        return error;
    }

    QString LastMessage;
    std::uint32_t LastCrc = 0;
    qint64 LastTotal = 0;
};

TEST_F(ExtFileToolsTest, PlainCopyAcrossBlockBoundaries)
{
    const TCopyOptions options{coTimeStamp, coAttributes, coVerify};
    for (qint64 size : {0, BufSize, 2 * BufSize + 1}) {
        const QByteArray data = vxtest::RandomBytes(size, static_cast<unsigned>(size));
        Write("src", data);
        SetMTime("src", 1600000000);
        ::unlink(Native("dst").constData());
        vxtest::TProgressLog log;
        ASSERT_EQ(Copy(options, &log), 0) << size << " " << LastMessage.toStdString();
        EXPECT_EQ(vxtest::ReadFile(Path("dst")), data);
        EXPECT_EQ(MTime("dst").tv_sec, 1600000000);
        EXPECT_EQ(LastCrc, Crc(data));
        EXPECT_EQ(LastTotal, size);
        EXPECT_FALSE(log.OffThread);
        if (size == 0)
            continue; // an empty phase is announced as 0
        // The copy phase, then the verification, each announced with its size.
        auto phases = log.Phases();
        ASSERT_EQ(phases.size(), 2u);
        EXPECT_EQ(phases[0].Action, acCopy);
        EXPECT_EQ(phases[0].Count, -size);
        EXPECT_EQ(phases[1].Action, acVerify);
        EXPECT_EQ(phases[1].Count, -size);
        EXPECT_EQ(log.LastCount(acVerify), size);
        EXPECT_EQ(log.LastCount(acCopy), size);
    }
}

// A destination the caller made and left open is written as it is: its
// name is not opened again, so what took the name since gets nothing.
TEST_F(ExtFileToolsTest, AWorkerWritesIntoTheDestinationItWasGiven)
{
    const QByteArray data = vxtest::RandomBytes(3 * BufSize + 5, 7);
    Write("src", data);
    const int fd = ::open(Native("made").constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::rename(Native("made").constData(), Native("moved").constData()), 0);
    Write("made", "other");
    TWinCopyThread t(Path("src"), Path("made"), nullptr, {coOverwrite}, BufSize);
    t.SetCreatedDest(std::make_unique<TWriteFileStream>(fd, Path("made")));
    ASSERT_EQ(vxtest::RunWorker(t), 0) << t.SysErrMsg().toStdString();
    EXPECT_EQ(vxtest::ReadFile(Path("moved")), data);
    EXPECT_EQ(vxtest::ReadFile(Path("made")), "other");
}

// Plain copies go through the kernel where it can (copy_file_range) and
// through the buffer where it cannot (another file system, depending on the
// kernel): the same bytes, times and progress either way.
TEST_F(ExtFileToolsTest, PlainCopyWithinAndAcrossFileSystems)
{
    const bool otherFs = MountSmallTmpfs("other", "4m");
    struct TCase
    {
        const char *Source;
        const char *Dest;
    };
    const TCase cases[] = {{"src", "dst"}, {"other/src", "dst"}, {"src", "other/dst"}};
    for (const TCase &c : cases) {
        if (!otherFs && QByteArray(c.Source) + c.Dest != "srcdst")
            continue;
        for (qint64 size : {1, 3 * BufSize + 7}) {
            const QByteArray data = vxtest::RandomBytes(size, static_cast<unsigned>(size));
            Write(c.Source, data);
            SetMTime(c.Source, 1600000000);
            ::unlink(Native(c.Dest).constData());
            TWinCopyThread t(Path(c.Source), Path(c.Dest), nullptr, {coTimeStamp}, BufSize);
            vxtest::TProgressLog log;
            ASSERT_EQ(vxtest::RunWorker(t, &log), 0) << c.Source << " " << c.Dest << " " << size;
            EXPECT_EQ(vxtest::ReadFile(Path(c.Dest)), data) << c.Source << " " << c.Dest << " " << size;
            EXPECT_EQ(MTime(c.Dest).tv_sec, 1600000000);
            EXPECT_EQ(t.UncompressedBytes(), size);
            EXPECT_EQ(log.LastCount(acCopy), size);
            ::unlink(Native(c.Source).constData());
        }
    }
}

TEST_F(ExtFileToolsTest, PlainCopyOntoAFullVolumeSaysSo)
{
    if (!MountSmallTmpfs("small", "64k"))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    Write("src", vxtest::RandomBytes(300000, 9));
    TWinCopyThread t(Path("src"), Path("small/dst"), nullptr, {}, BufSize);
    const int error = vxtest::RunWorker(t);
    EXPECT_EQ(error & 0xFFF, rsDiskFull & 0xFFF) << std::hex << error;
    EXPECT_FALSE(t.SysErrMsg().isEmpty());
}

TEST_F(ExtFileToolsTest, ProgressComesInTheOwnersThreadWithSpeedFlags)
{
    Write("src", vxtest::RandomBytes(10 * BufSize, 1));
    vxtest::TProgressLog log;
    ASSERT_EQ(Copy({}, &log), 0);
    ASSERT_EQ(log.Reports.size(), 11u);
    EXPECT_FALSE(log.Reports[0].SpeedLimit);
    qint64 last = 0;
    for (size_t i = 1; i < log.Reports.size(); ++i) {
        EXPECT_TRUE(log.Reports[i].SpeedLimit);
        EXPECT_EQ(log.Reports[i].Count, last + BufSize);
        last = log.Reports[i].Count;
    }
    EXPECT_FALSE(log.OffThread);
}

TEST_F(ExtFileToolsTest, OptionsDecideWhatIsCarriedOver)
{
    Write("src", "data");
    SetMTime("src", 1500000000);
    SetMode("src", 0444);
    // Empty options: neither time stamps nor attributes.
    ASSERT_EQ(Copy({}), 0);
    EXPECT_NE(MTime("dst").tv_sec, 1500000000);
    EXPECT_TRUE(Mode("dst") & S_IWUSR);
    // Without overwrite an existing destination is an error with the system's text.
    EXPECT_EQ(Copy({coTimeStamp}), 0x1101);
    EXPECT_TRUE(LastMessage.contains(SystemMessageText(ERROR_FILE_EXISTS))) << LastMessage.toStdString();
    // With overwrite a read-only destination is replaced.
    SetMode("dst", 0444);
    ASSERT_EQ(Copy({coOverwrite, coTimeStamp, coAttributes}), 0) << LastMessage.toStdString();
    EXPECT_EQ(MTime("dst").tv_sec, 1500000000);
    EXPECT_FALSE(Mode("dst") & S_IWUSR);
    // A missing source.
    ::unlink(Native("src").constData());
    EXPECT_EQ(Copy({coOverwrite}), 0x110E);
}

TEST_F(ExtFileToolsTest, PipesAreRefusedNotWaitedFor)
{
    Write("src", "data");
    ASSERT_EQ(::mkfifo(Native("dst").constData(), 0600), 0);
    EXPECT_EQ(Copy({coOverwrite}), 0x1101);
    ASSERT_EQ(::mkfifo(Native("pipe").constData(), 0600), 0);
    TWinCopyThread t(Path("pipe"), Path("out"), nullptr, {}, BufSize);
    const int error = vxtest::RunWorker(t); // the file layer does not even list a pipe
    EXPECT_TRUE(error == 0x1102 || error == 0x110E) << std::hex << error;
}

TEST_F(ExtFileToolsTest, ZipStreamModes)
{
    {
        TZipStream z(Path("a.zip"), TZipStream::zmCreate);
        WriteStreamBuffer(&z, "PK", 2);
    }
    TZipStream r(Path("a.zip"), TZipStream::zmOpenRead);
    EXPECT_EQ(r.readAll(), QByteArray("PK"));
    EXPECT_THROW(WriteStreamBuffer(&r, "x", 1), EWriteFileStreamError);
    try {
        TZipStream m(Path("missing.zip"), TZipStream::zmOpenReadWrite);
        FAIL() << "no exception";
    } catch (const EWriteFileStreamError &e) {
        EXPECT_EQ(e.FCode(), ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(ExtFileToolsTest, ResetArchiveClearsTheBitOnTheDestinationOnly)
{
    if (!HasUserXattrs())
        GTEST_SKIP() << "no user extended attributes here";
    Write("src", "data");
    ASSERT_TRUE(XlFileGetAttr(Path("src")) & faArchive);
    ASSERT_EQ(Copy({coAttributes, coResetArchive}), 0);
    EXPECT_FALSE(XlFileGetAttr(Path("dst")) & faArchive);
    EXPECT_TRUE(XlFileGetAttr(Path("src")) & faArchive);
    ::unlink(Native("dst").constData());
    ASSERT_EQ(Copy({coAttributes}), 0);
    EXPECT_TRUE(XlFileGetAttr(Path("dst")) & faArchive);
}

TEST_F(ExtFileToolsTest, PauseHoldsTheThreadBetweenBlocks)
{
    Write("src", vxtest::RandomBytes(20 * BufSize, 2));
    TWinCopyThread t(Path("src"), Path("dst"), nullptr, {}, BufSize);
    vxtest::TProgressLog log;
    log.OnReport = [&](const vxtest::TReport &r) {
        if (r.Count == 2 * BufSize)
            t.SetPaused(true);
    };
    t.SetOnProgress(log.Receiver());
    t.Start();
    ASSERT_TRUE(vxtest::ProcessEventsUntil([&] { return t.Paused(); }));
    // Time for a block that should not come.
    vxtest::ProcessEventsFor(100);
    EXPECT_FALSE(t.Done());
    EXPECT_EQ(log.Reports.back().Count, 2 * BufSize); // no block after the pause
    EXPECT_EQ(QFileInfo(Path("dst")).size(), 2 * BufSize);
    t.SetPaused(false);
    ASSERT_TRUE(t.WaitUntilDone());
    EXPECT_EQ(t.ErrorWord(), 0);
    EXPECT_EQ(vxtest::ReadFile(Path("dst")), vxtest::ReadFile(Path("src")));
}

TEST_F(ExtFileToolsTest, CancelEndsWith128AndLeavesThePartialDestination)
{
    Write("src", vxtest::RandomBytes(20 * BufSize, 3));
    TWinCopyThread t(Path("src"), Path("dst"), nullptr, {coVerify}, BufSize);
    vxtest::TProgressLog log;
    log.OnReport = [&](const vxtest::TReport &r) {
        if (r.Count == 3 * BufSize)
            t.CancelThread();
    };
    EXPECT_EQ(vxtest::RunWorker(t, &log), 0x1080);
    EXPECT_EQ(QFileInfo(Path("dst")).size(), 3 * BufSize);
    EXPECT_EQ(log.Phases().size(), 1u); // no verification after a cancel
}

TEST_F(ExtFileToolsTest, APausedThreadThatIsCancelledWaitsUntilResumed)
{
    Write("src", vxtest::RandomBytes(20 * BufSize, 4));
    TWinCopyThread t(Path("src"), Path("dst"), nullptr, {}, BufSize);
    vxtest::TProgressLog log;
    bool held = false;
    log.OnReport = [&](const vxtest::TReport &r) {
        if (r.Count == BufSize) {
            t.SetPaused(true);
            t.CancelThread();
            held = true;
        }
    };
    t.SetOnProgress(log.Receiver());
    t.Start();
    ASSERT_TRUE(vxtest::ProcessEventsUntil([&] { return held; }));
    // Time for the worker to end, which it must not while paused.
    vxtest::ProcessEventsFor(100);
    EXPECT_FALSE(t.Done());
    t.SetPaused(false);
    ASSERT_TRUE(t.WaitUntilDone());
    EXPECT_EQ(t.ErrorWord(), 0x1080);
}

TEST_F(ExtFileToolsTest, VerificationSeesAChangedByte)
{
    Write("src", vxtest::RandomBytes(3 * BufSize, 5));
    vxtest::TDamagingWorker t(Path("src"), Path("dst"), nullptr, {coVerify}, BufSize);
    t.Offset = BufSize + 7;
    EXPECT_EQ(vxtest::RunWorker(t), 0x110C);
}

// Loses its destination between writing and verifying.
class TLosingWorker : public TWinCopyThread
{
public:
    using TWinCopyThread::TWinCopyThread;

protected:
    void Execute() override
    {
        int result = CopyPlainFile();
        ::unlink(QFile::encodeName(DestName).constData());
        Finish(result ? result : VerifyCopy());
    }
};

TEST_F(ExtFileToolsTest, VerificationOfAMissingDestinationGivesUp)
{
    Write("src", "data");
    TLosingWorker t(Path("src"), Path("dst"), nullptr, {}, BufSize);
    t.FMaxWait = 0;
    EXPECT_EQ(vxtest::RunWorker(t), 0x1116);
    EXPECT_TRUE(t.SysErrMsg().endsWith(" (0ms)")) << t.SysErrMsg().toStdString();
}

// A worker that only reports until it is cancelled, as a hung one would
// look to its owner.
class TEndlessWorker : public TWorkerThread
{
public:
    std::atomic<int> Sent{0};

protected:
    void run() override
    {
        while (!IsCanceled()) {
            WaitWhilePaused();
            DoProgress(acCopy, ++Sent, false);
            QThread::msleep(2);
        }
        SetDone();
    }
};

TEST(WorkerThreadTest, AnAbandonedWorkerEndsOnItsOwnAndReportsNoMore)
{
    auto t = std::make_unique<TEndlessWorker>();
    int received = 0;
    t->SetOnProgress([&](TFileAction, qint64, bool) { ++received; });
    t->Start();
    ASSERT_TRUE(vxtest::ProcessEventsUntil([&] { return received > 0; }));
    EXPECT_FALSE(t->Done());
    TEndlessWorker *raw = t.get();
    TWorkerThread::Abandon(std::move(t));
    const int seen = received;
    // No events run here: the worker must not wait for its owner any more.
    EXPECT_TRUE(TWorkerThread::WaitForAbandonedThreads(5000));
    vxtest::ProcessEventsFor(50);
    EXPECT_EQ(received, seen);
    (void)raw;
}

TEST(WorkerThreadTest, TheTimeOutClockStandsStillWhilePaused)
{
    TEndlessWorker t;
    t.Start();
    t.SetPaused(true);
    // Paused far longer than the time-out, then cancelled and resumed: the
    // timer fires inside the wait only when the paused time did not count.
    // How quickly the worker ends after the resume is the machine's matter.
    bool waiting = false;
    bool firedInsideTheWait = false;
    QTimer::singleShot(300, [&] {
        firedInsideTheWait = waiting;
        t.CancelThread();
        t.SetPaused(false);
    });
    waiting = true;
    t.WaitUntilDone(50);
    waiting = false;
    EXPECT_TRUE(firedInsideTheWait);
    EXPECT_TRUE(t.WaitUntilDone(20000));
}

TEST(CopyStreamThreadTest, CopiesTheLengthAndReportsAFullDisk)
{
    QByteArray in = vxtest::RandomBytes(10000, 6) + QByteArray("tail");
    QBuffer source(&in);
    source.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer dest(&out);
    dest.open(QIODevice::WriteOnly);
    TCopyStreamThread t(&source, &dest, 10000, true, 3000);
    vxtest::TProgressLog log;
    EXPECT_EQ(vxtest::RunWorker(t, &log), 0);
    EXPECT_EQ(out, in.left(10000));
    EXPECT_EQ(t.Total(), 10000);
    EXPECT_EQ(log.LastCount(acCopy), 10000);
    EXPECT_TRUE(log.Reports.back().SpeedLimit);

    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    THandleStream full(fd, QIODevice::WriteOnly);
    source.seek(0);
    TCopyStreamThread f(&source, &full, 10000, false, 3000);
    EXPECT_EQ(vxtest::RunWorker(f), 0x1007);
    EXPECT_TRUE(f.SysErrMsg().startsWith("System error: ")) << f.SysErrMsg().toStdString();
}

TEST(ExtFileToolsNamesTest, ExtensionTests)
{
    const struct {
        const char *Name;
        bool Gz, Gze, Enc, Zip;
    } cases[] = {
        {"/a/b.gz", true, false, false, false},  {"B.GZE", false, true, false, false},
        {"x.tar.Enc", false, false, true, false}, {"/d.zip/f.ZIP", false, false, false, true},
        {"/d.gz/f", false, false, false, false}, {"gz", false, false, false, false},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.Name);
        EXPECT_EQ(IsGzFileName(name), c.Gz) << c.Name;
        EXPECT_EQ(IsGzeFileName(name), c.Gze) << c.Name;
        EXPECT_EQ(IsEncFileName(name), c.Enc) << c.Name;
        EXPECT_EQ(IsZipFileName(name), c.Zip) << c.Name;
    }
}

TEST(ExtFileToolsNamesTest, CopyOptionsAreBitsByOrdinal)
{
    EXPECT_EQ(TCopyOptions({coCompress, coVerify, coResetArchive}).Mask(), 0x1005u);
    EXPECT_TRUE(TCopyOptions::FromMask(0x800).Contains(coNoCache));
}

} // namespace

// A worker that copied in its owner's thread is made anew for the next
// file: whatever the file before left (an error, a cancel, compression, a
// verification, a stamp through the open file, its progress receiver), the
// next one is copied whole with its own bytes, times and counts, as a new
// worker would.
TEST_F(ExtFileToolsTest, ARenewedWorkerCarriesNothingOfTheFileBefore)
{
    struct TStep
    {
        const char *Source;
        const char *Dest;
        TCopyOptions Options;
        bool Cancel;
        int Number; // of the error word; 0 = copied
        time_t Time;
        bool Stamp = false; // read-only and StampTime through the open file
    };
    const time_t StampTime = 1400000000;
    const TStep steps[] = {
        {"s1", "d1", {coVerify}, false, 0, 1500000000, true},
        {"missing", "d0", {coTimeStamp, coVerify}, false, errNotFound, 0},
        {"s2", "d2", {coTimeStamp}, true, errUserBreak, 1500000100},
        {"s3", "d3", {coTimeStamp}, false, 0, 1500000200},
        {"s4", "d4.gz", {coCompress, coTimeStamp}, false, 0, 1500000300},
        {"s5", "d5", {}, false, 0, 1500000400},
    };
    std::unique_ptr<TWinCopyThread> t;
    vxtest::TProgressLog first;
    for (const TStep &s : steps) {
        SCOPED_TRACE(s.Source);
        // Each file of another size, each over more than one block.
        const QByteArray data = vxtest::RandomBytes(3 * BufSize + 17 * (s.Time % 1000 + 1), unsigned(s.Time));
        if (s.Time != 0) {
            Write(s.Source, data);
            SetMTime(s.Source, s.Time);
        }
        if (!t) {
            t = std::make_unique<TWinCopyThread>(Path(s.Source), Path(s.Dest), nullptr, s.Options, BufSize);
            t->SetOnProgress(first.Receiver());
        } else {
            t->Renew(Path(s.Source), Path(s.Dest), nullptr, s.Options, BufSize);
        }
        if (s.Stamp) {
            TCopyThread::TOpenStamp stamp;
            stamp.Attr = faArchive | faReadOnly;
            stamp.SetAttr = true;
            stamp.Timestamps.Valid = true;
            stamp.Timestamps.LastWriteTime = stamp.Timestamps.LastAccessTime = UnixTimeToFileTime(StampTime);
            t->SetOpenStamp(stamp);
        }
        if (s.Cancel)
            t->CancelThread();
        t->RunHere();
        ASSERT_TRUE(t->Done());
        EXPECT_EQ(t->ErrorWord() & emNumber, s.Number) << t->SysErrMsg().toStdString();
        if (s.Number != 0)
            continue;
        EXPECT_TRUE(t->SysErrMsg().isEmpty());
        EXPECT_EQ(t->UncompressedBytes(), data.size());
        const bool compressed = s.Options.Contains(coCompress);
        EXPECT_EQ(t->Ratio() >= 0, compressed);
        if (compressed) {
            // The gzip header names this file's source.
            TGzFileInfo info;
            ASSERT_TRUE(GetGzFileInfo(Path(s.Dest), info));
            EXPECT_EQ(info.Filename, QString::fromLatin1(s.Source));
            EXPECT_EQ(info.USize, data.size());
        } else {
            EXPECT_EQ(vxtest::ReadFile(Path(s.Dest)), data);
        }
        EXPECT_EQ(t->AttrStamped(), s.Stamp ? 0 : -1);
        EXPECT_EQ(t->TimesStamped(), s.Stamp ? 0 : -1);
        EXPECT_EQ((Mode(s.Dest) & 0222) == 0, s.Stamp);
        if (s.Stamp) {
            EXPECT_EQ(MTime(s.Dest).tv_sec, StampTime);
        } else if (s.Options.Contains(coTimeStamp)) {
            EXPECT_EQ(MTime(s.Dest).tv_sec, s.Time);
        } else {
            EXPECT_NE(MTime(s.Dest).tv_sec, s.Time);
            EXPECT_NE(MTime(s.Dest).tv_sec, StampTime);
        }
    }
    // Only the first file's reports reached the receiver it was given.
    ASSERT_FALSE(first.Reports.empty());
    for (const auto &r : first.Reports)
        EXPECT_LE(std::abs(r.Count), 3 * BufSize + 17);
}

// A new copy in an open folder is made without a name and linked under its
// final name only when it is whole and carries its stamp; otherwise it
// takes its staging name for the caller to finish. One renewed worker makes
// all of them: no final name is left over for the next file.
TEST_F(ExtFileToolsTest, ANewCopyTakesItsFinalNameOnlyWholeAndStamped)
{
    struct TCase
    {
        const char *Name;
        bool Taken = false; // a file stands under the final name already
        bool Stamp = true;  // attributes and times through the open file
        std::uint32_t Attr = faArchive | faReadOnly;
        TCopyOptions Options = {};
        bool Final = true;     // the copy stands under its final name
        bool AskFinal = true;  // SetFinalLeaf
    };
    const TCase cases[] = {
        {"free"},
        {"name taken", true, true, faArchive, {}, false},
        {"attributes left to the caller", false, true, faReadOnly, {}, false},
        {"no final name asked", false, true, faArchive, {}, false, false},
        {"not stamped", false, false, faArchive, {}, false},
        {"times set by name", false, true, faArchive, {coTimeStamp}, false},
        {"read back by name", false, true, faArchive, {coVerify}, false},
        {"free after the others", false, true, faArchive, {}, true},
    };
    const time_t StampTime = 1400000000;
    MkDir("out");
    std::shared_ptr<TFolderHandle> folder;
    ASSERT_EQ(TFolderHandle::OpenBelow(Path("out"), QString(), folder), 0);
    std::unique_ptr<TWinCopyThread> t;
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ++n;
        const QString source = QStringLiteral("s%1").arg(n);
        const QString final = QStringLiteral("f%1").arg(n);
        const QString staging = QStringLiteral(".f%1.staged").arg(n);
        const QByteArray data = vxtest::RandomBytes(3 * BufSize + n, unsigned(n));
        Write(source, data);
        if (c.Taken)
            Write("out/" + final, "old");
        if (!t)
            t = std::make_unique<TWinCopyThread>(Path(source), Path("out/" + staging), nullptr, c.Options, BufSize);
        else
            t->Renew(Path(source), Path("out/" + staging), nullptr, c.Options, BufSize);
        t->SetDestFolder(folder, staging);
        if (c.AskFinal)
            t->SetFinalLeaf(final);
        if (c.Stamp) {
            TCopyThread::TOpenStamp stamp;
            stamp.Attr = c.Attr;
            stamp.SetAttr = true;
            stamp.Timestamps.Valid = true;
            stamp.Timestamps.LastWriteTime = stamp.Timestamps.LastAccessTime = UnixTimeToFileTime(StampTime);
            t->SetOpenStamp(stamp);
        }
        t->RunHere();
        ASSERT_EQ(t->ErrorWord(), 0) << t->SysErrMsg().toStdString();
        EXPECT_EQ(t->FinalNamed(), c.Final);
        const QString at = "out/" + (c.Final ? final : staging);
        EXPECT_EQ(vxtest::ReadFile(Path(at)), data);
        if (c.Final) {
            EXPECT_EQ(MTime(at).tv_sec, StampTime);
            EXPECT_EQ((Mode(at) & 0222) == 0, (c.Attr & faReadOnly) != 0);
        }
        // Only one name: the final one, or the staging one beside what
        // stood there.
        EXPECT_FALSE(QFileInfo::exists(Path("out/" + (c.Final ? staging : final))) && !c.Taken);
        if (c.Taken) {
            EXPECT_EQ(vxtest::ReadFile(Path("out/" + final)), "old");
        }
    }
}

// A copy cut off (the volume is full) stands under no name at all.
TEST_F(ExtFileToolsTest, ANewCopyThatDoesNotFitLeavesNoName)
{
    if (!MountSmallTmpfs("out", "64k"))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    Write("big", vxtest::RandomBytes(256 * 1024, 7));
    std::shared_ptr<TFolderHandle> folder;
    ASSERT_EQ(TFolderHandle::OpenBelow(Path("out"), QString(), folder), 0);
    TWinCopyThread t(Path("big"), Path("out/.big.staged"), nullptr, {}, BufSize);
    t.SetDestFolder(folder, ".big.staged");
    t.SetFinalLeaf("big");
    TCopyThread::TOpenStamp stamp;
    stamp.Attr = faArchive;
    stamp.SetAttr = true;
    t.SetOpenStamp(stamp);
    t.RunHere();
    EXPECT_EQ(t.ErrorWord() & emNumber, errDiskFull) << t.SysErrMsg().toStdString();
    EXPECT_FALSE(t.FinalNamed());
    EXPECT_TRUE(QDir(Path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}
