#include "net/FtpStampRecord.h"
#include "core/text/NameBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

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

// The one record file of a folder of records.
QString RecordFile(const QString &Folder)
{
    const QStringList files = QDir(Folder).entryList({"*.txt"}, QDir::Files | QDir::System);
    return files.size() == 1 ? QDir(Folder).filePath(files.front()) : QString();
}

mode_t ModeOf(const QString &Path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(Path).constData(), &st) == 0 ? mode_t(st.st_mode & ALLPERMS) : mode_t(-1);
}

// A record that is damaged, or no regular file at all, is read without
// waiting and without bound: what it holds of sound entries before the
// damage still counts, a cut last line never does, and each such record
// is a problem naming it. A missing record is none. The next write puts a
// sound record in its place (a folder in its place stays a problem).
TEST(FtpStampRecord, ARecordThatCannotBeReadIsAProblemNamingItAndIsReplaced)
{
    const QByteArray good = "voskara ftp times 2\na\t1765000000\t1650067200000\t-\n";
    struct TCase
    {
        const char *What;
        std::function<void(const QString &Path)> Make;
        bool KeepsA;   // the entry of "a" before the damage is still read
        bool Problem;  // reading names the record
        bool Replaced; // the next write leaves a sound record
    };
    const auto write = [](const QByteArray &Data) {
        return [Data](const QString &Path) {
            QFile f(Path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(Data), Data.size());
        };
    };
    const QByteArray longLine(20 * 1024 * 1024, 'x');
    static const char garbage[] = "\x00\xff garbage\n\x01";
    const TCase cases[] = {
        {"missing", [](const QString &Path) { QFile::remove(Path); }, false, false, true},
        {"sound", write(good), true, false, true},
        {"garbage", write(QByteArray(garbage, sizeof garbage - 1)), false, true, true},
        {"cut inside its last line", write(good + "b\t1765000000\t16500"), true, true, true},
        {"cut inside a mode", write(good + "b\t1765000000\t1650067200000\t60"), true, true, true},
        {"a line too long to be an entry", write(good + longLine + "\nc\t1765000000\t1650067200000\t-\n"), true, true,
         true},
        {"a folder", [](const QString &Path) { ASSERT_TRUE(QDir().mkpath(Path)); }, false, true, false},
        {"a pipe", [](const QString &Path) { ASSERT_EQ(::mkfifo(QFile::encodeName(Path).constData(), S_IRUSR | S_IWUSR), 0); },
         false, true, true},
        {"a link to an endless device", [](const QString &Path) { ASSERT_TRUE(QFile::link("/dev/zero", Path)); }, false,
         true, true},
        {"a link loop", [](const QString &Path) { ASSERT_TRUE(QFile::link(Path, Path)); }, false, true, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = TFtpStampRecord::FolderOf(dir.path());
        TFtpStampRecord maker(folder, "s");
        ASSERT_TRUE(maker.Keep("/d", "z", Uploaded, At(Meant)));
        const QString path = RecordFile(folder);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_EQ(maker.FileOf("/d"), path);
        QFile::remove(path);
        c.Make(path);

        TFtpStampRecord reader(folder, "s");
        reader.Read("/d", {"a", "b", "c"});
        EXPECT_EQ(MeantTime(reader, "/d", "a", Uploaded).has_value(), c.KeepsA);
        EXPECT_EQ(MeantTime(reader, "/d", "b", Uploaded), std::nullopt) << "a cut line is no entry";
        const QList<TFtpStampProblem> problems = reader.TakeProblems();
        ASSERT_EQ(problems.size(), c.Problem ? 1 : 0);
        if (c.Problem) {
            EXPECT_EQ(problems.front().Path, path);
            EXPECT_FALSE(problems.front().Reason.isEmpty());
            EXPECT_FALSE(problems.front().Writing);
        }
        EXPECT_TRUE(reader.TakeProblems().isEmpty()) << "told once";

        TFtpStampRecord writer(folder, "s");
        EXPECT_EQ(writer.Keep("/d", "new", Uploaded, At(Meant + 1)), c.Replaced);
        EXPECT_EQ(writer.TakeProblems().size(), c.Replaced ? 0 : 1);
        TFtpStampRecord after(folder, "s");
        EXPECT_EQ(MeantTime(after, "/d", "new", Uploaded), c.Replaced ? std::optional<qint64>(Meant + 1) : std::nullopt);
        EXPECT_EQ(MeantTime(after, "/d", "a", Uploaded).has_value(), c.KeepsA && c.Replaced);
        if (c.Replaced) {
            EXPECT_TRUE(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
            EXPECT_EQ(ModeOf(path), mode_t(S_IRUSR | S_IWUSR));
            EXPECT_TRUE(after.TakeProblems().isEmpty());
        }
    }
}

// The records name the user's files: their folder and files are the
// user's alone, also where an older version made them readable, and a link
// planted as their folder is never followed, for reading or writing.
TEST(FtpStampRecord, RecordsArePrivateAndTheirFolderIsNoLink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = TFtpStampRecord::FolderOf(dir.path());
    TFtpStampRecord record(folder, "s");
    ASSERT_TRUE(record.Keep("/d", "a", Uploaded, At(Meant)));
    EXPECT_EQ(ModeOf(folder), mode_t(S_IRWXU));
    EXPECT_EQ(ModeOf(RecordFile(folder)), mode_t(S_IRUSR | S_IWUSR));

    const mode_t open = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), open), 0);
    ASSERT_TRUE(record.Keep("/d", "b", Uploaded, At(Meant)));
    EXPECT_EQ(ModeOf(folder), mode_t(S_IRWXU)) << "made private again";

    // A link in the folder's place, to a folder holding a record of its own.
    const QString elsewhere = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().rename(folder, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    const QStringList before = QDir(elsewhere).entryList(QDir::Files);
    TFtpStampRecord planted(folder, "s");
    EXPECT_EQ(MeantTime(planted, "/d", "a", Uploaded), std::nullopt) << "not read through the link";
    EXPECT_FALSE(planted.Keep("/d", "c", Uploaded, At(Meant)));
    const QList<TFtpStampProblem> problems = planted.TakeProblems();
    ASSERT_FALSE(problems.isEmpty());
    EXPECT_EQ(problems.front().Path, folder);
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), before) << "nothing written where the link points";
    EXPECT_TRUE(QFileInfo(folder).isSymLink());
}

