/*
 * Reads and writes the planner's settings file, merges rotations between planners and checks names
 * and edited schedules. A rotation is the trio NextCyc, LastFull and LastDay, and it can change
 * apart from the rest: SavePlanerSettings writes the whole list, WriteRotationState just these
 * three keys of one schedule. Loading goes through ReadSchedule, which corrects cycles, steps and
 * rotation numbers. Schedules are matched by name without regard to case, since positions can
 * differ between the file and a list in memory.
 */
#include "planer/SchedTask.h"

#include "core/fs/FileUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <algorithm>

namespace {

const QString ConfigSection = QStringLiteral("Config");

// A schedule as the file holds it, made safe for the rotation: cycles and
// steps within the editor's ranges, a step number beyond the rotation
// starting it again, negative numbers read as "none".
TSchedTask ReadSchedule(const TMemIniFile &Ini, int Index)
{
    const QString Section = ScheduleSectionName(Index);
    TSchedTask S;
    // A section without a name takes its own, such as "Sched03", so the schedule can still be
    // found by name.
    S.SName = Ini.ReadString(Section, QStringLiteral("Name"), Section);
    S.Task = Ini.ReadString(Section, QStringLiteral("Task"), QString());
    S.Cycles = std::clamp(Ini.ReadInteger(Section, QStringLiteral("Cycles"), 2), MinCycles, MaxCycles);
    S.Steps = std::clamp(Ini.ReadInteger(Section, QStringLiteral("Steps"), WeeklySteps), MinSteps, MaxSteps);
    S.FirstDay = Ini.ReadInteger(Section, QStringLiteral("FirstDay"), 1);
    S.Diff = Ini.ReadBool(Section, QStringLiteral("Differential"), true);
    S.NextCyc = std::max(0, Ini.ReadInteger(Section, QStringLiteral("NextCycle"), 0));
    // Cycles and Steps must be set before this, as TotalSteps works from S. In a rotation of 14
    // steps a stored 14 stays and 15 becomes 1.
    if (S.NextCyc > TotalSteps(S))
        S.NextCyc = 1;
    S.LastFull = std::max(0, Ini.ReadInteger(Section, QStringLiteral("LastFull"), 0));
    S.LastDay = std::max(0, Ini.ReadInteger(Section, QStringLiteral("LastDay"), 0));
    S.Silent = Ini.ReadBool(Section, QStringLiteral("Silent"), false);
    return S;
}

// The keys must match those in ReadSchedule, where a key that is not found silently becomes its
// default.
void WriteSchedule(TMemIniFile &Ini, int Index, const TSchedTask &S)
{
    const QString Section = ScheduleSectionName(Index);
    Ini.WriteString(Section, QStringLiteral("Name"), S.SName);
    Ini.WriteString(Section, QStringLiteral("Task"), S.Task);
    Ini.WriteInteger(Section, QStringLiteral("Cycles"), S.Cycles);
    Ini.WriteInteger(Section, QStringLiteral("Steps"), S.Steps);
    Ini.WriteInteger(Section, QStringLiteral("FirstDay"), S.FirstDay);
    Ini.WriteBool(Section, QStringLiteral("Differential"), S.Diff);
    Ini.WriteInteger(Section, QStringLiteral("NextCycle"), S.NextCyc);
    Ini.WriteInteger(Section, QStringLiteral("LastFull"), S.LastFull);
    Ini.WriteInteger(Section, QStringLiteral("LastDay"), S.LastDay);
    Ini.WriteBool(Section, QStringLiteral("Silent"), S.Silent);
}

bool HasControlChars(const QString &Text)
{
    // Tab (9) and line feed (10) count, a blank (32) does not.
    return std::any_of(Text.cbegin(), Text.cend(), [](QChar Ch) { return Ch.unicode() < 32 || Ch.unicode() == 127; });
}

// The characters a task or shortcut name may not hold, as the message lists them.
const QString InvalidNameChars = QStringLiteral("* ? < > : \" / \\ |");
// Has to hold the same characters as InvalidNameChars but without the blanks: this string is
// searched, and a blank in it would forbid names with blanks.
const QString ForbiddenChars = QStringLiteral("*?<>:\"/\\|");

} // namespace

