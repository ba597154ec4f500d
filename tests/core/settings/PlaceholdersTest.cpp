/*
 * Checks how names between percent signs turn into dates, counters, folders, volume names and
 * environment values, and what becomes of names that cannot be expanded. The fixture installs
 * known values for user, folders and clock and an English locale, so each table row has one right
 * answer; a test that needs another day changes Env.Time before it expands. The tables use EXPECT,
 * so a wrong row does not hide the rows after it. The tests at the end do without the fixture:
 * they search or cut text and check the sizes of the name tables.
 */
#include "core/sys/InitProg.h"
#include "core/settings/Placeholders.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

// Replaces the machine's user, folders and clock with known values. For a folder without an entry
// SpecialFolder returns a null string, because QMap::value gives a default value and inserts
// nothing.
class TFixedEnvironment : public TPlaceholderEnvironment
{
public:
    QString UserName() const override { return "alice"; }
    QString ComputerName() const override { return "host1"; }
    QString SpecialFolder(TPlaceholderFolder Folder) const override { return Folders.value(Folder); }
    QDateTime Now() const override { return Time; }

    // This Monday lies in ISO week 1 of 2025 though its calendar year is 2024, so mixing up the
    // two years shows. It is day 365 of a leap year, and 13:05:09 reveals a lost leading zero.
    QDateTime Time{QDate(2024, 12, 30), QTime(13, 5, 9)};
    // AppData is the one entry that ends in a slash: %APPPATH%/Voskarex6 must still come out with
    // a single slash between the parts.
    QMap<TPlaceholderFolder, QString> Folders{
        {TPlaceholderFolder::Documents, "/home/alice/Documents"},
        {TPlaceholderFolder::AppData, "/home/alice/.config/"},
        {TPlaceholderFolder::LocalAppData, "/home/alice/.local/share"},
        {TPlaceholderFolder::Profile, "/home/alice"},
        {TPlaceholderFolder::Desktop, "/home/alice/Desktop"},
        {TPlaceholderFolder::ProgramFiles, "/opt"},
    };
};

class PlaceholdersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Expansion has to read this very object and not a copy, since some tests change Env.Time
        // after it is installed.
        SetPlaceholderEnvironment(&Env);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        qputenv("VX_TEST_VAR", "/data");
        qunsetenv("VX_UNSET_VAR");
        // ProgramW6432 wins over the ProgramFiles entry, so a value inherited from the shell would
        // replace the expected /opt.
        for (const char *v : {"ProgramW6432", "CommonProgramW6432", "ProgramFiles(x86)", "CommonProgramFiles(x86)"})
            qunsetenv(v);
    }
    void TearDown() override
    {
        // Env is destroyed with the fixture, so the installed pointer has to be dropped first.
        SetPlaceholderEnvironment(nullptr);
        QLocale::setDefault(QLocale::system());
    }
    TFixedEnvironment Env;
};

TEST_F(PlaceholdersTest, DateAndTimeNames)
{
    // %wom% is 1 on 30 December because the Thursday of that week is 2 January. Case does not
    // matter in names. Unknown names and a lone percent sign stay, while %volume% and %MODE%
    // vanish.
    const struct {
        const char *Text, *Expected;
    } cases[] = {
        {"%date%", "2024-12-30"},
        {"%DATE%_%Date%", "2024-12-30_2024-12-30"},
        {"%yaw%", "2025-01"}, // ISO week-numbering year
        {"%dow% %ldow%", "Mon Monday"},
        {"%dnw%/%day%/%week%/%dom%/%wom%", "1/365/01/30/1"},
        {"%month%-%lmonth%-%year%", "12-December-2024"},
        {"%user%@%computer%", "alice@host1"},
        {"%username%@%computername%", "alice@host1"},
        {"%time% %hour%:%minute%", "130509 13:05"},
        {"a%volume%b%MODE%c", "abc"},
        {"%v#?%%d#?%x", "x"},
        {"%v#3%", "%v#3%"}, // no counters with Count 0
        {"100% %unknown%", "100% %unknown%"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExpandDatePlaceholders(c.Text, 0), c.Expected) << c.Text;
}

TEST_F(PlaceholdersTest, LocaleNamesLoseTheirDots)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString dow = ExpandDatePlaceholders("%dow%", 0);
    EXPECT_FALSE(dow.contains('.'));
    // The expected text comes from Qt's own locale data, so the check holds whether or not Qt
    // writes the German short name with a dot. Day 1 is Monday, the weekday of the fixture's date.
    EXPECT_EQ(dow, RemoveDots(QLocale().dayName(1, QLocale::ShortFormat)));
    EXPECT_EQ(ExpandDatePlaceholders("%ldow%", 0), "Montag");
}

