// The run of a restore task from a local or network folder holding a
// backup of separate files (plain copies, gzip-variant files, encrypted
// files, single-file zips, link description files), zip archives per
// folder or one zip archive for everything, or from an FTP server holding
// a backup of separate files: the checks, the targets, the scan that pairs every backup file with its target, the
// decision and confirmation, the write phase, the folder pass, the links,
// the synchronisation of a selected target, the final status, log, mail
// and exit state.
//
// Every file is written under a hidden staging name beside its target and
// renamed over it only when complete, so a target holds the old or the new
// file whole whenever the run stops. Links described in the backup are
// made after every file and folder of the run, so no write passes through
// one. Below a chosen target no folder is entered through a link
// (TargetFolders): staging file, rename, times and links go through the
// folder opened without one. Files from an FTP server are downloaded to
// the same staging names.
//
// The run works on the calling thread and speaks to the user only through
// the seams of core/ (progress, status, secrets, messages) and its own.
// Small plain files are written by a few threads of a pool meanwhile; the
// calling thread tells each in list order, as if it had written it.
//
// Where TRestoreRun is implemented:
//   RestoreRun.cpp     StartRestore, RestoreFromDirectory, synchronisation
//   RestoreScan.cpp    ScanBackupDir, ScanSyncFiles
//   RestoreZip.cpp     the zip layouts: passwords, scans, the archive of the
//                      write phase
//   RestoreWrite.cpp   WriteFiles, the file loop, folder pass and links
//   RestoreFtp.cpp     RestoreFromFtp, ScanFtpDir, WriteFtpFiles, downloads
//                      and links from the server
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/MailData.h"
#include "core/settings/TextFilter.h"
#include "engine/run/RunMail.h"
#include "engine/task/TaskLog.h"
#include "maintenance/EventPacer.h"
#include "maintenance/EncryptedFolders.h"
#include "maintenance/FileTransferList.h"
#include "maintenance/MaintenanceRun.h"
#include "maintenance/RemoteNames.h"
#include "core/sys/OrderedWorkPool.h"
#include "maintenance/RestoreRules.h"
#include "maintenance/RestoreTargets.h"
#include "maintenance/RestoreTask.h"
#include "maintenance/TargetFolders.h"
#include "net/FtpUtils.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

class TCopyThread;
class TEncryption;
class TExtFtp;
class THandleStream;
class TTransferBuffers;
class TProgressSink;
class TZipRead;
class TZipReadAhead;

using TRestoreRunSeams = TMaintenanceRunSeams;

// Counters of a run.
struct TRestoreCounters
{
    int Found = 0;
    int Skipped = 0;
    int Selected = 0;
    int Restored = 0; // files and links written (with warnings too)
    int Failed = 0;   // files the write phase could not restore (each an error too)
    int Warnings = 0;
    int Errors = 0;
    int Deleted = 0;
    int PassedOver = 0; // temporary files of backup runs
    int MostHeld = 0;   // file entries held at once by the write phase
};

class TRestoreRun : public TMaintenanceRun
{
public:
    explicit TRestoreRun(TRestoreTask &ATask);
    ~TRestoreRun();

    TRestoreRun(const TRestoreRun &) = delete;
    TRestoreRun &operator=(const TRestoreRun &) = delete;

    TRestoreTask &Task;
    TRestoreCounters Counters;

    // Batch run of the restore task file tn: loads it, opens its log, runs
    // it, reports a run that could not start. The exit state is set.
    TBuResult StartRestore(const QString &tn, int WtDel, int SelAction, TInteraction IaMode);
    // The run of the task as it stands, started by the user in the dialog
    // (Wait: seconds of the final status): every message may be shown, the
    // confirmation list is asked. An empty location or target is refused
    // with its message (brOK). The exit state is set; the caller carries
    // out an end action.
    TBuResult StartInteractive(int Wait);
    // The run of the loaded task from a local or network folder. Err: 0, 1
    // backup folder missing or no source given, 2 no target given.
    TBuResult RestoreFromDirectory(bool Prompt, bool Quiet, int &Err, int Wait);
    // The run of the loaded task from the FTP server of Ftp, connected and
    // standing in the task's remote folder (OpenFtpConnection). brError
    // when the scan was cancelled.
    TBuResult RestoreFromFtp(const std::shared_ptr<TExtFtp> &Ftp, bool Prompt, bool Quiet, int Wait);