QString InvalidCharactersMessage(const QString &Name)
{
    return SafeFormat(Tr("\"%s\" contains invalid characters (%s)!"), {Name, InvalidNameChars});
}

// An empty result means the name passes. This is stricter than CheckScheduleSettings, which
// refuses control characters but accepts a name like "A/B".
QString InvalidScheduleNameMessage(const QString &Name)
{
    if (HasControlChars(Name)
        || std::any_of(Name.cbegin(), Name.cend(), [](QChar Ch) { return ForbiddenChars.contains(Ch); }))
        return InvalidCharactersMessage(Name);
    // The planner would read it as an option.
    if (Name.startsWith(QLatin1Char('-')))
        return SafeFormat(Tr("\"%s\" begins with \"-\" and cannot be started by a scheduled task or shortcut!"),
                          {Name});
    return QString();
}

QString ScheduleSectionName(int Index)
{
    // Two digits at least: 0 gives "Sched00" and 12 gives "Sched12".
    return QStringLiteral("Sched") + QString::number(Index).rightJustified(2, QLatin1Char('0'));
}

void LoadPlanerSettings(const QString &IniName, TPlanerSettings &Settings)
{
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(IniName);
    // Filled apart from Settings and moved over at the end, so an exception while reading leaves
    // the caller's values untouched; LoadSettings depends on that.
    TPlanerSettings Read;
    Read.Top = Ini.ReadInteger(ConfigSection, QStringLiteral("Top"), Settings.Top);
    Read.Left = Ini.ReadInteger(ConfigSection, QStringLiteral("Left"), Settings.Left);
    Read.JobDir = Ini.ReadString(ConfigSection, QStringLiteral("JobDir"), Settings.JobDir);
    // Sections beyond what a file can hold are not looked up, whatever
    // Count says.
    const int Count = std::clamp(Ini.ReadInteger(ConfigSection, QStringLiteral("Count"), 0), 0, MaxSchedules);
    for (int i = 0; i < Count; ++i)
        Read.Schedules.append(ReadSchedule(Ini, i));
    Settings = std::move(Read);
}

void SavePlanerSettings(const QString &IniName, const TPlanerSettings &Settings)
{
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(IniName, true);
    Ini.WriteProgramInfo(QStringLiteral("Program"), ProgramName);
    Ini.WriteProgramInfo(QStringLiteral("Version"), GetProgramVersionText(3, QStringLiteral("0.0.0")));
    // Count and the loop share this limit, so the file does not announce a section that was not
    // written.
    const int Count = std::min(int(Settings.Schedules.size()), MaxSchedules);
    Ini.WriteInteger(ConfigSection, QStringLiteral("Top"), Settings.Top);
    Ini.WriteInteger(ConfigSection, QStringLiteral("Left"), Settings.Left);
    Ini.WriteString(ConfigSection, QStringLiteral("JobDir"), Settings.JobDir);
    Ini.WriteInteger(ConfigSection, QStringLiteral("Count"), Count);
    for (int i = 0; i < Count; ++i)
        WriteSchedule(Ini, i, Settings.Schedules[i]);
    Ini.UpdateFile();
}

// Changes three keys in the file as it is now, so other edits made there meanwhile are kept. False
// means that the file or the schedule is not there, and nothing was written.
bool WriteRotationState(const QString &IniName, const TSchedTask &S)
{
    if (!FileExists(IniName))
        return false;
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(IniName, false);
    const int Count = std::clamp(Ini.ReadInteger(ConfigSection, QStringLiteral("Count"), 0), 0, MaxSchedules);
    for (int i = 0; i < Count; ++i) {
        const QString Section = ScheduleSectionName(i);
        // ReadSchedule fills in the section name for a missing name, so the comparison uses the
        // same name that LoadPlanerSettings would give the schedule.
        if (ReadSchedule(Ini, i).SName.compare(S.SName, Qt::CaseInsensitive) != 0)
            continue;
        Ini.WriteInteger(Section, QStringLiteral("NextCycle"), S.NextCyc);
        Ini.WriteInteger(Section, QStringLiteral("LastFull"), S.LastFull);
        Ini.WriteInteger(Section, QStringLiteral("LastDay"), S.LastDay);
        Ini.UpdateFile();
        return true;
    }
    return false;
}

