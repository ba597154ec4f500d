/*
 * Runs TZCompressionStream and TZDecompressionStream over in-memory buffers and checks round
 * trips, the position left on a shared device, seeking and the errors raised. Compress writes its
 * data in pieces and then calls Finish; Decompress reads until a read comes back short. The window
 * bits choose the frame: -15 is raw deflate, 15 zlib and 31 gzip. Failed writes are provoked with
 * /dev/full.
 */
#include "core/fs/HandleStream.h"
#include "core/text/SystemErrors.h"
#include "core/transfer/ZLibEx.h"

#include "tests/core/SampleData.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include <fcntl.h>

namespace {

QByteArray Compress(const QByteArray &Data, int WindowBits, qint64 Piece = 1 << 20)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    TZCompressionStream z(&buf, zcDefault, WindowBits);
    for (qint64 i = 0; i < Data.size(); i += Piece)
        z.Write(Data.constData() + i, std::min<qint64>(Piece, Data.size() - i));
    // Writes what is still held back and the end marker; before this call the output is not a
    // complete stream.
    z.Finish();
    return out;
}

// Length limits how many packed bytes may be taken from Source, and 0 sets no limit. Reading
// starts at the device's current position, and the caller can check afterwards where it was left.
QByteArray Decompress(QIODevice *Source, qint64 Length, int WindowBits, qint64 Piece = 1 << 20)
{
    TZDecompressionStream z(Source, Length, WindowBits);
    QByteArray out;
    QByteArray block(Piece, 0);
    for (;;) {
        qint64 n = z.Read(block.data(), Piece);
        out.append(block.constData(), n);
        // A short read means the end of the data. If the size is a multiple of Piece, one more
        // read returns 0: 262144 bytes in pieces of 65536 take four full reads and an empty one.
        if (n < Piece)
            break;
    }
    return out;
}

QByteArray Decompress(const QByteArray &Data, int WindowBits)
{
    QByteArray copy = Data;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    return Decompress(&buf, 0, WindowBits);
}

TEST(ZLibExTest, EmptyRawStreamIsTwoBytes)
{
    QByteArray out = Compress({}, -15);
    // The stream is one final block with fixed codes: 3 header bits (1, then type 01) and the 7
    // zero bits of the end code, 10 bits padded to two bytes.
    EXPECT_EQ(out.toHex().toStdString(), "0300");
    EXPECT_TRUE(Decompress(out, -15).isEmpty());
}

TEST(ZLibExTest, RoundTripsAcrossBufferBoundaries)
{
    // Sizes one below, at and one above 64 KiB are tried with pieces as small as 7 bytes, which
    // makes 9363 writes for 65537 bytes.
    const struct {
        qint64 Size;
        int WindowBits;
        qint64 Piece;
    } cases[] = {
        {1, -15, 1},       {65535, -15, 4096},   {65536, -15, 65536}, {65537, -15, 7},
        {300001, -15, 65536}, {300001, 15, 100000}, {300001, 31, 1 << 20}, {1 << 20, -15, 1 << 20},
    };
    for (const auto &c : cases) {
        const QByteArray data = vxtest::SampleData(c.Size, static_cast<std::uint32_t>(c.Size));
        const QByteArray packed = Compress(data, c.WindowBits, c.Piece);
        // The margin is for tiny inputs: a single byte packs to 3 bytes in raw deflate and would
        // fail a plain comparison.
        EXPECT_LT(packed.size(), data.size() + 64);
        QByteArray copy = packed;
        QBuffer buf(&copy);
        buf.open(QIODevice::ReadOnly);
        EXPECT_EQ(Decompress(&buf, 0, c.WindowBits, c.Piece), data) << c.Size << " " << c.WindowBits;
        EXPECT_EQ(buf.pos(), packed.size()) << c.Size;
    }
    // zlib's own one-shot reader agrees on the zlib frame
    const QByteArray data = vxtest::SampleData(100000);
    const QByteArray packed = Compress(data, 15);
    // uncompress takes the room in the target through len and returns the real size there. It
    // accepts only the zlib frame, hence the 15 above.
    uLongf len = data.size();
    QByteArray plain(len, 0);
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(plain.data()), &len,
                         reinterpret_cast<const Bytef *>(packed.constData()), packed.size()),
              Z_OK);
    EXPECT_EQ(plain, data);
}

