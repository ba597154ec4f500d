/*
 * Checks the ZIP reader and writer against each other on real files in a temporary folder, in
 * plain, encrypted and split form. A typical test adds source files through a TZipWrite, finishes
 * the archive with WriteDirectory, then opens it with a TZipRead, calls ReadDirectory and compares
 * names, header fields and extracted bytes with what went in. The fixture supplies the source tree
 * and the map of expected contents. Failures come as EZipError exceptions, which a small helper
 * turns into numbers. Other tests damage finished archives or build them byte by byte, to pin down
 * which error a reader gives and at which step.
 */
#include "core/transfer/ExtFileTools.h"
#include "core/transfer/WinCopyThread.h"
#include "core/text/FileErrors.h"
#include "core/fs/HandleStream.h"
#include "core/fs/PathUtils.h"
#include "core/fs/XlFileUtils.h"
#include "core/sys/RunFolders.h"
#include "core/transfer/ZipFiles.h"
#include "core/transfer/ZipRead.h"
#include "core/transfer/ZipWrite.h"

#include "tests/core/TempFolderGuard.h"
#include "tests/core/WorkerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vxtest::RandomBytes;
using vxtest::ReadFile;
using vxtest::WriteFile;

// The 64 KiB buffer handed to the readers, the writers and the copy worker. Several sources are
// much larger, such as the 200000 random bytes, so their data cannot pass through in one piece.
constexpr int BufSize = 0x10000;

// Builds text that deflates well by appending numbered lines and cutting the result to exactly
// Size bytes. The number is the current length modulo 977, so the lines differ but the result
// depends on Size alone. Tests rely on that: a second call with 300000 gives the bytes of
// sub/text.txt again. Size 0 gives an empty array.
QByteArray Compressible(int Size)
{
    QByteArray b;
    while (b.size() < Size)
        b += "Some text that repeats, line " + QByteArray::number(b.size() % 977) + "\n";
    return b.left(Size);
}

// Uses zlib's own crc32 with start value 0, so the expected checksums do not come from the code
// under test.
std::uint32_t Crc(const QByteArray &Data)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(Data.constData()), static_cast<uInt>(Data.size())));
}

// Runs Action and returns the number of the EZipError it throws, or 0 when it throws nothing. An
// exception of another type is not caught here and fails the test through the framework. Callers
// compare the whole number or mask it with emNumber when just the basic error matters.
int ZipErrorOf(const std::function<void()> &Action)
{
    try {
        Action();
    } catch (const EZipError &e) {
        return e.ZipError();
    }
    return 0;
}

// The framework makes a new fixture object for each test, so each one starts with its own
// temporary folder and a freshly written source tree.
class ZipArchiveTest : public ::testing::Test
{
protected:
    // The sources are chosen for their edges: nothing at all, 19 and 20 bytes on either side of
    // the limit where encrypted entries begin to carry a CRC, random data that will not shrink,
    // text that will, and a name with letters outside ASCII in both its folder and its file part.
    void SetUp() override
    {
        Src = Tmp.filePath(QStringLiteral("src"));
        Out = Tmp.filePath(QStringLiteral("out"));
        QDir().mkpath(Out);
        Files = {
            {QStringLiteral("empty.bin"), QByteArray()},
            {QStringLiteral("nineteen.txt"), QByteArray(19, 'n')},
            {QStringLiteral("twenty.txt"), QByteArray(20, 't')},
            {QStringLiteral("sub/random.bin"), RandomBytes(200000, 7)},
            {QStringLiteral("sub/text.txt"), Compressible(300000)},
            {QStringLiteral("caf\u00E9/\u65E5\u672C.txt"), QByteArray("unicode")},
        };
        for (const auto &[name, data] : Files)
            WriteFile(Src + QLatin1Char('/') + name, data);
    }

    // The default name lets most tests write and reopen one archive without naming it. A test that
    // needs two archives side by side must pass different names.
    QString Zip(const char *Name = "a.zip") const { return Tmp.filePath(QString::fromUtf8(Name)); }

    // Folders first, then every file. Encrypted entries are always deflated.
    void WriteAll(TZipWrite &Z, bool Compress, bool Encrypted)
    {
        for (const QString &dir : {QStringLiteral("sub"), QStringLiteral("caf\u00E9")})
            Z.AddDir(Src + QLatin1Char('/') + dir);
        // The source path is absolute, and the writer, which was given Src, stores the part below
        // it. That is why the reader later finds the entries under the keys of Files.
        for (const auto &[name, data] : Files) {
            int ratio = 0;
            Z.AddFile(Src + QLatin1Char('/') + name, ratio, Compress);
            // The two sides must agree: a ratio from 0 to 999 is expected exactly when the entry
            // was deflated. For the plain stored form the ratio has to lie outside that range.
            // With a password it must lie inside even when Compress is false, as in the aes192
            // case.
            if (name == QLatin1String("sub/text.txt")) {
                EXPECT_EQ(ratio >= 0 && ratio < 1000, Compress || Encrypted) << ratio;
            }
        }
        // Verify comes after WriteDirectory because it is the finished archive that gets checked.
        Z.WriteDirectory();
        Z.Verify();
    }

    // Every file extracts to its bytes and compares equal to its source.
    void CheckReadBack(TZipRead &R)
    {
        // The directory has to be read before entries can be counted or looked up. The expected
        // count is the six files plus the folders "sub" and "café", so 8.
        R.ReadDirectory();
        ASSERT_EQ(R.Count(), static_cast<int>(Files.size()) + 2);
        // A folder is looked up without a trailing slash.
        EXPECT_GE(R.IndexOf(QStringLiteral("sub")), 0);
        for (const auto &[name, data] : Files) {
            const int i = R.IndexOf(name);
            ASSERT_GE(i, 0) << name.toStdString();
            const QString dest = R.ExtractToDir(i, Out, false);
            EXPECT_EQ(ReadFile(dest), data) << name.toStdString();
            EXPECT_NO_THROW(R.CompareToFile(i, Src + QLatin1Char('/') + name)) << name.toStdString();
        }
    }

    // Removes the folder and all that the test left in it when the fixture is destroyed. Src and
    // Out are paths below it.
    QTemporaryDir Tmp;
    QString Src, Out;
    // Expected contents by name relative to Src, with "/" as separator. The same key serves as
    // source path, entry name and lookup name.
    std::map<QString, QByteArray> Files;
};

