/*
 * Checks moving file types between the include and exclude lists of a folder, the size gauge, the
 * captions and the type list files. The move tests start from Folder(), whose counts are small
 * enough to add up by hand, and read the lists back through Types(), which also checks the index
 * of each entry. The file tests write into a temporary directory of their own and follow the path
 * from WriteTypeListFile through ReadTypeListFile to ApplyTypeListFile.
 */
#include "editor/TypeListOps.h"

#include "core/settings/IniFileUtils.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// "TYPE:files:bytes" of each entry in list order; every Index its place.
QStringList Types(const TExtTypeList &List)
{
    QStringList out;
    for (int i = 0; i < List.Count(); ++i) {
        // A wrong Index fails here and not in the caller's comparison, so calling Types() is a
        // check even where its result is dropped.
        EXPECT_EQ(List.Data(i).Index, i) << List.Name(i).toStdString();
        out.append(QStringLiteral("%1:%2:%3").arg(List.Name(i)).arg(List.Data(i).FileCount).arg(List.Data(i).SizeCount));
    }
    return out;
}

TExtensionList Folder()
{
    TExtensionList l(TTimePeriod(), sdmNormal);
    for (const char *t : {"TXT", "DOC"}) {
        const int i = l.Include.Add(QString::fromLatin1(t));
        l.Include.Data(i).FileCount = 1;
        l.Include.Data(i).SizeCount = 10;
    }
    for (const char *t : {"A", "B", "C", "D", "E"}) {
        const int i = l.Exclude.Add(QString::fromLatin1(t));
        l.Exclude.Data(i).FileCount = 2;
        l.Exclude.Data(i).SizeCount = 100;
    }
    // The totals must agree with the entries above: 2 types of 1 file and 10 bytes, 5 types of 2
    // files and 100 bytes.
    l.ICount = 2;
    l.IBytes = 20;
    l.ECount = 10;
    l.EBytes = 500;
    return l;
}

TEST(TypeListOps, MovingTypesKeepsEveryIndexAtItsPlaceAndMovesTheCounts)
{
    TExtensionList l = Folder();
    // Three selected rows in any order, handled from the highest place down.
    EXPECT_EQ(MoveTypes(l, true, {3, 0, 1}), 4);
    // D, B and A (places 3, 1 and 0) are appended in that order. Each brings 2 files and 100
    // bytes, so the include totals go from 2 to 8 and from 20 to 320. The returned 4 is the place
    // of the last one added.
    EXPECT_EQ(Types(l.Include), QStringList({"TXT:1:10", "DOC:1:10", "D:2:100", "B:2:100", "A:2:100"}));
    EXPECT_EQ(Types(l.Exclude), QStringList({"C:2:100", "E:2:100"}));
    EXPECT_EQ(l.ICount, 8);
    EXPECT_EQ(l.IBytes, 320);
    EXPECT_EQ(l.ECount, 4);
    EXPECT_EQ(l.EBytes, 200);

    EXPECT_EQ(MoveTypes(l, false, {0}), 2);
    EXPECT_EQ(Types(l.Exclude), QStringList({"C:2:100", "E:2:100", "TXT:1:10"}));
    EXPECT_EQ(l.ICount, 7);
    // With nothing selected, or a row outside the list, no type moves and the result is -1.
    EXPECT_EQ(MoveTypes(l, false, {}), -1);
    EXPECT_EQ(MoveTypes(l, false, {99}), -1);

    MoveAllTypes(l, true);
    EXPECT_TRUE(l.Exclude.IsEmpty());
    EXPECT_EQ(l.Include.Count(), 7);
    Types(l.Include);
    EXPECT_EQ(l.ECount, 0);
    EXPECT_EQ(l.EBytes, 0);
    EXPECT_EQ(l.ICount, 12);
    MoveAllTypes(l, false);
    EXPECT_TRUE(l.Include.IsEmpty());
    EXPECT_EQ(l.ICount, 0);
    EXPECT_EQ(l.ECount, 12);
}

TEST(TypeListOps, SizeGauge)
{
    struct Case
    {
        std::int64_t Size;
        TSizeGauge Gauge;
    };
    // The cases sit on both sides of the steps: 102400 bytes still give 5 and one byte more gives
    // 6. Above 1048576 bytes the flag turns true and the gauge starts again at 1; 300 MiB stay at
    // 10.
    for (const Case &c : {Case{0, {false, 0}}, Case{1024, {false, 0}}, Case{1025, {false, 0}},
                          Case{50000, {false, 2}}, Case{102400, {false, 5}}, Case{102401, {false, 6}},
                          Case{1048576, {false, 10}}, Case{1048577, {true, 1}}, Case{10485760, {true, 5}},
                          Case{300LL << 20, {true, 10}}}) {
        SCOPED_TRACE(c.Size);
        EXPECT_EQ(SizeGaugeOf(c.Size), c.Gauge);
    }
}

TEST(TypeListOps, TypeCaptions)
{
    EXPECT_EQ(TypeCaption(QStringLiteral("<ohne>")), QStringLiteral("<none>"));
    EXPECT_EQ(TypeCaption(QStringLiteral("TXT")), QStringLiteral("TXT"));
}

