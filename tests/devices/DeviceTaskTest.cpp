/*
 * Tests how device backup settings are stored and how the helpers around them turn input into
 * names, order and shortcuts. The settings tests run in a fixture with a temporary folder: they
 * save through the program's own writer or lay down hand-made ini lines, then read the file back
 * and compare fields, and in places the raw keys too. The remaining tests need no fixture and
 * mostly walk tables of inputs with the expected results. The shortcut test also creates a real
 * desktop entry and reads it back.
 */
#include "devices/DeviceMain.h"
#include "devices/DeviceTask.h"

#include "core/settings/StoredDates.h"
#include "core/text/DateTime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TDateTime Day(int Y, int M, int D)
{
    TDateTime t = 0;
    EncodeDateTime(QDate(Y, M, D), 0, t);
    return t;
}

// A task file written as UTF-16 from lines of text.
void WriteTask(const QString &File, const QStringList &Lines)
{
    // Writing through the ini class rather than as plain text gives the hand-made cases the same
    // encoding that the reader meets in saved tasks.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(File, true);
    QString section;
    for (const QString &line : Lines) {
        if (line.startsWith(QLatin1Char('['))) {
            // Drops the brackets: "[Config]" has 8 characters, so mid(1, 6) yields "Config". The
            // name then applies to every following line up to the next head, so a head has to come
            // before its keys.
            section = line.mid(1, line.size() - 2);
            continue;
        }
        // Splits at the first "=", so a value may itself contain one. Lines that are not section
        // heads must have the form key=value.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        ini.WriteString(section, line.left(eq), line.mid(eq + 1));
    }
    ini.UpdateFile();
}

// Reads into freshly constructed settings, so a key missing from the file shows up as the default
// value. The directories come from a call of their own and have to be assigned separately;
// ReadDeviceTaskOptions is not relied on for them.
TDeviceTaskSettings ReadBack(const QString &File)
{
    TDeviceTaskSettings s;
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(File);
    ReadDeviceTaskOptions(ini, s);
    s.Directories = ReadDeviceTaskDirectories(ini);
    return s;
}

// The test framework builds a new fixture for each test, so every test gets its own empty folder,
// which is removed with the fixture. File() only forms a path; the file exists once a test has
// written it.
class DeviceTaskTest : public ::testing::Test
{
protected:
    QTemporaryDir Tmp;
    QString File() const { return Tmp.filePath(QStringLiteral("Phone.mxj")); }
};

