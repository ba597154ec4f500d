// Task definitions of the scheduled tasks: registration information,
// principal, actions, triggers and settings over the task's XML text (the
// Task Scheduler 1.2 schema). Every property reads and writes the element
// tree, so elements the model does not know are kept and written back.
// Also the texts of boundary times and durations and the description of a
// trigger that the task list shows.
#pragma once

#include "core/settings/ThreadPriority.h"
#include "core/text/DateTime.h"
#include "platform/TaskSchedulerError.h"
#include "platform/TaskXml.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

// The kinds of trigger and their numbers in the service.
enum TWinTaskTriggerType : int {
    ttEvent = 0,
    ttTime = 1,
    ttDaily = 2,
    ttWeekly = 3,
    ttMonthly = 4,
    ttMonthlyDow = 5,
    ttIdle = 6,
    ttRegistration = 7,
    ttBoot = 8,
    ttLogon = 9,
    ttSessionStateChange = 11,
    ttCustom = 12
};
enum TWinTaskActionType : int { taExec = 0, taCom = 5, taMail = 6, taMessage = 7 };
enum TLogonType : int { ltNone, ltPassword, ltS4U, ltToken, ltGroup, ltService, ltTokenPassword };
enum TWinTaskCompatibility : int { tcAT, tcXP, tcVista, tcWin7, tcWin10 };
enum TMultipleInstances : int { miParallel, miQueue, miIgnoreNew, miStopExisting };

// Weekday mask bits, bit 0 Sunday to bit 6 Saturday.
constexpr int AllDaysOfWeek = 0x7F;
// Month mask bits, bit 0 January to bit 11 December.
constexpr int AllMonths = 0xFFF;
// Day-of-month mask: bit 0 day 1 to bit 30 day 31; bit 31 the last day.
constexpr std::uint32_t LastDayOfMonthBit = 0x80000000u;
// Week-of-month mask: bits 0 to 3 the first to fourth week; bit 4 the last.
constexpr int LastWeekOfMonthBit = 0x10;
constexpr int AllWeeksOfMonth = 0x1F;

// The event query of a wake-up trigger: the system's resume events.
inline const QString WakeUpEventQuery = QStringLiteral(
    "<QueryList><Query Id=\"0\" Path=\"System\"><Select Path=\"System\">*[System[Provider[@Name="
    "'Microsoft-Windows-Kernel-Power'] and (EventID=107 or EventID=507)]]</Select></Query></QueryList>");

// ---- Texts of times and durations ------------------------------------------

// A boundary time "yyyy-mm-ddThh:nn:ss[zone]" as a local date-time, the zone
// not applied; 0 for an empty or malformed text. TimeZone tells whether text
// followed the seconds.
TDateTime ParseXmlTime(const QString &S, bool &TimeZone);
TDateTime XmlTimeToDateTime(const QString &S);
// "" for values below 1; WithZone adds the local zone's offset now.
QString DateTimeToXmlTime(TDateTime DT, bool WithZone);
// ISO 8601 duration ("P1DT2H30M") in seconds; 0 for "" and malformed texts.
std::uint32_t DurationToSeconds(const QString &S);
// Seconds as an ISO 8601 duration keeping every part ("P1DT1H"); "" for 0.
QString SecondsToDuration(std::uint32_t Secs);
// Date and time in the user's short formats; "" before 2000-01-01.
QString TaskTimeToStr(TDateTime DT);
TWinTaskCompatibility GetOsCompatibility();

// Parts of the trigger descriptions.
QString IntervalToStr(std::uint32_t Secs);
QString DaysOfWeekToStr(int Mask);
QString WeeksOfMonthToStr(int Mask);
QString DaysOfMonthToStr(std::uint32_t Mask);
QString MonthsToStr(int Mask);

// The service's priority numbers (0 highest, 10 idle) and ours.
int PriorityToService(TThreadPriority Value);
TThreadPriority PriorityFromService(int Value);

class TWinTask;

