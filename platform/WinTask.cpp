/*
 * Presents a task definition as typed properties on top of its XML element tree. The tree under
 * FRoot is the only store of the values: getters parse the element's text on each call and fall
 * back to a default, setters write text back at the place the order lists give. Actions and
 * triggers are thin wrappers that borrow a pointer to their element, so tree and wrapper lists
 * must change together. SetXmlText replaces the tree and rebuilds the wrappers, which ends the
 * life of those handed out before. Getters look sections up without making them, so reading leaves
 * the text unchanged.
 */
#include "platform/WinTask.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"

namespace {

constexpr std::uint32_t E_INVALIDARG = 0x80070057;
constexpr std::uint32_t E_NOINTERFACE = 0x80004002;
constexpr std::uint32_t SecsPerHour = 3600;

// Added to a root that has no xmlns attribute. NewTaskText spells out the same value, so the two
// must be kept equal.
const QString TaskNamespace = QStringLiteral("http://schemas.microsoft.com/windows/2004/02/mit/task");

// The written order of the children of each element the model writes.
const QStringList TaskOrder = {"RegistrationInfo", "Triggers", "Principals", "Settings", "Data", "Actions"};
// These lists are built during static initialisation, whose order between source files is not
// fixed, so no static object of another file may make a TWinTask in its constructor.
const QStringList RegistrationOrder = {"URI", "SecurityDescriptor", "Source", "Date", "Author",
                                       "Version", "Description", "Documentation"};
const QStringList PrincipalOrder = {"UserId", "GroupId", "DisplayName", "LogonType", "RunLevel"};
// One order for all kinds of trigger, although no kind uses every name: EnsureChild compares only
// the names that are present.
const QStringList TriggerOrder = {"Repetition", "StartBoundary", "EndBoundary", "ExecutionTimeLimit",
                                  "Enabled", "Subscription", "UserId", "Delay", "RandomDelay",
                                  "ScheduleByDay", "ScheduleByWeek", "ScheduleByMonth",
                                  "ScheduleByMonthDayOfWeek", "StateChange", "ValueQueries"};
const QStringList RepetitionOrder = {"Interval", "Duration", "StopAtDurationEnd"};
const QStringList SettingsOrder = {"MultipleInstancesPolicy", "DisallowStartIfOnBatteries",
                                   "StopIfGoingOnBatteries", "AllowHardTerminate", "StartWhenAvailable",
                                   "RunOnlyIfNetworkAvailable", "IdleSettings", "AllowStartOnDemand",
                                   "Enabled", "Hidden", "RunOnlyIfIdle", "WakeToRun", "ExecutionTimeLimit",
                                   "DeleteExpiredTaskAfter", "Priority", "RestartOnFailure"};
const QStringList IdleOrder = {"Duration", "WaitTimeout", "StopOnIdleEnd", "RestartOnIdle"};
const QStringList ExecOrder = {"Command", "Arguments", "WorkingDirectory"};

// The position is the bit number in a day mask: Sunday is 1, Monday 2, Saturday 64. Reordering the
// list would change the meaning of the masks.
const QStringList DayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// The position is the bit number in a month mask: January is 1, December 2048.
const QStringList MonthNames = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};
const QString LastText = QStringLiteral("Last");

// The position is the TLogonType value, cast both ways by LogonType and SetLogonType. The empty
// first entry stands for ltNone and keeps the others at their numbers.
const QStringList LogonTypeNames = {"", "Password", "S4U", "InteractiveToken", "Group", "ServiceAccount",
                                    "InteractiveTokenOrPassword"};
// The position is the TMultipleInstances value, so the order must follow that enumeration.
const QStringList InstancesNames = {"Parallel", "Queue", "IgnoreNew", "StopExisting"};
// Compatibility as the version of the schema the text follows.
const QStringList VersionNames = {"1.0", "1.1", "1.2", "1.3", "1.4"};

// Ties a trigger type to the XML that expresses it. Schedule is null for a type that its element
// name alone identifies.
struct TTriggerKind
{
    TWinTaskTriggerType Type;
    const char *Element;
    const char *Schedule; // the schedule element of a calendar trigger
};
// Used both ways: TriggerType searches it by element, New by type. The four calendar rows share
// one element name, so only the schedule child tells them apart. A type without a row, such as
// ttCustom, can be read but not made.
const TTriggerKind TriggerKinds[] = {
    {ttEvent, "EventTrigger", nullptr},
    {ttTime, "TimeTrigger", nullptr},
    {ttDaily, "CalendarTrigger", "ScheduleByDay"},
    {ttWeekly, "CalendarTrigger", "ScheduleByWeek"},
    {ttMonthly, "CalendarTrigger", "ScheduleByMonth"},
    {ttMonthlyDow, "CalendarTrigger", "ScheduleByMonthDayOfWeek"},
    {ttIdle, "IdleTrigger", nullptr},
    {ttRegistration, "RegistrationTrigger", nullptr},
    {ttBoot, "BootTrigger", nullptr},
    {ttLogon, "LogonTrigger", nullptr},
    {ttSessionStateChange, "SessionStateChangeTrigger", nullptr},
};

struct TActionKind
{
    TWinTaskActionType Type;
    const char *Element;
};
// Searched by element name in ActionType and by type in New; a new kind of action needs a row here
// for both.
const TActionKind ActionKinds[] = {
    {taExec, "Exec"}, {taCom, "ComHandler"}, {taMail, "SendEmail"}, {taMessage, "ShowMessage"}};

// Default applies only when the parent or the element is missing. An element that is there but
// holds anything other than "true" or "1", such as an empty text or "TRUE", reads as false.
bool ReadBool(const TXmlElement *Parent, const QString &Name, bool Default)
{
    const TXmlElement *e = Parent ? Parent->Child(Name) : nullptr;
    if (!e)
        return Default;
    const QString t = e->Text().trimmed();
    return t == QLatin1String("true") || t == QLatin1String("1");
}

QString BoolText(bool Value)
{
    return Value ? QStringLiteral("true") : QStringLiteral("false");
}

// Unlike ReadBool, a text that is no valid int also gives Default, so the caller cannot tell it
// from a missing element.
int ReadInt(const TXmlElement *Parent, const QString &Name, int Default)
{
    const TXmlElement *e = Parent ? Parent->Child(Name) : nullptr;
    if (!e)
        return Default;
    bool ok = false;
    const int v = e->Text().trimmed().toInt(&ok);
    return ok ? v : Default;
}

// The result is in seconds; callers that work in hours or minutes divide it. Without a parent it
// is 0.
std::uint32_t ReadDuration(const TXmlElement *Parent, const QString &Name)
{
    return Parent ? DurationToSeconds(Parent->ChildText(Name).trimmed()) : 0;
}

// Writes a duration; an empty text removes the element (not set).
void WriteDuration(TXmlElement *Parent, const QString &Name, std::uint32_t Secs, const QStringList &Order)
{
    if (Secs == 0)
        Parent->RemoveChildren(Name);
    else
        Parent->SetChildText(Name, SecondsToDuration(Secs), Order);
}

