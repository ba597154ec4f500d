/*
 * Checks the gzip container that the copy workers write and read, byte by byte at header level and
 * then through whole files. The header tests build or hand-write headers in memory and read them
 * back through a buffer. The worker tests write "src", compress it with a copy worker (optionally
 * encrypted), inspect the packed file at fixed offsets and unpack it into "out" to compare the
 * bytes. Because each direction gets its own encryption object, the two share only the password
 * and key mode. Damage tests change single bytes or fields of a good file and expect a particular
 * error word.
 */
#include "core/transfer/AesLib.h"
#include "core/text/FileErrors.h"
#include "core/transfer/GZipThread.h"
#include "core/text/NameBytes.h"
#include "core/transfer/WinCopyThread.h"
#include "core/transfer/ZipThreads.h"

#include "tests/core/FileTestTree.h"
#include "tests/core/SampleData.h"
#include "tests/core/WorkerTestSupport.h"

#include <QBuffer>
#include <QtEndian>
#include <gtest/gtest.h>

#include <zlib.h>

namespace {

// Block size given to the workers. Test data sizes are chosen relative to it, so that empty input,
// an exact block and a partial last block are covered.
constexpr int BufSize = 4096;
const QByteArray Password("gzip variant secret");

// Starts from zlib's initial value 0, so empty data gives 0, which is also what the trailer of an
// empty file must hold.
std::uint32_t Crc(const QByteArray &Data)
{
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(Data.constData()), Data.size()));
}

TEST(GzHeaderTest, Layout)
{
    // The 32 hex digits of two 64-bit size fields, both still zero in a freshly made header.
    const QByteArray zeros16 = QByteArray(16, 0).toHex();
    // Each Hex reads as signature, method, flags and time (8 bytes), then two bytes ending in the
    // system byte, the extra length, the sizes sub-field and the name with its terminator. Lengths
    // are little-endian: "1400" is 20, made of 4 bytes of sub-field head and 16 of sizes. A key
    // mode adds a 6-byte sub-field, giving "1a00" = 26, and flag 0x20. An empty name drops flag
    // 0x08 and the terminator. A Latin-1 name is stored as such with system byte 0; the euro sign
    // does not fit and is stored as UTF-8 with 0x0b.
    const struct {
        QString Name;
        int KeyMode;
        std::uint32_t Time;
        QByteArray Hex;
    } cases[] = {
        {"f.txt", -1, 0x12345678, "1f8b080c78563412" "0000" "1400" "01001000" + zeros16 + "662e74787400"},
        {QString::fromUtf8("\xC3\xBC"), -1, 0, "1f8b080c00000000" "0000" "1400" "01001000" + zeros16 + "fc00"},
        {QString::fromUtf8("\xE2\x82\xAC"), -1, 0, "1f8b080c00000000" "000b" "1400" "01001000" + zeros16 + "e282ac00"},
        {"f", 3, 1, "1f8b082c01000000" "0000" "1a00" "01001000" + zeros16 + "4b5102000300" "6600"},
        {"", -1, 0, "1f8b080400000000" "0000" "1400" "01001000" + zeros16},
        // A name that is no UTF-8 keeps its bytes, marked as Unix.
        {BytesToName("\xFF\xE9"), -1, 0, "1f8b080c00000000" "0003" "1400" "01001000" + zeros16 + "ffe900"},
    };
    for (const auto &c : cases) {
        const QByteArray header = MakeGzHeader(c.Name, c.KeyMode, c.Time);
        EXPECT_EQ(header.toHex().toStdString(), c.Hex.toStdString()) << c.Name.toStdString();
        // Read back (with a trailer behind it).
        QByteArray file = header + "DATA" + QByteArray::fromHex("0000000005000000");
        QBuffer buf(&file);
        buf.open(QIODevice::ReadOnly);
        QString name;
        std::uint32_t time = 0;
        int keyMode = 0;
        qint64 cSize = 0, uSize = 0;
        ASSERT_EQ(ReadGzHeader(&buf, name, time, keyMode, cSize, uSize), 0);
        EXPECT_EQ(name, c.Name);
        EXPECT_EQ(time, c.Time);
        EXPECT_EQ(keyMode, c.KeyMode);
        EXPECT_EQ(cSize, 4); // from the length: the sizes field holds 0
        EXPECT_EQ(uSize, 5);
        // Reading must leave the position on the first data byte, since the trailer was looked up
        // at the end of the stream.
        EXPECT_EQ(buf.pos(), header.size());
    }
}

