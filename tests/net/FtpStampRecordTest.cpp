#include "net/FtpStampRecord.h"
#include "core/text/NameBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

constexpr qint64 Uploaded = 1'765'000'000;
constexpr qint64 Meant = 1'650'067'200; // older than the upload
constexpr qint64 MsPerSecond = 1000;

// An entry meant for Secs (Unix seconds) and a fraction of Ms.
TFtpStampEntry At(qint64 Secs, qint64 Ms = 0, std::optional<mode_t> Mode = std::nullopt)
{
    return {Secs * MsPerSecond + Ms, Mode};
}

// The meant time, in Unix seconds, kept for the copy (none without).
std::optional<qint64> MeantTime(TFtpStampRecord &Record, const QString &Dir, const QString &Name, qint64 Listed)
{
    const std::optional<TFtpStampEntry> e = Record.Meant(Dir, Name, Listed);
    return e ? std::optional<qint64>(e->MeantMs / MsPerSecond) : std::nullopt;
}

// A meant time holds only for the copy that still bears the upload time it
// was kept with, in its own folder of its own server; every record of the
// folder, by any run, is seen by the next.
TEST(FtpStampRecord, AMeantTimeHoldsForTheCopyItWasKeptFor)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = TFtpStampRecord::FolderOf(dir.path());
    TFtpStampRecord one(folder, "tester@127.0.0.1:2121");
    ASSERT_TRUE(one.Keep("/backup/src", "doc.txt", Uploaded, At(Meant)));
    ASSERT_TRUE(one.Keep("/backup/src", "odd\tname\n%.txt", Uploaded, At(Meant + 1)));
    // Names that are no UTF-8 by their bytes: two of them differ in one byte.
    const QString rawE9 = BytesToName("caf\xE9.txt"), rawE8 = BytesToName("caf\xE8.txt");
    ASSERT_TRUE(one.Keep("/backup/src", rawE9, Uploaded, At(Meant + 2)));
    ASSERT_TRUE(one.Keep("/backup/src", rawE8, Uploaded, At(Meant + 3)));

    // Another run (task) on this machine reads what this one kept.
    TFtpStampRecord other(folder, "tester@127.0.0.1:2121");
    EXPECT_EQ(MeantTime(other, "/backup/src", "doc.txt", Uploaded), Meant);
    EXPECT_EQ(MeantTime(other, "/backup/src/", "doc.txt", Uploaded), Meant) << "a trailing slash names the same folder";
    EXPECT_EQ(MeantTime(other, "/backup/src", "odd\tname\n%.txt", Uploaded), Meant + 1);
    EXPECT_EQ(MeantTime(other, "/backup/src", rawE9, Uploaded), Meant + 2);
    EXPECT_EQ(MeantTime(other, "/backup/src", rawE8, Uploaded), Meant + 3);
    EXPECT_EQ(MeantTime(other, "/backup/src", "doc.txt", Uploaded + 1), std::nullopt) << "replaced since";
    EXPECT_EQ(MeantTime(other, "/backup/src", "DOC.TXT", Uploaded), std::nullopt);
    EXPECT_EQ(MeantTime(other, "/backup", "doc.txt", Uploaded), std::nullopt);
    TFtpStampRecord elsewhere(folder, "tester@127.0.0.1:2122");
    EXPECT_EQ(MeantTime(elsewhere, "/backup/src", "doc.txt", Uploaded), std::nullopt);

    // Both write the same folder: neither loses the other's entry.
    ASSERT_TRUE(other.Keep("/backup/src", "b.txt", Uploaded, At(Meant + 2)));
    ASSERT_TRUE(one.Keep("/backup/src", "c.txt", Uploaded, At(Meant + 3)));
    TFtpStampRecord third(folder, "tester@127.0.0.1:2121");
    EXPECT_EQ(MeantTime(third, "/backup/src", "b.txt", Uploaded), Meant + 2);
    EXPECT_EQ(MeantTime(third, "/backup/src", "c.txt", Uploaded), Meant + 3);

    one.Forget("/backup/src", "doc.txt");
    TFtpStampRecord fourth(folder, "tester@127.0.0.1:2121");
    EXPECT_EQ(MeantTime(fourth, "/backup/src", "doc.txt", Uploaded), std::nullopt);
    EXPECT_EQ(MeantTime(fourth, "/backup/src", "c.txt", Uploaded), Meant + 3);
}