// A mask of the children of List named in Names (bit i for Names[i]).
int ReadNameMask(const TXmlElement *List, const QStringList &Names)
{
    // With DayNames, the children Monday and Friday give 2 | 32 = 34. Unknown names are passed
    // over, and a repeated name sets the same bit again.
    int mask = 0;
    if (List)
        for (int i = 0; i < List->ChildCount(); ++i) {
            const qsizetype bit = Names.indexOf(List->ChildAt(i)->Name());
            if (bit >= 0)
                mask |= 1 << bit;
        }
    return mask;
}

// Removes the known names first and adds the set ones anew, so the result does not depend on what
// the list held. Unknown children stay, after the new ones. Mask 34 with DayNames puts Monday at 0
// and Friday at 1.
void WriteNameMask(TXmlElement *List, const QStringList &Names, int Mask)
{
    for (const QString &name : Names)
        List->RemoveChildren(name);
    // Known names in their order, before anything else the list holds.
    int at = 0;
    for (int bit = 0; bit < Names.size(); ++bit)
        if (Mask & (1 << bit))
            List->AddChild(Names[bit], at++);
}

// Numbered entries ("<Day>3</Day>", "<Week>Last</Week>"): bits 0.. for the
// numbers 1.., LastBit for "Last".
std::uint32_t ReadNumberMask(const TXmlElement *List, const QString &Item, int Count, int LastBit)
{
    // For days (Count 31, LastBit 31) the entries 3 and Last give bit 2 and bit 31, so 0x80000004.
    // For weeks (Count 4, LastBit 4) the entries 1 and Last give 1 | 16 = 17. Numbers outside 1 to
    // Count are ignored.
    std::uint32_t mask = 0;
    if (List)
        for (int i = 0; i < List->ChildCount(); ++i) {
            const TXmlElement *e = List->ChildAt(i);
            if (e->Name() != Item)
                continue;
            const QString t = e->Text().trimmed();
            bool ok = false;
            const int n = t.toInt(&ok);
            if (t == LastText)
                mask |= 1u << LastBit;
            else if (ok && n >= 1 && n <= Count)
                mask |= 1u << (n - 1);
        }
    return mask;
}

// The reverse of ReadNumberMask: old Item entries go, then the numbers are inserted in rising
// order from the front, with "Last" behind them. Children of another name are kept and move back.
void WriteNumberMask(TXmlElement *List, const QString &Item, int Count, int LastBit, std::uint32_t Mask)
{
    List->RemoveChildren(Item);
    int at = 0;
    for (int n = 1; n <= Count; ++n)
        if (Mask & (1u << (n - 1)))
            List->AddChild(Item, at++)->SetText(QString::number(n));
    // LastBit must lie outside the bits 0 to Count - 1, or the last entry would be mixed up with a
    // number.
    if (Mask & (1u << LastBit))
        List->AddChild(Item, at)->SetText(LastText);
}

[[noreturn]] void RaiseInvalidArg()
{
    throw ETaskSchedulerError(GetSystemErrorText(E_INVALIDARG), E_INVALIDARG);
}

// Goes through SetXmlText like any other text. The sections are empty, so a new task shows the
// defaults built into the getters. The principal's id and the Context of the actions must be the
// same name, as that is how the actions refer to their principal.
const char *const NewTaskText = R"(<?xml version="1.0"?>
<Task version="1.4" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <RegistrationInfo/>
  <Triggers/>
  <Principals>
    <Principal id="Author"/>
  </Principals>
  <Settings/>
  <Actions Context="Author"/>
</Task>
)";

} // namespace

// ---- Actions ----------------------------------------------------------------

TWinTaskActionType TWinTaskAction::ActionType() const
{
    // An element that is not in the table is reported as taExec too. Code about to use the Exec
    // properties must therefore ask IsExec, which compares the name itself.
    for (const auto &k : ActionKinds)
        if (FElement->Name() == QLatin1String(k.Element))
            return k.Type;
    return taExec;
}

bool TWinTaskAction::IsExec() const
{
    return FElement->Name() == QLatin1String("Exec");
}

// The gate for Path, Arguments and WorkingDirectory, reading and writing: on any other kind of
// action they throw E_NOINTERFACE, so loops over mixed actions test IsExec first.
TXmlElement *TWinTaskAction::ExecElement() const
{
    if (!IsExec())
        throw ETaskSchedulerError(GetSystemErrorText(E_NOINTERFACE), E_NOINTERFACE);
    return FElement;
}

QString TWinTaskAction::Id() const
{
    return FElement->Attribute(QStringLiteral("id"));
}

// An empty id removes the attribute, so that no empty id is left in the text.
void TWinTaskAction::SetId(const QString &Value)
{
    if (Value.isEmpty())
        FElement->RemoveAttribute(QStringLiteral("id"));
    else
        FElement->SetAttribute(QStringLiteral("id"), Value);
}

QString TWinTaskAction::Path() const
{
    // An unquoted command is returned whole, blanks included. Of a quoted one only the part up to
    // the closing quote counts: "C:\A B\x.exe" /s gives C:\A B\x.exe.
    const QString text = ExecElement()->ChildText(QStringLiteral("Command"));
    if (!text.startsWith(u'"'))
        return text;
    // The quoted part, doubled quotes inside taken as one.
    QString result;
    qsizetype i = 1;
    while (i < text.size()) {
        if (text[i] == u'"') {
            // Two quotes in a row are one literal quote and the scan goes on; a single one closes
            // the path and ends the loop.
            if (i + 1 < text.size() && text[i + 1] == u'"') {
                result += u'"';
                i += 2;
                continue;
            }
            break;
        }
        result += text[i++];
    }
    if (result.isEmpty() && text.size() > 2 && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2);
    return result;
}

// Stores Value as given and adds no quotes. Path takes quotes off, so writing back what it
// returned can change the stored text.
void TWinTaskAction::SetPath(const QString &Value)
{
    ExecElement()->SetChildText(QStringLiteral("Command"), Value, ExecOrder);
}

QString TWinTaskAction::Arguments() const
{
    return ExecElement()->ChildText(QStringLiteral("Arguments"));
}

void TWinTaskAction::SetArguments(const QString &Value)
{
    ExecElement()->SetChildText(QStringLiteral("Arguments"), Value, ExecOrder);
}

QString TWinTaskAction::WorkingDirectory() const
{
    return ExecElement()->ChildText(QStringLiteral("WorkingDirectory"));
}

void TWinTaskAction::SetWorkingDirectory(const QString &Value)
{
    ExecElement()->SetChildText(QStringLiteral("WorkingDirectory"), Value, ExecOrder);
}

// ---- Triggers ---------------------------------------------------------------