    // Scan of a separate-files backup folder Root + Rel into TargetRoot.
    // ParentTarget: the target folder of the folder above ("" at the top);
    // a folder a case rule changed the name of goes to the one of the
    // target it was made of.
    void ScanBackupDir(const QString &Root, const QString &TargetRoot, const QString &Rel, TFileTransferList &List,
                       const QString &ParentTarget = QString());
    // The name in the target folder Dir (with "/") that the stored name Name
    // of the backup folder BackupDir is written under: Name where the task
    // knows no case rule, else ChooseRestoreTarget of the entries its rule
    // may have made it of (TCaseRuleNames); "" for a file that may stand
    // for several, its own name among them (Candidates gets them all).
    QString TargetNameOf(const QString &BackupDir, const QString &Dir, const QString &Name, bool IsDir,
                         QStringList *Candidates = nullptr);
    // The same scan a folder at a time: StartBackupWalk, then
    // ScanNextBackupDir (false once no folder is left or the scan was
    // stopped) gives the folders in the order of ScanBackupDir.
    void StartBackupWalk(const QString &Root, const QString &TargetRoot, const QString &Rel,
                         const QString &ParentTarget = QString());
    bool ScanNextBackupDir(TFileTransferList &List);
    // The archive Dir + ZipName (wildcards: the first by name that
    // matches) can be read: 1; no archive matches: 3; else the password
    // prompt for its encrypted names was not confirmed.
    int CheckZipPassword(const QString &Dir, const QString &ZipName);
    // Scan of the single archive ZipDir + ZipName into TargetRoot; the
    // result of CheckZipPassword.
    int ScanZipArchive(const QString &ZipDir, const QString &ZipName, const QString &TargetRoot,
                        TFileTransferList &List);
    // The same scan in pieces: StartZipWalk opens the archive (its result
    // is ScanZipArchive's), then ScanNextZipPiece (false once no entry is
    // left or the scan was stopped) adds the entries of the next folder, at
    // most ZipWalkPiece of them, in the order of ScanZipArchive. Walking:
    // the write phase scans on; the names refused are told at the start.
    static constexpr int ZipWalkPiece = 1000;
    int StartZipWalk(const QString &ZipDir, const QString &ZipName, const QString &TargetRoot, bool Walking,
                     TFileTransferList &List);
    bool ScanNextZipPiece(TFileTransferList &List);
    // Scan of the archives matching ZipName in Root + Rel and below into
    // TargetRoot; SelectNewestEntries afterwards. ParentTarget as with
    // ScanBackupDir.
    void ScanZipFolders(const QString &Root, const QString &ZipName, const QString &TargetRoot, const QString &Rel,
                        TFileTransferList &List, const QString &ParentTarget = QString());
    // Scan of the remote folder RemoteRel (below the task's folder, "" for
    // it) into TargetRoot + Rel, and of its subfolders; Depth levels down.
    // Where the run writes as it walks, the files of a folder listing more
    // than FtpPiece are left to ScanNextFtpPiece.
    void ScanFtpDir(const QString &TargetRoot, const QString &Rel, const QString &RemoteRel, TFileTransferList &List,
                    int Depth = 0);
    // Adds the files of the next piece of a large server folder, at most
    // FtpPiece of its listing (and the other files of their targets); false
    // once none is left or the run was stopped.
    bool ScanNextFtpPiece(TFileTransferList &List);
    static constexpr int FtpWalkPiece = 1000;
    int FtpPiece = FtpWalkPiece;
    // The target files with no counterpart in the backup (synchronisation):
    // none the run wrote, none the backup holds under the name the task's
    // case rule gives it.
    void ScanSyncFiles(const QString &BackupRoot, const QString &TargetRoot, const QString &Rel,
                       TFileTransferList &List, int &Count);
    // Writes the selected entries of List.
    void WriteFiles(TFileTransferList &List);
    // Downloads the selected entries of List from the server.
    void WriteFtpFiles(TFileTransferList &List);
    // Removes the empty folders below and including Root + Rel; never
    // enters a link.
    bool RemoveEmptyDirs(const QString &Root, const QString &Rel);

private:
    struct TFileJob;
    // What a scan found and what the end of the run shows of it.
    struct TRestorePlan
    {
        int Targets = 0;       // target roots; < 0 no archive matched
        int Wait = 0;          // of the final status
        QString TargetRoot;    // with a trailing "/"
        QString TargetText;    // "to: ..." or "to source directory (...)"
        QString SourceText;    // the backup as the confirmation list names it
        QString FromPlace;     // the backup as the log's "From:" line names it
        QString NoArchiveInfo; // why nothing was found with Targets < 0
    };