TEST_F(DeviceTaskTest, TaskRoundTripsKeyForKey)
{
    TDeviceTaskSettings s;
    s.DeviceName = QStringLiteral("Phone");
    s.Destination = QStringLiteral("/backup/%device%/%date%");
    s.Overwrite = omNever;
    s.ArchBit = true;
    s.Compress = true;
    s.CompressAsZip = true;
    s.NoCompTypes = {QStringLiteral("jpg"), QStringLiteral("mp4")};
    s.Filter.SetRegular(true);
    s.Filter.SetMode(fmExclude);
    s.Filter.SetFilter(QStringLiteral("^tmp.*"));
    s.TimeSlot.Mode = tmSpan;
    s.TimeSlot.Days = 30;
    // Times of day are fractions of a day: 8.5 / 24 is 08:30.
    s.TimeSlot.DayTime = 8.5 / 24;
    s.TimeSlot.Dat1 = Day(2026, 1, 2);
    s.TimeSlot.Dat2 = Day(2026, 3, 4);
    s.Directories = {QStringLiteral("Internal storage/DCIM"), QStringLiteral("Card")};
    SaveDeviceTask(File(), s);

    const TDeviceTaskSettings r = ReadBack(File());
    EXPECT_EQ(r.DeviceName, s.DeviceName);
    EXPECT_EQ(r.Destination, s.Destination);
    EXPECT_EQ(r.Overwrite, omNever);
    EXPECT_TRUE(r.ArchBit);
    EXPECT_TRUE(r.Compress);
    EXPECT_TRUE(r.CompressAsZip);
    EXPECT_EQ(r.NoCompTypes, s.NoCompTypes);
    EXPECT_TRUE(r.Filter.Regular());
    EXPECT_EQ(r.Filter.Mode(), fmExclude);
    EXPECT_EQ(r.Filter.Filter(), QStringLiteral("^tmp.*"));
    EXPECT_EQ(r.TimeSlot.Mode, tmSpan);
    EXPECT_EQ(r.TimeSlot.Days, 30);
    // Times are compared as whole milliseconds, because a floating-point fraction of a day need
    // not come back bit for bit from its stored form.
    EXPECT_EQ(DateTimeToMSecs(r.TimeSlot.DayTime), DateTimeToMSecs(s.TimeSlot.DayTime));
    EXPECT_EQ(DateTimeToMSecs(r.TimeSlot.Dat1), DateTimeToMSecs(s.TimeSlot.Dat1));
    EXPECT_EQ(DateTimeToMSecs(r.TimeSlot.Dat2), DateTimeToMSecs(s.TimeSlot.Dat2));
    EXPECT_EQ(r.Directories, s.Directories);

    // The file itself: UTF-16LE with its mark, the keys in their order.
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(File());
    // List equality includes the order, so a section or key that moves fails here just as a
    // missing one does. DirCount belongs to "Config", while the paths it counts are in
    // "Directories".
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Unicode", "Config", "FileFilter", "TimeSlot", "Directories"}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Config")),
              (QStringList{"DeviceName", "Destination", "Overwrite", "ArchBit", "Compress", "CompressAsZip",
                           "NoCompTypes", "DirCount"}));
    // The index is written with at least two digits, starting at 00.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Directories")), (QStringList{"Dir00", "Dir01"}));
    QFile raw(File());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.read(2) == QByteArray("\xFF\xFE", 2));
}