// The entry of an upload is added at once beside that of the copy it
// replaces (a run killed before or after the rename leaves an entry for
// the copy under the name); staged entries are written once, with the
// folder's other changes, and then are their names' only ones. The run
// itself sees what it staged. A folder only forgotten in never makes a
// record.
TEST(FtpStampRecord, StagedEntriesAreWrittenOnceAndTheOldEntryHoldsUntilThen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = TFtpStampRecord::FolderOf(dir.path());
    constexpr qint64 Old = Uploaded - 86400;
    {
        TFtpStampRecord first(folder, "s");
        ASSERT_TRUE(first.Keep("/d", "doc.txt", Old, At(Meant)));
        ASSERT_TRUE(first.Keep("/d", "gone.txt", Old, At(Meant)));
    }
    TFtpStampRecord run(folder, "s");
    run.Read("/d", {"doc.txt", "gone.txt"});
    ASSERT_TRUE(run.Add("/d", "doc.txt", Uploaded, At(Meant + 86400)));
    run.StageForget("/d", "gone.txt");
    for (int i = 0; i < 10; ++i)
        run.Stage("/d", QStringLiteral("f%1").arg(i), Uploaded, At(Meant + i));
    EXPECT_EQ(MeantTime(run, "/d", "doc.txt", Uploaded), Meant + 86400) << "the run sees what it staged";
    EXPECT_EQ(MeantTime(run, "/d", "gone.txt", Old), std::nullopt);

    // Another process meanwhile: the file holds the old entries.
    TFtpStampRecord other(folder, "s");
    EXPECT_EQ(MeantTime(other, "/d", "doc.txt", Old), Meant) << "the copy still standing under the name";
    EXPECT_EQ(MeantTime(other, "/d", "doc.txt", Uploaded), Meant + 86400) << "the upload about to take it";
    EXPECT_EQ(MeantTime(other, "/d", "gone.txt", Old), Meant);
    EXPECT_EQ(MeantTime(other, "/d", "f0", Uploaded), std::nullopt);

    ASSERT_TRUE(run.Flush());
    TFtpStampRecord later(folder, "s");
    EXPECT_EQ(MeantTime(later, "/d", "doc.txt", Uploaded), Meant + 86400);
    EXPECT_EQ(MeantTime(later, "/d", "doc.txt", Old), std::nullopt);
    EXPECT_EQ(MeantTime(later, "/d", "gone.txt", Old), std::nullopt);
    EXPECT_EQ(MeantTime(later, "/d", "f9", Uploaded), Meant + 9);

    // Only forgetting, on a server whose copies all have their times.
    TFtpStampRecord stamped(folder, "s");
    stamped.StageForget("/other", "a.txt");
    EXPECT_TRUE(stamped.Flush());
    EXPECT_FALSE(QFileInfo::exists(stamped.FileOf("/other")));
    // Staged and not flushed: written when the record goes.
    {
        TFtpStampRecord ending(folder, "s");
        ending.Stage("/d", "last.txt", Uploaded, At(Meant));
    }
    TFtpStampRecord last(folder, "s");
    EXPECT_EQ(MeantTime(last, "/d", "last.txt", Uploaded), Meant);

    // Added to a record of the older version: written anew, its entry of
    // the standing copy kept.
    QFile older(last.FileOf("/v1"));
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("voskara ftp times 1\ndoc.txt\t" + QByteArray::number(Old) + "\t" + QByteArray::number(Meant) + "\n");
    older.close();
    TFtpStampRecord upgrading(folder, "s");
    ASSERT_TRUE(upgrading.Add("/v1", "doc.txt", Uploaded, At(Meant + 1)));
    TFtpStampRecord upgraded(folder, "s");
    EXPECT_EQ(MeantTime(upgraded, "/v1", "doc.txt", Old), Meant);
    EXPECT_EQ(MeantTime(upgraded, "/v1", "doc.txt", Uploaded), Meant + 1);
}

