// The vocabulary shared by the backup engine, restore, verify and cleanup,
// the scheduler, the task editor and the main window: enumerations, settings
// records, program-wide variables and a few string tables.
//
// Enumerations whose values settings and task files store are stored as
// their ordinal (0 for the first value): the order of the values is part of
// those file formats and must never change. Read them back with
// EnumFromOrdinal (core/text/EnumSet.h).
#pragma once

#include "core/seams/BuResult.h"
#include "core/text/DateTime.h"
#include "core/text/EnumSet.h"

#include <QChar>
#include <QLocale>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>

// ---- Enumerations ------------------------------------------------------------

// Where security copies of replaced files are stored.
enum TSecDirMode : int { sdNone, sdSubDir, sdSepDir, sdRootDir, sdRootDate, sdRootDrive };

// Kinds of security copies (folder copies, per-file copies) that restore,
// verify and cleanup take into account.
enum class TSecSelection : int { ssDirs, ssFiles };
using TSecSelections = TEnumSet<TSecSelection>;

// Which of the three task kinds a shared dialog serves.
enum TAction : int { taRestore, taVerify, taCleanup };

// What the computer does after a run.
enum TDownMode : int { dmNone, dmPowerOff, dmShutdown, dmLogOff, dmRestart, dmIdleOff, dmHybrid };

// Suspend after a run.
enum class TSuspendMode : int { smNone, smStandby, smHibernate };

// How much a run may ask the user.
enum TInteraction : int { iaPrompt, iaDelay, iaQuiet, iaErrorPrompt, iaQuietError, iaNone };

// Placement of the progress window.
enum class TStatusStyle : int { ssDefault, ssNormal, ssOnTop, ssBehind };

// A file-type list of a source folder lists what is included or excluded.
enum TIncludeMode : int { buInclude, buExclude };

// Kind of caption of the task window.
enum TACaptionType : int { ctNew, ctNewTask, ctBuTask };

// Edit state of the open task.
enum class TEditStatus : int { esNew, esChanged, esSaved };

// File-size filter.
enum TSizeMode : int { szAll, szSmaller, szLarger, szBetween };

// Kind of automatic start of a task.
enum TAutoStart : int { asNone, asLogon, asDaily, asDailyAt, asLogoff, asWeekly, asWeekDay, asByRequest };

// State of a running backup.
enum TBuStatus : int { bsOK, bsCanceled, bsCancelAll, bsFull, bsBroken };

// Replacement of characters in names.
enum TCharRepl : int { cpNot, cpSimple };

// Where the settings file location came from: default folder, the stored
// value IniPath, the command line.
enum TIniLoc : int { ilNormal, ilRegistry, ilCommand };

// File system of a destination volume.
enum TFileSystem : int { fsNotAvail, fsNtfs, fsExtFat, fsLtfs, fsRemote, fsReFS, fsBTRFS, fsCryptomat, fsExt4, fsFat };

// Backup mode of the alternating schedule.
enum class TSchedMode : int { smNormal, smDiff, smIncr, smDiff2, smIncr2 };

// Window options.
enum TWindowAction : int { waDefPos, waChangeSize, waToolTips };
using TWindowActions = TEnumSet<TWindowAction>;

// Renderer of the icon images.
enum TSVGFactory : int { svgImage32, svgDirect2D };

// Page orientation of the text viewer's print-out.
enum TPrinterOrientation : int { poPortrait, poLandscape };

// ---- Stored modes of a task ----------------------------------------------------
// Task files keep these numbers: they are a format.

// Backup methods (DestMode): files one by one, then from FirstZipDestMode on
// Backup modes of the mode selector (TaskModeIndex) and of a run (SpecMode,
// -full/-diff/-incr). The number is a bit set: differential and incremental
// take only files with the archive bit set, full and incremental clear it.
constexpr int BackupModeUpdate = 0;
constexpr int BackupModeFull = 1;
constexpr int BackupModeDiff = 2;
constexpr int BackupModeIncr = 3;
constexpr int BackupModeClearsArchiveBit = 1;
constexpr int BackupModeUsesArchiveBit = 2;

