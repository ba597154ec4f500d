// Command line of the main program: option words, task names and option
// files. The line is read twice: the pre-parse at start derives the start
// flags, the full parse fills the run options. Both use the one keyword table
// below, each in its own order.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/TimePeriod.h"

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cstdint>
#include <span>

// Extensions of backup, restore, cleanup and verify task files.
inline const QString BuTaskExt = QStringLiteral("buj");
inline const QString RestoreTaskExt = QStringLiteral("rsj");
inline const QString CleanupTaskExt = QStringLiteral("cuj");
inline const QString VerifyTaskExt = QStringLiteral("vfj");

// ---- Keyword table -----------------------------------------------------------

enum class TCmdKeyword : int {
    ckPortable, ckEnd, ckSuspend, ckSched, ckStartApp, ckSpeed, ckIni, ckZipName, ckTaskDir,
    ckBackupDir, ckDirectory, ckTempDir, ckDelay, ckTimeSlot, ckGap, ckStatus, ckWait, ckXInst,
    ckMode, ckLang, ckLogMode, ckLogDir, ckNoAction, ckErrActions, ckEdit, ckPrompt, ckQuiet,
    ckHide, ckNoSound, ckNoUpdate, ckDark, ckStay, ckDisable, ckParallel, ckUser, ckAuto,
    ckShowLog, ckForce, ckClean, ckVerify, ckRestore, ckReplDrive, ckRetain, ckReset, ckElevate,
};

struct TCmdKeywordDef
{
    TCmdKeyword Id;
    const char *Name; // lower case, without ":"
    bool HasValue;    // written as "name:value"
};

// Every keyword, in the order the full parse tests them ("elevate", which only
// the pre-parse acts on, last).
extern const std::span<const TCmdKeywordDef> CmdKeywords;

// Tests Word (an option word without its prefix) against the keywords of
// Order, in that order: a word with ":" only against keywords with a value,
// one without only against the others. On the first match sets Id and, for a
// keyword with a value, Value (the text after the first ":") and returns true.
bool MatchCmdKeyword(const QString &Word, std::span<const TCmdKeyword> Order, TCmdKeyword &Id,
                     QString &Value);

// ---- Option files ------------------------------------------------------------

// The items of the option file Name (the text after "@"): every line cut at
// its first ";", trimmed, empty lines dropped. A name that is neither
// absolute nor an existing file is looked for in ProgDir. False when the file
// cannot be read (Items then empty).
bool ReadOptionFile(const QString &Name, const QString &ProgDir, QStringList &Items);
// Args with every "@file" word (before a "--") replaced by the items of its
// file. False when an option file is missing; MissingFile is then its full
// name and the expansion goes on with the other words.
bool ExpandOptionFiles(const QStringList &Args, const QString &ProgDir, QStringList &Expanded,
                       QString &MissingFile);
// "Voskara\r\n" + the not-found message for FileName.
QString OptionFileMissingText(const QString &FileName);

// ---- Pre-parse -----------------------------------------------------------------

// Start flags of the process.
enum TStartFlag : std::uint8_t {
    sfBatch = 0x01,    // runs something and ends
    sfAuto = 0x02,     // automatic start at logon
    sfIni = 0x04,      // another settings file: no single-instance check
    sfRunHere = 0x08,  // set only by the single-instance hand-over
    sfEnd = 0x10,      // an end action was given
    sfEdit = 0x20,     // open a task for editing
    sfElevate = 0x40,  // restart the program with more rights
};

// The flags Arg adds (0 for a task name). Elevate is true for the
// "elevate" word, which the restart leaves out.
std::uint8_t PreParseOption(const QString &Arg, bool &Elevate);

struct TPreParseResult
{
    std::uint8_t Flags = 0;
    QStringList RestartArgs; // the words after "@" expansion, without "elevate"
    bool CmdLineAllowed = true; // false after a missing option file
    QString MissingFile;
};

