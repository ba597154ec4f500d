/*
 * Walks a folder tree on the FTP server and deletes or renames entries that the source no longer
 * backs. SyncFtpDir checks source and connection, sets the shared counters and empties the source
 * name cache; the other walk methods rely on that. SyncLevel then handles one folder: its
 * subfolders first, through SyncSubDir and Descend, which come back to SyncLevel, then its files
 * through SyncFile, and last FinishLevel for a folder left empty. SyncSubDir and SyncFile gather
 * facts with FindSource, let SyncDirAction or SyncFileAction decide, and carry out the answer.
 */
#include "engine/run/FtpSync.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/StagingFiles.h"
#include "core/fs/XlFileUtils.h"
#include "core/seams/ProgressSink.h"
#include "core/settings/SecSuffix.h"
#include "core/settings/SyncSuffix.h"
#include "core/settings/VxUtils.h"
#include "core/sys/WinNet.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/FileErrors.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "net/FtpNames.h"
#include "net/FtpUtils.h"

namespace {

const QString Indent6 = QStringLiteral("      ");
const QString GroupSync = QStringLiteral("S");

// Tells a source folder that is gone from one that cannot be read. The first lets its remote
// copies be judged as having no source, the second stops the work on that folder. An access error
// counted here as not found would open the copies to removal.
bool IsNotFoundError(int Error)
{
    return Error == int(ERROR_FILE_NOT_FOUND) || Error == int(ERROR_PATH_NOT_FOUND);
}

} // namespace

// One remote folder of the walk and what was done in it.
struct TFtpSync::TLevel
{
    // One entry is shared by all levels of a walk. SyncFtpDir and Descend fill this struct by
    // position, so a field added or moved here needs both initialisers changed.
    TExtensionList &Entry;
    QString SrcDir;    // the source folder, without a trailing delimiter
    QString RemoteDir; // the remote folder, its whole path as listed
    QString SubDir;    // below the top, in remote names ("" at the top)
    // False at the top as well, where the files are examined all the same. Below the top, false
    // means that the folder is only searched for subfolders and its own files are left alone.
    bool Included = false;
    // Both counts cover this folder without its subfolders; FinishLevel compares them to see
    // whether all examined files went.
    int FilesExamined = 0;
    int FilesRemoved = 0;
    QList<TFtpListItem> Items; // the remote folder's listing
};

TFtpSync::TFtpSync(TBuTask &Task, TExtFtp &Ftp, TBuSync &Sync) : FTask(Task), FFtp(Ftp), FSync(Sync) {}

// Its results are the keys of the source name cache, and FindSource matches them exactly. The
// names that SyncSubDir and SyncFile look up pass through ModifyName for the same reason, so a
// change on one side alone would make existing sources look gone.
QString TFtpSync::RemoteName(const QString &SourceName) const
{
    return FFtp.ModifyName(FTask.DestinationName(SourceName));
}

// Reads the run's cancel flag, which SyncFtpDir itself sets when the connection is lost. It is
// asked before each subfolder and after each file, so a stop takes effect between entries.
bool TFtpSync::IsStopped() const
{
    return GetProgressSink()->RunControl().Canceled();
}

// Gives the path below the top for messages: "c.txt" in SubDir "a/b" becomes "a/b/c.txt", and
// stays "c.txt" at the top. Descend also uses it for the SubDir of the child, so an empty SubDir
// marks the top and nothing else.
QString TFtpSync::Shown(const TLevel &Level, const QString &Name) const
{
    return Level.SubDir.isEmpty() ? Name : Level.SubDir + QLatin1Char('/') + Name;
}

