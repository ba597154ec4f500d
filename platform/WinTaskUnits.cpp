/*
 * Turns a Windows-style task definition into the text of systemd unit files and returns them as a
 * list. BuildTaskUnits drives the work: it takes the unit name from TaskUnitBase and the shared
 * service lines from ServiceBody, then passes each trigger through CheckTrigger before TimerLines
 * writes its elapse times. Calendar triggers become dates and hours through RepetitionOffsets,
 * CalendarDates and TriggerCalendars, while the others become delays in seconds. Whatever systemd
 * cannot reproduce throws ETaskSchedulerError, so a caller gets either the complete list or none.
 */
#include "platform/WinTaskUnits.h"

#include <QRegularExpression>

#include "core/sys/WinApiUtils.h"
#include "core/sys/WinExecute.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <QMap>
#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr std::uint32_t SecsPerDayU = SecsPerDay;
constexpr std::uint32_t SecsPerHour = 3600;
// More run times than this in one repetition are not listed.
constexpr int MaxListedRuns = 1440;
// A logon timer needs a delay to count from.
constexpr std::uint32_t MinActiveDelay = 1;
// Indexed by the bit number in a weekday mask, so Sunday must stay first. systemd reads these
// English names, so they are not translated.
const char *const WeekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Index counts from 0, the message from 1. As it never returns, a switch case may end in this call
// without a break.
[[noreturn]] void Inexpressible(int Index, const QString &Reason, std::uint32_t Code = SCHED_E_CANNOT_EXPRESS)
{
    throw ETaskSchedulerError(SafeFormat(Tr("Schedule %u: %s"), {unsigned(Index + 1), Reason}), Code);
}

[[noreturn]] void Refuse(const QString &Reason, std::uint32_t Code)
{
    throw ETaskSchedulerError(Reason, Code);
}

[[noreturn]] void CannotList(int Index)
{
    Inexpressible(Index, Tr("the repetition cannot be listed as run times"));
}

