/*
 * Holds the settings and run state of one automatic task, moves both between memory and an ini
 * section, and words the schedule for display. LoadFromIni reads the settings first, since
 * ReadRunState needs StepMode to unpack the cycle. Loading and both saves keep the run state as
 * text in FStoredRunState; TakeNewerRunState compares with it to tell a change made in memory from
 * one made in the file. Dates are stored as day numbers and times as milliseconds, followed by a
 * readable comment.
 */
#include "schedule/AutoTask.h"

#include "core/text/DateTimeFormat.h"
#include "core/text/EnumSet.h"
#include "core/text/ExtSysUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "schedule/AutoCycle.h"
#include "schedule/ScheduleClock.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr qint64 MSecsPerDay = 86400000;
constexpr int FirstValidDay = 693596; // 1900-01-01

QString Key(const char *Name)
{
    return QString::fromLatin1(Name);
}

qint64 ReadNumber(const TMemIniFile &Ini, const QString &Sekt, const char *Ident, qint64 Default)
{
    // Read as text, because WriteRunState puts a comment behind the number, as in "28800000 ;
    // 08:00:00".
    return GetFirstItemInt(Ini.ReadString(Sekt, Key(Ident), QString()), QLatin1Char(';'), Default);
}

// A time of day in milliseconds; one outside a day is the key's default,
// so one bad value cannot stop the settings from loading.
qint64 ReadMSecs(const TMemIniFile &Ini, const QString &Sekt, const char *Ident, qint64 Default)
{
    const qint64 MSecs = ReadNumber(Ini, Sekt, Ident, Default);
    return MSecs < 0 || MSecs >= MSecsPerDay ? Default : MSecs;
}

// Day number and milliseconds to a date-time value.
TDateTime FromDayAndMSecs(qint64 Day, qint64 MSecs)
{
    return static_cast<TDateTime>(Day - IniDayNumberDelta) + static_cast<TDateTime>(MSecs) / MSecsPerDay;
}

QString LongDayName(int Day)
{
    return QLocale().dayName(Day, QLocale::LongFormat);
}

qint64 MSecsOfDay(TDateTime Value)
{
    // Rounding can reach a full 86400000 just before midnight. The last millisecond is taken then,
    // since ReadMSecs would replace a full day by its default.
    const qint64 MSecs = std::llround((Value - std::floor(Value)) * MSecsPerDay);
    return MSecs >= MSecsPerDay ? MSecsPerDay - 1 : MSecs;
}

QString TimeComment(TDateTime Value)
{
    return Value > 0 ? QStringLiteral(" ; ") + FormatDateTime(QStringLiteral("hh:nn:ss"), Value) : QString();
}

// A packed pair "high x 1000 + low": the thousands split off only above
// 1000; reduced modulo 1000 first unless the steps are days.
void SplitCycle(qint64 Value, int StepMode, int &High, int &Low)
{
    // With day steps 4014 splits into 4 and 14; with other steps only the 14 is left and High is
    // 0.
    if (StepMode != 1)
        Value %= 1000;
    High = Value > 1000 ? static_cast<int>(Value / 1000) : 0;
    Low = Value > 1000 ? static_cast<int>(Value % 1000) : static_cast<int>(Value);
}

} // namespace

TAutoTask::TAutoTask(const QString &AName) : TaskName(RemoveExtension(QFileInfo(AName).fileName())), TaskPath(AName)
{
    // Reset leaves the name and path set above alone.
    Reset();
}

void TAutoTask::Reset()
{
    BuProcess = asNone;
    ThPr = tpNormal;
    AutoEnd = iaDelay;
    ErrStatus = 0;
    SchedProps = TSchedule{};
    // 1000 marks a cycle without a last step; GetCycleStep and MissedFullStep test for it.
    SchedProps.LastZyk = 1000;
    SchedProps.AktZyk = 1;
    SchedProps.NumZyk = 1;
    // 127 sets the bits of all seven weekdays, Monday in bit 0.
    WeekDay = 127;
    RunIfMissed = true;
    LastTime = 0;
    // A third of a day is 08:00, the time ReadRunState also takes when BackupTime is missing.
    NextTime = 1.0 / 3;
}