TWinTaskTrigger::TWinTaskTrigger(TWinTask *ATask, TXmlElement *AElement) : FTask(ATask), FElement(AElement)
{
    // The parsed time is not used; the call is made for FTimeZone, which SetStartTime and
    // SetEndTime later pass to DateTimeToXmlTime. A boundary written later thus follows the form
    // found when the wrapper was made.
    ParseXmlTime(FElement->ChildText(QStringLiteral("StartBoundary")), FTimeZone);
}

// The type is worked out from the XML on each call. A calendar trigger needs its schedule child as
// well as its name; without a known one it is ttCustom, and the properties bound to a type then
// read as 0 or empty and ignore writes.
TWinTaskTriggerType TWinTaskTrigger::TriggerType() const
{
    for (const auto &k : TriggerKinds)
        if (FElement->Name() == QLatin1String(k.Element) && (!k.Schedule || FElement->Child(k.Schedule)))
            return k.Type;
    return ttCustom;
}

TXmlElement *TWinTaskTrigger::Repetition() const
{
    return FElement->Child(QStringLiteral("Repetition"));
}

QString TWinTaskTrigger::Id() const
{
    return FElement->Attribute(QStringLiteral("id"));
}

void TWinTaskTrigger::SetId(const QString &Value)
{
    if (Value.isEmpty())
        FElement->RemoveAttribute(QStringLiteral("id"));
    else
        FElement->SetAttribute(QStringLiteral("id"), Value);
}

bool TWinTaskTrigger::Enabled() const
{
    return ReadBool(FElement, QStringLiteral("Enabled"), true);
}

// Writes the element also for true, which is the default when it is missing.
void TWinTaskTrigger::SetEnabled(bool Value)
{
    FElement->SetChildText(QStringLiteral("Enabled"), BoolText(Value), TriggerOrder);
}

TDateTime TWinTaskTrigger::StartTime() const
{
    return XmlTimeToDateTime(FElement->ChildText(QStringLiteral("StartBoundary")));
}

// A value below 1 means no start time and removes the element. Any other is written with
// FTimeZone, as taken from the text when the wrapper was made.
void TWinTaskTrigger::SetStartTime(TDateTime Value)
{
    if (Value < 1)
        FElement->RemoveChildren(QStringLiteral("StartBoundary"));
    else
        FElement->SetChildText(QStringLiteral("StartBoundary"), DateTimeToXmlTime(Value, FTimeZone), TriggerOrder);
}

TDateTime TWinTaskTrigger::EndTime() const
{
    return XmlTimeToDateTime(FElement->ChildText(QStringLiteral("EndBoundary")));
}

// Uses the FTimeZone found in StartBoundary, not one of its own, so both boundaries are written in
// the same form. A value below 1 removes the element.
void TWinTaskTrigger::SetEndTime(TDateTime Value)
{
    if (Value < 1)
        FElement->RemoveChildren(QStringLiteral("EndBoundary"));
    else
        FElement->SetChildText(QStringLiteral("EndBoundary"), DateTimeToXmlTime(Value, FTimeZone), TriggerOrder);
}

std::uint32_t TWinTaskTrigger::ExecutionTimeLimit() const
{
    return ReadDuration(FElement, QStringLiteral("ExecutionTimeLimit"));
}

// In seconds, unlike the limit of the same name in TWinTaskSettings, which counts hours. 0 removes
// the element.
void TWinTaskTrigger::SetExecutionTimeLimit(std::uint32_t Value)
{
    WriteDuration(FElement, QStringLiteral("ExecutionTimeLimit"), Value, TriggerOrder);
}

std::uint32_t TWinTaskTrigger::Interval() const
{
    return ReadDuration(Repetition(), QStringLiteral("Interval"));
}

void TWinTaskTrigger::SetInterval(std::uint32_t Value)
{
    // Repetition is made first, since WriteDuration needs a parent. If Value is 0 and nothing else
    // is in it, it is removed again, so that clearing the interval leaves no empty element. A
    // Duration still set keeps it.
    TXmlElement *r = FElement->EnsureChild(QStringLiteral("Repetition"), TriggerOrder);
    WriteDuration(r, QStringLiteral("Interval"), Value, RepetitionOrder);
    if (r->ChildCount() == 0)
        FElement->RemoveChildren(QStringLiteral("Repetition"));
}

std::uint32_t TWinTaskTrigger::Duration() const
{
    return ReadDuration(Repetition(), QStringLiteral("Duration"));
}

void TWinTaskTrigger::SetDuration(std::uint32_t Value)
{
    // The same steps as in SetInterval: the parent is made for the write and dropped if it ends up
    // without children.
    TXmlElement *r = FElement->EnsureChild(QStringLiteral("Repetition"), TriggerOrder);
    WriteDuration(r, QStringLiteral("Duration"), Value, RepetitionOrder);
    if (r->ChildCount() == 0)
        FElement->RemoveChildren(QStringLiteral("Repetition"));
}

bool TWinTaskTrigger::StopAtDurationEnd() const
{
    return ReadBool(Repetition(), QStringLiteral("StopAtDurationEnd"), false);
}

// Makes Repetition when it is missing, also for false, and does not remove it afterwards as
// SetInterval and SetDuration do.
void TWinTaskTrigger::SetStopAtDurationEnd(bool Value)
{
    FElement->EnsureChild(QStringLiteral("Repetition"), TriggerOrder)
        ->SetChildText(QStringLiteral("StopAtDurationEnd"), BoolText(Value), RepetitionOrder);
}

// Only event, boot, logon and registration triggers have this delay. The others give 0 even if
// their element holds a Delay, and SetDelay leaves them alone. Time and calendar triggers have
// RandomDelay instead.
std::uint32_t TWinTaskTrigger::Delay() const
{
    const TWinTaskTriggerType t = TriggerType();
    if (t != ttEvent && t != ttBoot && t != ttLogon && t != ttRegistration)
        return 0;
    return ReadDuration(FElement, QStringLiteral("Delay"));
}

void TWinTaskTrigger::SetDelay(std::uint32_t Value)
{
    const TWinTaskTriggerType t = TriggerType();
    if (t == ttEvent || t == ttBoot || t == ttLogon || t == ttRegistration)
        WriteDuration(FElement, QStringLiteral("Delay"), Value, TriggerOrder);
}

std::uint32_t TWinTaskTrigger::RandomDelay() const
{
    // The range test stands for the time trigger and the four calendar types, so it relies on
    // TWinTaskTriggerType numbering these without another type in between. SetRandomDelay makes
    // the same test.
    const TWinTaskTriggerType t = TriggerType();
    if (t < ttTime || t > ttMonthlyDow)
        return 0;
    return ReadDuration(FElement, QStringLiteral("RandomDelay"));
}

void TWinTaskTrigger::SetRandomDelay(std::uint32_t Value)
{
    const TWinTaskTriggerType t = TriggerType();
    if (t >= ttTime && t <= ttMonthlyDow)
        WriteDuration(FElement, QStringLiteral("RandomDelay"), Value, TriggerOrder);
}

