// Synchronisation of a backup destination with its source: what no longer
// belongs at the destination is deleted, moved to the trash or kept as a
// synchronisation copy; the logged tree deletion; the report lines of a
// source folder and the synchronisation step of a run.
//
// Every operation works on the run's task (settings, log) and shares the
// counters of one synchronisation. Links are never followed: a link at the
// destination is removed like a file, its target stays untouched.
#pragma once

#include "engine/task/BuTask.h"
#include "engine/task/ExtensionList.h"
#include "engine/run/RunChecks.h"
#include "engine/run/SyncDirRule.h"
#include "engine/run/SyncFileRule.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

// What a destination file's name says of its source's name, locally and on
// a server alike.
struct TSyncDestName
{
    QString Derived;    // the source's name: variant extension and backup suffix removed
    QString VariantExt; // the extension removed for Derived, or ""
    QString OwnName;    // the source name the destination name itself gives, when Derived came from elsewhere
                        // (a backup suffix removed, the name stored inside a compressed copy), else ""
    bool Zip = false;
    bool Gzip = false;
    bool Encrypted = false;
};

// Name without the extension of a compressed or encrypted copy and, for a
// plain copy, without the task's backup suffix.
TSyncDestName DeriveSyncDestName(const QString &Name, const TBuTaskSettings &Task);
// A plain security copy beside its file belongs to that file's source: the
// task's backup suffix leaves Derived, which is kept as OwnName.
void RemoveBackupSuffix(TSyncDestName &Name, const TBuTaskSettings &Task);

// What synchronisation asks of the run beyond the task and the progress
// sink (core/seams/ProgressSink.h; a canceled run stops the walk). Empty members
// take the default named with them.
struct TBuSyncSeams
{
    // A line for the run's mail report. Default: dropped.
    std::function<void(const QString &Line)> AddMailLine;
    // The file types, name filter and file filters of the entry accept a
    // destination file under its source name Name (SrcFile the source file,
    // which may be missing). Default: the entry's name filter.
    std::function<bool(const TExtensionList &Entry, const QString &Name, const QString &SrcFile)> FileSelected;
    // Synchronises an FTP destination (TBackupForm.SyncFtpDir's place):
    // Source, the destination path, the entry, Examined and Deleted as
    // SyncLocalDir. Default: nothing is synchronised, the result is False.
    std::function<bool(const QString &Source, const QString &Dest, TExtensionList &Entry, int &Examined,
                       int &Deleted)>
        SyncFtpDir;
    // The run's error message box (shown only when the run prompts).
    // Default: nothing.
    std::function<void(const QString &Text)> ShowErrorMessage;
};

// "No files deleted", "1 file deleted", "%u files deleted".
QString DeletedCountText(int Count);

class TBuSync
{
public:
    explicit TBuSync(TBuTask &Task);

    TBuSyncSeams Seams;
    bool Prompting = false; // the run asks (iaPrompt, iaErrorPrompt)
    int ErrorCount = 0;     // the run's error counter
    int DeletedFiles = 0;   // the run's deleted-file counter
    QString ReplSourceDrv;  // drive replacement of a snapshot ("ROOT=REPLACEMENT"), or ""
    // The source folders a run read at its start, for the guard of every
    // deletion; none: read again for each.
    std::shared_ptr<const TRunSourceIndex> Sources;

    // ---- Tree deletion ----

    // Deletes the files and emptied folders of ADir/ASubDir (ADir alone
    // when ASubDir is empty); the starting folder itself only with DelRoot.
    // FCount counts deleted files, ErrCount failures; after the first
    // failing subfolder the rest are not visited. True when nothing failed.
    // A tree that is, holds or lies in a source folder of the task (see
    // MayDeleteTree) is not touched: an error line and a failure.
    bool DeleteLoggedDirTree(const QString &ADir, const QString &ASubDir, const QString &GMsg, bool DelRoot,
                             bool DelFiles, bool LogIt, int Total, int Offset, int &FCount, int &ErrCount);
    bool RemoveDirTree(const QString &ADir, const QString &ASubDir, const QString &GMsg, bool DelRoot, bool DelFiles,
                       bool LogIt, int &FCount);

    // ---- Folder operations of a synchronisation ----