void TAutoTask::LoadFromIni(const TMemIniFile &IniFile, const QString &Sekt)
{
    const QString Caption = IniFile.ReadString(Sekt, Key("Caption"), TaskName);
    // An empty caption keeps the name the task already has.
    if (!Caption.isEmpty())
        TaskName = Caption;
    BuProcess = EnumFromOrdinal(IniFile.ReadInteger(Sekt, Key("Mode"), 0), asByRequest, asNone);
    AutoEnd = EnumFromOrdinal(IniFile.ReadInteger(Sekt, Key("AutoEnd"), 1), iaNone, iaDelay);
    ThPr = IniFile.ReadInteger(Sekt, Key("Priority"), tpNormal);
    if (ThPr < tpIdle || ThPr > tpTimeCritical)
        ThPr = tpNormal;
    if (IniFile.ValueExists(Sekt, Key("WeekDay"))) {
        const unsigned Value = static_cast<unsigned>(IniFile.ReadInteger(Sekt, Key("WeekDay"), 127));
        // Bit 8 carries RunIfMissed. Bit 9, which SaveToIni sets, makes the mask count for
        // asDailyAt as well, so BuProcess has to be read before this. 543 is Monday to Friday
        // without catch-up; a plain 31 with asDailyAt becomes 127.
        RunIfMissed = (Value & 0x100) != 0;
        WeekDay = (Value & 0x200) != 0 || BuProcess != asDailyAt ? Value & 0xFF : 127;
    } else {
        WeekDay = 127;
        // Without the key a missed start is not caught up, unlike after Reset.
        RunIfMissed = false;
    }

    TSchedule &S = SchedProps;
    S.StepMode = IniFile.ReadInteger(Sekt, Key("StepMode"), 0);
    // StepMode must be set by now, as it decides how the pair is split.
    SplitCycle(IniFile.ReadInteger(Sekt, Key("Cycles"), 1), S.StepMode, S.FullZyk, S.NumZyk);
    S.SchedMode = EnumFromOrdinal(IniFile.ReadInteger(Sekt, Key("SchedMode"), 0), TSchedMode::smIncr2,
                                  TSchedMode::smNormal);
    ReadRunState(IniFile, Sekt);
    // Built from the parsed fields rather than the raw text, so a default or a corrected value
    // does not look like a change later.
    FStoredRunState = RunStateText();
}

void TAutoTask::ReadRunState(const TMemIniFile &IniFile, const QString &Sekt)
{
    ErrStatus = IniFile.ReadInteger(Sekt, Key("ErrorStatus"), 0);
    const TDateTime Today = ScheduleToday();
    const qint64 LastDay = ReadNumber(IniFile, Sekt, "LastDate", 0);
    LastTime = LastDay < FirstValidDay ? 0 : FromDayAndMSecs(LastDay, ReadMSecs(IniFile, Sekt, "LastTime", 0));
    // A last run this far ahead, as after the clock was set back, could keep GetCycleStep at not
    // due until that day has passed; it counts as no run.
    if (Today + 1 < LastTime)
        LastTime = 0;

    const qint64 TodayNumber = static_cast<qint64>(Today) + IniDayNumberDelta;
    const qint64 NextDay = ReadNumber(IniFile, Sekt, "BackupDate", TodayNumber);
    const qint64 NextMSecs = ReadMSecs(IniFile, Sekt, "BackupTime", 28800000);
    // An invalid day becomes today, but the stored time of day is kept.
    NextTime = FromDayAndMSecs(NextDay < FirstValidDay ? TodayNumber : NextDay, NextMSecs);

    TSchedule &S = SchedProps;
    SplitCycle(IniFile.ReadInteger(Sekt, Key("ActCycle"), 1), S.StepMode, S.WeekZyk, S.AktZyk);
    S.LastZyk = IniFile.ReadInteger(Sekt, Key("LastCycle"), 1000);
}

