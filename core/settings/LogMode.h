// The log mode word of every task kind (backup, restore, verify, cleanup),
// stored in task files and in the program settings: a detail level in the
// low two bits and option bits.
#pragma once

// Detail level: 0 off, 1 short, 2 long, 3 verbose.
constexpr int LogLevelMask = 0x03;
// Short level: warnings and detailed error messages; long level (backup
// only): skipped files.
constexpr int LogWarnings = 0x04;
constexpr int LogPrintAfterRun = 0x40;
// Error summary (long and verbose levels).
constexpr int LogErrorSummary = 0x80;
// Delete the previous entries (only with a log file of the task's own).
constexpr int LogDeletePrevious = 0x100;
// Program preference only: new tasks get their own log "%taskname%.log".
constexpr int LogOwnFileForNewTasks = 0x200;
// Backup tasks: show the list of errors during the run.
constexpr int LogShowErrorList = 0x400;
// Program preference only: new verify, restore and cleanup tasks log by
// default (with the level and the bits LogNewTaskBits of the word).
constexpr int LogVerifyTasks = 0x08;
constexpr int LogRestoreTasks = 0x10;
constexpr int LogCleanupTasks = 0x20;

// The bits the log settings dialog edits; it clears every other bit.
constexpr int LogDialogBits = LogLevelMask | LogWarnings | LogPrintAfterRun | LogErrorSummary | LogDeletePrevious;
// The bits a new task takes over from the program preference.
constexpr int LogNewTaskBits = 0x47;

// Levels of the log mode word and of single log lines (WriteToLog,
// WriteErrorToLog): a line goes to a log whose level is at least its own.
constexpr int llOff = 0;
constexpr int llShort = 1;
constexpr int llLong = 2;
constexpr int llVerbose = 3;
// A warning of level long: also in a short log that keeps warnings.
constexpr int llLongWarning = llLong | LogWarnings;

constexpr int GetLogLevel(int LogMode)
{
    return LogMode & LogLevelMask;
}
