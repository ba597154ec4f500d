// Starting other programs: console programs whose output is captured,
// programs answered on their standard input while they run, programs
// started and waited for by handle, programs opened through the
// desktop (also elevated) and the elevated restart of the program itself.
//
// A command line is split into an argument vector by SplitCommandLine and the
// program is started directly: no shell ever sits between a value in the
// command line and the program. A bare program name is looked up in the
// program folder, then on PATH.
//
// Waits without a time-out process Qt events every 100 ms (when called on the
// thread of the application object), so buttons keep working; the caller
// prevents re-entry.
#pragma once

#include "core/text/Exceptions.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// Raised by the functions that return a process handle.
class EProcessError : public Exception
{
public:
    using Exception::Exception;
};

// A started program; 0 is no program.
using TProcessHandle = std::intptr_t;

// Flags of the capturing runner.
constexpr std::uint8_t epCapture = 0x01;    // standard output goes into a pipe
constexpr std::uint8_t epStdErr = 0x02;     // with epCapture: standard error too
constexpr std::uint8_t epOwnConsole = 0x04; // with epCapture: nothing redirected, the
                                            // program is killed after the wait
constexpr std::uint8_t epShowText = 0x08;   // with epCapture, no Output: show the text
constexpr std::uint8_t epErrorBox = 0x10;   // show an error box when a pipe fails

// A non-zero exit code is returned with this bit, so it cannot be taken for a
// system error code.
constexpr int ExitCodeFlag = 0x20000000;
// The most of a program's output that is kept: its end.
constexpr qsizetype MaxCapturedOutput = qsizetype(1) << 20;
// Pipe failures of the capturing runner.
constexpr int ERROR_PIPE_CREATE = 535;

constexpr int CP_UTF8 = 65001;

// Runs a program and waits for it, capturing its output (see the flags).
// AppName, when not empty, is the program; CmdLine holds the arguments
// (argument 0 included), else CmdLine's first word is the program. WorkDir,
// when not empty, is the child's working folder. TimeOut in ms (its absolute
// value; 0 = until the end or CancelExecution). Output, when given, receives
// the text, one line per entry; CodePage 0 or CP_UTF8 decodes UTF-8, another
// number that code page.
// Result: 0 exit code 0; ExitCodeFlag | code for a non-zero exit code;
// ExitCodeFlag | (128 + signal) for a program killed by a signal; WAIT_TIMEOUT when
// the time-out passed or the wait was cancelled (the program keeps running
// and its output is dropped); otherwise a system error code of the start.
// GetExitCode has no effect here: the exit state is always read.
// Only the last MaxCapturedOutput bytes of the output are kept; when more
// came, the text begins with the line "… output shortened".
int RunProcessWithOutput(const QString &AppName, const QString &CmdLine, const QString &WorkDir,
                         std::uint8_t Flags, int TimeOut, bool GetExitCode, QStringList *Output,
                         int CodePage = CP_UTF8);
// RunProcessWithOutput without AppName, decoding UTF-8.
int ExecuteConsoleProgram(const QString &CmdLine, const QString &WorkDir, std::uint8_t Flags,
                          int TimeOut, bool GetExitCode, QStringList *Output);
// Ends the wait of a running RunProcessWithOutput without time-out (WAIT_TIMEOUT).
void CancelExecution();

// ---- Conversations ----------------------------------------------------------

// The standard input of a program in a conversation. Nothing blocks: what
// the pipe cannot take yet is written as the program reads, and wiped from
// memory once written. Writing after the program closed its input does
// nothing.
class TProgramInput
{
public:
    virtual ~TProgramInput() = default;
    virtual void Write(const QByteArray &Data) = 0;
    // Ends the input once everything written before has reached the pipe.
    virtual void Close() = 0;
};

// Receives each piece of a program's standard output as it arrives.
using TOutputHandler = std::function<void(const QByteArray &Output, TProgramInput &Input)>;

// How RunConversation starts a program.
struct TConversationSetup
{
    QStringList Args;        // the argument vector; Args[0] is the name the program sees
    QStringList Environment; // "NAME=value" entries that replace or add to this process's
    int TimeOut = 0;         // ms (its absolute value) until the program is killed; 0: none
    bool Input = true;       // a pipe on standard input; else it reads /dev/null
};