    // Exists; a link counts only with UseJunctions.
    bool SourceDirExists(const QString &Dir) const;
    // No folder is passed over here (the hidden-and-system pair never
    // occurs on this platform).
    bool IsSyncableSubDir(const QString &ParentDir, int Attr) const;
    // Deals with DestRoot/SubDir/Name whose source is gone: kept (security
    // copies), made a synchronisation copy, deleted or moved to the trash.
    bool RemoveLocalSyncDir(const QString &DestRoot, const QString &SubDir, const QString &Name);
    // Deletes the security copies of the file FileName (IsSecurityCopyName
    // under the task's backup suffix, then VariantExt) in SubDir of every
    // folder matching DirMask, numbered or not; the number deleted.
    int DeleteSecurityCopies(const QString &DirMask, const QString &SubDir, const QString &FileName,
                             const QString &VariantExt);
    // SubDir of every folder matching DirMask, when empty.
    void RemoveEmptySecurityDirs(const QString &DirMask, const QString &SubDir);

    // ---- Synchronisation ----

    // Synchronises Dest/SubDir with Source/SubDir under the task's mode.
    // Examined and Deleted count files; Forced removes every examined file;
    // Included: the folder is selected through a tagged parent. Nothing is
    // done (False) when Source is missing or not an absolute path (a
    // volume-label path whose volume is not mounted). What cannot be looked
    // at in the source stays at the destination and counts in ErrorCount.
    bool SyncLocalDir(const QString &Source, const QString &Dest, TExtensionList &Entry, int &Examined,
                      int &Deleted, bool Forced, bool Included, const QString &SubDir);
    // Counts into Entry.SyncCount the destination files that SyncLocalDir
    // will examine.
    void CountSyncFiles(const QString &SourceDir, const QString &DestDir, TExtensionList &Entry,
                        const QString &SubDir);
    // The step of a run: checks the source, reports, counts (local only),
    // synchronises and reports the deleted count. A local Dest that is,
    // holds or lies in a source folder of the task is not synchronised (an
    // error).
    bool SyncLocalDestStep(const QString &Source, const QString &Dest, TExtensionList &Entry);
    bool SyncFtpDestStep(const QString &Source, const QString &Dest, TExtensionList &Entry);

    // ---- Report lines ----

    void WriteSourceHeader(int Number, const QString &Path, const QString &VolumeName);
    void WriteDestLine(const QString &Dest);
    // An external command as the log shows it (Status: below -1 as entered,
    // -1 expanded without status, else expanded with it). A password never
    // shows.
    QString GetCommandLogText(const QString &Command, int Status) const;

    // The name a source name gets at the destination (case and character
    // rules of the task).
    QString DestinationName(const QString &SourceName) const;

    // What a look-up at the source found; Name is the source entry's name
    // (Present), or the name whose look-up failed (Unreadable; empty when
    // the folder could not be listed), Error the system error then.
    struct TSourceLookup
    {
        TSourceState State = TSourceState::Gone;
        QString Name;
        int Error = 0;
    };
    // The first of the entries Names of the folder Dir that is a folder
    // (IsDir) or anything else; a link is never taken for a folder unless
    // the task includes linked folders.
    TSourceLookup FindSourceAmong(const QString &Dir, const QStringList &Names, bool IsDir) const;
    // The error line of a source entry that could not be looked at; its
    // copy stays.
    void ReportUnreadable(const QString &Path, bool IsDir, int Error);
    // The error line of something the synchronisation could not delete,
    // with the server's or the system's reason; an error of the run, whose
    // destination still holds what should have gone.
    void ReportNotDeleted(const QString &Text, const QString &Detail);
    void ReportNotDeleted(const QString &Text, int Error);
    // How a folder leaves the destination under the task's settings.
    TSyncDirRemovalRules DirRemovalRules() const;
    // The run was cancelled, after the events that came meanwhile (a
    // termination signal among them): asked before every removal.
    bool StoppedBeforeRemoval() const;

private:
    // The names of a source folder by destination name (filled only when
    // the task changes names), or the error of its listing.
    struct TSourceListing
    {
        int Error = 0;
        QHash<QString, QStringList> Names;
    };

    // DeleteLoggedDirTree after its guard.
    bool DeleteTree(const QString &ADir, const QString &ASubDir, const QString &GMsg, bool DelRoot, bool DelFiles,
                    bool LogIt, int Total, int Offset, int &FCount, int &ErrCount);
    bool IsStopped() const;
    // MayDeleteTree against Sources, or the task's folders read now.
    bool MayDelete(const QString &Tree) const;
    // The walk of SyncLocalDir and CountSyncFiles: SubDir below the
    // destination and SrcSub below the source name the same folder, each
    // in its own side's names.
    bool SyncLocalTree(const QString &Source, const QString &Dest, TExtensionList &Entry, int &Examined,
                       int &Deleted, bool Forced, bool Included, const QString &SubDir, const QString &SrcSub);