TRotation RotationOf(const TSchedTask &S)
{
    return {S.NextCyc, S.LastFull, S.LastDay};
}

void SetRotation(TSchedTask &S, const TRotation &R)
{
    S.NextCyc = R.NextCyc;
    S.LastFull = R.LastFull;
    S.LastDay = R.LastDay;
}

// Folding gives "Daily" and "DAILY" one key, in line with the case-insensitive comparison in
// IndexOfScheduleName.
QString ScheduleKey(const QString &Name)
{
    return Name.toCaseFolded();
}

// Takes the file's rotation only where memory still equals Known. With NextCyc 3 in both and 4 in
// the file, S gets 4; if memory was set to 1 meanwhile, it differs from Known and stays 1. A
// schedule without a Known entry is kept as well.
void TakeNewerRotations(TSchedules &Schedules, const TSchedules &File, TKnownRotations &Known)
{
    for (TSchedTask &S : Schedules) {
        const int Found = IndexOfScheduleName(File, S.SName);
        if (Found < 0)
            continue;
        const QString Key = ScheduleKey(S.SName);
        const auto It = Known.constFind(Key);
        if (It == Known.constEnd() || *It != RotationOf(S))
            continue;
        SetRotation(S, RotationOf(File[Found]));
        // Recorded as known, so the next call can follow the file again.
        Known[Key] = RotationOf(S);
    }
}

int IndexOfScheduleName(const TSchedules &Schedules, const QString &Name)
{
    for (int i = 0; i < Schedules.size(); ++i)
        if (Schedules[i].SName.compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Index is the schedule being replaced, or negative for a new one. The checks stop at the first
// problem, and the result tells which kind it is.
TScheduleCheck CheckScheduleSettings(const TSchedules &Schedules, int Index, const TSchedTask &Edited,
                                     QString &Message)
{
    // The file keeps MaxSchedules: one more would be lost at the next start.
    if (Index < 0 && Schedules.size() >= MaxSchedules) {
        Message = SafeFormat(Tr("Too many schedules (maximum %u)!"), {unsigned(MaxSchedules)});
        return scTooMany;
    }
    if (Edited.SName.isEmpty()) {
        Message = Tr("Please specify a name for this schedule!");
        return scName;
    }
    // The settings file keeps a name on one line.
    if (HasControlChars(Edited.SName)) {
        Message = InvalidCharactersMessage(Edited.SName);
        return scName;
    }
    const int Found = IndexOfScheduleName(Schedules, Edited.SName);
    // A schedule may keep its own name; for a new one Index is negative, so a match at any
    // position is a duplicate.
    if (Found >= 0 && Found != Index) {
        Message = Tr("Please select a unique name for this schedule!");
        return scName;
    }
    if (Edited.Task.isEmpty() || HasControlChars(Edited.Task) || !FileExists(Edited.Task)) {
        Message = Tr("Please select a valid backup task!");
        return scTask;
    }
    // Steps and Cycles are not limited here yet, so the product is formed in 64 bits: 70000 times
    // 70000 is 4900000000, which does not fit into 32.
    const qint64 Total = qint64(Edited.Steps) * Edited.Cycles;
    const bool Weekly = IsWeekly(Edited);
    if (Weekly ? Total > MaxWeeklyTotal : Total > MaxTotalSteps) {
        Message = SafeFormat(Tr("The total number of steps exceeds the maximum of %u!"),
                             {unsigned(Weekly ? MaxWeeklyTotal : MaxTotalSteps)});
        return Weekly ? scWeeklySteps : scSteps;
    }
    Message.clear();
    return scValid;
}
