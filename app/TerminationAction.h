// What the main program does with SIGTERM, SIGINT or SIGHUP, decided from
// its state.
#pragma once

struct TTerminationState
{
    bool RunWorking = false;  // a run is in progress ...
    bool RunFinished = false; // ... but has done its work (final status, log)
    bool PanelVisible = false; // the control panel is on the screen
    bool Resident = false;     // the program stays for its schedules
    bool BatchStart = false;   // a batch start, before or after its run
};

enum class TTerminationAction {
    ClosePanel,  // the control panel closes as by its close box; the program ends
    EndProgram,  // the program ends with the exit state of its runs
    EndBySignal, // nothing set up yet: the signal ends the process
    CancelRun,   // the run stops as by its Cancel button; the program ends after it
};

struct TTermination
{
    TTerminationAction Action = TTerminationAction::EndBySignal;
    bool SaveSettings = false; // the settings file is written first
};

// A signal outside a run, or after a run has done its work (whatever window
// is open), ends the program and writes the settings; during a run (a batch
// start counts from its start) it cancels the run.
TTermination TerminationAction(const TTerminationState &S);
