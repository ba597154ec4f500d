/*
 * Checks entries that are made ahead of a writer walking through a folder. Follow tells
 * TZipPrefetch which file the walk has reached and whether it compresses; Take then hands over the
 * entry of a later file, once. The tests inflate that data with zlib and compare it, its size, its
 * CRC and its stamp with the file on disk. They rely on Listed giving the same order as the walk
 * inside TZipPrefetch.
 */
#include "core/transfer/ZipPrefetch.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <zlib.h>

#include <gtest/gtest.h>

namespace {

using vxtest::RandomBytes;
using vxtest::WriteFile;

// The buffer has exactly Size bytes, so a longer stream cannot end with Z_STREAM_END and gives the
// failure text, which matches no test file.
QByteArray InflateRaw(const QByteArray &Data, qint64 Size)
{
    QByteArray out(Size, '\0');
    z_stream z{};
    // Negative window bits mean raw deflate, without the zlib header and checksum, as ZIP entries
    // hold it.
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.constData()));
    z.avail_in = uInt(Data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray("inflate failed");
}

// The folder's files in listing order, the order a walk adds them in.
QStringList Listed(const QString &Folder)
{
    QStringList paths;
    QDirIterator it(Folder, QDir::Files);
    while (it.hasNext())
        paths << it.next();
    return paths;
}

TEST(ZipPrefetchTest, MakesWhatFollowsDropsWhatWasSkippedAndStampsTheFile)
{
    QTemporaryDir tmp;
    for (int i = 0; i < 12; ++i)
        WriteFile(tmp.filePath(QStringLiteral("f%1.txt").arg(i)), QByteArray(1000 + 100 * i, char('a' + i)));
    WriteFile(tmp.filePath(QStringLiteral("big.bin")), RandomBytes(5000, 3));
    // A folder named like a file must not be listed, so the count below is 12 + 1.
    QDir().mkpath(tmp.filePath(QStringLiteral("folder.txt")));
    const QStringList files = Listed(tmp.path());
    ASSERT_EQ(files.size(), 13);

    TZipPrefetch p(zcDefault, QByteArray(), 0, 2, 4096, 1 << 20);
    TZipPrefetch::TEntryData e;
    p.Follow(files[0], true);
    // The file the writer is at is its own.
    EXPECT_FALSE(p.Take(files[0], e));
    for (int i = 1; i < files.size(); i += 3) {
        SCOPED_TRACE(files[i].toStdString());
        const QByteArray data = vxtest::ReadFile(files[i]);
        // Take succeeds for big.bin too; its 5000 bytes exceed the limit of 4096, which shows in
        // Ok.
        ASSERT_TRUE(p.Take(files[i], e));
        if (files[i].endsWith(QLatin1String("big.bin"))) {
            EXPECT_FALSE(e.Ok) << "over the size limit";
        } else {
            ASSERT_TRUE(e.Ok);
            EXPECT_TRUE(e.Compress);
            EXPECT_EQ(e.USize, data.size());
            EXPECT_EQ(e.Crc, std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()))));
            EXPECT_EQ(InflateRaw(e.Data, e.USize), data);
            EXPECT_EQ(e.Stamp, TZipPrefetch::StampOf(files[i]));
        }
        // The walk is here now; the skipped ones before it are dropped.
        p.Follow(files[i], true);
        EXPECT_FALSE(p.Take(files[i - 1], e));
        EXPECT_FALSE(p.Take(files[i], e));
    }

    // Stored when the walk stores; a file written again after it was made
    // no longer has its stamp.
    TZipPrefetch stored(zcDefault, QByteArray(), 0, 1, 4096, 1 << 20);
    stored.Follow(files[0], false);
    const QString next = files[files[1].endsWith(QLatin1String("big.bin")) ? 2 : 1];
    ASSERT_TRUE(stored.Take(next, e));
    ASSERT_TRUE(e.Ok);
    EXPECT_FALSE(e.Compress);
    EXPECT_EQ(e.Data, vxtest::ReadFile(next));
    // The new content has the old length, so the size alone could not tell the two apart.
    WriteFile(next, QByteArray(int(e.USize), 'z'));
    EXPECT_NE(TZipPrefetch::StampOf(next), e.Stamp);
    EXPECT_EQ(TZipPrefetch::StampOf(tmp.filePath(QStringLiteral("gone"))).Size, -1);
}

} // namespace