// One action of a definition.
class TWinTaskAction
{
public:
    explicit TWinTaskAction(TXmlElement *AElement) : FElement(AElement) {}

    TWinTaskActionType ActionType() const;
    QString ActionTypeAsString() const;
    QString Id() const;
    void SetId(const QString &Value);
    // Program-start actions only; others raise ETaskSchedulerError
    // (E_NOINTERFACE). Path is read without enclosing double quotes.
    QString Path() const;
    void SetPath(const QString &Value);
    QString Arguments() const;
    void SetArguments(const QString &Value);
    QString WorkingDirectory() const;
    void SetWorkingDirectory(const QString &Value);
    // True for an action that starts a program.
    bool IsExec() const;
    TXmlElement *TaskAction() const { return FElement; }
    TXmlElement *Element() const { return FElement; }

private:
    TXmlElement *ExecElement() const;
    TXmlElement *FElement;
};

// One trigger of a definition. Type-specific properties read 0, False or ""
// on triggers of other types, and writing them there does nothing.
class TWinTaskTrigger
{
public:
    TWinTaskTrigger(TWinTask *ATask, TXmlElement *AElement);

    TWinTaskTriggerType TriggerType() const;
    QString TriggerTypeAsString() const;
    QString TriggerString() const;
    TXmlElement *TaskTrigger() const { return FElement; }
    TXmlElement *Element() const { return FElement; }
    TWinTask *Task() const { return FTask; }

    QString Id() const;
    void SetId(const QString &Value);
    bool Enabled() const;
    void SetEnabled(bool Value);
    TDateTime StartTime() const;
    void SetStartTime(TDateTime Value);
    TDateTime EndTime() const;
    void SetEndTime(TDateTime Value);
    bool UseTimeZone() const { return FTimeZone; }
    void SetUseTimeZone(bool Value) { FTimeZone = Value; }
    // Durations in seconds.
    std::uint32_t ExecutionTimeLimit() const;
    void SetExecutionTimeLimit(std::uint32_t Value);
    std::uint32_t Interval() const;
    void SetInterval(std::uint32_t Value);
    std::uint32_t Duration() const;
    void SetDuration(std::uint32_t Value);
    bool StopAtDurationEnd() const;
    void SetStopAtDurationEnd(bool Value);
    std::uint32_t Delay() const;          // event, boot, logon (and registration)
    void SetDelay(std::uint32_t Value);
    std::uint32_t RandomDelay() const;    // time and calendar triggers
    void SetRandomDelay(std::uint32_t Value);
    int DaysInterval() const;             // daily; written when > 0
    void SetDaysInterval(int Value);
    int DaysOfWeek() const;               // weekly, monthly by weekday; 1..127
    void SetDaysOfWeek(int Value);
    int WeeksInterval() const;            // weekly; written when > 0
    void SetWeeksInterval(int Value);
    // Monthly: bits 0..30 the days, bit 31 RunOnLastDayOfMonth.
    std::uint32_t DaysOfMonth() const;
    void SetDaysOfMonth(std::uint32_t Value);
    int MonthsOfYear() const;             // monthly kinds; 1..4095
    void SetMonthsOfYear(int Value);
    bool RunOnLastDayOfMonth() const;
    void SetRunOnLastDayOfMonth(bool Value);
    // Monthly by weekday: bits 0..3 the weeks, bit 4 RunOnLastWeekOfMonth;
    // written for 1..31.
    int WeeksOfMonth() const;
    void SetWeeksOfMonth(int Value);
    bool RunOnLastWeekOfMonth() const;
    void SetRunOnLastWeekOfMonth(bool Value);
    QString LogonUserId() const;          // logon; "" any user
    void SetLogonUserId(const QString &Value);
    QString Subscription() const;         // event query
    void SetSubscription(const QString &Value);

