// Entries read ahead of a restore or a verify: what the workers hand over
// is the entry's data whole and checked, or nothing (the run then reads the
// entry itself and reports what is wrong).
#include "core/text/FileErrors.h"
#include "core/transfer/ZipFiles.h"
#include "core/transfer/ZipRead.h"
#include "core/transfer/ZipReadAhead.h"
#include "core/transfer/ZipWrite.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

using vxtest::RandomBytes;
using vxtest::ReadFile;
using vxtest::WriteFile;

constexpr int BufSize = 0x10000;

// Text that deflates well, Size bytes.
QByteArray Compressible(int Size)
{
    return QByteArray("Line of text that repeats, again and again\n").repeated(Size / 43 + 1).left(Size);
}

class ZipReadAheadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Src = Tmp.filePath(QStringLiteral("src"));
        Files = {
            {QStringLiteral("empty.bin"), QByteArray()},
            {QStringLiteral("small.txt"), QByteArray("a few bytes")},
            {QStringLiteral("sub/random.bin"), RandomBytes(200000, 5)},
            {QStringLiteral("sub/text.txt"), Compressible(300000)},
            {QStringLiteral("sub/more.txt"), Compressible(90000)},
        };
        for (const auto &[name, data] : Files)
            WriteFile(Src + QLatin1Char('/') + name, data);
    }

    QString Zip(const QString &Name = QStringLiteral("a.zip")) const { return Tmp.filePath(Name); }

    void Write(const QString &Path, qint64 MaxSize, const QByteArray &Password, int KeyMode, bool Compress)
    {
        TZipWrite z(Path, Src, MaxSize, Password, KeyMode, BufSize);
        z.SetEncryptNames(!Password.isEmpty());
        for (const auto &[name, data] : Files) {
            int ratio = 0;
            z.AddFile(Src + QLatin1Char('/') + name, ratio, Compress);
        }
        z.WriteDirectory();
    }

    // Queues every entry of R in order: keys 0.., references below Ref
    // (none: the data is kept).
    static void FollowAll(TZipReadAhead &A, const TZipRead &R, const QString &Ref, int &Next)
    {
        Next = 0;
        A.Follow([&R, Ref, &Next](TZipReadAhead::TJob &Job) {
            if (Next >= R.Count())
                return false;
            Job.Key = Next;
            Job.ZipName = R.ZipName();
            Job.NumSeg = R.NumSeg();
            Job.Header = *R.Header(Next);
            Job.Ref = Ref.isEmpty() ? QString() : Ref + QLatin1Char('/') + R.Filename(Next);
            ++Next;
            return true;
        });
    }

    QTemporaryDir Tmp;
    QString Src;
    std::map<QString, QByteArray> Files;
};