// Who started the program (StartedBy, from the command line).
constexpr int StartedByUser = 0;
constexpr int StartedByTaskScheduler = 1;
constexpr int StartedByMerulox = 2;
constexpr int StartedByStarter = 3;
constexpr int StartedByPlaner = 4;
constexpr int StartedByMon = 5;

// zip archives.
constexpr int DestModeByDrive = 0;             // separate folders for drives
constexpr int DestModeFullPath = 1;            // full original folder structure
constexpr int DestModeOneDir = 2;              // one folder without path
constexpr int DestModeByRootDir = 3;           // separated by root folder
constexpr int DestModeZipAll = 4;              // all files into one zip archive
constexpr int DestModeZipByRootDir = 5;        // one zip archive per root folder
constexpr int DestModeZipByDriveAndSubdir = 6; // zip archives by drive and subfolder
constexpr int DestModeZipBySubdir = 7;         // zip archives by subfolder
constexpr int FirstZipDestMode = DestModeZipAll;
constexpr int LastDestMode = DestModeZipBySubdir;

// Compare modes (CompareMode): when a destination copy is replaced.
constexpr int CompareNewerOnly = 0;
constexpr int CompareOtherTime = 1;
constexpr int CompareOtherTimeOrSize = 2;
constexpr int CompareOtherSize = 3;

// Synchronisation modes (SyncMode).
constexpr int SyncModeOff = 0;
constexpr int SyncModeAll = 1;            // all files
constexpr int SyncModeSelectedRetain = 2; // selected files, other files retained
constexpr int SyncModeSelectedDelete = 3; // selected files, other files deleted

// ---- Records -----------------------------------------------------------------

// The alternating schedule of an automatic task.
struct TSchedule
{
    int StepMode = 0;
    int LastZyk = 0;
    int AktZyk = 0;
    int WeekZyk = 0;
    int NumZyk = 0;
    int FullZyk = 0;
    TSchedMode SchedMode = TSchedMode::smNormal;
};

// Naming and keeping of security copies (one record for backup copies, one
// for synchronisation copies of a task).
struct TSecSettings
{
    TSecDirMode DirMode = sdNone;
    QString DirPrefix;
    QString DirSuffix;
    QString FileSuffix;  // may hold "%bdate%"
    int MaxHist = 0;     // most generations kept
    int MinHist = 0;     // fewest generations kept
    int AgeInWeeks = 0;  // 0 = no age limit
    TSecSelections Selection;
    QChar BDateSeparator; // follows "%bdate%" in FileSuffix, or 0; see GetBackupDateSeparator
};

// A stored window position: left and top for one monitor and for several,
// client size, a width difference and the pixels per inch of w and h.
struct TFormPos
{
    int xprim = 0;
    int xmult = 0;
    int yprim = 0;
    int ymult = 0;
    int w = 0;
    int h = 0;
    int wdiff = 0;
    int dpi = 0;
};

// An age selection, for example which old logs to delete.
struct TDateSelection
{
    int Mode = 0;
    int Count = 0;
    int Auto = 0;
    TDateTime Date = 0;
};

// Proxy of the update check. The password is stored encoded in files.
struct TProxyParams
{
    bool UseProxy = false;
    QString Server;
    QString Username;
    QString Password;
    int Port = 0;
};

// Print settings of the text viewer.
struct TPrinterSettings
{
    QString PrtName;
    QRect Margins;            // left, top, right, bottom in 0.1 mm (as x1, y1, x2, y2)
    int Feed = 0;             // not used by the text viewer
    QString FontName;
    int FontSize = 0;         // points
    std::uint8_t FontStyle = 0; // the font style set as its byte value
    TPrinterOrientation Orientation = poPortrait;
};