// Runs the same tree through eight combinations of splitting, key length, name encryption and
// compression, and demands the same contents back from each of them.
TEST_F(ZipArchiveTest, ArchivesReadBackInEveryForm)
{
    // MaxSize is the largest volume size in bytes, with 0 for an archive in one piece. KeyMode 1,
    // 2 and 3 stand for AES with 128, 192 and 256 bits, and 0 goes with an empty password.
    struct Case
    {
        const char *Label;
        qint64 MaxSize;
        QByteArray Password;
        int KeyMode;
        bool EncNames;
        bool Compress;
    };
    const Case cases[] = {
        {"stored", 0, "", 0, false, false},
        {"deflated", 0, "", 0, false, true},
        {"aes128 names", 0, "secret words", 1, true, true},
        {"aes192", 0, "pw", 2, false, false},
        {"aes256 names", 0, "pw", 3, true, true},
        {"split stored", 70000, "", 0, false, false},
        {"split deflated", 70000, "", 0, false, true},
        {"split aes256 names", 70000, "pw", 3, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString zip = Zip(c.Label);
        {
            TZipWrite z(zip, Src, c.MaxSize, c.Password, c.KeyMode, BufSize);
            z.SetEncryptNames(c.EncNames);
            WriteAll(z, c.Compress, !c.Password.isEmpty());
        }
        // The count covers the numbered volumes and not the .zip file itself, so an unsplit
        // archive gives 0. The size of the .zip file is therefore the start value of the total,
        // and the volumes are added to it.
        const int volumes = GetZipSegmentCount(zip);
        EXPECT_EQ(volumes > 0, c.MaxSize > 0);
        qint64 total = QFileInfo(zip).size();
        for (int i = 0; i < volumes; ++i) {
            const qint64 size = QFileInfo(GetZipSegmentName(zip, i)).size();
            EXPECT_LE(size, c.MaxSize) << "volume " << i;
            total += size;
        }
        EXPECT_EQ(GetZipTotalSize(zip), total);
        TZipRead r(zip, c.Password, c.KeyMode, BufSize);
        CheckReadBack(r);
        // Without this the files of one case would still be there for the next. The folder itself
        // goes too, so from the second case on the extraction has to create it.
        QDir(Out).removeRecursively();
    }
}

// Pins down the header fields of encrypted entries at the size limit: 19 bytes give version 2 with
// the CRC left at zero, 20 bytes give version 1 with the real CRC. A CRC of so short a text would
// tell too much about its contents.
TEST_F(ZipArchiveTest, SmallEncryptedEntriesAreAe2WithoutCrc)
{
    TZipWrite z(Zip(), Src, "pw", 3, BufSize);
    int ratio;
    z.AddFile(Src + QStringLiteral("/nineteen.txt"), ratio, false);
    z.AddFile(Src + QStringLiteral("/twenty.txt"), ratio, false);
    z.AddFile(Src + QStringLiteral("/empty.bin"), ratio, true);
    z.WriteDirectory();
    z.Verify();
    // Key mode 0 leaves it to the reader to take the key length from the archive. The headers must
    // then report mode 3, the one used for writing.
    TZipRead r(Zip(), "pw", 0, BufSize);
    r.ReadDirectory();
    struct Expect
    {
        std::uint16_t Vers;
        std::uint32_t Crc;
        std::uint16_t Method;
    };
    // One row per entry in the order of adding. Both text files show method 8 although they were
    // added with Compress false, while the empty file shows method 0 although Compress was true.
    // The compression wish does not decide the method here.
    const Expect expect[] = {{2, 0, 8}, {1, Crc(QByteArray(20, 't')), 8}, {2, 0, 0}};
    QFile f(Zip());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    for (int i = 0; i < 3; ++i) {
        const TPkHeader h = *r.Header(i);
        EXPECT_EQ(h.EncVers, expect[i].Vers) << i;
        EXPECT_EQ(h.CRC, expect[i].Crc) << i;
        EXPECT_EQ(h.EncMeth, expect[i].Method) << i;
        EXPECT_EQ(h.EncMode, 3) << i;
        EXPECT_EQ(h.CompMethod, PkMethodAes);
        EXPECT_EQ(h.PkVersion, PkVersionAes);
        // The local header is read straight from the file at the offset the directory gives. This
        // proves the offset, and that CRC and compressed size in front of the data agree with the
        // directory.
        f.seek(h.Offset);
        TZipFileInfo info;
        ASSERT_TRUE(ReadZipLocalHeader(&f, info));
        EXPECT_EQ(info.Crc, expect[i].Crc) << i;
        EXPECT_EQ(info.CSize, h.CSize) << i;
    }
    // The empty entry is header and trailer of the AE stream.
    EXPECT_EQ(r.Header(2)->CSize, 18 + 10);
    const QString dest = Out + QStringLiteral("/e");
    r.ExtractToFile(2, dest, false);
    EXPECT_EQ(QFileInfo(dest).size(), 0);
}

TEST_F(ZipArchiveTest, LargeEncryptedEntriesStageInTheArchivesTemporaryFolder)
{
    // The system's temporary folder cannot be used: staging anywhere but
    // the archive's own folder fails.
    const vxtest::TTempFolderGuard saved;
    // The named folder is never created, so a stage that went to the system's place could not be
    // opened.
    qputenv("TMPDIR", QFile::encodeName(Tmp.filePath(QStringLiteral("missing"))));
    // These two settings are emptied as well, or a folder set earlier in the process could still
    // be used and hide a wrong choice.
    TempDir.clear();
    DefTempDir.clear();
    const QString stage = Tmp.filePath(QStringLiteral("stage"));
    ASSERT_TRUE(QDir().mkpath(stage));
    const QString big = Src + QStringLiteral("/big.bin");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte more than StageLimitWrite, the smallest size above the limit. Growing the file
        // by resize gives zeros without writing them, which keeps the test quick, and zeros
        // deflate to very little.
        ASSERT_TRUE(f.resize(StageLimitWrite + 1));
    }
    int ratio = 0;
    {
        TZipWrite z(Zip(), Src, "pw", 3, BufSize);
        // The folder has to be set before the first entry is added, since the stage is made while
        // an entry is written.
        z.SetTempDir(stage);
        EXPECT_NO_THROW(z.AddFile(big, ratio, true));
        z.WriteDirectory();
    }
    // Once the writer is gone its stage file must be gone as well.
    EXPECT_TRUE(QDir(stage).isEmpty());
    // The reader is given no temporary folder, and TMPDIR still names a missing one. Extraction
    // and comparison of the large entry have to succeed under that condition.
    TZipRead r(Zip(), "pw", 0, BufSize);
    r.ReadDirectory();
    ASSERT_EQ(r.Count(), 1);
    EXPECT_EQ(r.Header(0)->USize, StageLimitWrite + 1);
    const QString out = Out + QStringLiteral("/big.out");
    EXPECT_NO_THROW(r.ExtractToFile(0, out, false));
    EXPECT_EQ(QFileInfo(out).size(), StageLimitWrite + 1);
    EXPECT_NO_THROW(r.CompareToFile(0, big));
}

