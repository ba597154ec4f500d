// The task file of a backup task: reading, writing, and the counters after
// a run (methods of TBuTask).
#include "engine/task/BuTask.h"
#include "engine/task/TaskGlobalKeys.h"

#include "core/text/AnsiStrings.h"
#include "core/text/EnumSet.h"
#include "core/text/ExtSysUtils.h"
#include "core/fs/FileUtils.h"
#include "core/settings/IniFileUpdate.h"
#include "core/settings/IniSecrets.h"
#include "core/sys/InitProg.h"
#include "core/fs/MountTable.h"
#include "core/seams/MsgDialogs.h"
#include "core/fs/PathMoment.h"
#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/seams/StatusSink.h"
#include "core/settings/StoredDates.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/fs/XlFileUtils.h"

#include <QFileInfo>

#include <limits>

namespace {

const QString &Global = TaskGlobalSection;
const QString FtpSection = QStringLiteral("Ftp");
const QString MailSection = QStringLiteral("Mail");
const QString UserSection = QStringLiteral("User");
const QString DirFilterSection = QStringLiteral("DirFilter");

QString ProgramVersion()
{
    return ProgramInfo.Version.isEmpty() ? GetBuildVersion() : ProgramInfo.Version;
}

// The keys of Ini this version does not read: unknown keys of [Global] and
// every section it has no use for.
QList<TBuTask::TKeptKey> UnknownKeysOf(const TUnicodeIniFile &Ini)
{
    static const QStringList own = {QStringLiteral("Unicode"), Global, FtpSection, MailSection, UserSection,
                                    DirFilterSection};
    QList<TBuTask::TKeptKey> kept;
    for (const QString &section : Ini.ReadSections()) {
        const bool global = section.compare(Global, Qt::CaseInsensitive) == 0;
        if (!global && (own.contains(section, Qt::CaseInsensitive) || IsDirSectionName(section)))
            continue;
        for (const QString &ident : Ini.ReadSection(section))
            if (!global || !IsGlobalKeyName(ident))
                kept.append({section, ident, Ini.ReadString(section, ident, QString())});
    }
    return kept;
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

void WriteTaskProgramInfo(TUnicodeIniFile &Ini)
{
    Ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Voskara"));
    Ini.WriteProgramInfo(QStringLiteral("Version"), ProgramVersion());
}

// ---- Reading -------------------------------------------------------------------

void TBuTask::ReadGlobal(const TUnicodeIniFile &Ini, int &DirCount)
{
    ReadGlobalKeys(*this, Ini);
    TargetType = GetFileSystemType(BuZiel);
    LastLogFile = GetBackupLogName(Ini);
    ReadFtpParams(Ini, FtpSection, FtpPar);
    ReadMailData(Ini, MailSection, MailData);
    if (MailData.SMTP.isEmpty() || MailData.Recipients.isEmpty())
        MailMode = mmNone;

    // An account given on the command line stands instead of the file's.
    if (CmdAltUser.Username.isEmpty()) {
        const QString user = Ini.ReadString(UserSection, QStringLiteral("Username"), QString());
        if (!user.isEmpty()) {
            UserAccount = user;
            UserPwd = AnsiToString(ReadIniPassword(Ini, UserSection, QStringLiteral("Password")));
        }
    }

    MaskExprs.clear();
    const int masks = Ini.ReadInteger(DirFilterSection, QStringLiteral("Count"), 0);
    for (int i : NumberedNames(Ini.ReadSection(DirFilterSection), masks, MaskKey)) {
        QString mask = DequoteIniValue(Ini.ReadString(DirFilterSection, MaskKey(i), QString()));
        // "caption|mask": the mask is what follows the first "|".
        const qsizetype bar = mask.indexOf(QLatin1Char('|'));
        if (bar >= 0 && bar + 1 < mask.size())
            mask = mask.mid(bar + 1);
        if (!mask.isEmpty())
            MaskExprs.append(mask);
    }

    DirCount = Ini.ReadInteger(Global, QStringLiteral("DirCount"), 0);
    if (DestMode >= FirstZipDestMode || (DestMode == DestModeOneDir && DirCount > 1))
        ClearDest = false;
}

bool TBuTask::ReadDirSection(const TUnicodeIniFile &Ini, int Index, TInteraction InterAct, bool CheckAccess,
                             bool &UnknownCounters)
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
    d.IsAvailable = check == 0 && (!CheckAccess || XlCheckDirAccess(d.SPath, error));

    d.ReadSection(Ini, section);
    d.SectionIndex = Index;
    if (d.ICount < 0 || d.IBytes < 0)
        UnknownCounters = true;
    d.DoUpdate = UnknownCounters || replaced;
    DirList.push_back(std::move(list));
    return true;
}

bool TBuTask::LoadTaskFile(const QString &FileName, bool LoadSettings, TInteraction InterAct, bool CheckAccess)
{
    LoadCanceled = false;
    // Any entry by that name, a folder too: a folder is reported as unreadable below.
    if (FileName.isEmpty() || FileGetAttr(FileName) == -1)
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
        KeptKeys = UnknownKeysOf(*ini);
    } else {
        dirCount = ini->ReadInteger(Global, QStringLiteral("DirCount"), 0);
    }
    // A replacement folder stands for the first folder alone.
    if (!ReplSourceDir.isEmpty())
        dirCount = qMin(dirCount, 1);