    void MailLine(const QString &Line) { TMaintenanceRun::MailLine(Task.MailMode, Line); }
    void InitRunMail(TDateTime Start, const QString &Title)
    {
        TMaintenanceRun::InitRunMail(Task.MailMode, Start, Title);
    }
    void SendRunMail(TDateTime Start, const QString &Text, const QString &Status, bool Error, TInteraction IaMode)
    {
        TMaintenanceRun::SendRunMail(Task.MailMode, Task.MailData, Task.RJobName, Start, Text, Status, Error, IaMode);
    }
    void LogError(const QString &Group, const QString &Message, const QString &Detail = QString());

    // Shared by the runs from a folder and from a server.
    // The target root: "/" in origin mode when the backup is one of the
    // root (RootBackup; its ftTarget entry with Source), else the selected
    // folder; its text and file system, whether links may be made. The
    // number of target roots.
    int ChooseTarget(bool RootBackup, const QString &Source, TFileTransferList &List, QString &TargetRoot,
                     QString &TargetText, QString &TargetFs);
    // The age filter and the status window of the scan.
    void BeginScan(bool Quiet, const QString &Title);
    // Warns of options the target cannot honour and closes the status
    // window; false when the scan was cancelled (exit state set).
    bool EndScan(bool Prompt, bool Quiet, int Targets, const QString &TargetFs, bool RefusedPassword);
    // The decision, confirmation, log, write phase, final status and mail.
    TBuResult FinishRestore(bool Prompt, TFileTransferList &List, const TRestorePlan &Plan);
    QString OverwriteText() const;
    int FinalWait(bool Prompt, bool Quiet, int Wait) const;
    // Creates the target folder of a folder entry; false (an error of the
    // run) when it cannot be made.
    bool MakeTargetFolder(const TFileTransferInfo &Entry);

