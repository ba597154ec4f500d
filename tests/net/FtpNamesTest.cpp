#include "net/FtpNames.h"
#include "net/FtpProtocolLog.h"

#include "core/fs/PrivateFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(FtpNames, LocalAndRemoteForms)
{
    EXPECT_EQ(ModifyFtpName("a:b.txt", ":", tcUpper), "A%003AB.TXT");
    EXPECT_EQ(RetrieveFtpName("A%003AB.TXT", ":"), "A:B.TXT");
    EXPECT_EQ(RetrieveFtpName("A%003AB.TXT", ""), "A%003AB.TXT");
    EXPECT_EQ(ModifyFtpName("Mixed Case", "", tcLower), "mixed case");
    // Only escapes of the characters replaced are undone.
    EXPECT_EQ(RetrieveFtpName("%002E%002E", ":"), "%002E%002E");
    EXPECT_EQ(RetrieveFtpName("%002E%002E", ":."), "..");
    EXPECT_EQ(RetrieveFtpName("x%0041y.txt", ":"), "x%0041y.txt");
    EXPECT_EQ(RetrieveFtpName("x%0041y%003ab.txt", ":"), "x%0041y:b.txt");
    EXPECT_EQ(MakeQuotedFtpPath("a b", true), "\"a b\"");
    EXPECT_EQ(MakeQuotedFtpPath("a \"b\"", true), "\"a \"\"b\"\"\"");
    EXPECT_EQ(MakeQuotedFtpPath("a b", false), "a b");
    EXPECT_EQ(MakeQuotedFtpPath("ab", true), "ab");
}

TEST(FtpNames, PathHelpers)
{
    struct Case { QString Got, Want; };
    const Case Cases[] = {
        {IncludeTrailingSlash(""), ""},
        {IncludeTrailingSlash("/a"), "/a/"},
        {IncludeTrailingSlash("/a/"), "/a/"},
        {ExcludeTrailingSlash("/a/"), "/a"},
        {MakeFtpPath("a\\b\\c"), "a/b/c"},
        {ExtractLastFtpName("/\\", "/a/b\\c"), "c"},
        {ExtractLastFtpName("/", "plain"), "plain"},
        {ExtractFtpDir("/a/b"), "/a"},
        {ExtractFtpDir("a\\b"), "a"},
        {ExtractFtpDir("b"), ""},
        {JoinFtpPath("", "n"), "n"},
        {JoinFtpPath("/d", "n"), "/d/n"},
        {ChildFtpPath("/", "n"), "/n"},
        {ChildFtpPath("/d", "n"), "/d/n"},
        {ExtractRelativeFtpPath("/Base", "/base/x/y"), "/x/y"},
        {ExtractRelativeFtpPath("/base", "/other/x"), ""},
        {AbsoluteFtpPath("/cur", "rel/x"), "/cur/rel/x"},
        {AbsoluteFtpPath("/cur", "/abs"), "/abs"},
        {AbsoluteFtpPath("/", "x"), "/x"},
        {AbsoluteFtpPath("/cur", ""), "/cur"},
    };
    for (const Case &c : Cases)
        EXPECT_EQ(c.Got, c.Want);
    EXPECT_TRUE(IsAbsoluteFtpPath("/x"));
    EXPECT_FALSE(IsAbsoluteFtpPath("x"));
}

TEST(FtpNames, ListedNamesThatLeaveTheirFolderAreUnusable)
{
    // Longer than a local name: 256 bytes, also as 128 two-byte characters.
    const QString Bad[] = {"", ".", "..", "../x", "a/b", "a\\b", "a\rb", "a\nb", QString("a") + QChar(0),
                           QString(256, 'x'), QString(128, QChar(0xE4))};
    for (const QString &Name : Bad)
        EXPECT_FALSE(IsUsableListedName(Name)) << Name.toStdString();
    for (const QString &Name : {QString("..."), QString(".hidden"), QString("a b"), QString("ä%"), QString("x..y"),
                                QString(255, 'x'), QString(127, QChar(0xE4)) + 'x'})
        EXPECT_TRUE(IsUsableListedName(Name)) << Name.toStdString();
    EXPECT_TRUE(BreaksFtpCommand("a\r\nDELE b"));
    EXPECT_FALSE(BreaksFtpCommand("a/b"));
}