// An upload made in the same second as the copy standing under its name,
// left by a run that ended before its rename: the record cannot tell which
// of the two copies bears the name, so it holds for neither and the next
// run uploads the change. The same meant time twice is no doubt.
TEST(FtpStampRecord, AnUploadOfTheSameSecondAsTheStandingCopyLeavesItUnknown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = TFtpStampRecord::FolderOf(dir.path());
    {
        TFtpStampRecord first(folder, "s");
        ASSERT_TRUE(first.Keep("/d", "doc.txt", Uploaded, At(Meant)));
        ASSERT_TRUE(first.Keep("/d", "same.txt", Uploaded, At(Meant)));
    }
    // A run killed at the rename: what it staged is never written.
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        TFtpStampRecord killed(folder, "s");
        killed.Read("/d", {"doc.txt", "same.txt"});
        const bool added = killed.Add("/d", "doc.txt", Uploaded, At(Meant + 86400))
            && killed.Add("/d", "same.txt", Uploaded, At(Meant));
        ::_exit(added ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    TFtpStampRecord next(folder, "s");
    EXPECT_EQ(MeantTime(next, "/d", "doc.txt", Uploaded), std::nullopt);
    EXPECT_EQ(MeantTime(next, "/d", "same.txt", Uploaded), Meant);
}

// Two writers of one folder's record at once (two runs to one server
// folder): every entry of both is kept.
TEST(FtpStampRecord, TwoWritersAtOnceLoseNoEntry)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = TFtpStampRecord::FolderOf(dir.path());
    constexpr int PerWriter = 40;
    const auto writer = [&](const QString &Prefix) {
        TFtpStampRecord record(folder, "s");
        bool all = true;
        for (int i = 0; i < PerWriter; ++i)
            all = record.Keep("/d", Prefix + QString::number(i), Uploaded, At(Meant + i)) && all;
        return all;
    };
    bool firstWrote = false;
    std::thread first([&] { firstWrote = writer("first"); });
    const bool secondWrote = writer("second");
    first.join();
    EXPECT_TRUE(firstWrote);
    EXPECT_TRUE(secondWrote);
    TFtpStampRecord reader(folder, "s");
    for (int i = 0; i < PerWriter; ++i) {
        EXPECT_EQ(MeantTime(reader, "/d", QStringLiteral("first%1").arg(i), Uploaded), Meant + i);
        EXPECT_EQ(MeantTime(reader, "/d", QStringLiteral("second%1").arg(i), Uploaded), Meant + i);
    }
}

} // namespace

// The names of a folder's copies are gathered only where the folder has a
// record (a folder of millions without one gathers none); where it has one,
// only the entries of those names are read, and a name not among them is
// still found (the whole record read then).
TEST(FtpStampRecord, NamesGatheredOnlyForAFolderWithARecord)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = TFtpStampRecord::FolderOf(dir.path());
    {
        TFtpStampRecord maker(folder, "s");
        ASSERT_TRUE(maker.Keep("/kept", "doc.txt", Uploaded, At(Meant)));
        ASSERT_TRUE(maker.Keep("/kept", "late.txt", Uploaded, At(Meant + 1)));
    }
    struct Case
    {
        const char *Dir;
        int Gathered;
        std::optional<qint64> Doc, Late;
    };
    const Case cases[] = {
        {"/kept", 1, Meant, Meant + 1},
        {"/none", 0, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Dir);
        TFtpStampRecord run(folder, "s");
        int gathered = 0;
        run.Read(c.Dir, [&gathered] {
            ++gathered;
            return QSet<QString>{"doc.txt"};
        });
        EXPECT_EQ(gathered, c.Gathered);
        EXPECT_EQ(MeantTime(run, c.Dir, "doc.txt", Uploaded), c.Doc);
        EXPECT_EQ(MeantTime(run, c.Dir, "late.txt", Uploaded), c.Late) << "a name not gathered";
        EXPECT_EQ(gathered, c.Gathered) << "gathered once at most";
        EXPECT_TRUE(run.TakeProblems().isEmpty());
    }
}
