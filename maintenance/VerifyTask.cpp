/*
 * Holds the settings of a verify task and moves them between memory, an ini task file and a backup
 * task. LoadTask reads the file through ReadFrom and then applies the layout rules of SetFtpSource
 * and SetVerifyMode, so that location, layout and options agree; SaveTask writes the settings
 * back. PrepareFromBackupTask instead derives a new verify task from a backup task: the backup's
 * destination becomes the location to check and its source folder the reference. On loading, an
 * archive layout needs a Source ending in ".zip", and an FTP source always means separate files.
 */
#include "maintenance/VerifyTask.h"
#include "maintenance/BackupArchives.h"

#include "core/text/AnsiStrings.h"
#include "core/text/Exceptions.h"
#include "core/text/ExtSysUtils.h"
#include "core/fs/FileUtils.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/IniSecrets.h"
#include "core/sys/InitProg.h"
#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/settings/StoredDates.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "maintenance/RestoreTask.h"
#include "maintenance/TaskFileKeys.h"

#include <QFileInfo>

#include <cmath>

namespace {

const QString Global = QStringLiteral("Global");
const QString FtpSection = QStringLiteral("Ftp");
const QString MailSection = QStringLiteral("Mail");
const QString UserSection = QStringLiteral("User");
const QString ZipExt = QStringLiteral("zip");

// A value outside Low to High is replaced by Default, not moved to the nearer limit:
// TimeCount=12000 with the range 0 to 9999 gives 0. The callers pass a Default inside their range,
// so the result can be cast to an enum without another test.
int ReadRange(const TMemIniFile &Ini, const QString &Ident, int Default, int Low, int High)
{
    const int v = Ini.ReadInteger(VerifySection, Ident, Default);
    return v < Low || v > High ? Default : v;
}

// The dot is part of the test, so a folder called "oldzip" is no archive, while "A.ZIP" is one.
// Just the name counts; the file need not exist.
bool IsZipName(const QString &Path)
{
    return Path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive);
}

QString TaskProgramVersion()
{
    return ProgramInfo.Version.isEmpty() ? GetBuildVersion() : ProgramInfo.Version;
}

// Archive mask + ".zip" below Dir.
QString ArchiveIn(const QString &Dir, const QString &Mask)
{
    return JoinPath(ExcludeTrailingDelimiter(Dir), AddExtension(Mask, ZipExt, 0));
}

} // namespace

// A key missing in the verify section takes the program-wide setting. The selection is not stored
// in the file, so both kinds get folders and files here, whatever they held before.
void TVerifyTask::ReadSecSettings(const TMemIniFile &Ini, TSecSettings &BakSec, TSecSettings &SyncSec)
{
    const TVxSecCopySettings &p = ProgSettings.SecCopySettings;
    BakSec.DirPrefix = Ini.ReadString(VerifySection, QStringLiteral("BakPrefix"), p.BakPrefix);
    BakSec.FileSuffix = Ini.ReadString(VerifySection, QStringLiteral("BakSuffix"), p.BakSuffix);
    SyncSec.DirPrefix = Ini.ReadString(VerifySection, QStringLiteral("SyncPrefix"), p.SyncPrefix);
    SyncSec.FileSuffix = Ini.ReadString(VerifySection, QStringLiteral("SyncSuffix"), p.SyncSuffix);
    BakSec.Selection = {TSecSelection::ssDirs, TSecSelection::ssFiles};
    SyncSec.Selection = BakSec.Selection;
}

void TVerifyTask::WriteSecSettings(TMemIniFile &Ini, const TSecSettings &BakSec, const TSecSettings &SyncSec)
{
    Ini.WriteString(VerifySection, QStringLiteral("BakPrefix"), BakSec.DirPrefix);
    Ini.WriteString(VerifySection, QStringLiteral("BakSuffix"), BakSec.FileSuffix);
    Ini.WriteString(VerifySection, QStringLiteral("SyncPrefix"), SyncSec.DirPrefix);
    Ini.WriteString(VerifySection, QStringLiteral("SyncSuffix"), SyncSec.FileSuffix);
}

