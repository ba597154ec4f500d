/*
 * Checks GetStreamHash for right digests, for the position it starts at, for the order of its
 * progress calls and for the inputs that give an empty result. Digests are taken from in-memory
 * buffers, while the short-read test uses a device whose size is larger than the data it holds.
 * Progress is recorded as pairs of code and value in the order of the calls, so comparing two
 * vectors checks values and order at once.
 */
#include "core/transfer/Hashes.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Calls = std::vector<std::pair<int, qint64>>;

// A file-like stream that claims more bytes than it delivers, or fails.
class TShortStream : public QIODevice
{
public:
    TShortStream(QByteArray Data, qint64 ClaimedSize, bool Fail)
        : FData(std::move(Data)), FClaimed(ClaimedSize), FFail(Fail)
    {
        // Unbuffered makes QIODevice pass reads on to readData without reading ahead, so FRead
        // follows what the caller has really taken.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return FClaimed; }

protected:
    qint64 readData(char *Data, qint64 MaxSize) override
    {
        // Asked for 4 bytes at a time, ten bytes of data come out as 4, 4, 2 and then 0, or -1
        // with FFail.
        const qint64 left = FData.size() - FRead;
        if (left <= 0)
            return FFail ? -1 : 0;
        const qint64 n = qMin(left, MaxSize);
        memcpy(Data, FData.constData() + FRead, size_t(n));
        FRead += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray FData;
    qint64 FClaimed;
    bool FFail;
    qint64 FRead = 0;
};

QString Hash(quint8 Alg, const QByteArray &Data, int BlockSize)
{
    // QBuffer wants a pointer to a QByteArray it could modify, so the const input is copied. The
    // copy is declared first and so outlives the buffer.
    QByteArray copy = Data;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    return GetStreamHash(Alg, &buf, BlockSize);
}

} // namespace

// RFC 1321 and FIPS 180 examples, read in one or in many blocks.
TEST(Hashes, MatchPublishedVectors)
{
    // 56 bytes: with one padding byte and the 8-byte length this makes 65, so the digest needs a
    // second 64-byte block.
    const QByteArray abc448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    struct Case { quint8 Alg; QByteArray Data; const char *Expected; };
    const Case cases[] = {
        {0, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {0, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {0, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {9, "abc", "900150983cd24fb0d6963f7d28e17f72"}, // unknown algorithms give MD5
        {1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {1, abc448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {2, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {2, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {2, abc448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case &c : cases)
        for (int block : {1, 3, 64, 33554432})
            EXPECT_EQ(Hash(c.Alg, c.Data, block), QLatin1String(c.Expected)) << int(c.Alg) << " " << block;
}

TEST(Hashes, StartsAtTheCurrentPosition)
{
    QByteArray data = "xyzabc";
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    buf.seek(3);
    EXPECT_EQ(GetStreamHash(0, &buf, 2), QLatin1String("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(Hashes, ReportsProgressCodes)
{
    struct Case { int Size, Block; Calls Expected; };
    // Code 0 brings the total size, then each block gives 3 with its own bytes and 2 with the
    // running sum, and 1 closes the run. 17 bytes in blocks of 16 are thus read as 16 and 1; an
    // empty stream has no block calls.
    const Case cases[] = {
        {0, 16, {{0, 0}, {1, 0}}},
        {17, 16, {{0, 17}, {3, 16}, {2, 16}, {3, 1}, {2, 17}, {1, 17}}},
        {16, 16, {{0, 16}, {3, 16}, {2, 16}, {1, 16}}},
    };
    for (const Case &c : cases) {
        QByteArray data(c.Size, 'h');
        QBuffer buf(&data);
        buf.open(QIODevice::ReadOnly);
        Calls calls;
        GetStreamHash(2, &buf, c.Block, [&](int ACode, qint64 AValue) { calls.emplace_back(ACode, AValue); });
        EXPECT_EQ(calls, c.Expected) << c.Size;
    }
}

// A stream that stops delivering before its end ends the call with no digest.
TEST(Hashes, ShortReadEndsWithoutDigest)
{
    for (bool fail : {false, true}) {
        TShortStream stream("only ten b", 100, fail);
        Calls calls;
        EXPECT_TRUE(GetStreamHash(1, &stream, 4, [&](int ACode, qint64 AValue) { calls.emplace_back(ACode, AValue); })
                        .isEmpty());
        // Guards the index below: size() is unsigned, so size() - 2 would wrap around with fewer
        // than two calls.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2], std::make_pair(3, qint64(0)));
        EXPECT_NE(calls.back().first, 1);
    }
    QByteArray data = "abc";
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    // No stream and a block size of 0 both give an empty result; the buffer itself is open and
    // holds data, so only the block size can cause the second.
    EXPECT_TRUE(GetStreamHash(0, nullptr, 16).isEmpty());
    EXPECT_TRUE(GetStreamHash(0, &buf, 0).isEmpty());
}