TEST_F(ZipArchiveTest, StagesOfAKilledRunGoWhenTheNextStageIsMade)
{
    const QString stage = Tmp.filePath(QStringLiteral("stage")) + QLatin1Char('/');
    // The number after ".vx" is the process that made the stage. 999999999 is higher than any
    // process number Linux gives out, so its owner cannot be running.
    const QString dead = stage + QStringLiteral("encrypt.vx999999999-abc123.tmp");
    // Carries this process's own number, so its owner is alive and the file must stay. The third
    // file has no process number in its name and must stay too.
    const QString live = stage + QStringLiteral("zip.vx%1-abc123.tmp").arg(::getpid());
    const QString other = stage + QStringLiteral("notes.tmp");
    for (const QString &f : {dead, live, other})
        WriteFile(f, "left");
    std::unique_ptr<QIODevice> s;
    QString msg;
    ASSERT_EQ(CreateStageStream(stage, QStringLiteral("encrypt"), 2, 1, s, msg), 0) << msg.toStdString();
    EXPECT_FALSE(QFile::exists(dead));
    EXPECT_TRUE(QFile::exists(live));
    EXPECT_TRUE(QFile::exists(other));
    // One match means that the old "encrypt" stage is gone and the new one lies on disk as a file.
    // Had the old one survived, there would be two.
    EXPECT_EQ(QDir(stage).entryList(QDir::Files).filter(QStringLiteral("encrypt.vx")).size(), 1);
    FreeStageStream(s);
    // QDir lists by name, so "notes.tmp" comes before the "zip.vx" file. The stage made here must
    // have disappeared with its stream.
    EXPECT_EQ(QDir(stage).entryList(QDir::Files), QStringList({QStringLiteral("notes.tmp"), ExtractLastDir(live)}));
}

// The flags are compared for equality, so a stray extra bit fails as well. An empty source is
// stored even when compression was asked for, since there is nothing to deflate, and a plain ASCII
// name sets no UTF-8 flag.
TEST_F(ZipArchiveTest, EmptySourceIsStoredAndPlainEntriesCarryTheirFlags)
{
    TZipWrite z(Zip(), Src, "", 0, BufSize);
    z.AddFile(Src + QStringLiteral("/empty.bin"), true);
    z.AddFile(Src + QStringLiteral("/sub/text.txt"), true);
    z.AddFile(Src + QStringLiteral("/caf\u00E9/\u65E5\u672C.txt"), false);
    z.WriteDirectory();
    TZipRead r(Zip(), "", 0, BufSize);
    r.ReadDirectory();
    EXPECT_EQ(r.Header(0)->CompMethod, PkMethodStored);
    EXPECT_EQ(r.Header(0)->GpFlag, 0);
    EXPECT_EQ(r.Header(0)->PkVersion, PkVersionDefault);
    EXPECT_EQ(r.Header(1)->CompMethod, PkMethodDeflate);
    EXPECT_EQ(r.Header(1)->GpFlag, PkFlagDeflated);
    EXPECT_EQ(r.Header(2)->GpFlag, PkFlagUtf8);
    EXPECT_EQ(r.Filename(2), QStringLiteral("caf\u00E9/\u65E5\u672C.txt"));
}

TEST_F(ZipArchiveTest, EncryptedNamesAreNumberedAndNeedThePassword)
{
    {
        TZipWrite z(Zip(), Src, "right", 2, BufSize);
        z.SetEncryptNames(true);
        z.AddDir(Src + QStringLiteral("/sub"));
        z.AddFile(Src + QStringLiteral("/sub/text.txt"), true);
        // Adds one file under eight names to reach ten entries. The stored numbers are hexadecimal
        // with eight digits and start at 1, so the tenth is 0000000A, where decimal counting would
        // show 00000010.
        for (int i = 0; i < 8; ++i)
            z.AddFile(Src + QStringLiteral("/twenty.txt"), QStringLiteral("t%1").arg(i), true);
        z.WriteDirectory();
    }
    TZipRead r(Zip(), "right", 0, BufSize);
    r.ReadDirectory();
    ASSERT_EQ(r.Count(), 10);
    EXPECT_EQ(r.Header(0)->FName, QByteArray("00000001"));
    EXPECT_EQ(r.Header(9)->FName, QByteArray("0000000A"));
    // A folder keeps the fields its name is read back from.
    EXPECT_EQ(r.Filename(0), QStringLiteral("sub"));
    EXPECT_EQ(r.Filename(1), QStringLiteral("sub/text.txt"));
    EXPECT_EQ(r.Filename(9), QStringLiteral("t7"));

    // With no password the directory still opens, but the entries show their numbers in place of
    // their names, and the error comes with the extraction. A wrong password, tried below, fails
    // in ReadDirectory with the same number.
    TZipRead none(Zip(), "", 0, BufSize);
    none.ReadDirectory();
    EXPECT_EQ(none.Filename(1), QStringLiteral("00000002"));
    EXPECT_EQ(ZipErrorOf([&] { none.ExtractToFile(1, Out + QStringLiteral("/x"), false); }), 0x410B);

    TZipRead wrong(Zip(), "wrong", 0, BufSize);
    EXPECT_EQ(ZipErrorOf([&] { wrong.ReadDirectory(); }), 0x410B);
}

TEST_F(ZipArchiveTest, FailedEntriesAreCutOffAndTheArchiveGoesOn)
{
    TZipWrite z(Zip(), Src, "", 0, BufSize);
    z.AddFile(Src + QStringLiteral("/twenty.txt"), true);
    // The position after a good entry is the mark to which the writer must return when a later
    // entry fails.
    const qint64 pos = z.FilePosition();
    EXPECT_EQ(ZipErrorOf([&] { z.AddFile(Src + QStringLiteral("/missing"), true); }), 0x410E);
    EXPECT_EQ(z.FilePosition(), pos);
    // A failed source file must not put the writer into an error state, since the archive is
    // continued and finished below.
    EXPECT_FALSE(z.ErrorFlag());
    // Of the three folders just "sub" becomes an entry. A folder that does not exist and the base
    // folder itself, which has no name relative to Src, are passed over, so the count is 2 with
    // the file.
    z.AddDir(Src + QStringLiteral("/sub"));
    z.AddDir(Src + QStringLiteral("/nothing-here"));
    z.AddDir(Src);
    EXPECT_EQ(z.Count(), 2);
    // Takes the last entry off if it is a folder and returns its name, and the file shrinks back
    // to the mark. The second call finds a file at the end, returns an empty name and leaves the
    // count at 1.
    EXPECT_EQ(z.RemLastDir(), QStringLiteral("sub"));
    EXPECT_EQ(z.FilePosition(), pos);
    EXPECT_EQ(z.RemLastDir(), QString());
    EXPECT_EQ(z.Count(), 1);
    z.WriteDirectory();
    TZipRead r(Zip(), "", 0, BufSize);
    r.ReadDirectory();
    ASSERT_EQ(r.Count(), 1);
    r.ExtractToFile(0, Out + QStringLiteral("/t"), false);
    EXPECT_EQ(ReadFile(Out + QStringLiteral("/t")), QByteArray(20, 't'));
}

