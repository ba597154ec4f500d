/*
 * Checks how the definition of a scheduled task is built, read and written as XML, through the
 * public methods of TWinTask with its triggers, actions and settings, and through the free
 * functions for times, durations and intervals. A change goes in through a setter and is checked
 * on the object, in the text from XmlText(), or in a second TWinTask read from that text. Masks
 * and day intervals that cannot be used leave the old value in place silently, while malformed XML
 * and a wrong index to GetAction() raise ETaskSchedulerError. Descriptions depend on the default
 * locale, so the fixture sets it around each test.
 */
#include "platform/WinTask.h"

#include "core/text/DateTimeFormat.h"

#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Names and formats of one known locale.
class WinTaskTest : public ::testing::Test
{
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // The default locale belongs to the whole process, so it must not leak into tests that run
    // later. It goes back to the system's locale, not to a default set before SetUp().
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

// Encodes a date and the milliseconds since midnight: 07:30 gives (7 * 60 + 30) * 60 * 1000 =
// 27000000. A date that cannot be encoded is reported but does not end the test, since ASSERT
// macros need a function returning void.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0, int S = 0)
{
    TDateTime t = 0;
    EXPECT_TRUE(EncodeDateTime(QDate(Y, M, D), ((H * 60 + N) * 60 + S) * 1000LL, t));
    return t;
}

QString Text(TDateTime T)
{
    // Minutes are "nn" here, because "mm" is the month.
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", T);
}

TEST_F(WinTaskTest, BoundaryTimesReadAsWrittenWithTheirZoneFlag)
{
    // The clock time is kept as written: "07:30:00+01:00" still reads as 07:30, and only the flag
    // tells that something followed the seconds. The fraction ".5" raises the flag too and is
    // dropped from the time. Text without a valid date gives 0 and a lowered flag.
    const struct { QString In; QString Out; bool Zone; } cases[] = {
        {"2024-03-05T07:30:00", "2024-03-05 07:30:00", false},
        {"2024-03-05T07:30:00Z", "2024-03-05 07:30:00", true},
        {"2024-03-05T07:30:00+01:00", "2024-03-05 07:30:00", true},
        {"2024-03-05T07:30:00.5", "2024-03-05 07:30:00", true},
        {"", "", false},
        {"2024-13-40T99:00:00", "", false},
        {"2024-02-30T00:00:00", "", false},
        {"99999-01-01T00:00:00", "", false},
        {"0000-01-01T00:00:00", "", false},
        {"no time", "", false},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of the expected flag, so a call that leaves it untouched fails.
        bool zone = !c.Zone;
        const TDateTime t = ParseXmlTime(c.In, zone);
        // 0 means "no time" and would otherwise be formatted like a real date, so it is compared
        // as an empty text.
        EXPECT_EQ(t == 0 ? QString() : Text(t), c.Out) << c.In.toStdString();
        EXPECT_EQ(zone, c.Zone) << c.In.toStdString();
    }
    EXPECT_EQ(DateTimeToXmlTime(0, true), "");
    EXPECT_EQ(DateTimeToXmlTime(At(2024, 3, 5, 7, 30), false), "2024-03-05T07:30:00");
    // The offset comes from the zone of the machine running the test, so the pattern takes "Z" or
    // any offset of hours and minutes.
    EXPECT_TRUE(QRegularExpression("^2024-03-05T07:30:00(Z|[+-]\\d\\d:\\d\\d)$")
                    .match(DateTimeToXmlTime(At(2024, 3, 5, 7, 30), true))
                    .hasMatch());
    // Times before the year 2000 count as no time: the last minute of 1999 gives an empty text,
    // the first of 2000 does not.
    EXPECT_EQ(TaskTimeToStr(At(1999, 12, 31, 23, 59)), "");
    EXPECT_FALSE(TaskTimeToStr(At(2000, 1, 1)).isEmpty());
}

TEST_F(WinTaskTest, DurationsKeepEveryPart)
{
    // These pairs hold in both directions. Parts that are zero are left out: 90000 is 86400 + 3600
    // and becomes "P1DT1H", and 172861 is 2 * 86400 + 60 + 1 without hours. Zero seconds is the
    // empty text.
    const std::pair<std::uint32_t, QString> written[] = {
        {3661, "PT1H1M1S"}, {60, "PT1M"},       {86400, "P1D"}, {0, ""},
        {90000, "P1DT1H"},  {93600, "P1DT2H"},  {45, "PT45S"},  {172861, "P2DT1M1S"},
    };
    for (const auto &[secs, text] : written) {
        EXPECT_EQ(SecondsToDuration(secs), text) << secs;
        EXPECT_EQ(DurationToSeconds(text), secs) << text.toStdString();
    }
    // Checked for reading only. Parts must come in falling order, with the time parts behind "T"
    // and a number before each unit, while lower case is accepted. 50000 days are 4320000000
    // seconds, more than 32 bits hold, and give 0 instead of a wrapped value. A result of 0
    // therefore does not tell "PT0S" from a malformed text.
    const std::pair<QString, std::uint32_t> read[] = {
        {"PT1H30M", 5400}, {"P2D", 172800}, {"PT0S", 0},     {"1H", 0},       {"P1DT2H", 93600},
        {"P", 0},          {"PTH", 0},      {"P-1D", 0},     {"pt5m", 300},   {"PT1M1H", 0},
        {"P1D1H", 0},      {"PT", 0},       {"P1DT", 0},     {"", 0},         {"PT99999999999S", 0},
        {"P50000D", 0},    {"PT1H30", 0},   {"P1DT1H1M1S", 90061},
    };
    for (const auto &[text, secs] : read)
        EXPECT_EQ(DurationToSeconds(text), secs) << text.toStdString();
}

TEST_F(WinTaskTest, IntervalTextsCountTheLargestUnit)
{
    // Only whole counts of the largest unit that fits are named and the rest is dropped: 5400
    // seconds are one hour and a half but read "every hour". A count of one loses its number.
    const std::pair<std::uint32_t, QString> cases[] = {
        {5400, "every hour"},   {300, "every 5 minutes"}, {1, "every second"},  {7200, "every 2 hours"},
        {60, "every minute"},   {59, "every 59 seconds"}, {86400, "every day"}, {259200, "every 3 days"},
    };
    for (const auto &[secs, text] : cases)
        EXPECT_EQ(IntervalToStr(secs), text) << secs;
}

TEST_F(WinTaskTest, TriggerDescriptions)
{
    TWinTask task;
    const TDateTime start = At(2026, 3, 2, 8, 30);
    // Taken from the same default locale that the descriptions use, so the expected texts follow
    // its short date format.
    const QString day = QLocale().toString(QDate(2026, 3, 2), QLocale::ShortFormat);

    TWinTaskTrigger *daily = task.NewTrigger(ttDaily);
    daily->SetStartTime(start);
    daily->SetInterval(3600);
    daily->SetDuration(43200);
    EXPECT_EQ(daily->TriggerString(), "At 08:30 every day");
    // With an interval of one day the text above leaves the repetition out; with two days it is
    // appended. The duration of 43200 seconds shows as 12 hours.
    daily->SetDaysInterval(2);
    EXPECT_EQ(daily->TriggerString(),
              "At 08:30 every 2 days - After triggered, repeat every hour for a duration of 12 hours");
    // A duration of 0 means that the repetition has no end, not that there is none.
    daily->SetDuration(0);
    EXPECT_EQ(daily->TriggerString(), "At 08:30 every 2 days - After triggered, repeat every hour indefinitely");

    TWinTaskTrigger *weekly = task.NewTrigger(ttWeekly);
    weekly->SetStartTime(start);
    // Monday is bit 1 and Friday bit 5, so 0x02 + 0x20 = 0x22.
    weekly->SetDaysOfWeek(0x22); // Monday, Friday
    EXPECT_EQ(weekly->TriggerString(), "At 08:30 every Monday, Friday of every week, starting " + day);
    weekly->SetWeeksInterval(3);
    EXPECT_EQ(weekly->TriggerString(), "At 08:30 every Monday, Friday of every 3 weeks, starting " + day);

    TWinTaskTrigger *monthly = task.NewTrigger(ttMonthly);
    monthly->SetStartTime(start);
    // Bit n stands for day n + 1: 0x4001 has bits 0 and 14, so days 1 and 15. The months below
    // count alike, 0x41 being bits 0 and 6 for January and July.
    monthly->SetDaysOfMonth(0x4001 | LastDayOfMonthBit);
    monthly->SetMonthsOfYear(0x41);
    EXPECT_EQ(monthly->TriggerString(), "At 08:30 on 1, 15, Last of January, July, starting " + day);

    TWinTaskTrigger *dow = task.NewTrigger(ttMonthlyDow);
    dow->SetStartTime(start);
    dow->SetWeeksOfMonth(1 | LastWeekOfMonthBit);
    dow->SetDaysOfWeek(2);
    dow->SetMonthsOfYear(AllMonths);
    EXPECT_TRUE(dow->TriggerString().startsWith("Runs on the First, Last Monday, each January, February, "));

    TWinTaskTrigger *logon = task.NewTrigger(ttLogon);
    // A start time of 0 takes the boundary away. The text then has no "starting at" part, and the
    // XML must not keep an empty element in its place.
    logon->SetStartTime(0);
    EXPECT_EQ(logon->TriggerString(), "At logon of any user");
    EXPECT_FALSE(task.XmlText().contains("<StartBoundary/>"));
    logon->SetLogonUserId("anna");
    logon->SetStartTime(start);
    EXPECT_EQ(logon->TriggerString(), "At logon of anna, starting at 08:30 on " + day);

    // The same start time is set on all of these, but the idle and registration texts do not
    // mention it.
    const std::pair<TWinTaskTriggerType, QString> plain[] = {
        {ttTime, "At 08:30 on " + day},
        {ttIdle, "When computer is idle"},
        {ttRegistration, "When task is created or modified"},
        {ttBoot, "At system startup, starting at 08:30 on " + day},
        {ttEvent, "On an event, starting at 08:30 on " + day},
    };
    for (const auto &[type, text] : plain) {
        TWinTaskTrigger *t = task.NewTrigger(type);
        t->SetStartTime(start);
        EXPECT_EQ(t->TriggerString(), text);
    }
    EXPECT_EQ(task.GetTrigger(0)->TriggerTypeAsString(), "Daily");
    // The pointer from NewTrigger() is used here after further triggers were added, so growing the
    // list must not move the triggers.
    EXPECT_EQ(dow->TriggerTypeAsString(), "Monthly");
}

TEST_F(WinTaskTest, MasksOutsideTheirRangeOrTypeChangeNothing)
{
    TWinTask task;
    TWinTaskTrigger *weekly = task.NewTrigger(ttWeekly);
    weekly->SetDaysOfWeek(0x22);
    // Seven days fill bits 0 to 6. 128 lies above them, 0 would leave no day, and -1 has bits set
    // outside the range.
    for (int bad : {0, 128, -1})
        weekly->SetDaysOfWeek(bad);
    EXPECT_EQ(weekly->DaysOfWeek(), 0x22);
    // These values do not belong to a weekly trigger. Their setters do nothing, without an error,
    // and the getters answer 0.
    weekly->SetDaysOfMonth(5);
    weekly->SetMonthsOfYear(3);
    weekly->SetDelay(60);
    EXPECT_EQ(weekly->DaysOfMonth(), 0u);
    EXPECT_EQ(weekly->MonthsOfYear(), 0);
    EXPECT_EQ(weekly->Delay(), 0u);
    EXPECT_EQ(weekly->DaysInterval(), 0);

    // The last day is kept beside the days and read back as bit 31.
    TWinTaskTrigger *monthly = task.NewTrigger(ttMonthly);
    monthly->SetDaysOfMonth(1u | LastDayOfMonthBit);
    EXPECT_EQ(monthly->DaysOfMonth(), 1u | LastDayOfMonthBit);
    EXPECT_TRUE(monthly->RunOnLastDayOfMonth());
    EXPECT_TRUE(task.XmlText().contains("<Day>Last</Day>"));
    // Clears only the last day; day 1, set in the same mask, stays.
    monthly->SetRunOnLastDayOfMonth(false);
    EXPECT_EQ(monthly->DaysOfMonth(), 1u);
    monthly->SetDaysOfMonth(0);
    EXPECT_EQ(monthly->DaysOfMonth(), 1u);
    // Twelve months fill bits 0 to 11, so 4096 is one bit too high. Both calls are ignored, and
    // the months stay at the 0 they had from the start.
    monthly->SetMonthsOfYear(4096);
    monthly->SetMonthsOfYear(0);
    EXPECT_EQ(monthly->MonthsOfYear(), 0);

    TWinTaskTrigger *dow = task.NewTrigger(ttMonthlyDow);
    dow->SetWeeksOfMonth(2);
    // The separate setter adds its bit to the weeks already chosen instead of replacing them. The
    // two masks refused below leave both in place.
    dow->SetRunOnLastWeekOfMonth(true);
    EXPECT_EQ(dow->WeeksOfMonth(), 2 | LastWeekOfMonthBit);
    dow->SetWeeksOfMonth(32);
    dow->SetWeeksOfMonth(0);
    EXPECT_EQ(dow->WeeksOfMonth(), 2 | LastWeekOfMonthBit);

    TWinTaskTrigger *daily = task.NewTrigger(ttDaily);
    EXPECT_EQ(daily->DaysInterval(), 1);
    daily->SetDaysInterval(0);
    daily->SetDaysInterval(-2);
    EXPECT_EQ(daily->DaysInterval(), 1);
}

TEST_F(WinTaskTest, ActionsAreFoundAndRemovedInTheText)
{
    TWinTask task;
    task.NewAction(taExec)->SetPath("/usr/bin/other");
    TWinTaskAction *mail = task.NewAction(taMail);
    task.NewAction(taExec)->SetPath("\"/opt/My Apps/Voskarex\"");
    // The action added last is the selected one.
    EXPECT_EQ(task.SelectedAction(), 2);
    EXPECT_EQ(task.GetAction(2)->Path(), "/opt/My Apps/Voskarex");
    // The name is compared without regard to case and without the folder. The search has to pass
    // the mail action at index 1, whose Path() raises, and must not move the selection.
    EXPECT_EQ(task.IndexOfApp("voskarex"), 2);
    EXPECT_EQ(task.SelectedAction(), 2);
    EXPECT_EQ(task.IndexOfApp(""), -1);
    EXPECT_EQ(task.IndexOfApp("nothing"), -1);
    // The search begins at the given index: from 1 it passes the mail action and finds 2, and from
    // 3, past the end, it finds nothing.
    EXPECT_EQ(task.IndexOfNextExecAction(1), 2);
    EXPECT_EQ(task.IndexOfNextExecAction(3), -1);
    EXPECT_THROW(mail->Path(), ETaskSchedulerError);
    EXPECT_EQ(mail->ActionTypeAsString(), "Send an email");

    // Removing the first of two actions removes it from the text too.
    ASSERT_TRUE(task.DeleteAction(0));
    // The mail action has moved up to index 0, so this call removes it and leaves the quoted
    // program.
    ASSERT_TRUE(task.DeleteAction(0));
    // An index out of range counts as success and removes nothing, unlike GetAction(), which
    // raises.
    EXPECT_TRUE(task.DeleteAction(5));
    ASSERT_EQ(task.ActionCount(), 1);
    const TWinTask copy(task.XmlText());
    ASSERT_EQ(copy.ActionCount(), 1);
    EXPECT_EQ(copy.GetAction(0)->Path(), "/opt/My Apps/Voskarex");
    EXPECT_THROW(copy.GetAction(1), ETaskSchedulerError);

    // In "a""b" c the doubled quote stands for one quote, the single one after b ends the path,
    // and the rest is dropped, which leaves a"b.
    const std::pair<QString, QString> paths[] = {
        {"/opt/x", "/opt/x"}, {"\"/opt/x\"", "/opt/x"}, {"\"a\"\"b\" c", "a\"b"}, {"\"\"x\"", "\"x"}, {"\"\"", ""},
    };
    TWinTaskAction *a = task.GetAction(0);
    for (const auto &[written, read] : paths) {
        a->SetPath(written);
        EXPECT_EQ(a->Path(), read) << written.toStdString();
    }
}

TEST_F(WinTaskTest, DeleteTriggerOutOfRangeChangesNothing)
{
    TWinTask task;
    task.NewTrigger(ttDaily);
    task.NewTrigger(ttBoot);
    // Comparing the whole text also catches a change that the count would not show.
    const QString before = task.XmlText();
    EXPECT_TRUE(task.DeleteTrigger(5));
    EXPECT_TRUE(task.DeleteTrigger(-1));
    EXPECT_EQ(task.TriggerCount(), 2);
    EXPECT_EQ(task.XmlText(), before);
    EXPECT_TRUE(task.DeleteTrigger(0));
    EXPECT_EQ(TWinTask(task.XmlText()).GetTrigger(0)->TriggerType(), ttBoot);
    EXPECT_THROW(task.NewTrigger(ttCustom), ETaskSchedulerError);
}

TEST_F(WinTaskTest, SettingsConversions)
{
    TWinTask task;
    TWinTaskSettings &s = task.Settings();
    EXPECT_EQ(s.DeleteExpiredTaskAfter(), -1);
    // -1 means that the task is not deleted and 0 that it is deleted at once. The 0 has to be
    // written as "PT0S", because the general conversion turns 0 seconds into an empty text.
    s.SetDeleteExpiredTaskAfter(0);
    EXPECT_TRUE(task.XmlText().contains("<DeleteExpiredTaskAfter>PT0S</DeleteExpiredTaskAfter>"));
    EXPECT_EQ(s.DeleteExpiredTaskAfter(), 0);
    s.SetDeleteExpiredTaskAfter(-1);
    EXPECT_EQ(s.DeleteExpiredTaskAfter(), -1);
    EXPECT_EQ(s.ExecutionTimeLimit(), 72u);
    // The task's limit is counted in hours, unlike the limit of a trigger, which is in seconds: 36
    // hours are one day and 12 hours.
    s.SetExecutionTimeLimit(36);
    EXPECT_TRUE(task.XmlText().contains("<ExecutionTimeLimit>P1DT12H</ExecutionTimeLimit>"));
    EXPECT_EQ(s.ExecutionTimeLimit(), 36u);
    s.SetRestartInterval(90);
    EXPECT_EQ(s.RestartInterval(), 90u);
    EXPECT_EQ(s.MultipleInstances(), miIgnoreNew);
    EXPECT_EQ(s.Compatibility(), tcWin10);
    EXPECT_EQ(task.CompatibilityAsString(), "Windows 10");

    // In the service's numbers 0 is the most urgent and 10 the least. Several share one priority,
    // and 11, outside the range, falls back to normal.
    const std::pair<int, TThreadPriority> read[] = {
        {0, tpTimeCritical}, {1, tpHighest}, {2, tpHigher}, {3, tpHigher}, {4, tpNormal}, {7, tpLower},
        {8, tpLower},        {9, tpLowest},  {10, tpIdle},  {11, tpNormal},
    };
    for (const auto &[value, priority] : read)
        EXPECT_EQ(PriorityFromService(value), priority) << value;
    // Though several numbers read as one priority, the number written for a priority must read
    // back as that same one.
    for (int p = tpIdle; p <= tpTimeCritical; ++p) {
        s.SetPriority(TThreadPriority(p));
        EXPECT_EQ(s.Priority(), p);
    }
}

// A definition as another program writes it, with elements the model does
// not know.
const char *const ForeignXml = R"(<?xml version="1.0" encoding="UTF-16"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <RegistrationInfo>
    <Date>2026-03-01T08:00:00</Date>
    <Author>anna</Author>
    <URI>\Voskara\Backup</URI>
  </RegistrationInfo>
  <Triggers>
    <CalendarTrigger id="t1">
      <StartBoundary>2026-03-01T08:00:00</StartBoundary>
      <Enabled>true</Enabled>
      <ScheduleByDay>
        <DaysInterval>3</DaysInterval>
      </ScheduleByDay>
    </CalendarTrigger>
    <SessionStateChangeTrigger>
      <StateChange>SessionLock</StateChange>
    </SessionStateChangeTrigger>
  </Triggers>
  <Settings>
    <NetworkSettings>
      <Name>office</Name>
    </NetworkSettings>
    <UseUnifiedSchedulingEngine>true</UseUnifiedSchedulingEngine>
  </Settings>
  <Actions Context="Author">
    <Exec>
      <Command>/opt/vx/Voskarex</Command>
      <Arguments> -force  "a b" </Arguments>
    </Exec>
  </Actions>
</Task>
)";