// 0 means that this is no daily trigger. On a daily one, a missing or unreadable number counts as
// 1.
int TWinTaskTrigger::DaysInterval() const
{
    const TXmlElement *s = ScheduleOf({ttDaily});
    return s ? ReadInt(s, QStringLiteral("DaysInterval"), 1) : 0;
}

// Ignored without an error when the trigger is not daily or Value is not positive.
void TWinTaskTrigger::SetDaysInterval(int Value)
{
    if (TXmlElement *s = ScheduleOf({ttDaily}); s && Value > 0)
        s->SetChildText(QStringLiteral("DaysInterval"), QString::number(Value));
}

// Returns the schedule element if the trigger is of one of the given types, else nullptr. Callers
// use this as their type check: getters then return 0 and setters do nothing.
TXmlElement *TWinTaskTrigger::ScheduleOf(std::initializer_list<TWinTaskTriggerType> Types) const
{
    const TWinTaskTriggerType type = TriggerType();
    for (TWinTaskTriggerType t : Types)
        if (t == type)
            for (const auto &k : TriggerKinds)
                if (k.Type == type && k.Schedule)
                    return FElement->Child(QString::fromLatin1(k.Schedule));
    return nullptr;
}

// The list element of a schedule, made when missing.
static TXmlElement *ScheduleList(TXmlElement *Schedule, const QString &Name)
{
    // One order for all the schedules. A new weekly trigger already has WeeksInterval (rank 3);
    // adding DaysOfWeek (rank 2) finds no child of lower rank and goes in front of it.
    static const QStringList order = {"DaysOfMonth", "Weeks", "DaysOfWeek", "WeeksInterval", "Months"};
    return Schedule->EnsureChild(Name, order);
}

// Passes a null parent on as null, so that a getter can chain ScheduleOf and the mask readers
// without testing in between.
static const TXmlElement *ChildOf(const TXmlElement *Parent, const char *Name)
{
    return Parent ? Parent->Child(QString::fromLatin1(Name)) : nullptr;
}

int TWinTaskTrigger::DaysOfWeek() const
{
    return ReadNameMask(ChildOf(ScheduleOf({ttWeekly, ttMonthlyDow}), "DaysOfWeek"), DayNames);
}

// A mask of 0 or with bits beyond AllDaysOfWeek is ignored, so this setter cannot empty the list.
// The check comes before ScheduleList, which would otherwise leave a new empty element behind.
void TWinTaskTrigger::SetDaysOfWeek(int Value)
{
    TXmlElement *s = ScheduleOf({ttWeekly, ttMonthlyDow});
    if (s && Value >= 1 && Value <= AllDaysOfWeek)
        WriteNameMask(ScheduleList(s, QStringLiteral("DaysOfWeek")), DayNames, Value);
}

int TWinTaskTrigger::MonthsOfYear() const
{
    return ReadNameMask(ChildOf(ScheduleOf({ttMonthly, ttMonthlyDow}), "Months"), MonthNames);
}

// Works as SetDaysOfWeek does, for the two monthly types.
void TWinTaskTrigger::SetMonthsOfYear(int Value)
{
    TXmlElement *s = ScheduleOf({ttMonthly, ttMonthlyDow});
    if (s && Value >= 1 && Value <= AllMonths)
        WriteNameMask(ScheduleList(s, QStringLiteral("Months")), MonthNames, Value);
}

int TWinTaskTrigger::WeeksInterval() const
{
    const TXmlElement *s = ScheduleOf({ttWeekly});
    return s ? ReadInt(s, QStringLiteral("WeeksInterval"), 1) : 0;
}

// Goes through ScheduleList, so that the element gets its place among the lists when it is
// missing.
void TWinTaskTrigger::SetWeeksInterval(int Value)
{
    if (TXmlElement *s = ScheduleOf({ttWeekly}); s && Value > 0)
        ScheduleList(s, QStringLiteral("WeeksInterval"))->SetText(QString::number(Value));
}

// Bit 31 is the last day, kept with the days.
std::uint32_t TWinTaskTrigger::DaysOfMonth() const
{
    // Count 31 uses the bits 0 to 30 and leaves bit 31 free for "Last". Days 1 and 15 give 0x4001,
    // and with the last day added 0x80004001.
    return ReadNumberMask(ChildOf(ScheduleOf({ttMonthly}), "DaysOfMonth"), QStringLiteral("Day"), 31, 31);
}

// Any mask but 0 is valid, as all 32 bits have a meaning. 0 is ignored and the stored days stay.
void TWinTaskTrigger::SetDaysOfMonth(std::uint32_t Value)
{
    if (TXmlElement *s = ScheduleOf({ttMonthly}); s && Value != 0)
        WriteNumberMask(ScheduleList(s, QStringLiteral("DaysOfMonth")), QStringLiteral("Day"), 31, 31, Value);
}

bool TWinTaskTrigger::RunOnLastDayOfMonth() const
{
    return DaysOfMonth() & LastDayOfMonthBit;
}

void TWinTaskTrigger::SetRunOnLastDayOfMonth(bool Value)
{
    // The flag shares its mask with the numbered days, so they are read first and written back
    // with it.
    const std::uint32_t days = DaysOfMonth() & ~LastDayOfMonthBit;
    SetDaysOfMonth(Value ? days | LastDayOfMonthBit : days);
}

int TWinTaskTrigger::WeeksOfMonth() const
{
    return int(ReadNumberMask(ChildOf(ScheduleOf({ttMonthlyDow}), "Weeks"), QStringLiteral("Week"), 4, 4));
}

// Bits 0 to 3 are the weeks 1 to 4 and bit 4 is the last week, so 17 means the first and the last.
// Values outside 1 to AllWeeksOfMonth are ignored.
void TWinTaskTrigger::SetWeeksOfMonth(int Value)
{
    if (TXmlElement *s = ScheduleOf({ttMonthlyDow}); s && Value >= 1 && Value <= AllWeeksOfMonth)
        WriteNumberMask(ScheduleList(s, QStringLiteral("Weeks")), QStringLiteral("Week"), 4, 4, std::uint32_t(Value));
}

bool TWinTaskTrigger::RunOnLastWeekOfMonth() const
{
    return WeeksOfMonth() & LastWeekOfMonthBit;
}

void TWinTaskTrigger::SetRunOnLastWeekOfMonth(bool Value)
{
    // As with the last day of the month, the other weeks are read and kept around the change.
    const int weeks = WeeksOfMonth() & ~LastWeekOfMonthBit;
    SetWeeksOfMonth(Value ? weeks | LastWeekOfMonthBit : weeks);
}

QString TWinTaskTrigger::LogonUserId() const
{
    return TriggerType() == ttLogon ? FElement->ChildText(QStringLiteral("UserId")) : QString();
}

