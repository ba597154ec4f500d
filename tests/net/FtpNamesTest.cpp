#include "net/FtpNames.h"
#include "net/FtpProtocolLog.h"

#include <QTemporaryDir>

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(FtpNames, LocalAndRemoteForms)
{
    EXPECT_EQ(ModifyFtpName("a:b.txt", ":", tcUpper), "A%003AB.TXT");
    EXPECT_EQ(RetrieveFtpName("A%003AB.TXT", ":"), "A:B.TXT");
    EXPECT_EQ(RetrieveFtpName("A%003AB.TXT", ""), "A%003AB.TXT");
    EXPECT_EQ(ModifyFtpName("Mixed Case", "", tcLower), "mixed case");
    EXPECT_EQ(RetrieveFtpName("%002E%002E", ":"), "..");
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
    const QString Bad[] = {"", ".", "..", "../x", "a/b", "a\\b", "a\rb", "a\nb", QString("a") + QChar(0)};
    for (const QString &Name : Bad)
        EXPECT_FALSE(IsUsableListedName(Name)) << Name.toStdString();
    for (const QString &Name : {QString("..."), QString(".hidden"), QString("a b"), QString("ä%"), QString("x..y")})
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

TEST(FtpNames, FolderAbove)
{
    const struct
    {
        const char *Dir, *Parent;
    } cases[] = {{"/", "/"}, {"", "/"}, {"/a", "/"}, {"/a/", "/"}, {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a\\b", "/a"}};
    for (const auto &c : cases)
        EXPECT_EQ(FtpParentDir(QString::fromLatin1(c.Dir)), QString::fromLatin1(c.Parent)) << c.Dir;
}
