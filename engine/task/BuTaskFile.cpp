// The task file of a backup task: reading, writing, and the counters after
// a run (methods of TBuTask).
#include "engine/task/BuTask.h"

#include "core/text/AnsiStrings.h"
#include "core/text/EnumSet.h"
#include "core/text/ExtSysUtils.h"
#include "core/fs/FileUtils.h"
#include "core/settings/IniSecrets.h"
#include "core/sys/InitProg.h"
#include "core/settings/LogMode.h"
#include "core/fs/MountTable.h"
#include "core/seams/MsgDialogs.h"
#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/settings/SecSuffix.h"
#include "core/seams/StatusSink.h"
#include "core/settings/StoredDates.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/fs/XlFileUtils.h"

#include <QFileInfo>

#include <limits>

namespace {

const QString Global = QStringLiteral("Global");
const QString FtpSection = QStringLiteral("Ftp");
const QString MailSection = QStringLiteral("Mail");
const QString UserSection = QStringLiteral("User");
const QString DirFilterSection = QStringLiteral("DirFilter");
const QString NoTypes = QStringLiteral("#");

QString ProgramVersion()
{
    return ProgramInfo.Version.isEmpty() ? GetBuildVersion() : ProgramInfo.Version;
}

void WriteProgramInfo(TUnicodeIniFile &Ini)
{
    Ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Voskara"));
    Ini.WriteProgramInfo(QStringLiteral("Version"), ProgramVersion());
}

// Notes and plain commands keep their double quotes as "#".
QString QuotesToHash(const QString &Text)
{
    return ReplaceChar(Text, QLatin1Char('"'), QLatin1Char('#'));
}

QString HashToQuotes(const QString &Text)
{
    return ReplaceChar(Text, QLatin1Char('#'), QLatin1Char('"'));
}

int ReadRange(const TMemIniFile &Ini, const QString &Ident, int Min, int Max, int Default)
{
    const int v = Ini.ReadInteger(Global, Ident, Default);
    return v >= Min && v <= Max ? v : Default;
}

QString MaskKey(int Index)
{
    return QStringLiteral("Mask%1").arg(Index, 3, 10, QLatin1Char('0'));
}

// A volume name is worth keeping only where the folder may move: on a
// removable medium, or where no volume holds the folder now (a medium that
// is not mounted leaves a path that seems to lie on the root volume).
bool IsRemovableOrMissingPath(const QString &Path)
{
    return IsRemovableOrMissingDrive(Path) || !XlDirectoryExists(Path);
}

bool IsPromptMode(TInteraction InterAct)
{
    return InterAct == iaPrompt || InterAct == iaErrorPrompt;
}

} // namespace

// ---- Reading -------------------------------------------------------------------