TEST_F(DeviceTaskTest, StoredFormsOfListsFiltersAndPairs)
{
    // An empty list is stored as "#" and comes back empty.
    TDeviceTaskSettings empty;
    // New settings start with the default types, so the list must be emptied explicitly to test
    // the empty form.
    empty.NoCompTypes.clear();
    SaveDeviceTask(File(), empty);
    // Reads the raw value, since ReadBack would hide the stored form. A missing key would return
    // "" and fail, which separates "stored as empty" from "not stored".
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(File()).ReadString("Config", "NoCompTypes", ""), QStringLiteral("#"));
    EXPECT_TRUE(ReadBack(File()).NoCompTypes.isEmpty());

    // Each row holds the lines of a file and the check for what is read from it. Several rows feed
    // values that are out of range or unreadable: TimeMode=9 and a bad DateFrom both end as tmAll,
    // and Overwrite=7 ends as omWhenOlder. With DirCount=1000, Dir00 and Dir05 are found despite
    // the gap between them, while Dir1000 lies outside the indexes 0 to 999. A negative count
    // gives no directories.
    const struct
    {
        QStringList Lines;
        std::function<void(const TDeviceTaskSettings &)> Check;
    } cases[] = {
        // A missing list keeps the current one.
        {{"[Config]", "Overwrite=1"},
         [](const TDeviceTaskSettings &r) { EXPECT_EQ(r.NoCompTypes, DefaultNoCompTypes()); }},
        {{"[FileFilter]", "Regular=0", "FilterMode=1", "Filter=*.*"},
         [](const TDeviceTaskSettings &r) {
             // The match-all mask, which a file filter stores with its extension.
             EXPECT_EQ(r.Filter.Filter(), QStringLiteral("*.*"));
             // A mask that matches everything switches the filter off, whatever mode is stored.
             // The "*.jpg" row has the same FilterMode=1 and stays fmInclude.
             EXPECT_EQ(r.Filter.Mode(), fmOff);
         }},
        {{"[FileFilter]", "Regular=0", "FilterMode=2", "Filter=*"},
         [](const TDeviceTaskSettings &r) { EXPECT_EQ(r.Filter.Mode(), fmOff); }},
        {{"[FileFilter]", "Regular=0", "FilterMode=1", "Filter=*.jpg"},
         [](const TDeviceTaskSettings &r) { EXPECT_EQ(r.Filter.Mode(), fmInclude); }},
        {{"[Config]", "Compress=0", "CompressAsZip=1"},
         [](const TDeviceTaskSettings &r) {
             EXPECT_FALSE(r.Compress);
             // The stored 1 is overruled: zip is only kept as a choice while compression itself is
             // on.
             EXPECT_FALSE(r.CompressAsZip);
         }},
        {{"[TimeSlot]", "TimeMode=9"}, [](const TDeviceTaskSettings &r) { EXPECT_EQ(r.TimeSlot.Mode, tmAll); }},
        {{"[TimeSlot]", "TimeMode=3", "DateFrom=not a date"},
         [](const TDeviceTaskSettings &r) { EXPECT_EQ(r.TimeSlot.Mode, tmAll); }},
        {{"[TimeSlot]", "TimeMode=4", "DayTime=07:30"},
         [](const TDeviceTaskSettings &r) {
             EXPECT_EQ(r.TimeSlot.Mode, tmToday);
             EXPECT_EQ(DateTimeToMSecs(r.TimeSlot.DayTime), DateTimeToMSecs(7.5 / 24));
         }},
        {{"[Config]", "Overwrite=7"}, [](const TDeviceTaskSettings &r) { EXPECT_EQ(r.Overwrite, omWhenOlder); }},
        // A count beyond the keys: only the paths that are there.
        {{"[Config]", "DirCount=1000", "[Directories]", "Dir00=Card", "Dir05=Card/DCIM", "Dir1000=x"},
         [](const TDeviceTaskSettings &r) { EXPECT_EQ(r.Directories, (QStringList{"Card", "Card/DCIM"})); }},
        {{"[Config]", "DirCount=-5", "[Directories]", "Dir00=Card"},
         [](const TDeviceTaskSettings &r) { EXPECT_TRUE(r.Directories.isEmpty()); }},
    };
    for (const auto &c : cases) {
        WriteTask(File(), c.Lines);
        // Names the row in a failure message; the line number alone would only point into a lambda
        // or this shared loop.
        SCOPED_TRACE(c.Lines.join(QLatin1Char(' ')).toStdString());
        c.Check(ReadBack(File()));
    }
}

TEST_F(DeviceTaskTest, ProgramSettingsKeepOptionsPlaceAndHistory)
{
    const QString ini = Tmp.filePath(QStringLiteral("Moblorix.ini"));
    TDeviceTaskSettings s;
    s.Compress = true;
    s.Overwrite = omAlways;
    TDeviceProgramSettings p;
    p.Top = 10;
    p.Left = 20;
    for (int i = 0; i < 20; ++i)
        p.DestinationHistory.append(QStringLiteral("/d%1").arg(i));
    SaveDeviceProgramSettings(ini, s, p);
    // The results go into new objects, so nothing from s or p can carry over except through the
    // file.
    TDeviceTaskSettings r;
    TDeviceProgramSettings q;
    LoadDeviceProgramSettings(ini, r, q);
    EXPECT_TRUE(r.Compress);
    EXPECT_EQ(r.Overwrite, omAlways);
    EXPECT_EQ(q.Top, 10);
    EXPECT_EQ(q.Left, 20);
    // The front of the history is what survives: entries are kept from "/d0" on, and those past
    // DestinationHistoryCount are dropped.
    EXPECT_EQ(q.DestinationHistory, p.DestinationHistory.mid(0, DestinationHistoryCount));
}

