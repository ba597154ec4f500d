/*
 * Moves settings between ini files and records in memory. Both LoadFromIni overloads end in
 * ReadSettings, whose order matters: schedules, lists and the log and temporary folders are
 * resolved against a task folder settled earlier. With TStartFolders it also sets the program-wide
 * TaskDir, DefLogName and TempDir. Saves of the settings file go through WriteSingleKey, saves of
 * the cfg file through WriteCfg; both run a callback, call UpdateFile and turn an Exception into
 * an error message. Key names and value formats are paired by hand, so a change on the load side
 * needs its match on the save side.
 */
#include "app/SettingsFile.h"

#include "core/text/Exceptions.h"
#include "core/fs/FileUtils.h"
#include "core/settings/IniSecrets.h"
#include "core/sys/InitProg.h"
#include "core/seams/MsgDialogs.h"
#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/sys/RunFolders.h"
#include "core/settings/StoredDates.h"
#include "core/text/StringUtils.h"
#include "core/settings/VxUtils.h"
#include "core/fs/XlFileUtils.h"

#include <QFileInfo>

#include <algorithm>
#include <functional>

#include <cmath>

namespace {

// Used in both files: the settings file keeps its scalar keys here, and ReadDarkMode and
// SaveDarkMode use a section of the same name in the cfg file.
const QString Config = QStringLiteral("Config");
const QString Updates = QStringLiteral("Updates");
const QString Proxy = QStringLiteral("Proxy");

QString Key(const char *Name)
{
    return QString::fromLatin1(Name);
}

// Digits is a minimum width, as padding never cuts: 0x3006 with 4 digits gives "$3006", and
// 0x13006 gives "$13006". The cast to unsigned keeps a negative value from being written with a
// minus sign. ReadSettings reads these values back with ReadInteger, which therefore has to accept
// the "$" form.
QString HexWord(int Value, int Digits)
{
    return QLatin1Char('$') + QString::number(static_cast<unsigned>(Value), 16).rightJustified(Digits, QLatin1Char('0')).toUpper();
}

// The built-in list of extensions stored without compression.
QString BuiltInNoCompress()
{
    // Fills a whole scratch record just to take one field, so that the list has a single source in
    // DefaultSettings.
    TVxSettings Defaults;
    DefaultSettings(Defaults, QString(), QString());
    return Defaults.CopySettings.NoCompress;
}

// Ties a section name to the TMainSettings members it fills. The pointers to members let one loop
// in ReadSettings and one in SaveToIni serve all the lists, so a new list needs only a new row
// here.
struct TListSection
{
    const char *List;
    TTaskList TMainSettings::*Entries;
    QString TMainSettings::*Current; // LastFile, in [Backup] for the backup list
    // Null when there is no such section, as for the backup list; both loops test it before use.
    const char *OldHistory;          // the list's section in older files
};

const TListSection ListSections[] = {
    {"MyBackup", &TMainSettings::BackupList, &TMainSettings::CurrentTask, nullptr},
    {"MyRestore", &TMainSettings::RestoreList, &TMainSettings::CurrentRest, "RestoreList"},
    {"MyVerify", &TMainSettings::VerifyList, &TMainSettings::CurrentVerify, "VerifyList"},
    {"MyCleanup", &TMainSettings::CleanupList, &TMainSettings::CurrentClean, "CleanupList"},
};

// The most entries of an older history section.
constexpr int OldHistoryMax = 25;

// Entries of an older history section ("History0", ...) not yet in List go
// after its entries; the page cuts the list to its length.
void ReadOldHistory(const TMemIniFile &Ini, const QString &Section, TTaskList &List)
{
    if (!Ini.SectionExists(Section))
        return;
    // Every index is tried, so a gap in the numbering does not end the search.
    for (int i = 0; i < OldHistoryMax; ++i) {
        const QString Entry = Ini.ReadString(Section, QStringLiteral("History%1").arg(i), QString());
        // List grows inside the loop, so this also drops an entry that occurs twice in the history
        // itself. Comment lines are left out of the comparison: one with the same text as a file
        // name must not hide the file.
        const bool Listed = std::any_of(List.cbegin(), List.cend(),
                                        [&](const TTaskListEntry &E) { return !E.Comment && E.Name == Entry; });
        if (!Entry.isEmpty() && !Listed)
            List.append({Entry, false});
    }
}

QString LastFileSection(const TListSection &L)
{
    // The backup list is recognised by its member pointer, not by its name. Its LastFile lies
    // outside the section that WriteTaskList erases; for the other lists both share one section.
    return L.Entries == &TMainSettings::BackupList ? QStringLiteral("Backup") : Key(L.List);
}

// Runs Write on the opened file and saves once at the end, so a callback may set one key or, as in
// SaveToIni, all of them. When Write throws, UpdateFile is not reached. The result is false
// exactly when an Exception was caught, and the user has then already seen the message.
bool WriteSingleKey(const QString &FileName, const std::function<void(TUnicodeIniFile &)> &Write)
{
    try {
        TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FileName, false);
        Write(Ini);
        Ini.UpdateFile();
        return true;
    } catch (const Exception &E) {
        ShowErrorMessage(E.Message());
        return false;
    }
}

} // namespace

