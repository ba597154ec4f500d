/*
 * Fills a restore task from its own task file or from a backup task file, writes it back, and
 * narrows its options to what the backup's location supports. A load goes through LoadTask into
 * ReadFrom, which settles fields that depend on each other, so the order of its reads matters.
 * PrepareFromBackupTask instead gathers paths, layout and packing in locals and turns them into
 * fields at the end. The constructor sets the values both start from. UpdateOptions belongs after
 * Source, RestMode and RsFtp are settled, because it judges by them.
 */
#include "maintenance/RestoreTask.h"

#include "maintenance/BackupArchives.h"
#include "maintenance/TaskFileKeys.h"

#include "core/text/AnsiStrings.h"
#include "core/text/Exceptions.h"
#include "core/text/ExtSysUtils.h"
#include "core/fs/FileUtils.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/IniSecrets.h"
#include "core/sys/InitProg.h"
#include "core/fs/MountTable.h"
#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/settings/SecSuffix.h"
#include "core/settings/StoredDates.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/fs/WinDevUtils.h"

#include <QFileInfo>

#include <cmath>

namespace {

const QString Global = QStringLiteral("Global");
const QString FtpSection = QStringLiteral("Ftp");
const QString MailSection = QStringLiteral("Mail");
// Log mode kind bit of restore tasks.
constexpr int RestoreLogKind = 16;

// A value outside Low to High is replaced by Default, not moved to the nearer bound: a TimeCount
// of 1500 with the range 0 to 999 loads as 0.
int ReadRange(const TMemIniFile &Ini, const QString &Ident, int Default, int Low, int High)
{
    const int v = Ini.ReadInteger(RestoreSection, Ident, Default);
    return v < Low || v > High ? Default : v;
}

} // namespace

// These values also serve as defaults of a later load: ReadFrom falls back on the DriveIdent and
// ProtMode set here when the file lacks their keys.
TRestoreTask::TRestoreTask() : RFilter(true, true)
{
    Date = Today();
    DriveIdent = DefaultDriveIdent();
    ProtMode = GetDefaultLogMode(RestoreLogKind);
    const TVxSecCopySettings &p = ProgSettings.SecCopySettings;
    BakSec.DirPrefix = p.BakPrefix + p.BakSuffix;
    BakSec.FileSuffix = p.BakSuffix;
    SyncSec.DirPrefix = p.SyncPrefix + p.SyncSuffix;
    SyncSec.FileSuffix = p.SyncSuffix;
    BakSec.Selection = {TSecSelection::ssDirs, TSecSelection::ssFiles};
    SyncSec.Selection = BakSec.Selection;
    InitFtpParams(FtpPar);
    ResetMailData(MailData);
}

bool TRestoreTask::LoadTask(const QString &FileName, QString *Error)
{
    if (!FileExists(FileName)) {
        if (Error)
            *Error = SafeFormat(Tr("File not found: \"%s\""), {FileName});
        return false;
    }
    try {
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FileName);
        // Set once the file could be opened, so a file that fails to open leaves the former name
        // in place.
        RJobName = FileName;
        ReadFrom(ini);
    } catch (const Exception &e) {
        if (Error)
            *Error = e.Message();
        return false;
    }
    return true;
}

