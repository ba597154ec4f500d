/*
 * Prepares a backup task's settings and does the chores around its source folders and log.
 * SetTaskDefaults puts a task back to the program's defaults and ends by announcing the new edit
 * status. ApplyDirFilters turns each folder mask into a filter and lets MarkMatchingSubdirs walk
 * the folder tree with it. The Seams members are optional callbacks, tested before use:
 * CheckSourceVolume and WriteLog hand the whole job to theirs, while SetEditStatus and
 * ApplyDirFilters just notify after their own work. SaveDirCounters has to run before
 * RestoreDirCounters, which reads back what it stored in the folder entries.
 */
#include "engine/BuTask.h"

#include "core/LogMode.h"
#include "core/PathUtils.h"
#include "core/SecSuffix.h"
#include "core/StringUtils.h"
#include "core/SystemErrors.h"
#include "core/VxUtils.h"
#include "core/WinDevUtils.h"
#include "core/XlFileUtils.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

TBuTask::TBuTask()
{
    CmdTmPeriod.Mode = tmOff;
    NewPeriod.Days = 1;
}

void TBuTask::SetTaskDefaults()
{
    // Values from ProgSettings are copied into the task, so a task already set up does not follow
    // later changes there.
    const TVxSettings &p = ProgSettings;
    // Kept from the task before: the time-out count and the user's zip name.
    const int timeOutMax = TimeOutMax;
    const QString userZipName = UserZipName.isEmpty() ? GetDefaultZipName() : UserZipName;
    // The assignment goes through the base class, so it resets the TBuTaskSettings part alone;
    // members that TBuTask itself declares keep their values.
    static_cast<TBuTaskSettings &>(*this) = TBuTaskSettings{};
    TimeOutMax = timeOutMax;

    InitFtpParams(FtpPar);
    ResetMailData(MailData);
    MailMode = mmNone;
    // CompMode 0 switches compression off, 1 sets both flags, and another value such as 2 sets
    // cbCompress without cbZipCompress.
    cbCompress = p.CopySettings.CompMode != 0;
    cbZipCompress = p.CopySettings.CompMode == 1;
    TaskBufferSize = p.CopySettings.BufferSize;
    AktNoComp = SplitCommaText(p.CopySettings.NoCompress);
    TaskProtMode = p.LogSettings.LogMode & LogNewTaskBits;
    // The placeholder is stored unexpanded; DoBackupJob expands TaskLogName when it opens the log.
    TaskLogName = (p.LogSettings.LogMode & LogOwnFileForNewTasks) != 0 ? QStringLiteral("%taskname%.log") : QString();
    // An account without a user name is ignored, even if it has a password.
    if (!CmdAltUser.Username.isEmpty()) {
        UserAccount = CmdAltUser.Username;
        UserPwd = CmdAltUser.Password;
    }
    DriveId = p.OtherSettings.DefDriveId;
    UserZipName = userZipName;
    ZipNameEdit = userZipName;
    DefaultBakSecSettings(BakSec);
    DefaultSyncSecSettings(SyncSec);
    // The same 1 means two things: the program before the backup cancels it with an exit code of 1
    // or more, while for the one after it 1 is the PostCondCanceled bit, so it is not run after a
    // cancelled backup.
    InitExternalProg(1, BuPreCmd);
    InitExternalProg(1, BuPostCmd);

    TargetType = fsNotAvail;
    LastLogFile.clear();
    // Comes last, so that the callback sees the finished defaults.
    SetEditStatus(TEditStatus::esNew);
}

void TBuTask::SaveDirCounters()
{
    // There is one set of saved values per entry, so a second save overwrites the first.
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
    // Called on each assignment, also when the status stays the same.
    if (Seams.EditStatusChanged)
        Seams.EditStatusChanged(AStatus);
}

// Returns 0 or a system error code; when ResolveVolumePath answers 2, the three output strings are
// left as they were.
int TBuTask::CheckSourceVolume(const QString &Path, const QString &VolName, QString &RelPath, QString &BaseDir,
                               QString &ResolvedPath, bool Prompt)
{
    if (Seams.CheckSourceVolume)
        return Seams.CheckSourceVolume(Path, VolName, RelPath, BaseDir, ResolvedPath, Prompt);
    Q_UNUSED(VolName);
    Q_UNUSED(Prompt);
    QString path = Path, label;
    const int resolved = ResolveVolumePath(path, label, false);
    if (resolved == 2)
        return int(ERROR_INVALID_DRIVE);
    // The base is the volume's mount point, or the root for a plain path.
    BaseDir = QString(PathDelimiter);
    if (resolved == 1)
        FindDriveByVolumeName(label, 0, BaseDir);
    ResolvedPath = path;
    // Needs the final BaseDir, so it follows the volume lookup.
    RelPath = MakeRelativePath(BaseDir, path);
    return 0;
}

void TBuTask::ApplyDirFilters(TExtensionList &List, bool Include, bool Refresh)
{
    TTextFilter filter(false, true);
    filter.SetMode(fmInclude);
    for (const QString &mask : List.DirMask) {
        // "#" starts a regular expression; "##" a mask that begins with "#".
        QString text = mask;
        // For example "#^tmp" becomes the regular expression "^tmp", "##a" the plain mask "#a",
        // and a lone "#" leaves nothing and is skipped.
        bool regular = false;
        if (text.startsWith(QLatin1Char('#'))) {
            regular = !text.startsWith(QStringLiteral("##"));
            text.remove(0, 1);
        }
        if (text.isEmpty())
            continue;
        // One filter object serves all masks, so its kind is set anew each time; otherwise a mask
        // would inherit the kind of the one before.
        filter.SetRegular(regular);
        try {
            filter.SetFilter(text);
        } catch (const EFilterError &) {
            // A mask the filter rejects is passed over without a message, and the remaining masks
            // still apply.
            continue;
        }
        MarkMatchingSubdirs(List.SPath, QString(), List.SubDirList, filter, Include);
    }
    // One notification after the last mask, not one per changed folder.
    if (Refresh && Seams.DirTreeChanged)
        Seams.DirTreeChanged(List);
}

// Walks the tree depth first. A matching folder is added or removed as a whole and not entered;
// the search goes deeper only below folders that do not match.
void TBuTask::MarkMatchingSubdirs(const QString &Base, const QString &SubPath, TSubDirList &List,
                                  const TTextFilter &Filter, bool Add)
{
    const QString dir = JoinPath(Base, SubPath);
    // Links below the source are not followed (a link to a parent folder
    // would never end).
    if (!SubPath.isEmpty() && XlIsReparsePoint(dir))
        return;
    // A filter text holding a path delimiter is compared with the full path, which ends in a
    // delimiter; other texts are compared with the bare folder name.
    const bool fullPaths = Filter.Filter().contains(PathDelimiter);
    const QStringList names =
        QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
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
    // A line goes to one place: the callback if set, else the log if logging is on, else the debug
    // output.
    if (Seams.WriteLog)
        Seams.WriteLog(Line);
    else if (CurrentLogMode() > 0)
        WriteToLog(Line);
    else
        qWarning().noquote() << Line;
}

QString TBuTask::LogListTitle() const
{
    // Cuts the folder and the last extension only: "/t/home.daily.x" gives "home.daily".
    return QFileInfo(ActTaskName).completeBaseName();
}