TEST_F(WinTaskTest, XmlRoundTripsKeepUnknownElements)
{
    // The XML declaration names UTF-16, but the text arrives as an already decoded QString and
    // must be read regardless.
    TWinTask task{QString::fromUtf8(ForeignXml)};
    ASSERT_EQ(task.TriggerCount(), 2);
    EXPECT_EQ(task.GetTrigger(0)->DaysInterval(), 3);
    EXPECT_EQ(task.GetTrigger(0)->Id(), "t1");
    EXPECT_EQ(task.GetTrigger(1)->TriggerType(), ttSessionStateChange);
    // Blanks at the ends and the doubled blank inside belong to the arguments and must not be
    // trimmed.
    EXPECT_EQ(task.GetAction(0)->Arguments(), " -force  \"a b\" ");
    EXPECT_EQ(task.Author(), "anna");
    EXPECT_EQ(task.Settings().Compatibility(), tcVista);
    // The two changes make the writer add elements to a foreign definition, so the loop below
    // checks new and unknown elements side by side.
    task.Settings().SetWakeToRun(true);
    task.GetTrigger(0)->SetRandomDelay(600);
    const QString text = task.XmlText();
    for (const char *kept : {"<NetworkSettings>", "<Name>office</Name>", "<UseUnifiedSchedulingEngine>true",
                             "<URI>\\Voskara\\Backup</URI>", "<StateChange>SessionLock</StateChange>",
                             "<WakeToRun>true</WakeToRun>", "<RandomDelay>PT10M</RandomDelay>"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(kept))) << kept;
    EXPECT_EQ(TWinTask(text).XmlText(), text);

    // Every kind of trigger, with all it holds, reads back to the same text.
    TWinTask all;
    all.SetDescription("Nightly <backup> & \"more\"");
    all.SetUserId("anna");
    all.SetLogonType(ltToken);
    all.SetHighestRunLevel(true);
    // The order matters, as indexes 4 and 5 are read below as ttMonthly and ttMonthlyDow. Every
    // setter is called on every kind; those that do not fit the kind are ignored.
    for (TWinTaskTriggerType type : {ttEvent, ttTime, ttDaily, ttWeekly, ttMonthly, ttMonthlyDow, ttIdle,
                                     ttRegistration, ttBoot, ttLogon, ttSessionStateChange}) {
        TWinTaskTrigger *t = all.NewTrigger(type);
        t->SetStartTime(At(2026, 3, 3, 8, 30));
        t->SetEndTime(At(2027, 1, 1));
        t->SetInterval(7200);
        t->SetDuration(21600);
        t->SetStopAtDurationEnd(true);
        t->SetExecutionTimeLimit(5400);
        t->SetDelay(30);
        t->SetRandomDelay(60);
        t->SetDaysOfWeek(0x22);
        t->SetWeeksInterval(2);
        t->SetDaysOfMonth(0x4001 | LastDayOfMonthBit);
        t->SetMonthsOfYear(0x41);
        t->SetWeeksOfMonth(0x11);
        t->SetSubscription("<QueryList/>");
    }
    TWinTaskAction *a = all.NewAction(taExec);
    a->SetPath("/opt/My Apps/Voskarex");
    a->SetArguments("-force \"Büro täglich\" 100%");
    a->SetWorkingDirectory("/home/anna/with blank");
    const QString written = all.XmlText();
    const TWinTask back(written);
    EXPECT_EQ(back.XmlText(), written);
    ASSERT_EQ(back.TriggerCount(), 11);
    for (int i = 0; i < back.TriggerCount(); ++i) {
        const TWinTaskTrigger *t = back.GetTrigger(i);
        EXPECT_EQ(t->TriggerType(), all.GetTrigger(i)->TriggerType());
        EXPECT_EQ(t->TriggerString(), all.GetTrigger(i)->TriggerString());
        EXPECT_EQ(t->Duration(), 21600u);
    }
    EXPECT_EQ(back.GetTrigger(4)->DaysOfMonth(), 0x4001 | LastDayOfMonthBit);
    EXPECT_EQ(back.GetTrigger(5)->WeeksOfMonth(), 0x11);
    EXPECT_EQ(back.Description(), "Nightly <backup> & \"more\"");
    EXPECT_EQ(back.LogonType(), ltToken);
    EXPECT_TRUE(back.HighestRunLevel());
}