// Reads straight into the fields and lets exceptions pass to LoadTask. Source must be known before
// RestMode is corrected, and both Source and RsFtp before DestDir may be dropped.
void TRestoreTask::ReadFrom(const TMemIniFile &r)
{
    RsFtp = false;
    Source = r.ReadString(RestoreSection, QStringLiteral("Source"), QString());
    // SourceDir is a second key for the same path, asked when Source is missing or empty. SaveTask
    // writes Source alone.
    if (Source.isEmpty())
        Source = r.ReadString(RestoreSection, QStringLiteral("SourceDir"), QString());
    DestDir = r.ReadString(RestoreSection, QStringLiteral("DestDir"), QString());
    Origin = r.ReadBool(RestoreSection, QStringLiteral("Origin"), false);
    Overwrite = ReadRange(r, QStringLiteral("Overwrite"), owNone, owAll, owNone);
    AgeMode = ReadRange(r, QStringLiteral("Mode"), 0, 0, LastAgeMode);
    TimeCount = ReadRange(r, QStringLiteral("TimeCount"), 0, 0, 999);
    // The whole part of the value is the day, so floor drops the time: 45000.75 becomes 45000.0,
    // which is 00:00 of the same day.
    Date = std::floor(ReadIniDate(r, RestoreSection, QStringLiteral("Date"), Today()));
    RestMode = ReadRange(r, QStringLiteral("RestoreMode"), rmSeparateFiles, rmSeparateFiles, rmSingleZip);
    ClearDest = r.ReadBool(RestoreSection, QStringLiteral("ClearDest"), false);
    TaskLogName = r.ReadString(RestoreSection, QStringLiteral("LogName"), QString());
    // The mask applies to the default alone, keeping its three low bits: 18 (16 + 2) would become
    // 2. A LogFile value found in the file is taken whole.
    ProtMode = r.ReadInteger(RestoreSection, QStringLiteral("LogFile"), ProtMode & 7);
    // Both zip layouts need an archive as source, so the name overrules a stored RestoreMode. The
    // test ignores case: "data.ZIP" keeps its layout, a plain folder becomes separate files.
    if (!Source.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        RestMode = rmSeparateFiles;
    // The two bits are independent: 3 unpacks both kinds, 0 neither, and a missing key means gzip
    // alone.
    const int unpack = r.ReadInteger(RestoreSection, QStringLiteral("UnCompress"), ucGzip);
    GzUnpack = unpack & ucGzip;
    ZipUnpack = unpack & ucZip;
    NoDecrypt = r.ReadBool(RestoreSection, QStringLiteral("NoDecrypt"), false);
    DefPwd = ReadIniPassword(r, RestoreSection, QStringLiteral("Password"));
    CreationTime = r.ReadBool(RestoreSection, QStringLiteral("CreationTime"), true);
    CopyPermissions = r.ReadBool(RestoreSection, QStringLiteral("CopyPermissions"), false);
    AllowJunctions = r.ReadBool(RestoreSection, QStringLiteral("AllowJunctions"), false);
    CopySummary = r.ReadBool(RestoreSection, QStringLiteral("CopySummary"), false);
    CopyAltStreams = r.ReadBool(RestoreSection, QStringLiteral("CopyAltStreams"), false);
    EmptyDirs = r.ReadBool(RestoreSection, QStringLiteral("EmptyDirs"), false);
    ResetArchive = r.ReadBool(RestoreSection, QStringLiteral("ArchBit"), false);
    SyncMode = r.ReadBool(RestoreSection, QStringLiteral("SyncMode"), false);
    SecurityCopies = r.ReadBool(RestoreSection, QStringLiteral("SecurityCopies"), false);
    ReadSecSettings(r, RestoreSection, TSecKeyForm::Ignored, BakSec, SyncSec);
    RFilter.SetRegular(r.ReadBool(RestoreSection, QStringLiteral("Regular"), false));
    RFilter.SetMode(TFilterMode(ReadRange(r, QStringLiteral("FilterMode"), fmOff, fmOff, fmExclude)));
    // A pattern that SetFilter rejects must not fail the whole load, so its exception ends here
    // instead of reaching LoadTask.
    try {
        RFilter.SetFilter(r.ReadString(RestoreSection, QStringLiteral("Filter"), RFilter.MatchAll()));
    } catch (const Exception &) {
        // the filter keeps its match-all rule
    }
    DriveIdent = WithDrivePlaceholder(r.ReadString(RestoreSection, QStringLiteral("DriveId"), DriveIdent));
    DeltaTime = r.ReadInteger(RestoreSection, QStringLiteral("Timespan"), 2);
    // Zero and negative tolerances turn into the default of 2 seconds, not into 1.
    if (DeltaTime < 1)
        DeltaTime = 2;
    DstIgnore = r.ReadBool(RestoreSection, QStringLiteral("IgnoreDst"), false);
    RsFtp = r.ReadBool(RestoreSection, QStringLiteral("FtpBackup"), false);
    CaseRule = ReadCaseRule(r, RestoreSection);
    // A backup on a server has no source field, but its target counts.
    if (Source.isEmpty() && !RsFtp)
        DestDir.clear();
    ReadFtpParams(r, FtpSection, FtpPar);
    MailMode = ReadTaskMail(r, RestoreSection, QStringLiteral("SendMail"), MailData);
    ReadTaskAccount(r, UserAccount, UserPwd);
}

bool TRestoreTask::SaveTask(const QString &FileName, QString *Error)
{
    RJobName = FileName;
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, false);
        WriteTaskHeader(ini);
        // Erased first so that keys not written below do not outlive the save: ClearDest,
        // SourceDir, and a password that has since been emptied. A task loaded with ClearDest on
        // is therefore stored without it.
        ini.EraseSection(RestoreSection);
        const QString &s = RestoreSection;
        ini.WriteString(s, QStringLiteral("Source"), Source);
        ini.WriteString(s, QStringLiteral("DestDir"), DestDir);
        ini.WriteBool(s, QStringLiteral("Origin"), Origin);
        ini.WriteInteger(s, QStringLiteral("Overwrite"), Overwrite);
        ini.WriteInteger(s, QStringLiteral("Mode"), AgeMode);
        ini.WriteInteger(s, QStringLiteral("TimeCount"), TimeCount);
        WriteIniDate(ini, s, QStringLiteral("Date"), Date);
        ini.WriteInteger(s, QStringLiteral("RestoreMode"), RestMode);
        ini.WriteInteger(s, QStringLiteral("LogFile"), ProtMode);
        ini.WriteString(s, QStringLiteral("LogName"), TaskLogName);
        ini.WriteBool(s, QStringLiteral("CreationTime"), CreationTime);
        ini.WriteBool(s, QStringLiteral("CopyPermissions"), CopyPermissions);
        ini.WriteBool(s, QStringLiteral("AllowJunctions"), AllowJunctions);
        ini.WriteBool(s, QStringLiteral("CopySummary"), CopySummary);
        ini.WriteBool(s, QStringLiteral("CopyAltStreams"), CopyAltStreams);
        ini.WriteBool(s, QStringLiteral("EmptyDirs"), EmptyDirs);
        ini.WriteBool(s, QStringLiteral("ArchBit"), ResetArchive);
        ini.WriteBool(s, QStringLiteral("SyncMode"), SyncMode);
        // The reverse of the bit test in ReadFrom: both options on give 1 | 2 = 3.
        ini.WriteInteger(s, QStringLiteral("UnCompress"), (GzUnpack ? ucGzip : 0) | (ZipUnpack ? ucZip : 0));
        ini.WriteBool(s, QStringLiteral("NoDecrypt"), NoDecrypt);
        // Without the key a later load finds no fixed password, which means that the run asks for
        // one.
        if (!DefPwd.isEmpty())
            WriteIniPassword(ini, s, QStringLiteral("Password"), DefPwd);
        ini.WriteBool(s, QStringLiteral("SecurityCopies"), SecurityCopies);
        WriteSecSettings(ini, RestoreSection, TSecKeyForm::Ignored, BakSec, SyncSec);
        ini.WriteBool(s, QStringLiteral("Regular"), RFilter.Regular());
        ini.WriteInteger(s, QStringLiteral("FilterMode"), RFilter.Mode());
        ini.WriteString(s, QStringLiteral("Filter"), RFilter.Filter());
        ini.WriteString(s, QStringLiteral("DriveId"), DriveIdent);
        ini.WriteInteger(s, QStringLiteral("Timespan"), DeltaTime);
        ini.WriteBool(s, QStringLiteral("IgnoreDst"), DstIgnore);
        ini.WriteBool(s, QStringLiteral("FtpBackup"), RsFtp);
        WriteCaseRule(ini, s, CaseRule);
        WriteFtpParams(ini, FtpSection, FtpPar);
        ini.WriteInteger(s, QStringLiteral("SendMail"), MailMode);
        WriteMailData(ini, MailSection, MailData);
        WriteTaskAccount(ini, UserAccount, UserPwd);
        // Comes after every section has been set; an exception from here still ends as a false
        // return with its message.
        ini.UpdateFile();
    } catch (const Exception &e) {
        if (Error)
            *Error = e.Message();
        return false;
    }
    return true;
}