    // Scan helpers.
    // A temporary file of a backup run, stored as Name at Path: named in the
    // log and counted, unless the task's filter leaves it out anyway.
    void PassOverLeftover(const QString &Path, const QString &Name);
    // An entry the scan cannot take: an error line of the run and of the
    // list, an error of the run (never a file restored).
    void ScanError(TFileTransferList &List, const QString &ListText, const QString &Message,
                   const QString &Detail = QString());
    // The backup folder Folder could not be listed (Code: the system error
    // code): ScanError naming it and the system's reason.
    void FolderScanError(TFileTransferList &List, const QString &Folder, int Code);
    // The entries of a backup folder (Rel "" for the root): root or
    // heading line, then its folder entry, with the folder's attributes
    // when Attributes; the index of the folder entry.
    int AddFolderEntries(const QString &Folder, const QString &Rel, const QString &TargetDir, bool Attributes,
                         TFileTransferList &List);
    // A backup file of time T (seconds since 1970) is written over Target by
    // the overwrite mode; else it counts as skipped. FolderMissing: Target's
    // folder is known not to exist, nothing is asked.
    bool OverwritesTarget(const QString &Target, std::int64_t T, bool FolderMissing = false);
    // Opens the archive Path with the run's password and reads its
    // directory: 0 or the error word.
    int OpenZip(const QString &Path, std::unique_ptr<TZipRead> &Zip, QString &SysErr);
    // Reads the directory of Zip, asking again while the password fails:
    // 0 or the error word (SysErr its system text).
    int ReadZipDirectory(TZipRead &Zip, QString &SysErr);
    // The entry Name of the archive Path would leave the target: an error.
    void RefuseZipEntry(TFileTransferList &List, const QString &Path, const QString &Name);
    // Adds the entry Index of Zip found by a zip scan into TargetDir.
    void AddZipEntry(TZipRead &Zip, int Index, const QString &TargetDir, const QString &Name,
                     TFileTransferList &List);
    // The backup file FileName of the folders Folders, Data its status as
    // the folder's listing read it; TargetDirMissing: the target folder is
    // known not to be there.
    void AddScannedFile(const std::shared_ptr<const TEntryFolders> &Folders, const QString &FileName,
                        const TWin32FileAttributeData &Data, bool TargetDirMissing, TFileTransferList &List);
    // Write helpers.
    // Resets the password object and the staging tag; the number of files
    // to write.
    int BeginWrite(const TFileTransferList &List);
    // A run without a confirmation list writes a backup of separate files
    // or a single archive as it walks it: a folder (a piece of the
    // archive's entries) is scanned, written and its files let go (the
    // decision needs no more than the first file to restore).
    bool WritesAsItWalks(bool Prompt) const;
    // The files listed in the folders the walk has still to scan: the base
    // of the progress.
    int CountPendingFiles() const;
    // The next piece of the walk under way, of a backup of separate files
    // or of an archive.
    bool ScanNextPiece(TFileTransferList &List);
    // Writes the entries of List from From on; files a password may show
    // copies are held back into Provable.
    void WriteEntries(TFileTransferList &List, int From, int Total, std::vector<int> &Provable);
    void WriteFileEntry(TFileTransferInfo &Entry, int Total);
    // The worker writes into Created, the staging file Staging open in
    // Folder (its times and attributes are set there by name).
    // SourceMode: the backup file's permission bits, when the worker read them.
    int RunWorker(TFileTransferInfo &Entry, const QString &Staging, const TTargetFolder &Folder,
                  std::unique_ptr<THandleStream> Created, QString &ErrMsg, std::optional<mode_t> &SourceMode);
    // The worker of Entry, set up as the task asks, working in Buffers.
    std::unique_ptr<TCopyThread> MakeWorker(const TFileTransferInfo &Entry, const QString &Staging,
                                            const TTargetFolder &Folder, std::unique_ptr<THandleStream> Created,
                                            const std::shared_ptr<TEncryption> &Decryption,
                                            const TTransferBuffers &Buffers) const;
    // After the worker (State its result, 1 skipped): a file written whole
    // or with a warning takes its place, with the mode decided from
    // SourceMode (the permission bits of what it was restored from, when
    // known); whatever did not leaves no staging file. The file's state.
    int CompleteFile(const TFileTransferInfo &Entry, const TTargetFolder &Folder, const QString &StagingLeaf,
                     int State, QString &ErrMsg, std::optional<mode_t> SourceMode) const;
    // Counters, log lines and the window after a file, in list order.
    void ReportFile(TFileTransferInfo &Entry, int State, const QString &ErrMsg, int Total);
    // After a failure at Path (State its error word, Errno its system error
    // where known): where the target volume is full, the first time one
    // error line names it and the run stops (nothing more can be written).
    // 0: not full; 1: full, named now; 2: full, named before.
    int StopAtFullVolume(const QString &Path, int State, int Errno);
    // The detailed lines before a file (llVerbose): what is done, and what
    // the file replaces in Folder.
    QString VerboseActionLine(const TFileTransferInfo &Entry) const;
    QString VerboseTargetLine(const TFileTransferInfo &Entry, const TTargetFolder &Folder) const;
    // The error line of a file the write phase could not restore (State
    // its error word).
    QString RestoreErrorLine(const TFileTransferInfo &Entry, int State) const;
    // Leftover staging files of files this run restores go from the target
    // folder Dir, once per folder.
    void ClearStagingLeftovers(const QString &Dir, const TTargetFolder &Folder);