// Text between elements (stray, or around the children of a mixed element)
// keeps its words; what is written reads back to the same text, however
// often, instead of growing by the layout on every pass.
TEST_F(WinTaskTest, TextBetweenElementsWritesBackTheSame)
{
    const char *inputs[] = {
        "<Task><Triggers>stray<BootTrigger/></Triggers></Task>",
        "<Task><Triggers>\n  <BootTrigger/>\n  tail words\n</Triggers></Task>",
        "<Task>a<Triggers> b <BootTrigger> c <Enabled>true</Enabled> d </BootTrigger> e </Triggers> f</Task>",
    };
    for (const char *input : inputs) {
        // The first write may lay the text out differently from the input. From then on, reading
        // and writing must change nothing.
        const QString once = TWinTask(QString::fromUtf8(input)).XmlText();
        const QString twice = TWinTask(once).XmlText();
        EXPECT_EQ(twice, once) << input;
        EXPECT_EQ(TWinTask(twice).XmlText(), once) << input;
        EXPECT_EQ(TWinTask(once).TriggerCount(), 1) << input;
    }
    // Dropping the stray words would also give a stable text, so their presence is checked
    // separately.
    EXPECT_TRUE(TWinTask(QString::fromUtf8(inputs[0])).XmlText().contains("stray"));
}