TEST(ZLibExTest, HighlyCompressibleDataReadsToItsLastByte)
{
    // The whole input is used up long before the output: the rest must
    // still come out, with the source limited to the data or not.
    const struct {
        // 3 MiB and one byte make 48 full reads of 65536 and a last one of a single byte, which is
        // lost if reading ends together with the packed input.
        qint64 Size;
        qint64 Piece;
        bool Limited;
    } cases[] = {
        {(3 << 20) + 1, 65536, true}, {(3 << 20) + 1, 65536, false}, {(1 << 20) + 7, 4096, true},
        {65536 * 4, 65536, true},     {65537, 65536, false},
    };
    for (const auto &c : cases) {
        const QByteArray data(c.Size, '\0');
        const QByteArray packed = Compress(data, -15);
        QByteArray copy = packed;
        QBuffer buf(&copy);
        buf.open(QIODevice::ReadOnly);
        const QByteArray out = Decompress(&buf, c.Limited ? packed.size() : 0, -15, c.Piece);
        EXPECT_EQ(out.size(), c.Size) << c.Size << " " << c.Piece << " " << c.Limited;
        EXPECT_EQ(out, data) << c.Size;
    }
}

TEST(ZLibExTest, LimitedSourceStopsAtTheEntryAndLeavesSourceBehindIt)
{
    const QByteArray first = Compress(vxtest::SampleData(200000, 7), -15);
    const QByteArray second = Compress(vxtest::SampleData(5000, 8), -15);
    // The first entry begins at offset 4, behind "HEAD". The trailing bytes give an unlimited
    // reader something to run into after the second entry.
    QByteArray archive = QByteArray("HEAD") + first + second + QByteArray(100, 'x');

    // Limited to the first entry: the reader never goes past it.
    QBuffer buf(&archive);
    buf.open(QIODevice::ReadOnly);
    buf.seek(4);
    EXPECT_EQ(Decompress(&buf, first.size(), -15, 65536), vxtest::SampleData(200000, 7));
    EXPECT_EQ(buf.pos(), 4 + first.size());

    // Unlimited: the source is moved back to the first byte after the data,
    // and the next entry reads from there.
    buf.seek(4);
    EXPECT_EQ(Decompress(&buf, 0, -15, 3000), vxtest::SampleData(200000, 7));
    EXPECT_EQ(buf.pos(), 4 + first.size());
    // There is no seek before this call: it starts where the previous one left the device, and
    // being off by one byte would spoil the second entry.
    EXPECT_EQ(Decompress(&buf, 0, -15), vxtest::SampleData(5000, 8));
    EXPECT_EQ(buf.pos(), 4 + first.size() + second.size());
}

TEST(ZLibExTest, TruncatedDataReturnsShortAndCorruptDataRaises)
{
    const QByteArray data = vxtest::SampleData(300000);
    QByteArray packed = Compress(data, -15);
    QByteArray cut = packed.left(packed.size() / 2);
    // Missing input raises nothing. The reader returns what it could unpack, which must be a true
    // beginning of the data, so callers have to check the size themselves.
    QByteArray out = Decompress(cut, -15);
    EXPECT_LT(out.size(), data.size());
    EXPECT_EQ(out, data.left(out.size()));

    QByteArray bad = packed;
    // The block type is in bits 1 and 2 of the first byte; 0xFF sets both, giving type 3.
    bad[0] = char(0xFF); // reserved block type
    try {
        Decompress(bad, -15);
        FAIL() << "no exception";
    } catch (const EZDecompressionError &e) {
        EXPECT_EQ(e.Message().toStdString(), "data error");
    }
}

