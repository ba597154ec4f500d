// Our zip archives against Info-ZIP zip/unzip/zipinfo and 7-Zip, both ways.
#include "core/transfer/AesLib.h"
#include "core/text/FileErrors.h"
#include "core/transfer/WinCopyThread.h"
#include "core/transfer/ZipFiles.h"
#include "core/transfer/ZipRead.h"
#include "core/transfer/ZipWrite.h"

#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using vxtest::RandomBytes;
using vxtest::ReadFile;
using vxtest::WriteFile;

// At 64 KiB the 150,000-byte files need three buffers, so the joints between buffers are tested as
// well.
constexpr int BufSize = 0x10000;

struct TRun
{
    // Stays -1 when the tool did not start, ran too long or crashed, so comparing it with 0
    // catches each of these.
    int Exit = -1;
    // The unconverted bytes, for comparing file content; Output is the same data decoded for
    // searching and messages.
    QByteArray Raw;
    QString Output;
};

// Zone: the time zone the tool runs in (TZ), its own when empty.
TRun RunTool(const QString &Program, const QStringList &Args, const QString &Dir = QString(),
             const QString &Zone = QString())
{
    // Standard error is merged into the output, so a failed check prints the tool's own
    // explanation.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // UTF-8 names come out as such only in a UTF-8 locale.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    if (!Zone.isEmpty())
        env.insert(QStringLiteral("TZ"), Zone);
    p.setProcessEnvironment(env);
    if (!Dir.isEmpty())
        p.setWorkingDirectory(Dir);
    p.start(Program, Args);
    TRun r;
    // Also false when the program could not be started. The limit is ten minutes, as the archives
    // over 4 GiB take long.
    if (!p.waitForFinished(600000))
        return r;
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Raw = p.readAll();
    r.Output = QString::fromUtf8(r.Raw);
    return r;
}

