// Whole backup runs checked with outside tools: what each method leaves at
// the destination is read back by diff, gzip, unzip and 7z.
#include "core/text/NameBytes.h"
#include "tests/engine/ByteNameTree.h"
#include "tests/engine/RunTaskFixture.h"

#include <QDirIterator>

#include <cstring>

namespace {

using namespace vxtest;

// Kept to Latin-1, as fromLatin1 turns it into the 7z argument. Its blanks need no quoting,
// because it travels inside one entry of the argument list.
const QByteArray Password = "correct horse battery";

class RunBackupTools : public RunBackupTest
{
protected:
    void SetUp() override
    {
        RunBackupTest::SetUp();
        // Files large enough for split volumes of 64 KiB, and one that does
        // not compress.
        Write("src/big.bin", RandomBytes(200000, 7));
        Write("src/sub/text.txt", QByteArray(150000, 'x'));
        MkDir("src/empty");
    }
    // Output is replaced on each call. A message streamed after a failed check is built only once
    // the call has returned, so it shows the text of that very call.
    int Tool(const QString &Program, const QStringList &Args)
    {
        const TToolRun run = RunTool(Program, Args);
        Output = run.Output + run.Errors;
        return run.ExitCode;
    }
    // Every file below Dir with the given suffix.
    QStringList FilesEnding(const QString &Dir, const QString &Suffix)
    {
        QStringList files;
        QDirIterator it(Dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.endsWith(Suffix))
                files << f;
        }
        // QDirIterator promises no order; sorting makes failures come in the same order on each
        // run.
        files.sort();
        return files;
    }
    QByteArray Output;
};

TEST_F(RunBackupTools, PlainCopyIsTheSourceTree)
{
    ASSERT_EQ(RunTask(), 0);
    // diff -r also fails on a name found on one side only, so src/empty must have been copied too,
    // not just the file contents.
    EXPECT_EQ(Tool("diff", {"-r", Path("src"), Copy("")}), 0) << Output.constData();
}

TEST_F(RunBackupTools, GzipCopiesPassGzipAndUnpackToTheSources)
{
    Setup.cbCompress = true;
    ASSERT_EQ(RunTask(), 0);
    const QStringList gz = FilesEnding(Path("dest"), ".gz");
    // Two of the four come from SetUp above, the others from the base fixture; src/empty adds
    // none. The count also keeps the loop from passing on an empty list.
    ASSERT_EQ(gz.size(), 4);
    for (const QString &f : gz) {
        EXPECT_EQ(Tool("gzip", {"-t", f}), 0) << f.toStdString();
        // cmp alone decides the exit code of the pipe, so gzip -t is checked separately. sh takes
        // the first argument after the script as $0. If Copy("") is "/t/dest/src/", 12 characters,
        // mid(11) of "/t/dest/src/big.bin.gz" keeps "/big.bin.gz", and chopped(3) leaves
        // "/big.bin" to append to the source path.
        EXPECT_EQ(Tool("sh", {"-c", "gzip -dc \"$0\" | cmp - \"$1\"", f,
                              Path("src") + f.mid(Copy("").size() - 1).chopped(3)}),
                  0)
            << Output.constData();
    }
}

TEST_F(RunBackupTools, SingleFileZipsPassUnzip)
{
    Setup.cbCompress = true;
    Setup.cbZipCompress = true;
    ASSERT_EQ(RunTask(), 0);
    const QStringList zips = FilesEnding(Path("dest"), ".zip");
    ASSERT_EQ(zips.size(), 4);
    for (const QString &f : zips)
        EXPECT_EQ(Tool("unzip", {"-tq", f}), 0) << Output.constData();
}

TEST_F(RunBackupTools, OneAesArchiveInVolumesPasses7zAndExtractsToTheSources)
{
    Setup.DestMode = 4;
    Setup.ZipNameEdit = QStringLiteral("backup");
    Setup.cbEncrypt = true;
    Setup.cbFixPwd = true;
    Setup.CryptPwd = Password;
    Setup.cbCompress = true;
    // big.bin holds 200000 bytes that do not compress, and 200000 / 65536 is just over 3, so the
    // archive needs at least four volumes.
    Setup.MaxZipSize = 64 * 1024;
    ASSERT_EQ(RunTask(), 0);
    const QString zip = Path("dest/backup.zip");
    ASSERT_TRUE(QFileInfo::exists(zip));
    EXPECT_TRUE(QFileInfo::exists(Path("dest/backup.z01"))) << "split into volumes";
    EXPECT_EQ(Tool("7z", {"t", "-p" + QString::fromLatin1(Password), zip}), 0) << Output.constData();
    // An archive written without encryption would pass the test above with any password; only this
    // check tells the two apart.
    EXPECT_NE(Tool("7z", {"t", "-pwrong", zip}), 0);
    ASSERT_EQ(Tool("7z", {"x", "-y", "-p" + QString::fromLatin1(Password), "-o" + Path("out"), zip}), 0)
        << Output.constData();
    // The archive keeps the full source path without its leading slash: /t/src unpacks to
    // /t/out/t/src.
    EXPECT_EQ(Tool("diff", {"-r", Path("src"), Path("out") + Path("src")}), 0) << Output.constData();

    // A second run without the split leaves no volume of the old archive.
    Setup.MaxZipSize = 0;
    Dirty = true;
    ASSERT_EQ(RunTask(), 0);
    EXPECT_FALSE(QFileInfo::exists(Path("dest/backup.z01")));
    EXPECT_EQ(Tool("7z", {"t", "-p" + QString::fromLatin1(Password), zip}), 0) << Output.constData();
}