// ---- Task lists ------------------------------------------------------------------

void ReadTaskList(const TMemIniFile &Ini, const QString &Section, const QString &TaskFolder, TTaskList &List)
{
    if (!Ini.SectionExists(Section))
        return;
    // Cleared only after the section was found, so that a file without the section leaves the
    // caller's entries in place.
    List.clear();
    const int Count = Ini.ReadInteger(Section, Key("Count"), 0);
    const auto KeyOf = [](int Index) { return QStringLiteral("Task%1").arg(Index); };
    // The indexes come from the names really present in the section as well as from Count, and
    // KeyOf gives the key that belongs to an index.
    for (int i : NumberedNames(Ini.ReadSection(Section), Count, KeyOf)) {
        const QString Entry = Ini.ReadString(Section, KeyOf(i), QString());
        if (Entry.isEmpty())
            continue;
        // Comment lines are sorted out before the file test, which they would fail: "&Weekly"
        // becomes the comment "Weekly". For a task file the expanded path serves only the test;
        // the list keeps the text as stored, so placeholders and relative paths survive the next
        // save.
        if (Entry.startsWith(QLatin1Char('&')))
            List.append({Entry.mid(1), true});
        else if (FileExists(ExpandRelativePath(TaskFolder, ExpandPathPlaceholders(Entry))))
            List.append({Entry, false});
    }
}

void WriteTaskList(TMemIniFile &Ini, const QString &Section, const TTaskList &List)
{
    // Without this, a list cut from five entries to three would leave Task3 and Task4 behind. It
    // also removes every other key of the section, so anything else kept there, such as LastFile,
    // must be written afterwards.
    Ini.EraseSection(Section);
    Ini.WriteInteger(Section, Key("Count"), static_cast<int>(List.size()));
    for (qsizetype i = 0; i < List.size(); ++i) {
        const TTaskListEntry &E = List.at(i);
        Ini.WriteString(Section, QStringLiteral("Task%1").arg(i), E.Comment ? QLatin1Char('&') + E.Name : E.Name);
    }
}

// ---- Settings file -----------------------------------------------------------------

int PackLogDelSettings(const TDateSelection &Sel)
{
    // Bits 0 to 11 hold Count, bits 12 to 15 Mode and bit 16 the automatic flag. Count 6, Mode 3
    // and Auto 2 give 6 + 0x3000 + 0x10000 = 0x13006. A Mode outside 1 to 4 is stored as 0, and
    // the mask keeps a large Count from spilling into the Mode bits.
    const int Mode = Sel.Mode >= 1 && Sel.Mode <= 4 ? Sel.Mode : 0;
    return (Sel.Count & 0xFFF) | (Mode << 12) | (Sel.Auto == 2 ? 0x10000 : 0);
}

// Reverses PackLogDelSettings: 0x3006 gives Count 6, Mode 3 and Auto 1, while 0x13006 differs only
// in Auto 2. The date is not part of the packed word.
TDateSelection UnpackLogDelSettings(int Value)
{
    TDateSelection Sel;
    Sel.Count = Value & 0xFFF;
    const int Mode = (Value >> 12) & 0xF;
    // Four bits can hold up to 15, so a value edited by hand is checked here again.
    Sel.Mode = Mode >= 1 && Mode <= 4 ? Mode : 0;
    Sel.Auto = (Value & 0x10000) != 0 ? 2 : 1;
    // Starts at today, with floor cutting off the time of day.
    Sel.Date = std::floor(Now());
    return Sel;
}