    // The pool: small plain files are written by a few threads while the
    // run's thread reports each in list order; everything else waits until
    // the pool's files are reported.
    struct TPooledFile
    {
        TFileTransferInfo *Entry = nullptr;
        TTargetFolder Folder;
        std::shared_ptr<const TFolderHandle> SourceFolder; // of the backup file; null: opened by its path
        QString StagingLeaf;
        QString Verbose[2]; // the detailed lines, read before the file was written
        // Results, read once the pool gave the file back.
        int State = 0;
        QString ErrMsg;
    };
    // Entry can be written by the pool now.
    bool PoolTakes(const TFileTransferInfo &Entry) const;
    // The damage of an ".enc" file kept as stored that the entered password
    // shows a copy of the run; empty when it is none (then logged as kept).
    QString DamageByPassword(const TFileTransferInfo &Entry);
    void WritePooled(TFileTransferInfo &Entry, int Total);
    // The whole write of a plain file (staging file, copy, its place), on
    // any thread: the file's state.
    int WritePlainFile(const TPooledFile &File, const TTransferBuffers &Buffers, QString &ErrMsg) const;
    // WritePlainFile of a file made without a name, written, stamped through
    // its handle and linked under its name once whole; where the name
    // stands (or a name is needed first), the staging name and its place as
    // any file.
    int WriteUnnamedFile(const TPooledFile &File, const TTransferBuffers &Buffers, QString &ErrMsg) const;
    // Reports the pool's files that are done, in order; All: waits for
    // every file given to it.
    void TakePooled(bool All, int Total);
    // Opens the target folder Dir (made when Create): false after an error
    // line of the run (once per folder) for a folder that cannot be made or
    // opened or whose path meets a link; Why gets that line and its reason.
    bool OpenTargetFolder(const QString &Dir, bool Create, TTargetFolder &Out, QString *Why = nullptr);
    // Path is a folder or file the run made (FWritten).
    void NoteWritten(const QString &Path);
    // Creates the staging file Leaf in Folder, left open for writing as Fd:
    // 0 or rsCreate with ErrMsg.
    int CreateStaging(const TTargetFolder &Folder, const QString &Leaf, QString &ErrMsg, int &Fd) const;
    // Workers read the entries of the archives ahead of the write phase of
    // List (nothing without a zip layout).
    void StartZipReadAhead(const TFileTransferList &List);
    // Opens the archive of a zip layout's ftZipName entry (list index
    // Index) for the entries after it.
    void OpenRunZip(const TFileTransferInfo &Entry, int Index);
    // Extracts Entry into the empty staging file Staging, open as StagingFd
    // (closed here; -1 none).
    // SourceMode: the mode the entry stores, if any.
    int ExtractZipEntry(const TFileTransferInfo &Entry, const QString &Staging, int StagingFd, QString &ErrMsg,
                        std::optional<mode_t> &SourceMode);
    // Writes the entry read ahead into the empty staging file through
    // StagingFd (closed here) and gives it the entry's time and attributes
    // (raises as the archive's extraction); false when it was not read
    // ahead whole or could not be written.
    bool TakeReadAhead(const TFileTransferInfo &Entry, const QString &Staging, int StagingFd);
    // Writes the entry read ahead through Fd (left open); raises on a
    // cancel; false when it was not read ahead whole or not written.
    bool WriteReadAhead(const TFileTransferInfo &Entry, int Fd);
    // Extracts Entry, read ahead, into a file made without a name in Folder,
    // stamped through its handle and linked under its name once whole
    // (Named); where that name stands, under StagingLeaf, for PutInPlace.
    // -1 where no such file can be made here, or the entry was not read
    // ahead: the staging path. SourceMode: the mode the entry stores.
    int ExtractZipEntryUnnamed(const TFileTransferInfo &Entry, const TTargetFolder &Folder, const QString &StagingLeaf,
                               bool &Named, QString &ErrMsg, std::optional<mode_t> &SourceMode);
    int PutInPlace(const TFileTransferInfo &Entry, const TTargetFolder &Folder, const QString &StagingLeaf,
                   std::optional<mode_t> SourceMode) const;
    void FolderPass(TFileTransferList &List);
    void MakeLinks(TFileTransferList &List);
    // The folders this run made take the permission bits of their backup
    // folders, once everything is written into them.
    void FolderModes(TFileTransferList &List);
    // Folders Open made (full paths): written, and to take their modes.
    void NoteMadeFolders(const QStringList &Made);
    bool CreateLinkFromFile(const QString &LinkFile, const QString &LinkName);
    // A link made from the bytes of a link description.
    bool CreateLinkFromDescription(const QByteArray &Data, const QString &LinkName);