TEST_F(RunBackupTools, ArchivePerSourceFolderPassesUnzip)
{
    MkDir("other");
    Write("other/o.txt", "other file");
    Setup.DestMode = 5;
    // The placeholder becomes the name of each source folder, which gives src-set.zip and
    // other-set.zip.
    Setup.ZipNameEdit = QStringLiteral("<root directory>-set");
    AddSource(Path("other"));
    ASSERT_EQ(RunTask(), 0);
    EXPECT_EQ(Tool("unzip", {"-tq", Path("dest/src-set.zip")}), 0) << Output.constData();
    EXPECT_EQ(Tool("unzip", {"-tq", Path("dest/other-set.zip")}), 0) << Output.constData();
    // The entry is plain "o.txt", with no folder in front, unlike the full paths of the single
    // archive. Output also holds the error stream, so a warning from unzip would break the
    // comparison below.
    ASSERT_EQ(Tool("unzip", {"-p", Path("dest/other-set.zip"), "o.txt"}), 0);
    EXPECT_EQ(Output, "other file");
}

TEST_F(RunBackupTools, FullModeWritesTheTimestampFile)
{
    Setup.ClearDest = true;
    Setup.ResArchivCB = true;
    const TDateTime before = Now();
    ASSERT_EQ(RunTask(), 0);
    const QByteArray stamp = ReadFile(Path("dest/$TimeStamp.vxu"));
    ASSERT_EQ(stamp.size(), 8);
    double value = 0;
    std::memcpy(&value, stamp.constData(), 8);
    // TDateTime counts in days, so 1.0 / SecsPerDay lets the stamp lie up to one second before the
    // run began.
    EXPECT_GE(value, before - 1.0 / SecsPerDay);
    EXPECT_LE(value, Now());
}

} // namespace

namespace {

using namespace vxtest;

// Names that are no UTF-8 in archives and gzip copies, read back by the
// outside tools.
class ByteNameTools : public RunBackupTools
{
protected:
    void SetUp() override
    {
        RunBackupTools::SetUp();
        AddByteNames(NameToBytes(Path("src")));
    }
    void TearDown() override
    {
        // Removed by their bytes and ahead of the base class, since a QString path cannot be
        // relied on to carry a name that is not UTF-8.
        RemoveByteTrees({NameToBytes(Path("src")), NameToBytes(Path("dest")), NameToBytes(Path("out"))});
        RunBackupTools::TearDown();
    }
};

TEST_F(ByteNameTools, ArchivePassesUnzipAnd7zAndExtractsToTheSameBytes)
{
    Setup.DestMode = 4;
    Setup.ZipNameEdit = QStringLiteral("odd");
    Setup.cbCompress = true;
    ASSERT_EQ(RunTask(), 0);
    const QString zip = Path("dest/odd.zip");
    EXPECT_EQ(Tool("unzip", {"-tq", zip}), 0) << Output.constData();
    EXPECT_EQ(Tool("7z", {"t", zip}), 0) << Output.constData();
    ASSERT_EQ(Tool("7z", {"x", "-y", "-o" + Path("out"), zip}), 0) << Output.constData();
    EXPECT_EQ(ByteTree(NameToBytes(Path("out") + Path("src"))), ByteTree(NameToBytes(Path("src"))));
}

// The loop and its counter share one pair of braces, because the shell may run that side of the
// pipe as a process of its own and n would be lost outside. The count of 8 is the four files of
// RunBackupTools plus four from AddByteNames; it fails the test when find lists too few.
TEST_F(ByteNameTools, GzipCopiesKeepTheBytesOfTheirNames)
{
    Setup.cbCompress = true;
    ASSERT_EQ(RunTask(), 0);
    const QByteArray dest = NameToBytes(Copy(QString()));
    const auto copies = ByteTree(dest, ".gz", true);
    EXPECT_EQ(copies, ByteTree(NameToBytes(Path("src")), QByteArray(), true));
    // The shell finds the names itself: program arguments are text here.
    EXPECT_EQ(Tool("sh", {"-c",
                          "cd \"$0\" && find . -name '*.gz' | { n=0; while IFS= read -r f; do "
                          "gzip -t \"$f\" && gzip -dc \"$f\" | cmp - \"$1/${f%.gz}\" || exit 1; n=$((n+1)); done; "
                          "[ $n -eq 8 ]; }",
                          Copy(QString()), Path("src")}),
              0)
        << Output.constData();
}

} // namespace