// Runs Program (looked up as FindProgram does) and answers it: OnOutput is
// called with its standard output as it comes and may write to its standard
// input. ErrorOutput, when given, receives the end of its standard error
// (at most MaxCapturedOutput bytes); else standard error goes to /dev/null.
// Result as RunProcessWithOutput: 0, ExitCodeFlag | code, ExitCodeFlag |
// (128 + signal), WAIT_TIMEOUT when the time-out passed (the program was killed), or
// a system error code of the start. Qt events are not processed meanwhile.
int RunConversation(const QString &Program, const TConversationSetup &Setup, const TOutputHandler &OnOutput,
                    QByteArray *ErrorOutput = nullptr);

// Starts a program with the standard handles of this process and returns
// without waiting. Raises EProcessError with the system error text.
TProcessHandle StartProcess(const QString &CmdLine, const QString &WorkDir);
// Starts Program (looked up as FindProgram does) with the argument vector
// Args (Args[0] is the name the program sees; Program when Args is empty).
// StdIn, when not -1, is the descriptor that becomes its standard input.
// Raises EProcessError as StartProcess.
TProcessHandle StartProcessArgs(const QString &Program, const QStringList &Args, const QString &WorkDir,
                                int StdIn = -1);
// Starts CmdLine (split as SplitCommandLine does) under the local account
// User and returns without waiting. Domain must be empty, "." or this
// computer's name. As root through runuser, otherwise through su on a
// private terminal that gets Password when su asks for it; the password
// never appears in an argument, the environment or a message. The other
// account gets a fresh login environment (no display, no session bus) and
// its home folder as working folder; its program's output is dropped.
// Raises EProcessError with ERROR_LOGON_FAILURE for an unknown user or
// domain or a refused password (su's answer in the text), and with
// ERROR_INVALID_PASSWORD for a password holding a line break.
TProcessHandle StartProcessAsUser(const QString &User, const QString &Domain, const QString &Password,
                                  const QString &CmdLine, const QString &WorkDir);
// Whether StartProcessAsUser needs the other account's password here: not
// as root (runuser asks for none).
bool StartAsUserNeedsPassword();
// Waits TimeOut ms (0: until the end, processing events). With GetExitCode
// False a time-out returns WAIT_TIMEOUT and keeps the handle for another wait.
// Otherwise the handle is closed and the result is 0, ExitCodeFlag | code,
// ExitCodeFlag | (128 + signal), WAIT_TIMEOUT for a program still running, or
// ERROR_INVALID_HANDLE for an unknown handle.
int WaitForProcess(TProcessHandle Handle, int TimeOut, bool GetExitCode);
// Gives up a handle without waiting; the program keeps running.
void CloseProcessHandle(TProcessHandle Handle);

// Starts FileName: a program directly with Params, anything else (a
// document, a folder, an address) with the desktop's opener (xdg-open,
// Params not used; a wait for it is bounded by 30 s when TimeOut is 0).
// RunAsAdmin starts it through pkexec unless this process is already
// elevated. Waits as WaitForProcess (a negative TimeOut counts as its
// absolute value) and closes the handle; WAIT_TIMEOUT when GetExitCode is False and
// the time-out passed. A start failure returns the system error code.
int ShellExecuteAndWait(const QString &FileName, const QString &Params, const QString &WorkDir,
                        bool RunAsAdmin, int TimeOut, bool GetExitCode);
// False without doing anything when the process is elevated already;
// otherwise starts Program elevated (pkexec) with Params in the current
// folder and returns whether it was started.
bool RunElevated(const QString &Program, const QString &Params);

// ---- Command lines ----------------------------------------------------------

// Splits a command line into words: blanks separate words; '...' keeps
// everything literally; "..." keeps everything but \" and \\, which stand for
// " and \; outside quotes a backslash keeps the next character literally.
// Nothing is expanded: $, %, *, ;, | and the like are plain characters.
// OpenQuote, when given, tells whether a quote was left open (its word then
// runs to the end).
QStringList SplitCommandLine(const QString &CmdLine, bool *OpenQuote = nullptr);
// Arg quoted so that SplitCommandLine gives it back as one word.
QString QuoteCommandArg(const QString &Arg);
// Arg in double quotes (\" and \\ inside) when it is empty or holds a
// blank, a quote or a backslash; else Arg. SplitCommandLine gives it back.
QString DoubleQuoteCommandArg(const QString &Arg);
// The words quoted and joined with blanks.
QString JoinCommandLine(const QStringList &Args);

// The program a command names: a name without "/" is looked up in the
// program folder, then in the folders of PATH; a relative path is taken
// from the current folder. Empty when there is no such executable file.
QString FindProgram(const QString &Name);

// The argument vector that starts Program elevated through pkexec in
// WorkDir, keeping the display: pkexec env --chdir=... DISPLAY=... Program Args.
QStringList ElevatedCommand(const QString &Program, const QStringList &Args, const QString &WorkDir);