// Unlike LoadTask it catches nothing, so an error while reading BuTask reaches the caller.
// Settings it does not assign, such as Overwrite and RFilter, keep their values.
void TRestoreTask::PrepareFromBackupTask(const QString &BuTask)
{
    BuJobName.clear();
    QString dest, src;
    int unpack = ucZip, method = 0;
    QString drvId = ProgSettings.OtherSettings.DefDriveId;
    bool ftp = false;
    CaseRule = tcNone;
    // Cleared before the file is looked at: otherwise the account or server data of an earlier
    // task would stay when BuTask is missing or names none.
    UserAccount.clear();
    UserPwd.clear();
    InitFtpParams(FtpPar);
    if (!BuTask.isEmpty() && FileExists(BuTask)) {
        BuJobName = BuTask;
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(BuTask);
        ftp = ini.ReadBool(Global, QStringLiteral("FtpBackup"), false);
        if (ftp)
            ReadFtpParams(ini, FtpSection, FtpPar);
        else
            dest = ini.ReadString(Global, QStringLiteral("Destination"), QString());
        // The first source folder stands for the whole backup task; src becomes the proposed
        // restore target, not the place of the backup.
        src = ini.ReadString(QStringLiteral("Dir000"), QStringLiteral("Source"), DocumentsDir);
        if (!ini.ReadBool(Global, QStringLiteral("Compress"), false))
            unpack = 0;
        else
            unpack = ini.ReadBool(Global, QStringLiteral("CompressAsZip"), false) ? ucZip : ucGzip;
        // DestMode shapes both paths. 0 clears src, which later selects the origin; 1 works out
        // the backup folder; 2 changes neither; 3 moves the target to the parent, so /home/a/docs
        // gives /home/a.
        method = ini.ReadInteger(Global, QStringLiteral("DestMode"), 0);
        drvId = ini.ReadString(Global, QStringLiteral("DriveId"), drvId);
        if (!ftp)
            CaseRule = ReadCaseRule(ini, Global);
        // Modes above 3 point dest at an archive instead of a folder. With dest /bak and src
        // /home/a/docs, mode 5 gives /bak/docs.zip, while mode 4 uses the ZipName and makes the
        // root folder the target.
        if (method > 3) {
            // A dated name stands for every archive of it.
            const QString zip = AddExtension(
                ZipNameToMask(ini.ReadString(Global, QStringLiteral("ZipName"), QStringLiteral("VX-Zip"))),
                QStringLiteral("zip"), 0);
            if (method == 5)
                dest = JoinPath(ExcludeTrailingDelimiter(dest),
                                AddExtension(ExtractLastDir(src), QStringLiteral("zip"), 0));
            else if (method == 4) {
                dest = JoinPath(ExcludeTrailingDelimiter(dest), zip);
                src = QStringLiteral("/");
            } else // 6 as 7: no per-drive folders here
                dest = BackupFolderOf(7, drvId, dest, src, CaseRule) + zip;
        } else if (method == 0)
            src.clear();
        else if (method == 1)
            dest = BackupFolderOf(1, drvId, dest, src, CaseRule);
        else if (method == 3)
            src = GetParentDir(ExcludeTrailingDelimiter(src));
        ImportSecSettings(ini, BakSec, SyncSec);
        ReadTaskAccount(ini, UserAccount, UserPwd);
    } else {
        src = DocumentsDir;
    }
    AgeMode = 0;
    DriveIdent = WithDrivePlaceholder(drvId.isEmpty() ? GetDefaultDriveIdent() : drvId);
    Date = Today();
    TaskLogName.clear();
    RJobName.clear();
    ProtMode = GetDefaultLogMode(RestoreLogKind);
    // Here unpack holds one value, not a mix of bits, so at most one option is on; an uncompressed
    // backup (0) turns both off.
    GzUnpack = unpack == ucGzip;
    ZipUnpack = unpack == ucZip;
    RsFtp = ftp;
    // For a server the archive paths built in dest are not used, but the changes to src still
    // decide Origin and DestDir.
    if (ftp) {
        RestMode = rmSeparateFiles;
        Source.clear();
    } else {
        if (!dest.isEmpty())
            Source = CutPathAtPlaceholder(dest);
        // Modes 0 to 3 are separate files, 4 and 5 one archive, higher ones an archive per folder:
        // 5 gives rmSingleZip, 7 gives rmZipPerFolder.
        RestMode = method <= 3 ? rmSeparateFiles : method <= 5 ? rmSingleZip : rmZipPerFolder;
    }
    Origin = src.isEmpty();
    if (!Origin)
        DestDir = src;
}