void TBuTask::ReadGlobal(const TUnicodeIniFile &Ini, int &DirCount)
{
    const TVxSettings &p = ProgSettings;
    const TMemIniFile &ini = Ini;
    BuFtp = ini.ReadBool(Global, QStringLiteral("FtpBackup"), false);
    BuZiel = ini.ReadString(Global, QStringLiteral("Destination"), QString());
    TargetType = GetFileSystemType(BuZiel);
    TaskNote = HashToQuotes(ini.ReadString(Global, QStringLiteral("Note"), QString()));
    TaskPwd = ReadIniPassword(ini, Global, QStringLiteral("TaskPwd"));
    DriveId = ini.ReadString(Global, QStringLiteral("DriveId"), p.OtherSettings.DefDriveId);
    ReadFtpParams(ini, FtpSection, FtpPar);
    // Older files keep the rate limit in [Ftp].
    MaxRate = ini.ReadInteger(Global, QStringLiteral("Speed"), 0);
    if (MaxRate == 0) {
        const int ftpRate = ini.ReadInteger(FtpSection, QStringLiteral("Speed"), 0);
        if (ftpRate > 0)
            MaxRate = ftpRate;
    }
    FullSpeed = ini.ReadBool(Global, QStringLiteral("MaxLoad"), true);
    TaskPriority = ReadRange(ini, QStringLiteral("Priority"), 0, 6, 3);
    MailMode = EnumFromOrdinal(ini.ReadInteger(Global, QStringLiteral("SendMail"), mmNone), mmError, mmNone);
    ReadMailData(ini, MailSection, MailData);
    if (MailData.SMTP.isEmpty() || MailData.Recipients.isEmpty())
        MailMode = mmNone;
    cbSourceDelete = ini.ReadBool(Global, QStringLiteral("DeleteFile"), false);
    DelSourceDelDir = ini.ReadInteger(Global, QStringLiteral("DeleteDirs"), 0);
    cbVerify = ini.ReadBool(Global, QStringLiteral("Verify"), false);
    UseVss = ini.ReadBool(Global, QStringLiteral("UseVss"), false);
    cbCompress = ini.ReadBool(Global, QStringLiteral("Compress"), p.CopySettings.CompMode != 0);
    if (ini.ValueExists(Global, QStringLiteral("CompressAsZip")))
        cbZipCompress = ini.ReadBool(Global, QStringLiteral("CompressAsZip"), false) && cbCompress;
    const QString noComp = ini.ReadString(Global, QStringLiteral("NoCompTypes"), QString());
    if (noComp == NoTypes)
        AktNoComp.clear();
    else
        AktNoComp = SplitCommaText(noComp.isEmpty() ? p.CopySettings.NoCompress : noComp);
    LastCrypt = qMax(0, ini.ReadInteger(Global, QStringLiteral("Encrypt"), EncryptOff));
    SetEncryptMode(LastCrypt);
    // An older spelling of the key wins where it is still found.
    const QString encNamesKey = ini.ValueExists(Global, QStringLiteral("EncrypFilenames"))
                                    ? QStringLiteral("EncrypFilenames")
                                    : QStringLiteral("EncryptFilenames");
    cbEncNames = ini.ReadBool(Global, encNamesKey, false) && cbEncrypt;
    EncChg = ini.ReadBool(Global, QStringLiteral("ChangedEnc"), false);
    cbFixPwd = ini.ReadBool(Global, QStringLiteral("FixPassword"), false);
    CryptPwd = ReadIniPassword(ini, Global, QStringLiteral("Password"));
    // A fixed password needs encryption and a password.
    cbFixPwd = cbFixPwd && cbEncrypt && !CryptPwd.isEmpty();
    FnMode = EnumFromOrdinal(ini.ReadInteger(Global, QStringLiteral("ChangeNames"), tcNone), tcUpper, tcNone);
    TaskBufferSize = ini.ReadInteger(Global, QStringLiteral("BufferSize"),
                                     BuFtp ? p.CopySettings.FTPBufferSize : p.CopySettings.BufferSize);
    CopyTimeout = ini.ReadInteger(Global, QStringLiteral("Timeout"), 60);
    TimeOutMax = ini.ReadInteger(Global, QStringLiteral("TimeoutMax"), 5);
    const int logMode = ini.ReadInteger(Global, QStringLiteral("LogFile"), p.LogSettings.LogMode & LogNewTaskBits);
    ShowErrors = (logMode & LogShowErrorList) != 0;
    TaskProtMode = logMode & ~LogShowErrorList;
    TaskLogName = ini.ReadString(Global, QStringLiteral("LogName"), QString());
    LastLogFile = GetBackupLogName(Ini.FileName());
    DeltaTime = ini.ReadInteger(Global, QStringLiteral("Timespan"), 2);
    DstIgnore = ini.ReadInteger(Global, QStringLiteral("IgnoreDst"), 2);
    if (ini.ValueExists(Global, QStringLiteral("CompareMode"))) {
        CompareMode = ReadRange(ini, QStringLiteral("CompareMode"), CompareNewerOnly, CompareOtherSize, CompareNewerOnly);
    } else if (ini.ReadBool(Global, QStringLiteral("CompareExact"), false)) {
        CompareMode = ini.ReadBool(Global, QStringLiteral("CompareSize"), false) ? CompareOtherTimeOrSize : CompareOtherTime;
    } else {
        CompareMode = CompareNewerOnly;
    }
    IgnoreJunctions = ini.ReadBool(Global, QStringLiteral("IgnoreJunctions"), true);
    UseJunctions = !IgnoreJunctions && ini.ReadBool(Global, QStringLiteral("AllowJunctions"), false);
    FollowJunctions = !IgnoreJunctions && ini.ReadBool(Global, QStringLiteral("FollowJunctions"), false);
    ScanDirs = ini.ReadBool(Global, QStringLiteral("ScanDirectories"), false);
    NoWriteCache = ini.ReadBool(Global, QStringLiteral("NoWriteCache"), false);
    WriteTsFile = ini.ReadBool(Global, QStringLiteral("TimestampFile"), false);
    SkipDir = ini.ReadBool(Global, QStringLiteral("SkipUnavailDir"), false);
    DisplayOff = ini.ReadBool(Global, QStringLiteral("AllowDisplayOff"), false);
    NoVolCheck = ini.ReadBool(Global, QStringLiteral("NoVolumeCheck"), false);
    ReplMode = EnumFromOrdinal(ini.ReadInteger(Global, QStringLiteral("ReplMode"), cpNot), cpSimple, cpNot);
    ReplChar = QChar(char16_t(ReadRange(ini, QStringLiteral("ReplChar"), 1, 0xFFFF, '~')));

    // An account given on the command line stands instead of the file's.
    if (CmdAltUser.Username.isEmpty()) {
        const QString user = ini.ReadString(UserSection, QStringLiteral("Username"), QString());
        if (!user.isEmpty()) {
            UserAccount = user;
            UserPwd = AnsiToString(ReadIniPassword(ini, UserSection, QStringLiteral("Password")));
        }
    }

    DestMode = ReadRange(ini, QStringLiteral("DestMode"), DestModeByDrive, LastDestMode, DestModeByDrive);
    UserZipName = ini.ReadString(Global, QStringLiteral("ZipDefault"), GetDefaultZipName());
    ZipNameEdit = ini.ReadString(Global, QStringLiteral("ZipName"), UserZipName);
    if (ZipNameEdit.isEmpty())
        ZipNameEdit = UserZipName;
    if (DestMode == DestModeZipByRootDir)
        ZipNameEdit = Tr("<root directory>") + ZipNameEdit;
    MaxZipSize = Ini.ReadInt64(Global, QStringLiteral("ZipSize"), 0);
    SyncMode = ini.ReadInteger(Global, QStringLiteral("SyncMode"), SyncModeOff);
    SyncBefore = ini.ReadBool(Global, QStringLiteral("SyncBefore"), false);
    cbSyncRecycle = ini.ReadBool(Global, QStringLiteral("UseRecycler"), false);
    KeepBakCB = ini.ReadBool(Global, QStringLiteral("BakFiles"), false);
    BakSec.DirMode = EnumFromOrdinal(ini.ReadInteger(Global, QStringLiteral("BakSecMode"), sdNone), sdRootDrive, sdNone);
    BakSec.DirPrefix = ini.ReadString(Global, QStringLiteral("BakPrefix"), p.SecCopySettings.BakPrefix);
    QString bakSuffix = ini.ReadString(Global, QStringLiteral("BakSuffix"), p.SecCopySettings.BakSuffix);
    ParseHistorySuffix(bakSuffix, BakSec.MaxHist, BakSec.MinHist, BakSec.AgeInWeeks);
    BakSec.FileSuffix = bakSuffix;
    KeepSyncCB = ini.ReadBool(Global, QStringLiteral("SyncFiles"), false);
    SyncSec.DirMode = EnumFromOrdinal(ini.ReadInteger(Global, QStringLiteral("SyncSecMode"), sdNone), sdRootDrive, sdNone);
    SyncSec.DirPrefix = ini.ReadString(Global, QStringLiteral("SyncPrefix"), p.SecCopySettings.SyncPrefix);
    SyncSec.DirSuffix = ini.ReadString(Global, QStringLiteral("DirSuffix"), p.SecCopySettings.SyncPrefix);
    SyncSec.FileSuffix = ini.ReadString(Global, QStringLiteral("SyncSuffix"), p.SecCopySettings.SyncSuffix);
    if (SyncSec.DirMode == sdNone && SyncSec.FileSuffix.isEmpty())
        SyncSec.FileSuffix = p.SecCopySettings.SyncSuffix;
    cbCopySummary = ini.ReadBool(Global, QStringLiteral("CopySummary"), false);
    cbAltStreams = ini.ReadBool(Global, QStringLiteral("CopyAltStreams"), false);
    cbCopyPerms = ini.ReadBool(Global, QStringLiteral("CopyPermissions"), false);
    cbCreationTime = ini.ReadBool(Global, QStringLiteral("CreationTime"), true);
    cbNoAttributes = ini.ReadBool(Global, QStringLiteral("CopyNoAttributes"), false);
    cbDelDir = ini.ReadBool(Global, QStringLiteral("EmptyDirs"), false);
    CmdEnc = ini.ReadInteger(Global, QStringLiteral("EncryptCommands"), 0);
    auto readCommand = [&](const QString &Key) {
        const QString v = ini.ReadString(Global, Key, QString());
        return CmdEnc == 1 ? DecryptCommandLine(v) : HashToQuotes(v);
    };
    BuPreCmd.Command = readCommand(QStringLiteral("PreCommand"));
    BuPreCmd.Wait = ini.ReadInteger(Global, QStringLiteral("PreWait"), 0);
    BuPreCmd.ErrorLevel = ini.ReadInteger(Global, QStringLiteral("PreErrorLevel"), 1);
    BuPostCmd.Command = readCommand(QStringLiteral("PostCommand"));
    BuPostCmd.Wait = ini.ReadInteger(Global, QStringLiteral("PostWait"), 0);
    BuPostCmd.ErrorLevel = ini.ReadInteger(Global, QStringLiteral("PostConditions"), 1);
    ClearDest = ini.ReadBool(Global, QStringLiteral("ClearDest"), false);
    ResArchivCB = ini.ReadBool(Global, QStringLiteral("ArchBit"), false);
    UseArchivCB = ini.ReadBool(Global, QStringLiteral("UseArch"), false);
    cbArchFile = ini.ReadBool(Global, QStringLiteral("OnlyArch"), false);
    if (!ClearDest && !UseArchivCB) {
        cbArchFile = false;
        if (DestMode < FirstZipDestMode)
            ResArchivCB = false;
    }
    BackupCount = ini.ReadInteger(Global, QStringLiteral("BackupCount"), 1);
    LastBackupTime = ReadIniDateTime(ini, Global, QStringLiteral("LastBackup"), 0);

    // Names are encrypted inside zip archives only.
    cbEncNames = cbEncNames && DestMode >= FirstZipDestMode;

    MaskExprs.clear();
    const int masks = ini.ReadInteger(DirFilterSection, QStringLiteral("Count"), 0);
    for (int i : NumberedNames(ini.ReadSection(DirFilterSection), masks, MaskKey)) {
        QString mask = DequoteIniValue(ini.ReadString(DirFilterSection, MaskKey(i), QString()));
        // "caption|mask": the mask is what follows the first "|".
        const qsizetype bar = mask.indexOf(QLatin1Char('|'));
        if (bar >= 0 && bar + 1 < mask.size())
            mask = mask.mid(bar + 1);
        if (!mask.isEmpty())
            MaskExprs.append(mask);
    }

    DirCount = ini.ReadInteger(Global, QStringLiteral("DirCount"), 0);
    if (DestMode >= FirstZipDestMode || (DestMode == DestModeOneDir && DirCount > 1))
        ClearDest = false;
}