namespace {

// A folder of the command line or the settings: placeholders expanded, a
// relative one under TaskFolder; "" when it cannot be created.
QString CreatedFolder(const QString &Dir, const QString &TaskFolder)
{
    // An empty setting has to stay empty; further down it would be resolved against TaskFolder and
    // name a folder nobody chose.
    if (Dir.isEmpty())
        return QString();
    const QString Path = IncludeTrailingDelimiter(ExpandRelativePath(TaskFolder, ExpandPathPlaceholders(Dir)));
    return XlForceDirectories(Path) ? Path : QString();
}

// The task folder step: the setting stays empty for the default folder.
void SettleTaskFolder(const TStartFolders &F, TVxSettings &Settings, TMainSettings &Main)
{
    // Sets the program-wide TaskDir, which the log, temporary folder, schedule and list steps rely
    // on, so it has to run before them. Main.JobDir must already be read from the file.
    Main.CmdTaskDir = !F.CmdTaskDir.isEmpty();
    const QString Dir = IncludeTrailingDelimiter(Main.CmdTaskDir ? F.CmdTaskDir : Main.JobDir);
    const QString Default = IncludeTrailingDelimiter(F.DefTaskDir);
    QString Setting;
    // A folder equal to the default, or one that cannot be created, takes the else branch: TaskDir
    // becomes the default and Setting stays empty.
    if (!Dir.isEmpty() && !SamePath(Dir, Default) && XlForceDirectories(Dir)) {
        Setting = Dir;
        TaskDir = Dir;
    } else {
        TaskDir = Default;
        if (!TaskDir.isEmpty())
            XlForceDirectories(TaskDir);
    }
    Settings.Directories.TaskDir = Setting;
    // With a folder from the command line JobDir keeps the stored value, so this start does not
    // alter the lasting setting. Otherwise it takes the settled one, empty for the default folder.
    if (!Main.CmdTaskDir)
        Main.JobDir = Setting;
}

// The log and temporary folder steps.
void SettleLogAndTempFolders(const QString &FileName, const TStartFolders &F, TVxSettings &Settings,
                             TMainSettings &Main)
{
    // Needs TaskDir from SettleTaskFolder, and ProtDir and TempDir read from the file.
    Main.CmdLogDir = !F.CmdLogDir.isEmpty();
    // First the log lies beside the settings file: "/a/x.ini" gives "/a/x.log". With a usable log
    // folder "/logs/" only the name is kept, giving "/logs/x.log".
    DefLogName = ChangeExtension(FileName, QStringLiteral("log"));
    QString LogSetting = Main.ProtDir;
    if (Main.CmdLogDir) {
        // When the folder of the command line cannot be created, LogSetting keeps the stored
        // ProtDir, which is then tried in its place.
        const QString Dir = CreatedFolder(F.CmdLogDir, TaskDir);
        if (!Dir.isEmpty())
            LogSetting = Dir;
    }
    const QString LogDir = CreatedFolder(LogSetting, TaskDir);
    if (!LogDir.isEmpty())
        DefLogName = JoinPath(LogDir, ExtractLastDir(DefLogName));
    // If no folder could be created, the setting is passed on as written instead of being emptied.
    Settings.Directories.LogDir = LogDir.isEmpty() ? LogSetting : LogDir;

    Main.CmdTempDir = !F.CmdTempDir.isEmpty();
    // Here a folder from the command line replaces the stored one outright: if it cannot be
    // created, DefTempDir is used and the stored TempDir is not tried. Directories.TempDir
    // receives the unexpanded text, the program-wide TempDir the resolved path.
    const QString TempSetting = Main.CmdTempDir ? F.CmdTempDir : Main.TempDir;
    const QString Temp = CreatedFolder(TempSetting, TaskDir);
    TempDir = Temp.isEmpty() ? DefTempDir : Temp;
    Settings.Directories.TempDir = TempSetting;
}

// Declared early because both LoadFromIni overloads call it before its definition. With Folders
// null, TaskFolder is used as given and the program-wide folders are left alone.
bool ReadSettings(const QString &FileName, const QString &TaskFolder, const TStartFolders *Folders,
                  TVxSettings &Settings, TMainSettings &Main);

// The schedules "AutoTask0" to "AutoTask15" (TaskCount of them stored). A
// task file that moved is looked for by its name in the task folder, then
// in the default one.
void ReadAutoTasks(const TMemIniFile &Ini, const QString &TaskFolder, const QString &DefTaskDir, TMainSettings &Main)
{
    // Schedules and flags are rebuilt from nothing, so a second load leaves no trace of the first.
    Main.AutoTasks.clear();
    Main.AutoActive = Main.WaitActive = Main.LogOffActive = false;
    // A stored count above AutoTaskCount is cut down; one of zero or below reads no section, and
    // the loop at the end supplies empty schedules.
    const int Count = qMin(Main.TaskCount, AutoTaskCount);
    for (int i = 0; i < Count; ++i) {
        const QString Section = QStringLiteral("AutoTask%1").arg(i);
        QString Name = Ini.ReadString(Section, Key("Name"), QString());
        // The stored path wins while its file exists. If neither folder has the file, Name keeps
        // the old path, so the schedule does not lose its reference.
        if (!Name.isEmpty() && !FileExists(Name)) {
            for (const QString &Dir : {TaskFolder, DefTaskDir}) {
                const QString Moved = JoinPath(Dir, ExtractLastDir(Name));
                if (!Dir.isEmpty() && FileExists(Moved)) {
                    Name = Moved;
                    break;
                }
            }
        }
        TAutoTask Task(Name);
        // One damaged section must not stop the load: the schedule keeps its place in the list, so
        // the numbers of those after it still match their sections.
        try {
            Task.LoadFromIni(Ini, Section);
        } catch (const Exception &) {
            Task.Reset(); // an unreadable schedule does nothing
        }
        Main.AutoActive = Main.AutoActive || Task.BuProcess != asNone;
        Main.WaitActive = Main.WaitActive || Task.BuProcess == asDailyAt || Task.BuProcess == asLogoff
                          || Task.BuProcess == asWeekDay || Task.BuProcess == asByRequest;
        // A weekday schedule counts for logoff as well, so it sets both WaitActive and
        // LogOffActive.
        Main.LogOffActive = Main.LogOffActive || Task.BuProcess == asLogoff || Task.BuProcess == asWeekDay;
        Main.AutoTasks.push_back(Task);
    }
    // Filled up so that every index below AutoTaskCount is valid, whatever the file held.
    while (Main.AutoTasks.size() < static_cast<size_t>(AutoTaskCount))
        Main.AutoTasks.emplace_back(QString());
}

} // namespace

bool LoadFromIni(const QString &FileName, const QString &TaskFolder, TVxSettings &Settings, TMainSettings &Main)
{
    // No folders are settled: TaskDir, DefLogName and TempDir keep their values.
    return ReadSettings(FileName, TaskFolder, nullptr, Settings, Main);
}