// Sends the fields through the writer used for the file, so two states can be compared line by
// line. The result is ErrorStatus followed by the six keys in the order WriteRunState writes them;
// Groups in TakeNewerRunState depends on these positions.
QStringList TAutoTask::RunStateText() const
{
    TMemIniFile scratch{QString()};
    scratch.WriteInteger(QStringLiteral("S"), Key("ErrorStatus"), ErrStatus);
    WriteRunState(scratch, QStringLiteral("S"));
    return scratch.ReadSectionValues(QStringLiteral("S"));
}

// Merges group by group: what changed in memory since the last load or save stays, the rest comes
// from the file where the key exists. It has to run before SaveToIni, which erases the section and
// the newer values with it. Nothing happens for a task without a path, without a stored copy to
// compare with, or whose section now names another path.
void TAutoTask::TakeNewerRunState(const TMemIniFile &IniFile, const QString &Sekt)
{
    const QStringList mine = RunStateText();
    if (TaskPath.isEmpty() || mine.size() != FStoredRunState.size()
        || IniFile.ReadString(Sekt, Key("Name"), QString()) != TaskPath)
        return;
    // Lines of RunStateText that change together: the exit code, the cycle
    // step, the last and the next time.
    static const std::pair<int, int> Groups[] = {{0, 1}, {1, 3}, {3, 5}, {5, 7}};
    const QString merged = QStringLiteral("S");
    TMemIniFile state{QString()};
    for (const auto &[from, to] : Groups) {
        // If only the next start was moved here while the file got a new cycle step, the step
        // comes from the file and BackupDate and BackupTime stay. A date and its time are judged
        // together, as a mix would give a moment neither side had.
        const bool changedHere = mine.mid(from, to - from) != FStoredRunState.mid(from, to - from);
        for (int k = from; k < to && k < mine.size(); ++k) {
            const QString name = mine[k].section(QLatin1Char('='), 0, 0);
            const bool stored = !changedHere && IniFile.ValueExists(Sekt, name);
            state.WriteString(merged, name,
                              stored ? IniFile.ReadString(Sekt, name, QString()) : mine[k].section(QLatin1Char('='), 1));
        }
    }
    // Parsing the merged text applies the same range checks as loading, and cuts off the comments
    // copied along with the values.
    ReadRunState(state, merged);
}

void TAutoTask::WriteRunState(TMemIniFile &IniFile, const QString &Sekt) const
{
    const TSchedule &S = SchedProps;
    // Week 1 with step 3 is written as 1003.
    IniFile.WriteInteger(Sekt, Key("ActCycle"), S.WeekZyk * 1000 + S.AktZyk);
    IniFile.WriteInteger(Sekt, Key("LastCycle"), S.LastZyk);
    // No last run is written as day 0, which lies below FirstValidDay and so is read back as no
    // run.
    const qint64 LastDay = LastTime < 1 ? 0 : static_cast<qint64>(std::floor(LastTime)) + IniDayNumberDelta;
    IniFile.WriteString(Sekt, Key("LastDate"), QString::number(LastDay) + DateToIniComment(LastTime));
    IniFile.WriteString(Sekt, Key("LastTime"),
                        QString::number(LastTime > 0 ? MSecsOfDay(LastTime) : 0) + TimeComment(LastTime));
    const qint64 NextDay = static_cast<qint64>(std::floor(NextTime)) + IniDayNumberDelta;
    IniFile.WriteString(Sekt, Key("BackupDate"), QString::number(NextDay) + DateToIniComment(NextTime));
    qint64 NextMSecs = MSecsOfDay(NextTime);
    // A start within the first second of a day is stored as midnight.
    if (NextMSecs < 1000)
        NextMSecs = 0;
    IniFile.WriteString(Sekt, Key("BackupTime"), QString::number(NextMSecs) + TimeComment(NextTime));
}