bool TBuTask::ReadDirSection(const TUnicodeIniFile &Ini, int Index, TInteraction InterAct, bool &UnknownCounters)
{
    const QString section = DirSectionName(Index);
    const QString source = Ini.ReadString(section, QStringLiteral("Source"), QString());
    if (source.isEmpty())
        return true;
    const TSubDirMode mode =
        EnumFromOrdinal(Ini.ReadInteger(section, QStringLiteral("FileMode"), sdmNormal), sdmPortable, sdmNormal);
    auto list = std::make_unique<TExtensionList>(NewPeriod, mode);
    TExtensionList &d = *list;
    d.VPath = source;
    d.VName = Ini.ReadString(section, QStringLiteral("Volume"), QString());
    const bool replaced = !ReplSourceDir.isEmpty();
    if (replaced) {
        d.VPath = ReplSourceDir;
        d.VName.clear();
    }
    d.SPath = ExpandPathPlaceholders(d.VPath);
    if (!d.VName.isEmpty() && !IsRemovableOrMissingPath(d.SPath))
        d.VName.clear();

    QString rel, base, resolved;
    const int check = CheckSourceVolume(d.SPath, NoVolCheck ? QString() : d.VName, rel, base, resolved,
                                        IsPromptMode(InterAct) && !SkipDir);
    if (check == VolumeCheckSkipped || check == VolumeCheckCanceled)
        return false;
    if (check == 0 && !resolved.isEmpty())
        d.SPath = resolved;
    int error = 0;
    d.IsAvailable = check == 0 && XlCheckDirAccess(d.SPath, error);

    d.ReadSection(Ini, section);
    d.SectionIndex = Index;
    if (d.ICount < 0 || d.IBytes < 0)
        UnknownCounters = true;
    d.DoUpdate = UnknownCounters || replaced;
    DirList.push_back(std::move(list));
    return true;
}

