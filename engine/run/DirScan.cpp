#include "engine/run/DirScan.h"

#include "core/text/ExtSysUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/StatusSink.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/fs/XlFileUtils.h"
#include "engine/run/BackupRun.h"
#include "engine/run/BackupRunPrivate.h"
#include "engine/task/BuTask.h"
#include "engine/task/ExtensionList.h"

#include <QCoreApplication>
#include <QElapsedTimer>


namespace {

struct TScan
{
    TScan(TBuTask &ATask, TExtensionList &AList, TStatusSink *AStatus)
        : Task(ATask), List(AList), Status(AStatus), Filters(ATask)
    {
        Filters.Heute = Now();
    }

    // The window's events between files: once per file would cost more
    // than the file's status read; a window needs them every few ms.
    void PumpEvents()
    {
        if (EventClock.isValid() && EventClock.elapsed() < EventIntervalMs)
            return;
        QCoreApplication::processEvents();
        EventClock.start();
    }

    static constexpr qint64 EventIntervalMs = 10;
    TBuTask &Task;
    TExtensionList &List;
    TStatusSink *Status; // null without status display
    // The run's own file filters, so the scan takes what a backup takes.
    TBackupRun Filters;
    QElapsedTimer EventClock;
};

// Counts one file of type Type in the list it belongs to; a type not yet
// listed is added there (with no counts when the file does not pass).
void CountFile(TExtensionList &L, const QString &Type, bool Match, std::int64_t Size)
{
    bool include;
    if (L.EFilter.Mode() != fmOff)
        include = L.EFilter.MatchesFilter(Type);
    else if (L.InclMode == buExclude)
        include = L.Exclude.IndexOf(Type) < 0;
    else
        include = L.Include.IndexOf(Type) >= 0;
    TExtTypeList &types = include ? L.Include : L.Exclude;
    const int index = types.Add(Type);
    if (!Match)
        return;
    TExtListData &data = types.Data(index);
    ++data.FileCount;
    data.SizeCount += Size;
    if (include) {
        ++L.ICount;
        L.IBytes += Size;
    } else {
        ++L.ECount;
        L.EBytes += Size;
    }
}

// One folder level: Base/SubDir, its files and its subfolders. Marked: a
// folder above was tagged ("Tagged only"). Chain: the real paths of the
// folders entered above. False when the scan was cancelled.
bool ScanTree(TScan &S, const QString &Base, const QString &SubDir, bool Marked, const QStringList &Chain)
{
    TExtensionList &list = S.List;
    const QString dir = IncludeTrailingDelimiter(JoinPath(Base, SubDir));
    if (!DirectoryExists(dir))
        return true;
    QStringList chain = Chain;
    QString target;
    const QString bare = ExcludeTrailingDelimiter(dir);
    if (!SubDir.isEmpty() && GetLinkTarget(bare, XlFileGetAttr(bare, false), target)) {
        if (!S.Task.UseJunctions || IsLinkLoop(target, chain))
            return true;
        chain.append(target);
    } else {
        // Below a real folder by its name: no walk of every level per folder.
        chain.append(chain.isEmpty() ? RealDir(dir) : JoinPath(chain.last(), ExtractLastDir(bare)));
    }

    if (S.Status)
        S.Status->SetStatus(dir);
    QCoreApplication::processEvents();

    bool counts;
    if (list.IncludeDirs) {
        counts = Marked || list.SubDirList.Contains(dir);
        Marked = counts;
    } else {
        counts = !list.SubDirList.Contains(dir);
    }

    bool ok = true;
    if (list.SubDirMode == sdmNormal && (counts || list.IncludeDirs)) {
        for (const QString &name : SubDirNames(dir)) {
            ok = ScanTree(S, Base, JoinPath(SubDir, name), Marked, chain);
            if (!ok)
                break;
            QCoreApplication::processEvents();
        }
    }

    if (ok && counts) {
        // The archive bit (an extended attribute per file) only for a filter on it.
        const bool readArchive = list.Attributes.Archive != amIgnore;
        TSearchRec f;
        for (int rc = FindFirst(JoinPath(dir, QStringLiteral("*")), faFileScan, f, readArchive); rc == 0;
             rc = FindNext(f)) {
            if ((f.Attr & int(faDirectory)) != 0)
                continue;
            if (S.Status && S.Status->Stopped()) {
                ok = false;
                break;
            }
            ++list.TCount;
            TFileInfo info;
            SearchRecToFileInfo(f, info);
            const bool match = S.Filters.MatchesFilters(f.Name, info, list);
            QString type;
            TBackupRun::MatchesFileType(f.Name, list, type);
            S.PumpEvents();
            CountFile(list, type, match, info.Size);
        }
        FindClose(f);
    }

    if (S.Status)
        S.Status->SetInfo(Tr("Found: ")
                          + FormatCountStr(Tr("No files"), Tr("1 file totaling %s"), Tr("%u files totaling %s"),
                                           list.ICount, SizeToStr(list.IBytes), true));
    return ok;
}

} // namespace

bool ScanDirectory(TBuTask &Task, TExtensionList &List, bool ShowStatus)
{
    const TExtensionList kept(List);
    TStatusSink *status = ShowStatus ? GetStatusSink() : nullptr;
    if (status)
        status->ShowStatus(QPoint(-1, -1), QStringLiteral("Voskara - ") + Tr("Scanning directories"), QString(),
                           true, 10);
    QCoreApplication::processEvents();
    // A type filter decides alone: the lists are built anew.
    if (List.EFilter.Mode() != fmOff)
        List.Clear();
    else
        List.Reset();
    bool ok = false;
    if (DirectoryExists(List.SPath)) {
        TScan scan(Task, List, status);
        ok = ScanTree(scan, List.SPath, QString(), false, QStringList());
    }
    if (!ok)
        List = kept;
    if (status)
        status->Close();
    return ok;
}

void RescanDirs(TBuTask &Task, bool All, bool ShowStatus)
{
    for (const auto &d : Task.DirList) {
        if (!d->DoUpdate && !(All && d->Selected))
            continue;
        if (!ScanDirectory(Task, *d, ShowStatus))
            break;
        d->SyncCount = 0;
        d->DoUpdate = false;
    }
}