TEST_F(ZipReadAheadTest, EntriesComeWholeInEveryFormOrNotAtAll)
{
    struct Case
    {
        const char *Label;
        qint64 MaxSize;
        QByteArray Password;
        int KeyMode;
        bool Compress;
    };
    const Case cases[] = {
        {"stored", 0, "", 0, false},
        {"deflated", 0, "", 0, true},
        {"aes128", 0, "secret words", 1, true},
        {"aes256", 0, "pw", 3, true},
        {"split deflated", 70000, "", 0, true},
        {"split aes256", 70000, "pw", 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString zip = Zip(QString::fromUtf8(c.Label) + QStringLiteral(".zip"));
        Write(zip, c.MaxSize, c.Password, c.KeyMode, c.Compress);
        TZipRead r(zip, c.Password, c.KeyMode, BufSize);
        r.ReadDirectory();
        ASSERT_EQ(r.Count(), int(Files.size()));
        for (const bool verify : {false, true}) {
            SCOPED_TRACE(verify ? "verify" : "restore");
            TZipReadAhead a(3, 1 << 20, 4 << 20);
            a.SetPassword(c.Password, c.KeyMode);
            int next = 0;
            FollowAll(a, r, verify ? Src : QString(), next);
            int whole = 0;
            for (int i = 0; i < r.Count(); ++i) {
                QByteArray data("left over");
                if (!a.Take(i, verify ? nullptr : &data))
                    continue;
                ++whole;
                if (!verify) {
                    EXPECT_EQ(data, Files[r.Filename(i)]) << r.Filename(i).toStdString();
                }
            }
            // Only data that runs on into the next volume is left to the run.
            if (c.MaxSize == 0)
                EXPECT_EQ(whole, r.Count());
            else
                EXPECT_GT(whole, 0);
        }
    }
}

TEST_F(ZipReadAheadTest, DamageDifferencesAndPasswordsLeaveTheEntryToTheRun)
{
    for (const QByteArray &pw : {QByteArray(), QByteArray("pw")}) {
        SCOPED_TRACE(pw.isEmpty() ? "plain" : "aes");
        Write(Zip(), 0, pw, 3, true);
        TZipRead r(Zip(), pw, 3, BufSize);
        r.ReadDirectory();
        const int text = r.IndexOf(QStringLiteral("sub/text.txt"));
        const int small = r.IndexOf(QStringLiteral("small.txt"));
        ASSERT_GE(text, 0);
        ASSERT_GE(small, 0);
        const QString ref = Tmp.filePath(QStringLiteral("ref"));

        // References: one differs in a byte, one is longer, one is missing.
        for (const auto &[name, data] : Files)
            WriteFile(ref + QLatin1Char('/') + name, data);
        QByteArray other = Files[QStringLiteral("sub/text.txt")];
        other[150000] = 'X';
        WriteFile(ref + QStringLiteral("/sub/text.txt"), other);
        WriteFile(ref + QStringLiteral("/small.txt"), Files[QStringLiteral("small.txt")] + "!");
        QFile::remove(ref + QStringLiteral("/sub/more.txt"));
        {
            TZipReadAhead a(2, 1 << 20, 4 << 20);
            a.SetPassword(pw, 3);
            int next = 0;
            FollowAll(a, r, ref, next);
            for (int i = 0; i < r.Count(); ++i) {
                const QString name = r.Filename(i);
                const bool same = name != QLatin1String("sub/text.txt") && name != QLatin1String("small.txt")
                    && name != QLatin1String("sub/more.txt");
                EXPECT_EQ(a.Take(i, nullptr), same) << name.toStdString();
            }
        }
        if (!pw.isEmpty()) {
            // A wrong password, or none, reads nothing.
            for (const QByteArray &wrong : {QByteArray("other"), QByteArray()}) {
                TZipReadAhead a(2, 1 << 20, 4 << 20);
                a.SetPassword(wrong, 3);
                int next = 0;
                FollowAll(a, r, QString(), next);
                for (int i = 0; i < r.Count(); ++i) {
                    QByteArray data;
                    EXPECT_FALSE(a.Take(i, &data) && r.Header(i)->USize > 0) << r.Filename(i).toStdString();
                }
            }
        }

        // Damaged entry data.
        QByteArray bytes = ReadFile(Zip());
        const TPkHeader h = *r.Header(text);
        bytes[h.Offset + 30 + h.FName.size() + 200] = char(bytes[h.Offset + 30 + h.FName.size() + 200] ^ 0x55);
        WriteFile(Zip(), bytes);
        for (const bool verify : {false, true}) {
            TZipReadAhead a(2, 1 << 20, 4 << 20);
            a.SetPassword(pw, 3);
            int next = 0;
            FollowAll(a, r, verify ? Src : QString(), next);
            QByteArray data;
            EXPECT_TRUE(a.Take(small, verify ? nullptr : &data)) << verify;
            EXPECT_FALSE(a.Take(text, verify ? nullptr : &data)) << verify;
        }
    }
}

// Peak resident size of this process in KiB (VmHWM).
qint64 PeakKiB()
{
    for (const QByteArray &line : ReadFile(QStringLiteral("/proc/self/status")).split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return -1;
}

// An entry whose data inflates far past the size its headers declare: in
// memory, in the spill folder and in the run's own extraction, it stops
// there with an error; nothing beyond the declared size is held or written.
TEST_F(ZipReadAheadTest, AnEntryThatInflatesPastItsSizeIsRefused)
{
    constexpr qint64 Inflated = qint64(64) << 20;
    for (const qint64 declared : {qint64(10), qint64(150000)}) {
        SCOPED_TRACE(declared);
        const vxtest::TToolRun made = vxtest::MakeSizedZip(Zip(), Inflated, declared);
        ASSERT_EQ(made.ExitCode, 0) << made.Errors.toStdString();
        TZipRead r(Zip(), QByteArray(), 0, BufSize);
        r.ReadDirectory();
        ASSERT_EQ(r.Count(), 1);
        ASSERT_EQ(r.Header(0)->USize, declared);
        const qint64 before = PeakKiB();
        // In memory, then (over 100000 bytes) in the spill folder.
        const QString spillDir = Tmp.filePath(QStringLiteral("spill"));
        QDir().mkpath(spillDir);
        {
            TZipReadAhead a(2, 1 << 20, 1 << 20, spillDir, 100000, 1 << 20);
            int next = 0;
            FollowAll(a, r, QString(), next);
            QByteArray data;
            int fd = -1;
            EXPECT_FALSE(a.Take(0, data, fd));
            EXPECT_EQ(fd, -1);
        }
        // The run's own extraction.
        const QString out = Tmp.filePath(QStringLiteral("big.bin"));
        int code = 0;
        try {
            r.ExtractToFile(0, out, false);
        } catch (const EZipError &e) {
            code = e.ZipError();
        }
        EXPECT_EQ(code & emNumber, errSize);
        EXPECT_LE(QFileInfo(out).size(), declared);
        QFile::remove(out);
        EXPECT_LT(PeakKiB() - before, Inflated / 1024 / 4);
    }
}

TEST_F(ZipReadAheadTest, TheRunsOrderHoldsWithinTheMemoryBound)
{
    Files.clear();
    for (int i = 0; i < 12; ++i)
        Files[QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0'))] = RandomBytes(150000, 100 + i);
    for (const auto &[name, data] : Files)
        WriteFile(Src + QLatin1Char('/') + name, data);
    Write(Zip(), 0, QByteArray(), 0, true);
    TZipRead r(Zip(), QByteArray(), 0, BufSize);
    r.ReadDirectory();
    ASSERT_EQ(r.Count(), 12);

    // Room for two entries: every entry still comes, one at a time when
    // need be; an entry over the entry limit is the run's.
    TZipReadAhead a(4, 200000, 300000);
    int next = 0;
    FollowAll(a, r, QString(), next);
    QByteArray data;
    ASSERT_TRUE(a.Take(0, &data));
    EXPECT_EQ(data, Files[r.Filename(0)]);
    // Keys passed over are dropped; a key not queued takes nothing.
    ASSERT_TRUE(a.Take(5, &data));
    EXPECT_EQ(data, Files[r.Filename(5)]);
    EXPECT_FALSE(a.Take(3, &data));
    for (int i = 6; i < 12; ++i) {
        ASSERT_TRUE(a.Take(i, &data)) << i;
        EXPECT_EQ(data, Files[r.Filename(i)]) << i;
    }
    EXPECT_FALSE(a.Take(12, &data));

    // Entries over the memory limit come in unnamed files of the spill
    // folder, two at a time here; asked for in memory they are the run's.
    const QString spillDir = Tmp.filePath(QStringLiteral("spill"));
    QDir().mkpath(spillDir);
    {
        TZipReadAhead spilled(4, 200000, 300000, spillDir, 100000, 300000);
        FollowAll(spilled, r, QString(), next);
        for (int i = 0; i < 12; ++i) {
            int fd = -1;
            ASSERT_TRUE(spilled.Take(i, data, fd)) << i;
            ASSERT_GE(fd, 0) << i;
            QFile f;
            ASSERT_TRUE(f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
            EXPECT_EQ(f.readAll(), Files[r.Filename(i)]) << i;
            if (i == 10)
                break; // the last one is left behind, and closed
        }
        FollowAll(spilled, r, QString(), next);
        EXPECT_FALSE(spilled.Take(0, &data));
    }
    EXPECT_TRUE(QDir(spillDir).isEmpty());

    TZipReadAhead small(2, 100000, 300000);
    FollowAll(small, r, QString(), next);
    EXPECT_FALSE(small.Take(0, &data));
    // No entries followed: nothing to take.
    small.Follow(nullptr);
    EXPECT_FALSE(small.Take(1, &data));
}

} // namespace
