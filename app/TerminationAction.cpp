// What a termination signal does.
#include "app/TerminationAction.h"

TTermination TerminationAction(const TTerminationState &S)
{
    const bool Working = S.RunWorking && !S.RunFinished;
    if (Working)
        return {TTerminationAction::CancelRun, false};
    if (S.PanelVisible)
        return {TTerminationAction::ClosePanel, true};
    if (S.Resident || S.RunWorking)
        return {TTerminationAction::EndProgram, true};
    // A batch start has decided to run its tasks: before its run begins (the
    // start delay) the signal cancels it just the same.
    if (S.BatchStart)
        return {TTerminationAction::CancelRun, true};
    return {TTerminationAction::EndBySignal, true};
}