bool HaveTools()
{
    for (const char *tool : {"zip", "unzip", "zipinfo", "7z"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

QByteArray Compressible(int Size)
{
    // The number in each line changes with the position, so the text compresses well without being
    // one repeated block. The end is cut to exactly Size bytes, usually inside a line.
    QByteArray b;
    while (b.size() < Size)
        b += "line " + QByteArray::number(b.size() % 1013) + " of a text that repeats itself\n";
    return b.left(Size);
}

// Relative path -> content of every file below Dir.
std::map<QString, QByteArray> ReadTree(const QString &Dir)
{
    std::map<QString, QByteArray> files;
    // Hidden files are included so that an unwanted one shows up as extra. Folders are not listed,
    // so an empty folder makes no difference.
    QDirIterator it(Dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(Dir).relativeFilePath(path)] = ReadFile(path);
    }
    return files;
}

// "" when the trees are equal, else what differs.
std::string TreeDiff(const std::map<QString, QByteArray> &Actual, const std::map<QString, QByteArray> &Expect)
{
    QStringList diff;
    // The first loop finds missing and changed files, the second one files that nobody expected;
    // neither would do alone.
    for (const auto &[name, data] : Expect) {
        auto it = Actual.find(name);
        if (it == Actual.end())
            diff << QStringLiteral("missing ") + name;
        else if (it->second != data)
            diff << QStringLiteral("differs ") + name;
    }
    for (const auto &[name, data] : Actual)
        if (!Expect.count(name))
            diff << QStringLiteral("extra ") + name;
    return diff.join(QStringLiteral("; ")).toStdString();
}

// Tools restore every name, those stored in code page 437 too (from the
// Unicode path field).
void ExpectToolTree(const QString &Dir, const std::map<QString, QByteArray> &Expect)
{
    EXPECT_EQ(TreeDiff(ReadTree(Dir), Expect), "");
}

class ZipInterop : public ::testing::Test
{
protected:

    void SetUp() override
    {
        if (!HaveTools())
            GTEST_SKIP() << "zip, unzip or 7z is not installed";
        // The sources lie in a folder of their own, beside the archives and the unpacked trees, so
        // that none of these gets into an archive.
        Src = Tmp.filePath(QStringLiteral("src"));
        // Covers an empty file, tiny ones of 19 and 20 bytes, random data that does not shrink,
        // and text that does. The names range from ASCII through letters found in code page 437 to
        // Japanese ones, which only Unicode can hold.
        Files = {
            {QStringLiteral("empty.bin"), QByteArray()},
            {QStringLiteral("nineteen.txt"), QByteArray("nineteen bytes here")},
            {QStringLiteral("twenty.txt"), QByteArray("twenty bytes here!!!")},
            {QStringLiteral("sub/random.bin"), RandomBytes(150000, 3)},
            {QStringLiteral("sub/deeper/text.txt"), Compressible(200000)},
            // Large enough to be deflated on several threads.
            {QStringLiteral("sub/large.txt"), Compressible(4 * 1024 * 1024 + 12345) + RandomBytes(70000, 4)},
            {QStringLiteral("caf\u00E9/\u00FCber.txt"), QByteArray("code page 437")},
            {QStringLiteral("names/\u65E5\u672C.txt"), QByteArray("utf-8")},
        };
        for (const auto &[name, data] : Files)
            WriteFile(Src + QLatin1Char('/') + name, data);
    }

    QString Path(const QString &Name) const { return Tmp.filePath(Name); }

    // An archive of the whole source tree.
    void MakeArchive(const QString &Zip, qint64 MaxSize, const QByteArray &Password, int KeyMode, bool EncNames,
                     bool Compress)
    {
        // MaxSize is the size limit of a volume, 0 for one file. An empty password with key mode 0
        // leaves the entries unencrypted.
        TZipWrite z(Zip, Src, MaxSize, Password, KeyMode, BufSize);
        // Set before the first entry is added, so that it holds for the whole archive.
        z.SetEncryptNames(EncNames);
        for (const QString &dir : {QStringLiteral("sub"), QStringLiteral("sub/deeper"), QStringLiteral("caf\u00E9"),
                                   QStringLiteral("names")})
            z.AddDir(Src + QLatin1Char('/') + dir);
        for (const auto &[name, data] : Files)
            z.AddFile(Src + QLatin1Char('/') + name, Compress);
        // The directory can only be written when all entries are in, and Verify needs the finished
        // archive.
        z.WriteDirectory();
        z.Verify();
    }

    // Our reader lists, extracts and compares every file of an archive.
    void ReadWithOurs(const QString &Zip, const QByteArray &Password, const std::map<QString, QByteArray> &Expect)
    {
        TZipRead r(Zip, Password, 0, BufSize);
        r.ReadDirectory();
        // Named after the archive, so several archives in one test do not unpack into the same
        // folder and hide each other's missing files.
        const QString out = Path(QStringLiteral("ours-") + QFileInfo(Zip).completeBaseName());
        int files = 0;
        for (int i = 0; i < r.Count(); ++i) {
            const QString dest = r.ExtractToDir(i, out, false);
            // Folder entries are extracted like the others but not counted.
            if (QFileInfo(dest).isFile())
                ++files;
        }
        // Two entries with the same name would overwrite each other and leave a correct tree; the
        // count reveals them.
        EXPECT_EQ(files, static_cast<int>(Expect.size()));
        EXPECT_EQ(TreeDiff(ReadTree(out), Expect), "");
        // Looks each file up by name and compares the archived data with the source, a path
        // through the reader that does not depend on the extraction above.
        for (const auto &[name, data] : Expect)
            EXPECT_NO_THROW(r.CompareToFile(r.IndexOf(name), Src + QLatin1Char('/') + name)) << name.toStdString();
    }

    QTemporaryDir Tmp;
    QString Src;
    std::map<QString, QByteArray> Files;
};

TEST_F(ZipInterop, PlainArchivesPassUnzipAndZipinfo)
{
    for (bool compress : {false, true}) {
        const QString zip = Path(compress ? QStringLiteral("deflated.zip") : QStringLiteral("stored.zip"));
        MakeArchive(zip, 0, QByteArray(), 0, false, compress);
        // unzip -t unpacks every entry in memory and checks its CRC without writing files.
        TRun t = RunTool(QStringLiteral("unzip"), {QStringLiteral("-t"), zip});
        EXPECT_EQ(t.Exit, 0) << t.Output.toStdString();
        TRun info = RunTool(QStringLiteral("zipinfo"), {QStringLiteral("-v"), zip});
        EXPECT_EQ(info.Exit, 0) << info.Output.toStdString();
        EXPECT_TRUE(info.Output.contains(QStringLiteral("sub/deeper/text.txt")));
        // Makes sure that the line occurs at all; the comparison of the two counts that follows
        // would also hold for 0 and 0. Together they say that every entry asks for version 2.0 and
        // none for a later one.
        EXPECT_TRUE(info.Output.contains(QRegularExpression(QStringLiteral("minimum software version required to extract: +2.0"))));
        EXPECT_EQ(info.Output.count(QRegularExpression(QStringLiteral("minimum software version required to extract: +2\\.0"))),
                  info.Output.count(QStringLiteral("minimum software version required to extract:")));
        EXPECT_TRUE(info.Output.contains(QRegularExpression(compress ? QStringLiteral("compression method: +deflated")
                                                                     : QStringLiteral("compression method: +none"))));
        // Paths must be stored with "/", whatever the writer uses internally. No source name here
        // holds a backslash, so one in the listing would be a wrong separator.
        EXPECT_FALSE(info.Output.contains(QStringLiteral("\\")));
        const QString out = Path(QStringLiteral("unzip-%1").arg(compress));
        TRun x = RunTool(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), out});
        EXPECT_EQ(x.Exit, 0) << x.Output.toStdString();
        ExpectToolTree(out, Files);
        TRun s = RunTool(QStringLiteral("7z"), {QStringLiteral("t"), zip});
        EXPECT_EQ(s.Exit, 0) << s.Output.toStdString();
    }
}