TEST(GzHeaderTest, ForeignAndBrokenHeaders)
{
    // An ordinary gzip header with name, comment and header CRC, and an
    // unknown extra sub-field.
    QByteArray file = QByteArray::fromHex("1f8b081e00000000" "0003" "0600" "41420200" "7a7a") + "n" + '\0' + "c" +
                      '\0' + QByteArray::fromHex("1234") + "D" + QByteArray::fromHex("0000000007000000");
    // Flags 0x1e announce all four optional parts, which follow in fixed order: extra field, name,
    // comment, header CRC. One data byte "D" and a trailer length of 7 give the sizes expected
    // below.
    QBuffer buf(&file);
    buf.open(QIODevice::ReadOnly);
    QString name;
    std::uint32_t time;
    int keyMode;
    qint64 cSize, uSize;
    ASSERT_EQ(ReadGzHeader(&buf, name, time, keyMode, cSize, uSize), 0);
    EXPECT_EQ(name, "n");
    EXPECT_EQ(keyMode, -1);
    EXPECT_EQ(cSize, 1);
    EXPECT_EQ(uSize, 7);

    // Truncated input is a read error, while a wrong signature or an impossible size is a header
    // error. The size bytes are little-endian, so "...0080" has only the top bit set and eight
    // "ff" bytes would be -1 as a signed number.
    const struct {
        QByteArray Data;
        int Result;
    } broken[] = {
        {"PK\x03\x04 not gzip", errHeader},
        {QByteArray::fromHex("1f8b08"), errRead},
        {QByteArray::fromHex("1f8b080800000000000b") + "no terminator", errRead},
        // Stored sizes above the signed 64-bit range (negated by the reader
        // of the data before they were checked).
        {QByteArray::fromHex("1f8b080400000000" "0000" "1400" "01001000" "0000000000000080" "0500000000000000") +
             "D" + QByteArray::fromHex("0000000005000000"),
         errHeader},
        {QByteArray::fromHex("1f8b080400000000" "0000" "1400" "01001000" "0100000000000000" "ffffffffffffffff") +
             "D" + QByteArray::fromHex("0000000005000000"),
         errHeader},
    };
    for (const auto &b : broken) {
        QByteArray data = b.Data;
        QBuffer bb(&data);
        bb.open(QIODevice::ReadOnly);
        EXPECT_EQ(ReadGzHeader(&bb, name, time, keyMode, cSize, uSize), b.Result) << b.Data.toHex().toStdString();
    }
}

class GZipThreadTest : public vxtest::FileTree
{
protected:
    // Packs "src" into "dst.gz" and keeps the ratio and message for the caller. Log is passed to
    // each run, so a test that packs several times looks at its last phases.
    int Pack(const std::shared_ptr<TEncryption> &Enc, TCopyOptions Options = {coCompress, coTimeStamp, coVerify})
    {
        TWinCopyThread t(Path("src"), Path("dst.gz"), Enc, Options, BufSize);
        int error = vxtest::RunWorker(t, &Log);
        Ratio = t.Ratio();
        Message = t.SysErrMsg();
        return error;
    }
    // Removes "out" first, so that what a test finds there comes from this run and not from an
    // earlier successful one.
    int Unpack(const std::shared_ptr<TEncryption> &Enc, const QString &From = "dst.gz")
    {
        ::unlink(Native("out").constData());
        TGUnZipThread t(Path(From), Path("out"), Enc, BufSize);
        t.FCopyTimeStamp = true;
        int error = vxtest::RunWorker(t);
        Message = t.SysErrMsg();
        return error;
    }
    std::shared_ptr<TEncryption> Aes(const QByteArray &Pwd = Password)
    {
        return std::make_shared<TEncryption>(Pwd, 3, BufSize);
    }