// Does nothing on other types, which lets SetToDefault call it for any trigger. An empty Value
// removes the element instead of leaving it empty.
void TWinTaskTrigger::SetLogonUserId(const QString &Value)
{
    if (TriggerType() != ttLogon)
        return;
    if (Value.isEmpty())
        FElement->RemoveChildren(QStringLiteral("UserId"));
    else
        FElement->SetChildText(QStringLiteral("UserId"), Value, TriggerOrder);
}

QString TWinTaskTrigger::Subscription() const
{
    return TriggerType() == ttEvent ? FElement->ChildText(QStringLiteral("Subscription")) : QString();
}

void TWinTaskTrigger::SetSubscription(const QString &Value)
{
    if (TriggerType() == ttEvent)
        FElement->SetChildText(QStringLiteral("Subscription"), Value, TriggerOrder);
}

// Every type gets the current time as its start; the user is set on logon triggers only, since
// SetLogonUserId checks the type.
void TWinTaskTrigger::SetToDefault(const QString &AUserId)
{
    SetStartTime(Now());
    SetLogonUserId(AUserId);
}

// ---- Collections ------------------------------------------------------------

template <class T> T *TWinTaskItems<T>::Items(int Index) const
{
    // Also the range check of Remove, which calls this before it changes anything. The returned
    // pointer belongs to the list.
    if (Index < 0 || Index >= Count())
        RaiseInvalidArg();
    return FItems[size_t(Index)].get();
}

// Only wraps an Element that is already in the tree; it adds nothing to the XML. New calls it
// after making the element, Refresh for each one that was read. A trigger also needs the task,
// which an action does without.
template <class T> T *TWinTaskItems<T>::Add(TXmlElement *Element)
{
    if constexpr (std::is_same_v<T, TWinTaskTrigger>)
        FItems.push_back(std::make_unique<T>(FTask, Element));
    else
        FItems.push_back(std::make_unique<T>(Element));
    return FItems.back().get();
}

// Takes the children out one by one but keeps the section element, and with it attributes such as
// the Context of Actions. The wrappers point at destroyed elements until FItems is cleared, so
// nothing may use them in between.
template <class T> void TWinTaskItems<T>::ClearAll()
{
    TXmlElement *list = FTask->Section(FSection, false);
    while (list && list->ChildCount() > 0)
        list->RemoveChildAt(0);
    FItems.clear();
}

template <class T> void TWinTaskItems<T>::Remove(int AIndex)
{
    TXmlElement *list = FTask->Section(FSection, false);
    // The element is looked up through the wrapper, so the XML child must go before the wrapper is
    // erased.
    list->RemoveChildAt(list->IndexOf(Items(AIndex)->Element()));
    FItems.erase(FItems.begin() + AIndex);
}

// The member templates are defined in this source file, so they must be instantiated here for
// other files to link. An item class added later needs its own line.
template class TWinTaskItems<TWinTaskAction>;
template class TWinTaskItems<TWinTaskTrigger>;

TWinTaskAction *TWinTaskActions::New(TWinTaskActionType AActionType)
{
    // The type is looked up before the section is touched, so an unknown type raises E_INVALIDARG
    // and leaves the XML as it was.
    const char *name = nullptr;
    for (const auto &k : ActionKinds)
        if (k.Type == AActionType)
            name = k.Element;
    if (!name)
        RaiseInvalidArg();
    return Add(FTask->Section(QStringLiteral("Actions"), true)->AddChild(QString::fromLatin1(name)));
}

TWinTaskTrigger *TWinTaskTriggers::New(TWinTaskTriggerType ATriggerType)
{
    const TTriggerKind *kind = nullptr;
    for (const auto &k : TriggerKinds)
        if (k.Type == ATriggerType)
            kind = &k;
    if (!kind)
        RaiseInvalidArg();
    // The element is completed in the tree before Add wraps it. For a calendar type the schedule
    // child is essential, as without it TriggerType would not recognise the new trigger.
    TXmlElement *e = FTask->Section(QStringLiteral("Triggers"), true)->AddChild(QString::fromLatin1(kind->Element));
    if (kind->Schedule) {
        TXmlElement *s = e->AddChild(QString::fromLatin1(kind->Schedule));
        // The service's defaults: every day, every week.
        if (ATriggerType == ttDaily)
            s->SetChildText(QStringLiteral("DaysInterval"), QStringLiteral("1"));
        else if (ATriggerType == ttWeekly)
            s->SetChildText(QStringLiteral("WeeksInterval"), QStringLiteral("1"));
    }
    // TriggerOrder puts Enabled in front of a schedule child that was added before it.
    e->SetChildText(QStringLiteral("Enabled"), QStringLiteral("true"), TriggerOrder);
    return Add(e);
}

// ---- Settings ---------------------------------------------------------------

TXmlElement *TWinTaskIdleSettings::Element() const
{
    // Makes both levels when missing, so it is for setters only; the getters use IdleRead, which
    // leaves the text as it is.
    return FTask->Section(QStringLiteral("Settings"), true)->EnsureChild(QStringLiteral("IdleSettings"), SettingsOrder);
}

// The idle settings as read; nullptr when the text has none.
static const TXmlElement *IdleRead(const TWinTask *Task)
{
    const TXmlElement *s = Task->Section(QStringLiteral("Settings"), false);
    return s ? s->Child(QStringLiteral("IdleSettings")) : nullptr;
}

std::uint32_t TWinTaskIdleSettings::IdleDuration() const
{
    const TXmlElement *e = IdleRead(FTask);
    // Asking for the child first separates "not there", which gives the default of 600 seconds (10
    // minutes), from a value that is there.
    return e && e->Child(QStringLiteral("Duration")) ? ReadDuration(e, QStringLiteral("Duration")) : 600;
}

void TWinTaskIdleSettings::SetIdleDuration(std::uint32_t Value)
{
    // Writes with SetChildText and not WriteDuration, so the element stays also for 0. Removing it
    // would bring the default of 600 back.
    Element()->SetChildText(QStringLiteral("Duration"), SecondsToDuration(Value), IdleOrder);
}

std::uint32_t TWinTaskIdleSettings::WaitTimeout() const
{
    const TXmlElement *e = IdleRead(FTask);
    // The same test as in IdleDuration, here with a default of one hour.
    return e && e->Child(QStringLiteral("WaitTimeout")) ? ReadDuration(e, QStringLiteral("WaitTimeout")) : SecsPerHour;
}

void TWinTaskIdleSettings::SetWaitTimeout(std::uint32_t Value)
{
    Element()->SetChildText(QStringLiteral("WaitTimeout"), SecondsToDuration(Value), IdleOrder);
}

bool TWinTaskIdleSettings::RestartOnIdle() const
{
    return ReadBool(IdleRead(FTask), QStringLiteral("RestartOnIdle"), false);
}

void TWinTaskIdleSettings::SetRestartOnIdle(bool Value)
{
    Element()->SetChildText(QStringLiteral("RestartOnIdle"), BoolText(Value), IdleOrder);
}