class TypeListFile : public ::testing::Test
{
protected:
    QString File(const char *Name) const { return Dir.filePath(QString::fromLatin1(Name)); }
    QTemporaryDir Dir;
};

TEST_F(TypeListFile, SavedInExcludeModeWithOnlyItsKeyAndReadBack)
{
    TExtensionList l(TTimePeriod(), sdmNormal);
    l.InclMode = buExclude;
    // The quotes keep "A B" one type although it contains a blank.
    l.Exclude.SetCommaText(QStringLiteral("TMP,\"A B\",BAK"));
    l.Include.SetCommaText(QStringLiteral("DOC"));
    WriteTypeListFile(File("t.but"), QStringLiteral("Temp files"), l);

    QFile raw(File("t.but"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.read(2) == QByteArray("\xff\xfe", 2)) << "UTF-16LE with a byte order mark";
    const QStringList lines = TMemIniFile(File("t.but")).GetLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Program=Voskara")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Mode=1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=Temp files")));
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("Include=")));

    const TTypeListFile read = ReadTypeListFile(File("t.but"));
    EXPECT_EQ(read.Name, QStringLiteral("Temp files"));
    EXPECT_EQ(read.Mode, 1);
    TExtensionList back(TTimePeriod(), sdmNormal);
    // The target starts in the other mode with a type of its own, which shows that applying a file
    // changes the mode and replaces just the list of that mode.
    back.InclMode = buInclude;
    back.Include.SetCommaText(QStringLiteral("KEEP"));
    ApplyTypeListFile(read, back);
    EXPECT_EQ(back.InclMode, buExclude);
    EXPECT_EQ(back.Exclude.Names(), QStringList({"TMP", "A B", "BAK"}));
    EXPECT_EQ(back.Include.Names(), QStringList({"KEEP"})) << "the other mode's list stays";

    // Mode 0 writes Include only, and back again.
    back.InclMode = buInclude;
    WriteTypeListFile(File("t.but"), QStringLiteral("Temp files"), back);
    EXPECT_FALSE(TMemIniFile(File("t.but")).GetLines().join('\n').contains(QStringLiteral("Exclude=")));
    TExtensionList again(TTimePeriod(), sdmNormal);
    ApplyTypeListFile(ReadTypeListFile(File("t.but")), again);
    EXPECT_EQ(again.InclMode, buInclude);
    EXPECT_EQ(again.Include.Names(), QStringList({"KEEP"}));
}

TEST_F(TypeListFile, OddFiles)
{
    struct Case
    {
        const char *Text;
        int Mode;         // as read
        TIncludeMode Now; // of a list in include mode after applying
        // A missing or unknown mode reads as -1: the include types are still taken and the list
        // keeps its include mode.
        const char *Types;
    };
    // Plain UTF-8 without a byte order mark.
    for (const Case &c : {Case{"[Filter]\nName=x\nInclude=JPG,PNG\n", -1, buInclude, "JPG,PNG"},
                          Case{"[Filter]\nName=x\nMode=7\nInclude=A\n", -1, buInclude, "A"},
                          Case{"[Filter]\nName=x\nMode=1\nExclude=\xc3\x84X\n", 1, buExclude, "\xc3\x84X"},
                          Case{"[Filter]\nName=x\nMode=0\n", 0, buInclude, ""}, Case{"garbage", -1, buInclude, ""}}) {
        SCOPED_TRACE(c.Text);
        vxtest::WriteFile(File("o.but"), QByteArray(c.Text));
        const TTypeListFile read = ReadTypeListFile(File("o.but"));
        EXPECT_EQ(read.Mode, c.Mode);
        TExtensionList l(TTimePeriod(), sdmNormal);
        l.InclMode = buInclude;
        ApplyTypeListFile(read, l);
        EXPECT_EQ(l.InclMode, c.Now);
        EXPECT_EQ(l.ActiveTypes().Names().join(','), QString::fromUtf8(c.Types));
    }
}

TEST_F(TypeListFile, ALargeFileIsRead)
{
    QByteArray text("[Filter]\nName=big\nMode=1\nExclude=");
    const QByteArray pad(90, 'X');
    // The number makes each name different. At roughly 96 bytes an entry, 10 MiB hold about 109000
    // types, hence the limit checked below.
    for (int i = 0; text.size() < 10 << 20; ++i)
        text += pad + QByteArray::number(i) + ",";
    vxtest::WriteFile(File("big.but"), text);
    TExtensionList l(TTimePeriod(), sdmNormal);
    ApplyTypeListFile(ReadTypeListFile(File("big.but")), l);
    EXPECT_GT(l.Exclude.Count(), 100000);
}

TEST_F(TypeListFile, AnUnwritableFileRaisesTheWriteError)
{
    TExtensionList l(TTimePeriod(), sdmNormal);
    // The directory "missing" is not created, so the file cannot be opened for writing.
    EXPECT_THROW(WriteTypeListFile(File("missing/t.but"), QStringLiteral("x"), l), Exception);
}

} // namespace