bool LoadFromIni(const QString &FileName, const TStartFolders &Folders, TVxSettings &Settings, TMainSettings &Main)
{
    // The list folder is passed empty because ReadSettings replaces it with TaskDir once that is
    // settled.
    return ReadSettings(FileName, QString(), &Folders, Settings, Main);
}

namespace {

// The order of the steps is fixed by what they need: JobDir before the task folder, the task
// folder before the log and temporary folders, TaskCount before the schedules, and the task folder
// again before the lists. Some keys also use a value read just above them as their default.
bool ReadSettings(const QString &FileName, const QString &ListFolder, const TStartFolders *Folders,
                  TVxSettings &Settings, TMainSettings &Main)
{
    QString TaskFolder = ListFolder;
    QString ReadName = FileName;
    // Whatever stands at the name is read (a folder or a link loop in its
    // place fails the start, as any settings file that cannot be read).
    if (PathNotFound(ReadName)) {
        // The fallback serves reading only. FileName stays unchanged, so the log name is still
        // derived from the file that was asked for.
        const QString Alt = JoinPath(ProgramDir, ProgramName + QStringLiteral(".ini"));
        if (!ProgramName.isEmpty() && !PathNotFound(Alt))
            ReadName = Alt;
    }
    // Tested again because ReadName may now be the fallback, which counts as a file read. Without
    // a file the reads below still run and supply their defaults.
    const bool Exists = !PathNotFound(ReadName);
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(Exists ? ReadName : QString());

    TFormPos &F = Main.FormPos;
    F.dpi = Ini.ReadInteger(Config, Key("PixelsPerInch"), F.dpi);
    F.xprim = Ini.ReadInteger(Config, Key("Left"), F.xprim);
    // Falls back in steps: MultLeft, then DualMonPos, then the Left value just read. Left must
    // therefore be read first, as Top must be for MultTop.
    F.xmult = Ini.ReadInteger(Config, Key("MultLeft"), Ini.ReadInteger(Config, Key("DualMonPos"), F.xprim));
    F.yprim = Ini.ReadInteger(Config, Key("Top"), F.yprim);
    F.ymult = Ini.ReadInteger(Config, Key("MultTop"), F.yprim);
    F.w = Ini.ReadInteger(Config, Key("Width"), Main.DefWidth);
    // A size below the minimum is replaced by the default size, not raised to the minimum.
    if (F.w < Main.MinWidth)
        F.w = Main.DefWidth;
    F.h = Ini.ReadInteger(Config, Key("Height"), Main.DefHeight);
    if (F.h < Main.MinHeight)
        F.h = Main.DefHeight;
    ErrorCount = Ini.ReadInteger(Config, Key("ErrorCount"), 0);
    Main.LastError = Ini.ReadInteger(Config, Key("LastError"), 0);
    Main.LastExpDir = Ini.ReadString(Config, Key("LastExport"), DocumentsDir);
    Main.JobDir = Ini.ReadString(Config, Key("JobDir"), QString());
    // Must follow the read of JobDir, and comes before everything that resolves a path against
    // TaskFolder.
    if (Folders) {
        SettleTaskFolder(*Folders, Settings, Main);
        TaskFolder = TaskDir;
    }

    TVxCopySettings &C = Settings.CopySettings;
    QStringList Extensions = SplitCommaText(Ini.ReadString(Config, Key("NoCompress"), QString()));
    // The built-in extensions join the stored ones at every load, so one deleted from the stored
    // list is back after the next start.
    Extensions << SplitCommaText(BuiltInNoCompress());
    Extensions.removeAll(QString());
    C.NoCompress = SortCommaText(JoinCommaText(Extensions));
    C.BufferSize = Ini.ReadInteger(Config, Key("BufferSize"), 0x400000);
    C.FTPBufferSize = Ini.ReadInteger(Config, Key("FtpBufferSize"), 0x40000);
    // A file without this key means 0, while with no file at all the value already in Settings
    // stays. MinPwdLength below makes the same distinction, with 6.
    C.CompMode = Ini.ReadInteger(Config, Key("CompPref"), Exists ? 0 : C.CompMode);

    TVxSecCopySettings &S = Settings.SecCopySettings;
    S.BakPrefix = Ini.ReadString(Config, Key("BakPrefix"), S.BakPrefix);
    S.SyncPrefix = Ini.ReadString(Config, Key("SyncPrefix"), S.SyncPrefix);
    S.BakSuffix = Ini.ReadString(Config, Key("BakSuffix"), S.BakSuffix);
    S.SyncSuffix = Ini.ReadString(Config, Key("SyncSuffix"), S.SyncSuffix);

    TVxViewSettings &V = Settings.ViewSettings;
    V.SizeProgress = Ini.ReadBool(Config, Key("SizeProgress"), false);
    V.InstantShowTask = Ini.ReadBool(Config, Key("InstantShow"), false);
    V.StatusOnTop = Ini.ReadBool(Config, Key("StatusOnTop"), false);
    V.PlaySound = Ini.ReadBool(Config, Key("PlaySound"), true);
    V.ShowToolTips = Ini.ReadBool(Config, Key("ShowHints"), true);
    // Defaults to the hint setting read just before: a file with ShowHints off and no
    // ShowNotifications turns both off.
    V.ShowNotifications = Ini.ReadBool(Config, Key("ShowNotifications"), V.ShowToolTips);
    // Kept in the range the wait holds, so that adding its flags cannot overflow.
    V.AutoWaitTime = std::clamp(Ini.ReadInteger(Config, Key("WaitTime"), V.AutoWaitTime), 0, MaxAutoWaitTime);
    V.ComBgCol = Ini.ReadInteger(Config, Key("CommentBgColor"), V.ComBgCol);
    V.ComFgCol = Ini.ReadInteger(Config, Key("CommentFgColor"), V.ComFgCol);
    V.CustomCols = Ini.ReadString(Config, Key("CustomColors"), QString());
    // Any value other than 1 selects svgImage32. SaveToIni does not write this key.
    V.SvgFactory = Ini.ReadInteger(Config, Key("SvgFactory"), 0) == 1 ? svgDirect2D : svgImage32;

    TVxStartSettings &St = Settings.StartSettings;
    St.StartupDelay = Ini.ReadInteger(Config, Key("Startup"), St.StartupDelay);
    St.NoSplashScreen = Ini.ReadBool(Config, Key("NoSplash"), false);
    St.FailNotification = Ini.ReadBool(Config, Key("NotifyFailure"), true);
    St.ScanOnStart = Ini.ReadBool(Config, Key("ScanDir"), true);

    TVxShutdownSettings &Sd = Settings.ShutdownSettings;
    // Held as an int so that the range can be checked before the cast to TDownMode; a number
    // outside dmNone to dmHybrid leaves the mode as it was.
    int Down = Ini.ReadInteger(Config, Key("Shutdown"), Sd.DownMode);
    if (Down == dmPowerOff && IsWin10Up)
        Down = dmShutdown;
    Sd.DownMode = Down >= dmNone && Down <= dmHybrid ? static_cast<TDownMode>(Down) : Sd.DownMode;
    Sd.ShutdownDelay = Ini.ReadInteger(Config, Key("ShutdownDelay"), Sd.ShutdownDelay);
    Sd.LockComputer = Ini.ReadBool(Config, Key("LockComputer"), Sd.LockComputer);

    TVxLogSettings &L = Settings.LogSettings;
    L.LogMode = Ini.ReadInteger(Config, Key("Protocol"), L.LogMode);
    L.LogSize = Ini.ReadInteger(Config, Key("ProtocolSize"), L.LogSize);
    L.DecimalSizes = Ini.ReadBool(Config, Key("DecimalSizes"), false);
    L.MailLogPrefix = Ini.ReadString(Config, Key("MailLogPrefix"), L.MailLogPrefix);
    // The default 0x3006 unpacks to Count 6, Mode 3 and Auto 1.
    L.LogDelSettings = UnpackLogDelSettings(Ini.ReadInteger(Config, Key("ProtocolDelete"), 0x3006));

    Main.ProtDir = Ini.ReadString(Config, Key("ProtDir"), QString());
    Main.TempDir = Ini.ReadString(Config, Key("TempDir"), QString());
    // Must come after ProtDir and TempDir are read and after the task folder is settled, since
    // relative folders are resolved against TaskDir.
    if (Folders)
        SettleLogAndTempFolders(FileName, *Folders, Settings, Main);

    TVxOtherSettings &O = Settings.OtherSettings;
    O.DefaultTask = Ini.ReadString(Config, Key("DefaultTask"), QString());
    O.DefDriveId = Ini.ReadString(Config, Key("DriveId"), O.DefDriveId);
    O.MinPwdLength = Ini.ReadInteger(Config, Key("MinPwdLength"), Exists ? 6 : O.MinPwdLength);
    O.MaxWaitTime = Ini.ReadInteger(Config, Key("MaxWaitTime"), 2);
    O.UseWizard = Ini.ReadBool(Config, Key("UseWizard"), true);
    // Two switches in one number: bit 0 is VssLog and bit 1 SMTPLog, so 3 means both and 2 only
    // SMTPLog.
    const int LogFiles = Ini.ReadInteger(Config, Key("LogFiles"), 0);
    O.VssLog = (LogFiles & 1) != 0;
    O.SMTPLog = (LogFiles & 2) != 0;
    // Empty means nothing of its own was stored, and the phrase already in Settings stays.
    // SaveToIni relies on this when it writes an empty one for the default phrase.
    const QByteArray Phrase = ReadIniPassword(Ini, Config, Key("CertKeyPassphrase"));
    if (!Phrase.isEmpty())
        O.CertKeyPassphrase = QString::fromUtf8(Phrase);
    Main.SysTray = Ini.ReadBool(Config, Key("SysTray"), false);
    Main.OldIcon = Ini.ReadInteger(Config, Key("OldIcon"), 0);
    Main.TaskCount = Ini.ReadInteger(Config, Key("TaskCount"), 0);
    // Without Folders both places searched for a moved task file are the same folder.
    ReadAutoTasks(Ini, TaskFolder, Folders ? Folders->DefTaskDir : TaskFolder, Main);

    for (const TListSection &Ls : ListSections) {
        // Has to run before ReadOldHistory, because it clears the list that the older entries are
        // appended to.
        ReadTaskList(Ini, Key(Ls.List), TaskFolder, Main.*Ls.Entries);
        if (Ls.OldHistory)
            ReadOldHistory(Ini, Key(Ls.OldHistory), Main.*Ls.Entries);
        Main.*Ls.Current = Ini.ReadString(LastFileSection(Ls), Key("LastFile"), Main.*Ls.Current);
    }
    return Exists;
}

} // namespace