bool TWinTaskIdleSettings::StopOnIdleEnd() const
{
    return ReadBool(IdleRead(FTask), QStringLiteral("StopOnIdleEnd"), true);
}

void TWinTaskIdleSettings::SetStopOnIdleEnd(bool Value)
{
    Element()->SetChildText(QStringLiteral("StopOnIdleEnd"), BoolText(Value), IdleOrder);
}

// Makes the section when missing; for setters only, as with the idle settings.
TXmlElement *TWinTaskSettings::Element() const
{
    return FTask->Section(QStringLiteral("Settings"), true);
}

// The common reader of the yes/no settings. The section is not created, so a definition without
// Settings gives Default for each of them.
bool TWinTaskSettings::Flag(const char *Name, bool Default) const
{
    return ReadBool(FTask->Section(QStringLiteral("Settings"), false), QString::fromLatin1(Name), Default);
}

void TWinTaskSettings::SetFlag(const char *Name, bool Value)
{
    Element()->SetChildText(QString::fromLatin1(Name), BoolText(Value), SettingsOrder);
}

// Defaults of a new definition, as the service has them.
bool TWinTaskSettings::AllowDemandStart() const { return Flag("AllowStartOnDemand", true); }
void TWinTaskSettings::SetAllowDemandStart(bool Value) { SetFlag("AllowStartOnDemand", Value); }
bool TWinTaskSettings::AllowHardTerminate() const { return Flag("AllowHardTerminate", true); }
void TWinTaskSettings::SetAllowHardTerminate(bool Value) { SetFlag("AllowHardTerminate", Value); }
bool TWinTaskSettings::DisallowOnBatteries() const { return Flag("DisallowStartIfOnBatteries", true); }
void TWinTaskSettings::SetDisallowOnBatteries(bool Value) { SetFlag("DisallowStartIfOnBatteries", Value); }
bool TWinTaskSettings::StopOnBatteries() const { return Flag("StopIfGoingOnBatteries", true); }
void TWinTaskSettings::SetStopOnBatteries(bool Value) { SetFlag("StopIfGoingOnBatteries", Value); }
bool TWinTaskSettings::Enabled() const { return Flag("Enabled", true); }
void TWinTaskSettings::SetEnabled(bool Value) { SetFlag("Enabled", Value); }
bool TWinTaskSettings::Hidden() const { return Flag("Hidden", false); }
void TWinTaskSettings::SetHidden(bool Value) { SetFlag("Hidden", Value); }
bool TWinTaskSettings::RunIfMissed() const { return Flag("StartWhenAvailable", false); }
void TWinTaskSettings::SetRunIfMissed(bool Value) { SetFlag("StartWhenAvailable", Value); }
bool TWinTaskSettings::RunOnlyIfIdle() const { return Flag("RunOnlyIfIdle", false); }
void TWinTaskSettings::SetRunOnlyIfIdle(bool Value) { SetFlag("RunOnlyIfIdle", Value); }
bool TWinTaskSettings::RunOnlyIfNetwork() const { return Flag("RunOnlyIfNetworkAvailable", false); }
void TWinTaskSettings::SetRunOnlyIfNetwork(bool Value) { SetFlag("RunOnlyIfNetworkAvailable", Value); }
bool TWinTaskSettings::WakeToRun() const { return Flag("WakeToRun", false); }
void TWinTaskSettings::SetWakeToRun(bool Value) { SetFlag("WakeToRun", Value); }

TWinTaskCompatibility TWinTaskSettings::Compatibility() const
{
    // The version attribute of the root decides: "1.2", for example, is at position 2. An unknown
    // or missing version, and a position above tcWin7, all give tcWin10.
    const qsizetype v = VersionNames.indexOf(FTask->Root().Attribute(QStringLiteral("version")));
    return v >= 0 && v <= tcWin7 ? TWinTaskCompatibility(v) : tcWin10;
}

void TWinTaskSettings::SetCompatibility(TWinTaskCompatibility Value)
{
    // A Value past the end of the list writes the last version, "1.4".
    FTask->Root().SetAttribute(QStringLiteral("version"), VersionNames.value(Value, VersionNames.last()));
}

int TWinTaskSettings::DeleteExpiredTaskAfter() const
{
    const TXmlElement *s = FTask->Section(QStringLiteral("Settings"), false);
    // -1 means that expired tasks are not deleted, which differs from 0, deletion at once. A
    // missing element and a blank text both count as -1.
    if (!s || s->ChildText(QStringLiteral("DeleteExpiredTaskAfter")).trimmed().isEmpty())
        return -1;
    // Whole hours, rounded down: 5400 seconds give 1.
    return int(ReadDuration(s, QStringLiteral("DeleteExpiredTaskAfter")) / SecsPerHour);
}

void TWinTaskSettings::SetDeleteExpiredTaskAfter(int Value)
{
    // 0 needs a text of its own. SecondsToDuration gives an empty text for 0, which the getter
    // would read as -1.
    if (Value < 0)
        Element()->RemoveChildren(QStringLiteral("DeleteExpiredTaskAfter"));
    else
        Element()->SetChildText(QStringLiteral("DeleteExpiredTaskAfter"),
                                Value == 0 ? QStringLiteral("PT0S") : SecondsToDuration(std::uint32_t(Value) * SecsPerHour),
                                SettingsOrder);
}

// In hours. Only a missing element gives the default of 72; an empty one is the "no limit" that
// SetExecutionTimeLimit writes for 0.
std::uint32_t TWinTaskSettings::ExecutionTimeLimit() const
{
    const TXmlElement *s = FTask->Section(QStringLiteral("Settings"), false);
    if (!s || !s->Child(QStringLiteral("ExecutionTimeLimit")))
        return 72; // the service's default
    return ReadDuration(s, QStringLiteral("ExecutionTimeLimit")) / SecsPerHour;
}

void TWinTaskSettings::SetExecutionTimeLimit(std::uint32_t Value)
{
    // 0: no limit, written as an empty text.
    Element()->SetChildText(QStringLiteral("ExecutionTimeLimit"), SecondsToDuration(Value * SecsPerHour),
                            SettingsOrder);
}

TMultipleInstances TWinTaskSettings::MultipleInstances() const
{
    const TXmlElement *s = FTask->Section(QStringLiteral("Settings"), false);
    // Two fallbacks: a missing element means miIgnoreNew, but a text that is not in the list means
    // miParallel, the same as "Parallel" at position 0.
    if (!s || !s->Child(QStringLiteral("MultipleInstancesPolicy")))
        return miIgnoreNew;
    const qsizetype v = InstancesNames.indexOf(s->ChildText(QStringLiteral("MultipleInstancesPolicy")).trimmed());
    return v > 0 ? TMultipleInstances(v) : miParallel;
}

void TWinTaskSettings::SetMultipleInstances(TMultipleInstances Value)
{
    Element()->SetChildText(QStringLiteral("MultipleInstancesPolicy"), InstancesNames.value(Value), SettingsOrder);
}

