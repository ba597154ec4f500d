// Single-file zips of the backup worker, their extraction, and the
// comparison of backup copies of every form with their source.
#include "core/transfer/AesLib.h"
#include "core/text/FileErrors.h"
#include "core/text/NameBytes.h"
#include "core/transfer/WinCopyThread.h"
#include "core/transfer/ZipFiles.h"
#include "core/transfer/ZipRead.h"
#include "core/transfer/ZipThreads.h"

#include "tests/core/WorkerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <fstream>

#include <gtest/gtest.h>

namespace {

using vxtest::RandomBytes;
using vxtest::ReadFile;
using vxtest::RunWorker;
using vxtest::WriteFile;

// Buffer size given to the workers, encryptions and readers here. Some data sizes are chosen
// against it: 100000 bytes take three full buffers of 32768 and a part of a fourth.
constexpr int BufSize = 0x8000;

// Gives each test a temporary directory of its own. googletest builds a new fixture per test, and
// QTemporaryDir deletes the files with it, so no copy is carried over from one test to another.
class SingleFileZipTest : public ::testing::Test
{
protected:
    QString Path(const QString &Name) const { return Tmp.filePath(Name); }

    // The password is fixed and only the key mode varies. The result is shared, so the worker that
    // writes a copy and those that unpack or compare it can use the same object.
    std::shared_ptr<TEncryption> Encryption(int KeyMode = 2)
    {
        return std::make_shared<TEncryption>(QByteArray("zip password"), KeyMode, BufSize);
    }