bool SaveToIni(const QString &FileName, const TVxSettings &Settings, const TMainSettings &Main)
{
    return WriteSingleKey(FileName, [&](TUnicodeIniFile &Ini) {
        Ini.WriteProgramInfo(Key("Program"), QStringLiteral("Voskara"));
        Ini.WriteProgramInfo(Key("Version"), GetProgramVersionText(3, QString()));

        WriteFormPosKeys(Ini, Config, Main.FormPos);
        // ErrorCount is a program-wide variable, not a field of Main; ReadSettings sets it from
        // the same key.
        Ini.WriteInteger(Config, Key("ErrorCount"), ErrorCount);
        Ini.WriteInteger(Config, Key("LastError"), Main.LastError);
        Ini.WriteString(Config, Key("LastExport"), Main.LastExpDir);

        const TVxCopySettings &C = Settings.CopySettings;
        Ini.WriteString(Config, Key("NoCompress"), C.NoCompress);
        Ini.WriteInteger(Config, Key("BufferSize"), C.BufferSize);
        Ini.WriteInteger(Config, Key("FtpBufferSize"), C.FTPBufferSize);
        Ini.WriteInteger(Config, Key("CompPref"), C.CompMode);
        const TVxSecCopySettings &S = Settings.SecCopySettings;
        Ini.WriteString(Config, Key("BakPrefix"), S.BakPrefix);
        Ini.WriteString(Config, Key("SyncPrefix"), S.SyncPrefix);
        Ini.WriteString(Config, Key("BakSuffix"), S.BakSuffix);
        Ini.WriteString(Config, Key("SyncSuffix"), S.SyncSuffix);
        const TVxViewSettings &V = Settings.ViewSettings;
        Ini.WriteBool(Config, Key("SizeProgress"), V.SizeProgress);
        Ini.WriteBool(Config, Key("InstantShow"), V.InstantShowTask);
        Ini.WriteBool(Config, Key("StatusOnTop"), V.StatusOnTop);
        Ini.WriteBool(Config, Key("PlaySound"), V.PlaySound);
        Ini.WriteBool(Config, Key("ShowHints"), V.ShowToolTips);
        Ini.WriteBool(Config, Key("ShowNotifications"), V.ShowNotifications);
        Ini.WriteInteger(Config, Key("WaitTime"), V.AutoWaitTime);
        Ini.WriteInteger(Config, Key("CommentBgColor"), V.ComBgCol);
        Ini.WriteInteger(Config, Key("CommentFgColor"), V.ComFgCol);
        Ini.WriteString(Config, Key("CustomColors"), V.CustomCols);
        const TVxStartSettings &St = Settings.StartSettings;
        Ini.WriteInteger(Config, Key("Startup"), St.StartupDelay);
        Ini.WriteBool(Config, Key("NoSplash"), St.NoSplashScreen);
        Ini.WriteBool(Config, Key("NotifyFailure"), St.FailNotification);
        Ini.WriteBool(Config, Key("ScanDir"), St.ScanOnStart);
        const TVxShutdownSettings &Sd = Settings.ShutdownSettings;
        Ini.WriteInteger(Config, Key("Shutdown"), Sd.DownMode);
        Ini.WriteInteger(Config, Key("ShutdownDelay"), Sd.ShutdownDelay);
        Ini.WriteBool(Config, Key("LockComputer"), Sd.LockComputer);
        const TVxLogSettings &L = Settings.LogSettings;
        // Written as "$" and hex digits, like ProtocolDelete below, where the packed fields can be
        // read off the digits.
        Ini.WriteString(Config, Key("Protocol"), HexWord(L.LogMode, 4));
        Ini.WriteInteger(Config, Key("ProtocolSize"), L.LogSize);
        Ini.WriteBool(Config, Key("DecimalSizes"), L.DecimalSizes);
        Ini.WriteString(Config, Key("MailLogPrefix"), L.MailLogPrefix);
        Ini.WriteString(Config, Key("ProtocolDelete"), HexWord(PackLogDelSettings(L.LogDelSettings), 4));
        if (!Main.CmdTaskDir)
            Ini.WriteString(Config, Key("JobDir"), Main.JobDir);
        if (!Main.CmdLogDir)
            Ini.WriteString(Config, Key("ProtDir"), Main.ProtDir);
        if (!Main.CmdTempDir)
            Ini.WriteString(Config, Key("TempDir"), Main.TempDir);
        const TVxOtherSettings &O = Settings.OtherSettings;
        Ini.WriteString(Config, Key("DefaultTask"), O.DefaultTask);
        Ini.WriteString(Config, Key("DriveId"), O.DefDriveId);
        Ini.WriteInteger(Config, Key("MinPwdLength"), O.MinPwdLength);
        Ini.WriteInteger(Config, Key("MaxWaitTime"), O.MaxWaitTime);
        Ini.WriteBool(Config, Key("UseWizard"), O.UseWizard);
        // Must use the same bits as the read in ReadSettings: 1 for VssLog, 2 for SMTPLog.
        Ini.WriteInteger(Config, Key("LogFiles"), (O.VssLog ? 1 : 0) | (O.SMTPLog ? 2 : 0));
        // the shipped pass phrase is the default and is not stored
        WriteIniPassword(Ini, Config, Key("CertKeyPassphrase"),
                         O.CertKeyPassphrase == DefaultCertKeyPassphrase ? QByteArray() : O.CertKeyPassphrase.toUtf8());
        Ini.WriteBool(Config, Key("SysTray"), Main.SysTray);
        Ini.WriteInteger(Config, Key("OldIcon"), Main.OldIcon);
        Ini.WriteInteger(Config, Key("TaskCount"), Main.TaskCount);

        for (const TListSection &Ls : ListSections) {
            // Goes before LastFile, because it erases the section in which three of the four lists
            // keep that key.
            WriteTaskList(Ini, Key(Ls.List), Main.*Ls.Entries);
            Ini.WriteString(LastFileSection(Ls), Key("LastFile"), Main.*Ls.Current);
            // Read into the list at load: the older section goes.
            if (Ls.OldHistory)
                Ini.EraseSection(Key(Ls.OldHistory));
        }
    });
}

