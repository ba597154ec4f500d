// Every source file is backed up or reported: names that are no UTF-8 reach
// the destination byte for byte, a path beyond PATH_MAX is an error line.
#include "core/text/NameBytes.h"
#include "tests/engine/ByteNameTree.h"
#include "tests/engine/RunTaskFixture.h"

#include <climits>
#include <filesystem>

namespace {

using namespace vxtest;

// The base fixture is set up first and torn down last, so the trees with odd names are added and
// removed while the base's own set-up stands. Both trees go through RemoveByteTrees, as the runs
// carry the odd names into dest as well.
class ByteNamesTest : public RunBackupTest
{
protected:
    void SetUp() override
    {
        RunBackupTest::SetUp();
        AddByteNames(Bytes("src"));
    }
    void TearDown() override
    {
        RemoveByteTrees({Bytes("src"), Bytes("dest")});
        RunBackupTest::TearDown();
    }
    // Gives a path as raw bytes, so that a test can append a name such as "/gone \xFE.txt" that is
    // no valid UTF-8.
    QByteArray Bytes(const QString &Rel) { return NameToBytes(Path(Rel)); }
    // The log keeps the lines of earlier runs in a test, so the callers compare the count before
    // and after a run instead of expecting a fixed number.
    int NothingCopiedLines() { return int(Log().filter(QStringLiteral("Status: No files copied")).size()); }
};

TEST_F(ByteNamesTest, EveryFileIsCopiedUnderItsOwnBytesAndOnlyOnce)
{
    struct TCase
    {
        const char *What;
        int Method;
        bool Compress;
        QByteArray Suffix;
    };
    const TCase cases[] = {
        {"method 1", 1, false, ""},
        {"method 2", 2, false, ""},
        {"gzip", 2, true, ".gz"},
    };
    const auto source = ByteTree(Bytes("src"));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        // Copies left by the case before would otherwise be there already when this case makes its
        // first run.
        std::filesystem::remove_all(Bytes("dest").toStdString());
        Setup.DestMode = c.Method;
        Setup.cbCompress = c.Compress;
        Dirty = true;
        ASSERT_EQ(RunTask(), 0);
        // Method 1 repeats the whole source path below the destination: with /t/src and /t/dest
        // the copies are in /t/dest/t/src. Method 2 puts them directly into /t/dest.
        const QByteArray root = c.Method == 1 ? Bytes("dest") + Bytes("src") : Bytes("dest");
        if (c.Compress)
            EXPECT_EQ(ByteTree(root, c.Suffix, true), ByteTree(Bytes("src"), QByteArray(), true));
        else
            EXPECT_EQ(ByteTree(root), source);

        // The settings are the same, so one more such line is due. A copy not found again under
        // its own bytes would be copied once more, and the line would not appear.
        const int before = NothingCopiedLines();
        ASSERT_EQ(RunTask(), 0);
        EXPECT_EQ(NothingCopiedLines(), before + 1) << "the second run copies nothing";
    }
    // The log stays UTF-8 and shows the bytes escaped.
    EXPECT_TRUE(LogHas(QStringLiteral("bad \\xFF.txt")));
    // The doubled backslash makes this the four characters \xE9 as text, not the byte itself.
    EXPECT_TRUE(LogHas(QStringLiteral("lat\\xE9")));
}

TEST_F(ByteNamesTest, SyncKeepsOddNamesAndRemovesOddStaleCopies)
{
    Setup.DestMode = 2;
    ASSERT_EQ(RunTask(), 0);
    // This name has no source file, so the sync run has to remove it. The dot ends the hex escape:
    // a hex digit directly after \xFE would be read as part of it.
    const QByteArray stale = Bytes("dest") + "/gone \xFE.txt";
    WriteRaw(stale, "stale");
    Setup.SyncMode = 1;
    Dirty = true;
    ASSERT_EQ(RunTask(), 0);
    // Equal trees prove both halves: the stale copy is gone, and no odd name that still has a
    // source went with it.
    EXPECT_EQ(ByteTree(Bytes("dest")), ByteTree(Bytes("src")));
    EXPECT_TRUE(LogHas(QStringLiteral("gone \\xFE.txt")));
}

TEST_F(ByteNamesTest, NameCaseRulesKeepBytesThatAreNoUtf8)
{
    // Upper-case letters beside the odd bytes, so the rule has work to do.
    WriteRaw(Bytes("src") + "/UP \xE9.TXT", "upper");
    Setup.DestMode = 2;
    Setup.FnMode = tcLower;
    Setup.SyncMode = 1;
    Dirty = true;
    ASSERT_EQ(RunTask(), 0);
    std::map<QByteArray, QByteArray> expected;
    for (const auto &[name, data] : ByteTree(Bytes("src"))) {
        QByteArray lower = name;
        // Only ASCII letters are lowered, so "UP \xE9.TXT" is expected as "up \xE9.txt" with its
        // odd byte untouched.
        for (char &c : lower)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        expected[lower] = data;
    }
    EXPECT_EQ(ByteTree(Bytes("dest")), expected);
    // Nothing to copy or delete the next time: each copy is found again.
    const int before = NothingCopiedLines();
    ASSERT_EQ(RunTask(), 0);
    EXPECT_EQ(NothingCopiedLines(), before + 1);
    EXPECT_EQ(ByteTree(Bytes("dest")), expected);
}

TEST_F(ByteNamesTest, LinkWithAnOddNameIsRecordedUnderItsOwnBytes)
{
    MkDir("elsewhere");
    Setup.IgnoreJunctions = false;
    // The link's target lies outside src, so the folder itself is not part of the source tree. The
    // copy is expected as an entry with .vxlink added to the link's own bytes.
    ASSERT_EQ(::symlink(Bytes("elsewhere").constData(), (Bytes("src") + "/link \xFF").constData()), 0);
    Setup.DestMode = 2;
    ASSERT_EQ(RunTask(), 0);
    EXPECT_EQ(ByteTree(Bytes("dest")).count("link \xFF.vxlink"), 1u) << Log().join("\n").toStdString();
}

TEST_F(ByteNamesTest, PathBeyondPathMaxIsAnErrorAndTheRestIsCopied)
{
    // 4,700 bytes below the source folder, made level by level relative to
    // the folder above: no call sees the whole path.
    const QByteArray part(200, 'd');
    int dir = ::open(Bytes("src").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    qsizetype length = Bytes("src").size();
    // Each level adds 201 bytes, a slash and 200 letters. From a source path of 30 bytes, 24
    // levels give 4,854.
    while (length < 4700) {
        ASSERT_EQ(::mkdirat(dir, part.constData(), 0755), 0);
        const int next = ::openat(dir, part.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        // The parent is closed before this check, so a failed open leaves no descriptor behind.
        ASSERT_GE(next, 0);
        dir = next;
        length += 1 + part.size();
    }
    const int fd = ::openat(dir, "deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::close(dir);
    // PATH_MAX is 4096 on Linux. A path that still fitted would be copied normally and the test
    // would prove nothing.
    ASSERT_GT(length, PATH_MAX);

    Setup.DestMode = 2;
    EXPECT_EQ(RunTask(), 4) << "never exit 0 with the file absent";
    EXPECT_EQ(ReadFile(Path("dest/a.txt")), "alpha");
    EXPECT_EQ(ReadFile(Path("dest/sub/b.txt")), "bravo bravo");
    const QStringList errors = Log().filter(QStringLiteral("*** ")).filter(QString::fromLatin1(part));
    EXPECT_FALSE(errors.isEmpty()) << "an error line names the entry";
}

} // namespace