TEST(FtpProtocolLog, PasswordsAreHidden)
{
    QTemporaryDir Tmp;
    TFtpProtocolLog Log(Tmp.filePath("log.txt"));
    Log.Write(TFtpProtocolLog::TKind::Sent, "USER me");
    EXPECT_TRUE(vxtest::ReadFile(Tmp.filePath("log.txt")).isEmpty()); // not active yet
    Log.SetActive(true);
    for (const char *Line : {"PASS secret1", "pass secret2", "  PASS secret3", "PASS"})
        Log.Write(TFtpProtocolLog::TKind::Sent, Line);
    Log.Write(TFtpProtocolLog::TKind::Received, "230 ok\r\nsecond line");
    const QString Text = QString::fromUtf8(vxtest::ReadFile(Tmp.filePath("log.txt")));
    EXPECT_EQ(Text.count("> PASS ***\n"), 4);
    EXPECT_FALSE(Text.contains("secret"));
    EXPECT_TRUE(Text.contains("< 230 ok\n"));
    EXPECT_TRUE(Text.contains("< second line\n"));
    EXPECT_EQ(TFtpProtocolLog::MaskSecrets("PASSWORD x"), "PASSWORD x");
}

// Hosts, users and every command: the log is written only into a regular
// file of its name, made private in the settings folder; a link, even a
// dangling one, or a FIFO planted there is left alone, told once.
TEST(FtpProtocolLog, OnlyARegularFileOfItsNameIsWritten)
{
    QTemporaryDir Tmp;
    const auto Native = [&](const QString &Name) { return QFile::encodeName(Tmp.filePath(Name)); };
    vxtest::WriteFile(Tmp.filePath("victim.txt"), "keep me");
    const struct
    {
        const char *Name;
        std::function<int(const QByteArray &Path)> Plant;
    } Cases[] = {
        {"link", [&](const QByteArray &P) { return ::symlink(Native("victim.txt").constData(), P.constData()); }},
        {"dangling", [&](const QByteArray &P) { return ::symlink(Native("made.txt").constData(), P.constData()); }},
        {"fifo", [](const QByteArray &P) { return ::mkfifo(P.constData(), S_IRUSR | S_IWUSR); }},
    };
    static QStringList Warnings;
    const QtMessageHandler Before = qInstallMessageHandler(
        [](QtMsgType Type, const QMessageLogContext &, const QString &Text) {
            if (Type == QtWarningMsg)
                Warnings << Text;
        });
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.Name);
        Warnings.clear();
        const QString Name = Tmp.filePath(QString::fromLatin1(c.Name) + ".log");
        ASSERT_EQ(c.Plant(QFile::encodeName(Name)), 0);
        TFtpProtocolLog Log(Name);
        Log.SetActive(true);
        Log.Write(TFtpProtocolLog::TKind::Sent, "USER me");
        Log.Write(TFtpProtocolLog::TKind::Sent, "RETR secret-plans.txt");
        ASSERT_EQ(Warnings.size(), 1);
        EXPECT_TRUE(Warnings.first().contains(Name)) << Warnings.first().toStdString();
    }
    qInstallMessageHandler(Before);
    EXPECT_EQ(vxtest::ReadFile(Tmp.filePath("victim.txt")), "keep me");
    EXPECT_FALSE(QFileInfo::exists(Tmp.filePath("made.txt")));

    SetPrivateFolder(Tmp.path());
    TFtpProtocolLog Log(Tmp.filePath("VxFtp.log"));
    Log.SetActive(true);
    Log.Write(TFtpProtocolLog::TKind::Sent, "USER me");
    SetPrivateFolder(QString());
    struct stat St;
    ASSERT_EQ(::stat(Native("VxFtp.log").constData(), &St), 0);
    EXPECT_EQ(St.st_mode & ALLPERMS, mode_t(S_IRUSR | S_IWUSR));
    EXPECT_TRUE(vxtest::ReadFile(Tmp.filePath("VxFtp.log")).contains("> USER me"));
}