TEST(DeviceTaskNames, TaskNamesAndCommandLine)
{
    // A bare name is placed in the given folder and gets the extension. The next lines show the
    // limits: ".MXJ" already counts as the extension and keeps its case, an absolute path ignores
    // the folder, a foreign ending such as ".old" stays in front of ".mxj", and ".." parts are
    // resolved.
    EXPECT_EQ(DeviceTaskFileName(QStringLiteral("Phone"), QStringLiteral("/t/")), QStringLiteral("/t/Phone.mxj"));
    EXPECT_EQ(DeviceTaskFileName(QStringLiteral("Phone.MXJ"), QStringLiteral("/t/")), QStringLiteral("/t/Phone.MXJ"));
    EXPECT_EQ(DeviceTaskFileName(QStringLiteral("/x/a.old"), QStringLiteral("/t/")), QStringLiteral("/x/a.old.mxj"));
    EXPECT_EQ(DeviceTaskFileName(QStringLiteral("sub/../P"), QStringLiteral("/t/")), QStringLiteral("/t/P.mxj"));

    // Options work with one or two dashes and in short form, so "-f" equals "-force" and "--c"
    // sets Close. Of several names the last wins: "/a/b.mxj" gives way to "Other". Unknown options
    // are skipped, and after "--" even "-force" is a task name.
    const struct
    {
        QStringList Args;
        const char *Task;
        bool Force, Close, Dark;
    } cases[] = {
        {{"Phone", "-force", "-close"}, "Phone", true, true, false},
        {{"Phone", "-f"}, "Phone", true, false, false},
        {{"--c", "-d", "/a/b.mxj", "Other"}, "Other", false, true, true},
        {{"-unknown", "Phone"}, "Phone", false, false, false},
        {{"--", "-force"}, "-force", false, false, false},
    };
    for (const auto &c : cases) {
        const TDeviceCommandLine r = ParseDeviceCommandLine(c.Args);
        EXPECT_EQ(r.TaskName, QString::fromLatin1(c.Task)) << c.Args.join(' ').toStdString();
        EXPECT_EQ(r.Force, c.Force) << c.Args.join(' ').toStdString();
        EXPECT_EQ(r.Close, c.Close) << c.Args.join(' ').toStdString();
        EXPECT_EQ(r.Dark, c.Dark) << c.Args.join(' ').toStdString();
    }
}

} // namespace

#include "controls/ListSort.h"
#include "core/sys/WinExecute.h"
#include "platform/DesktopLinks.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(DeviceShortcut, BatteryPictures)
{
    // A level is rounded up to the next quarter: 60 and 75 give "battery-75", 76 already gives
    // "battery-100", and 25 stays at "battery-25". For a source other than the battery the name is
    // empty, whatever the level.
    const struct
    {
        std::uint32_t Source, Level;
        const char *Icon;
    } cases[] = {{PowerSourceBattery, 60, "battery-75"}, {PowerSourceBattery, 76, "battery-100"},
                 {PowerSourceBattery, 75, "battery-75"}, {PowerSourceBattery, 26, "battery-50"},
                 {PowerSourceBattery, 25, "battery-25"}, {PowerSourceExternal, 60, ""}, {2, 90, ""}};
    for (const auto &c : cases)
        EXPECT_EQ(BatteryIconName(c.Source, c.Level), QString::fromLatin1(c.Icon)) << c.Source << " " << c.Level;
}

// The file list's compare under each sort state (the first click on the
// date or size sets the flag: largest first).
TEST(DeviceFileList, OrderOfLinesUnderEachSortState)
{
    // The keys are name, date and size. The small file is also the newer one and the later by
    // name, so ascending order gives 1 for name and date but -1 for size; a compare that used the
    // wrong one of these would show.
    const TFileRowKeys small{QStringLiteral("b.jpg"), 2000, 10};
    const TFileRowKeys large{QStringLiteral("A.jpg"), 1000, 30};
    const TFileRowKeys twin{QStringLiteral("a.JPG"), 1000, 30};
    const struct
    {
        int Tag;
        int SmallFirst; // CompareFileRows(small, large)
    } cases[] = {{fcName, 1}, {fcName | SortInverted, -1}, {fcDate, 1}, {fcDate | SortInverted, -1},
                 {fcSize, -1}, {fcSize | SortInverted, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Tag);
        EXPECT_EQ(CompareFileRows(small, large, c.Tag), c.SmallFirst);
        // Swapping the arguments must flip the sign exactly, which a sort needs for a consistent
        // order.
        EXPECT_EQ(CompareFileRows(large, small, c.Tag), -c.SmallFirst);
        // Equal keys and names that differ in case only: equal.
        EXPECT_EQ(CompareFileRows(large, twin, c.Tag), 0);
    }
    // Equal sizes fall back to the names.
    EXPECT_LT(CompareFileRows({QStringLiteral("a"), 5, 7}, {QStringLiteral("B"), 1, 7}, fcSize), 0);
}