TEST_F(ZipInterop, AesArchivesPass7z)
{
    // Indexed by key mode. Mode 0 means no encryption, so its place is empty and the loop starts
    // at 1.
    const char *methods[] = {"", "AES-128", "AES-192", "AES-256"};
    for (int keyMode : {1, 2, 3}) {
        for (bool encNames : {false, true}) {
            SCOPED_TRACE(std::string(methods[keyMode]) + (encNames ? " names" : ""));
            const QString zip = Path(QStringLiteral("aes%1%2.zip").arg(keyMode).arg(encNames));
            MakeArchive(zip, 0, "PASSWORD", keyMode, encNames, true);
            TRun t = RunTool(QStringLiteral("7z"), {QStringLiteral("t"), QStringLiteral("-pPASSWORD"), zip});
            EXPECT_EQ(t.Exit, 0) << t.Output.toStdString();
            TRun l = RunTool(QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-pPASSWORD"), zip});
            EXPECT_EQ(l.Exit, 0) << l.Output.toStdString();
            // The technical listing (-slt) names the method of each entry, which shows that the
            // key length asked for is the one really used and not just that the password fits.
            EXPECT_TRUE(l.Output.contains(QString::fromLatin1(methods[keyMode]))) << l.Output.toStdString();
            // Only with readable names can the tree unpacked by 7z be compared by name. For
            // encrypted names 7z has to accept the data, and our reader below has to bring the
            // names back.
            if (!encNames) {
                const QString out = Path(QStringLiteral("7z-%1").arg(keyMode));
                TRun x = RunTool(QStringLiteral("7z"), {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-pPASSWORD"),
                                                    QStringLiteral("-o") + out, zip});
                EXPECT_EQ(x.Exit, 0) << x.Output.toStdString();
                ExpectToolTree(out, Files);
            }
            ReadWithOurs(zip, "PASSWORD", Files);
        }
    }
}

TEST_F(ZipInterop, SplitArchivesExtractWith7zAndJoinedWithUnzip)
{
    // A file of 150,000 bytes runs through three volumes of 64 KiB.
    const QString zip = Path(QStringLiteral("split.zip"));
    MakeArchive(zip, 65536, QByteArray(), 0, false, true);
    // Guards the test itself: an archive that stayed in one file would pass everything below
    // without proving anything.
    ASSERT_GE(GetZipSegmentCount(zip), 2);
    const QString out7 = Path(QStringLiteral("7z-split"));
    // 7z gets only the name of the .zip and has to find the other volumes beside it.
    TRun x = RunTool(QStringLiteral("7z"), {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-o") + out7, zip});
    EXPECT_EQ(x.Exit, 0) << x.Output.toStdString();
    ExpectToolTree(out7, Files);
    ReadWithOurs(zip, QByteArray(), Files);
}

TEST_F(ZipInterop, SplitArchivesJoinedByZipExtractWithUnzip)
{
    // zip 3.0 joins an entry that spans two volumes (its own archives with
    // an entry over three volumes come out damaged too).
    const QString zip = Path(QStringLiteral("split.zip"));
    // Larger volumes than in the test before, to suit the limit of zip described above.
    MakeArchive(zip, 100000, QByteArray(), 0, false, true);
    ASSERT_GT(GetZipSegmentCount(zip), 0);
    const QString joined = Path(QStringLiteral("joined.zip"));
    // -s 0 with --out writes an unsplit copy and leaves the volumes as they are. unzip cannot read
    // split archives itself, so it gets this copy.
    TRun j = RunTool(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("0"), zip,
                                         QStringLiteral("--out"), joined});
    ASSERT_EQ(j.Exit, 0) << j.Output.toStdString();
    const QString outU = Path(QStringLiteral("unzip-split"));
    TRun u = RunTool(QStringLiteral("unzip"), {QStringLiteral("-q"), joined, QStringLiteral("-d"), outU});
    EXPECT_EQ(u.Exit, 0) << u.Output.toStdString();
    ExpectToolTree(outU, Files);
}

TEST_F(ZipInterop, ManyEntriesAreReadByEveryTool)
{
    // One byte shared by all entries. Each entry gets a new QBuffer on it, so that reading starts
    // at position 0 again.
    QByteArray data("x");
    // The count field of the classic end record has 16 bits, and 65535 (0xFFFF) is reserved there
    // as the sign to look at the ZIP64 record. So 65535 is the first count that needs it, 65536
    // the first that does not fit, and 70000 lies clearly beyond.
    for (int count : {65535, 65536, 70000}) {
        SCOPED_TRACE(count);
        const QString zip = Path(QStringLiteral("many%1.zip").arg(count));
        {
            // The inner block destroys the writer before the archive is read back.
            TZipWrite z(zip, Src, QByteArray(), 0, BufSize);
            for (int i = 0; i < count; ++i) {
                QBuffer buf(&data);
                buf.open(QIODevice::ReadOnly);
                // Spreads the entries over folders of 1000: number 65534 becomes d65/f65534.
                z.AddStream(&buf, QStringLiteral("d%1/f%2").arg(i / 1000).arg(i), false);
            }
            z.WriteDirectory();
        }
        // A count of 0xFFFF or more needs the ZIP64 end record and locator.
        const QByteArray tail = ReadFile(zip).right(22 + 20 + 56);
        // From the end backwards there are 22 bytes of end record without a comment, 20 of locator
        // and 56 of ZIP64 end record, 98 in all. The ZIP64 record thus starts at offset 0 of the
        // tail and its locator at offset 56.
        EXPECT_EQ(qFromLittleEndian<quint32>(tail.constData()), PkZip64EndSignature);
        EXPECT_EQ(qFromLittleEndian<quint32>(tail.constData() + 56), PkZip64LocatorSignature);
        TZipRead r(zip, QByteArray(), 0, BufSize);
        r.ReadDirectory();
        EXPECT_EQ(r.Count(), count);
        // The last entry has the right name only if the reader went through the whole directory in
        // step.
        EXPECT_EQ(r.Filename(count - 1), QStringLiteral("d%1/f%2").arg((count - 1) / 1000).arg(count - 1));
        TRun info = RunTool(QStringLiteral("zipinfo"), {QStringLiteral("-t"), zip});
        EXPECT_EQ(info.Exit, 0) << info.Output.right(500).toStdString();
        // The tools must report the full number; a reader that trusted the 16-bit field would show
        // a smaller one, for example 4464 for 70000.
        EXPECT_TRUE(info.Output.startsWith(QString::number(count) + QStringLiteral(" files")))
            << info.Output.toStdString();
        TRun t = RunTool(QStringLiteral("7z"), {QStringLiteral("t"), zip});
        EXPECT_EQ(t.Exit, 0) << t.Output.right(500).toStdString();
        EXPECT_TRUE(t.Output.contains(QStringLiteral("Files: %1").arg(count))) << t.Output.right(500).toStdString();
        TRun u = RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip});
        EXPECT_EQ(u.Exit, 0) << u.Output.right(500).toStdString();
    }
}

