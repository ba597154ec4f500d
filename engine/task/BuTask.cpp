#include "engine/task/BuTask.h"

#include "core/text/ExtSysUtils.h"
#include "core/settings/LogMode.h"
#include "core/seams/MsgDialogs.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathMoment.h"
#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/settings/SecSuffix.h"
#include "core/text/StringUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/sys/WinApiUtils.h"
#include "core/fs/WinDevUtils.h"
#include "core/sys/WinNet.h"
#include "core/fs/XlFileUtils.h"

#include <QDebug>
#include <QFileInfo>

TBuTask::TBuTask()
{
    CmdTmPeriod.Mode = tmOff;
    NewPeriod.Days = 1;
}

void TBuTask::SetTaskDefaults()
{
    const TVxSettings &p = ProgSettings;
    KeptKeys.clear();
    // Kept from the task before: the time-out count and the user's zip name.
    const int timeOutMax = TimeOutMax;
    const QString userZipName = UserZipName.isEmpty() ? GetDefaultZipName() : UserZipName;
    static_cast<TBuTaskSettings &>(*this) = TBuTaskSettings{};
    TimeOutMax = timeOutMax;

    InitFtpParams(FtpPar);
    ResetMailData(MailData);
    MailMode = mmNone;
    cbCompress = p.CopySettings.CompMode != 0;
    cbZipCompress = p.CopySettings.CompMode == 1;
    TaskBufferSize = p.CopySettings.BufferSize;
    AktNoComp = SplitCommaText(p.CopySettings.NoCompress);
    TaskProtMode = p.LogSettings.LogMode & LogNewTaskBits;
    TaskLogName = (p.LogSettings.LogMode & LogOwnFileForNewTasks) != 0 ? QStringLiteral("%taskname%.log") : QString();
    if (!CmdAltUser.Username.isEmpty()) {
        UserAccount = CmdAltUser.Username;
        UserPwd = CmdAltUser.Password;
    }
    DriveId = p.OtherSettings.DefDriveId;
    UserZipName = userZipName;
    ZipNameEdit = userZipName;
    DefaultBakSecSettings(BakSec);
    DefaultSyncSecSettings(SyncSec);
    InitExternalProg(1, BuPreCmd);
    InitExternalProg(1, BuPostCmd);

    TargetType = fsNotAvail;
    LastLogFile.clear();
    SetEditStatus(TEditStatus::esNew);
}

void TBuTask::SaveDirCounters()
{
    for (const auto &d : DirList) {
        d->SCount = d->ICount;
        d->SBytes = d->IBytes;
        d->SSyncCount = d->SyncCount;
    }
}

void TBuTask::RestoreDirCounters()
{
    for (const auto &d : DirList) {
        d->ICount = d->SCount;
        d->IBytes = d->SBytes;
        d->SyncCount = d->SSyncCount;
    }
}

void TBuTask::SetEditStatus(TEditStatus AStatus)
{
    EditStatus = AStatus;
    if (Seams.EditStatusChanged)
        Seams.EditStatusChanged(AStatus);
}

namespace {

// Where a folder recorded on a volume lies now that the volume is mounted
// at Root: the longest tail of Path that exists below Root (the volume may
// have been mounted elsewhere before); else the part after a component
// named Label (the usual automount folder); else Path below its present
// mount point.
QString RelocateToVolume(const QString &Path, const QString &Root, const QString &Label)
{
    const QStringList parts = Path.split(PathDelimiter, Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString candidate = JoinPath(Root, parts.mid(i).join(PathDelimiter));
        if (DirectoryExists(candidate))
            return candidate;
    }
    const qsizetype at = parts.lastIndexOf(Label);
    if (at >= 0)
        return JoinPath(Root, parts.mid(at + 1).join(PathDelimiter));
    return JoinPath(Root, MakeRelativePath(GetVolumeMountPoint(Path), Path));
}

} // namespace