// A missing or unreadable number counts as 7, which PriorityFromService turns into tpLower and not
// tpNormal.
TThreadPriority TWinTaskSettings::Priority() const
{
    return PriorityFromService(ReadInt(FTask->Section(QStringLiteral("Settings"), false), QStringLiteral("Priority"), 7));
}

void TWinTaskSettings::SetPriority(TThreadPriority Value)
{
    Element()->SetChildText(QStringLiteral("Priority"), QString::number(PriorityToService(Value)), SettingsOrder);
}

std::uint32_t TWinTaskSettings::RestartCount() const
{
    const TXmlElement *s = FTask->Section(QStringLiteral("Settings"), false);
    // A missing section or RestartOnFailure passes nullptr on, which ReadInt answers with 0.
    // Negative counts are taken as 0 before the cast to unsigned.
    const int n = ReadInt(s ? s->Child(QStringLiteral("RestartOnFailure")) : nullptr, QStringLiteral("Count"), 0);
    return n > 0 ? std::uint32_t(n) : 0;
}

void TWinTaskSettings::SetRestartCount(std::uint32_t Value)
{
    // The order Interval, Count holds whichever setter runs first: with only Count there, a new
    // Interval finds no child of lower rank and goes to the front.
    Element()
        ->EnsureChild(QStringLiteral("RestartOnFailure"), SettingsOrder)
        ->SetChildText(QStringLiteral("Count"), QString::number(Value), {"Interval", "Count"});
}

// In whole minutes, rounded down, so 90 seconds give 1. SetRestartInterval multiplies by 60 again.
std::uint32_t TWinTaskSettings::RestartInterval() const
{
    const TXmlElement *s = FTask->Section(QStringLiteral("Settings"), false);
    return ReadDuration(s ? s->Child(QStringLiteral("RestartOnFailure")) : nullptr, QStringLiteral("Interval")) / 60;
}

void TWinTaskSettings::SetRestartInterval(std::uint32_t Value)
{
    Element()
        ->EnsureChild(QStringLiteral("RestartOnFailure"), SettingsOrder)
        ->SetChildText(QStringLiteral("Interval"), SecondsToDuration(Value * 60), {"Interval", "Count"});
}

int PriorityToService(TThreadPriority Value)
{
    // Indexed by the enumeration from tpIdle to tpTimeCritical; a lower number is a higher
    // priority. Values outside that range give 5, the number of tpNormal.
    static constexpr int values[] = {10, 9, 7, 5, 3, 1, 0};
    return Value >= tpIdle && Value <= tpTimeCritical ? values[Value] : 5;
}

TThreadPriority PriorityFromService(int Value)
{
    // There are more numbers than priorities, so some share one: 2 and 3 are tpHigher, 7 and 8
    // tpLower. Reading 8 and writing it back therefore gives 7. 4, 5, 6 and numbers outside 0 to
    // 10 are tpNormal.
    switch (Value) {
    case 0:
        return tpTimeCritical;
    case 1:
        return tpHighest;
    case 2:
    case 3:
        return tpHigher;
    case 7:
    case 8:
        return tpLower;
    case 9:
        return tpLowest;
    case 10:
        return tpIdle;
    default:
        return tpNormal;
    }
}

// ---- The definition ---------------------------------------------------------

TWinTask::TWinTask() : FActions(this), FTriggers(this), FSettings(this)
{
    // Runs after the three members have got their pointer to this task, which Refresh needs when
    // it fills them.
    SetXmlText(QString::fromLatin1(NewTaskText));
}

TWinTask::TWinTask(const QString &AXmlText) : FActions(this), FTriggers(this), FSettings(this)
{
    SetXmlText(AXmlText);
}

// Returns the first child of the root with that name. With Create a missing one is placed by
// TaskOrder and the result is not null; without it callers must expect nullptr.
TXmlElement *TWinTask::Section(const QString &Name, bool Create) const
{
    if (TXmlElement *e = FRoot->Child(Name))
        return e;
    return Create ? FRoot->EnsureChild(Name, TaskOrder) : nullptr;
}

// Only the first Principal is used, even if the text has several. With Create, missing levels are
// made and the result is not null.
TXmlElement *TWinTask::Principal(bool Create) const
{
    TXmlElement *principals = Section(QStringLiteral("Principals"), Create);
    if (!principals)
        return nullptr;
    if (TXmlElement *p = principals->Child(QStringLiteral("Principal")))
        return p;
    if (!Create)
        return nullptr;
    TXmlElement *p = principals->AddChild(QStringLiteral("Principal"));
    // The same id as in NewTaskText, where the actions name it as their Context.
    p->SetAttribute(QStringLiteral("id"), QStringLiteral("Author"));
    return p;
}

// Clears the wrapper lists directly and not with ClearAll, which would delete the elements of the
// tree just read. Each child gets a wrapper, also one of an unknown kind, so the position in a
// list equals the position in the XML.
void TWinTask::Refresh()
{
    FTriggers.FItems.clear();
    FActions.FItems.clear();
    if (TXmlElement *triggers = Section(QStringLiteral("Triggers"), false))
        for (int i = 0; i < triggers->ChildCount(); ++i)
            FTriggers.Add(triggers->ChildAt(i));
    if (TXmlElement *actions = Section(QStringLiteral("Actions"), false))
        for (int i = 0; i < actions->ChildCount(); ++i)
            FActions.Add(actions->ChildAt(i));
}

QString TWinTask::XmlText() const
{
    return WriteTaskXml(*FRoot);
}

void TWinTask::SetXmlText(const QString &Value)
{
    // Parsed and checked in a local variable: if either step throws, the task keeps its old tree,
    // wrappers and selection.
    std::unique_ptr<TXmlElement> root = ParseTaskXml(Value);
    // Names are kept with their prefix, so a root written with a namespace prefix is refused as
    // well.
    if (root->Name() != QLatin1String("Task"))
        throw ETaskSchedulerError(Tr("The XML text is not a task definition."), SCHED_E_MALFORMEDXML);
    if (!root->HasAttribute(QStringLiteral("xmlns")))
        root->SetAttribute(QStringLiteral("xmlns"), TaskNamespace);
    // The old tree dies here while the wrappers still point into it, so Refresh must follow before
    // any of them is used. The selection is reset because it is an index into the old actions.
    FRoot = std::move(root);
    FSelectedAction = -1;
    Refresh();
}

// Makes a getter and a setter for one text of RegistrationInfo. An empty Value leaves an empty
// element here, while the principal's texts further down are removed when empty.
#define VX_REGISTRATION_TEXT(Prop, Element)                                                                    \
    QString TWinTask::Prop() const                                                                             \
    {                                                                                                          \
        const TXmlElement *r = Section(QStringLiteral("RegistrationInfo"), false);                             \
        return r ? r->ChildText(QStringLiteral(Element)) : QString();                                          \
    }                                                                                                          \
    void TWinTask::Set##Prop(const QString &Value)                                                             \
    {                                                                                                          \
        Section(QStringLiteral("RegistrationInfo"), true)->SetChildText(QStringLiteral(Element), Value,        \
                                                                        RegistrationOrder);                    \
    }