bool TFtpSync::SyncFtpDir(const QString &Source, const QString &Dest, TExtensionList &Entry, int &Examined,
                          int &Deleted)
{
    // Never against a source that cannot be reached.
    if (!IsAbsolutePath(Source) || !CanAccessVolume(Source) || !FSync.SourceDirExists(Source)) {
        FTask.WriteErrorToLog(llLongWarning, GroupSync,
                              SafeFormat(GetDirErrorText(ERROR_PATH_NOT_FOUND), {Source}) + QLatin1Char(' ')
                                  + Tr("Nothing was synchronized."));
        return false;
    }
    // Remembered so that the caller finds the connection in the same remote folder after the walk,
    // whatever its result.
    const QString back = FFtp.CurrentDir();
    if (!FFtp.ReConnectRemote(back, true, false)) {
        FTask.WriteErrorToLog(GroupSync, Tr("FTP connection lost!"), FFtp.IndyError(), QString());
        // No later folder could be synchronised without the connection, so the whole run is
        // cancelled and not just this call.
        GetProgressSink()->RunControl().Cancel();
        return false;
    }
    const QString dest = ExcludeTrailingSlash(Dest);
    if (!FFtp.ChangeToDir(dest))
        return true; // nothing of this folder on the server yet
    FSource = ExcludeTrailingDelimiter(Source);
    // These point at the caller's counters and are valid only during this call; the methods below
    // count through them without a null check.
    FExamined = &Examined;
    FDeleted = &Deleted;
    // The cache lasts for one call, so that a later call sees the source folders as they are then.
    FSourceNames.clear();
    FSourceErrors.clear();
    // The path is asked back from the server after the change of folder, so the walk builds on the
    // server's own form of it and not on the form in Dest.
    TLevel top{Entry, FSource, FFtp.CurrentDir(), QString(), false, 0, 0, {}};
    const bool result = SyncLevel(top);
    FFtp.ChangeToDir(back);
    return result;
}

bool TFtpSync::SyncLevel(TLevel &Level)
{
    // A missing source folder passes this test: FindSource then answers Gone for each name in it,
    // and the remote entries are judged as having no source. Any other error ends the level before
    // something is removed.
    const int listError = SourceListError(Level.SrcDir);
    if (listError != 0 && !IsNotFoundError(listError)) {
        // A source folder that cannot be listed may hold every entry still.
        FSync.ReportUnreadable(Level.SrcDir, true, listError);
        return false;
    }
    if (!FFtp.ListRemoteFolder(Level.RemoteDir, Level.Items)) {
        FTask.WriteErrorToLog(GroupSync,
                              Tr("Error reading directory list from FTP server - directory: ") + Level.RemoteDir,
                              FFtp.IndyError(), QString());
        return false;
    }
    // A name the listing could not take (too long for any local name, a
    // line break in it) is kept on the server, and said so.
    for (const QString &name : FFtp.LeftOutNames())
        if (name != QLatin1String(".") && name != QLatin1String("..")) // listed by some servers
            FTask.WriteErrorToLog(llLongWarning, GroupSync,
                                  SafeFormat(Tr("Invalid name \"%s\" listed in \"%s\""), {name, Level.RemoteDir}));
    bool result = true;
    bool hadSubDirs = false;
    for (const TFtpListItem &item : std::as_const(Level.Items)) {
        if (!item.IsDir)
            continue;
        hadSubDirs = true;
        if (IsStopped())
            return false;
        // The call stands left of the && so that it runs even after an earlier subfolder failed.
        // Swapped, the first failure would skip the remaining subfolders.
        result = SyncSubDir(Level, item.Name) && result;
    }
    const bool examineFiles = Level.SubDir.isEmpty() || Level.Included;
    // A failure in a subfolder leaves the files of this folder unexamined, and FinishLevel then
    // keeps the folder too.
    if (result && examineFiles && !IsStopped()) {
        FTask.WriteToLog(llVerbose, Indent6 + SafeFormat(Tr("Scanning FTP subdirectory: \"%s\""), {Level.RemoteDir}));
        GetProgressSink()->UpdatePrompt(ssDir, Tr("is being synchronized"), Level.RemoteDir, 0);
        for (const TFtpListItem &item : std::as_const(Level.Items)) {
            if (item.IsDir)
                continue;
            const QString local = FFtp.RetrieveName(item.Name);
            // The run's own files and link descriptions stay, and so do the
            // uploads and aside copies of a run that may still be working.
            if (IsBackupInfoFile(true, local) || IsLinkInfoFile(local))
                continue;
            if (const TFtpRunName run = ParseFtpRunName(local);
                run.Kind != TFtpRunNameKind::None && !IsOrphanedFtpRunName(run, FtpMachineMark(), ProcessAlive))
                continue;
            bool removed = false;
            // The returned value is not used here, so a file that fails does not hold up the next
            // one. What counts is the removed flag: without it FilesRemoved stays behind
            // FilesExamined and the folder is kept.
            SyncFile(Level, item, removed);
            if (removed)
                ++Level.FilesRemoved;
            if (IsStopped())
                break;
        }
    }
    FinishLevel(Level, hadSubDirs, result);
    return result;
}