    // StartTime now, LogonUserId AUserId (logon triggers only).
    void SetToDefault(const QString &AUserId);

private:
    // The schedule element when the trigger is of one of Types.
    TXmlElement *ScheduleOf(std::initializer_list<TWinTaskTriggerType> Types) const;
    TXmlElement *Repetition() const;
    QString StartingAt() const;
    TWinTask *FTask;
    TXmlElement *FElement;
    bool FTimeZone = false;
};

// The items of a definition's actions or triggers, in the order of the text
// (item i is child i of its section).
template <class T> class TWinTaskItems
{
public:
    TWinTaskItems(TWinTask *ATask, const char *ASection) : FTask(ATask), FSection(QString::fromLatin1(ASection)) {}
    int Count() const { return int(FItems.size()); }
    // Raises ETaskSchedulerError (E_INVALIDARG) out of range.
    T *Items(int Index) const;
    // Removes every item from the text and the list.
    void ClearAll();
    // Removes item AIndex from the text and the list.
    void Remove(int AIndex);

protected:
    friend class TWinTask;
    // Wraps an element of the section.
    T *Add(TXmlElement *Element);
    TWinTask *FTask;
    QString FSection;
    std::vector<std::unique_ptr<T>> FItems;
};

class TWinTaskActions : public TWinTaskItems<TWinTaskAction>
{
public:
    explicit TWinTaskActions(TWinTask *ATask) : TWinTaskItems(ATask, "Actions") {}
    TWinTaskAction *New(TWinTaskActionType AActionType);
};

class TWinTaskTriggers : public TWinTaskItems<TWinTaskTrigger>
{
public:
    explicit TWinTaskTriggers(TWinTask *ATask) : TWinTaskItems(ATask, "Triggers") {}
    // Raises ETaskSchedulerError (E_INVALIDARG) for ttCustom.
    TWinTaskTrigger *New(TWinTaskTriggerType ATriggerType);
};

class TWinTaskIdleSettings
{
public:
    explicit TWinTaskIdleSettings(TWinTask *ATask) : FTask(ATask) {}
    std::uint32_t IdleDuration() const;
    void SetIdleDuration(std::uint32_t Value);
    std::uint32_t WaitTimeout() const;
    void SetWaitTimeout(std::uint32_t Value);
    bool RestartOnIdle() const;
    void SetRestartOnIdle(bool Value);
    bool StopOnIdleEnd() const;
    void SetStopOnIdleEnd(bool Value);

private:
    TXmlElement *Element() const;
    TWinTask *FTask;
};

class TWinTaskSettings
{
public:
    explicit TWinTaskSettings(TWinTask *ATask) : FTask(ATask), FIdleSettings(ATask) {}

    bool AllowDemandStart() const;
    void SetAllowDemandStart(bool Value);
    bool AllowHardTerminate() const;
    void SetAllowHardTerminate(bool Value);
    TWinTaskCompatibility Compatibility() const;
    void SetCompatibility(TWinTaskCompatibility Value);
    // Hours; -1 never (an empty text).
    int DeleteExpiredTaskAfter() const;
    void SetDeleteExpiredTaskAfter(int Value);
    bool DisallowOnBatteries() const;
    void SetDisallowOnBatteries(bool Value);
    bool StopOnBatteries() const;
    void SetStopOnBatteries(bool Value);
    bool Enabled() const;
    void SetEnabled(bool Value);
    // Hours (whole, rounded down); 0 no limit.
    std::uint32_t ExecutionTimeLimit() const;
    void SetExecutionTimeLimit(std::uint32_t Value);
    bool Hidden() const;
    void SetHidden(bool Value);
    TWinTaskIdleSettings &IdleSettings() { return FIdleSettings; }
    const TWinTaskIdleSettings &IdleSettings() const { return FIdleSettings; }
    TMultipleInstances MultipleInstances() const;
    void SetMultipleInstances(TMultipleInstances Value);
    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority Value);
    std::uint32_t RestartCount() const;
    void SetRestartCount(std::uint32_t Value);
    // Minutes.
    std::uint32_t RestartInterval() const;
    void SetRestartInterval(std::uint32_t Value);
    bool RunIfMissed() const;
    void SetRunIfMissed(bool Value);
    bool RunOnlyIfIdle() const;
    void SetRunOnlyIfIdle(bool Value);
    bool RunOnlyIfNetwork() const;
    void SetRunOnlyIfNetwork(bool Value);
    bool WakeToRun() const;
    void SetWakeToRun(bool Value);