// These values also matter for loading: ReadFrom uses the current DriveIdent and ProtMode as
// defaults where the file lacks their keys.
TVerifyTask::TVerifyTask() : RFilter(true, true)
{
    Date = Today();
    DriveIdent = WithDrivePlaceholder(ProgSettings.OtherSettings.DefDriveId.isEmpty()
                                          ? GetDefaultDriveIdent()
                                          : ProgSettings.OtherSettings.DefDriveId);
    ProtMode = GetDefaultLogMode(VerifyLogKind);
    const TVxSecCopySettings &p = ProgSettings.SecCopySettings;
    BakSec.DirPrefix = p.BakPrefix;
    BakSec.FileSuffix = p.BakSuffix;
    SyncSec.DirPrefix = p.SyncPrefix;
    SyncSec.FileSuffix = p.SyncSuffix;
    BakSec.Selection = {TSecSelection::ssDirs, TSecSelection::ssFiles};
    SyncSec.Selection = BakSec.Selection;
    InitFtpParams(FtpPar);
    ResetMailData(MailData);
}

bool TVerifyTask::LoadTask(const QString &FileName, QString *Error)
{
    // A missing file is reported before any member changes, so the task in memory stays as it was.
    if (!FileExists(FileName)) {
        if (Error)
            *Error = SafeFormat(Tr("File\r\n\"%s\"\r\nnot found!"), {FileName});
        return false;
    }
    try {
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FileName);
        VJobName = FileName;
        ReadFrom(ini);
    } catch (const Exception &e) {
        if (Error)
            *Error = e.Message();
        return false;
    }
    LoadedTask = true;
    // Must be taken before SetFtpSource, which overwrites VerifyMode with separate files; after
    // that call nothing would tell that the file asked for an archive layout.
    FtpZipLayoutAsked = VfFtp && VerifyMode != vmSeparateFiles;
    SetFtpSource(VfFtp);
    // Runs last because it acts on the final mode: when FTP has just forced separate files, a
    // Source still naming an archive is cut to its folder here.
    SetVerifyMode(VerifyMode);
    return true;
}