// The Cyrillic first letter has no place in code page 437, so the name survives only if it is
// stored as Unicode.
TEST_F(ZipArchiveTest, StreamsKeepNamesOutsideCodePage437)
{
    QByteArray data = Compressible(5000);
    // QBuffer works on the array it is given and does not copy it, so data has to outlive the
    // buffer.
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    {
        TZipWrite z(Zip(), Src, "pw", 1, BufSize);
        z.AddStream(&buf, QStringLiteral("\u0416urnal.ini"), true);
        z.WriteDirectory();
    }
    TZipRead r(Zip(), "", 0, BufSize);
    r.ReadDirectory();
    EXPECT_EQ(r.Filename(0), QStringLiteral("\u0416urnal.ini"));
    // The writer was given a password, yet an entry added from a stream stays unencrypted, and a
    // reader without a password can open it.
    EXPECT_FALSE(r.IsEncrypted(0));
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    EXPECT_TRUE(r.ExtractToStream(QStringLiteral("\u0416urnal.ini"), &out));
    EXPECT_EQ(out.data(), data);
    // An unknown name is answered with false and not with an exception.
    EXPECT_FALSE(r.ExtractToStream(QStringLiteral("other"), &out));

    // The same archive read from memory.
    TZipRead mem(ReadFile(Zip()), QStringLiteral("settings"), "", 0, BufSize);
    mem.ReadDirectory();
    QBuffer out2;
    out2.open(QIODevice::ReadWrite);
    EXPECT_TRUE(mem.ExtractToStream(0, &out2));
    EXPECT_EQ(out2.data(), data);
}

TEST_F(ZipArchiveTest, DamagedDataAndDifferentFilesAreReported)
{
    // Both rounds write the same entry, once plain and once encrypted, because the damage shows up
    // in different places: in the first while inflating, in the second while decrypting.
    for (const QByteArray &pw : {QByteArray(), QByteArray("pw")}) {
        {
            TZipWrite z(Zip(), Src, pw, 1, BufSize);
            z.AddFile(Src + QStringLiteral("/sub/text.txt"), true);
            z.WriteDirectory();
        }
        {
            TZipRead r(Zip(), pw, 0, BufSize);
            r.ReadDirectory();
            // Swapping one letter for another keeps the length at 300000, so the comparison cannot
            // settle the matter by size and has to look at the bytes.
            WriteFile(Out + QStringLiteral("/other"), Compressible(300000).replace('S', 's'));
            EXPECT_EQ(ZipErrorOf([&] { r.CompareToFile(0, Out + QStringLiteral("/other")); }) & emNumber,
                      errContent);
            EXPECT_EQ(ZipErrorOf([&] { r.CompareToFile(0, Out + QStringLiteral("/missing")); }), 0x410E);
        }
        QByteArray bytes = ReadFile(Zip());
        // Byte 200 lies behind the short local header and inside the entry's data, and the XOR is
        // certain to change it. The directory at the end of the file is untouched, so
        // ReadDirectory still succeeds and the error appears on extraction.
        bytes[200] = static_cast<char>(bytes[200] ^ 0x55);
        WriteFile(Zip(), bytes);
        TZipRead r(Zip(), pw, 0, BufSize);
        r.ReadDirectory();
        const int err = ZipErrorOf([&] { r.ExtractToFile(0, Out + QStringLiteral("/t"), false); });
        EXPECT_EQ(err & emNumber, pw.isEmpty() ? errRead : errDecrypt) << pw.toStdString();
    }
}

TEST_F(ZipArchiveTest, ArchivesBehindACommentAreRead)
{
    {
        TZipWrite z(Zip(), Src, "", 0, BufSize);
        z.AddFile(Src + QStringLiteral("/twenty.txt"), true);
        z.WriteDirectory();
    }
    QByteArray bytes = ReadFile(Zip());
    const QByteArray comment = "a comment of another tool";
    // The end record closes with a two-byte comment length, and the writer leaves no comment, so
    // that field is the last two bytes of the file. It is set to 25, the length of the text
    // appended next. A reader must search backwards for the record, since it no longer ends the
    // file.
    qToLittleEndian<quint16>(static_cast<quint16>(comment.size()), bytes.data() + bytes.size() - 2);
    WriteFile(Zip(), bytes + comment);
    TZipRead r(Zip(), "", 0, BufSize);
    r.ReadDirectory();
    ASSERT_EQ(r.Count(), 1);
    EXPECT_EQ(r.Filename(0), QStringLiteral("twenty.txt"));

    // A hundred equal bytes hold no end record, so the file opens and fails when the directory is
    // read. A missing file, by contrast, fails already in the constructor.
    WriteFile(Zip("junk.zip"), QByteArray(100, 'x'));
    TZipRead junk(Zip("junk.zip"), "", 0, BufSize);
    EXPECT_EQ(ZipErrorOf([&] { junk.ReadDirectory(); }), 0x4120);
    EXPECT_EQ(ZipErrorOf([] { TZipRead missing(QStringLiteral("/nonexistent/a.zip"), "", 0, BufSize); }), 0x4102);
}

// The writer takes the names as they are given, so the refusal has to come from the extraction.
// The first entry is the counterpart that must still work.
TEST_F(ZipArchiveTest, ExtractionRefusesNamesThatLeaveTheFolder)
{
    QByteArray data("evil");
    {
        TZipWrite z(Zip(), Src, "", 0, BufSize);
        for (const char *name : {"ok/fine.txt", "../x", "a/../../y"}) {
            QBuffer buf(&data);
            buf.open(QIODevice::ReadOnly);
            z.AddStream(&buf, QString::fromUtf8(name), false);
        }
        z.WriteDirectory();
    }
    TZipRead r(Zip(), "", 0, BufSize);
    r.ReadDirectory();
    EXPECT_EQ(ReadFile(r.ExtractToDir(0, Out, false)), data);
    for (int i : {1, 2}) {
        // Written as try and catch because the message itself is checked: it has to name the entry
        // that was refused.
        try {
            r.ExtractToDir(i, Out, false);
            ADD_FAILURE() << "no error for " << r.Filename(i).toStdString();
        } catch (const EZipError &e) {
            EXPECT_TRUE(e.Message().contains(r.Filename(i))) << e.Message().toStdString();
        }
    }
    // These are the places the two names lead to. From the folder "out", "../x" ends one level up,
    // and "a/../../y" goes down once and up twice, which is the same level.
    EXPECT_FALSE(QFile::exists(Tmp.filePath(QStringLiteral("x"))));
    EXPECT_FALSE(QFile::exists(Tmp.filePath(QStringLiteral("y"))));
}