void TAutoTask::SaveToIni(TUnicodeIniFile &IniFile, const QString &Sekt)
{
    // A task without a path is written as an empty slot, with default settings and no name.
    if (TaskPath.isEmpty()) {
        Reset();
        TaskName.clear();
    }
    IniFile.EraseSectionValues(Sekt);
    const TSchedule &S = SchedProps;
    IniFile.WriteString(Sekt, Key("Name"), TaskPath);
    IniFile.WriteString(Sekt, Key("Caption"), TaskName);
    IniFile.WriteInteger(Sekt, Key("Mode"), BuProcess);
    IniFile.WriteInteger(Sekt, Key("AutoEnd"), AutoEnd);
    IniFile.WriteInteger(Sekt, Key("Priority"), ThPr);
    IniFile.WriteInteger(Sekt, Key("ErrorStatus"), ErrStatus);
    IniFile.WriteInteger(Sekt, Key("StepMode"), S.StepMode);
    // FullZyk counts from 0 for Monday: full on Friday in a cycle of 14 steps is 4014.
    IniFile.WriteInteger(Sekt, Key("Cycles"), S.FullZyk * 1000 + S.NumZyk);
    IniFile.WriteInteger(Sekt, Key("ActCycle"), 0); // placed here, value below
    IniFile.WriteInteger(Sekt, Key("SchedMode"), static_cast<int>(S.SchedMode));
    IniFile.WriteInteger(Sekt, Key("LastCycle"), 0);
    // Monday to Friday with catch-up gives 31 + 512 + 256 = 799.
    IniFile.WriteInteger(Sekt, Key("WeekDay"), static_cast<int>(WeekDay + 512 + (RunIfMissed ? 256 : 0)));
    // Fills in the two placeholders above, which only fix where their keys stand in the section.
    WriteRunState(IniFile, Sekt);
    FStoredRunState = RunStateText();
}

void TAutoTask::SaveScheduleToIni(TMemIniFile &IniFile, const QString &Sekt, int ExitCode, bool BuSucceeded)
{
    ErrStatus = ExitCode;
    IniFile.WriteInteger(Sekt, Key("ErrorStatus"), ExitCode);
    // A failed run leaves the step and times in the file as they were. The text copy is renewed
    // all the same, so a later TakeNewerRunState sees no change here and takes those values from
    // the file.
    if (BuSucceeded)
        WriteRunState(IniFile, Sekt);
    FStoredRunState = RunStateText();
}

bool TAutoTask::WeekdayInSchedule(TDateTime dt) const
{
    const int Day = WeekdayOf(dt);
    // An invalid date has weekday 0, which would make the shift count negative.
    return Day >= 1 && (WeekDay & (1u << (Day - 1))) != 0;
}

QString TAutoTask::GetAltSchedDesc() const
{
    const TSchedule &S = SchedProps;
    if (S.StepMode < 1)
        return QString();
    static const char *const Steps[] = {"D", "DW", "W"};
    // StepMode 2 with 4 steps and smIncr2 gives "DW4-I2". A StepMode above 3 is shown as "W",
    // which keeps the index inside the array.
    QString Result = QString::fromLatin1(Steps[std::min(S.StepMode, 3) - 1]) + QString::number(S.NumZyk);
    static const char *const Modes[] = {"", "D", "I", "D2", "I2"};
    if (S.SchedMode != TSchedMode::smNormal)
        Result += QLatin1Char('-') + QString::fromLatin1(Modes[static_cast<int>(S.SchedMode)]);
    return Result;
}

QString TAutoTask::GetScheduleDesc() const
{
    if (TaskPath.isEmpty())
        return QString();
    const QString At = FormatDateTime(ShortTimeFormat, NextTime);
    // Weekdays are compared, not dates, which fits a NextTime less than a week ahead.
    const bool Today = WeekdayOf(NextTime) == WeekdayOf(ScheduleNow());
    const QString DayName = LongDayName(WeekdayOf(NextTime));
    switch (BuProcess) {
    case asLogon: return Tr("On next logon");
    case asDaily: return Tr("Tomorrow on logon");
    case asDailyAt: return Today ? Tr("Today at ") + At : SafeFormat(Tr("Next %s at %s"), {DayName, At});
    case asLogoff: return SafeFormat(Tr("On logoff not before %s"), {At});
    case asWeekly: return Tr("On first logon on ") + DayName;
    case asWeekDay: return Today ? Tr("Today on next logoff") : Tr("On first logoff on ") + DayName;
    case asByRequest: return Tr("By request");
    default: return Tr("Deactivated");
    }
}

