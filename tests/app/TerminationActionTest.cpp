/*
 * Checks what a termination signal does in each state of the program and whether the settings are
 * saved on the way out. Each row passes five flags to TerminationAction and compares the action
 * and the save flag it returns. A finished run counts like no run, and an open panel takes
 * precedence over a resident program.
 */
#include "app/TerminationAction.h"

#include <gtest/gtest.h>

namespace {

using A = TTerminationAction;

TEST(TerminationActionTest, ASignalCancelsOnlyARunAtWork)
{
    const struct
    {
        const char *Name;
        // Working stays true after the run has finished, so the two flags have to be read
        // together.
        TTerminationState State; // working, finished, panel, resident, batch
        A Action;
        // False only while a run is working and not finished. A batch start in its delay is
        // cancelled as well, but still saves.
        bool Save;
    } cases[] = {
        {"interactive start before its window", {false, false, false, false, false}, A::EndBySignal, true},
        {"control panel", {false, false, true, false, false}, A::ClosePanel, true},
        {"control panel of a resident program", {false, false, true, true, false}, A::ClosePanel, true},
        {"resident between runs", {false, false, false, true, false}, A::EndProgram, true},
        {"batch start in its start delay", {false, false, false, false, true}, A::CancelRun, true},
        {"batch run at work", {true, false, false, false, true}, A::CancelRun, false},
        {"run of the panel at work", {true, false, true, false, false}, A::CancelRun, false},
        {"resident's timer run at work", {true, false, false, true, false}, A::CancelRun, false},
        // The run has done its work: its final status waits for Done, or the
        // log viewer it opened is up.
        {"batch run finished", {true, true, false, false, true}, A::EndProgram, true},
        {"run of the panel finished", {true, true, true, false, false}, A::ClosePanel, true},
        {"resident's timer run finished", {true, true, false, true, false}, A::EndProgram, true},
        {"automatic start's run finished", {true, true, false, false, false}, A::EndProgram, true},
    };
    for (const auto &c : cases) {
        const TTermination T = TerminationAction(c.State);
        // The row's name is added to the message, since all rows fail at the same place.
        EXPECT_EQ(T.Action, c.Action) << c.Name;
        EXPECT_EQ(T.SaveSettings, c.Save) << c.Name;
    }
}

} // namespace