VX_REGISTRATION_TEXT(Description, "Description")
VX_REGISTRATION_TEXT(Author, "Author")
VX_REGISTRATION_TEXT(Documentation, "Documentation")
#undef VX_REGISTRATION_TEXT

#define VX_PRINCIPAL_TEXT(Prop, Element)                                                                       \
    QString TWinTask::Prop() const                                                                             \
    {                                                                                                          \
        const TXmlElement *p = Principal(false);                                                               \
        return p ? p->ChildText(QStringLiteral(Element)) : QString();                                          \
    }                                                                                                          \
    void TWinTask::Set##Prop(const QString &Value)                                                             \
    {                                                                                                          \
        TXmlElement *p = Principal(true);                                                                      \
        if (Value.isEmpty())                                                                                   \
            p->RemoveChildren(QStringLiteral(Element));                                                        \
        else                                                                                                   \
            p->SetChildText(QStringLiteral(Element), Value, PrincipalOrder);                                   \
    }
VX_PRINCIPAL_TEXT(DisplayName, "DisplayName")
VX_PRINCIPAL_TEXT(UserId, "UserId")
VX_PRINCIPAL_TEXT(GroupId, "GroupId")
#undef VX_PRINCIPAL_TEXT

TDateTime TWinTask::Date() const
{
    // Without the section the date is 0. SetDate creates the section and writes the time with
    // false as the zone argument.
    const TXmlElement *r = Section(QStringLiteral("RegistrationInfo"), false);
    return r ? XmlTimeToDateTime(r->ChildText(QStringLiteral("Date"))) : 0;
}

void TWinTask::SetDate(TDateTime Value)
{
    Section(QStringLiteral("RegistrationInfo"), true)
        ->SetChildText(QStringLiteral("Date"), DateTimeToXmlTime(Value, false), RegistrationOrder);
}

QString TWinTask::DateAsString() const
{
    return TaskTimeToStr(Date());
}

// Only the text directly in Data. Child elements found there are not part of the result, and
// SetUserData leaves them in place.
QString TWinTask::UserData() const
{
    const TXmlElement *d = Section(QStringLiteral("Data"), false);
    return d ? d->Text() : QString();
}

void TWinTask::SetUserData(const QString &Value)
{
    Section(QStringLiteral("Data"), true)->SetText(Value);
}

QString TWinTask::Id() const
{
    const TXmlElement *p = Principal(false);
    return p ? p->Attribute(QStringLiteral("id")) : QString();
}

void TWinTask::SetId(const QString &Value)
{
    Principal(true)->SetAttribute(QStringLiteral("id"), Value);
}

TLogonType TWinTask::LogonType() const
{
    const TXmlElement *p = Principal(false);
    // The text's position in the list is the value: "S4U" gives 2. A missing or empty element
    // finds the empty entry at 0 and an unknown text gives -1; both end as ltNone.
    const qsizetype v = p ? LogonTypeNames.indexOf(p->ChildText(QStringLiteral("LogonType")).trimmed()) : -1;
    return v > 0 ? TLogonType(v) : ltNone;
}

void TWinTask::SetLogonType(TLogonType Value)
{
    TXmlElement *p = Principal(true);
    // The range check guards the list access below. ltNone removes the element, which reads back
    // as ltNone.
    if (Value <= ltNone || Value > ltTokenPassword)
        p->RemoveChildren(QStringLiteral("LogonType"));
    else
        p->SetChildText(QStringLiteral("LogonType"), LogonTypeNames[Value], PrincipalOrder);
}

// Any text but "HighestAvailable", and a missing element too, counts as the normal level. The
// setter writes one of the two names in either case.
bool TWinTask::HighestRunLevel() const
{
    const TXmlElement *p = Principal(false);
    return p && p->ChildText(QStringLiteral("RunLevel")).trimmed() == QLatin1String("HighestAvailable");
}

void TWinTask::SetHighestRunLevel(bool Value)
{
    Principal(true)->SetChildText(QStringLiteral("RunLevel"),
                                  Value ? QStringLiteral("HighestAvailable") : QStringLiteral("LeastPrivilege"),
                                  PrincipalOrder);
}

TWinTaskAction *TWinTask::NewAction(TWinTaskActionType AActionType)
{
    TWinTaskAction *action = FActions.New(AActionType);
    // A new action goes to the end of both the XML and the list, so the last index is the one to
    // select.
    FSelectedAction = FActions.Count() - 1;
    return action;
}

TWinTaskTrigger *TWinTask::NewTrigger(TWinTaskTriggerType ATriggerType)
{
    TWinTaskTrigger *trigger = FTriggers.New(ATriggerType);
    // Fills in the start time and, on a logon trigger, the user of the task's principal. Set
    // UserId before this call if the trigger is to carry it.
    trigger->SetToDefault(UserId());
    return trigger;
}

// An index out of range is ignored and still gives true, so the result does not tell whether an
// action was deleted. DeleteTrigger behaves alike.
bool TWinTask::DeleteAction(int AIndex)
{
    if (AIndex >= 0 && AIndex < FActions.Count())
        FActions.Remove(AIndex);
    return true;
}

bool TWinTask::DeleteTrigger(int AIndex)
{
    if (AIndex >= 0 && AIndex < FTriggers.Count())
        FTriggers.Remove(AIndex);
    return true;
}

// Besides returning the index it stores it as the selected action, and clears the selection when
// nothing fits.
int TWinTask::IndexOfApp(const QString &AppFilter)
{
    FSelectedAction = -1;
    // Each path ends with an empty text, so without this test the first Exec action would be
    // taken.
    if (AppFilter.isEmpty())
        return -1;
    for (int i = 0; i < FActions.Count(); ++i) {
        const TWinTaskAction *a = FActions.Items(i);
        // IsExec must come first, as Path throws on other actions. The comparison takes the end of
        // the path without regard to case: "app.exe" fits C:\X\App.exe but also C:\X\MyApp.exe.
        if (a->IsExec() && a->Path().endsWith(AppFilter, Qt::CaseInsensitive)) {
            FSelectedAction = i;
            break;
        }
    }
    return FSelectedAction;
}

// The search includes FromIndex itself, so a caller going through the actions passes the last
// result plus 1. Negative values start at 0. A search that finds nothing returns -1 and also
// clears the selection.
int TWinTask::IndexOfNextExecAction(int FromIndex)
{
    FSelectedAction = -1;
    for (int i = std::max(FromIndex, 0); i < FActions.Count(); ++i)
        if (FActions.Items(i)->IsExec()) {
            FSelectedAction = i;
            break;
        }
    return FSelectedAction;
}