// A line break inside a value would end its line in the unit file and let the rest be read as a
// setting of its own.
bool HasControlChar(const QString &Text)
{
    for (QChar c : Text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

// "%" stands for a specifier in most values of a unit file.
QString EscapeSpecifiers(QString Text)
{
    return Text.replace(u'%', QStringLiteral("%%"));
}

// Relies on the calendar types lying next to each other in the enumeration, from ttTime to
// ttMonthlyDow.
bool IsCalendar(TWinTaskTriggerType Type)
{
    return Type >= ttTime && Type <= ttMonthlyDow;
}

// Counted from the start of the service, as a logon timer is armed.
bool IsArmed(TWinTaskTriggerType Type)
{
    return Type == ttLogon || Type == ttEvent || Type == ttRegistration;
}

QString TwoDigits(int N)
{
    return QStringLiteral("%1").arg(N, 2, 10, QChar(u'0'));
}

QString MonthsPattern(int Mask)
{
    Mask &= AllMonths;
    // An empty mask counts as every month, just like a full one. Bits 0 and 2 give "01,03".
    if (Mask == 0 || Mask == AllMonths)
        return QStringLiteral("*");
    QStringList months;
    for (int m = 0; m < 12; ++m)
        if (Mask & (1 << m))
            months << TwoDigits(m + 1);
    return months.join(u',');
}

// The weekdays of Mask moved on by Shift days ("Mon,Fri").
QString WeekdaysPattern(int Mask, int Shift)
{
    QStringList days;
    // Looks back from each resulting day to the day it came from. With Shift 1, Sunday (b = 0)
    // asks for bit (0 - 1 + 7) % 7 = 6, so a Saturday run past midnight lands on Sunday. The added
    // 7 keeps the bit number from going negative.
    for (int b = 0; b < 7; ++b)
        if (Mask & (1 << ((b - Shift % 7 + 7) % 7)))
            days << QString::fromLatin1(WeekdayNames[b]);
    return days.join(u',');
}

// The date parts of the trigger's occurrences moved on by Shift days, each
// as "[weekdays ]date" of an OnCalendar= value.
QStringList CalendarDates(const TWinTaskTrigger &Trigger, int Index, int Shift)
{
    QStringList dates;
    switch (Trigger.TriggerType()) {
    case ttTime: {
        // A single date can be moved on by any number of days, as QDate carries over month and
        // year ends.
        const QDate day = DateTimeToQDateTime(Trigger.StartTime()).date().addDays(Shift);
        dates << day.toString(QStringLiteral("yyyy-MM-dd"));
        break;
    }
    // Every day matches, so Shift changes nothing here. An interval of more than one day is not
    // visible in the pattern; NeedsDueCheck asks for a check at run time instead.
    case ttDaily:
        dates << QStringLiteral("*-*-*");
        break;
    case ttWeekly:
        if ((Trigger.DaysOfWeek() & AllDaysOfWeek) == 0)
            Inexpressible(Index, Tr("no weekday is chosen"));
        dates << WeekdaysPattern(Trigger.DaysOfWeek(), Shift) + QStringLiteral(" *-*-*");
        break;
    case ttMonthly: {
        const std::uint32_t mask = Trigger.DaysOfMonth();
        if (mask == 0)
            Inexpressible(Index, Tr("no day of the month is chosen"));
        const QString months = MonthsPattern(Trigger.MonthsOfYear());
        QStringList days;
        for (int d = 1; d <= 31; ++d)
            if (mask & (1u << (d - 1))) {
                // A day moved past the 28th may lie in the next month.
                if (Shift > 0 && d + Shift > 28)
                    CannotList(Index);
                // Day 27 moved on by one gives 28, which every month has; day 28 would give 29,
                // which February may lack, and is refused above. Unmoved days such as 31 are kept
                // and just do not match in shorter months.
                days << TwoDigits(d + Shift);
            }
        if (!days.isEmpty())
            dates << QStringLiteral("*-%1-%2").arg(months, days.join(u','));
        if (mask & LastDayOfMonthBit) {
            if (Shift > 0)
                CannotList(Index);
            // "~01" counts from the end of the month, so it matches the 28th to the 31st as the
            // month requires. Moved on by a day it would leave the month, hence the refusal.
            dates << QStringLiteral("*-%1~01").arg(months);
        }
        break;
    }
    case ttMonthlyDow: {
        const int weeks = Trigger.WeeksOfMonth();
        if ((Trigger.DaysOfWeek() & AllDaysOfWeek) == 0 || (weeks & AllWeeksOfMonth) == 0)
            Inexpressible(Index, Tr("no weekday is chosen"));
        const QString days = WeekdaysPattern(Trigger.DaysOfWeek(), Shift);
        const QString months = MonthsPattern(Trigger.MonthsOfYear());
        for (int w = 0; w < 4; ++w)
            if (weeks & (1 << w)) {
                // The n-th weekday of a month lies in the n-th block of seven days: w = 1 gives
                // 08..14. Weekday and block move on together, so Shift 1 gives 09..15 with the
                // next weekday. The fourth block, 22..28, cannot move without passing the 28th.
                const int first = 7 * w + 1 + Shift;
                if (Shift > 0 && first + 6 > 28)
                    CannotList(Index);
                dates << QStringLiteral("%1 *-%2-%3..%4").arg(days, months, TwoDigits(first), TwoDigits(first + 6));
            }
        if (weeks & LastWeekOfMonthBit) {
            if (Shift > 0)
                CannotList(Index);
            // Matches the last seven days of the month, in which each weekday occurs exactly once.
            dates << QStringLiteral("%1 *-%2~07/1").arg(days, months);
        }
        break;
    }
    default:
        break;
    }
    return dates;
}

// The offsets of the runs of one occurrence: 0 and every interval before
// the duration ends; without a duration every interval of a day.
QList<std::uint32_t> RepetitionOffsets(const TWinTaskTrigger &Trigger, int Index)
{
    const std::uint32_t interval = Trigger.Interval();
    const std::uint32_t duration = Trigger.Duration();
    if (interval == 0)
        return {0};
    // A repetition without end is written as the same clock times on every day. An interval of 7
    // hours leaves 10800 seconds over at the end of a day, so its times would differ from day to
    // day. Delays counted from a boot or logon have no daily cycle at all.
    if (duration == 0 && (!IsCalendar(Trigger.TriggerType()) || SecsPerDayU % interval != 0))
        Inexpressible(Index, Tr("a repetition without end must divide a day"));
    const std::uint64_t span = duration == 0 ? SecsPerDayU : duration;
    // Rounds up to the number of runs: a span of 3600 with an interval of 1000 gives 4, at 0,
    // 1000, 2000 and 3000. Every minute for a whole day is 1440 and just fits.
    if ((span + interval - 1) / interval > std::uint64_t(MaxListedRuns))
        CannotList(Index);
    QList<std::uint32_t> offsets;
    // Counts in 64 bits, as adding the interval near the top of the 32-bit range would wrap around
    // and never reach the span.
    for (std::uint64_t o = 0; o < span; o += interval)
        offsets << std::uint32_t(o);
    return offsets;
}

// A repetition without end from a first run that may come after the start.
bool EndlessFromLaterStart(const TWinTaskTrigger &Trigger)
{
    const TWinTaskTriggerType type = Trigger.TriggerType();
    // For these types TriggerCalendars drops the weekdays and days of the month and lists times
    // for every day. The first chosen day can come after the start time, so NeedsDueCheck must
    // have the earlier runs held back.
    return Trigger.Interval() > 0 && Trigger.Duration() == 0 && type >= ttWeekly && type <= ttMonthlyDow;
}

// Quotes one argument for an Exec line so that systemd hands it on unchanged. Besides the quoting
// characters, "%" and "$" are doubled, as they would otherwise be replaced by specifiers and
// environment variables. A line break becomes \x0a.
QString ExecWord(const QString &Word)
{
    QString result = QStringLiteral("\"");
    for (QChar c : Word) {
        switch (c.unicode()) {
        case u'\\':
            result += QStringLiteral("\\\\");
            break;
        case u'"':
            result += QStringLiteral("\\\"");
            break;
        case u'%':
            result += QStringLiteral("%%");
            break;
        case u'$':
            result += QStringLiteral("$$");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
            else
                result += c;
        }
    }
    return result + u'"';
}

QString Seconds(std::uint64_t Secs)
{
    return QString::number(Secs);
}

// Zero means no limit throughout this code, so it must be written as "infinity".
QString TimeLimit(std::uint64_t Secs)
{
    return Secs == 0 ? QStringLiteral("infinity") : Seconds(Secs);
}

// Any priority not named here runs at 0; none gets a negative value, which an ordinary user
// usually may not set.
int NiceOf(TThreadPriority Priority)
{
    switch (Priority) {
    case tpIdle:
        return 19;
    case tpLowest:
        return 10;
    case tpLower:
        return 5;
    default:
        return 0;
    }
}

// The working folder as the unit states it. A folder in double quotes (as
// definitions of earlier versions hold one with a blank) loses them. A
// closing "/" keeps the folder's last character from ending the line: a
// trailing "\" would join the next line to it, a trailing blank be cut.
QString UnitWorkingDirectory(const QString &Dir)
{
    QString dir = Dir;
    if (dir.size() >= 2 && dir.startsWith(u'"') && dir.endsWith(u'"'))
        dir = dir.mid(1, dir.size() - 2);
    // An empty folder stays empty, which ServiceBody reads as no folder given. The closing "/"
    // also makes "/a" and "/a/" equal when the folders of several actions are compared.
    if (!dir.isEmpty() && !dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

// The [Service] lines shared by the run and trigger services.
struct TServiceBody
{
    // Finished command lines in the order of the actions. A oneshot service runs them one after
    // another and leaves out the rest once one fails.
    QStringList ExecStart;
    // Kept unescaped, since ServiceBody compares it; Text doubles the "%" when writing it.
    QString WorkingDirectory;
    QString Nice;
    bool KeepDisplay = false;

    QString Text(std::uint64_t Limit, const QString &Condition) const
    {
        QString text = QStringLiteral("[Service]\nType=oneshot\n");
        // systemd runs this command before the programs. An exit code from 1 to 254 skips the run
        // without marking the service as failed.
        if (!Condition.isEmpty())
            text += QStringLiteral("ExecCondition=") + Condition + u'\n';
        for (const QString &line : ExecStart)
            text += QStringLiteral("ExecStart=") + line + u'\n';
        if (!WorkingDirectory.isEmpty())
            text += QStringLiteral("WorkingDirectory=") + EscapeSpecifiers(WorkingDirectory) + u'\n';
        // A oneshot service counts as starting until its last program has ended, so the start
        // timeout limits the whole run.
        text += QStringLiteral("TimeoutStartSec=") + TimeLimit(Limit) + u'\n';
        text += QStringLiteral("Nice=") + Nice + u'\n';
        // Without a session's display, as a batch logon runs.
        if (!KeepDisplay)
            text += QStringLiteral("UnsetEnvironment=DISPLAY WAYLAND_DISPLAY XAUTHORITY\n");
        // Stopping the service, also after a timeout, ends the child processes of the programs
        // too.
        text += QStringLiteral("KillMode=control-group\n");
        return text;
    }
};

// Checks the settings that concern the whole task and collects the lines common to all its
// services. It throws at the first thing that cannot be kept, before any unit has been made.
TServiceBody ServiceBody(const TWinTask &Task)
{
    const TWinTaskSettings &s = Task.Settings();
    if (s.RunOnlyIfIdle())
        Refuse(Tr("A task that runs only while the computer is idle cannot be scheduled."), SCHED_E_NOT_SUPPORTED);
    if (s.MultipleInstances() != miIgnoreNew)
        Refuse(Tr("A task that is running can only keep running while a new start is ignored."),
               SCHED_E_NOT_SUPPORTED);
    if (s.RestartCount() > 0)
        Refuse(Tr("A failed task cannot be restarted by the scheduler."), SCHED_E_NOT_SUPPORTED);
    // A negative value means no deletion is wanted; 0 already counts as a request for it.
    if (s.DeleteExpiredTaskAfter() >= 0)
        Refuse(Tr("An expired task cannot be deleted by the scheduler."), SCHED_E_NOT_SUPPORTED);
    if (Task.ActionCount() == 0)
        Refuse(Tr("The task starts no program."), SCHED_E_CANNOT_EXPRESS);

    TServiceBody body;
    for (int i = 0; i < Task.ActionCount(); ++i) {
        const TWinTaskAction *action = Task.GetAction(i);
        if (!action->IsExec())
            Refuse(Tr("Only actions that start a program can be scheduled."), SCHED_E_NOT_SUPPORTED);
        const QString program = action->Path();
        // A leading "-", "@", ":", "+" or "!" would change how the program runs.
        if (program.isEmpty() || HasControlChar(program) || QStringLiteral("-@:+!").contains(program[0]))
            Refuse(Tr("The program of an action cannot be started by the scheduler."), SCHED_E_CANNOT_EXPRESS);
        // The path stays one word even with blanks in it; only the arguments are split.
        const QStringList argv = QStringList{program} + SplitCommandLine(action->Arguments());
        // Other control characters may stay in an argument, as ExecWord writes them as hex codes.
        // A NUL would end the argument string, so it cannot be passed on.
        for (const QString &word : argv)
            if (word.contains(QChar(u'\0')))
                Refuse(Tr("The program of an action cannot be started by the scheduler."), SCHED_E_CANNOT_EXPRESS);
        body.ExecStart << ExecLine(argv);
        const QString dir = UnitWorkingDirectory(action->WorkingDirectory());
        if (dir.isEmpty())
            continue;
        if (!dir.startsWith(u'/') || HasControlChar(dir))
            Refuse(Tr("The working folder of an action must be a full path."), SCHED_E_CANNOT_EXPRESS);
        // A service has a single working folder, so all actions that name one must agree. An
        // action that names none runs in the folder of the others.
        if (!body.WorkingDirectory.isEmpty() && body.WorkingDirectory != dir)
            Refuse(Tr("The actions of a task must share one working folder."), SCHED_E_NOT_SUPPORTED);
        body.WorkingDirectory = dir;
    }
    body.Nice = QString::number(NiceOf(s.Priority()));
    body.KeepDisplay = Task.LogonType() == ltToken;
    return body;
}

bool IsOwnUser(const QString &Name, const QString &Own)
{
    const auto bare = [](const QString &n) { return n.mid(n.lastIndexOf(u'\\') + 1); };
    return !Name.isEmpty() &&
           (Name.compare(Own, Qt::CaseInsensitive) == 0 || Name.compare(bare(Own), Qt::CaseInsensitive) == 0);
}

QString NormalizedQuery(const QString &Query)
{
    return Query.simplified().remove(QStringLiteral("> <")).replace(QStringLiteral("> "), QStringLiteral(">"));
}

// Refuses what the timers cannot start exactly.
void CheckTrigger(const TWinTaskTrigger &Trigger, int Index, const TTaskUnitOptions &Options)
{
    switch (Trigger.TriggerType()) {
    case ttIdle:
        Inexpressible(Index, Tr("a start when the computer is idle cannot be scheduled"));
    case ttSessionStateChange:
        Inexpressible(Index, Tr("a start at a change of the session cannot be scheduled"));
    case ttCustom:
        Inexpressible(Index, Tr("this kind of schedule cannot be scheduled"));
    case ttLogon: {
        const QString own = Options.UserName.isEmpty() ? GetDomainUserName() : Options.UserName;
        if (!IsOwnUser(Trigger.LogonUserId(), own))
            Inexpressible(Index, Tr("only the logon of the own user can start the task"));
        break;
    }
    case ttEvent:
        if (NormalizedQuery(Trigger.Subscription()) != NormalizedQuery(WakeUpEventQuery))
            Inexpressible(Index, Tr("only waking up the computer can start the task"));
        break;
    default:
        break;
    }
    // systemd would draw a new delay for each elapse, so the runs of one repetition would scatter
    // instead of moving together.
    if (Trigger.RandomDelay() > 0 && Trigger.Interval() > 0)
        Inexpressible(Index, Tr("a random delay cannot be combined with a repetition"));
}

// Leaves the [Unit] section open, so a caller can append further settings to it. Control
// characters are not handled here; TaskUnitBase has refused them in the names before.
QString Header(const QString &Description)
{
    return QStringLiteral("[Unit]\nDescription=") + EscapeSpecifiers(Description) + u'\n';
}

// With Install the timer is started through timers.target. AccuracySec is set because systemd may
// otherwise put off an elapse by up to a minute.
QString TimerText(const QString &Description, const QString &Service, const QStringList &Lines, bool Install)
{
    QString text = Header(Description) + QStringLiteral("\n[Timer]\nUnit=") + Service +
                   QStringLiteral("\nAccuracySec=1s\n");
    for (const QString &line : Lines)
        text += line + u'\n';
    if (Install)
        text += QStringLiteral("\n[Install]\nWantedBy=timers.target\n");
    return text;
}

// The elapse lines of a trigger's timer, or of its end timer.
QStringList TimerLines(const TWinTaskTrigger &Trigger, int Index, bool AtEnd)
{
    QStringList lines;
    const TWinTaskTriggerType type = Trigger.TriggerType();
    if (IsCalendar(type)) {
        for (const QString &c : TriggerCalendars(Trigger, Index, AtEnd))
            lines << QStringLiteral("OnCalendar=") + c;
        return lines;
    }
    const QString key = type == ttBoot ? QStringLiteral("OnBootSec=") : QStringLiteral("OnActiveSec=");
    const std::uint32_t delay = type == ttBoot ? Trigger.Delay() : std::max(Trigger.Delay(), MinActiveDelay);
    // Logon with no delay, every 600 seconds for 1800, gives OnActiveSec of 1, 601 and 1201, and
    // 1801 for the end timer. The sum is made in 64 bits, so a long delay cannot overflow.
    const QList<std::uint32_t> offsets = AtEnd ? QList<std::uint32_t>{Trigger.Duration()}
                                               : RepetitionOffsets(Trigger, Index);
    for (std::uint32_t o : offsets)
        lines << key + Seconds(std::uint64_t(delay) + o);
    // An elapsed timer would otherwise stay loaded and not run again when started at the next
    // logon or wake-up.
    if (IsArmed(type))
        lines << QStringLiteral("RemainAfterElapse=no");
    return lines;
}

// Boot and calendar timers can be enabled once and left alone. The others count from their own
// activation, so they have to be started at the moment of the event.
TTimerStart StartOf(TWinTaskTriggerType Type)
{
    switch (Type) {
    case ttLogon:
        return TTimerStart::Logon;
    case ttEvent:
        return TTimerStart::Resume;
    case ttRegistration:
        return TTimerStart::Registration;
    default:
        return TTimerStart::Enable;
    }
}

} // namespace

// Works on the UTF-8 bytes. A "-" in the text becomes \x2d because "/" takes its place: "a-b/c"
// gives "a\x2db-c", and different texts cannot end up with the same name. A leading dot is
// escaped, as it would make a hidden file.
QString SystemdEscape(const QString &Text)
{
    const QByteArray bytes = Text.toUtf8();
    QString result;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == ':' || c == '_' || (c == '.' && i > 0);
        if (c == '/')
            result += u'-';
        else if (plain)
            result += QLatin1Char(c);
        else
            result += QStringLiteral("\\x%1").arg(uchar(c), 2, 16, QChar(u'0'));
    }
    return result;
}

QString TaskUnitBase(const QString &Folder, const QString &TaskName)
{
    if (TaskName.isEmpty() || HasControlChar(TaskName) || TaskName.contains(u'/') || TaskName.contains(u'\\'))
        Refuse(Tr("A task name must not hold control characters, \"/\" or \"\\\"."), SCHED_E_CANNOT_EXPRESS);
    QStringList parts;
    // Both kinds of slash separate folders and empty parts are dropped, so "\A\B" and "A/B/" name
    // the same folder.
    for (const QString &part : QString(Folder).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts)) {
        if (HasControlChar(part))
            Refuse(Tr("A folder name must not hold control characters."), SCHED_E_CANNOT_EXPRESS);
        parts << part;
    }
    parts << TaskName;
    // The units of a trigger end in "-t<k>" and "-t<k>-end". A folder or task
    // named like that below another would share the units of the task named
    // like its parent, and removing one would remove the other's: such a
    // name keeps its "t" escaped.
    static const QRegularExpression triggerLike(QStringLiteral("^t[0-9]+$"));
    QString escaped = SystemdEscape(parts.first());
    for (qsizetype k = 1; k < parts.size(); ++k) {
        // The "/" is escaped along with the part, giving the same result as escaping the joined
        // path: a dot that begins a later part is not at the start of the text and stays a dot.
        QString part = SystemdEscape(u'/' + parts[k]);
        if (triggerLike.match(parts[k]).hasMatch())
            part.replace(1, 1, QStringLiteral("\\x74"));
        escaped += part;
    }
    const QString base = QStringLiteral("voskara-") + escaped;
    // Escaping turns one byte into four, so a short name in a non-Latin script can reach the
    // limit. The 8 taken off in the message are the bytes of the fixed prefix.
    if (base.toUtf8().size() > MaxUnitBaseLength)
        Refuse(SafeFormat(Tr("The task name is too long to be scheduled (at most %d bytes with its folder)."),
                          {MaxUnitBaseLength - 8}),
               SCHED_E_CANNOT_EXPRESS);
    return base;
}

QString ExecLine(const QStringList &Argv)
{
    QStringList words;
    for (const QString &w : Argv)
        words << ExecWord(w);
    return words.join(u' ');
}

// Gives the OnCalendar= values of a trigger, or with AtEnd those of the moment its repetition
// ends. Daily at 08:15, hourly for 10800 seconds, becomes the single value "*-*-* 08,09,10:15:00".
QStringList TriggerCalendars(const TWinTaskTrigger &Trigger, int Index, bool AtEnd)
{
    if (!IsCalendar(Trigger.TriggerType()))
        return {};
    if (Trigger.StartTime() < 1)
        Inexpressible(Index, Tr("the schedule has no start time"));
    const std::int64_t tod = DecodeDateTime(Trigger.StartTime()).MSecOfDay / 1000;
    const bool endless = Trigger.Interval() > 0 && Trigger.Duration() == 0;
    const QList<std::uint32_t> offsets =
        AtEnd ? QList<std::uint32_t>{Trigger.Duration()} : RepetitionOffsets(Trigger, Index);
    // Times that share their date part and minutes and seconds become one
    // value with a list of hours.
    QStringList order;
    QMap<QString, QList<int>> hours;
    for (std::uint32_t o : offsets) {
        // A run may fall on a later day: a start at 23:30 (84600) plus 3600 is 88200, so shift is
        // 1 and secs is 1800, or 00:30 on the next day.
        const std::int64_t total = tod + o;
        const int shift = int(total / SecsPerDay);
        const int secs = int(total % SecsPerDay);
        // Runs without end go on every day, whatever days the trigger names, so only the clock
        // times matter.
        const QStringList dates =
            endless && !AtEnd ? QStringList{QStringLiteral("*-*-*")} : CalendarDates(Trigger, Index, shift);
        for (const QString &date : dates) {
            // The control character holds the place of the hours until all of them are known; the
            // date patterns cannot contain it.
            const QString key = date + u' ' + u'\x01' + TwoDigits(secs / 60 % 60) + u':' + TwoDigits(secs % 60);
            if (!hours.contains(key))
                order << key;
            // A daily trigger that repeats for longer than a day reaches the same hour again.
            if (!hours[key].contains(secs / 3600))
                hours[key] << secs / 3600;
        }
    }
    QStringList result;
    for (const QString &key : order) {
        QStringList h;
        QList<int> sorted = hours[key];
        std::sort(sorted.begin(), sorted.end());
        for (int hour : sorted)
            h << TwoDigits(hour);
        // Works on a copy, as replace changes the string in place.
        QString value = key;
        result << value.replace(u'\x01', h.join(u',') + u':');
    }
    return result;
}

// Tells whether the timer alone would start the task too often, so that each run must first ask
// the scheduler program. Every second day, for example, is written as a daily timer. A start time
// counts only while it lies after Now, the time the units are built.
bool NeedsDueCheck(const TWinTaskTrigger &Trigger, TDateTime Now)
{
    return (Trigger.Task() && Trigger.Task()->Settings().RunOnlyIfNetwork()) || Trigger.EndTime() >= 1 ||
           Trigger.StartTime() > Now || Trigger.DaysInterval() > 1 || Trigger.WeeksInterval() > 1 ||
           EndlessFromLaterStart(Trigger);
}

// The run service comes first, then for each trigger its service and timer and, where the
// repetition has to be stopped, an end service and end timer.
QList<TTaskUnit> BuildTaskUnits(const TWinTask &Task, const QString &Folder, const QString &TaskName,
                                const TTaskUnitOptions &Options)
{
    const QString base = TaskUnitBase(Folder, TaskName);
    const TServiceBody body = ServiceBody(Task);
    const TWinTaskSettings &settings = Task.Settings();
    // Hours become seconds here, as TServiceBody::Text expects; 72 gives 259200, and 0 stays 0 for
    // no limit.
    const std::uint64_t taskLimit = std::uint64_t(settings.ExecutionTimeLimit()) * SecsPerHour;
    const QString title = QStringLiteral("Voskara task ") +
                          (QString(Folder).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts) << TaskName).join(u'/');

    QList<TTaskUnit> units;
    QString run = Header(title);
    // Belongs to the [Unit] section that Header has left open. Only the run service gets it, as
    // the trigger services are started by their timers.
    if (!settings.AllowDemandStart())
        run += QStringLiteral("RefuseManualStart=yes\n");
    // Without a condition or a battery check, so a start by hand is not held back by the rules of
    // the triggers.
    units << TTaskUnit{base + QStringLiteral(".service"), run + u'\n' + body.Text(taskLimit, QString())};

    for (int k = 0; k < Task.TriggerCount(); ++k) {
        const TWinTaskTrigger &trigger = *Task.GetTrigger(k);
        CheckTrigger(trigger, k, Options);
        const TWinTaskTriggerType type = trigger.TriggerType();
        const QString name = base + QStringLiteral("-t") + QString::number(k);
        const QString what = SafeFormat(QStringLiteral("%s, schedule %d"), {title, k + 1});
        const QString index = QString::number(k);

        QString service = Header(what);
        if (settings.DisallowOnBatteries())
            service += QStringLiteral("ConditionACPower=true\n");
        // The program receives the unit base and the trigger's number from 0, the same k as in the
        // unit name, though the descriptions count from 1.
        const QString condition = NeedsDueCheck(trigger, Options.Now)
                                      ? ExecLine({Options.SchedProgram, QStringLiteral("-due"), base, index})
                                      : QString();
        // A limit of the trigger itself wins over that of the task and is already in seconds.
        const std::uint64_t limit = trigger.ExecutionTimeLimit() ? trigger.ExecutionTimeLimit() : taskLimit;
        units << TTaskUnit{name + QStringLiteral(".service"), service + u'\n' + body.Text(limit, condition), k};

        QStringList lines = TimerLines(trigger, k, false);
        if (trigger.RandomDelay() > 0)
            lines << QStringLiteral("RandomizedDelaySec=") + Seconds(trigger.RandomDelay());
        // systemd makes up for missed runs only with OnCalendar=, so the setting is left out for
        // the other types.
        if (settings.RunIfMissed() && IsCalendar(type))
            lines << QStringLiteral("Persistent=true");
        if (settings.WakeToRun())
            lines << QStringLiteral("WakeSystem=true");
        const TTimerStart start = StartOf(type);
        // A disabled trigger still gets its units; the last value passes its state on to the
        // caller.
        units << TTaskUnit{name + QStringLiteral(".timer"),
                           TimerText(what, name + QStringLiteral(".service"), lines, start == TTimerStart::Enable), k,
                           false, start, trigger.Enabled()};

        // An end timer needs a repetition that really ends: without an interval or a duration
        // there is no moment at which to stop.
        if (!trigger.StopAtDurationEnd() || trigger.Interval() == 0 || trigger.Duration() == 0)
            continue;
        const QString end = name + QStringLiteral("-end");
        const QString endWhat = SafeFormat(QStringLiteral("%s, end of schedule %d"), {title, k + 1});
        units << TTaskUnit{end + QStringLiteral(".service"),
                           Header(endWhat) + QStringLiteral("\n[Service]\nType=oneshot\nExecStart=") +
                               ExecLine({Options.SchedProgram, QStringLiteral("-stop"), base, index}) + u'\n',
                           k, true};
        // Started in the same way as the main timer, so both count from the same event. No random
        // delay has to be copied, as CheckTrigger refuses one together with a repetition.
        units << TTaskUnit{end + QStringLiteral(".timer"),
                           TimerText(endWhat, end + QStringLiteral(".service"), TimerLines(trigger, k, true),
                                     start == TTimerStart::Enable),
                           k, true, start, trigger.Enabled()};
    }
    return units;
}