bool SaveAutoTasks(const QString &FileName, TMainSettings &Main)
{
    return WriteSingleKey(FileName, [&](TUnicodeIniFile &Ini) {
        // The position in AutoTasks is the section number, so reordering the vector moves
        // schedules to other sections.
        for (size_t i = 0; i < Main.AutoTasks.size() && i < size_t(AutoTaskCount); ++i) {
            const QString Section = QStringLiteral("AutoTask%1").arg(i);
            // What a run beside the window stored is not undone.
            Main.AutoTasks[i].TakeNewerRunState(Ini, Section);
            Main.AutoTasks[i].SaveToIni(Ini, Section);
        }
        // ReadAutoTasks reads no more sections than TaskCount says, so it has to cover all those
        // just written. Main is updated too, as SaveToIni writes its value and would otherwise put
        // the old count back.
        Main.TaskCount = AutoTaskCount;
        Ini.WriteInteger(Config, Key("TaskCount"), Main.TaskCount);
    });
}

// Changes the file only. SaveToIni later writes Main.LastError over it, so a caller that keeps a
// TMainSettings has to set the field there as well; the same holds for SaveOldIcon and
// SaveDefaultTask with their fields.
bool SaveLastError(const QString &FileName, int LastError)
{
    return WriteSingleKey(FileName, [&](TUnicodeIniFile &Ini) { Ini.WriteInteger(Config, Key("LastError"), LastError); });
}