TEST_F(ZipArchiveTest, SplitArchivesMoveCopyAndDeleteWithTheirVolumes)
{
    {
        TZipWrite z(Zip(), Src, 50000, "", 0, BufSize);
        z.AddFile(Src + QStringLiteral("/sub/random.bin"), false);
        z.WriteDirectory();
    }
    // The file is stored, so its 200000 bytes and the header in front need a little more than four
    // volumes of 50000. The four are full, and the rest goes into the .zip file together with the
    // directory.
    const int volumes = GetZipSegmentCount(Zip());
    ASSERT_EQ(volumes, 4);
    // The data runs through the volumes, each one full.
    for (int i = 0; i < volumes; ++i)
        EXPECT_EQ(QFileInfo(GetZipSegmentName(Zip(), i)).size(), 50000);
    // The index starts at 0 and the extension at 1, with at least two digits: 0 gives .z01, 9
    // gives .z10 and 99 gives .z100.
    EXPECT_EQ(GetZipSegmentName(QStringLiteral("/d/task.zip"), 0), QStringLiteral("/d/task.z01"));
    EXPECT_EQ(GetZipSegmentName(QStringLiteral("/d/task.zip"), 9), QStringLiteral("/d/task.z10"));
    EXPECT_EQ(GetZipSegmentName(QStringLiteral("/d/task.zip"), 99), QStringLiteral("/d/task.z100"));

    const qint64 total = GetZipTotalSize(Zip());
    EXPECT_EQ(CopyZipFile(Zip(), Zip("b.zip")), 0);
    EXPECT_EQ(GetZipTotalSize(Zip("b.zip")), total);
    // A move takes the volumes along, so none may remain under the old name. Repeating it finds no
    // source and returns 2, the system's number for a file that does not exist.
    EXPECT_EQ(MoveZipFile(Zip("b.zip"), Zip("c.zip"), 0), 0);
    EXPECT_FALSE(QFile::exists(Zip("b.z01")));
    EXPECT_EQ(MoveZipFile(Zip("b.zip"), Zip("c.zip"), 0), 2);
    {
        // Reading the whole entry back shows that the volumes are still found after the archive
        // changed its name twice.
        TZipRead r(Zip("c.zip"), "", 0, BufSize);
        r.ReadDirectory();
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        ASSERT_TRUE(r.ExtractToStream(0, &out));
        EXPECT_EQ(out.data(), Files[QStringLiteral("sub/random.bin")]);
    }
    // With -1 all volumes go and the .zip file with them. Nothing left to delete is no error, so
    // the second call returns 0 as well.
    EXPECT_EQ(DeleteZipSegments(Zip("c.zip"), -1), 0);
    for (int i = 0; i < volumes; ++i)
        EXPECT_FALSE(QFile::exists(GetZipSegmentName(Zip("c.zip"), i)));
    EXPECT_FALSE(QFile::exists(Zip("c.zip")));
    EXPECT_EQ(DeleteZipSegments(Zip("c.zip"), -1), 0);
    EXPECT_EQ(CopyZipFile(Zip("c.zip"), Zip("d.zip")), 2);
}

TEST_F(ZipArchiveTest, WriterRenamesAndDeletesItsVolumes)
{
    {
        TZipWrite z(Zip(), Src, 50000, "", 0, BufSize);
        z.AddFile(Src + QStringLiteral("/sub/random.bin"), false);
        z.WriteDirectory();
        // Renaming happens while the writer still holds the archive, and the volumes already
        // written have to follow.
        z.RenameZipFile(Zip("r.zip"));
    }
    EXPECT_EQ(GetZipSegmentCount(Zip("r.zip")), 4);
    EXPECT_FALSE(QFile::exists(Zip()));
    EXPECT_FALSE(QFile::exists(Zip("a.z01")));
    {
        TZipWrite z(Zip(), Src, 50000, "", 0, BufSize);
        z.AddFile(Src + QStringLiteral("/sub/random.bin"), false);
        // Here no directory was written, so an unfinished archive is deleted. The check stands
        // behind the block so that it also sees what the writer's destructor might leave. The
        // renamed archive does not match "a.*".
        z.DeleteZipFile();
    }
    EXPECT_TRUE(QDir(Tmp.path()).entryList({QStringLiteral("a.*")}, QDir::Files).isEmpty());
}

TEST_F(ZipArchiveTest, CancelEndsTheEntryAndAFullDiskStopsBeforeANewVolume)
{
    // 3 MiB are many times the buffer size, so progress is reported while data is still to come,
    // and the cancellation falls in the middle of the entry.
    WriteFile(Src + QStringLiteral("/big.bin"), RandomBytes(3 << 20, 11));
    TZipWrite z(Zip(), Src, "", 0, BufSize);
    z.AddFile(Src + QStringLiteral("/twenty.txt"), true);
    const qint64 pos = z.FilePosition();
    // Reports with a count of zero are passed over, so that the entry has begun to move data
    // before it is cancelled.
    z.SetOnProgress([&](TFileAction, qint64 ACount, bool) {
        if (ACount > 0)
            z.Cancel();
    });
    // A cancelled entry is treated like a failed one: the file returns to the mark and the entry
    // is not counted.
    EXPECT_EQ(ZipErrorOf([&] { z.AddFile(Src + QStringLiteral("/big.bin"), true); }), 0x4180);
    EXPECT_EQ(z.FilePosition(), pos);
    EXPECT_EQ(z.Count(), 1);

    // A volume size beyond the free space: the question comes, and yes stops.
    TZipWrite split(Zip("split.zip"), Src, qint64(1) << 60, "", 0, BufSize);
    int asked = 0;
    // Counts the questions and answers yes to each. The volume size of 2 to the power of 60 bytes
    // is far more than a disk has free, so the question is certain to come.
    split.SetOnFullDisk([&] { return ++asked > 0; });
    split.AddFile(Src + QStringLiteral("/twenty.txt"), true);
    // The refusal is returned as a value, not thrown. The writer then carries on in the file it
    // has, so the finished archive has no volumes and one entry.
    EXPECT_EQ(split.NewSegment(), errDiskFull);
    EXPECT_EQ(asked, 1);
    split.WriteDirectory();
    EXPECT_EQ(GetZipSegmentCount(Zip("split.zip")), 0);
    TZipRead r(Zip("split.zip"), "", 0, BufSize);
    r.ReadDirectory();
    EXPECT_EQ(r.Count(), 1);
}

