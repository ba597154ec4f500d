/*
 * Checks how the watchdog's settings pass between the ini file and a TWatchdogConfig with its list
 * of monitors, and what it takes from the main program's settings. One test writes and reads back,
 * another starts from hand-made text with too many monitors, and the last reads a second ini file
 * with and without its entries. All of it happens in the temporary tree.
 */
#include "watchdog/WatchdogSettings.h"

#include "core/settings/IniFileUtils.h"
#include "core/text/NameBytes.h"
#include "tests/watchdog/WatchdogFixture.h"

using namespace vxtest;

namespace {

class WatchdogSettingsTest : public WatchdogTest
{
};

TEST_F(WatchdogSettingsTest, MonitorsRoundTripWithOddPendingNames)
{
    TWatchdogConfig c;
    c.Interval = 7300;
    c.SysTray = true;
    c.JobDir = "/jobs/";
    TMonList list;
    // Each odd name would suffer if written as it stands: a line break ends an ini line, blanks
    // and quotes may be stripped, the byte FE is no UTF-8, and "*b64:" looks like an encoded
    // value.
    const QStringList names = {"plain.txt", "sub dir/a b.txt", "two\nlines.txt", " lead.txt",
                               BytesToName(QByteArrayView("raw\xfe.txt")), "*b64:looks encoded", "\"q\".txt"};
    for (int i = 0; i < 3; ++i) {
        auto m = std::make_unique<TMonTask>(Path(QString("t%1.buj").arg(i)), Path(QString("d%1").arg(i)));
        m->RetainBak = i;
        SetMonitorTick(*m, i != 1);
        if (i == 0)
            for (const QString &n : names)
                m->FileList.Add(n);
        list.push_back(std::move(m));
    }
    // An unusable monitor keeps the tick it was given.
    list[2]->MonStatus = mtInvalid;
    const QString ini = Path("VxWatchdog.ini");
    WriteWatchdogSettings(ini, c, list);

    TWatchdogConfig r;
    TMonList back;
    ReadWatchdogSettings(ini, r, back);
    EXPECT_EQ(r.Interval, 7300);
    EXPECT_TRUE(r.SysTray);
    EXPECT_EQ(r.JobDir, "/jobs/");
    ASSERT_EQ(back.size(), 3u);
    QStringList expected = names;
    QStringList got = back[0]->FileList.Items();
    // Both sides are sorted, so only the set of names counts, not their order.
    expected.sort();
    got.sort();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(back[1]->MonStatus, mtDisabled);
    // The invalid state is not stored: the tick set earlier comes back as mtEnabled.
    EXPECT_EQ(back[2]->MonStatus, mtEnabled);
    EXPECT_EQ(back[2]->RetainBak, 2);
    // The file is UTF-16 with its [Unicode] section.
    EXPECT_TRUE(ReadFile(ini).startsWith("\xff\xfe"));
}

TEST_F(WatchdogSettingsTest, AtMost25MonitorsAreReadAndWritten)
{
    // Count promises 30 monitors but 25 are read, and Interval 0 is read as -1. Each monitor
    // claims two files; the empty second one is skipped.
    QByteArray text = "[Config]\r\nCount=30\r\nInterval=0\r\n";
    for (int i = 0; i < 30; ++i)
        text += QString("[Monitor%1]\r\nBackupTask=/t/%1.buj\r\nDirectory=/d/%1\r\nCount=2\r\nFile000=a\r\nFile001=\r\n")
                    .arg(i, 2, 10, QLatin1Char('0'))
                    .toUtf8();
    Write("VxWatchdog.ini", text);
    TWatchdogConfig c;
    TMonList list;
    ReadWatchdogSettings(Path("VxWatchdog.ini"), c, list);
    EXPECT_EQ(list.size(), 25u);
    EXPECT_EQ(c.Interval, -1);
    EXPECT_EQ(list[0]->FileList.Items(), QStringList{"a"});

    list.push_back(std::make_unique<TMonTask>("/t/x.buj", "/d/x"));
    WriteWatchdogSettings(Path("VxWatchdog.ini"), c, list);
    EXPECT_EQ(ReadIniInteger(Path("VxWatchdog.ini"), "Config", "Count", 0), 25);
    // Numbering starts at 00, so Monitor25 would be the 26th. The old file had that section, so
    // writing must also remove it.
    EXPECT_FALSE(TUnicodeIniFile::CreateForRead(Path("VxWatchdog.ini")).SectionExists("Monitor25"));
    EXPECT_EQ(ReadIniInteger(Path("VxWatchdog.ini"), "Config", "Interval", 0), -1);
}

TEST_F(WatchdogSettingsTest, MainProgramSettings)
{
    MkDir("s");
    TMainProgramSettings none = ReadMainProgramSettings(Path("s/"));
    // Without an ini file there are no types, and logs go to the settings folder itself.
    EXPECT_EQ(none.NoCompress, "");
    EXPECT_EQ(none.LogDir, Path("s/"));
    MkDir("logs");
    Write("s/Voskarex.ini", ("[Config]\r\nDriveId=Disk?\r\nNoCompress=ZIP,heic\r\nProtDir=" + Path("logs") + "\r\n").toUtf8());
    TMainProgramSettings s = ReadMainProgramSettings(Path("s/"));
    EXPECT_EQ(s.DriveId, "Disk?");
    // The closing slash is added, as ProtDir was given without one.
    EXPECT_EQ(s.LogDir, Path("logs/"));
    const QStringList types = s.NoCompress.split(',');
    EXPECT_TRUE(types.contains("heic"));
    // The user's "ZIP" merges with the built-in "zip" regardless of case, otherwise there would be
    // three matches.
    EXPECT_EQ(types.filter("zip", Qt::CaseInsensitive).size(), 2); // zip and zipx
    EXPECT_TRUE(std::is_sorted(types.cbegin(), types.cend(), [](const QString &A, const QString &B) {
        return A.compare(B, Qt::CaseInsensitive) < 0;
    }));
}

} // namespace