bool TBuTask::LoadTaskFile(const QString &FileName, bool LoadSettings, TInteraction InterAct)
{
    LoadCanceled = false;
    if (FileName.isEmpty() || !QFileInfo::exists(FileName))
        return false;
    UpdateBusy = true;
    LoadedTaskName = FileName;
    if (LoadSettings) {
        SetTaskDefaults();
        DirList.clear();
    }
    std::optional<TUnicodeIniFile> ini;
    try {
        ini.emplace(TUnicodeIniFile::CreateForRead(FileName));
    } catch (const Exception &e) {
        UpdateBusy = false;
        ShowErrorMessage(e.Message());
        return false;
    }

    // Thousands of folders ask for their volumes: read the mount table once.
    const TMountTableScope mounts;
    int dirCount = 0;
    if (LoadSettings) {
        ReadGlobal(*ini, dirCount);
    } else {
        dirCount = ini->ReadInteger(Global, QStringLiteral("DirCount"), 0);
    }
    // A replacement folder stands for the first folder alone.
    if (!ReplSourceDir.isEmpty())
        dirCount = qMin(dirCount, 1);

    bool unknownCounters = false;
    for (int i : NumberedNames(ini->ReadSections(), dirCount, DirSectionName)) {
        if (!ReadDirSection(*ini, i, InterAct, unknownCounters)) {
            UpdateBusy = false;
            LoadCanceled = true;
            return false;
        }
    }

    QList<TExtensionList *> masked;
    for (const auto &d : DirList) {
        if (d->Selected && !d->DirMask.isEmpty())
            masked.append(d.get());
    }
    if (!masked.isEmpty()) {
        const QString title = QStringLiteral("Voskara - ") + Tr("Backup task") + QStringLiteral(": ")
                              + QFileInfo(FileName).completeBaseName();
        TStatusSink *status = GetStatusSink();
        status->ShowStatus(QPoint(-1, -1), title, Tr("Applying directory filters"), false, 0);
        for (TExtensionList *d : masked) {
            status->SetInfo(d->SPath);
            ApplyDirFilters(*d, true, false);
        }
        status->Close();
    }

    if (Seams.TaskLoaded)
        Seams.TaskLoaded();
    UpdateBusy = false;
    SetEditStatus(TEditStatus::esSaved);
    if (!ReplSourceDir.isEmpty() && !DirList.empty() && Seams.ScanDirectory)
        Seams.ScanDirectory(*DirList.front());
    return true;
}