TEST_F(ZipInterop, ForeignArchivesAreReadAndCompared)
{
    struct Case
    {
        const char *Name;
        QString Program;
        QStringList Args;
        // Has to match the -p switch among the arguments; empty for archives without encryption.
        QByteArray Password;
    };
    // The archive path and "." are appended to every row's arguments. For the piped row this makes
    // the archive path $0 of the sh command, which is why the script redirects to "$0". Reading
    // from a pipe, cat gives zip no way to go back and fill in sizes, so they follow the data.
    const Case cases[] = {
        {"zip-stored.zip", QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-0")}, {}},
        {"zip-deflated.zip", QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-6")}, {}},
        {"zip-split.zip", QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-s"), QStringLiteral("64k")}, {}},
        // Written through a pipe: sizes and CRCs in data descriptors.
        {"zip-streamed.zip", QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("zip -q -r - . | cat > \"$0\"")}, {}},
        {"7z-aes.zip", QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mem=AES256"), QStringLiteral("-pPW")}, "PW"},
        {"7z-aes-stored.zip", QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mx=0"), QStringLiteral("-mem=AES128"), QStringLiteral("-pPW")}, "PW"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString zip = Path(QString::fromLatin1(c.Name));
        QStringList args = c.Args;
        args << zip << QStringLiteral(".");
        // Runs inside the source folder, so the stored names are relative to it and match the keys
        // of Files.
        TRun made = RunTool(c.Program, args, Src);
        ASSERT_EQ(made.Exit, 0) << made.Output.toStdString();
        ReadWithOurs(zip, c.Password, Files);
    }
}

// The backup worker's zip of one file.
int WriteSingleFileZip(const QString &Source, const QString &Zip, TCopyOptions Options, const QByteArray &Password,
                       int KeyMode)
{
    // A null pointer means no encryption; otherwise the worker shares ownership of the key object.
    auto enc = Password.isEmpty() ? nullptr : std::make_shared<TEncryption>(Password, KeyMode, BufSize);
    // Options is a copy, so the additions do not reach the caller. Overwriting is needed because
    // callers write to the same archive name again and again.
    Options.Include(coZipCompress).Include(coOverwrite);
    TWinCopyThread w(Source, Zip, enc, Options, BufSize);
    w.Start();
    // The error word is final only after the worker has ended.
    EXPECT_TRUE(w.WaitUntilDone());
    return w.ErrorWord();
}

TEST_F(ZipInterop, SingleFileZipsPassUnzipAnd7z)
{
    for (const auto &[name, data] : Files) {
        SCOPED_TRACE(name.toStdString());
        const QString source = Src + QLatin1Char('/') + name;
        // Both names are reused for every file, so each round replaces the archives of the one
        // before.
        const QString plain = Path(QStringLiteral("plain.zip")), aes = Path(QStringLiteral("aes.zip"));
        ASSERT_EQ(WriteSingleFileZip(source, plain, {coCompress}, QByteArray(), 0), 0);
        ASSERT_EQ(WriteSingleFileZip(source, aes, {}, "PASSWORD", 3), 0);
        TRun t = RunTool(QStringLiteral("unzip"), {QStringLiteral("-t"), plain});
        EXPECT_EQ(t.Exit, 0) << t.Output.toStdString();
        // -p writes only the file's content to standard output. As both channels are merged, even
        // a warning would break the byte comparison.
        TRun p = RunTool(QStringLiteral("unzip"), {QStringLiteral("-p"), plain});
        EXPECT_EQ(p.Raw, data);
        TRun s = RunTool(QStringLiteral("7z"), {QStringLiteral("t"), QStringLiteral("-pPASSWORD"), aes});
        EXPECT_EQ(s.Exit, 0) << s.Output.toStdString();
        TRun l = RunTool(QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-pPASSWORD"), aes});
        // The entry carries the bare file name, text.txt for sub/deeper/text.txt, without its
        // folders.
        EXPECT_TRUE(l.Output.contains(QStringLiteral("Path = ") + QFileInfo(name).fileName())) << l.Output.toStdString();
        EXPECT_TRUE(l.Output.contains(QStringLiteral("AES-256"))) << l.Output.toStdString();
    }
}

// Names holding "\", empty files and times the DOS fields cannot hold:
// unzip, zipinfo and 7z accept the archive and extract each file under its
// own name with its own time, as our reader does.
TEST_F(ZipInterop, BackslashNamesEmptyFilesAndOldTimesPassEveryTool)
{
    // a/b.txt and a\b.txt differ only in the separator. A tool that took the backslash for one
    // would write both to the same place, and one content would be lost.
    const std::map<QString, QByteArray> files = {
        {QStringLiteral("a/b.txt"), QByteArray("REAL")},     {QStringLiteral("a\\b.txt"), QByteArray("OTHER")},
        {QStringLiteral("e/f/empty.txt"), QByteArray()},     {QStringLiteral("old/t1975.txt"), QByteArray("1975")},
        {QStringLiteral("old/t1960.txt"), QByteArray("1960")}, {QStringLiteral("x\\caf\u00E9.txt"), QByteArray("latin")},
    };
    // DOS times begin in 1980. 170000000 seconds fall in May 1975, and the negative value lies in
    // 1960, before the epoch itself.
    const std::map<QString, std::int64_t> times = {{QStringLiteral("old/t1975.txt"), 170000000},
                                                   {QStringLiteral("old/t1960.txt"), -300000000}};
    const QString src = Path(QStringLiteral("odd"));
    for (const auto &[name, data] : files)
        WriteFile(src + QLatin1Char('/') + name, data);
    for (const auto &[name, t] : times) {
        // Access and modification time, in this order. They are set after writing, since writing a
        // file renews its time.
        const struct timespec ts[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(src + QLatin1Char('/') + name).constData(), ts, 0), 0);
    }
    auto mtime = [](const QString &File) {
        // A file that cannot be read gives -1, which matches no time in the table, so a missing
        // file fails the comparison.
        struct stat st {};
        return ::stat(QFile::encodeName(File).constData(), &st) == 0 ? std::int64_t(st.st_mtime) : -1;
    };
    for (const QByteArray &pwd : {QByteArray(), QByteArray("PW")}) {
        SCOPED_TRACE(pwd.toStdString());
        const QString zip = Path(pwd.isEmpty() ? QStringLiteral("odd.zip") : QStringLiteral("odd-aes.zip"));
        {
            // Key mode 3 is passed in both rounds; without a password the archive is not encrypted
            // all the same, as unzip reads it below.
            TZipWrite z(zip, src, pwd, 3, BufSize);
            // Only real folders are added. The x of "x\café.txt" is part of a file name, so there
            // is no folder x.
            for (const char *dir : {"a", "e", "e/f", "old"})
                z.AddDir(src + QLatin1Char('/') + QString::fromLatin1(dir));
            for (const auto &[name, data] : files)
                z.AddFile(src + QLatin1Char('/') + name, true);
            z.WriteDirectory();
            z.Verify();
        }
        const QStringList pw = pwd.isEmpty() ? QStringList() : QStringList{QStringLiteral("-pPW")};
        TRun s = RunTool(QStringLiteral("7z"), QStringList{QStringLiteral("t")} + pw + QStringList{zip});
        EXPECT_EQ(s.Exit, 0) << s.Output.toStdString();
        const QString out7 = Path(QStringLiteral("7z-") + QFileInfo(zip).completeBaseName());
        TRun x7 = RunTool(QStringLiteral("7z"), QStringList{QStringLiteral("x"), QStringLiteral("-o") + out7} + pw
                                                    + QStringList{zip});
        EXPECT_EQ(x7.Exit, 0) << x7.Output.toStdString();
        EXPECT_EQ(TreeDiff(ReadTree(out7), files), "");
        // Checks the times 7z restored, including the one before 1970, which the classic DOS
        // fields could not have supplied.
        for (const auto &[name, t] : times)
            EXPECT_EQ(mtime(out7 + QLatin1Char('/') + name), t) << "7z " << name.toStdString();
        if (!pwd.isEmpty())
            continue; // Info-ZIP reads no AES
        TRun t = RunTool(QStringLiteral("unzip"), {QStringLiteral("-t"), zip});
        EXPECT_EQ(t.Exit, 0) << t.Output.toStdString();
        TRun info = RunTool(QStringLiteral("zipinfo"), {QStringLiteral("-v"), zip});
        EXPECT_EQ(info.Exit, 0) << info.Output.toStdString();
        EXPECT_TRUE(info.Output.contains(QStringLiteral("a\\b.txt"))) << info.Output.toStdString();
        EXPECT_TRUE(info.Output.contains(QStringLiteral("1975"))) << info.Output.toStdString();
        const QString out = Path(QStringLiteral("unzip-odd"));
        TRun x = RunTool(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), out});
        EXPECT_EQ(x.Exit, 0) << x.Output.toStdString();
        EXPECT_EQ(TreeDiff(ReadTree(out), files), "");
        // Info-ZIP takes no time before 1970 from the field (the DOS one).
        for (const auto &[name, t] : times)
            if (t >= 0) {
                EXPECT_EQ(mtime(out + QLatin1Char('/') + name), t) << "unzip " << name.toStdString();
            }
    }
}

// Every entry of every form carries its time as UTC seconds beside the
// local DOS fields: zipinfo shows that field on each entry with the
// source's second, and unzip in zones other than the writer's gives each
// file its own second (the DOS fields alone would be hours off, and an
// hour off in the second pass of an autumn overlap).
TEST_F(ZipInterop, EveryEntryCarriesItsUtcTimeForOtherTools)
{
    // The two Berlin times are 3600 seconds apart but show the same local clock time, so local
    // fields cannot tell them apart. All four have an odd second, which the DOS fields with their
    // steps of two seconds cannot hold either; a tool can only get them right from the UTC field.
    const std::map<QString, std::int64_t> times = {
        {QStringLiteral("summer.txt"), 1720000001},            // 2024-07-03 09:46:41 UTC
        {QStringLiteral("sub/overlap-first.txt"), 1729989001}, // 02:30:01 CEST, Berlin
        {QStringLiteral("sub/overlap-second.txt"), 1729992601}, // 02:30:01 CET, Berlin
        {QStringLiteral("sub/big.bin"), 1730615401},           // 01:30:01 EST, New York
    };
    const QString src = Path(QStringLiteral("timed"));
    for (const auto &[name, t] : times) {
        const QString file = src + QLatin1Char('/') + name;
        WriteFile(file, name.endsWith(QLatin1String(".bin")) ? RandomBytes(150000, 9) : name.toUtf8());
        // A fraction past the second: the field holds the second it lies in.
        const struct timespec ts[2] = {{static_cast<time_t>(t), 900000000}, {static_cast<time_t>(t), 900000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), ts, 0), 0);
    }
    // Folders of an archive too.
    constexpr std::int64_t folderTime = 1700000001; // 2023-11-14 22:13:21 UTC
    const struct timespec folderTs[2] = {{static_cast<time_t>(folderTime), 0}, {static_cast<time_t>(folderTime), 0}};
    // Set after the files are in place, because creating a file in a folder changes the folder's
    // own time.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(src + QStringLiteral("/sub")).constData(), folderTs, 0), 0);
    const auto mtime = [](const QString &File) {
        struct stat st {};
        return ::stat(QFile::encodeName(File).constData(), &st) == 0 ? std::int64_t(st.st_mtime) : -1;
    };
    struct Case
    {
        const char *What;
        qint64 MaxSize; // of a volume, 0: one file
        QByteArray Password;
        // True makes one archive per source file, so there are four archives instead of one and no
        // folder entry.
        bool SingleFile; // the backup worker's zip of each file
    };
    const Case cases[] = {
        {"one archive", 0, QByteArray(), false},
        {"split volumes", 100000, QByteArray(), false}, // zip 3.0 joins an entry over two volumes
        {"AES entries", 0, "PW", false},
        {"single-file zips", 0, QByteArray(), true},
        {"single-file zips with AES", 0, "PW", true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        QStringList zips;
        if (c.SingleFile) {
            for (const auto &[name, t] : times) {
                // The running number keeps the archives of the files apart, and n those of the
                // cases.
                zips << Path(QStringLiteral("single%1-%2.zip").arg(n).arg(zips.size()));
                ASSERT_EQ(WriteSingleFileZip(src + QLatin1Char('/') + name, zips.last(), {coCompress}, c.Password, 3),
                          0);
            }
        } else {
            zips << Path(QStringLiteral("timed%1.zip").arg(n));
            TZipWrite z(zips.last(), src, c.MaxSize, c.Password, 3, BufSize);
            z.AddDir(src + QStringLiteral("/sub"));
            for (const auto &[name, t] : times)
                z.AddFile(src + QLatin1Char('/') + name, true);
            z.WriteDirectory();
            z.Verify();
            // Without this check a size limit that had no effect would go unnoticed.
            if (c.MaxSize > 0) {
                ASSERT_GT(GetZipSegmentCount(zips.last()), 0);
            }
        }
        ++n;
        // Collects the times from all archives of the case. For single-file zips the four archives
        // together have to give the complete list.
        QStringList shown;
        int entries = 0;
        for (const QString &zip : zips) {
            const TRun info = RunTool(QStringLiteral("zipinfo"), {QStringLiteral("-v"), zip});
            EXPECT_EQ(info.Exit, 0) << info.Output.toStdString();
            entries += int(info.Output.count(QStringLiteral("Central directory entry #")));
            // Matches the modification time of the UTC field in zipinfo's verbose listing and
            // captures the text between the label and "UTC" at the end of the line.
            const QRegularExpression utc(QStringLiteral("\\(UT extra field modtime\\): +(.+) UTC\n"));
            for (auto it = utc.globalMatch(info.Output); it.hasNext();)
                shown << it.next().captured(1);
        }
        // Four files, and in a common archive the folder "sub" as a fifth entry. Without this
        // count, an entry that lacks the field could only be seen as a missing time.
        EXPECT_EQ(entries, int(times.size()) + (c.SingleFile ? 0 : 1));
        std::vector<std::int64_t> stamps;
        for (const auto &[name, t] : times)
            stamps.push_back(t);
        if (!c.SingleFile)
            stamps.push_back(folderTime);
        QStringList expected;
        for (const std::int64_t t : stamps) {
            // As zipinfo writes it: "2024 Jul 3 09:46:41".
            static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
            const QDateTime d = QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
            expected << d.toString(QStringLiteral("yyyy ")) + QLatin1String(months[d.date().month() - 1])
                            + d.toString(QStringLiteral(" d HH:mm:ss"));
        }
        // The archive's order differs from that of the table, where the folder's time comes last,
        // so both lists are sorted. Sorting keeps duplicates: a time shown twice is still an
        // error.
        shown.sort();
        expected.sort();
        EXPECT_EQ(shown, expected) << shown.join(',').toStdString();
        if (!c.Password.isEmpty())
            continue; // Info-ZIP reads no AES
        // Two zones with different offsets: an unzip that used the local DOS fields could be right
        // in one of them at most.
        for (const char *zone : {"America/New_York", "Europe/Berlin"}) {
            SCOPED_TRACE(zone);
            const QString out = Path(QStringLiteral("unzip-%1-%2").arg(n).arg(QString::fromLatin1(zone).section('/', 1)));
            for (const QString &zip : zips) {
                QString whole = zip;
                if (c.MaxSize > 0) {
                    // unzip needs the volumes joined into one file first.
                    whole = Path(QStringLiteral("joined%1.zip").arg(n));
                    const TRun j = RunTool(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-s"),
                                                                    QStringLiteral("0"), zip, QStringLiteral("--out"),
                                                                    whole});
                    ASSERT_EQ(j.Exit, 0) << j.Output.toStdString();
                }
                // -o overwrites without asking; a question would wait for an answer that nobody
                // gives.
                const TRun x = RunTool(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), whole,
                                                                  QStringLiteral("-d"), out},
                                       QString(), QString::fromLatin1(zone));
                EXPECT_EQ(x.Exit, 0) << x.Output.toStdString();
            }
            for (const auto &[name, t] : times) {
                // A single-file zip stores no folders, so sub/big.bin comes back as big.bin
                // directly in the output folder.
                const QString back = out + QLatin1Char('/') + (c.SingleFile ? QFileInfo(name).fileName() : name);
                EXPECT_EQ(mtime(back), t) << name.toStdString();
            }
            if (!c.SingleFile) {
                // Unpacking files into the folder changes its time, so this holds only if unzip
                // sets the folder's time from the entry afterwards.
                EXPECT_EQ(mtime(out + QStringLiteral("/sub")), folderTime);
            }
        }
    }
}