TEST_F(WinTaskTest, MalformedXmlRaisesWithItsLine)
{
    const struct { const char *Text; const char *Expected; } cases[] = {
        {"<Task>\n  <Triggers>\n  </Actions>\n</Task>", "line 3"},
        {"<Task>\n<Triggers>", "line 2"},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE Task [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<Task>&x;</Task>",
         "line 2"},
        {"<Task>&x;</Task>", "line 1"},
        {"<Task>\n<a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a>"
         "<a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a>",
         "line 2"},
        {"", ""},
    };
    for (const auto &c : cases) {
        try {
            TWinTask task{QString::fromUtf8(c.Text)};
            ADD_FAILURE() << "read: " << c.Text;
        } catch (const ETaskSchedulerError &e) {
            EXPECT_EQ(e.Result(), SCHED_E_MALFORMEDXML);
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Expected))) << e.Message().toStdString();
        }
    }
    // Well-formed XML with another root element is refused as well.
    EXPECT_THROW(TWinTask("<Other/>"), ETaskSchedulerError);
    // A failed read keeps the definition that was there.
    TWinTask task;
    task.NewTrigger(ttBoot);
    EXPECT_THROW(task.SetXmlText("<Task>"), ETaskSchedulerError);
    EXPECT_EQ(task.TriggerCount(), 1);
}

} // namespace