// ---- Writing -------------------------------------------------------------------

void TBuTask::WriteGlobal(TUnicodeIniFile &Ini, int DirCount) const
{
    TMemIniFile &ini = Ini;
    const int encrypt = GetEncryptMode();
    const QString noComp = AktNoComp.isEmpty() ? NoTypes : JoinCommaText(AktNoComp);
    // A task that never ran has no last backup.
    const QString lastBackup = LastBackupTime == 0 ? QString() : FormatStoredDateTime(LastBackupTime);
    QString zipName = ZipNameEdit;
    if (DestMode == DestModeZipByRootDir) {
        // Only the part behind "<root directory>" is stored.
        const qsizetype dash = zipName.indexOf(QLatin1Char('-'));
        if (dash > 0)
            zipName = zipName.mid(dash);
    }

    if (DirCount == 0) {
        ini.WriteString(Global, QStringLiteral("Destination"), BuZiel);
        ini.WriteBool(Global, QStringLiteral("Compress"), cbCompress);
        ini.WriteBool(Global, QStringLiteral("CompressAsZip"), cbZipCompress);
        ini.WriteString(Global, QStringLiteral("NoCompTypes"), noComp);
        ini.WriteInteger(Global, QStringLiteral("DestMode"), DestMode);
        ini.WriteString(Global, QStringLiteral("ZipDefault"), UserZipName);
        ini.WriteString(Global, QStringLiteral("ZipName"), zipName);
        ini.WriteString(Global, QStringLiteral("LastBackup"), lastBackup);
        ini.WriteInteger(Global, QStringLiteral("DirCount"), 0);
        return;
    }

    auto writeCommand = [&](const QString &Key, const QString &Command) {
        ini.WriteString(Global, Key, CmdEnc == 1 ? EncryptCommandLine(Command) : QuotesToHash(Command));
    };

    ini.WriteBool(Global, QStringLiteral("FtpBackup"), BuFtp);
    ini.WriteString(Global, QStringLiteral("Destination"), BuZiel);
    ini.WriteString(Global, QStringLiteral("Note"), QuotesToHash(TaskNote));
    WriteIniPassword(ini, Global, QStringLiteral("TaskPwd"), TaskPwd);
    ini.WriteString(Global, QStringLiteral("DriveId"), DriveId);
    WriteFtpParams(ini, FtpSection, FtpPar);
    ini.WriteInteger(Global, QStringLiteral("Speed"), MaxRate);
    ini.WriteBool(Global, QStringLiteral("MaxLoad"), FullSpeed);
    ini.WriteInteger(Global, QStringLiteral("Priority"), TaskPriority);
    ini.WriteInteger(Global, QStringLiteral("SendMail"), Ord(MailMode));
    WriteMailData(ini, MailSection, MailData);
    ini.WriteBool(Global, QStringLiteral("DeleteFile"), cbSourceDelete);
    ini.WriteInteger(Global, QStringLiteral("DeleteDirs"), DelSourceDelDir);
    ini.WriteBool(Global, QStringLiteral("Verify"), cbVerify);
    ini.WriteBool(Global, QStringLiteral("UseVss"), UseVss);
    ini.WriteBool(Global, QStringLiteral("Compress"), cbCompress);
    ini.WriteBool(Global, QStringLiteral("CompressAsZip"), cbZipCompress);
    ini.WriteString(Global, QStringLiteral("NoCompTypes"), noComp);
    ini.WriteInteger(Global, QStringLiteral("Encrypt"), encrypt);
    ini.WriteBool(Global, QStringLiteral("EncryptFilenames"), cbEncNames);
    ini.DeleteKey(Global, QStringLiteral("EncrypFilenames"));
    ini.WriteBool(Global, QStringLiteral("ChangedEnc"), EncChg || (encrypt > 0) != (LastCrypt > 0));
    ini.WriteBool(Global, QStringLiteral("FixPassword"), cbFixPwd);
    WriteIniPassword(ini, Global, QStringLiteral("Password"), cbFixPwd ? CryptPwd : QByteArray());
    ini.WriteInteger(Global, QStringLiteral("ChangeNames"), Ord(FnMode));
    ini.WriteInteger(Global, QStringLiteral("BufferSize"), TaskBufferSize);
    ini.WriteInteger(Global, QStringLiteral("Timeout"), CopyTimeout);
    ini.WriteInteger(Global, QStringLiteral("TimeoutMax"), TimeOutMax);
    ini.WriteInteger(Global, QStringLiteral("LogFile"), TaskProtMode | (ShowErrors ? LogShowErrorList : 0));
    ini.WriteString(Global, QStringLiteral("LogName"), TaskLogName);
    ini.WriteInteger(Global, QStringLiteral("Timespan"), DeltaTime);
    ini.WriteInteger(Global, QStringLiteral("IgnoreDst"), DstIgnore);
    ini.WriteInteger(Global, QStringLiteral("CompareMode"), CompareMode);
    ini.WriteBool(Global, QStringLiteral("IgnoreJunctions"), IgnoreJunctions);
    ini.WriteBool(Global, QStringLiteral("AllowJunctions"), UseJunctions);
    ini.WriteBool(Global, QStringLiteral("FollowJunctions"), FollowJunctions);
    ini.WriteBool(Global, QStringLiteral("ScanDirectories"), ScanDirs);
    ini.WriteBool(Global, QStringLiteral("NoWriteCache"), NoWriteCache);
    ini.WriteBool(Global, QStringLiteral("TimestampFile"), WriteTsFile);
    ini.WriteBool(Global, QStringLiteral("SkipUnavailDir"), SkipDir);
    ini.WriteBool(Global, QStringLiteral("AllowDisplayOff"), DisplayOff);
    ini.WriteBool(Global, QStringLiteral("NoVolumeCheck"), NoVolCheck);
    ini.WriteInteger(Global, QStringLiteral("ReplMode"), Ord(ReplMode));
    ini.WriteInteger(Global, QStringLiteral("ReplChar"), ReplChar.unicode());
    if (CmdAltUser.Username.isEmpty()) {
        ini.WriteString(UserSection, QStringLiteral("Username"), UserAccount);
        WriteIniPassword(ini, UserSection, QStringLiteral("Password"), StringToAnsi(UserPwd));
    }
    ini.WriteInteger(Global, QStringLiteral("DestMode"), DestMode);
    ini.WriteString(Global, QStringLiteral("ZipDefault"), UserZipName);
    ini.WriteString(Global, QStringLiteral("ZipName"), zipName);
    Ini.WriteInt64(Global, QStringLiteral("ZipSize"), MaxZipSize);
    ini.WriteInteger(Global, QStringLiteral("SyncMode"), ClearDest ? SyncModeOff : SyncMode);
    ini.WriteBool(Global, QStringLiteral("SyncBefore"), SyncBefore);
    ini.WriteBool(Global, QStringLiteral("UseRecycler"), cbSyncRecycle);
    ini.WriteBool(Global, QStringLiteral("BakFiles"), KeepBakCB);
    ini.WriteInteger(Global, QStringLiteral("BakSecMode"), Ord(BakSec.DirMode));
    ini.WriteString(Global, QStringLiteral("BakPrefix"), BakSec.DirPrefix);
    ini.WriteString(Global, QStringLiteral("BakSuffix"),
                    MakeHistorySuffix(BakSec.FileSuffix, BakSec.MaxHist, BakSec.MinHist, BakSec.AgeInWeeks));
    ini.WriteBool(Global, QStringLiteral("SyncFiles"), KeepSyncCB);
    ini.WriteInteger(Global, QStringLiteral("SyncSecMode"), Ord(SyncSec.DirMode));
    ini.WriteString(Global, QStringLiteral("SyncPrefix"), SyncSec.DirPrefix);
    ini.WriteString(Global, QStringLiteral("DirSuffix"), SyncSec.DirSuffix);
    ini.WriteString(Global, QStringLiteral("SyncSuffix"), SyncSec.FileSuffix);
    ini.WriteBool(Global, QStringLiteral("CopySummary"), cbCopySummary);
    ini.WriteBool(Global, QStringLiteral("CopyAltStreams"), cbAltStreams);
    ini.WriteBool(Global, QStringLiteral("CopyPermissions"), cbCopyPerms);
    ini.WriteBool(Global, QStringLiteral("CreationTime"), cbCreationTime);
    ini.WriteBool(Global, QStringLiteral("CopyNoAttributes"), cbNoAttributes);
    ini.WriteBool(Global, QStringLiteral("EmptyDirs"), cbDelDir);
    ini.WriteInteger(Global, QStringLiteral("EncryptCommands"), CmdEnc);
    writeCommand(QStringLiteral("PreCommand"), BuPreCmd.Command);
    ini.WriteInteger(Global, QStringLiteral("PreWait"), BuPreCmd.Wait);
    ini.WriteInteger(Global, QStringLiteral("PreErrorLevel"), BuPreCmd.ErrorLevel);
    writeCommand(QStringLiteral("PostCommand"), BuPostCmd.Command);
    ini.WriteInteger(Global, QStringLiteral("PostWait"), BuPostCmd.Wait);
    ini.WriteInteger(Global, QStringLiteral("PostConditions"), BuPostCmd.ErrorLevel);
    ini.WriteBool(Global, QStringLiteral("ClearDest"), ClearDest);
    ini.WriteBool(Global, QStringLiteral("ArchBit"), ResArchivCB);
    ini.WriteBool(Global, QStringLiteral("UseArch"), UseArchivCB);
    ini.WriteBool(Global, QStringLiteral("OnlyArch"), cbArchFile);
    ini.WriteInteger(Global, QStringLiteral("BackupCount"), BackupCount);
    ini.WriteString(Global, QStringLiteral("LastBackup"), lastBackup);

    int masks = 0;
    for (const QString &mask : MaskExprs) {
        if (mask.isEmpty())
            continue;
        // The reader takes what follows a first "|" as the mask (older files
        // held "caption|mask"); a mask list with "|" gets an empty caption.
        const QString stored = mask.contains(QLatin1Char('|')) ? QLatin1Char('|') + mask : mask;
        ini.WriteString(DirFilterSection, MaskKey(masks++), QuoteIniValue(stored));
    }
    ini.WriteInteger(DirFilterSection, QStringLiteral("Count"), masks);
    ini.WriteInteger(Global, QStringLiteral("DirCount"), DirCount);
}