void TVerifyTask::ReadFrom(const TMemIniFile &r)
{
    const QString &s = VerifySection;
    VfFtp = false;
    Source = r.ReadString(s, QStringLiteral("Source"), QString());
    ZipBase = r.ReadString(s, QStringLiteral("Directory"), QString());
    DestDir = r.ReadString(s, QStringLiteral("DestDir"), QString());
    Origin = r.ReadBool(s, QStringLiteral("Origin"), true);
    AgeMode = ReadRange(r, QStringLiteral("Mode"), 0, 0, 11);
    TimeCount = ReadRange(r, QStringLiteral("TimeCount"), 0, 0, 9999);
    // The time of day is dropped, so the age selection works from a whole day: 45000.75 becomes
    // 45000.
    Date = std::floor(ReadIniDate(r, s, QStringLiteral("Date"), Today()));
    VerifyMode = ReadRange(r, QStringLiteral("VerifyMode"), vmSeparateFiles, vmSeparateFiles, vmSingleZip);
    // Only the default is reduced to its lowest three bits (9 would give 1); a value found in the
    // file is taken unchanged.
    ProtMode = r.ReadInteger(s, QStringLiteral("LogFile"), ProtMode & 7);
    TaskLogName = r.ReadString(s, QStringLiteral("LogName"), QString());
    // A stored archive layout is dropped when Source names no archive: with Source=/mnt/backup the
    // task loads as separate files, whatever VerifyMode says.
    if (!IsZipName(Source))
        VerifyMode = vmSeparateFiles;
    Unpack = r.ReadBool(s, QStringLiteral("UnCompress"), true);
    NoDecrypt = r.ReadBool(s, QStringLiteral("NoDecrypt"), false);
    DefPwd = ReadIniPassword(r, s, QStringLiteral("Password"));
    ReadSecSettings(r, BakSec, SyncSec);
    RFilter.SetRegular(r.ReadBool(s, QStringLiteral("Regular"), false));
    RFilter.SetMode(TFilterMode(ReadRange(r, QStringLiteral("FilterMode"), fmOff, fmOff, fmExclude)));
    try {
        RFilter.SetFilter(r.ReadString(s, QStringLiteral("Filter"), RFilter.MatchAll()));
    } catch (const Exception &) {
        // the filter keeps its match-all rule
    }
    DriveIdent = WithDrivePlaceholder(r.ReadString(s, QStringLiteral("DriveId"), DriveIdent));
    VfFtp = r.ReadBool(s, QStringLiteral("FtpBackup"), false);
    CaseRule = ReadCaseRule(r, s);
    ReadFtpParams(r, FtpSection, FtpPar);
    ReadMailData(r, MailSection, MailData);
    const int mail = ReadRange(r, QStringLiteral("SendMail"), mmNone, mmNone, mmError);
    // Mail needs both a server and recipients. If either is empty the mode becomes mmNone, so
    // ReadMailData has to run first.
    MailMode = !MailData.SMTP.isEmpty() && !MailData.Recipients.isEmpty() ? TMailMode(mail) : mmNone;
    UserAccount = r.ReadString(UserSection, QStringLiteral("Username"), QString());
    // Without a user name the stored password is not read, and one held from an earlier load is
    // cleared.
    UserPwd = UserAccount.isEmpty() ? QString()
                                    : AnsiToString(ReadIniPassword(r, UserSection, QStringLiteral("Password")));
}

bool TVerifyTask::SaveTask(const QString &FileName, QString *Error)
{
    VJobName = FileName;
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, false);
        ini.EraseSection(Global);
        ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Voskara"));
        ini.WriteProgramInfo(QStringLiteral("Version"), TaskProgramVersion());
        // Erasing the section first keeps old keys from surviving. The password below depends on
        // this: it is written only when set, so a removed one would otherwise remain in the file.
        ini.EraseSection(VerifySection);
        const QString &s = VerifySection;
        ini.WriteInteger(s, QStringLiteral("VerifyMode"), VerifyMode);
        ini.WriteString(s, QStringLiteral("Source"), Source);
        // The base folder has a meaning only with archives per folder; the other layouts store it
        // empty.
        ini.WriteString(s, QStringLiteral("Directory"), VerifyMode == vmZipPerFolder ? ZipBase : QString());
        ini.WriteString(s, QStringLiteral("DestDir"), DestDir);
        ini.WriteBool(s, QStringLiteral("Origin"), Origin);
        ini.WriteInteger(s, QStringLiteral("Mode"), AgeMode);
        ini.WriteInteger(s, QStringLiteral("TimeCount"), TimeCount);
        WriteIniDate(ini, s, QStringLiteral("Date"), Date);
        ini.WriteInteger(s, QStringLiteral("LogFile"), ProtMode);
        ini.WriteString(s, QStringLiteral("LogName"), TaskLogName);
        ini.WriteBool(s, QStringLiteral("UnCompress"), Unpack);
        ini.WriteBool(s, QStringLiteral("NoDecrypt"), NoDecrypt);
        if (!DefPwd.isEmpty())
            WriteIniPassword(ini, s, QStringLiteral("Password"), DefPwd);
        WriteSecSettings(ini, BakSec, SyncSec);
        ini.WriteBool(s, QStringLiteral("Regular"), RFilter.Regular());
        ini.WriteInteger(s, QStringLiteral("FilterMode"), RFilter.Mode());
        ini.WriteString(s, QStringLiteral("Filter"), RFilter.Filter());
        ini.WriteString(s, QStringLiteral("DriveId"), DriveIdent);
        ini.WriteBool(s, QStringLiteral("FtpBackup"), VfFtp);
        WriteCaseRule(ini, s, CaseRule);
        WriteFtpParams(ini, FtpSection, FtpPar);
        ini.WriteInteger(s, QStringLiteral("SendMail"), MailMode);
        WriteMailData(ini, MailSection, MailData);
        ini.WriteString(UserSection, QStringLiteral("Username"), UserAccount);
        WriteIniPassword(ini, UserSection, QStringLiteral("Password"), StringToAnsi(UserPwd));
        ini.UpdateFile();
    } catch (const Exception &e) {
        if (Error)
            *Error = e.Message();
        return false;
    }
    LoadedTask = true;
    return true;
}