    // ---- Steps of the walk (BuSync.cpp) ----

    struct TSyncLevel; // one folder pair of the walk
    struct TDestFile;  // a destination file and its source
    // How the walk's step on one file ended. After a file passed over
    // (already a synchronisation copy, or a copy that would be itself) the
    // walk goes on without looking for a stop.
    enum class TEntryOutcome
    {
        Done,
        Failed,
        PassedOver
    };
    // The folder Name (at Path) of Level: decided by SyncDirAction, then
    // walked into, kept or removed. False on an error.
    bool SyncSubDir(const TSyncLevel &Level, const QString &Name, const QString &Path);
    bool DescendSync(const TSyncLevel &Level, bool Included, const QString &SubDir, const QString &SrcSub);
    // After the walk of Level: empty security-copy folders of its own and,
    // with "delete empty folders", the folder itself when the walk emptied
    // it. False on an error.
    bool FinishSyncLevel(const TSyncLevel &Level, bool HadSubDirs);
    // The file Name (at Path) of Level: examined, matched with its source,
    // decided by SyncFileAction, then kept, moved to its synchronisation
    // copy or removed.
    TEntryOutcome SyncDestFile(TSyncLevel &Level, const QString &Name, const QString &Path);
    // File.Derived and the variant of the copy from File.Name (and, for
    // security copies, the name stored inside a gzip or zip copy).
    void DeriveSourceName(TDestFile &File) const;
    // Derived := the name Stored inside a compressed copy, the name the
    // copy's own name gives kept as File.OwnName when it differs.
    static void TakeStoredName(TDestFile &File, const QString &Stored);
    // Looks up File's source (File.Found, File.Same, File.SrcFile); the
    // facts of the file's decision but its selection.
    TSyncFileFacts MatchSourceFile(const TSyncLevel &Level, TDestFile &File) const;
    // The decision on File, with the entry's selection added to Facts.
    TSyncFileAction DecideDestFile(const TSyncLevel &Level, const TDestFile &File, TSyncFileFacts Facts) const;
    TEntryOutcome MoveFileToSyncCopy(TSyncLevel &Level, const TDestFile &File);
    // Deletes (or moves to the trash) File and its security copies.
    bool RemoveDestFile(TSyncLevel &Level, const TDestFile &File);

    // ---- Steps of RemoveLocalSyncDir ----

    void LogKeptCopyFolder(const QString &Shown);
    // Adds the files of a removed folder to the synchronisation's counters.
    void CountRemovedDir(int Files);
    // Where DestRoot/SubDir/Name goes as a synchronisation copy; its folder
    // is made.
    QString SyncCopyDirTarget(const QString &DestRoot, const QString &SubDir, const QString &Name);
    bool MoveDirToSyncCopy(const QString &DestRoot, const QString &SubDir, const QString &Name);
    // Deletes Path (or moves it to the trash), logged and counted.
    bool DeleteSyncDir(const QString &Path, bool Trash);

    void CountSyncTree(const QString &SourceDir, const QString &DestDir, TExtensionList &Entry, const QString &SubDir,
                       const QString &SrcSub);
    bool SyncDestStep(const QString &Source, const QString &Dest, TExtensionList &Entry, bool Ftp);
    void AddMail(const QString &Line);
    void ShowDeleted(int Count);
    // The source entry of Dir whose destination name is DestName, a folder
    // or anything else by IsDir; Dir has no trailing delimiter.
    TSourceLookup FindSourceName(const QString &Dir, const QString &DestName, bool IsDir) const;
    // The listing of Dir, read once per synchronisation.
    const TSourceListing &SourceListing(const QString &Dir) const;
    bool IsSelected(const TExtensionList &Entry, const QString &Name, const QString &SrcFile) const;
    void LogRemoved(const QString &Msg);

    // The security-copy folder pattern of Sec for the destination folder
    // Cur; Sub receives the path below the matching folders.
    QString SecDirPattern(const TSecSettings &Sec, const QString &Cur, const QString &Dest, const QString &SubDir,
                          QString &Sub) const;
    // The folder that takes the synchronisation copies of Cur's files.
    QString SyncCopyDir(const QString &Cur, const QString &Dest, const QString &SubDir) const;
    QString BaseDir() const;

    TBuTask &FTask;
    QString FDestRoot;        // where the synchronisation started
    int *FExamined = nullptr; // the synchronisation's counters
    int *FDeleted = nullptr;
    mutable QHash<QString, TSourceListing> FSourceNames; // source folder -> its listing
};
