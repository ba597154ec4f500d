/*
 * Computes the step a schedule runs on a given weekday without changing the schedule.
 * PlanScheduleStep reads the rotation state and returns mode, folder and the following state in
 * one TStepPlan, which the caller has to carry out and store. Weekly schedules take the mode from
 * the weekday and only the cycle number from the step counter; others take both from the counter.
 */
#include "planer/ScheduleStep.h"

#include "core/text/Translate.h"

namespace {

const char *const DayCodes[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};

// Guards the lookup in DayCodes, whose index is Day - 1.
bool IsWeekday(int Day)
{
    return Day >= 1 && Day <= 7;
}

QChar ModeSuffix(TStepMode Mode)
{
    switch (Mode) {
    case TStepMode::Full:
        return QLatin1Char('F');
    case TStepMode::Differential:
        return QLatin1Char('D');
    case TStepMode::Incremental:
        break;
    }
    return QLatin1Char('I');
}

TStepMode FollowingMode(const TSchedTask &S)
{
    return S.Diff ? TStepMode::Differential : TStepMode::Incremental;
}

} // namespace

QString StepModeOption(TStepMode Mode)
{
    switch (Mode) {
    case TStepMode::Full:
        return QStringLiteral("full");
    case TStepMode::Differential:
        return QStringLiteral("differential");
    case TStepMode::Incremental:
        break;
    }
    return QStringLiteral("incremental");
}

QString StepModeText(TStepMode Mode)
{
    switch (Mode) {
    case TStepMode::Full:
        return Tr("Full");
    case TStepMode::Differential:
        return Tr("Differential");
    case TStepMode::Incremental:
        break;
    }
    return Tr("Incremental");
}

QString DayCode(int Day)
{
    return IsWeekday(Day) ? QString::fromLatin1(DayCodes[Day - 1]) : QString();
}

TStepPlan PlanScheduleStep(const TSchedTask &S, int Weekday, bool Again)
{
    TStepPlan Plan;
    const bool Weekly = IsWeekly(S);
    const int Total = TotalSteps(S);
    int Next = S.NextCyc;
    int LastFull = S.LastFull;
    // Start of the rotation: a weekly one on the weekday of its full backup.
    if (Next < 1) {
        // Nothing has run yet, so nothing can be repeated; with Again still set, step 1 would
        // become the last step of the rotation.
        Again = false;
        if (!Weekly || (IsWeekday(S.FirstDay) && Weekday == S.FirstDay))
            Next = 1;
    }
    if (Next < 1 || (Weekly && (!IsWeekday(S.FirstDay) || !IsWeekday(Weekday)))) {
        Plan.Kind = TStepPlan::spWaitFirstDay;
        // The state goes back unchanged, so the rotation stays unstarted or where it was.
        Plan.NextCyc = S.NextCyc;
        Plan.LastFull = S.LastFull;
        return Plan;
    }
    // The same step once more.
    if (Again)
        Next = Next == 1 ? Total : Next - 1;
    if (Weekly) {
        // With 7 steps, steps 1 to 7 give cycle 1 and step 9 gives (9 - 1) / 7 + 1 = 2.
        const int Cycle = (Next - 1) / S.Steps + 1;
        // A LastFull of 0 counts as the current cycle and causes no catch-up. With FirstDay 1,
        // Next 9 and LastFull 1, a Tuesday start plans BuMo2F first, sets LastFull to 8 and then
        // runs BuTu2D or BuTu2I.
        const int LastFullCycle = LastFull < 1 ? Cycle : (LastFull - 1) / S.Steps + 1;
        // On the full backup's own weekday the day's step is that full
        // backup, so no catch-up runs then.
        if (Weekday != S.FirstDay && LastFullCycle != Cycle) {
            Plan.CatchUp = true;
            Plan.CatchUpFolder = QStringLiteral("Bu") + DayCode(S.FirstDay) + QString::number(Cycle) + QLatin1Char('F');
            Plan.CatchUpStep = Next;
            LastFull = (Next - 1) / S.Steps * S.Steps + 1;
        }
        if (Weekday == S.FirstDay) {
            Plan.Mode = TStepMode::Full;
            LastFull = Next;
        } else {
            Plan.Mode = FollowingMode(S);
        }
        Plan.Folder = QStringLiteral("Bu") + DayCode(Weekday) + QString::number(Cycle) + ModeSuffix(Plan.Mode);
    } else {
        Plan.Mode = (Next - 1) % S.Steps == 0 ? TStepMode::Full : FollowingMode(S);
        // Zeros pad the number to one width per rotation: step 3 is 03 of 14 steps, but 003 of
        // 120.
        Plan.Folder = QStringLiteral("Bu") + QString::number(Next).rightJustified(Total < 100 ? 2 : 3, QLatin1Char('0'))
                      + ModeSuffix(Plan.Mode);
    }
    Plan.NextCyc = Next + 1 > Total ? 1 : Next + 1;
    Plan.LastFull = LastFull;
    return Plan;
}