void TRestoreTask::UpdateOptions()
{
    // A server backup has an empty Source after PrepareFromBackupTask, so its type is "" and
    // counts as unknown.
    UpdateOptions(FileSystemTypeOf(Source));
}

// Each option is combined with its condition, so this can clear options but not set them. One
// cleared for a zip layout stays off after a change back to separate files until it is set again.
void TRestoreTask::UpdateOptions(const QString &FileSystemType)
{
    const bool separate = RestMode == rmSeparateFiles && !RsFtp;
    const QString fs = FileSystemType.trimmed().toLower();
    // NTFS volumes mounted through a FUSE driver are reported as "fuseblk".
    const bool ntfs = fs == QLatin1String("ntfs") || fs == QLatin1String("ntfs3") || fs == QLatin1String("fuseblk");
    // Follows the file system alone, whatever the layout. The write phase consults it before it
    // applies the mode of a backup file to the restored one.
    SourceKeepsModes = KeepsPosixPermissions(fs);
    CopyPermissions = CopyPermissions && separate && SourceKeepsModes;
    CopyAltStreams = CopyAltStreams && separate && ntfs;
    CopySummary = CopySummary && separate && ntfs;
    CreationTime = CreationTime && separate;
    // Tests the layout without RsFtp, so a server backup of separate files keeps this option while
    // the others are cleared.
    AllowJunctions = AllowJunctions && RestMode == rmSeparateFiles;
    NoDecrypt = NoDecrypt && separate;
    SecurityCopies = SecurityCopies && separate;
}

// Unknown ("") counts as not keeping modes, but a name that is merely not listed, such as "ext4"
// or "ntfs3", counts as keeping them. Network types are accepted before the list is searched.
bool KeepsPosixPermissions(const QString &FileSystemType)
{
    const QString fs = FileSystemType.trimmed().toLower();
    if (fs.isEmpty())
        return false;
    if (IsNetworkFileSystem(fs))
        return true;
    for (const char *none : {"vfat", "msdos", "fat", "exfat", "iso9660", "udf"})
        if (fs == QLatin1String(none))
            return false;
    return true;
}

// A relative path is taken from the working directory. When no mounted volume is found the result
// is "", which makes UpdateOptions clear permissions and alternate streams.
QString FileSystemTypeOf(const QString &Path)
{
    if (Path.isEmpty())
        return QString();
    TMountEntry e;
    return GetMountTable()->VolumeOf(QFileInfo(Path).absoluteFilePath(), e) ? e.FileSystem : QString();
}
