/*
 * Exercises helpers that keep history lists as numbered keys in INI sections, plus the in-memory
 * add and remove operations. The file-based tests write an INI file in a temporary directory, by
 * hand or through the save calls, then load it and compare whole lists, so order matters too.
 * Steps within a test often share one list or file, so moving a call can change what later checks
 * see.
 */
#include "core/settings/ListUtils.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ListUtilsTest : public ::testing::Test
{
protected:
    QString File(const char *Content, const char *Name = "hist.ini")
    {
        const QString f = Dir.filePath(Name);
        vxtest::WriteFile(f, Content);
        return f;
    }
    // Each test gets a new fixture, so files left by one test cannot reach another; the directory
    // is removed with it.
    QTemporaryDir Dir;
};

TEST_F(ListUtilsTest, LoadSkipsGapsAndKeepsListWithoutSection)
{
    QStringList list;
    // History1 is absent and History3 is empty: both are skipped, and the gap at 1 does not stop
    // the scan before /c. The load below asks for "dirs", so section matching must ignore case.
    const QString f = File("[Dirs]\r\nHistory0=/a\r\nHistory2=/c\r\nHistory3=\r\n"
                           "[Servers]\r\nSrv0=ftp.one\r\nSrv1=ftp.two\r\n");
    LoadHistoryFromFile(f, "dirs", "", list, false);
    EXPECT_EQ(list, QStringList({"/a", "/c"}));

    // The list still holds /a and /c here, so this also proves that loading replaces the contents.
    // The limit of 1 leaves out Srv1.
    LoadHistoryFileEx(f, "Servers", "Srv", list, 1, false);
    EXPECT_EQ(list, QStringList({"ftp.one"}));

    // At most 50 entries: History50 is not read.
    QByteArray many = "[Many]\r\n";
    for (int i = 0; i <= 50; ++i)
        many += "History" + QByteArray::number(i) + "=e" + QByteArray::number(i) + "\r\n";
    const QString m = File(many.constData(), "many.ini");
    LoadHistoryFromFile(m, "Many", "", list, false);
    ASSERT_EQ(list.size(), 50);
    EXPECT_EQ(list.last(), "e49");

    list = QStringList({"kept"});
    LoadHistoryFromFile(f, "Missing", "", list, false);
    LoadHistoryFromFile(Dir.filePath("nofile.ini"), "Dirs", "", list, false);
    EXPECT_EQ(list, QStringList({"kept"}));
}

TEST_F(ListUtilsTest, SaveWithoutEraseKeepsOlderKeys)
{
    const QString f = Dir.filePath("h.ini");
    QStringList eight;
    for (int i = 0; i < 8; ++i)
        eight << QString("old%1").arg(i);
    SaveHistoryToFile(f, "H", "", true, eight, false);

    const QStringList five({"n0", "n1", "n2", "n3", "n4"});
    // Without erasing, only History0 to History4 are overwritten, so old5 to old7 survive. Saving
    // a shortened list needs the erase flag.
    SaveHistoryToFile(f, "H", "", false, five, false);
    QStringList list;
    LoadHistoryFromFile(f, "H", "", list, false);
    EXPECT_EQ(list, QStringList({"n0", "n1", "n2", "n3", "n4", "old5", "old6", "old7"}));

    SaveHistoryToFile(f, "H", "", true, five, false);
    LoadHistoryFromFile(f, "H", "", list, false);
    EXPECT_EQ(list, five);

    // At most MaxCount entries are written.
    SaveHistoryFileEx(f, "H", "", true, eight, 3, false);
    LoadHistoryFromFile(f, "H", "", list, false);
    EXPECT_EQ(list, QStringList({"old0", "old1", "old2"}));
    EXPECT_TRUE(TUnicodeIniFile::CreateForRead(f).ValueExists("Unicode", "Encoding"));
}

TEST_F(ListUtilsTest, QuotingRoundTrip)
{
    const QString f = Dir.filePath("q.ini");
    const QString cmd = "\"/opt/my tool\" -x \"a b\"";
    SaveHistoryToFile(f, "Cmd", "", true, {cmd}, true);
    // Reads the raw value to pin the stored form, where each double quote becomes #.
    EXPECT_EQ(ReadIniString(f, "Cmd", "History0", ""), "#/opt/my tool# -x #a b#");
    QStringList list;
    LoadHistoryFromFile(f, "Cmd", "", list, true);
    EXPECT_EQ(list, QStringList({cmd}));
    // Only a load with the flag set turns # back into quotes, so save and load must agree on it.
    LoadHistoryFromFile(f, "Cmd", "", list, false);
    EXPECT_EQ(list, QStringList({"#/opt/my tool# -x #a b#"}));
}

TEST(ListUtilsAddTest, AddHistoryEntry)
{
    const struct {
        QStringList Before;
        const char *Text;
        int MaxCount;
        QStringList After;
    } cases[] = {
        {{"a", "b", "C:/Data", "d"}, "c:/data", 50, {"c:/data", "a", "b", "d"}}, // moves, new spelling
        {{"a", "b"}, "A", 50, {"A", "b"}},
        {{"a", "b", "c"}, "n", 3, {"n", "a", "b"}}, // full: oldest dropped
        {{"a", "b", "c"}, "n", 0, {"n", "a", "b"}}, // at least one entry goes
        {{"a"}, "", 50, {"a"}},
        {{}, "x", 50, {"x"}},
    };
    for (const auto &c : cases) {
        QStringList list = c.Before;
        AddHistoryEntry(list, c.Text, c.MaxCount);
        EXPECT_EQ(list, c.After) << c.Text << " " << c.MaxCount;
    }

    QStringList full;
    for (int i = 0; i < 50; ++i)
        full << QString("e%1").arg(i);
    AddToHistory(full, "new");
    EXPECT_EQ(full.size(), 50);
    EXPECT_EQ(full.first(), "new");
    EXPECT_EQ(full.last(), "e48");
    // E10 matches e10 regardless of case, so it moves to the front and nothing is dropped.
    AddToHistory(full, "E10");
    EXPECT_EQ(full.size(), 50);
    EXPECT_EQ(full.mid(0, 3), QStringList({"E10", "new", "e0"}));
}

TEST(ListUtilsAddTest, RemoveHistoryItem)
{
    QStringList list({"One", "two", "three"});
    RemoveHistoryItem(list, "ONE");
    RemoveHistoryItem(list, "");
    RemoveHistoryItem(list, "four");
    EXPECT_EQ(list, QStringList({"two", "three"}));
}

} // namespace