// A record that cannot be read or written is no record: nothing is taken
// from a file of other content, and a folder that cannot be made says so.
TEST(FtpStampRecord, NoRecordWhereNoneCanBeKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TFtpStampRecord blocked(dir.filePath("file/FtpTimes"), "s");
    EXPECT_FALSE(blocked.Keep("/d", "a", Uploaded, At(Meant)));
    EXPECT_EQ(MeantTime(blocked, "/d", "a", Uploaded), std::nullopt);
    TFtpStampRecord none(QString(), "s");
    EXPECT_FALSE(none.Keep("/d", "a", Uploaded, At(Meant)));

    const QString folder = dir.filePath("FtpTimes");
    TFtpStampRecord record(folder, "s");
    ASSERT_TRUE(record.Keep("/d", "a", Uploaded, At(Meant)));
    const QStringList files = QDir(folder).entryList({"*.txt"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(folder).filePath(files.front()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("a\t1765000000\t1650067200\n");
    file.close();
    TFtpStampRecord reader(folder, "s");
    EXPECT_EQ(MeantTime(reader, "/d", "a", Uploaded), std::nullopt);
}

// The mode meant is kept beside the time, to the millisecond and before
// 1970 too; a record written before modes were kept is still read (no mode
// known), and a line of neither kind is no entry.
TEST(FtpStampRecord, ModesAndMillisecondsAreKeptAndOlderRecordsRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = TFtpStampRecord::FolderOf(dir.path());
    constexpr qint64 Year1965 = -157'766'400;
    const mode_t privateMode = S_IRUSR | S_IWUSR;
    const mode_t runnable = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    TFtpStampRecord writer(folder, "s");
    ASSERT_TRUE(writer.Keep("/d", "private.txt", Uploaded, At(Meant, 900, privateMode)));
    ASSERT_TRUE(writer.Keep("/d", "old.txt", Uploaded, At(Year1965, 0, runnable | S_ISUID)));
    ASSERT_TRUE(writer.Keep("/d", "plain.txt", Uploaded, At(Meant, 1)));
    TFtpStampRecord reader(folder, "s");
    const std::optional<TFtpStampEntry> priv = reader.Meant("/d", "private.txt", Uploaded);
    ASSERT_TRUE(priv);
    EXPECT_EQ(priv->MeantMs, Meant * MsPerSecond + 900);
    EXPECT_EQ(priv->Mode, privateMode);
    const std::optional<TFtpStampEntry> old = reader.Meant("/d", "old.txt", Uploaded);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->MeantMs, Year1965 * MsPerSecond);
    EXPECT_EQ(old->Mode, runnable | S_ISUID);
    EXPECT_NEAR(old->Time(), UnixDateDelta + double(Year1965) / SecsPerDay, 1e-9);
    const std::optional<TFtpStampEntry> plain = reader.Meant("/d", "plain.txt", Uploaded);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Mode, std::nullopt);

    const QStringList files = QDir(folder).entryList({"*.txt"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString path = QDir(folder).filePath(files.front());
    const std::optional<mode_t> noMode;
    struct TCase
    {
        const char *What;
        const char *Content;
        std::optional<TFtpStampEntry> Expected;
    } const cases[] = {
        {"written before modes were kept", "voskara ftp times 1\na\t1765000000\t1650067200\n", At(Meant)},
        {"an older line with a mode field", "voskara ftp times 1\na\t1765000000\t1650067200\t600\n", std::nullopt},
        {"with a mode", "voskara ftp times 2\na\t1765000000\t1650067200123\t600\n", At(Meant, 123, privateMode)},
        {"without a mode", "voskara ftp times 2\na\t1765000000\t1650067200123\t-\n", At(Meant, 123, noMode)},
        {"a mode of other bits", "voskara ftp times 2\na\t1765000000\t1650067200123\t170000\n", std::nullopt},
        {"a mode not octal", "voskara ftp times 2\na\t1765000000\t1650067200123\t8\n", std::nullopt},
        {"no mode field", "voskara ftp times 2\na\t1765000000\t1650067200123\n", std::nullopt},
        {"a later version", "voskara ftp times 3\na\t1765000000\t1650067200123\t-\n", std::nullopt},
    };
    for (const TCase &c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.Content);
        file.close();
        TFtpStampRecord record(folder, "s");
        const std::optional<TFtpStampEntry> got = record.Meant("/d", "a", Uploaded);
        ASSERT_EQ(got.has_value(), c.Expected.has_value()) << c.What;
        if (got) {
            EXPECT_EQ(got->MeantMs, c.Expected->MeantMs) << c.What;
            EXPECT_EQ(got->Mode, c.Expected->Mode) << c.What;
        }
    }
    // A record read in the older form is written in the newer one, its
    // entries kept.
    QFile older(path);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly | QIODevice::Truncate));
    older.write("voskara ftp times 1\na\t1765000000\t1650067200\n");
    older.close();
    TFtpStampRecord upgrade(folder, "s");
    ASSERT_TRUE(upgrade.Keep("/d", "b", Uploaded, At(Meant, 5, privateMode)));
    TFtpStampRecord after(folder, "s");
    EXPECT_EQ(MeantTime(after, "/d", "a", Uploaded), Meant);
    EXPECT_EQ(after.Meant("/d", "b", Uploaded)->Mode, privateMode);
}

} // namespace