bool SaveScheduleState(const QString &FileName, int Index, TAutoTask &Task, int ExitCode, bool Succeeded)
{
    // Index must be the schedule's position in Main.AutoTasks, since loading and SaveAutoTasks
    // number the sections that way.
    return WriteSingleKey(FileName, [&](TUnicodeIniFile &Ini) {
        Task.SaveScheduleToIni(Ini, QStringLiteral("AutoTask%1").arg(Index), ExitCode, Succeeded);
    });
}

bool SaveOldIcon(const QString &FileName, int OldIcon)
{
    return WriteSingleKey(FileName, [&](TUnicodeIniFile &Ini) { Ini.WriteInteger(Config, Key("OldIcon"), OldIcon); });
}

bool SaveDefaultTask(const QString &FileName, const QString &DefaultTask)
{
    return WriteSingleKey(FileName, [&](TUnicodeIniFile &Ini) { Ini.WriteString(Config, Key("DefaultTask"), DefaultTask); });
}

// ---- Voskarex.cfg ----------------------------------------------------------------

namespace {

// Runs Write on CfgName and saves it; errors are shown.
void WriteCfg(const QString &CfgName, const std::function<void(TMemIniFile &)> &Write)
{
    // The counterpart of WriteSingleKey for the cfg file, but without a result: callers cannot
    // tell whether the save succeeded.
    try {
        TMemIniFile Ini(CfgName);
        Write(Ini);
        Ini.UpdateFile();
    } catch (const Exception &E) {
        ShowErrorMessage(E.Message());
    }
}

} // namespace