// Archives of other tools: a "\" is the separator of DOS and Windows hosts
// only, and a folder is told by its "/" or by its attributes.
TEST_F(ZipInterop, ForeignHostsDecideWhatABackslashIs)
{
    const QString zip = Path(QStringLiteral("hosts.zip"));
    // Each tuple is name, host system, external attributes and content. Host 0 is DOS, 3 Unix and
    // 11 NTFS. DOS attribute 0x10 marks a folder and 0x20 an ordinary file; Unix modes sit in the
    // upper 16 bits, hence the shift. The four backslashes are halved by C++ and again by Python,
    // leaving one in the name.
    const QString script = QStringLiteral(
        "import sys,zipfile\n"
        "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
        " for name,host,attr,data in [('dos\\\\sep.txt',0,0x20,b'dos'),('unix\\\\char.txt',3,0o100644<<16,b'unix'),\n"
        "   ('ntfs\\\\sep.txt',11,0x20,b'ntfs'),('dosdir',0,0x10,b''),('unixdir',3,0o40755<<16,b''),\n"
        "   ('empty',3,0o100644<<16,b''),('emptydos',0,0x20,b'')]:\n"
        "  zi=zipfile.ZipInfo(name,date_time=(2020,1,2,3,4,6)); zi.create_system=host; zi.external_attr=attr\n"
        "  z.writestr(zi,data)\n");
    TRun made = RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, zip});
    ASSERT_EQ(made.Exit, 0) << made.Output.toStdString();
    TZipRead r(zip, QByteArray(), 0, BufSize);
    r.ReadDirectory();
    QStringList names;
    // A "/" is added for entries the reader takes for folders, so a single list checks names and
    // kinds. dosdir and unixdir are stored without a slash and are known by their attributes; the
    // two empty files show that a size of 0 alone makes no folder.
    for (int i = 0; i < r.Count(); ++i)
        names << r.Filename(i) + (r.Header(i)->IsDir ? QStringLiteral("/") : QString());
    EXPECT_EQ(names, QStringList({QStringLiteral("dos/sep.txt"), QStringLiteral("unix\\char.txt"),
                                  QStringLiteral("ntfs/sep.txt"), QStringLiteral("dosdir/"),
                                  QStringLiteral("unixdir/"), QStringLiteral("empty"), QStringLiteral("emptydos")}));
}

