// The command lines that scheduled tasks and desktop shortcuts carry: the
// scheduled-task dialog's settings page, the task starter's shortcut dialog
// and the desktop shortcut dialog each turn their controls into option text
// and read such text back into their controls. The records below stand for
// those controls, so the rules are pure functions.
//
// Options begin with "-" (or "--"); a word beginning with "/" is a path,
// never an option. Names and values may be shortened to any leading part;
// the first match in each parser's order wins. Words are split as the
// program that is started splits them (SplitCommandLine), so whatever the
// builders write reaches that program word for word.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The kind of program start of a scheduled task.
enum TVxAction : int { paBackup, paRestore, paCleanup, paSchedule, paVerify, paStarter, paMerulox };

// The settings page of the scheduled-task dialog, as initialised.
struct TTaskCmdSettings
{
    TVxAction VxAction = paBackup;
    QString Tasks;          // edTasks: comma text, relative to the task folder below it
    bool Hide = true;       // cbHide
    bool Parallel = false;  // cbParallel
    int Prompt = 1;         // cbxPrompt: wait, delay, quiet, error, silent
    int Wait = 3;           // reWait, seconds (1 to 99)
    int ActErr = 0;         // error mask of the end action
    int Priority = 0;       // cbxPriority: normal, slow, fast
    QString IniFile;        // edIniFile
    int LogMode = 0;        // cbLog item (0 to 3)
    int End = 0;            // rgEnd: none, standby, hibernate, logoff, shutdown, restart
    QString UserOptions;    // edUserOptions

    bool operator==(const TTaskCmdSettings &) const = default;
};

// The options of the settings page, each with a leading blank; the
// settings file only WithIni.
QString BuildTaskOptions(const TTaskCmdSettings &S, bool WithIni);
// The arguments a scheduled task stores: each task of S.Tasks made absolute
// with TaskDir and quoted where needed, followed by one blank, then the
// options with the settings file, then " " + the user options.
QString BuildTaskArguments(const TTaskCmdSettings &S, const QString &TaskDir);
// A task file as an argument of the main program: a path beginning with
// "-" is made "./-…" so that it stays a path.
QString TaskPathArgument(const QString &Task);
// Reads a scheduled task's arguments into S: task words (relative to
// TaskDir where they lie below it) into Tasks, known options into their
// fields, the others into UserOptions. "No splash screen" follows the
// arguments: it is unchecked unless they hold "-hide" (kept when Args holds
// no word at all).
void ParseTaskCommandLine(const QString &Args, const QString &TaskDir, TTaskCmdSettings &S);

// The task starter's shortcut dialog.
struct TShortcutCmdSettings
{
    QStringList Groups;      // lbConfigs
    QList<bool> Selected;    // per group
    int Action = 0;          // rgAction: none, prompt, standby, hibernate, logoff, shutdown, restart
    bool Term = false;       // cbTerm
    bool WriteLog = false;   // cbWritelog
    bool LockScreen = false; // cbLockScreen
    bool LockVisible = true; // cbLockScreen shown
    QString IniPath;         // FIniPath
    int ActErr = 0;          // FActErr

    bool operator==(const TShortcutCmdSettings &) const = default;
};

// "-force", then the options with their leading blanks.
QString BuildShortcutOptions(const TShortcutCmdSettings &S);
// The selected groups in list order, each quoted where needed and followed
// by one blank, then BuildShortcutOptions.
QString BuildShortcutCommandLine(const TShortcutCmdSettings &S);
// Selects the groups named by the words (ignoring case; unknown names are
// ignored) and reads the options into S.
void ParseShortcutOptions(const QString &CmdLine, TShortcutCmdSettings &S);

// The end action of a desktop shortcut, in the order of its radio buttons.
enum class TIconEndAction : int { None, Standby, Hibernate, Logoff, Restart, Shutdown, LockDown, HybridDown };

// The desktop shortcut dialog, as initialised.
struct TIconCmdSettings
{
    int Status = 1;                             // rgStatus: not visible, close, wait, error, errors only
    bool Splash = true;                         // cbSplash
    bool Parallel = false;                      // cbParallel
    bool ActionChangeable = true;               // cbAction
    TIconEndAction Action = TIconEndAction::None;
    int ActErr = 0;
    QString Opt;                                // FOpt: options the dialog does not show

    bool operator==(const TIconCmdSettings &) const = default;
};

// The options of a desktop shortcut, each with a leading blank, then Opt.
QString BuildIconOptions(const TIconCmdSettings &S);
// Reads the options of an existing shortcut into S; options the dialog does
// not show go to Opt. "No splash screen" follows the options (unchecked
// unless they hold "-hide"; kept when Options holds no word).
void ParseIconOptions(const QString &Options, TIconCmdSettings &S);