struct TVxCopySettings
{
    QString NoCompress; // comma-separated extensions never compressed
    int CompMode = 0;
    int BufferSize = 0;    // bytes
    int FTPBufferSize = 0; // bytes
};

struct TVxSecCopySettings
{
    QString BakPrefix;
    QString SyncPrefix;
    QString BakSuffix;
    QString SyncSuffix;
};

// Seconds a self-closing status display waits at most: the bits above are
// flags of the wait (0x1000: errors wait for the user).
constexpr int MaxAutoWaitTime = 0xFFF;

struct TVxViewSettings
{
    TWindowActions WindowActions;
    bool SizeProgress = false;
    bool InstantShowTask = false;
    bool StatusOnTop = false;
    bool PlaySound = false;
    bool ShowNotifications = false;
    bool ShowToolTips = false;
    bool DarkMode = false;
    int ViewStyle = 0;
    int AutoWaitTime = 0;
    int ComBgCol = 0; // colour value 0x00BBGGRR
    int ComFgCol = 0;
    QString CustomCols;
    TSVGFactory SvgFactory = svgImage32;
};

struct TVxStartSettings
{
    bool NoSplashScreen = false;
    bool FailNotification = false;
    bool ScanOnStart = false;
    bool UpdateChg = false;
    bool CheckUpdates = false;
    bool ForceUpdate = false;
    TProxyParams ProxySettings;
    int StartupDelay = 0;
};

struct TVxShutdownSettings
{
    TDownMode DownMode = dmNone;
    bool LockComputer = false;
    int ShutdownDelay = 0;
};

struct TVxLogSettings
{
    int LogMode = 0; // log mode word of the task log
    int LogSize = 0;
    bool DecimalSizes = false; // sizes in steps of 1000 instead of 1024
    QString MailLogPrefix;
    TDateSelection LogDelSettings;
};

struct TVxOtherSettings
{
    QString DefaultTask;
    QString DefDriveId; // pattern of per-drive folder names
    int MinPwdLength = 0;
    int MaxWaitTime = 0;
    bool ContextMenu = false;
    bool UseWizard = false;
    bool VssLog = false; // write the snapshot log
    bool SMTPLog = false;
    // Pass phrase of the TLS client key ("voskarex.key") offered to FTP,
    // mail and web servers; DefaultCertKeyPassphrase unless the settings
    // file names another.
    QString CertKeyPassphrase;
};

struct TVxDirectories
{
    QString TaskDir;
    QString LogDir;
    QString TempDir;
    TIniLoc IniLoc = ilNormal;
    bool UseTaskDir = false;
    bool UseLogDir = false;
    bool UseTempDir = false;
};

// The program settings.
struct TVxSettings
{
    TVxCopySettings CopySettings;
    TVxSecCopySettings SecCopySettings;
    TVxViewSettings ViewSettings;
    TVxStartSettings StartSettings;
    TVxShutdownSettings ShutdownSettings;
    TPrinterSettings PrinterSettings;
    TVxLogSettings LogSettings;
    TVxOtherSettings OtherSettings;
    TVxDirectories Directories;
};

// The pass phrase of the client key that comes with the program.
inline const QString DefaultCertKeyPassphrase = QStringLiteral("QuillanDorvemt");

// The text viewer's printer settings before any are read: no printer,
// margins 2, 1.5, 1 and 1.5 cm (left, top, right, bottom), Courier New 10 pt,
// portrait; Feed is left as it is.
void DefaultPrinterSettings(TPrinterSettings &Settings);
// Puts the program's reset values into Settings. DefaultTaskDir is the
// default task folder and DefaultDriveIdent the default pattern of per-drive
// folder names (GetDefaultDriveIdent). SvgFactory, LogDelSettings and the
// printer's Feed are left as they are.
void DefaultSettings(TVxSettings &Settings, const QString &DefaultTaskDir, const QString &DefaultDriveIdent);

// ---- Program-wide variables ----------------------------------------------------
// Set by the main window at start unless said otherwise; read everywhere.