bool TFtpSync::SyncSubDir(TLevel &Level, const QString &Name)
{
    // Mapped again: a server that ignores case lists the name it was given
    // first.
    const TBuSync::TSourceLookup found = FindSource(Level.SrcDir, FFtp.ModifyName(FFtp.RetrieveName(Name)), true);
    // The source's own spelling is preferred, because the server may list the name escaped or in
    // another case. Without a source, the name turned back from the server's form has to do.
    const QString srcName = found.State == TSourceState::Present ? found.Name : FFtp.RetrieveName(Name);
    TSyncDirFacts facts;
    facts.Source = found.State;
    // The list is asked for the full source path with a trailing delimiter; without the delimiter
    // the lookup would not match.
    facts.Listed = Level.Entry.SubDirList.Contains(IncludeTrailingDelimiter(JoinPath(Level.SrcDir, srcName)));
    facts.Included = Level.Included;
    switch (SyncDirAction(facts, {FTask.SyncMode, Level.Entry.IncludeDirs})) {
    case TSyncDirAction::KeepUnreadable:
        FSync.ReportUnreadable(found.Name.isEmpty() ? Level.SrcDir : JoinPath(Level.SrcDir, found.Name), true,
                               found.Error);
        return false;
    case TSyncDirAction::Keep:
        return true;
    case TSyncDirAction::Remove:
        return RemoveFtpSyncDir(Level, Name);
    case TSyncDirAction::Descend:
        return Descend(Level, Name, srcName, true);
    case TSyncDirAction::SearchTagged:
        return Descend(Level, Name, srcName, false);
    // The search may remove or keep subfolders, so the folder is listed again afterwards. If a
    // subfolder is still there, the folder stays; if only files or nothing remain, it is removed
    // with them. When the new listing fails, nothing more is removed.
    case TSyncDirAction::SearchTaggedThenRemove: {
        const bool ok = Descend(Level, Name, srcName, false);
        QList<TFtpListItem> items;
        if (!FFtp.ListRemoteFolder(ChildFtpPath(Level.RemoteDir, Name), items))
            return false;
        for (const TFtpListItem &item : std::as_const(items))
            if (item.IsDir)
                return ok;
        return RemoveFtpSyncDir(Level, Name) && ok;
    }
    }
    return true;
}

bool TFtpSync::Descend(const TLevel &Level, const QString &Name, const QString &SrcName, bool Included)
{
    TLevel child{Level.Entry, JoinPath(Level.SrcDir, SrcName), ChildFtpPath(Level.RemoteDir, Name),
                 Shown(Level, Name), Included, 0, 0, {}};
    return SyncLevel(child);
}