    vxtest::TProgressLog Log;
    int Ratio = 0;
    QString Message;
};

TEST_F(GZipThreadTest, RoundTripWithExactSizesAndTrailer)
{
    // Empty, exactly one block, one byte over two blocks, and many blocks.
    for (qint64 size : {0, BufSize, 2 * BufSize + 1, 20 * BufSize}) {
        const QByteArray data = vxtest::SampleData(size, static_cast<std::uint32_t>(size));
        Write("src", data);
        SetMTime("src", 1600000000);
        ::unlink(Native("dst.gz").constData());
        ASSERT_EQ(Pack(nullptr), 0) << size << Message.toStdString();
        const QByteArray gz = vxtest::ReadFile(Path("dst.gz"));
        const int header = MakeGzHeader("src", -1, 0).size();
        // What remains after the header and the 8-byte trailer. For "src" the header is 12 + 20 +
        // 4 = 36 bytes, so the empty file's 2-byte stream makes a file of 46.
        const qint64 cSize = gz.size() - header - 8;
        // The sizes field starts at 16: 10 fixed bytes, 2 of extra length and 4 of sub-field head.
        // The compressed size comes first, the original size 8 bytes later.
        EXPECT_EQ(qFromLittleEndian<qint64>(gz.constData() + 16), cSize);
        EXPECT_EQ(qFromLittleEndian<qint64>(gz.constData() + 24), size);
        EXPECT_EQ(qFromLittleEndian<std::uint32_t>(gz.constData() + gz.size() - 8), Crc(data));
        EXPECT_EQ(qFromLittleEndian<std::uint32_t>(gz.constData() + gz.size() - 4), std::uint32_t(size));
        EXPECT_EQ(qFromLittleEndian<std::uint32_t>(gz.constData() + 4), 1600000000u);
        if (size == 0) {
            EXPECT_EQ(cSize, 2); // the empty deflate stream
        }
        // The ratio is in thousandths, rounded to nearest by adding half the divisor: 1003 bytes
        // out of 4096 is 244.87 and gives 245. Empty input has no ratio and reports -1.
        EXPECT_EQ(Ratio, size ? int((1000 * cSize + size / 2) / size) : -1);

        TGzFileInfo info;
        ASSERT_TRUE(GetGzFileInfo(Path("dst.gz"), info));
        EXPECT_EQ(info.Filename, "src");
        EXPECT_EQ(info.USize, size);
        EXPECT_EQ(info.CSize, cSize);
        EXPECT_FALSE(info.Encrypted);
        EXPECT_EQ(info.Count, 1);

        ASSERT_EQ(Unpack(nullptr), 0) << Message.toStdString();
        EXPECT_EQ(vxtest::ReadFile(Path("out")), data);
        EXPECT_EQ(MTime("out").tv_sec, 1600000000);
    }
    // Compress, then verify, each announced once.
    vxtest::ExpectLastPhases(Log, acCompress, acVerify);
}

