// A program run before or after a backup, and the switches of its run.
#pragma once

#include <QString>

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