// Examines one remote file and keeps, renames or deletes it. Removed is set only by an actual
// deletion; a renamed file still lies on the server and must not count as gone for FinishLevel.
bool TFtpSync::SyncFile(TLevel &Level, const TFtpListItem &Item, bool &Removed)
{
    const QString local = FFtp.RetrieveName(Item.Name);
    FTask.WriteToLog(llVerbose,
                     Indent6 + SafeFormat(Tr("File at FTP destination is being examined: \"%s\""), {Item.Name}));
    ++*FExamined;
    ++Level.FilesExamined;
    // Works back from the stored name to the source name it stands for, and notes whether the file
    // is a zip, gzip or encrypted variant.
    TSyncDestName name = DeriveSyncDestName(local, FTask);
    TBuSync::TSourceLookup found = FindSource(Level.SrcDir, FFtp.ModifyName(name.Derived), false);
    // A name that only looks like a security copy ("photo.2.jpg" under the
    // suffix "#") is the copy of its own source when that is there.
    if (found.State != TSourceState::Present && !name.OwnName.isEmpty()) {
        const TBuSync::TSourceLookup own = FindSource(Level.SrcDir, FFtp.ModifyName(name.OwnName), false);
        if (own.State == TSourceState::Present) {
            found = own;
            // The derived name is replaced along with the lookup, because the extension test, the
            // paths and the name of a synchronisation copy below are all built from it.
            name.Derived = name.OwnName;
        }
    }
    TSyncFileFacts facts;
    facts.Source = found.State;
    facts.Zip = name.Zip;
    facts.Gzip = name.Gzip;
    facts.Encrypted = name.Encrypted;
    facts.DerivedNeverCompressed = FTask.NeverCompressed(GetExtension(name.Derived));
    facts.NameNeverCompressed = FTask.NeverCompressed(GetExtension(local));
    // What looks like a gzip variant may be a source file that has this extension itself and was
    // stored as it is. So when the derived name has no source and the extension is never
    // compressed, the whole listed name is looked up as well.
    TBuSync::TSourceLookup same;
    if (name.Gzip && facts.NameNeverCompressed && found.State == TSourceState::Gone)
        same = FindSource(Level.SrcDir, FFtp.ModifyName(local), false);
    facts.SameName = same.State;
    const QString srcName = found.State == TSourceState::Present ? found.Name : name.Derived;
    const QString srcFile = JoinPath(Level.SrcDir, srcName);

    const int mode = FTask.SyncMode;
    const bool top = Level.SubDir.isEmpty();
    TSyncFileRules rules;
    rules.Mode = mode;
    rules.Compress = FTask.cbCompress;
    rules.Encrypt = FTask.cbEncrypt;
    rules.RemoveWithoutTest = mode == SyncModeSelectedDelete && Level.Entry.IncludeDirs && top;
    rules.TopOfTaggedOnly = top && Level.Entry.IncludeDirs;
    if (!rules.RemoveWithoutTest) {
        const int total = int(Level.Entry.SyncCount);
        // The server may hold more files than SyncCount, hence the cap: 30 examined of 120 give 25
        // percent, while 150 of 120 would give 125 and show as 100. A count of zero is skipped, as
        // it would be divided by.
        if (total > 0)
            GetProgressSink()->SetTotalProgress(qMin(100, qRound(100.0 * *FExamined / total)));
        // This depends on the order of the mode constants: those from SyncModeSelectedRetain
        // upwards ask whether the file is selected. A hook, when set, answers in place of the
        // entry's filter.
        if (mode >= SyncModeSelectedRetain) {
            if (FSync.Seams.FileSelected)
                facts.Selected = FSync.Seams.FileSelected(Level.Entry, srcName, srcFile);
            else
                facts.Selected = Level.Entry.FFilter.MatchesFilter(srcName);
        }
    }
    switch (SyncFileAction(facts, rules)) {
    case TSyncFileAction::KeepUnreadable: {
        // Either lookup can be the one that failed. An empty name in it means that the source
        // folder itself could not be listed, so the folder is reported instead of a file.
        const TBuSync::TSourceLookup &failed = found.State == TSourceState::Unreadable ? found : same;
        FSync.ReportUnreadable(failed.Name.isEmpty() ? Level.SrcDir : JoinPath(Level.SrcDir, failed.Name),
                               failed.Name.isEmpty(), failed.Error);
        return false;
    }
    case TSyncFileAction::Keep:
        FTask.WriteToLog(llVerbose, QStringLiteral("        ") + SafeFormat(Tr("Existing source file: \"%s\""), {srcFile}));
        return true;
    case TSyncFileAction::Remove:
        break;
    }
    // A stop leaves the file where it is and is no error, so the result is true while Removed
    // stays false.
    if (FSync.StoppedBeforeRemoval())
        return true;
    if (FTask.KeepSyncCB)
        return MoveToSyncCopy(Level, Item, name); // the copy stays in this folder or one in it
    Removed = RemoveFile(Level, Item.Name);
    return Removed;
}