TEST_F(GZipThreadTest, EncryptedVariant)
{
    const QByteArray data = vxtest::SampleData(5 * BufSize + 3);
    Write("src", data);
    ASSERT_EQ(Pack(Aes()), 0) << Message.toStdString();
    // The encryption object's reports reach the owner's thread too.
    EXPECT_GT(Log.LastCount(acEncrypt), 0);
    EXPECT_FALSE(Log.OffThread);
    const QByteArray gz = vxtest::ReadFile(Path("dst.gz"));
    // 0x2C is 0x04 (extra field) + 0x08 (name) + 0x20 (encrypted).
    EXPECT_EQ(quint8(gz[3]), 0x2C);
    EXPECT_EQ(qFromLittleEndian<std::uint16_t>(gz.constData() + 10), 26);
    // The CRC slot of the trailer stays zero in the encrypted variant, so damage has to be noticed
    // by other means than this field.
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(gz.constData() + gz.size() - 8), 0u);
    TGzFileInfo info;
    // Takes no password: the sizes and key mode can be read from the header of an encrypted file.
    ASSERT_TRUE(GetGzFileInfo(Path("dst.gz"), info));
    EXPECT_TRUE(info.Encrypted);
    EXPECT_EQ(info.EncMode, 3);
    EXPECT_EQ(info.USize, data.size());

    ASSERT_EQ(Unpack(Aes()), 0) << Message.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Path("out")), data);

    // Wrong password, no password, damaged data: nothing of the data is written.
    EXPECT_EQ(Unpack(Aes("wrong")), 0x310B);
    // QFileInfo gives size 0 for a missing file too, so this holds whether "out" was created empty
    // or not at all.
    EXPECT_EQ(QFileInfo(Path("out")).size(), 0);
    EXPECT_EQ(Unpack(nullptr), 0x310B);
    QByteArray damaged = gz;
    damaged[gz.size() / 2] = char(damaged[gz.size() / 2] ^ 1);
    Write("damaged.gz", damaged);
    EXPECT_EQ(Unpack(Aes(), "damaged.gz"), 0x310B);
    EXPECT_EQ(QFileInfo(Path("out")).size(), 0);
}

// An encrypted copy whose sizes field declares 10 bytes while its data
// inflates to megabytes: a restore stops once the output passes the
// declared size (nothing of it written), and so does a comparison, with a
// size mismatch either way.
TEST_F(GZipThreadTest, EncryptedVariantStopsAtItsDeclaredSize)
{
    const QByteArray data(4 << 20, '\0');
    Write("src", data);
    ASSERT_EQ(Pack(Aes()), 0) << Message.toStdString();
    QByteArray lying = vxtest::ReadFile(Path("dst.gz"));
    // Confirms that offset 24 holds the original size here too, before the next line overwrites
    // it.
    ASSERT_EQ(qFromLittleEndian<qint64>(lying.constData() + 24), data.size());
    qToLittleEndian<qint64>(10, lying.data() + 24);
    Write("lying.gze", lying);

    EXPECT_EQ(Unpack(Aes(), "lying.gze"), 0x3115) << Message.toStdString();
    EXPECT_EQ(QFileInfo(Path("out")).size(), 0);

    // The first reference agrees with the declared size, the second with the real data. Neither
    // may compare as equal.
    for (const QByteArray &ref : {data.left(10), data}) {
        SCOPED_TRACE(ref.size());
        Write("ref", ref);
        TCompareThread t(Path("lying.gze"), Path("ref"), Aes(), true, false, BufSize);
        EXPECT_EQ(vxtest::RunWorker(t), 0x3115) << t.SysErrMsg().toStdString();
        EXPECT_LE(t.UncompressedBytes(), 10);
    }
    // The honest copy still restores and compares whole.
    ASSERT_EQ(Unpack(Aes()), 0) << Message.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Path("out")), data);
    // "ref" still holds the full data from the last pass of the loop above.
    TCompareThread t(Path("dst.gz"), Path("ref"), Aes(), true, false, BufSize);
    EXPECT_EQ(vxtest::RunWorker(t), 0) << t.SysErrMsg().toStdString();
}