TEST_F(PlaceholdersTest, WeekOfTheMonth)
{
    // A week belongs to the month that holds its Thursday, and the number works out as (day - 1) /
    // 7 + 1 of that Thursday. For 1 March 2024 that is 28 / 7 + 1 = 5.
    const struct {
        QDate Date;
        const char *Expected;
    } cases[] = {
        {QDate(2024, 12, 26), "4"},
        {QDate(2024, 3, 1), "5"},  // Friday: its week's Thursday is 29 February
        {QDate(2024, 3, 4), "1"},
        {QDate(2024, 8, 1), "1"},  // Thursday
    };
    for (const auto &c : cases) {
        Env.Time = QDateTime(c.Date, QTime(12, 0));
        EXPECT_EQ(ExpandDatePlaceholders("%wom%", 0), c.Expected) << c.Date.toString().toStdString();
    }
}

TEST_F(PlaceholdersTest, YearAndWeek)
{
    // 2 January 2021 is a Saturday; the Thursday of its week is 31 December 2020, hence week 53 of
    // 2020. 1 January 2026 is itself a Thursday and so falls in week 1.
    const struct {
        QDate Date;
        const char *Expected;
    } cases[] = {
        {QDate(2024, 12, 30), "2025-01"},
        {QDate(2021, 1, 2), "2020-53"},
        {QDate(2020, 12, 31), "2020-53"},
        {QDate(2026, 1, 1), "2026-01"},
        {QDate(2024, 6, 15), "2024-24"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FormatYearAndWeek(c.Date), c.Expected);
        Env.Time = QDateTime(c.Date, QTime(0, 0));
        EXPECT_EQ(ExpandDatePlaceholders("%YAW%", 0), c.Expected);
    }
}