TEST_F(ZipInterop, CraftedNamesAreRefused)
{
    // One harmless entry and two that point outside the target folder: one climbs up with "..",
    // the other is absolute.
    const QString zip = Path(QStringLiteral("crafted.zip"));
    TRun made = RunTool(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"),
                     QStringLiteral("import zipfile,sys\n"
                                    "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                                    "  z.writestr('ok.txt','fine')\n"
                                    "  z.writestr('../x','evil')\n"
                                    "  z.writestr('/abs/y','evil')\n"),
                     zip});
    ASSERT_EQ(made.Exit, 0) << made.Output.toStdString();
    TZipRead r(zip, QByteArray(), 0, BufSize);
    r.ReadDirectory();
    // All three are listed; refusing happens only when an entry is extracted, so the good one
    // stays usable.
    ASSERT_EQ(r.Count(), 3);
    // Two levels deep on purpose: from out/inner the name ../x would lead to out/x, still inside
    // the temporary folder, where the last check can look for it.
    const QString out = Path(QStringLiteral("out/inner"));
    EXPECT_EQ(ReadFile(r.ExtractToDir(0, out, false)), QByteArray("fine"));
    for (int i : {1, 2}) {
        try {
            r.ExtractToDir(i, out, false);
            ADD_FAILURE() << "extracted " << r.Filename(i).toStdString();
        } catch (const EZipError &e) {
            // The message has to name the entry, so that a user can find out which one was
            // refused.
            EXPECT_TRUE(e.Message().contains(r.Filename(i))) << e.Message().toStdString();
        }
    }
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("out/x"))));
}

