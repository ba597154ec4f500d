/*
 * Checks that TParallelDeflate joins blocks compressed on several threads into one raw deflate
 * stream. Each result is unpacked with zlib's own inflate, so the compressor is judged by an
 * independent reader. A stream is built on an open device, takes its data through Write in pieces
 * of whatever size and is completed by Finish. The other tests move the device between these
 * calls, write after Finish, and use a device on which writes fail.
 */
#include "core/fs/HandleStream.h"
#include "core/text/SystemErrors.h"
#include "core/transfer/ParallelDeflate.h"

#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include <zlib.h>

#include <fcntl.h>

namespace {

// Serves as the compressor's block size and as the unit of the test sizes, so that Block - 1,
// Block and Block + 1 lie on both sides of a border.
constexpr qint64 Block = 64 * 1024;

// Text whose matches reach back across block borders, so a piece compressed
// without its dictionary would not inflate to the same bytes.
QByteArray Repetitive(qsizetype Size)
{
    QByteArray b;
    // The number is the length so far modulo 7919, so neighbouring lines differ while the rest of
    // the record repeats. The last record is cut to give exactly Size bytes.
    while (b.size() < Size)
        b += "entry " + QByteArray::number(b.size() % 7919) + " of a long and repeating record\n";
    return b.left(Size);
}

// Raw inflate with zlib itself; fails on anything but one complete stream
// that ends exactly at the end of Data.
bool Inflate(const QByteArray &Data, QByteArray &Out)
{
    z_stream z{};
    // Negative window bits select raw deflate with a 32 KiB window: no header and no checksum.
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    Out.clear();
    QByteArray buf(1 << 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.constData()));
    z.avail_in = uInt(Data.size());
    int r;
    // Each round empties the 64 KiB output buffer. Truncated input cannot keep the loop running:
    // without progress inflate returns Z_BUF_ERROR, not Z_OK.
    do {
        z.next_out = reinterpret_cast<Bytef *>(buf.data());
        z.avail_out = uInt(buf.size());
        r = inflate(&z, Z_NO_FLUSH);
        Out.append(buf.constData(), buf.size() - qsizetype(z.avail_out));
    } while (r == Z_OK);
    // Input left over after the end marker counts as a failure, which catches a block that closed
    // the stream too early.
    const bool ok = r == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return ok;
}

TEST(ParallelDeflate, PiecesJoinIntoOneStreamAtEveryBlockBorder)
{
    struct TCase
    {
        qsizetype Size;
        bool Random;
    };
    const TCase cases[] = {{0, false},          {1, false},         {Block - 1, false}, {Block, false},
                           {Block + 1, false},  {3 * Block, false}, {5 * Block + 17, false},
                           {5 * Block + 17, true}, {40 * Block + 3, false}};
    for (const TCase &c : cases) {
        const QByteArray data = c.Random ? vxtest::RandomBytes(c.Size, 11) : Repetitive(c.Size);
        for (int threads : {1, 3, 8}) {
            // 1000 does not divide the block size, 65536 equals it, and 100000 crosses a border
            // within a single Write.
            for (qint64 piece : {qint64(1000), qint64(Block), qint64(100000)}) {
                SCOPED_TRACE(testing::Message() << c.Size << (c.Random ? " random" : " text") << ", " << threads
                                                << " threads, pieces of " << piece);
                QByteArray out;
                QBuffer buf(&out);
                buf.open(QIODevice::WriteOnly);
                TParallelDeflate z(&buf, zcDefault, threads, Block);
                // With no data the loop makes no Write at all, so Finish alone has to produce a
                // valid empty stream.
                for (qsizetype i = 0; i < data.size(); i += piece)
                    z.Write(data.constData() + i, std::min<qint64>(piece, data.size() - i));
                z.Finish();
                EXPECT_EQ(z.TotalIn(), data.size());
                EXPECT_EQ(z.TotalOut(), out.size());
                QByteArray back;
                ASSERT_TRUE(Inflate(out, back));
                EXPECT_TRUE(back == data);
                // Random data does not shrink, and short inputs are left out, so the limit of a
                // tenth covers just the long repetitive ones.
                if (!c.Random && c.Size > 3 * Block) {
                    EXPECT_LT(out.size(), data.size() / 10) << "the blocks lost their ratio";
                }
            }
        }
    }
}

// Others may move the device between calls (the archive writer patches
// headers); the stream goes on where it left off.
TEST(ParallelDeflate, WritesWhereItLeftOffAndNothingAfterFinish)
{
    const QByteArray data = Repetitive(10 * Block + 5);
    QByteArray out("PRE");
    QBuffer buf(&out);
    buf.open(QIODevice::ReadWrite);
    buf.seek(3);
    TParallelDeflate z(&buf, zcMax, 2, Block);
    z.Write(data.constData(), 6 * Block);
    // If the next output went to the device's current position, it would overwrite "PRE" and leave
    // a gap in the stream.
    buf.seek(0);
    z.Write(data.constData() + 6 * Block, data.size() - 6 * Block);
    buf.seek(1);
    z.Finish();
    EXPECT_EQ(out.left(3), QByteArray("PRE"));
    QByteArray back;
    ASSERT_TRUE(Inflate(out.mid(3), back));
    EXPECT_TRUE(back == data);
    EXPECT_THROW(z.Write("x", 1), EZCompressionError);
}

TEST(ParallelDeflate, FullDiskRaisesWithCode112)
{
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full";
    // Writes to /dev/full fail with ENOSPC, which must arrive as ERROR_DISK_FULL.
    THandleStream dev(fd, QIODevice::WriteOnly);
    const QByteArray data = vxtest::RandomBytes(8 * Block, 5);
    // All 8 blocks are enough to reach the device during Write; half a block leaves the output to
    // Finish. Both calls stand in one try block, so the error may come from either.
    for (bool inWrite : {true, false}) {
        TParallelDeflate z(&dev, zcNone, 2, Block);
        try {
            // With two threads the third block writes the first piece.
            z.Write(data.constData(), inWrite ? data.size() : Block / 2);
            z.Finish();
            FAIL() << "the failed write was not reported";
        } catch (const EWriteFileStreamError &e) {
            EXPECT_EQ(e.FCode(), ERROR_DISK_FULL);
        }
    }
}

} // namespace