// A value outside the known layouts becomes separate files. The archive layouts cannot be combined
// with Origin or NoDecrypt, so both are switched off for them.
void TVerifyTask::SetVerifyMode(int Value)
{
    VerifyMode = Value < vmSeparateFiles || Value > vmSingleZip ? vmSeparateFiles : Value;
    if (VerifyMode != vmSeparateFiles) {
        Origin = false;
        NoDecrypt = false;
        return;
    }
    // Only an archive is cut to its folder: a backup folder may well have a
    // dot in its name.
    if (!Source.isEmpty() && (IsZipName(Source) || FileExists(Source)))
        Source = GetParentDir(Source);
}

// Switching FTP on forces separate files; switching it off does not bring back the earlier layout,
// so the caller sets that afterwards.
void TVerifyTask::SetFtpSource(bool AFtp)
{
    VfFtp = AFtp;
    if (AFtp)
        VerifyMode = vmSeparateFiles;
}

// Every setting is reset or derived anew, so nothing of a task loaded before carries over. If
// BuTask is empty or does not exist, the reference is the documents folder and Source stays empty.
void TVerifyTask::PrepareFromBackupTask(const QString &BuTask)
{
    BuJobName.clear();
    QString dest, src, base;
    int method = 0;
    bool ftp = false, compress = false;
    QString drvId = ProgSettings.OtherSettings.DefDriveId;
    CaseRule = tcNone;
    UserAccount.clear();
    UserPwd.clear();
    InitFtpParams(FtpPar);
    if (!BuTask.isEmpty() && QFileInfo::exists(BuTask)) {
        BuJobName = BuTask;
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(BuTask);
        ftp = ini.ReadBool(Global, QStringLiteral("FtpBackup"), false);
        if (ftp)
            ReadFtpParams(ini, FtpSection, FtpPar);
        else
            dest = ini.ReadString(Global, QStringLiteral("Destination"), QString());
        src = ini.ReadString(QStringLiteral("Dir000"), QStringLiteral("Source"), DocumentsDir);
        method = ini.ReadInteger(Global, QStringLiteral("DestMode"), 0);
        drvId = ini.ReadString(Global, QStringLiteral("DriveId"), drvId);
        compress = ini.ReadBool(Global, QStringLiteral("Compress"), false);
        // For an FTP backup the rule stays tcNone, as set above.
        if (!ftp)
            CaseRule = ReadCaseRule(ini, Global);
        const int counter = ini.ReadInteger(Global, QStringLiteral("BackupCount"), 1);
        const QString volume = ini.ReadString(QStringLiteral("Dir000"), QStringLiteral("Volume"), QString());
        const QString mask = ZipNameToMask(ini.ReadString(Global, QStringLiteral("ZipName"), QStringLiteral("VX-Zip")));
        if (drvId.isEmpty())
            drvId = GetDefaultDriveIdent();
        // Each case turns the backup's destination and source into the pair to compare: dest is
        // the folder or archive to read, src the reference that the relative names are appended
        // to.
        switch (method) {
        case DestModeByDrive:
            // An empty src sets Origin further down, so files are compared at their original
            // places instead of below one selected folder.
            src.clear();
            break;
        case DestModeFullPath:
            dest = BackupFolderOf(DestModeFullPath, drvId, dest, src, CaseRule);
            break;
        case DestModeOneDir:
            break;
        case DestModeByRootDir:
            // The reference moves up one level: for the source /home/data/Docs it is /home/data,
            // and the name Docs is left to the relative path.
            src = GetParentDir(ExcludeTrailingDelimiter(src));
            break;
        case DestModeZipAll:
            dest = ArchiveIn(dest, mask);
            // One archive holds everything, so its entries are looked up from the root.
            src = QStringLiteral("/");
            break;
        case DestModeZipByRootDir: {
            // The archive is named after the last source folder plus the mask from its first dash
            // on. Mask "VX-Zip" and source /home/data/Docs give "Docs-Zip.zip"; a mask without a
            // dash gives "Docs.zip".
            const int dash = mask.indexOf(QLatin1Char('-'));
            const QString tail = dash < 0 ? QString() : mask.mid(dash);
            dest = ArchiveIn(dest, ExtractLastDir(ExcludeTrailingDelimiter(src))
                                       + ExpandVolumeAndEnvVars(tail, volume, counter));
            break;
        }
        default:
            // Per-drive archive folders are the full source path here, as
            // with archives per subfolder.
            base = dest;
            // Overwrites dest with the archive path of the first source folder, which is why the
            // plain destination is kept in base before; it becomes ZipBase.
            dest = ArchiveIn(BackupFolderOf(DestModeZipBySubdir, drvId, dest, src, CaseRule), mask);
            break;
        }
        ImportSecSettings(ini, BakSec, SyncSec);
        BakSec.Selection = {TSecSelection::ssDirs, TSecSelection::ssFiles};
        SyncSec.Selection = BakSec.Selection;
        UserAccount = ini.ReadString(UserSection, QStringLiteral("Username"), QString());
        if (!UserAccount.isEmpty())
            UserPwd = AnsiToString(ReadIniPassword(ini, UserSection, QStringLiteral("Password")));
    } else {
        src = DocumentsDir;
    }
    AgeMode = 0;
    Date = Today();
    DriveIdent = WithDrivePlaceholder(drvId.isEmpty() ? GetDefaultDriveIdent() : drvId);
    ProtMode = GetDefaultLogMode(VerifyLogKind);
    TaskLogName.clear();
    VJobName.clear();
    LoadedTask = false;
    RFilter.SetRegular(false);
    RFilter.SetMode(fmOff);
    RFilter.SetFilter(RFilter.MatchAll());
    DefPwd.clear();
    Unpack = compress;
    Origin = src.isEmpty();
    // The names cross over here: DestDir is the reference, so it gets the backup's source, and
    // Source below gets the backup's destination.
    DestDir = src;
    ZipBase = base;
    // The remote location lives in FtpPar, so Source stays empty and the layout choice below is
    // skipped.
    if (ftp) {
        Source.clear();
        SetFtpSource(true);
        // The remote folder up to its first placeholder.
        if (!FtpPar.Directory.isEmpty())
            FtpPar.Directory = CutPathAtPlaceholder(FtpPar.Directory);
        return;
    }
    SetFtpSource(false);
    // A placeholder may stand for a different text in each backup run, so the path is kept just up
    // to the first one.
    Source = dest.isEmpty() ? QString() : CutPathAtPlaceholder(dest);
    // The comparisons rely on the numeric order of the DestMode values: separate files first, then
    // single archives, then archives per folder. A new value must keep this order.
    const int layout = method <= DestModeByRootDir ? vmSeparateFiles
                     : method <= DestModeZipByRootDir ? vmSingleZip
                                                      : vmZipPerFolder;
    // Assigned directly because SetVerifyMode would cut a Source ending in ".zip" to its parent
    // with separate files, while dest is already the backup folder. The switches it clears for
    // archives are therefore cleared here too.
    VerifyMode = layout;
    if (layout != vmSeparateFiles) {
        Origin = false;
        NoDecrypt = false;
    }
}