// Start flags of the arguments (without the program name). A missing option
// file is reported through ShowErrorMessage, once, and disables the full parse.
TPreParseResult PreParseCommandLine(const QStringList &Args, const QString &ProgDir);

// ---- Full parse ------------------------------------------------------------------

// The run options of a start and their values before parsing.
struct TCmdOptions
{
    QString CmdTasks; // comma list; names with a blank or comma quoted
    bool IsPortable = false;
    QString IniName;
    QString DirName;  // task folder of this start
    QString LDir;     // log folder
    QString TDir;     // temporary folder
    QString SubDir;   // backup subfolder of the run
    QString SDir;     // replacement source folder
    QString AltZip;   // archive name of the run
    QString ReplSDrv; // replacement source drive
    QString User;
    QString Pwd;
    bool ReadPwd = false; // user: without a password: it is read from standard input
    TDownMode LogOffMode = dmNone;
    TSuspendMode SuspendMode = TSuspendMode::smNone;
    bool LockDown = false;
    QThread::Priority BuThPr = QThread::NormalPriority;
    int StartDelay = 0; // seconds
    TTimePeriod tp = {tmOff, trModify, 1, 0.25, 0, 0};
    TStatusStyle StatusStyle = TStatusStyle::ssDefault;
    int Wt = -1; // seconds of timed questions; -1 keeps the setting
    int VxInstance = 0;
    int BuM = BackupModeUpdate; // -mode: BackupModeUpdate for the task's own mode
    int Pm = -1;  // log mode word; -1 the task's own
    bool AllowAction = true;
    unsigned NoActionOnError = 0;
    bool DoEdit = false;
    TInteraction InterActiveMode = iaNone;
    bool NoSplash = false;
    bool SoundOn = true;
    bool UpdateCheck = true;
    bool UseDarkMode = false;
    bool StayRun = false;
    bool NoAutoMenu = false;
    bool BuParallel = false;
    bool StartTask = false;
    bool ProtTask = false;
    bool ForceTask = false;
    bool CleanTask = false;
    bool VerifyTask = false;
    bool RestTask = false;
    bool DelTemp = true;
    bool ResetForm = false;
    // Which program started this one: 0 none, 1 the task scheduler,
    // 2 Merulox, 3 VxStarter, 4 VxPlaner, 5 VxMon.
    int StartOrigin = StartedByUser;
    bool EndOfOptions = false; // "--" seen: the rest are task names
};

// Evaluates one argument (an option word or a task name) into Options.
void ParseOption(const QString &Arg, TCmdOptions &Options);
// Evaluates the arguments in order, option files expanded in place. False
// (with Options as far as evaluated) when an option file is missing.
bool ParseCommandLine(const QStringList &Args, const QString &ProgDir, TCmdOptions &Options);

// Seconds of a delay value: leading digits, then within the next two
// characters "m" for minutes and "r" for a random value from 1 to N.
int ParseDelay(const QString &Value);
// The time filter of a timeslot: or gap: value.
void ParseTimeSlot(const QString &Value, TTimePeriod &Period);
// Reads a date "yyyymmdd" from the front of S into Date and removes those
// eight characters (also when they are no date). True for a valid date.
bool ParseDateArg(QString &S, TDateTime &Date);

// The task names of a CmdTasks comma list, without their quotes.
QStringList SplitCmdTasks(const QString &CmdTasks);
// The file of a task name of the command line: placeholders expanded, a
// relative name put under TaskDir, DefExt added when it has no extension.
QString ResolveCmdTaskName(const QString &Name, const QString &DefExt = BuTaskExt);
// The log of a "-showlog" start: Name with its placeholders expanded, a
// relative name put under LogDir, ".log" added when it has no extension;
// "" (the default log) for "".
QString ResolveCmdLogName(const QString &Name, const QString &LogDir);

// The password line of "-user:name": one line of In without its line end.
QString ReadPasswordLine(QIODevice &In);