// Renames a file without a source to a synchronisation copy, in the same folder or in a copy
// folder within it, depending on DirMode. True also covers the cases where nothing had to be
// renamed.
bool TFtpSync::MoveToSyncCopy(const TLevel &Level, const TFtpListItem &Item, const TSyncDestName &Name)
{
    const TSecSettings &sec = FTask.SyncSec;
    const QString local = FFtp.RetrieveName(Item.Name);
    if (sec.DirMode == sdNone && !IsNoSyncCopy(local, sec.FileSuffix, Name.Zip, Name.Gzip, Name.Encrypted))
        return true; // a synchronisation copy already
    QString targetDir = Level.RemoteDir;
    QString shownDir = Level.SubDir;
    if (sec.DirMode != sdNone) {
        // The copies of a remote folder go into a folder of their own in it.
        const QString folder = FFtp.ModifyName(sec.DirPrefix + ProgSettings.SecCopySettings.SyncSuffix);
        targetDir = ChildFtpPath(Level.RemoteDir, folder);
        shownDir = Shown(Level, folder);
        // Listed answers false when the listing fails too; the folder is then created on trial,
        // and a refusal ends here with the file untouched.
        if (!Listed(Level.RemoteDir, folder) && !FFtp.MakeRemoteDir(targetDir)) {
            FTask.WriteErrorToLog(GroupSync, SafeFormat(Tr("Could not create directory: \"%s\""), {targetDir}),
                                  FFtp.IndyError(), QString());
            return false;
        }
    }
    // The copy is named after the file's own time. A value of 1.0 or less is taken as no time, and
    // the present moment is used instead.
    const FILETIME time = DateTimeToFileTime(Item.ModifiedGMT > 1.0 ? Item.ModifiedGMT : NowUtc());
    const QString target = FFtp.ModifyName(MakeSyncCopyName(Name.Derived, sec.FileSuffix, time) + Name.VariantExt);
    const QString from = ChildFtpPath(Level.RemoteDir, Item.Name);
    const QString to = ChildFtpPath(targetDir, target);
    // The file already has the name it would get. Going on would delete it as the older copy just
    // before the rename.
    if (to == from)
        return true;
    const QString relF = Shown(Level, Item.Name);
    const QString relT = shownDir.isEmpty() ? target : shownDir + QLatin1Char('/') + target;
    // An older copy of the same name gives way.
    if (Listed(targetDir, target))
        FFtp.DeleteRemoteFile(to);
    // The result of deleting the older copy is not tested: if that copy still blocks the name, the
    // rename fails and is reported here.
    if (!FFtp.RenameRemoteFile(from, to)) {
        FTask.WriteErrorToLog(GroupSync, SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), {Tr("File"), relF, relT}),
                              FFtp.IndyError(), QString());
        return false;
    }
    // A rename counts as a deletion in the totals, since the file has left its place among the
    // backups.
    ++*FDeleted;
    GetProgressSink()->WriteStatus(1, DeletedCountText(*FDeleted));
    FTask.WriteToLog(llLong, GetLogIndent(FTask.CurrentLogMode())
                                 + SafeFormat(Tr("%s was renamed: \"%s\" to \"%s\""), {Tr("File"), relF, relT}));
    return true;
}

