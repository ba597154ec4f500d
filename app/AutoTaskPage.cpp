/*
 * Turns the stored values of a schedule into what an editor and two text overviews show, and box
 * choices back into stored values. The functions keep no state of their own: the caller passes in
 * the list or the current time and gets a value back. Times are day counts whose whole part is the
 * date and whose fraction is the time of day. A changed time goes through NextStartAt into
 * NextStartOfChange, and SchedulesListLines takes the wording of its rows from AutoModeText.
 */
#include "app/AutoTaskPage.h"

#include "core/settings/VxUtils.h"
#include "core/text/DateTimeFormat.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "schedule/AutoCycle.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int MinutesPerDay = 24 * 60;
// A fraction of a day, so that it can be added to a TDateTime; it puts a start without a time box
// just after midnight.
constexpr double TenthSecond = 0.1 / 86400;
constexpr double Noon = 0.5;
constexpr int NumberColumn = 5;
constexpr int NameColumn = 25;
constexpr int ModeColumn = 35;

// The position is the box item. AutoEndOfIndex reads this table, while AutoEndIndex uses the enum
// value itself as the index, so the two orders must agree.
const TInteraction AutoEndItems[] = {iaPrompt, iaDelay, iaQuiet, iaErrorPrompt, iaQuietError};
const int PriorityItems[] = {tpNormal, tpLowest, tpLower, tpHigher};

QString CrLf()
{
    return QStringLiteral("\r\n");
}

} // namespace

TAutoModeView AutoModeView(TAutoStart Mode)
{
    switch (Mode) {
    case asDailyAt: return {true, true, true};
    case asLogoff: return {true, false, false};
    case asWeekly:
    case asWeekDay: return {false, true, true};
    case asByRequest: return {false, true, false};
    default: return {};
    }
}

int AutoEndIndex(TInteraction Value)
{
    // iaNone shares index 1 with iaDelay, so saving the box unchanged stores iaDelay.
    return Value == iaNone ? 1 : std::clamp(int(Value), 0, 4);
}

TInteraction AutoEndOfIndex(int Index)
{
    return Index >= 0 && Index < 5 ? AutoEndItems[Index] : iaDelay;
}

int PriorityIndex(int ThPr)
{
    const auto It = std::find(std::begin(PriorityItems), std::end(PriorityItems), ThPr);
    return It == std::end(PriorityItems) ? 0 : int(It - std::begin(PriorityItems));
}

int PriorityOfIndex(int Index)
{
    return Index >= 0 && Index < 4 ? PriorityItems[Index] : tpNormal;
}

QTime TimeOfDay(TDateTime Value)
{
    // Rounding can reach the next midnight: 23:59:45 is 1439.75 minutes and rounds to 1440, which
    // the remainder turns into 0:00 instead of an hour 24 that QTime rejects.
    const int Minutes = int(std::lround((Value - std::floor(Value)) * MinutesPerDay)) % MinutesPerDay;
    return QTime(Minutes / 60, Minutes % 60);
}

TDateTime NextStartAt(TDateTime Now, QTime Time)
{
    const double Today = std::floor(Now);
    if (!Time.isValid())
        return Today + 1 + Noon;
    TDateTime Next = Today + double(Time.hour() * 60 + Time.minute()) / MinutesPerDay;
    // An equal moment counts as past: at exactly 18:00, a Time of 18:00 gives tomorrow.
    if (Next <= Now)
        Next += 1;
    return Next;
}

TDateTime NextStartOfChange(TDateTime Now, TAutoStart Mode, bool TimeShown, QTime Time, bool WeekdaysShown,
                            unsigned Mask)
{
    // Base is the earliest start, from which the weekday mask then searches. With Now at 45000.6
    // and no time box it is 45000 plus 0.1 s, or 45001 plus 0.1 s for asWeekly.
    TDateTime Base;
    if (TimeShown)
        Base = NextStartAt(Now, Time);
    else
        Base = std::floor(Now) + TenthSecond + (Mode == asWeekly ? 1 : 0);
    return WeekdaysShown ? NextScheduledDay(Mask, true, Base) : Base;
}

QString AutoModeText(const TAutoTask &Task)
{
    const QString Time = FormatDateTime(ShortTimeFormat, Task.NextTime);
    const QString Days = WeekdaysToStr(int(Task.WeekDay));
    switch (Task.BuProcess) {
    case asLogon: return Tr("Always on logon");
    case asDaily: return Tr("Once per day on logon");
    case asDailyAt: return SafeFormat(Tr("At %s on %s"), {Time, Days});
    case asLogoff: return SafeFormat(Tr("On logoff not before %s"), {Time});
    case asWeekly: return Tr("On first logon on ") + Days;
    case asWeekDay: return Tr("On first logoff on ") + Days;
    case asByRequest: return Tr("By request");
    default: return Tr("Deactivated");
    }
}

QStringList SchedulesListLines(const TAutoTaskList &Tasks, const QString &Title)
{
    const QString Head = Title + QStringLiteral(" - ") + Tr("Automatic backups");
    QStringList Lines{Head, RepeatChar(QLatin1Char('='), int(Head.size())),
                      MakeBlanks(NumberColumn) + PadRight(Tr("Backup task"), NameColumn) + Tr("Schedule")};
    QStringList Rows;
    int Longest = 0;
    for (size_t i = 0; i < Tasks.size(); ++i) {
        const TAutoTask &T = Tasks[i];
        if (T.TaskPath.isEmpty())
            continue;
        QString Mode = AutoModeText(T);
        const QString Code = T.GetAltSchedDesc();
        // Padded only when a code follows, so that other rows get no trailing blanks, which would
        // also lengthen the dash line.
        if (T.BuProcess != asNone && !Code.isEmpty())
            Mode = PadRight(Mode, ModeColumn) + Code;
        // The number is the position in the list, so unused entries leave gaps: with the second
        // one empty, the rows read 1 and 3.
        const QString Number = QStringLiteral("%1:").arg(int(i) + 1, 2);
        Rows.append(PadRight(Number, NumberColumn) + PadRight(T.TaskName, NameColumn) + Mode);
        Longest = std::max(Longest, int(Rows.last().size()));
    }
    // Stands above the rows but is built after them, because its length is known only then.
    Lines.append(RepeatChar(QLatin1Char('-'), Longest));
    return Lines + Rows;
}

QString GetSchedulesAsText(const TAutoTaskList &Tasks)
{
    QStringList Parts;
    for (size_t i = 0; i < Tasks.size(); ++i) {
        const TAutoTask &T = Tasks[i];
        if (T.TaskPath.isEmpty())
            continue;
        Parts.append(OrdinalStr(int(i) + 1) + QStringLiteral(": ") + Tr("Backup task") + QStringLiteral(": ")
                     + T.TaskName + CrLf() + QStringLiteral("     - ")
                     + (T.BuProcess != asNone ? Tr("Next backup: ") : QString()) + GetSchedule(Tasks, int(i)));
    }
    return Parts.isEmpty() ? Tr("No automatic backups configured") : Parts.join(CrLf());
}

QString StartMenuCaption(int Number, const QString &TaskName)
{
    // The number in lower-case hex: schedule 10 reads "a".
    return QString::number(Number, 16) + QStringLiteral(" - ") + TaskName;
}