// A time stamp refused for one file stops stamps for the run only where
// the refusal may be of the server.
TEST(FtpNames, WhichRefusalsMayBeOfTheServer)
{
    const QString raw = "/bak/caf" + QString(QChar(0xDCE9)) + ".txt";
    const struct {
        int Code;
        QString Path;
        bool OfServer;
    } cases[] = {
        {501, "/bak/a.txt", true},           // the parameters themselves
        {501, "/bak/with blank.txt", false}, // the name's blank
        {501, "/bak/trail /a.txt", false},
        {501, QStringLiteral("/bak/\u00e4\u00f6.txt"), false},
        {501, raw, false},
        {500, raw, true}, // the command itself is unknown
        {502, raw, true},
        {504, "/bak/with blank.txt", true},
        {550, raw, true},
        {550, "/bak/a.txt", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RefusalMayBeOfServer(c.Code, c.Path), c.OfServer) << c.Code << ' ' << c.Path.toStdString();
}

TEST(FtpNames, FolderAbove)
{
    const struct
    {
        const char *Dir, *Parent;
    } cases[] = {{"/", "/"}, {"", "/"}, {"/a", "/"}, {"/a/", "/"}, {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a\\b", "/a"}};
    for (const auto &c : cases)
        EXPECT_EQ(FtpParentDir(QString::fromLatin1(c.Dir)), QString::fromLatin1(c.Parent)) << c.Dir;
}

// The names a backup run gives an upload and a replaced copy, told apart
// from every other name in any case a server's name rule gives them, and
// known to be free only where their process is gone from this machine.
TEST(FtpNames, RunNamesNameTheirProcessAndMachine)
{
    using K = TFtpRunNameKind;
    const QString tag = "vx4242-0badf00d";
    EXPECT_EQ(MakeFtpRunName("a b.txt", K::Upload, tag), "a b.txt.vx4242-0badf00d.tmp");
    EXPECT_EQ(MakeFtpRunName("a b.txt", K::Aside, tag), "a b.txt.vx4242-0badf00d.~old");
    EXPECT_EQ(MakeFtpRunName("a.txt", K::Aside, tag, 3), "a.txt.vx4242-0badf00d-3.~old");
    EXPECT_TRUE(FtpRunTag().startsWith(QStringLiteral("vx%1-").arg(::getpid())));
    EXPECT_TRUE(FtpRunTag().endsWith(FtpMachineMark()));
    EXPECT_EQ(FtpMachineMark().size(), 8);

    // Every name is told by the one recogniser of a run's temporary names
    // (its table: core/fs/RunLeftoversTest); here only that what the run
    // makes is found again.
    for (const QString &made : {MakeFtpRunName("a b.txt", K::Upload, tag), MakeFtpRunName("a.txt", K::Aside, tag, 3)}) {
        SCOPED_TRACE(made.toStdString());
        const TFtpRunName n = ParseFtpRunName(made);
        EXPECT_NE(n.Kind, K::None);
        EXPECT_TRUE(IsFtpRunName(made));
        EXPECT_EQ(n.Pid, 4242);
        EXPECT_EQ(n.Machine, "0badf00d");
    }
    EXPECT_FALSE(IsFtpRunName("a.txt.~old"));

    const auto gone = [](qint64) { return false; };
    const auto running = [](qint64) { return true; };
    const TFtpRunName mine = ParseFtpRunName("a.txt.vx4242-0badf00d.tmp");
    EXPECT_TRUE(IsOrphanedFtpRunName(mine, "0badf00d", gone));
    EXPECT_TRUE(IsOrphanedFtpRunName(ParseFtpRunName("A.VX4242-0BADF00D.TMP"), "0badf00d", gone));
    EXPECT_FALSE(IsOrphanedFtpRunName(mine, "0badf00d", running));
    // Another machine's process may run: never known to be gone.
    EXPECT_FALSE(IsOrphanedFtpRunName(mine, "12345678", gone));
    EXPECT_FALSE(IsOrphanedFtpRunName(ParseFtpRunName("a.txt.tmp"), "0badf00d", gone));
}

// Restore and verify take an aside copy for its final name only where a
// killed process of this machine left it and no copy has that name.
TEST(FtpNames, AnAsideCopyStandsInOnlyForAMissingName)
{
    const auto alive = [](qint64 Pid) { return Pid == 7; };
    struct TCase
    {
        const char *Name;
        QString Entry;
        QStringList Listed;
        QString StandsFor;
    };
    const TCase Cases[] = {
        {"killed between the renames", "a.txt.vx9-0badf00d.~old", {"a.txt.vx9-0badf00d.tmp"}, "a.txt"},
        {"numbered aside name", "a b.gz.vx9-0badf00d-2.~old", {}, "a b.gz"},
        {"case changed by the server", "A.TXT.VX9-0BADF00D.~OLD", {}, "A.TXT"},
        {"the final name is there", "a.txt.vx9-0badf00d.~old", {"a.txt"}, ""},
        {"an upload", "a.txt.vx9-0badf00d.tmp", {}, ""},
        {"a running process", "a.txt.vx7-0badf00d.~old", {}, ""},
        {"another machine", "a.txt.vx9-12345678.~old", {}, ""},
        {"no run's name", "a.txt.~old", {}, ""},
        {"a stored file", "a.txt", {}, ""},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(FtpAsideStandsFor(C.Entry, [&C](const QString &F) { return C.Listed.contains(F); }, "0badf00d", alive),
                  C.StandsFor);
    }
}