    bool unknownCounters = false;
    {
        // Loading changes nothing on disk: the folders' volumes, links and
        // the mount tables are read in one look (asking the user for a
        // medium begins a new one).
        const TPathMoment moment;
        for (int i : NumberedNames(ini->ReadSections(), dirCount, DirSectionName)) {
            if (!ReadDirSection(*ini, i, InterAct, CheckAccess, unknownCounters)) {
                UpdateBusy = false;
                LoadCanceled = true;
                return false;
            }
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
    WriteGlobalKeys(*this, Ini, DirCount != 0);
    if (DirCount != 0) {
        WriteFtpParams(Ini, FtpSection, FtpPar);
        WriteMailData(Ini, MailSection, MailData);
        if (CmdAltUser.Username.isEmpty()) {
            Ini.WriteString(UserSection, QStringLiteral("Username"), UserAccount);
            WriteIniPassword(Ini, UserSection, QStringLiteral("Password"), StringToAnsi(UserPwd));
        }
        int masks = 0;
        for (const QString &mask : MaskExprs) {
            if (mask.isEmpty())
                continue;
            // The reader takes what follows a first "|" as the mask (older files
            // held "caption|mask"); a mask list with "|" gets an empty caption.
            const QString stored = mask.contains(QLatin1Char('|')) ? QLatin1Char('|') + mask : mask;
            Ini.WriteString(DirFilterSection, MaskKey(masks++), QuoteIniValue(stored));
        }
        Ini.WriteInteger(DirFilterSection, QStringLiteral("Count"), masks);
    }
    Ini.WriteInteger(Global, QStringLiteral("DirCount"), DirCount);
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
        WriteTaskProgramInfo(ini);
        WriteGlobal(ini, int(dirs.size()));
        for (int i = 0; i < dirs.size(); ++i)
            dirs[i]->WriteSection(ini, DirSectionName(i));
        for (const TKeptKey &key : KeptKeys)
            if (!ini.ValueExists(key.Section, key.Ident))
                ini.WriteString(key.Section, key.Ident, key.Value);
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
    if (FileName.isEmpty() || FileGetAttr(FileName) == -1) {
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
        // A task of thousands of folders is never held whole besides the
        // task: the file is read and written anew section by section.
        TIniFileUpdate ini(FileName);
        ini.WriteString(QStringLiteral("Unicode"), QStringLiteral("Program"), QStringLiteral("Voskara"));
        ini.WriteString(QStringLiteral("Unicode"), QStringLiteral("Version"), ProgramVersion());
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
        ini.WriteString(Global, QStringLiteral("LastBackup"), FormatStoredDateTime(StartTime));
        // Into the section each folder came from, so a gap in the numbering
        // cannot move counters to another folder; a section that is gone
        // stays gone.
        for (const auto &d : DirList) {
            if (d->SectionIndex < 0)
                continue;
            const QString section = DirSectionName(d->SectionIndex);
            const std::uint64_t bytes = std::uint64_t(d->IBytes);
            ini.WriteInteger(section, QStringLiteral("FileCount"), d->ICount, false);
            ini.WriteInteger(section, QStringLiteral("ByteCountH"), int(std::uint32_t(bytes >> 32)), false);
            ini.WriteInteger(section, QStringLiteral("ByteCountL"), int(std::uint32_t(bytes)), false);
            ini.WriteInteger(section, QStringLiteral("SyncCount"), int(d->SyncCount), false);
        }
        // The file is written anew with the passwords it holds: the task's
        // own writer tells where they stand.
        TUnicodeIniFile probe = TUnicodeIniFile::CreateForWrite(QString(), true);
        WriteGlobal(probe, 1);
        for (const auto &[section, ident] : probe.SecretKeys())
            ini.NoteSecret(section, ident);
        try {
            ini.UpdateFile();
            ok = true;
        } catch (const EWriteError &) {
            WriteLog(failed);
        }
    } catch (const Exception &e) {
        WriteLog(QStringLiteral("  *** ") + e.Message());
    }
    if (readOnly)
        XlChangeFileAttr(FileName, faReadOnly, false, true);
    return ok;
}