TEST_F(GZipThreadTest, PauseHoldsTheEncryptionLoop)
{
    // Were the data to shrink when deflated, the encryption might be over within one block and
    // leave no loop to pause.
    const QByteArray data = vxtest::RandomBytes(12 * BufSize, 21); // stays as large when deflated
    Write("src", data);
    TWinCopyThread t(Path("src"), Path("dst.gze"), Aes(), {coCompress}, BufSize);
    vxtest::TProgressLog log;
    log.OnReport = [&](const vxtest::TReport &r) {
        // Pauses on the first block's report only. Counts of zero or below are excluded because a
        // phase is announced with its size negated.
        if (r.Action == acEncrypt && r.Count > 0 && r.Count <= BufSize)
            t.SetPaused(true);
    };
    t.SetOnProgress(log.Receiver());
    t.Start();
    ASSERT_TRUE(vxtest::ProcessEventsUntil([&] { return t.Paused(); }));
    // A report already on its way may still arrive.
    vxtest::ProcessEventsFor(100);
    EXPECT_FALSE(t.Done());
    // Taken after the wait above, so that a late report is not mistaken for progress made during
    // the pause.
    const size_t seen = log.Reports.size();
    EXPECT_EQ(log.Reports.back().Action, acEncrypt);
    vxtest::ProcessEventsFor(100);
    EXPECT_EQ(log.Reports.size(), seen);
    t.SetPaused(false);
    ASSERT_TRUE(t.WaitUntilDone());
    EXPECT_EQ(t.ErrorWord(), 0);
    EXPECT_FALSE(log.OffThread);
    ASSERT_EQ(Unpack(Aes(), "dst.gze"), 0);
    EXPECT_EQ(vxtest::ReadFile(Path("out")), data);
}

TEST_F(GZipThreadTest, VerificationSeesAChangedByte)
{
    Write("src", vxtest::SampleData(6 * BufSize));
    // Plain and encrypted copies must fail verification with the same error word.
    for (bool encrypted : {false, true}) {
        ::unlink(Native("dst.gz").constData());
        vxtest::TDamagingWorker t(Path("src"), Path("dst.gz"), encrypted ? Aes() : nullptr, {coCompress, coVerify},
                                  BufSize);
        t.Offset = -100;
        EXPECT_EQ(vxtest::RunWorker(t), 0x210C) << encrypted;
    }
}

TEST_F(GZipThreadTest, OrdinaryGzipFilesAndDamage)
{
    // A gzip member as zlib writes it: no name, no sizes field.
    const QByteArray data = vxtest::SampleData(3 * BufSize + 11);
    QByteArray gz;
    {
        QBuffer buf(&gz);
        buf.open(QIODevice::WriteOnly);
        // Window bits 31 are 15 + 16, which makes zlib write a gzip header and trailer instead of
        // its own.
        TZCompressionStream z(&buf, zcDefault, 31);
        z.Write(data.constData(), data.size());
        // The trailer is written only on finishing, so this has to come before gz is used.
        z.Finish();
    }
    Write("plain.gz", gz);
    SetMTime("plain.gz", 1400000000);
    ASSERT_EQ(Unpack(nullptr, "plain.gz"), 0) << Message.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Path("out")), data);
    EXPECT_EQ(MTime("out").tv_sec, 1400000000); // MTIME 0: the file's own time

    // Negative offsets count from the end, where the trailer has its CRC at -8 to -5 and its
    // length at -4 to -1.
    const struct {
        qint64 Offset;
        int Result;
    } damage[] = {
        {0, 0x3008},             // no gzip signature
        {-7, 0x3109},            // CRC of the trailer
        {-2, 0x3109},            // ISIZE
    };
    for (const auto &d : damage) {
        QByteArray bad = gz;
        const qint64 at = d.Offset >= 0 ? d.Offset : bad.size() + d.Offset;
        bad[at] = char(bad[at] ^ 0x40);
        Write("bad.gz", bad);
        EXPECT_EQ(Unpack(nullptr, "bad.gz"), d.Result) << d.Offset;
    }
    // Corrupt deflate data: read error or trailer mismatch, never success.
    QByteArray bad = gz;
    // The header zlib writes here is 10 bytes long, so index 12 lies in the deflate data. The
    // changed stream may be invalid or may inflate to other bytes, hence the two accepted results.
    bad[12] = char(0xFF);
    Write("bad.gz", bad);
    const int result = Unpack(nullptr, "bad.gz");
    EXPECT_TRUE(result == 0x3104 || result == 0x3109) << std::hex << result;
}

} // namespace