// An entry over 4 GiB takes minutes and 4 GiB of disk: run with VX_SLOW_TESTS=1.
TEST_F(ZipInterop, SlowEntryOver4GiB)
{
    if (qEnvironmentVariableIntValue("VX_SLOW_TESTS") != 1)
        GTEST_SKIP() << "set VX_SLOW_TESTS=1 to run";
    const QString big = Path(QStringLiteral("big/huge.bin"));
    QDir().mkpath(Path(QStringLiteral("big")));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written 4100 times, this 1 MiB block gives 4299161600 bytes, just above the 4294967296
        // (4096 MiB) where 32-bit sizes end.
        const QByteArray block = Compressible(1 << 20);
        for (qint64 i = 0; i < 4100; ++i)
            ASSERT_EQ(f.write(block), block.size());
    }
    const QString zip = Path(QStringLiteral("big.zip"));
    {
        TZipWrite z(zip, Path(QStringLiteral("big")), QByteArray(), 0, 0x100000);
        // Stored and not compressed, so the packed size passes 4 GiB as well and pushes the next
        // entry's offset beyond it.
        z.AddFile(big, false);
        // Small in itself, but placed behind the huge one and stored under another name. It tests
        // an entry that needs ZIP64 for its offset alone.
        z.AddFile(Src + QStringLiteral("/twenty.txt"), QStringLiteral("after.txt"), true);
        z.WriteDirectory();
    }
    TRun u = RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip});
    EXPECT_EQ(u.Exit, 0) << u.Output.toStdString();
    TRun t = RunTool(QStringLiteral("7z"), {QStringLiteral("t"), zip});
    EXPECT_EQ(t.Exit, 0) << t.Output.right(500).toStdString();
    TZipRead r(zip, QByteArray(), 0, 0x100000);
    r.ReadDirectory();
    ASSERT_EQ(r.Count(), 2);
    EXPECT_EQ(r.Header(0)->USize, 4100LL << 20);
    EXPECT_TRUE(r.Header(1)->Zip64); // its offset lies past 4 GiB
    // Reading the second entry succeeds only if its 64-bit offset was both written and read
    // correctly.
    EXPECT_NO_THROW(r.CompareToFile(1, Src + QStringLiteral("/twenty.txt")));

    // The single-file zip of the same file, with its ZIP64 records.
    const QString single = Path(QStringLiteral("huge.bin.zip"));
    ASSERT_EQ(WriteSingleFileZip(big, single, {}, QByteArray(), 0), 0);
    TRun us = RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), single});
    EXPECT_EQ(us.Exit, 0) << us.Output.toStdString();
    TRun ts = RunTool(QStringLiteral("7z"), {QStringLiteral("t"), single});
    EXPECT_EQ(ts.Exit, 0) << ts.Output.right(500).toStdString();
    // GetZipFileInfo must find the true size, which no longer fits the 32-bit field, and returns 0
    // for success.
    TGzFileInfo info;
    EXPECT_EQ(GetZipFileInfo(single, info), 0);
    EXPECT_EQ(info.USize, 4100LL << 20);
}

} // namespace
