#include "net/FtpStampRecord.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr qint64 Uploaded = 1'765'000'000;
constexpr qint64 Meant = 1'650'067'200; // older than the upload

// A meant time holds only for the copy that still bears the upload time it
// was kept with, in its own folder of its own server; every record of the
// folder, by any run, is seen by the next.
TEST(FtpStampRecord, AMeantTimeHoldsForTheCopyItWasKeptFor)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = TFtpStampRecord::FolderOf(dir.path());
    TFtpStampRecord one(folder, "tester@127.0.0.1:2121");
    ASSERT_TRUE(one.Keep("/backup/src", "doc.txt", Uploaded, Meant));
    ASSERT_TRUE(one.Keep("/backup/src", "odd\tname\n%.txt", Uploaded, Meant + 1));

    // Another run (task) on this machine reads what this one kept.
    TFtpStampRecord other(folder, "tester@127.0.0.1:2121");
    EXPECT_EQ(other.MeantTime("/backup/src", "doc.txt", Uploaded), Meant);
    EXPECT_EQ(other.MeantTime("/backup/src/", "doc.txt", Uploaded), Meant) << "a trailing slash names the same folder";
    EXPECT_EQ(other.MeantTime("/backup/src", "odd\tname\n%.txt", Uploaded), Meant + 1);
    EXPECT_EQ(other.MeantTime("/backup/src", "doc.txt", Uploaded + 1), std::nullopt) << "replaced since";
    EXPECT_EQ(other.MeantTime("/backup/src", "DOC.TXT", Uploaded), std::nullopt);
    EXPECT_EQ(other.MeantTime("/backup", "doc.txt", Uploaded), std::nullopt);
    TFtpStampRecord elsewhere(folder, "tester@127.0.0.1:2122");
    EXPECT_EQ(elsewhere.MeantTime("/backup/src", "doc.txt", Uploaded), std::nullopt);

    // Both write the same folder: neither loses the other's entry.
    ASSERT_TRUE(other.Keep("/backup/src", "b.txt", Uploaded, Meant + 2));
    ASSERT_TRUE(one.Keep("/backup/src", "c.txt", Uploaded, Meant + 3));
    TFtpStampRecord third(folder, "tester@127.0.0.1:2121");
    EXPECT_EQ(third.MeantTime("/backup/src", "b.txt", Uploaded), Meant + 2);
    EXPECT_EQ(third.MeantTime("/backup/src", "c.txt", Uploaded), Meant + 3);

    one.Forget("/backup/src", "doc.txt");
    TFtpStampRecord fourth(folder, "tester@127.0.0.1:2121");
    EXPECT_EQ(fourth.MeantTime("/backup/src", "doc.txt", Uploaded), std::nullopt);
    EXPECT_EQ(fourth.MeantTime("/backup/src", "c.txt", Uploaded), Meant + 3);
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
    EXPECT_FALSE(blocked.Keep("/d", "a", Uploaded, Meant));
    EXPECT_EQ(blocked.MeantTime("/d", "a", Uploaded), std::nullopt);
    TFtpStampRecord none(QString(), "s");
    EXPECT_FALSE(none.Keep("/d", "a", Uploaded, Meant));

    const QString folder = dir.filePath("FtpTimes");
    TFtpStampRecord record(folder, "s");
    ASSERT_TRUE(record.Keep("/d", "a", Uploaded, Meant));
    const QStringList files = QDir(folder).entryList({"*.txt"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(folder).filePath(files.front()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("a\t1765000000\t1650067200\n");
    file.close();
    TFtpStampRecord reader(folder, "s");
    EXPECT_EQ(reader.MeantTime("/d", "a", Uploaded), std::nullopt);
}

} // namespace