bool TFtpSync::RemoveFile(TLevel &Level, const QString &Name)
{
    const QString rel = Shown(Level, Name);
    if (!FFtp.DeleteRemoteFile(ChildFtpPath(Level.RemoteDir, Name))) {
        FSync.ReportNotDeleted(SafeFormat(Tr("Error deleting file: \"%s\""), {rel}), FFtp.IndyError());
        return false;
    }
    ++*FDeleted;
    GetProgressSink()->WriteStatus(1, DeletedCountText(*FDeleted));
    FTask.WriteToLog(llLong, GetLogIndent(FTask.CurrentLogMode()) + SafeFormat(Tr("File was deleted: \"%s\""), {rel}));
    return true;
}

// Removes a remote folder with all it holds, or renames it as a whole to a synchronisation copy.
// Folders that hold security or synchronisation copies are kept, and this is a success, not an
// error.
bool TFtpSync::RemoveFtpSyncDir(const TLevel &Level, const QString &Name)
{
    const QString path = ChildFtpPath(Level.RemoteDir, Name);
    const QString rel = Shown(Level, Name);
    if (FSync.StoppedBeforeRemoval())
        return true;
    GetProgressSink()->UpdatePrompt(ssDir, Tr("is being synchronized"), path, 0);
    TSyncDirRemovalRules rules = FSync.DirRemovalRules();
    rules.Recycle = false; // no trash on a server
    const QString local = FFtp.RetrieveName(Name);
    const TSyncDirRemoval removal = SyncDirRemoval(local, rules);
    if (removal == TSyncDirRemoval::KeepCopyFolder || removal == TSyncDirRemoval::KeepSecurityFolder) {
        FTask.WriteToLog(llVerbose, Indent6 + SafeFormat(Tr("Directory \"%s\" contains security copies and was not deleted"),
                                                         {rel}));
        return true;
    }
    // Counted before the rename or deletion, since the old path cannot be listed afterwards. The
    // files count as examined here because SyncFile does not see them one by one.
    const int files = CountFiles(path, 0);
    *FExamined += files;
    if (removal == TSyncDirRemoval::MakeSyncCopy) {
        const QString target = FFtp.ModifyName(FTask.SyncSec.DirPrefix + local + MakeSyncDirSuffixNow(FTask.SyncSec.DirSuffix));
        const QString to = ChildFtpPath(Level.RemoteDir, target);
        const QString relT = Shown(Level, target);
        if (to == path)
            return true;
        // Files of an older copy that gives way are counted here only to satisfy the call; they
        // are not added to the run's deletions.
        int gone = 0;
        if (Listed(Level.RemoteDir, target))
            FFtp.DeleteRemoteTree(to, true, gone);
        if (!FFtp.RenameRemoteFile(path, to)) {
            FTask.WriteErrorToLog(GroupSync,
                                  SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), {Tr("Directory"), rel, relT}),
                                  FFtp.IndyError(), QString());
            return false;
        }
        *FDeleted += files;
        GetProgressSink()->WriteStatus(1, DeletedCountText(*FDeleted));
        FTask.WriteToLog(llLong, GetLogIndent(FTask.CurrentLogMode())
                                     + SafeFormat(Tr("%s was renamed: \"%s\" to \"%s\""), {Tr("Directory"), rel, relT})
                                     + FileCountText(files, true));
        return true;
    }
    // The number really deleted is added even when the deletion fails halfway: if 3 of 5 files
    // went, the total grows by 3 and the error is still reported.
    int deleted = 0;
    const bool ok = FFtp.DeleteRemoteTree(path, true, deleted);
    *FDeleted += deleted;
    GetProgressSink()->WriteStatus(1, DeletedCountText(*FDeleted));
    if (!ok) {
        FSync.ReportNotDeleted(SafeFormat(Tr("Error deleting directory: \"%s\""), {rel}), FFtp.IndyError());
        return false;
    }
    FTask.WriteToLog(llLong, GetLogIndent(FTask.CurrentLogMode())
                                 + SafeFormat(Tr("Directory was deleted: \"%s\""), {rel}) + FileCountText(files, true));
    return true;
}