void LoadUpdateSettings(const QString &CfgName, TUpdateSettings &Update, TVxSettings &Settings)
{
    // Stands in as the date of the last check whenever none can be read, including when the file
    // is missing.
    const TDateTime Yesterday = std::floor(Now()) - 1;
    if (CfgName.isEmpty() || !FileExists(CfgName)) {
        Update.LastUpdateCheck = Yesterday;
        return;
    }
    try {
        const TMemIniFile Ini(CfgName);
        // Everything is read into U and the copy St and handed over together at the end, so an
        // exception halfway leaves no mix of old and new values.
        TUpdateSettings U;
        U.Server = Ini.ReadString(Updates, Key("Server"), QString());
        U.DownloadDir = Ini.ReadString(Updates, Key("DownloadDir"), QString());
        U.LastCheckedVersion = Ini.ReadString(Updates, Key("LastCheckedVersion"), QString());
        U.CleanUpDl = Ini.ReadBool(Updates, Key("DeleteOlderVersion"), true);
        // -1 marks a missing UseHashCheck key; then the value of UseMd5Checksum is taken, or 2
        // when that is missing too.
        U.CheckHash = Ini.ReadInteger(Updates, Key("UseHashCheck"), -1);
        if (U.CheckHash < 0)
            U.CheckHash = Ini.ReadInteger(Updates, Key("UseMd5Checksum"), 2);
        U.UpdateDay = Ini.ReadInteger(Updates, Key("WeekDay"), 0);
        if (U.UpdateDay < 0 || U.UpdateDay > 7)
            U.UpdateDay = 0;
        bool Ok = false;
        // Only the part before the first ";" is the day number; SetLastUpdateCheck appends a
        // readable date to it. "45000;text" gives 45000, while an empty, non-numeric or
        // non-positive value gives yesterday.
        const int Day = Ini.ReadString(Updates, Key("LastCheck"), QString()).section(QLatin1Char(';'), 0, 0).trimmed().toInt(&Ok);
        U.LastUpdateCheck = Ok && Day > 0 ? Day : Yesterday;
        TVxStartSettings St = Settings.StartSettings;
        St.CheckUpdates = Ini.ReadBool(Updates, Key("AutoUpdate"), St.CheckUpdates);
        TProxyParams &P = St.ProxySettings;
        P.UseProxy = Ini.ReadBool(Proxy, Key("UseProxy"), false);
        P.Server = Ini.ReadString(Proxy, Key("Server"), QString());
        P.Port = Ini.ReadInteger(Proxy, Key("Port"), 80);
        P.Username = Ini.ReadString(Proxy, Key("Username"), QString());
        P.Password = QString::fromUtf8(ReadIniPassword(Ini, Proxy, Key("Password")));
        Update = U;
        Settings.StartSettings = St;
    } catch (const Exception &) {
        Update.LastUpdateCheck = Yesterday; // the defaults stay
    }
}

void SaveUpdateInfo(const QString &CfgName, const TUpdateSettings &Update, const QString &Version)
{
    WriteCfg(CfgName, [&](TMemIniFile &Ini) {
        Ini.WriteString(Updates, Key("DownloadDir"), Update.DownloadDir);
        Ini.WriteBool(Updates, Key("DeleteOlderVersion"), Update.CleanUpDl);
        Ini.WriteInteger(Updates, Key("UseHashCheck"), Update.CheckHash);
        // The version comes from the argument; Update.LastCheckedVersion is neither used nor
        // changed here.
        Ini.WriteString(Updates, Key("LastCheckedVersion"), Version);
    });
}

void SaveUpdateDay(const QString &CfgName, int UpdateDay)
{
    WriteCfg(CfgName, [&](TMemIniFile &Ini) { Ini.WriteInteger(Updates, Key("WeekDay"), UpdateDay); });
}

void SetLastUpdateCheck(const QString &CfgName, TUpdateSettings &Update, TDateTime Date)
{
    // Set before writing, so the new date holds for the running program even when the file cannot
    // be saved. The file gets whole days only: 45000.75 is stored as 45000.
    Update.LastUpdateCheck = Date;
    WriteCfg(CfgName, [&](TMemIniFile &Ini) {
        Ini.WriteString(Updates, Key("LastCheck"),
                        QString::number(static_cast<qint64>(std::floor(Date))) + DateToIniComment(Date));
    });
}

void SaveUpdateSettings(const QString &CfgName, const TVxSettings &Settings)
{
    WriteCfg(CfgName, [&](TMemIniFile &Ini) {
        const TProxyParams &P = Settings.StartSettings.ProxySettings;
        Ini.WriteBool(Updates, Key("AutoUpdate"), Settings.StartSettings.CheckUpdates);
        Ini.WriteBool(Proxy, Key("UseProxy"), P.UseProxy);
        Ini.WriteString(Proxy, Key("Server"), P.Server);
        Ini.WriteInteger(Proxy, Key("Port"), P.Port);
        Ini.WriteString(Proxy, Key("Username"), P.Username);
        // Encoded from UTF-8 bytes, matching the fromUtf8 in LoadUpdateSettings; both sides have
        // to keep the same encoding for passwords with non-ASCII characters.
        WriteIniPassword(Ini, Proxy, Key("Password"), P.Password.toUtf8());
    });
}

bool ReadDarkMode(const QString &CfgName)
{
    // A read error gives the same result as a missing key and, unlike a failed save, shows no
    // message.
    try {
        return TMemIniFile(CfgName).ReadBool(Config, Key("DarkMode"), true);
    } catch (const Exception &) {
        return true;
    }
}

void SaveDarkMode(const QString &CfgName, bool DarkMode)
{
    WriteCfg(CfgName, [&](TMemIniFile &Ini) { Ini.WriteBool(Config, Key("DarkMode"), DarkMode); });
}
