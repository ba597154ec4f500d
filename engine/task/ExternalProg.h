// A program run before or after a backup, and the switches of its run.
#pragma once

#include <QString>

#include <cstdint>

// Bits of the Wait word.
constexpr int ExtProgTimeoutMask = 0x0FFF; // seconds, 1..3600; 0 = wait until it ends
constexpr int ExtProgShowConsole = 0x1000; // show the console output if available
constexpr int ExtProgEnabled = 0x2000;
constexpr int ExtProgIgnoreTimeout = 0x4000;
constexpr int ExtProgAskAdmin = 0x8000;    // ask to run it as administrator

// Bits of ErrorLevel of the program after the backup: do not run it when
// the backup was cancelled, had errors, or had nothing to back up; ignore
// the exit code it returns.
constexpr int PostCondCanceled = 0x01;
constexpr int PostCondError = 0x02;
constexpr int PostCondIdle = 0x04;
constexpr int PostIgnoreErrorLevel = 0x08;

struct TExternalProg
{
    QString Command; // program (quoted when it holds blanks) and arguments; placeholders allowed
    // Before the backup: the backup is cancelled when the program returns this
    // value or more (1..255). After: the bits above.
    int ErrorLevel = 0;
    int Wait = 0; // the Wait word
};

// Empty command, Wait 0, the given ErrorLevel.
void InitExternalProg(int ErrorLevel, TExternalProg &Prog);

// What running a program gave (TBuTask::RunExternalProgram).
constexpr int ExtProgNotRun = 0;      // no command, or not enabled
constexpr int ExtProgDone = 1;        // ran successfully, or its error was accepted
constexpr int ExtProgFailed = 2;      // password prompt cancelled, time-out, not started, or its exit code unknown
constexpr int ExtProgRejected = 3;    // ran and returned an exit code that is not accepted
constexpr int ExtProgNotFound = 4;

struct TExtProgResult
{
    int Status = ExtProgNotRun;
    // The exit code (low 16 bits) for ExtProgDone and ExtProgRejected; the
    // system error code, or WAIT_TIMEOUT for a time-out or a stopped wait, for
    // ExtProgFailed.
    int Code = 0;
};

// Kinds of programs by extension. Batch files, script host scripts and
// shortcuts have nothing to run them here and are never found.
constexpr std::uint8_t ekProgram = 0;
constexpr std::uint8_t ekBatch = 1;      // ".bat", ".cmd"
constexpr std::uint8_t ekScriptHost = 2; // ".vbs"
constexpr std::uint8_t ekPowerShell = 3; // ".ps1", run with pwsh when it is installed
constexpr std::uint8_t ekShortcut = 4;   // ".lnk"
constexpr std::uint8_t ekShellScript = 5; // ".sh", run with /bin/sh

// Finds the program that the first word of CmdLine names and its Kind.
// Scripts are taken relative to the task folder TaskDir unless absolute;
// programs: a bare name as the process runner finds it (program folder, then
// PATH), a relative path below the program folder. IsConsole: a program that
// uses no window system. FullPath, when given, receives the file found.
bool CheckExternalProgram(const QString &CmdLine, bool &IsConsole, std::uint8_t &Kind, QString *FullPath = nullptr);