private:
    bool Flag(const char *Name, bool Default) const;
    void SetFlag(const char *Name, bool Value);
    TXmlElement *Element() const;
    TWinTask *FTask;
    TWinTaskIdleSettings FIdleSettings;
};

class TWinTask
{
public:
    // A new definition with the service's defaults and no trigger or action.
    TWinTask();
    // A definition read from its XML text (raises as SetXmlText).
    explicit TWinTask(const QString &AXmlText);
    TWinTask(const TWinTask &) = delete;
    TWinTask &operator=(const TWinTask &) = delete;

    // Reads the triggers and actions of the text anew; earlier items are gone.
    void Refresh();

    QString Description() const;
    void SetDescription(const QString &Value);
    QString Author() const;
    void SetAuthor(const QString &Value);
    QString Documentation() const;
    void SetDocumentation(const QString &Value);
    TDateTime Date() const;
    void SetDate(TDateTime Value);
    QString DateAsString() const;
    QString UserData() const;
    void SetUserData(const QString &Value);
    QString XmlText() const;
    // Replaces the whole definition; raises ETaskSchedulerError
    // (SCHED_E_MALFORMEDXML) for a text that is no task definition.
    void SetXmlText(const QString &Value);

    QString Id() const;
    void SetId(const QString &Value);
    QString DisplayName() const;
    void SetDisplayName(const QString &Value);
    QString UserId() const;
    void SetUserId(const QString &Value);
    QString GroupId() const;
    void SetGroupId(const QString &Value);
    TLogonType LogonType() const;
    void SetLogonType(TLogonType Value);
    bool HighestRunLevel() const;
    void SetHighestRunLevel(bool Value);

    TWinTaskSettings &Settings() { return FSettings; }
    const TWinTaskSettings &Settings() const { return FSettings; }
    QString CompatibilityAsString() const;

    TWinTaskActions &Actions() { return FActions; }
    const TWinTaskActions &Actions() const { return FActions; }
    TWinTaskTriggers &Triggers() { return FTriggers; }
    const TWinTaskTriggers &Triggers() const { return FTriggers; }
    int ActionCount() const { return FActions.Count(); }
    int TriggerCount() const { return FTriggers.Count(); }
    int SelectedAction() const { return FSelectedAction; }

    TWinTaskAction *NewAction(TWinTaskActionType AActionType);
    TWinTaskTrigger *NewTrigger(TWinTaskTriggerType ATriggerType);
    // True when done or when the index is out of range.
    bool DeleteAction(int AIndex);
    bool DeleteTrigger(int AIndex);
    TWinTaskAction *GetAction(int Index) const { return FActions.Items(Index); }
    TWinTaskTrigger *GetTrigger(int Index) const { return FTriggers.Items(Index); }
    // The first program-start action whose program ends with AppFilter
    // (case ignored); -1 when none or AppFilter is "". Selects it.
    int IndexOfApp(const QString &AppFilter);
    // The first program-start action at FromIndex or later; -1 if none.
    int IndexOfNextExecAction(int FromIndex);

    // The element tree (the units are written from it).
    TXmlElement &Root() { return *FRoot; }
    const TXmlElement &Root() const { return *FRoot; }
    // A child of the root ("Settings", "Triggers" …) and the principal;
    // nullptr when missing and not Create.
    TXmlElement *Section(const QString &Name, bool Create) const;
    TXmlElement *Principal(bool Create) const;

private:
    std::unique_ptr<TXmlElement> FRoot;
    TWinTaskActions FActions;
    TWinTaskTriggers FTriggers;
    TWinTaskSettings FSettings;
    int FSelectedAction = -1;
};