// Names without extension are listed by their marker "<ohne>", shown as
// "<none>"; the dialog's empty entries and shown "<none>" become it.
TEST(DeviceFileList, TheMarkerOfNamesWithoutExtension)
{
    // The rows also fix the clean-up of the list: it is sorted, a leading dot is removed (".gz"
    // becomes "gz"), and duplicates that differ only in case collapse to the first spelling, so
    // "JPG" beats "jpg". Blank, "." and the marker itself merge into one marker. A list with an
    // empty entry is not an empty list: the latter stays empty and has an empty caption.
    const struct
    {
        QStringList Items;
        QStringList Types;
        const char *Caption;
    } cases[] = {
        {{"zip", "jpg"}, {"jpg", "zip"}, "jpg,zip"},
        {{"zip", ""}, {"<ohne>", "zip"}, "<none>,zip"},
        {{"<none>", "JPG", "jpg"}, {"<ohne>", "JPG"}, "<none>,JPG"},
        {{"<ohne>", " ", "."}, {"<ohne>"}, "<none>"},
        {{".gz"}, {"gz"}, "gz"},
        {{}, {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Items.join(QLatin1Char('|')).toStdString());
        const QStringList types = NoCompTypesFromDialog(c.Items);
        EXPECT_EQ(types, c.Types);
        // The caption is made from the converted list, not from the dialog's items, so it shows
        // the sorted and merged types.
        EXPECT_EQ(NoCompTypesCaption(types), QLatin1String(c.Caption));
    }
}

TEST(DeviceShortcut, DesktopEntryStartsTheTaskForced)
{
    QTemporaryDir tmp;
    // The blank in the folder name is deliberate test input: the path must survive quoting in the
    // entry and come back as a single argument below.
    const QString task = tmp.filePath(QStringLiteral("My Tasks/Phone.mxj"));
    const QString program = QStringLiteral("/opt/voskara/Moblorix");
    EXPECT_EQ(DeviceShortcutName(task), QStringLiteral("Vx-Mobl-Phone"));
    ASSERT_EQ(CreateDeviceShortcut(task, tmp.path(), program), 0);
    const QString link = tmp.filePath(QStringLiteral("Vx-Mobl-Phone.lnk"));
    // Callers name the shortcut with ".lnk"; DesktopFileName maps that to the ".desktop" file that
    // is really on disk.
    const QString file = DesktopFileName(link);
    EXPECT_TRUE(file.endsWith(QStringLiteral("/Vx-Mobl-Phone.desktop")));
    // An external validator judges the entry, so the test does not rest only on the program's own
    // reader; exit code 0 means it found no errors.
    const vxtest::TToolRun check = vxtest::RunTool(QStringLiteral("desktop-file-validate"), {file});
    EXPECT_EQ(check.ExitCode, 0) << check.Output.toStdString() << check.Errors.toStdString();
    QString target, args, workDir, description;
    ASSERT_TRUE(QueryShellLink(link, target, args, workDir, description));
    EXPECT_EQ(target, program);
    // Splitting the arguments again checks the quoting: two items must result, the whole task path
    // and "-f", which makes the task run at once instead of only being loaded.
    EXPECT_EQ(SplitCommandLine(args), (QStringList{task, QStringLiteral("-f")}));
    EXPECT_EQ(workDir, tmp.filePath(QStringLiteral("My Tasks")));
    EXPECT_EQ(description, QStringLiteral("Device backup: Phone"));
}

} // namespace