int TBuTask::CheckSourceVolume(const QString &Path, const QString &VolName, QString &RelPath, QString &BaseDir,
                               QString &ResolvedPath, bool Prompt)
{
    if (Seams.CheckSourceVolume)
        return Seams.CheckSourceVolume(Path, VolName, RelPath, BaseDir, ResolvedPath, Prompt);
    if (Path.isEmpty())
        return int(ERROR_INVALID_DRIVE);
    // No name on this system holds a NUL: such a path reaches no folder.
    if (Path.contains(QChar(0)))
        return int(ERROR_INVALID_NAME);
    const bool ask = Prompt && !SkipDir;

    // A folder given by volume: a volume-label path, or a path recorded on
    // a removable volume together with its label.
    QString label = NoVolCheck ? QString() : VolName;
    QString rest;
    const bool labelPath = Path.startsWith(QLatin1Char(':')) && Path.indexOf(QLatin1Char(':'), 1) > 1;
    if (labelPath) {
        const qsizetype end = Path.indexOf(QLatin1Char(':'), 1);
        label = Path.mid(1, end - 1);
        rest = Path.mid(end + 1);
    }
    if (!label.isEmpty()) {
        QString root;
        for (;;) {
            FindDriveByVolumeName(label, 0, root);
            if (!root.isEmpty())
                break;
            if (!ask)
                return int(ERROR_INVALID_DRIVE);
            enum { btSkip, btRetry };
            const int answer = ShowSelectDialog(
                Tr("Backup of ") + IncludeTrailingDelimiter(Path),
                SafeFormat(Tr("Volume %s not found!\r\nPlease insert medium!"),
                           {QLatin1Char('"') + label + QStringLiteral("\" (") + ExcludeTrailingDelimiter(Path)
                            + QLatin1Char(')')}),
                mtConfirmation, {}, {Tr("Skip"), Tr("Retry")}, QString(), 0, 0, QString());
            if (answer == btSkip)
                return VolumeCheckSkipped;
            if (answer != btRetry)
                return VolumeCheckCanceled;
            TPathMoment::Renew(); // a medium may have come meanwhile
        }
        QString volume;
        if (labelPath)
            ResolvedPath = JoinPath(root, TrimLeftChar(rest, PathDelimiter));
        else if (GetVolumeName(Path, volume) && volume.compare(label, Qt::CaseInsensitive) == 0)
            ResolvedPath = Path;
        else
            ResolvedPath = RelocateToVolume(Path, root, label);
        ResolvedPath = ExcludeTrailingDelimiter(ResolvedPath);
        BaseDir = IncludeTrailingDelimiter(root);
        RelPath = MakeRelativePath(BaseDir, ResolvedPath);
        return 0;
    }

    // Any other folder: its volume must be there; a network share is
    // connected (with the task's account), a removable medium must be
    // readable. Paths have no drive part here: the base is the root.
    int code = 0;
    int driveClass = GetDriveClass(Path);
    if (driveClass == 0 && ReconnectNetPath(Path)) {
        TPathMoment::Renew(); // the share is mounted now
        driveClass = GetDriveClass(Path);
    }
    QString volume;
    if (driveClass == 0) {
        code = int(ERROR_INVALID_DRIVE);
    } else if (driveClass == 4) {
        code = ConnectNetPath(Path, GetCurrentUserName(), TUserAccount{UserAccount, QString()}, true, ask);
        TPathMoment::Renew();
    } else if (driveClass == 3 && !GetVolumeName(Path, volume)) {
        code = int(ERROR_INVALID_DRIVE);
    } else if (IsUnmountedMountPath(Path)) {
        // The bare mount point of a volume that is not mounted: read as
        // the source it would empty the backup.
        code = int(ERROR_PATH_NOT_FOUND);
    }
    BaseDir = QString(PathDelimiter);
    ResolvedPath = Path;
    RelPath = MakeRelativePath(BaseDir, Path);
    return code;
}

void TBuTask::ApplyDirFilters(TExtensionList &List, bool Include, bool Refresh)
{
    TTextFilter filter(false, true);
    filter.SetMode(fmInclude);
    for (const QString &mask : List.DirMask) {
        // "#" starts a regular expression; "##" a mask that begins with "#".
        QString text = mask;
        bool regular = false;
        if (text.startsWith(QLatin1Char('#'))) {
            regular = !text.startsWith(QStringLiteral("##"));
            text.remove(0, 1);
        }
        if (text.isEmpty())
            continue;
        filter.SetRegular(regular);
        try {
            filter.SetFilter(text);
        } catch (const EFilterError &) {
            continue;
        }
        MarkMatchingSubdirs(List.SPath, QString(), List.SubDirList, filter, Include);
    }
    if (Refresh && Seams.DirTreeChanged)
        Seams.DirTreeChanged(List);
}

void TBuTask::MarkMatchingSubdirs(const QString &Base, const QString &SubPath, TSubDirList &List,
                                  const TTextFilter &Filter, bool Add)
{
    const QString dir = JoinPath(Base, SubPath);
    // Links below the source are not followed (a link to a parent folder
    // would never end).
    if (!SubPath.isEmpty() && XlIsReparsePoint(dir))
        return;
    const bool fullPaths = Filter.Filter().contains(PathDelimiter);
    QStringList names = SubDirNames(dir);
    names.sort();
    for (const QString &name : names) {
        const QString path = IncludeTrailingDelimiter(JoinPath(dir, name));
        if (Filter.MatchesFilter(fullPaths ? path : name)) {
            if (Add)
                List.Add(path, true);
            else
                List.Remove(path);
        } else {
            MarkMatchingSubdirs(Base, JoinPath(SubPath, name), List, Filter, Add);
        }
    }
}

void TBuTask::WriteLog(const QString &Line)
{
    if (Seams.WriteLog)
        Seams.WriteLog(Line);
    else if (CurrentLogMode() > llOff)
        WriteToLog(Line);
    else
        qWarning().noquote() << ShownText(Line); // the console, one line like the log
}

QString TBuTask::LogListTitle() const
{
    return QFileInfo(ActTaskName).completeBaseName();
}