    // FTP helpers.
    // A listed server folder whose files are being scanned.
    struct TFtpFolderScan
    {
        TFtpFolderScan(const QString &InvalidChars, TTextChange CaseMode) : LocalNames(InvalidChars, CaseMode) {}
        TFileList Files;
        QString RemoteDir, TargetDir;
        QString RecordDir; // the folder as the backup run named it in its record
        std::shared_ptr<const TEntryFolders> Folders;
        TRemoteNameMap LocalNames;
        bool EncryptedNames = false; // a folder of encrypted names only
        // The listed names, made only for a folder that holds an aside copy.
        std::optional<QSet<QString>> ListedSet;
        // A folder scanned in pieces: the first file of each target, the
        // later files of a target that has several (by the first, in
        // listing order) and the next file to scan.
        std::unique_ptr<TListedTargets> Targets;
        QHash<int, std::vector<int>> Later;
        int Next = 0;
        bool Started = false; // its record of times was read for its pieces
    };
    // A listed file as the scan reads it, before anything is told of it.
    struct TFtpListedFile
    {
        enum TWhy { Taken, Leftover, NotTaken, BadName, Filtered, Ambiguous } Why = Taken;
        bool Aside = false; // a copy a killed run set aside, for Listed
        QString Listed;     // the name the file stands for
        TFtpRestoreItem Item;
        QString Name; // in the target folder
        QStringList Candidates; // the target entries its name may stand for
    };
    bool FtpWritesAsItWalks(bool Prompt) const;
    bool FtpPassedOver(const TFtpFolderScan &S, int I) const;
    QString AsideCopyStandsFor(TFtpFolderScan &S, int I);
    TFtpListedFile ReadListedFile(TFtpFolderScan &S, int I);
    // The names the copies of S stand for, one by one: a folder may list
    // millions, never kept in a list.
    void ForEachStoredName(TFtpFolderScan &S, const std::function<void(const QString &)> &Take);
    // Adds the listed file I of S, read as F, to List as the scan takes it.
    void AddFtpFile(TFtpFolderScan &S, int I, const TFtpListedFile &F, TFileTransferList &List);
    // The files listed in large folders the walk has still to scan.
    int CountPendingFtpFiles() const;
    // The "secure connection" lines of the log and mail.
    void LogSecureConnection();
    // Connects again for the write phase and enters the task's folder.
    bool ConnectForWrite();
    // The listed name is one of a form the task unpacks: its form is told
    // by its bytes when downloaded.
    bool TellsFormByContent(const QString &ListedName) const;
    // A copy of the form Compressed (gzip, single-file zip) holds its
    // file's own name; where the server's names are made under a case rule
    // its stored name does not tell which of the user's entries it is, so
    // its target is told once the download has read that name.
    bool TargetToldByCopy(bool Compressed) const;
    // The last part of a remote path.
    static QString FtpNameOf(const QString &RemotePath);
    // Downloads Entry into the staging file Created (StagingLeaf in Folder,
    // made new and open) and gives it its time there: the error word.
    int RunFtpThread(TFileTransferInfo &Entry, const TTargetFolder &Folder, const QString &StagingLeaf,
                     std::unique_ptr<THandleStream> Created, QString &ErrMsg);
    // A link from the description RemoteFile of the listed Size.
    bool CreateLinkFromFtp(const QString &RemoteFile, qint64 Size, const QString &LinkName);
    // The connection is there again after a failed file; else "FTP
    // connection lost!" is an error of the run.
    bool KeepConnection();
    // The local name of a name (or path) as the server lists it: the
    // escapes of the task's name rules undone.
    QString LocalFtpName(const QString &Listed) const;
    void Synchronize(const QString &TargetRoot, bool Prompt);
    // ScanSyncFiles of the target folder Rel, compared with the backup folder
    // BackupDir (with "/").
    void ScanSyncFolder(const QString &BackupDir, const QString &TargetRoot, const QString &Rel,
                        TFileTransferList &List, int &Count);