// A folder added file by file in listing order: from the second file on the
// workers make the following entries ahead. Skipped files, a file written
// again and a file gone since the listing must come out as a writer without
// workers makes them: the same bytes, ratios and error.
TEST_F(ZipArchiveTest, EntriesMadeAheadAreAsTheWriterMakesThem)
{
    const QString many = Src + QStringLiteral("/many");
    // Four kinds of content take turns: random data, short text, empty files and longer text. The
    // longer ones run from 43000 to 79000 bytes and so lie on both sides of the 64 KiB buffer.
    // With the large file added below, the folder holds 41 files.
    for (int i = 0; i < 40; ++i) {
        const QByteArray data = i % 4 == 0 ? RandomBytes(3000 + 997 * i, unsigned(i))
                                : i % 4 == 1 ? Compressible(100 * i)
                                : i % 4 == 2 ? QByteArray()
                                             : Compressible(40000 + 1000 * i);
        WriteFile(many + QStringLiteral("/f%1.bin").arg(i), data);
    }
    WriteFile(many + QStringLiteral("/large.txt"), Compressible(600000));
    QStringList files;
    // The iterator promises no sorted order, so its order is kept in a list and used for all
    // cases. Which file stands at a given index may differ between machines.
    QDirIterator it(many, QDir::Files);
    while (it.hasNext())
        files << it.next();
    // The listing is taken once, before files are altered. For the file written again and the one
    // removed it is out of date by the time they are added, which is the situation under test.
    std::map<QString, TWin32FindData> listed;
    for (const QString &f : files)
        ASSERT_TRUE(XlGetFindData(f, listed[f]));

    struct Case
    {
        const char *Label;
        QByteArray Password;
        bool Compress;
    };
    for (const Case &c : {Case{"stored", "", false}, Case{"deflated", "", true}, Case{"aes256", "pw", true}}) {
        SCOPED_TRACE(c.Label);
        // Each file alone, as the writer makes it without workers.
        auto alone = [&](const QString &File, int &Ratio) {
            TZipWrite one(Zip("one.zip"), Src, 0, c.Password, 3, BufSize);
            return ZipErrorOf([&] { one.AddFileFrom(File, File, listed[File], Ratio, c.Compress); });
        };
        // Both indexes lie well past 11, where the files are altered, so entries for them may
        // already have been prepared. Neither is among the skipped ones, as 20 and 25 leave 6 and
        // 4 when divided by 7.
        const QString changed = files[20], gone = files[25];
        const QByteArray kept = ReadFile(gone);
        const QString zip = Zip(c.Label);
        std::map<QString, QByteArray> added;
        {
            TZipWrite z(zip, Src, 0, c.Password, 3, BufSize);
            for (int i = 0; i < files.size(); ++i) {
                if (i == 11) {
                    // Same size, other bytes: only the file's stamp tells.
                    WriteFile(changed, QByteArray(ReadFile(changed).size(), 'x'));
                    QFile::remove(gone);
                }
                // Leaves out 3, 10, 17, 24, 31 and 38, six of the 41 files. With the removed one
                // also missing, 34 entries are expected in the archive.
                if (i % 7 == 3)
                    continue; // not selected by the walk
                const QString &f = files[i];
                SCOPED_TRACE(f.toStdString());
                // A start value that shows whether the writer set the ratio at all. It is compared
                // only when the entry succeeded.
                int ratio = -2;
                const int error = ZipErrorOf([&] { z.AddFileFrom(f, f, listed[f], ratio, c.Compress); });
                int aloneRatio = -2;
                EXPECT_EQ(error, alone(f, aloneRatio));
                if (!error) {
                    EXPECT_EQ(ratio, aloneRatio);
                    // Read at the moment of adding, so for the altered file the expected contents
                    // are the new bytes and not those from the listing.
                    added[f] = ReadFile(f);
                }
            }
            EXPECT_EQ(added.count(gone), 0u);
            EXPECT_EQ(added.count(changed), 1u);
            z.WriteDirectory();
            z.Verify();
        }
        TZipRead r(zip, c.Password, 3, BufSize);
        r.ReadDirectory();
        EXPECT_EQ(r.Count(), int(added.size()));
        for (const auto &[f, data] : added) {
            // Entries carry the path relative to Src, so the absolute path has to be cut down
            // before the lookup.
            const int i = r.IndexOf(MakeRelativePath(IncludeTrailingDelimiter(Src), f));
            ASSERT_GE(i, 0) << f.toStdString();
            EXPECT_EQ(ReadFile(r.ExtractToDir(i, Out, false)), data) << f.toStdString();
        }
        QDir(Out).removeRecursively();
        // The removed file is put back because the next case reads it at its start and expects it
        // to be there until index 11.
        WriteFile(gone, kept);
    }
}

TEST_F(ZipArchiveTest, DirectoryCallbacksSeeEveryEntryAndRawBytesCopyAcross)
{
    {
        TZipWrite z(Zip(), Src, "", 0, BufSize);
        z.AddFile(Src + QStringLiteral("/twenty.txt"), true);
        z.AddFile(Src + QStringLiteral("/nineteen.txt"), true);
        z.WriteDirectory();
    }
    TZipRead r(Zip(), "", 0, BufSize);
    QStringList seen, status;
    // The status callback has to be set before ReadDirectory, which calls it once per entry here.
    // The callback passed to ReadDirectory gets the index, counted from 0, and the name.
    r.SetOnReadDirStatus([&](int, const QString &s) { status << s; });
    r.ReadDirectory([&](int n, const QString &s) { seen << QString::number(n) + QLatin1Char(':') + s; });
    EXPECT_EQ(seen, QStringList({QStringLiteral("0:twenty.txt"), QStringLiteral("1:nineteen.txt")}));
    EXPECT_EQ(status.size(), 2);

    const qint64 size = QFileInfo(Zip()).size();
    TZipWrite copy(Zip("copy.zip"), Src, "", 0, BufSize);
    // Reading the directory has moved the position, so it is set back to the start before the
    // whole file is copied as raw bytes. Both sides must then stand at the end. The copy needs no
    // WriteDirectory, as the directory is among the bytes.
    r.SetFilePosition(0);
    r.CopyToZip(copy, size);
    EXPECT_EQ(copy.FilePosition(), size);
    EXPECT_EQ(r.FilePosition(), size);
}

TEST_F(ZipArchiveTest, ZipFileInfoTellsSingleFileZipsFromOthers)
{
    TGzFileInfo info;
    // A missing file and a file that is no archive give the same answer, 2. An archive with a
    // single encrypted entry gives 1, and the time test further down gets 0 for a plain one.
    EXPECT_EQ(GetZipFileInfo(Zip("none.zip"), info), 2);
    // The text is 33 bytes long, more than a local header of 30 bytes, so it has to be refused for
    // what it contains.
    WriteFile(Zip("junk.zip"), "not a zip file at all, not at all");
    EXPECT_EQ(GetZipFileInfo(Zip("junk.zip"), info), 2);
    {
        TZipWrite z(Zip(), Src, "pw", 3, BufSize);
        z.AddFile(Src + QStringLiteral("/twenty.txt"), true);
        z.WriteDirectory();
    }
    EXPECT_EQ(GetZipFileInfo(Zip(), info), 1);
    EXPECT_EQ(info.Filename, QStringLiteral("twenty.txt"));
    EXPECT_EQ(info.USize, 20);
    EXPECT_TRUE(info.Encrypted);
    EXPECT_EQ(info.EncMode, 3);
    int keyMode = 0;
    EXPECT_TRUE(GetZipEncryption(Zip(), keyMode));
    EXPECT_EQ(keyMode, 3);
    EXPECT_FALSE(IsZippedFile(Src + QStringLiteral("/twenty.txt")));
}

// A stored entry "a" of one byte whose ZIP64 fields say what the case wants:
// sizes and offsets as a crafted archive may hold them.
QByteArray CraftedZip64(std::int64_t CSize, std::int64_t USize, std::int64_t Offset, std::int64_t LocalCSize)
{
    // Builds one ZIP64 extra field: the two-byte identifier, the two-byte length of what follows,
    // then the values with eight bytes each, in little-endian order. Three values give the length
    // 24 and a field of 28 bytes.
    auto zip64 = [](std::initializer_list<std::int64_t> Values) {
        QByteArray b(4, '\0');
        qToLittleEndian<quint16>(PkExtraZip64, b.data());
        qToLittleEndian<quint16>(quint16(Values.size() * 8), b.data() + 2);
        for (std::int64_t v : Values) {
            char raw[8];
            qToLittleEndian<qint64>(v, raw);
            b.append(raw, 8);
        }
        return b;
    };
    TPKLocalHeader local;
    local.Version = 45;
    // The 32-bit fields hold their largest value, which tells a reader to take the real number
    // from the ZIP64 field.
    local.CSize = local.USize = std::uint32_t(PkMax32);
    // The checksum is the true one for "x", so with honest sizes the entry must read back, and a
    // failure can be put down to the sizes.
    local.Crc = Crc("x");
    // In the ZIP64 field the uncompressed size comes first and the compressed one second. The
    // uncompressed size stays at 1 here, and just the compressed one is varied.
    const QByteArray localExtra = zip64({1, LocalCSize});
    local.NameLen = 1;
    local.ExtraLen = quint16(localExtra.size());
    QByteArray zip = local.Encode() + "a" + localExtra + "x";

    TPKCentralHeader central;
    central.Version = central.MadeBy = 45;
    central.Crc = local.Crc;
    central.CSize = central.USize = central.Offset = std::uint32_t(PkMax32);
    // The order the format asks for is uncompressed size, compressed size, offset, so the first
    // two stand the other way round than in the function's parameters.
    const QByteArray centralExtra = zip64({USize, CSize, Offset});
    central.NameLen = 1;
    central.ExtraLen = quint16(centralExtra.size());
    // Has to be taken before the directory is appended, since it serves both as its start and for
    // working out its length.
    const qsizetype dirOffset = zip.size();
    zip += central.Encode() + "a" + centralExtra;

    TPKEndRecord end;
    end.DiskEntries = end.TotalEntries = 1;
    end.DirSize = std::uint32_t(zip.size() - dirOffset);
    end.DirOffset = std::uint32_t(dirOffset);
    return zip + end.Encode();
}