TEST_F(PlaceholdersTest, Counters)
{
    // The counter starts again after its limit: counts 1 to 4 give 1, 2, 3, 1.
    for (int count = 1; count <= 4; ++count)
        EXPECT_EQ(ExpandDatePlaceholders("b%v#3%", count), QString("b%1").arg((count - 1) % 3 + 1));

    // A counter with limit n gives (value - 1) % n + 1, padded with zeros to the width of n. Day
    // 365 with limit 100 is 364 % 100 + 1 = 65, written 065. A second counter is replaced too if
    // it is the same text apart from case; with another limit it stays.
    const struct {
        const char *Text;
        int Count;
        const char *Expected;
    } cases[] = {
        {"%d#100%", 1, "065"},     // day 365
        {"%d#7%", 1, "1"},
        {"%w#12%", 1, "01"},       // ISO week 1
        {"%M#12%", 1, "12"},
        {"%d#x%y", 1, "y"},        // not a whole number: removed
        {"%d#%y", 1, "y"},         // no number: removed
        {"%d#0%y", 1, "y"},        // nothing to cycle through
        {"%d#99999999999%y", 1, "y"},
        {"a%d#5", 1, "a%d#5"},     // no closing sign: left alone
        {"%v#3%-%v#5%", 4, "1-%v#5%"}, // only the first counter of a kind
        {"%v#3%_%V#3%", 5, "2_2"},
        {"%v#?%", 2, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExpandDatePlaceholders(c.Text, c.Count), c.Expected) << c.Text;
}

TEST_F(PlaceholdersTest, PathNames)
{
    const struct {
        const char *Text, *Expected;
    } cases[] = {
        {"", ""},
        {"%perspath%/x", "/home/alice/Documents/x"},
        {"%APPPATH%/Voskarex6", "/home/alice/.config/Voskarex6"},
        {"%appdata%|%localappdata%|%userprofile%", "/home/alice/.config|/home/alice/.local/share|/home/alice"},
        {"%profile%/%desktop%", "/home/alice//home/alice/Desktop"},
        {"%progfiles%|%programfiles%|%commonprogramfiles(x86)%", "/opt|/opt|/usr/lib"},
        {"%user%-%username%-%computer%", "alice-alice-host1"},
        {"%favorites%/x", "%favorites%/x"}, // unknown folder: the name stays
        {"/plain/path", "/plain/path"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExpandPathPlaceholders(c.Text), c.Expected) << c.Text;

    // ProgramDir ends in a separator, which the expanded name leaves out.
    EXPECT_EQ(ExpandPathPlaceholders("%progpath%"), ProgramDir.chopped(1));
    qputenv("ProgramW6432", "/usr/local");
    EXPECT_EQ(ExpandPathPlaceholders("%programfiles%"), "/usr/local");
    qunsetenv("ProgramW6432");
}

TEST_F(PlaceholdersTest, VolumeAndEnvironment)
{
    // The volume name must stay a single path component and must not be expanded itself. Slashes,
    // backslashes and percent signs become underscores, and so do both dots of a bare "..", while
    // the newline at the end is dropped.
    const struct {
        const char *Text, *Volume, *Expected;
    } cases[] = {
        {"/b/%volume%/x", "USB", "/b/USB/x"},
        {"/b/%VOLUME%/x", "a/b", "/b/a_b/x"},
        {"/b/%volume%/x", "..", "/b/__/x"},
        {"/b/%volume%/x", "../../etc", "/b/.._.._etc/x"},
        {"/b/%volume%/x", "x\\y\n", "/b/x_y/x"},
        {"/b/%volume%/x", "%evar(VX_TEST_VAR)%", "/b/_evar(VX_TEST_VAR)_/x"},
        {"/b/%volume%/x", "", "/b//x"},
        {"%evar(VX_TEST_VAR)%/x", "", "/data/x"},
        {"%EVAR(VX_TEST_VAR)%/%evar(VX_TEST_VAR)%", "", "/data//data"},
        {"%evar(VX_UNSET_VAR)%/x", "", "%evar(VX_UNSET_VAR)%/x"},
        {"%evar%/%date%", "", "%evar%/2024-12-30"},
        {"50%/%v#2%", "", "50%/2"}, // an unpaired sign ends the scan
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExpandVolumeAndEnvVars(c.Text, c.Volume, 4), c.Expected) << c.Text << " / " << c.Volume;
}

TEST_F(PlaceholdersTest, ReplaceEnvVars)
{
    // An unset variable keeps its name and both signs, so the text after /data in the fourth case
    // comes through unchanged.
    const struct {
        const char *Text, *Expected;
    } cases[] = {
        {"50% off", "50% off"},
        {"%VX_TEST_VAR%/x", "/data/x"},
        {"%VX_UNSET_VAR%/x", "%VX_UNSET_VAR%/x"},
        {"%VX_TEST_VAR%%VX_UNSET_VAR%x%", "/data%VX_UNSET_VAR%x%"},
        {"%%", "%%"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReplaceEnvVars(c.Text), c.Expected) << c.Text;
}

TEST(PlaceholdersPathTest, CutPathAtPlaceholder)
{
    // The cut goes back to the last separator before the first placeholder, so that only whole
    // folder names remain: /b/x%date% gives /b/ and not /b/x.
    const struct {
        const char *Path, *Expected;
    } cases[] = {
        {"/backup/%date%/docs", "/backup/"},
        {"%perspath%/x", ""},
        {"/no/placeholder", "/no/placeholder"},
        {"rel/dir/%yaw%", "rel/dir/"},
        {"/b/x%date%", "/b/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CutPathAtPlaceholder(c.Path), c.Expected) << c.Path;
}

TEST(PlaceholdersPathTest, HasDatePlaceholder)
{
    // User and volume names count as well, folder names such as %perspath% do not. The start of a
    // counter is enough: %d# has neither a number nor a closing sign.
    const struct {
        const char *Text;
        bool Expected;
    } cases[] = {
        {"backup_%date%.zip", true},  {"x%V#3%", true},     {"%username%", true},
        {"%volume%", true},           {"%perspath%/x", false}, {"plain", false},
        {"%d#", true},                {"%user%", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HasDatePlaceholder(c.Text), c.Expected) << c.Text;
}

TEST(PlaceholdersPathTest, Tables)
{
    EXPECT_EQ(DatePlaceholders.size(), 14);
    EXPECT_EQ(TimePlaceholders.size(), 11);
    EXPECT_EQ(PathPlaceholders.size(), 11);
    EXPECT_EQ(EnvPlaceholders.size(), 10);
    EXPECT_EQ(MailPlaceholders.size(), 8);
    // ASSERT ends the test on a wrong size, before index 12 below could run past the end.
    ASSERT_EQ(DevicePlaceholders.size(), 13);
    EXPECT_EQ(DevicePlaceholders[0], "%device%");
    EXPECT_EQ(DevicePlaceholders[12], "%year%");
}

} // namespace