    QTemporaryDir Tmp;
};

TEST_F(SingleFileZipTest, WorkerWritesSingleFileZipsThatExtractAndCompare)
{
    struct Case
    {
        const char *Label;
        TCopyOptions Options;
        bool Encrypt;
        std::uint16_t Method; // for a non-empty source
    };
    // Each set has coOverwrite because the runs share one zip path, which exists from the second
    // run on.
    const Case cases[] = {
        {"stored", {coZipCompress, coOverwrite}, false, PkMethodStored},
        {"deflated", {coZipCompress, coCompress, coOverwrite, coVerify}, false, PkMethodDeflate},
        {"encrypted", {coZipCompress, coOverwrite, coVerify}, true, PkMethodAes},
    };
    // 19 and 20 bytes lie on the two sides of the limit at which an encrypted entry changes its
    // version, checked below through EncVers.
    const QByteArray sources[] = {QByteArray(), QByteArray(19, 'a'), QByteArray(20, 'b'), RandomBytes(100000, 5)};
    for (const Case &c : cases) {
        for (const QByteArray &data : sources) {
            SCOPED_TRACE(std::string(c.Label) + " " + std::to_string(data.size()));
            const QString src = Path(QStringLiteral("d\u00E9j\u00E0 vu.bin"));
            const QString zip = src + QStringLiteral(".zip");
            WriteFile(src, data);
            auto enc = c.Encrypt ? Encryption() : nullptr;
            TWinCopyThread w(src, zip, enc, c.Options, BufSize);
            ASSERT_EQ(RunWorker(w), 0) << w.SysErrMsg().toStdString();

            TGzFileInfo info;
            // No password is given here: name, unpacked size and encryption flag must be readable
            // from an encrypted zip as well.
            ASSERT_EQ(GetZipFileInfo(zip, info), 0);
            EXPECT_EQ(info.Filename, QStringLiteral("d\u00E9j\u00E0 vu.bin"));
            EXPECT_EQ(info.USize, data.size());
            EXPECT_EQ(info.Encrypted, c.Encrypt);
            // Takes the path of the source, not that of the zip beside it.
            EXPECT_TRUE(IsZippedFile(src));
            TZipRead r(zip, c.Encrypt ? QByteArray("zip password") : QByteArray(), 0, BufSize);
            r.ReadDirectory();
            ASSERT_EQ(r.Count(), 1);
            const TPkHeader h = *r.Header(0);
            EXPECT_TRUE(h.GpFlag & PkFlagSingleFile);
            // An empty source is stored even when coCompress is set, as there is nothing to
            // deflate. With encryption the method remains PkMethodAes for every size.
            EXPECT_EQ(h.CompMethod, data.isEmpty() && !c.Encrypt ? PkMethodStored : c.Method);
            if (c.Encrypt) {
                // Sizes 0 and 19 give version 2, sizes 20 and 100000 version 1. Version 2 of an
                // AES zip entry carries no CRC of the content.
                EXPECT_EQ(h.EncVers, data.size() < 20 ? 2 : 1);
            }

            const QString back = Path(QStringLiteral("back.bin"));
            TUnZipThread u(zip, back, enc, BufSize);
            // back.bin is left over from the run before, so unpacking has to be allowed to replace
            // it.
            u.FOverwrite = true;
            ASSERT_EQ(RunWorker(u), 0) << u.SysErrMsg().toStdString();
            EXPECT_EQ(ReadFile(back), data);

            // The two flags tell the form of the copy: the first stands for gzip, the second for
            // zip.
            TCompareThread same(zip, src, enc, false, true, BufSize);
            EXPECT_EQ(RunWorker(same), 0) << same.SysErrMsg().toStdString();
            // The added byte changes the length, so the expected error is errSize and not
            // errContent. A result combines the operation, esError and the error number.
            WriteFile(src, data + "x");
            TCompareThread other(zip, src, enc, false, true, BufSize);
            EXPECT_EQ(RunWorker(other), eoZip | esError | errSize);
        }
    }
}

// A source name with bytes that are no UTF-8: the name read back from its
// single-file zip is the source's, byte for byte (restore and
// synchronisation take it from there).
TEST_F(SingleFileZipTest, NameWithBytesThatAreNoUtf8ReadsBackAsItsBytes)
{
    // 0xE9 opens a three-byte sequence in UTF-8 but is followed by "n"; 0x80 is a continuation
    // byte without a start, and 0xFF occurs nowhere in UTF-8.
    for (const QByteArray &Bytes : {QByteArray("lat\xE9n.txt"), QByteArray("cp\x80 \xFF.bin")}) {
        SCOPED_TRACE(Bytes.toStdString());
        // The path is put together as bytes and converted once as a whole, so the name passes
        // through BytesToName just as one found on disk would.
        const QString src = BytesToName(NameToBytes(Path(QString())) + "/" + Bytes);
        // The stream opens the file by its raw bytes. It is a temporary, so the file is closed and
        // its data written out before the worker reads it.
        std::ofstream(NameToBytes(src).toStdString()) << "data";
        TWinCopyThread w(src, src + QStringLiteral(".zip"), nullptr, {coZipCompress, coCompress, coOverwrite}, BufSize);
        ASSERT_EQ(RunWorker(w), 0) << w.SysErrMsg().toStdString();
        TGzFileInfo info;
        ASSERT_EQ(GetZipFileInfo(src + QStringLiteral(".zip"), info), 0);
        EXPECT_EQ(NameToBytes(info.Filename), Bytes);
    }
}

TEST_F(SingleFileZipTest, WrongPasswordAndMissingCopiesAreReported)
{
    const QString src = Path(QStringLiteral("a.txt"));
    WriteFile(src, RandomBytes(5000, 1));
    TWinCopyThread w(src, src + QStringLiteral(".zip"), Encryption(3), {coZipCompress}, BufSize);
    ASSERT_EQ(RunWorker(w), 0);
    // Password and key mode both differ from the writer's, 0 against 3. Passing no encryption at
    // all must lead to the same errDecrypt.
    auto wrong = std::make_shared<TEncryption>(QByteArray("not it"), 0, BufSize);
    TUnZipThread u(src + QStringLiteral(".zip"), Path(QStringLiteral("b.txt")), wrong, BufSize);
    // Unpacking reports eoGUnzip as its operation even for a zip, while comparing a zip reports
    // eoZip.
    EXPECT_EQ(RunWorker(u), eoGUnzip | esError | errDecrypt);
    TUnZipThread none(src + QStringLiteral(".zip"), Path(QStringLiteral("c.txt")), nullptr, BufSize);
    EXPECT_EQ(RunWorker(none), eoGUnzip | esError | errDecrypt);

    TCompareThread missing(Path(QStringLiteral("gone.zip")), src, nullptr, false, true, BufSize);
    // A missing copy and a missing reference give codes that differ in bit 0x0200 alone, so the
    // caller can tell which of the two files is gone.
    EXPECT_EQ(RunWorker(missing), 0x430E);
    TCompareThread noRef(src + QStringLiteral(".zip"), Path(QStringLiteral("gone")), nullptr, false, true, BufSize);
    EXPECT_EQ(RunWorker(noRef), 0x410E);
}

// The forms of a copy of one file, as the backup worker writes them.
struct TFormCase
{
    const char *Label;
    TCopyOptions Options;
    bool Encrypt;
    // Bits added to the result when a comparison fails, 0 for a plain copy. A match gives 0 for
    // every form.
    int Operation; // of a comparison
};
const TFormCase FormCases[] = {
    {"plain", {coOverwrite}, false, 0},
    {"gzip", {coCompress, coOverwrite}, false, eoGUnzip},
    {"encrypted gzip", {coCompress, coOverwrite}, true, eoGUnzip},
    {"encrypted", {coOverwrite}, true, eoDecrypt},
    {"single-file zip", {coZipCompress, coCompress, coOverwrite}, false, eoZip},
    {"encrypted single-file zip", {coZipCompress, coCompress, coOverwrite}, true, eoZip},
};

TEST_F(SingleFileZipTest, CopiesOfEveryFormCompareWithTheirSource)
{
    const QString src = Path(QStringLiteral("s.dat"));
    const QByteArray data = RandomBytes(70000, 9);
    for (const TFormCase &c : FormCases) {
        SCOPED_TRACE(c.Label);
        WriteFile(src, data);
        const QString copy = Path(QStringLiteral("copy-") + QString::fromLatin1(c.Label));
        auto enc = c.Encrypt ? Encryption(1) : nullptr;
        TWinCopyThread w(src, copy, enc, c.Options, BufSize);
        ASSERT_EQ(RunWorker(w), 0) << w.SysErrMsg().toStdString();
        const bool zip = c.Options.Contains(coZipCompress);
        // The zip forms in the table carry coCompress too, so that option means gzip only where
        // coZipCompress is absent.
        const bool gzip = !zip && c.Options.Contains(coCompress);
        TCompareThread same(copy, src, enc, gzip, zip, BufSize);
        EXPECT_EQ(RunWorker(same), 0) << same.SysErrMsg().toStdString();
        QByteArray changed = data;
        // Flips one bit of the last of 70000 bytes. The length stays the same, so the comparison
        // must read to the very end, in the third buffer, to find errContent.
        changed[69999] = static_cast<char>(changed[69999] ^ 1);
        WriteFile(src, changed);
        TCompareThread other(copy, src, enc, gzip, zip, BufSize);
        EXPECT_EQ(RunWorker(other), c.Operation | esError | errContent);
    }
}

// A copy is compared as it unpacks: a reference cut short or changed at
// its start stops the comparison within the first blocks, never after the
// whole copy was unpacked (and held); one that is longer is a size
// mismatch once the copy ends.
TEST_F(SingleFileZipTest, PackedCopiesStopAtTheFirstDifference)
{
    // 8 MiB of zeros fill 256 buffers when unpacked but pack into very little, so a few packed
    // bytes can already yield far more output than the comparison should take.
    const QByteArray data(8 << 20, '\0');
    const QString src = Path(QStringLiteral("zeros.img"));
    QByteArray first = data;
    // Writing to the element detaches the copy from the shared data, so the original zeros stay as
    // they are.
    first[0] = 1;
    struct Ref
    {
        const char *Label;
        QByteArray Data;
        int Result;
        bool Early; // stops within the first blocks
    };
    // The results leave out the operation, since it depends on the form of the copy and is added
    // at the check.
    const Ref refs[] = {
        {"same", data, 0, false},
        {"cut to 10 bytes", data.left(10), esError | errSize, true},
        {"first byte changed", first, esError | errContent, true},
        {"one byte longer", data + "x", esError | errSize, false},
    };
    for (const TFormCase &c : FormCases) {
        // The loop over the references leaves changed content in this file, so it is written anew
        // before the next form is packed.
        WriteFile(src, data);
        const QString copy = Path(QStringLiteral("copy-") + QString::fromLatin1(c.Label));
        auto enc = c.Encrypt ? Encryption(1) : nullptr;
        TWinCopyThread w(src, copy, enc, c.Options, BufSize);
        ASSERT_EQ(RunWorker(w), 0) << c.Label << w.SysErrMsg().toStdString();
        const bool zip = c.Options.Contains(coZipCompress);
        const bool gzip = !zip && c.Options.Contains(coCompress);
        for (const Ref &r : refs) {
            SCOPED_TRACE(std::string(c.Label) + ", " + r.Label);
            WriteFile(src, r.Data);
            TCompareThread t(copy, src, enc, gzip, zip, BufSize);
            // Operation bits belong to failures only; or-ing them into a match would turn the
            // expected 0 into an error.
            EXPECT_EQ(RunWorker(t), r.Result ? c.Operation | r.Result : 0) << t.SysErrMsg().toStdString();
            if (r.Early) {
                // That is at most 65536 of 8388608 bytes, under one percent of the copy.
                EXPECT_LE(t.UncompressedBytes(), 2 * BufSize);
            }
        }
    }
}

TEST_F(SingleFileZipTest, ComparisonsSharingTheRunsBuffersTellEachFile)
{
    // One pair of buffers for every comparison of a run: what a comparison
    // before left in them never makes the next one pass or fail.
    TTransferBuffers buffers(BufSize);
    // 98321 bytes are three full buffers and a tail of 17. The changed last byte thus lies in a
    // partly filled buffer, with older bytes still behind it.
    const QByteArray big = RandomBytes(3 * BufSize + 17, 4);
    QByteArray lastByte = big;
    lastByte[lastByte.size() - 1] = static_cast<char>(lastByte.back() ^ 1);
    struct Case
    {
        const char *Label;
        QByteArray Copy;
        QByteArray Ref; // null: no reference file
        int Result;
    };
    // The order matters: "equal again" follows a mismatch, and the 100-byte cases follow a long
    // one, so leftovers in the shared buffers would show up as a wrong result.
    const Case cases[] = {
        {"equal", big, big, 0},
        {"last byte", lastByte, big, esError | errContent},
        {"equal again", big, big, 0},
        {"shorter", big.left(100), big.left(100), 0},
        {"size", big.left(100), big.left(101), esError | errSize},
        {"no reference", big, QByteArray(), esError | errNotFound},
        {"empty", QByteArray(""), QByteArray(""), 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Label);
        // Both names use the same number, as n grows only after the second: c0 and r0, then c1 and
        // r1. Fresh names also ensure that "no reference" finds no r5 from an earlier case.
        const QString copy = Path(QStringLiteral("c%1").arg(n)), ref = Path(QStringLiteral("r%1").arg(n++));
        WriteFile(copy, c.Copy);
        // QByteArray("") is empty but not null, so the "empty" case still writes a reference file
        // of zero bytes.
        if (!c.Ref.isNull())
            WriteFile(ref, c.Ref);
        TCompareThread w(copy, ref, nullptr, false, false, BufSize);
        w.ShareBuffers(buffers);
        EXPECT_EQ(RunWorker(w), c.Result);
        // A missing file is told by its number alone.
        if (c.Ref.isNull()) {
            EXPECT_TRUE(w.SysErrMsg().isEmpty()) << w.SysErrMsg().toStdString();
        }
    }
}

} // namespace