TEST_F(ZipArchiveTest, CraftedZip64SizesAreRefusedWithoutOverflow)
{
    // Adding even one byte of header length to this value overflows a signed 64-bit number, so a
    // reader must compare without adding first.
    const std::int64_t Max = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char *What;
        std::int64_t CSize, USize, Offset, LocalCSize;
        // Tells at which step the refusal is due. Values that turn negative in the directory stop
        // ReadDirectory. Sizes that are merely too large, or wrong in the local header alone, are
        // noticed when the entry is extracted.
        bool DirectoryRefused; // else the entry's extraction fails
    } cases[] = {
        {"the largest size", Max, 1, 0, Max, false},
        {"a size beyond the file", 1000, 1, 0, 1000, false},
        {"the largest size in the local header only", 1, 1, 0, Max, false},
        {"a size above the signed range", -1, 1, 0, 1, true},
        {"an uncompressed size above the signed range", 1, -1, 0, 1, true},
        {"an offset above the signed range", 1, 1, std::numeric_limits<std::int64_t>::min(), 1, true},
        {"a local size above the signed range", 1, 1, 0, -1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        TZipRead zip(CraftedZip64(c.CSize, c.USize, c.Offset, c.LocalCSize), "crafted.zip", QByteArray(), 0, BufSize);
        const int dirError = ZipErrorOf([&] { zip.ReadDirectory(); });
        if (c.DirectoryRefused) {
            EXPECT_EQ(dirError & emNumber, errFormat);
            // Without a directory there is no entry to extract, so the case ends here.
            continue;
        }
        ASSERT_EQ(dirError, 0);
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        EXPECT_NE(ZipErrorOf([&] { zip.ExtractToStream(0, &out); }), 0);
    }

    // The same archive with true sizes reads back.
    TZipRead good(CraftedZip64(1, 1, 0, 1), "good.zip", QByteArray(), 0, BufSize);
    good.ReadDirectory();
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    ASSERT_TRUE(good.ExtractToStream(0, &out));
    EXPECT_EQ(out.data(), "x");
}

// An empty file is a file: only entries named with "/" or with the folder
// attribute are folders, and removing the last folder never cuts off a
// file. Encrypted names keep their folders by the attribute.
TEST_F(ZipArchiveTest, EmptyFilesAreFilesAndOnlyFoldersAreFolders)
{
    WriteFile(Src + QStringLiteral("/a/b/empty.txt"), QByteArray());
    WriteFile(Src + QStringLiteral("/c/d.txt"), QByteArray("d"));
    for (bool encNames : {false, true}) {
        SCOPED_TRACE(encNames ? "encrypted names" : "plain names");
        const QString zip = Zip(encNames ? "enc.zip" : "plain.zip");
        {
            TZipWrite z(zip, Src, encNames ? "pw" : "", 3, BufSize);
            z.SetEncryptNames(encNames);
            z.AddDir(Src + QStringLiteral("/a"));
            z.AddDir(Src + QStringLiteral("/a/b"));
            // An empty file wrote no data, which makes it look like a folder entry by size alone.
            // RemLastDir right after it must still recognise a file and remove nothing.
            z.AddFile(Src + QStringLiteral("/a/b/empty.txt"), true);
            // The folder "a" wrote no file of its own: its last entry is a file.
            EXPECT_EQ(z.RemLastDir(), QString());
            EXPECT_EQ(z.Count(), 3);
            z.AddDir(Src + QStringLiteral("/c"));
            // This time the last entry is a folder and goes. It is added again below, so the
            // archive ends with five entries: "a", "a/b", the empty file, "c" and "c/d.txt".
            EXPECT_EQ(z.RemLastDir(), QStringLiteral("c"));
            EXPECT_EQ(z.Count(), 3);
            z.AddDir(Src + QStringLiteral("/c"));
            z.AddFile(Src + QStringLiteral("/c/d.txt"), true);
            z.WriteDirectory();
            z.Verify();
        }
        TZipRead r(zip, encNames ? "pw" : "", 0, BufSize);
        r.ReadDirectory();
        ASSERT_EQ(r.Count(), 5);
        for (const char *dir : {"a", "a/b", "c"}) {
            const int i = r.IndexOf(QString::fromLatin1(dir));
            ASSERT_GE(i, 0) << dir;
            EXPECT_TRUE(r.Header(i)->IsDir) << dir;
        }
        const int empty = r.IndexOf(QStringLiteral("a/b/empty.txt"));
        ASSERT_GE(empty, 0);
        EXPECT_FALSE(r.Header(empty)->IsDir);
        const QString out = Out + (encNames ? QStringLiteral("/enc") : QStringLiteral("/plain"));
        const QString dest = r.ExtractToDir(empty, out, false);
        EXPECT_TRUE(QFileInfo(dest).isFile()) << dest.toStdString();
        EXPECT_EQ(QFileInfo(dest).size(), 0);
        EXPECT_NO_THROW(r.CompareToFile(empty, Src + QStringLiteral("/a/b/empty.txt")));
        // Gone from the source: the comparison says so.
        QFile::rename(Src + QStringLiteral("/a/b/empty.txt"), Src + QStringLiteral("/a/b/moved"));
        EXPECT_EQ(ZipErrorOf([&] { r.CompareToFile(empty, Src + QStringLiteral("/a/b/empty.txt")); }) & 0xFF,
                  errNotFound);
        // Moved back because the second round, with encrypted names, adds the same source file
        // again.
        QFile::rename(Src + QStringLiteral("/a/b/moved"), Src + QStringLiteral("/a/b/empty.txt"));
    }
}

