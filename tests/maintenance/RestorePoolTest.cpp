// Restores of many small plain files, which a few threads write while the
// run tells each file in list order: errors in the middle, a full volume
// and a cancel leave the same log, counts and files as one file after the
// other would.
#include "tests/maintenance/RestoreRunFixture.h"

#include <QFile>


namespace {

using vxtest::RestoreRunTest;

class RestorePoolTest : public RestoreRunTest
{
protected:
    static constexpr int Files = 300;

    // Files small plain files in dest/many ("dest" is the backup as it is),
    // each Size bytes of its own.
    void MakeBackup(int Size)
    {
        MkDir("dest/many");
        for (int i = 0; i < Files; ++i)
            Write(Name(i), Content(i, Size));
    }
    static QString Name(int I) { return QStringLiteral("dest/many/f%1.txt").arg(I, 3, 10, QLatin1Char('0')); }
    static QByteArray Content(int I, int Size) { return NumberedContent(I, Size); }
    // The target names the log's lines of files in out/many name, each
    // once for the lines of one file in a row.
    QStringList ToldNames()
    {
        const QString dir = Path("out/many/");
        QStringList told;
        for (const QString &line : RestoreLog()) {
            const int at = line.lastIndexOf(dir);
            if (at < 0)
                continue;
            QString name = line.mid(at + dir.size());
            name = name.left(name.indexOf(QStringLiteral(".txt")) + 4);
            if (told.isEmpty() || told.last() != name)
                told.append(name);
        }
        return told;
    }
    // Every file in out/many holds its backup file's data; their number.
    int CheckRestoredFiles(int Size)
    {
        int present = 0;
        for (const QString &name : ListedNames("out/many")) {
            QFile f(Path("out/many/" + name));
            if (!f.open(QIODevice::ReadOnly))
                continue; // a folder of the test
            const int i = name.mid(1, 3).toInt();
            EXPECT_EQ(f.readAll(), Content(i, Size)) << name.toStdString();
            ++present;
        }
        return present;
    }
};

TEST_F(RestorePoolTest, ErrorsAmongManyFilesAreToldInListOrder)
{
    MakeBackup(100);
    // Folders in two targets' places: those two files fail, in the middle.
    MkDir("out/many/f050.txt/keep");
    MkDir("out/many/f151.txt/keep");
    TRestoreTask t = Base; // at the most detailed log level
    EXPECT_EQ(Restore(t), 4);
    const QStringList log = RestoreLog();
    // Each file's lines (what is done, the result) stand together, in the
    // order the scan found the files.
    EXPECT_EQ(ToldNames(), ListedNames("dest/many")) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter("Restored: ").size(), Files - 2);
    EXPECT_EQ(log.filter(": Restoring ").size(), 2);
    EXPECT_TRUE(RestoreLogHas(QStringLiteral("Status: 2 error(s) during restore (%1 files restored)").arg(Files - 2)))
        << log.join('\n').toStdString();
    EXPECT_EQ(Counters.Errors, 2);
    EXPECT_EQ(CheckRestoredFiles(100), Files - 2);
    EXPECT_TRUE(QFileInfo::exists(Path("out/many/f050.txt/keep")));
    EXPECT_TRUE(QFileInfo::exists(Path("out/many/f151.txt/keep")));
    EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
}

TEST_F(RestorePoolTest, AFullVolumeInTheMiddleStopsTheRestoreWithOneLineAndLeavesOnlyWholeFiles)
{
    if (!MountSmallTmpfs("out", "1m"))
        GTEST_SKIP() << "no tmpfs mounts here";
    MakeBackup(10000); // 3 MB for 1 MB
    TRestoreTask t = Base;
    t.ProtMode = 2;
    EXPECT_EQ(Restore(t), 4);
    const QStringList log = RestoreLog();
    const int restored = int(log.filter("Restored: ").size());
    EXPECT_GT(restored, 5);
    EXPECT_LT(restored, Files);
    // One line names the full volume; no file after it is tried.
    EXPECT_EQ(log.filter("is full: ").size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(log.filter(": Restoring ").isEmpty()) << log.join('\n').toStdString();
    // Told in list order; the files begun before the stop end and are told
    // too, so the one that did not fit may stand between them.
    const QStringList told = ToldNames(), listed = ListedNames("dest/many");
    qsizetype at = 0;
    for (const QString &name : told) {
        const qsizetype i = listed.indexOf(name, at);
        EXPECT_GE(i, at) << name.toStdString();
        at = i < 0 ? at : i + 1;
    }
    EXPECT_EQ(Counters.Errors, 1);
    EXPECT_TRUE(RestoreLogHas(QStringLiteral("Status: 1 error(s) during restore (%1 files restored)").arg(restored)))
        << log.join('\n').toStdString();
    EXPECT_EQ(CheckRestoredFiles(10000), restored);
    EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
}

TEST_F(RestorePoolTest, ACancelStopsFeedingAndLeavesOnlyToldWholeFiles)
{
    MakeBackup(100);
    int told = 0;
    RunSeams.SetProgressInfo = [&](const QString &, const QString &, int) {
        if (++told == 10)
            Sink.RunControl().Cancel();
    };
    TRestoreTask t = Base;
    t.ProtMode = 2;
    EXPECT_EQ(Restore(t), 5);
    RunSeams.SetProgressInfo = nullptr;
    const QStringList log = RestoreLog();
    const int restored = int(log.filter("Restored: ").size());
    // Files given to the writers before the cancel end whole and are told;
    // no new one is begun.
    EXPECT_GE(restored, 10);
    EXPECT_LT(restored, Files / 2);
    EXPECT_TRUE(RestoreLogHas(QStringLiteral("Status: Canceled by user (%1 files restored)").arg(restored)))
        << log.join('\n').toStdString();
    EXPECT_EQ(CheckRestoredFiles(100), restored);
    EXPECT_TRUE(StagingLeft(Path("out")).isEmpty());
}

} // namespace