    // Run state.
    TAgeFilter FAge;
    TSecCopyMasks FMasks;
    TTextFilter FFilter;           // security-copy files left out
    bool FLinksAllowed = false;
    bool FVolumeFull = false;      // the target volume was found full
    QString FBackupRoot;           // with a trailing "/"
    QString FArchiveTaken;         // one archive of several a mask matches: the one read
    // The folders a walk of separate files has still to scan, the next last.
    // Folders of the walk still to scan, the next one last: the folder
    // below the backup root and the target folder of the folder above it.
    struct TPendingDir
    {
        QString Rel;
        QString ParentTarget;
    };
    std::vector<TPendingDir> FPendingDirs;
    QString FWalkRoot, FWalkTargetRoot;
    bool FWalkWriting = false; // the write phase scans the folders left
    // The walk of a single archive: the reader the write phase takes over,
    // the next entry to scan and the folder entry of the folder being scanned.
    struct TZipWalk
    {
        std::shared_ptr<TZipRead> Zip;
        QString Path;
        QString TargetRoot;
        QString LastFolder;
        int Next = 0;
        int DirIndex = -1;
        bool DirFilled = false;    // an entry followed the folder entry
        bool RefusalsTold = false; // the names refused were told at the start
        bool Done = true;
    };
    TZipWalk FZipWalk;
    TRestoreTargets FTargets;      // target -> list index (scan)
    QSet<QString> FWritten;        // folders and files the run made (links may not take them, a synchronisation keeps them), where either asks
    bool FSyncFollows = false;     // a synchronisation of the target follows the write phase
    QSet<QString> FStagingChecked; // folders cleared of leftover staging files
    QSet<QString> FMadeFolders;    // folders this run made, without a trailing "/"
    QSet<QString> FUnopenedFolders; // target folders that could not be opened, named once
    TTargetFolders FFolders;       // the target's folders, never through a link below a chosen one
    QString FStagingTag;
    mode_t FUmask = 0; // read once per run
    bool FUnnamedFiles = false; // new files may be made without a name (BeginWrite)
    bool FZipUnnamedOff = false; // archive entries found they cannot be linked here
    TEventPacer FEvents; // between files
    std::unique_ptr<TTransferBuffers> FBuffers; // lent to every worker of separate files
    struct TWriteTexts
    {
        QString WasRestored, WasSkipped, ErrorOnRestore, Restored, Skipped, Restoring, To;
        QString NoFilesRestored, OneFileRestored, FilesRestored, OneError, Errors, OneWarning, Warnings;
        QString RestoreFiles, JobName;
    };
    std::unique_ptr<TWriteTexts> FTexts; // per-file texts, translated once per write phase
    bool FPoolAllowed = false;               // the write phase may give files to the pool
    std::unique_ptr<TOrderedWorkPool> FPool; // only while the write phase runs
    std::vector<std::unique_ptr<TTransferBuffers>> FPoolBuffers; // one pair per pool thread
    std::deque<std::unique_ptr<TPooledFile>> FPooled; // given to the pool, in list order
    QString FPoolDir;          // the target folder of the pool's files
    TTargetFolder FPoolFolder; // opened
    const TEntryFolders *FPoolEntryFolders = nullptr; // of the last file given to the pool
    std::shared_ptr<const TFolderHandle> FPoolSource;  // its backup folder, opened
    QByteArray FCryptPwd;
    TEncryptedFolders FEncryptedFolders;
    // Server folders a whole encrypted copy came from; files without a mark
    // of the run in folders of encrypted names are held back to a second
    // pass when their folder has not shown one yet.
    QSet<QString> FFtpEncryptedDirs;
    // Large server folders whose files the write phase scans in pieces, the
    // next first.
    std::deque<std::unique_ptr<TFtpFolderScan>> FFtpLarge;
    bool FFtpWalk = false; // the run writes as it walks
    bool FFtpSecondPass = false;
    bool FHeldBack = false;
    static constexpr int StateHeldBack = 2;
    int FKeyMode = 0;                // AES key strength of the archive in use
    std::shared_ptr<TZipRead> FZip;  // the archive of the write phase
    QString FZipError;               // why it could not be opened
    std::unique_ptr<TZipReadAhead> FReadAhead; // entries read ahead of the write phase
    int FWriteIndex = -1;                      // list index of the file being written
    int FAheadPos = 0;                         // next list index to read ahead
    // Entries a walk let go before the list's first: list index + this is
    // the key of an entry read ahead, rising through the whole run.
    qint64 FAheadKeyBase = 0;
    int FAheadZipIndex = -1;                   // list index of the archive open now
    std::shared_ptr<TEncryption> FDecryption;
    TDateTime FStartTime = 0;
    QString FPrompt;
    int FSelAction = 0;
    TInteraction FIaMode = iaPrompt;
    bool FMayAsk = false;          // messages may be shown
    std::shared_ptr<TExtFtp> FFtp; // the server of an FTP run
    QString FFtpRoot;              // the task's remote folder as the server names it
    // Files of a copy form's name that may be the user's own: the name each
    // takes when kept as it is stored where a name of the target stands for
    // it (a name rule changed its case), by remote path.
    QHash<QString, QString> FFtpKeptNames;
    TCaseRuleNames FTargetNames; // target entries a local backup's stored names stand for
    bool FFtpTls = false;          // the connection of the scan ran with TLS
    // What this machine kept for copies the server could not date or give
    // their modes.
    std::optional<TFtpStampRecord> FFtpStamps;
    QString FNotAvailable; // why a start this version cannot do ended
};

// The program's entry for a batch restore: runs the restore task file tn
// with a task object and run of its own (WtDel: seconds of the final
// status, SelAction: the end action code 0 to 4). The exit state is set.
TBuResult RunRestoreTask(const QString &tn, int WtDel, int SelAction, TInteraction IaMode,
                         const TRestoreRunSeams &Seams = {});