extern TVxSettings ProgSettings; // the one settings instance
extern QString IniDir;           // the settings folder
extern QString AltIniName;       // read instead of IniName when that is missing
extern QString IniName;          // the program settings file
extern QString DocumentsDir;     // the user's documents folder
extern QString TaskDir;          // the task folder
extern QString DefLogName;       // the default log file name
extern QString UserName;         // the current user's name
extern int ErrorCount;           // failed runs since the user last looked
// A partial copy left by a failed copy is deleted; the command-line option
// "retain" turns it off.
extern bool DelTemp;
// Which program started this run: 0 none, 1 the task scheduler, 2 Merulox,
// 3 VxStarter, 4 VxPlaner, 5 the folder watchdog.
extern int StartedBy;
// Exit codes of a run: the process exit code, the ErrorStatus key of the
// automatic tasks and the text of VxErrors.log; the numbers are a format.
constexpr int ecOK = 0;
constexpr int ecTaskNotFound = 1;
constexpr int ecNoDestination = 2; // also: the task is already running
constexpr int ecNoSource = 3;
constexpr int ecErrors = 4;
constexpr int ecCanceled = 5;
constexpr int ecInvalidTask = 6;
constexpr int ecNotAvailable = 7; // a start this version cannot do yet
// Error status of the current run as an exit code (ec…).
// It becomes the process exit code when the program ends.
extern int TaskErrorStatus;
extern int FailedTask; // number of the task that set it (0: a task given by name)
// Stores AExitCode as the exit state and ATaskNr as FailedTask; nothing else.
void SetExitCode(int AExitCode, int ATaskNr);
// Forms make read-only texts reachable by Tab. Looked up at the first
// form that asks (the look walks every process), once per program.
bool ScreenReaderActive();
extern bool EventLogAvailable;   // failures also go to the system log
extern bool SchedulerAvailable;  // scheduled tasks can be made from the task windows
extern bool IsWin64;             // the machine's native processor is not 32-bit x86
extern bool IsWin64Process;      // this process is a 64-bit process
// Windows version tests; every feature they guard is there.
extern bool IsWin2000Up, IsVistaUp, IsWin7Up, IsWin8Up, IsWin10Up;

// ---- Date and time patterns ----------------------------------------------------
// DateFormat, TimeFormat, ShortTimeFormat: date-time formatter patterns
// (nn = minutes); PickerDateFormat, PickerTimeFormat: date and time edit
// patterns (mm = minutes, MM = month, tt = AM/PM). InitTimeFormats sets them.

extern QString DateFormat;       // initially "yyyy-mm-dd"
extern QString TimeFormat;       // initially "hh:nn:ss"
extern QString ShortTimeFormat;  // initially "hh:nn"
extern QString PickerDateFormat; // initially "yyyy-MM-dd"
extern QString PickerTimeFormat; // initially "HH:mm"

// Sets the five patterns from the user's locale: its clock (24 or 12 hours)
// and its short date order (month-day-year, day-month-year, or else
// year-month-day). The C locale counts as unknown: 24 hours, year first.
void InitTimeFormats();
void InitTimeFormats(const QLocale &Locale);

// ---- Tables ------------------------------------------------------------------

// Two-letter codes of the log header, indexed by StartedBy (0..5).
extern const QStringList StartAppCodes;
// Names that command lines of external programs may contain.
extern const QStringList TaskPlaceholders;
// Names that a log file name may contain.
extern const QStringList LogPlaceholders;

// ---- Functions ---------------------------------------------------------------

// The character after "%bdate%" in Settings.FileSuffix when at least two
// characters follow it, else 0; stored in Settings.BDateSeparator too.
QChar GetBackupDateSeparator(TSecSettings &Settings);

// Weekday names of the current locale, Day 1 = Monday to 7 = Sunday. The
// short name of Day 0 is empty; other days outside 1..7 give "".
QString GetLongDayName(int Day);
QString GetShortDayName(int Day);