TEST(ZLibExTest, InvalidOperationsRaise)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::ReadWrite);
    TZCompressionStream c(&buf, zcDefault, -15);
    char b[4] = {};
    EXPECT_THROW(c.Read(b, 4), EZCompressionError);
    EXPECT_THROW(c.Seek(1, soCurrent), EZCompressionError);
    EXPECT_THROW(c.Seek(0, soBeginning), EZCompressionError);
    c.Write("abcd", 4);
    // Moving by 0 from the current position is a query: it returns the count of unpacked bytes
    // written, 4 here. The seeks tried above raise, even the one to position 0 where the stream
    // already stands.
    EXPECT_EQ(c.Seek(0, soCurrent), 4);
    c.Finish();
    EXPECT_THROW(c.Write("x", 1), EZCompressionError);

    // The buffer now holds a complete packed stream, so the exception below comes from the call to
    // Write and not from bad input.
    buf.seek(0);
    TZDecompressionStream d(&buf, 0, -15);
    try {
        d.Write(b, 4);
        FAIL() << "no exception";
    } catch (const EZDecompressionError &e) {
        EXPECT_EQ(e.Message().toStdString(), "Invalid ZStream operation!");
    }
}

TEST(ZLibExTest, DecompressionSeek)
{
    const QByteArray data = vxtest::SampleData(100000, 3);
    QByteArray packed = Compress(data, -15);
    QBuffer buf(&packed);
    buf.open(QIODevice::ReadOnly);
    TZDecompressionStream z(&buf, 0, -15);
    // Positions count unpacked bytes. A deflate stream has no index, so moving forward means
    // unpacking the bytes in between.
    EXPECT_EQ(z.Seek(100, soCurrent), 100);
    char b[10];
    ASSERT_EQ(z.Read(b, 10), 10);
    EXPECT_EQ(QByteArray(b, 10), data.mid(100, 10));
    // The position is 110 after the read, so this target of 10 and the 50 below both lie behind it
    // and are refused.
    EXPECT_THROW(z.Seek(-100, soCurrent), EZDecompressionError);
    EXPECT_THROW(z.Seek(50, soBeginning), EZDecompressionError);
    EXPECT_EQ(z.Seek(5000, soBeginning), 5000);
    // The end is found by unpacking the rest, and the position reached is the full size of 100000.
    // Going back to 0 is the one backward move that works, as it restarts the stream.
    EXPECT_EQ(z.Seek(0, soEnd), data.size());
    EXPECT_EQ(z.Seek(0, soBeginning), 0);
    ASSERT_EQ(z.Read(b, 10), 10);
    EXPECT_EQ(QByteArray(b, 10), data.left(10));
}

TEST(ZLibExTest, StreamsPutASharedDeviceBack)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::ReadWrite);
    buf.write("PRE");
    const QByteArray data = vxtest::SampleData(200000);
    // The stream begins at offset 3, where writing "PRE" left the buffer.
    TZCompressionStream z(&buf, zcFastest, -15);
    z.Write(data.constData(), 150000);
    buf.seek(0); // someone else looks at the start
    // Must continue behind the earlier output and not at offset 0, or "PRE" and the first packed
    // bytes would be overwritten.
    z.Write(data.constData() + 150000, 50000);
    z.Finish();
    EXPECT_EQ(out.left(3), QByteArray("PRE"));
    EXPECT_EQ(Decompress(out.mid(3), -15), data);
    EXPECT_GT(z.GetCompressionRate(), 10.0f);
    EXPECT_LT(z.GetCompressionRate(), 90.0f);
}

TEST(ZLibExTest, FullDiskRaisesWithCode112AlsoOnTheLastBlock)
{
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full";
    THandleStream dev(fd, QIODevice::WriteOnly);

    // Small data: nothing reaches the device before Finish, which must report it.
    {
        // The inner scope destroys this stream after its failed Finish, before the next one is
        // built on the same device.
        TZCompressionStream z(&dev, zcDefault, -15);
        z.Write("hello", 5);
        try {
            z.Finish();
            FAIL() << "Finish did not report the failed write";
        } catch (const EWriteFileStreamError &e) {
            EXPECT_EQ(e.FCode(), ERROR_DISK_FULL);
        }
    }
    // Incompressible data: the first full buffer fails in Write.
    {
        // zcNone stores the data without packing it, so 200000 bytes fill the output buffer during
        // Write however well the sample would compress.
        TZCompressionStream z(&dev, zcNone, -15);
        const QByteArray data = vxtest::SampleData(200000);
        EXPECT_THROW(z.Write(data.constData(), data.size()), EWriteFileStreamError);
    }
}

} // namespace