QString TAutoTask::GetScheduleInfo() const
{
    const TSchedule &S = SchedProps;
    if (S.StepMode <= 0)
        return Tr("No schedule configured!");
    const bool TwoFull = S.SchedMode == TSchedMode::smDiff2 || S.SchedMode == TSchedMode::smIncr2;
    QString ModeText;
    switch (S.SchedMode) {
    case TSchedMode::smDiff:
    case TSchedMode::smDiff2: ModeText = Tr("As in task + Differential"); break;
    case TSchedMode::smIncr:
    case TSchedMode::smIncr2: ModeText = Tr("As in task + Incremental"); break;
    default: ModeText = Tr("As defined in task"); break;
    }
    const QString Head = Tr("Mode: ") + ModeText + QStringLiteral("\r\n");
    // The condition of WeekdayBound in the cycle code, limited to modes with full steps. Here
    // AktZyk is a weekday and WeekZyk the week, counted from 0.
    if (S.SchedMode != TSchedMode::smNormal && S.StepMode == 1 && S.NumZyk > 0 && S.NumZyk % 7 == 0) {
        int Weeks = S.NumZyk / 7;
        // Two levels have a full step in each half: 28 steps are four weeks, with a full every
        // second week.
        if (TwoFull)
            Weeks /= 2;
        // The clamp keeps a FullZyk outside 0 to 6, as an edited file may hold, within the weekday
        // names.
        const QString FullDay = Tr("each") + QLatin1Char(' ') + (Weeks <= 1 ? QString() : OrdinalStr(Weeks))
                                + LongDayName(std::clamp(S.FullZyk + 1, 1, 7));
        QString Step = QLocale().dayName(std::clamp(S.AktZyk, 1, 7), QLocale::ShortFormat);
        if (S.NumZyk > 7)
            Step += QStringLiteral(", ") + OrdinalStr(S.WeekZyk + 1) + Tr("week");
        return Head + SafeFormat(Tr("Daily - %u-week cycle\r\nFull on %s"), {S.NumZyk / 7, FullDay})
               + QStringLiteral("\r\n") + SafeFormat(Tr("Current step: %s"), {Step});
    }
    // OrdinalStr ends with a blank, so the unit follows it directly.
    QString Pattern;
    if (S.StepMode == 2)
        Pattern = Tr("Daily - weekly change (%s weeks)") + QStringLiteral("\r\n") + Tr("Current step: %s") + Tr("week");
    else if (S.StepMode == 3)
        Pattern = Tr("Weekly change (%s weeks)") + QStringLiteral("\r\n") + Tr("Current step: %s") + Tr("week");
    else
        Pattern = Tr("Daily change (%s days)") + QStringLiteral("\r\n") + Tr("Current step: %s") + Tr("day");
    // 10 steps on two levels are shown as "2x5".
    const QString Count = TwoFull ? QStringLiteral("2x") + QString::number(S.NumZyk / 2) : QString::number(S.NumZyk);
    return Head + SafeFormat(Pattern, {Count, OrdinalStr(S.AktZyk)});
}

QStringList AutoStartTexts()
{
    // Same order as the cases of GetScheduleDesc, with the text for asNone put first.
    return {Tr("Never"),           Tr("Always on logon"), Tr("Daily on logon"),  Tr("Daily at selected time"),
            Tr("Always on logoff"), Tr("On first logon"), Tr("On first logoff"), Tr("By request")};
}

QStringList WeekdayTexts()
{
    // Monday comes first, as in the WeekDay mask: entry i belongs to bit 1 << i.
    return {Tr("Monday|Mo"), Tr("Tuesday|Tu"), Tr("Wednesday|We"), Tr("Thursday|Th"),
            Tr("Friday|Fr"), Tr("Saturday|Sa"), Tr("Sunday|Su")};
}

QString SessionEndHintText()
{
    return Tr("This desktop does not ask before the session ends: backups at logoff cannot run then. Start them "
              "from the tray menu before you log off.");
}