// Removes a folder that the walk has emptied. With 3 files examined and 3 removed it goes; with 2
// removed it stays; with none examined it goes only under cbDelDir. HadSubDirs comes from the
// listing made before the subfolders were handled, so a folder that had some is left here even if
// they have gone.
void TFtpSync::FinishLevel(const TLevel &Level, bool HadSubDirs, bool Result)
{
    // A folder whose files all went follows them; one that held none stays
    // unless empty folders are deleted.
    if (!Result || Level.SubDir.isEmpty() || HadSubDirs || IsStopped() || Level.FilesExamined != Level.FilesRemoved
        || (Level.FilesRemoved == 0 && !FTask.cbDelDir))
        return;
    // Equal counts do not prove the folder empty, because the run's own files and uploads in
    // progress are skipped uncounted. Only a new listing without entries allows the removal.
    QList<TFtpListItem> items;
    if (!FFtp.ListRemoteFolder(Level.RemoteDir, items) || !items.isEmpty())
        return;
    if (FFtp.RemoveRemoteDir(Level.RemoteDir))
        FTask.WriteToLog(llVerbose, Indent6 + SafeFormat(Tr("Empty directory was deleted: \"%s\""), {Level.SubDir}));
    else
        FSync.ReportNotDeleted(SafeFormat(Tr("Error deleting directory: \"%s\""), {Level.SubDir}),
                               FFtp.IndyError());
}

int TFtpSync::SourceListError(const QString &Dir)
{
    if (!FSourceNames.contains(Dir)) {
        QStringList names;
        int error = 0;
        QHash<QString, QStringList> byRemote;
        if (ListNames(Dir, names, error)) {
            // Several source names may map to one remote name. Sorting gives the candidates a
            // fixed order that does not depend on the file system.
            names.sort();
            for (const QString &name : std::as_const(names)) {
                byRemote[RemoteName(name)].append(name);
                // A server that cannot keep bytes that are no UTF-8 lists
                // them as U+FFFD: that name is this source's copy too.
                const QString lossy = QString::fromUtf8(NameToBytes(name));
                if (lossy.contains(QChar::ReplacementCharacter))
                    byRemote[RemoteName(lossy)].append(name);
            }
        }
        // A failed listing is stored as well, with its error, so an unreadable folder is not tried
        // again for each remote entry.
        FSourceNames.insert(Dir, byRemote);
        FSourceErrors.insert(Dir, error);
    }
    return FSourceErrors.value(Dir);
}

TBuSync::TSourceLookup TFtpSync::FindSource(const QString &Dir, const QString &Remote, bool IsDir)
{
    // This call must come first, as it fills the cache that is read below. A remote name without
    // an entry there yields an empty list of candidates.
    const int listError = SourceListError(Dir);
    if (listError != 0)
        return {IsNotFoundError(listError) ? TSourceState::Gone : TSourceState::Unreadable, QString(), listError};
    return FSync.FindSourceAmong(Dir, FSourceNames.value(Dir).value(Remote), IsDir);
}

// The comparison is exact, including case, so Remote must already be in the server's form. False
// can also mean that the folder could not be listed.
bool TFtpSync::Listed(const QString &AbsDir, const QString &Remote)
{
    QList<TFtpListItem> items;
    if (!FFtp.ListRemoteFolder(AbsDir, items))
        return false;
    for (const TFtpListItem &item : std::as_const(items))
        if (item.Name == Remote)
            return true;
    return false;
}

// A branch that cannot be listed or lies deeper than MaxDepth adds 0, so the result may be too
// low. The depth limit also ends the recursion when remote folders lead back into themselves.
int TFtpSync::CountFiles(const QString &AbsDir, int Depth)
{
    constexpr int MaxDepth = TExtFtp::DefaultMaxTreeDepth;
    QList<TFtpListItem> items;
    if (Depth > MaxDepth || !FFtp.ListRemoteFolder(AbsDir, items))
        return 0;
    int count = 0;
    for (const TFtpListItem &item : std::as_const(items))
        count += item.IsDir ? CountFiles(ChildFtpPath(AbsDir, item.Name), Depth + 1) : 1;
    return count;
}