// "\" is a character of a name made here: a\b.txt and a/b.txt are two
// files in every form of the archive, and each comes back as itself.
TEST_F(ZipArchiveTest, BackslashIsACharacterOfTheNamesWrittenHere)
{
    // The names cover a backslash beside a real folder of the same spelling, one with a letter
    // from code page 437, one with a letter outside it, and one at the very end, where it could be
    // mistaken for the mark of a folder.
    const std::map<QString, QByteArray> named = {
        {QStringLiteral("a/b.txt"), QByteArray("REAL")},
        {QStringLiteral("a\\b.txt"), QByteArray("OTHER")},
        {QStringLiteral("x\\caf\u00E9.txt"), QByteArray("latin")},
        {QStringLiteral("y\\\u65E5.txt"), QByteArray("utf-8")},
        {QStringLiteral("a/c\\"), QByteArray("trailing")},
    };
    for (const auto &[name, data] : named)
        WriteFile(Src + QLatin1Char('/') + name, data);
    struct Form
    {
        const char *Name;
        QByteArray Password;
        bool EncNames;
        qint64 MaxSize;
        bool Compress;
    };
    // The split form uses volumes of 70 bytes. Five local headers alone take 150, so the entries
    // are bound to spread over several volumes.
    const Form forms[] = {{"stored", "", false, 0, false},
                          {"deflated", "", false, 0, true},
                          {"aes", "pw", false, 0, true},
                          {"aes names", "pw", true, 0, true},
                          {"split", "", false, 70, true}};
    for (const Form &f : forms) {
        SCOPED_TRACE(f.Name);
        const QString zip = Zip((std::string(f.Name) + ".zip").c_str());
        {
            TZipWrite z(zip, Src, f.MaxSize, f.Password, 3, BufSize);
            z.SetEncryptNames(f.EncNames);
            z.AddDir(Src + QStringLiteral("/a"));
            for (const auto &[name, data] : named)
                z.AddFile(Src + QLatin1Char('/') + name, f.Compress);
            z.WriteDirectory();
            z.Verify();
        }
        TZipRead r(zip, f.Password, 0, BufSize);
        r.ReadDirectory();
        // The five files plus the folder "a", the one folder that was added.
        ASSERT_EQ(r.Count(), static_cast<int>(named.size()) + 1);
        const QString out = Out + QLatin1Char('/') + QString::fromLatin1(f.Name);
        for (const auto &[name, data] : named) {
            const int i = r.IndexOf(name);
            ASSERT_GE(i, 0) << name.toStdString();
            EXPECT_FALSE(r.Header(i)->IsDir) << name.toStdString();
            const QString dest = r.ExtractToDir(i, out, false);
            // The returned path must contain the name unchanged. A backslash turned into a
            // separator would put the file into another folder and show here.
            EXPECT_EQ(dest, out + QLatin1Char('/') + name);
            EXPECT_EQ(ReadFile(dest), data) << name.toStdString();
            EXPECT_NO_THROW(r.CompareToFile(i, Src + QLatin1Char('/') + name)) << name.toStdString();
        }
    }
}

// Returns whole seconds, or -1 when the file cannot be queried. As a time, -1 would be the last
// second of 1969, which none of the tested files uses.
std::int64_t MTimeOf(const QString &File)
{
    struct stat st {};
    return ::stat(QFile::encodeName(File).constData(), &st) == 0 ? std::int64_t(st.st_mtime) : -1;
}

// Sets access and modification time alike, with no fraction of a second. A failed assertion leaves
// just this helper and not the calling test, so the caller reads the time back itself.
void SetMTimeOf(const QString &File, std::int64_t Time)
{
    const struct timespec times[2] = {{static_cast<time_t>(Time), 0}, {static_cast<time_t>(Time), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(File).constData(), times, 0), 0);
}

// Every time travels in the extended time stamp (UTC seconds) beside the
// DOS fields, and those the DOS fields cannot hold (before 1980, after
// 2107) in the NTFS field too: the entry reads each back to the second and
// the extracted file gets it, without a time-stamp warning.
TEST_F(ZipArchiveTest, TimesOutsideTheDosRangeComeBack)
{
    // The times sit at the limits of the fields: a negative one, one above 4294967295 that 32 bits
    // cannot hold, and an odd second, since DOS times advance in steps of two. The 1980 one is a
    // day past the start of the DOS range, so it stays inside in any time zone.
    const std::map<QString, std::int64_t> times = {
        {QStringLiteral("t1975.txt"), 170000000},   // 1975
        {QStringLiteral("t1960.txt"), -300000000},  // 1960, before the Unix epoch
        {QStringLiteral("t2110.txt"), 4420000000},  // 2110
        {QStringLiteral("t2020.txt"), 1600000000},  // in the DOS range
        {QStringLiteral("t1980.txt"), 315532800 + 86400}, // 1980-01-02
        {QStringLiteral("t2024.txt"), 1720000001},  // an odd second, which the DOS fields cannot hold
    };
    for (const auto &[name, t] : times) {
        WriteFile(Src + QLatin1Char('/') + name, name.toLatin1());
        SetMTimeOf(Src + QLatin1Char('/') + name, t);
        // Stops here if the file system cannot keep such a time, so that this is not taken for an
        // error of the archive.
        ASSERT_EQ(MTimeOf(Src + QLatin1Char('/') + name), t) << "file system keeps no such time";
    }
    for (const QByteArray &pwd : {QByteArray(), QByteArray("pw")}) {
        SCOPED_TRACE(pwd.toStdString());
        const QString zip = Zip(pwd.isEmpty() ? "plain.zip" : "aes.zip");
        {
            TZipWrite z(zip, Src, pwd, 3, BufSize);
            for (const auto &[name, t] : times)
                z.AddFile(Src + QLatin1Char('/') + name, true);
            z.WriteDirectory();
            z.Verify();
        }
        TZipRead r(zip, pwd, 0, BufSize);
        r.ReadDirectory();
        for (const auto &[name, t] : times) {
            const int i = r.IndexOf(name);
            ASSERT_GE(i, 0);
            EXPECT_TRUE(r.Header(i)->HasUnixTime) << name.toStdString();
            EXPECT_EQ(r.Header(i)->ModTime(), t) << name.toStdString();
            // The prefix keeps the files of the plain and the encrypted round apart, so neither
            // overwrites the other's.
            const QString dest = Out + QLatin1Char('/') + (pwd.isEmpty() ? "p-" : "a-") + name;
            EXPECT_NO_THROW(r.ExtractToFile(i, dest, false)) << name.toStdString();
            EXPECT_EQ(MTimeOf(dest), t) << name.toStdString();
        }
    }
    // A single-file zip tells its entry's time.
    const QString src = Src + QStringLiteral("/t1975.txt");
    // Goes through the copy worker instead of TZipWrite, so the time has to pass from the source
    // file into a compressed copy and out again through GetZipFileInfo.
    TWinCopyThread w(src, Out + QStringLiteral("/t1975.txt.zip"), nullptr, {coZipCompress, coCompress, coOverwrite},
                     BufSize);
    ASSERT_EQ(vxtest::RunWorker(w), 0) << w.SysErrMsg().toStdString();
    TGzFileInfo info;
    ASSERT_EQ(GetZipFileInfo(Out + QStringLiteral("/t1975.txt.zip"), info), 0);
    EXPECT_EQ(info.UnixTime, 170000000u);
}

} // namespace