bool TBuTask::SaveTaskFile(const QString &FileName, const std::optional<QList<int>> &Indices)
{
    LoadedTaskName = FileName;
    QList<TExtensionList *> dirs;
    if (Indices) {
        for (int i : *Indices) {
            if (i >= 0 && i < int(DirList.size()))
                dirs.append(DirList[size_t(i)].get());
        }
    } else {
        for (const auto &d : DirList)
            dirs.append(d.get());
    }
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, true);
        WriteProgramInfo(ini);
        WriteGlobal(ini, int(dirs.size()));
        for (int i = 0; i < dirs.size(); ++i)
            dirs[i]->WriteSection(ini, DirSectionName(i));
        ini.UpdateFile();
    } catch (const Exception &e) {
        ShowErrorMessage(SafeFormat(Tr("Error saving task \"%s\"!"), {FileName}) + QStringLiteral("\r\n") + e.Message());
        return false;
    }
    if (!Indices) {
        for (int i = 0; i < dirs.size(); ++i)
            dirs[i]->SectionIndex = i;
        SetEditStatus(TEditStatus::esSaved);
    }
    return true;
}

// ---- Counters after a run --------------------------------------------------------

bool TBuTask::UpdateTaskCounters(const QString &FileName)
{
    const QString failed = QStringLiteral("  *** ") + SafeFormat(Tr("Could not update task file: \"%s\""), {FileName});
    if (FileName.isEmpty() || !QFileInfo::exists(FileName)) {
        if (!FileName.isEmpty())
            WriteLog(failed);
        return false;
    }
    // A read-only task file is updated all the same.
    const int attr = XlFileGetAttr(FileName);
    const bool readOnly = attr >= 0 && (attr & int(faReadOnly)) != 0;
    if (readOnly)
        XlChangeFileAttr(FileName, faReadOnly, true, true);
    bool ok = false;
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, false);
        WriteProgramInfo(ini);
        ini.DeleteKey(Global, QStringLiteral("Program"));
        ini.DeleteKey(Global, QStringLiteral("Version"));
        EncChg = false;
        LastCrypt = cbEncrypt ? 1 : 0;
        ini.WriteBool(Global, QStringLiteral("ChangedEnc"), false);
        // The count comes from the file: it stops at the largest number.
        if (BackupCount < std::numeric_limits<int>::max())
            ++BackupCount;
        ini.WriteInteger(Global, QStringLiteral("BackupCount"), BackupCount);
        LastBackupTime = StartTime;
        WriteIniDateTime(ini, Global, QStringLiteral("LastBackup"), StartTime);
        // Into the section each folder came from, so a gap in the numbering
        // cannot move counters to another folder.
        for (const auto &d : DirList) {
            const QString section = DirSectionName(d->SectionIndex);
            if (d->SectionIndex >= 0 && ini.SectionExists(section))
                d->WriteCounters(ini, section);
        }
        try {
            ini.UpdateFile();
            ok = true;
        } catch (const Exception &) {
            WriteLog(failed);
        }
    } catch (const Exception &e) {
        WriteLog(QStringLiteral("  *** ") + e.Message());
    }
    if (readOnly)
        XlChangeFileAttr(FileName, faReadOnly, false, true);
    return ok;
}
