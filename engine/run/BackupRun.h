// The run of a backup task over its source folders: the state a run keeps
// while it works (destination folders, encryption, cancel state, copy
// worker, speed measurement), the per-folder processing that compares every
// selected file with its copy at the destination and stores it plain,
// gzip-compressed, encrypted or as a single-file zip, the completion of
// each copy with the security copies of replaced files, the file filters of
// a source folder with the preview of what a task takes, the link
// description files, and the logged file operations and waits around the
// copy workers.
//
// A run works on the thread that owns it (the GUI thread, or the main
// thread of a batch run) and never shows a window itself: progress goes to
// the installed progress sink, questions to the message seam
// (core/seams/MsgDialogs.h), pause and cancel come from the sink's TRunControl.
// One copy worker runs beside the folder scan: a file's copy is started and
// the scan goes on; the copy is completed when the next file needs a copy or
// at the end of the folder.
//
// Where TBackupRun is implemented:
//   RunBackup.cpp      RunBackup (the run over the source folders)
//   BackupJob.cpp      DoBackupJob
//   DirProcessor.cpp   per-folder and per-file processing, copy start and
//                      progress (ProcessDirectory, ProcessLocalFile, StartCopy)
//   CopyCompletion.cpp copy completion, archive bits, security copies
//   ZipProcessing.cpp  single-file and folder zips
//   FtpZipUpload.cpp   archives uploaded to FTP servers (UploadZipSegments)
//   FileFilters.cpp    file filters and the preview (MatchesFilters,
//                      CollectPreviewFiles)
//   LinkInfo.cpp       link description files (WriteJunctionInfo)
//   BackupRunOps.cpp   setup, encryption, watchdog, logged file operations,
//                      waits and pause/cancel requests
#pragma once

#include "core/settings/BuConsts.h"
#include "core/transfer/ExtFileTools.h"
#include "core/fs/FileUtils.h"
#include "core/fs/FolderHandle.h"
#include "core/fs/FolderWalk.h"
#include "core/fs/StatusReadAhead.h"
#include "core/sys/TaskRunLock.h"
#include "core/settings/MailData.h"
#include "engine/task/BuTask.h"
#include "engine/task/ExtensionList.h"
#include "engine/run/CopyFileRule.h"
#include "engine/run/MailLineList.h"
#include "engine/run/RunChecks.h"
#include "engine/run/StoredForms.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;
class TEncryption;
class TOrderedWorkPool;
class TExtFtp;
class TFtpStampRecord;
class TWinCopyThread;
class TZipWrite;

// The counters of one source folder's processing: files that passed the
// selection, files written (also with a warning), warnings and errors, and
// their bytes (ErrorBytes: files that failed or could not be stored). The
// run owns them and reads them after each folder.
struct TDirCounters
{
    int ProcessedCount = 0;
    int CopiedCount = 0;
    int WarningCount = 0;
    int ErrorCount = 0;
    std::int64_t ProcessedBytes = 0;
    std::int64_t CopiedBytes = 0;
    std::int64_t ErrorBytes = 0;
};

// One file from its scan to the completion of its copy.
struct TCopyProps
{
    QString SName;        // source path as found
    QString RName;        // path the file is read from (through a snapshot)
    QString DName;        // destination path without the stored form's extension
    QString EName;        // final destination path with that extension
    QString TName;        // path the worker writes (EName, or a temporary name beside it)
    QString DDir;         // destination folder
    QString SLeaf;        // SName's and EName's last parts as the walk named
    QString ELeaf;        // them (not cut from the paths for every copy)
    QString ErrMsg;       // system error text of the copy
    TFileInfo SInfo;      // the source file as listed
    TFileTimestamps Timestamps; // its times (UTC)
    bool DExist = false;  // the destination file existed before
    bool Valid = false;   // a copy was started and is not yet reported
    FILETIME LwTime;      // last-write time of the replaced destination file
    int CRatio = -1;      // compression ratio in tenths of a percent; -1 none
    bool Compress = false; // the data is compressed
    // The source's mode as the upload read it (none: not read).
    std::optional<mode_t> SourceMode;
    // The mode an FTP upload was given before its data arrived.
    std::optional<mode_t> ModeSetFirst;
    // Other stored forms of the file (DName + ".gz" ...), removed once the
    // new copy has its final name.
    QStringList OtherForms;
    // The source as it was before the copy read it: what clearing its
    // archive bit records. None when it could not be read.
    std::optional<TArchiveStamp> SStamp;
    // The open destination folder the copy is made, renamed and stamped in
    // by bare names; none: by full names.
    std::shared_ptr<const TFolderHandle> DestFolder;
    // Attributes and times the worker set through the open copy: 0; -1 or
    // an error: they are set by name.
    int AttrStamped = -1;
    int TimesStamped = -1;
    // The worker gave the copy its final name (it had no staging name).
    bool Named = false;
    // The source as the worker found it once it had read the data.
    std::optional<TArchiveStamp> SourceAfter;
    // It changed while it was read: its copy holds neither state, has a
    // time the next run copies it again for, and is told as a warning.
    bool SourceChanged = false;
};

// One line of the preview of the files a task takes (or leaves out):
// "*" + folder (Count file lines follow), "#" + folder (its files are not
// listed), or " " + name + "|" + time + "|" + size.
struct TPreviewLine
{
    QString Text;
    int Count = 0;
};

// Pseudo results of a file besides the error words of the file engine.
constexpr int frNotCopied = 1; // up to date or skipped
constexpr int frDone = 2;      // written
constexpr int frVolumeFull = 3;
// Answers of ReportFileResult.
constexpr int rrGoOn = 0;
constexpr int rrStop = 1;   // the folder and the run stop
constexpr int rrRepeat = 2; // the same copy again (a new medium was inserted)

// Extension of link description files.
inline const QString LinkInfoExt = QStringLiteral(".vxlink");

// The content of a link description file: the UTF-8 mark, then the lines
// "# Junction", Target and the link type (1 junction, 2 symbolic link), each
// ended by CR LF.
QByteArray MakeJunctionInfo(const QString &Target, int LinkType);

// An automatic task as a run needs it (the main window owns the list).
struct TAutoTaskRunInfo
{
    QString TaskName;
    QString TaskPath;
    TAutoStart BuProcess = asNone;
    TDateTime NextTime = 0;
    unsigned WeekDay = 127;
    TSchedule SchedProps;
    bool LastLogonTask = false; // the last automatic task started at logon
};

// What a run asks of the program around it. Empty members take the default
// named with them.
struct TBackupRunSeams
{
    // Automatic task Nr (1-based); false when there is none. Default: none.
    std::function<bool(int Nr, TAutoTaskRunInfo &Info)> AutoTask;
    // A run of automatic task Nr ended well: it records StartTime (and the
    // cycle step when Step is set). Default: nothing.
    std::function<void(int Nr, TDateTime StartTime, bool Step)> AutoTaskDone;
    // A logoff or shutdown backup is running. Default: false.
    std::function<bool()> DownTask;
    // Puts the window the user worked in back in front. Default: nothing.
    std::function<void()> LastAppToFront;
    // Shows the log of the run (the final status asked for it). Default:
    // nothing.
    std::function<void(const QString &LogFile)> ShowLog;
    // Rescans source folders before a batch run (all with ScanDirs, else
    // those marked for update). Default: the engine's own scan (DirScan).
    std::function<void(TBuTask &Task, bool All, bool ShowStatus)> RescanDirs;
    // Mail of a run: opened, one line added, sent. Defaults: the run's
    // notification mail through the program's mailer (engine/run/RunMail.h).
    std::function<void(TMailMode Mode, TDateTime Start, const QString &Action, const QString &Title)> InitMail;
    std::function<void(const QString &Line)> AddToMail;
    std::function<void(TMailMode Mode, const TMailData &Data, TDateTime Start, TDateTime End,
                       const QString &TaskName, const QString &Subject, const QString &Text,
                       const QString &Status, bool Error, TInteraction IaMode)>
        SendMail;
};

class TBackupRun
{
public:
    explicit TBackupRun(TBuTask &ATask);
    virtual ~TBackupRun();

    TBackupRun(const TBackupRun &) = delete;
    TBackupRun &operator=(const TBackupRun &) = delete;

    // The task: its settings, its log and its logged destination operations.
    TBuTask &Task;

    // ---- Run state, set by the run before its source folders ----
    TDateTime Heute = 0;           // the date the run started
    QString BaseDir;               // destination root of the run
    QString CurDir;                // destination folder made ready last
    // The source folder about to be walked (with its trailing "/") and its
    // real path, as the run found them when it opened it; "" when unknown.
    QString TopSource, TopSourceReal;
    // The walk found a copy of one of the top folder's files in place at
    // the destination: that folder holds something.
    bool TopDestHeld = false;
    QString StagingTag;            // in the names of the run's staging files (pid and a random part)
    QSet<QString> StagingChecked;  // folders whose leftover staging files this run has removed
    // With several source folders copied into one folder: the source file of
    // each copy made or kept there (a source folder, with a trailing "/",
    // for a copy folder), so that no two meet under one name.
    QHash<QString, QString> DestClaims;
    bool FSharedDest = false; // "one folder" for more than one source folder
    QString FResolvedTempDir;      // the copies' staging folder, checked at the run's first copy
    std::unique_ptr<TTransferBuffers> FBuffers; // lent to every copy made in the run's thread
    // The open destination folder of the folder whose subfolders are being
    // processed: theirs are opened from it by their last part, unless the
    // medium was changed since it was opened.
    struct TParentDest
    {
        std::shared_ptr<const TFolderHandle> Folder;
        QString Base;
        QString Dir; // with a trailing "/"
        int Medium = 0;
    };
    TParentDest FParentDest;
    int FMediumChanges = 0;        // media inserted after a full destination volume
    // Opens Dir below BaseDir part by part without following a link, made
    // where Create, walked on from the path opened last (Made: the parts
    // made); as TFolderWalk::Open. The held folders go when BaseDir or the
    // medium changes.
    int OpenBelowBase(const QString &Dir, bool Create, std::shared_ptr<TFolderHandle> &Out, QString &Blocked,
                      QStringList *Made = nullptr);
    QString ReplSourceDrv;         // "ROOT=SNAPSHOT" while a snapshot replaces the source
    TFileSystem SourceType = fsNotAvail; // file system of the current source folder
    bool ClearDest = false;        // the run writes into emptied destination folders
    int DstIgnore = 0;             // bit 0: a difference of one hour is ignored
    QByteArray ActPwd;             // encryption password of the run (8-bit)
    // The AES object of the file methods; none when the run does not encrypt.
    std::shared_ptr<TEncryption> Encryption;
    TBuStatus BuStatus = bsOK;
    // The task's source folders as the run read them once (overlap checks
    // and the guard of every deletion); none before the first folder.
    std::shared_ptr<const TRunSourceIndex> Sources;
    int TimeOutCount = 0;          // copy time-outs still allowed
    std::int64_t TotalSize = 0;    // expected bytes (SizeProgress) or files
    QThread::Priority CopyPriority = QThread::InheritPriority; // of the workers
    // The tray text of the main window: action, task name, percent.
    std::function<void(const QString &Action, const QString &Name, int Percent)> SetProgressInfo;

    // Speed measurement and watchdog (milliseconds of TickCount).
    std::int64_t FSize = 0;        // size of the current step
    std::int64_t LastTick = 0;
    std::int64_t LastCount = 0;
    std::int64_t CopyVol = 0;
    std::int64_t CopyTime = 0;
    std::int64_t SuspTime = 0;
    std::int64_t SavedSuspTime = 0;
    std::int64_t CopySpeed = 0;    // bytes per second

    // The connection of an FTP destination, and how a new one is opened
    // (after a worker was left behind holding the old one).
    std::shared_ptr<TExtFtp> Ftp;
    std::function<std::shared_ptr<TExtFtp>()> OpenFtp;
    // What ended a broken run on an FTP destination; "" for the lost
    // connection.
    QString FtpEndText;
    // The server stopped answering (not the connection lost): the run
    // ended with an error, not as cancelled.
    bool FtpStalled = false;

    // The worker of the pending copy, or none.
    std::unique_ptr<TCopyThread> CopyThread;
    // Workers that copied in the run's thread or the pool's, made anew for
    // the next copies (NewCopyThread) instead of a thread object per file.
    std::vector<std::unique_ptr<TWinCopyThread>> FSpareWorkers;
    // Small plain copies into an open local folder, made by the pool's
    // threads while the run's thread walks on; the run's thread completes
    // each (final name, counters, log) in list order. All of them belong to
    // the folder whose files are walked.
    struct TPooledCopy
    {
        TCopyProps Props;
        std::unique_ptr<TCopyThread> Worker;
        bool Begun = false; // made (not left untouched after a cancel)
    };
    std::deque<std::unique_ptr<TPooledCopy>> FPooledCopies; // in list order
    std::vector<std::unique_ptr<TTransferBuffers>> FCopyPoolBuffers; // one pair per pool thread
    // After the copies it works on: it ends (waiting for them) first.
    std::unique_ptr<TOrderedWorkPool> FCopyPool;
    // The statuses of a folder's copies, read ahead of its walk (ProcessFiles).
    std::unique_ptr<TStatusReadAhead> FCopyStatuses;
    // The zip archive being written: the run's own (DestModeZipAll and DestModeZipByRootDir, made
    // and written by the run; entries are named relative to its base
    // folder), or the archive of the folder being processed (DestModeZipByDriveAndSubdir, DestModeZipBySubdir). Its
    // name is the task's ActZipName.
    std::unique_ptr<TZipWrite> ZipArchive;
    // The run's archive failed (the destination became full).
    bool ZipFailed = false;

    // A steady millisecond clock and a sleep; tests may replace them.
    std::function<std::int64_t()> TickCount;
    std::function<void(int Ms)> Sleep;

    // ---- Entry of a whole run ----

    TBackupRunSeams RunSeams;
    int BuAction = 0;          // preselected end action: 0 none, 1 shutdown, 2 log off, 3 standby, 4 hibernate
    bool DoBackup = true;      // false: "Simulate backup" (nothing at the destination changes)
    bool Simulating() const { return !DoBackup; }
    TMailLineList MailLines;   // the mail report lines of the last run, whatever its mail mode
    // The last run failed or was cancelled (its counters are not to be
    // written back, whatever end action it returns).
    bool LastRunFailed = false;

    // Runs the loaded task from its first log line to its result. Nr < 0:
    // interactive start, 0: a task given by name, > 0: automatic task Nr.
    // ATaskName: the task file ("" for an unsaved task). The log is open
    // (or the run goes on without one); the caller closes it and writes the
    // counters back.
    TBuResult RunBackup(int Nr, const QString &ATaskName, TInteraction IaMode);
    // The batch and automatic start of the task file ATaskPath: loads it,
    // opens the log, runs it, writes the counters back, closes the log. A
    // missing file sets exit state 1, one that cannot be loaded 6.
    TBuResult DoBackupJob(int Nr, TInteraction InterAct, QThread::Priority Priority, const QString &ATaskPath);

    // The run lock of the task taken before its log is opened (by
    // DoBackupJob), handed to the run; none when the run takes its own.
    std::unique_ptr<TTaskRunLock> HeldRunLock;
    // A run refused because another process runs the task (HolderPid, 0
    // when unknown): the reason on standard error and, under the run's
    // header and start line, in the error log; exit state 2. Returns the
    // reason.
    QString RefuseRunningTask(int Nr, const QString &TaskPath, qint64 HolderPid);
    // Another process runs the task file ATaskPath: true when this run is
    // refused for it (unattended), after RefuseRunningTask. Otherwise the run
    // lock is left in HeldRunLock when it was taken.
    bool TaskRunsElsewhere(int Nr, bool Prompt, const QString &ATaskPath);

    // Starts a run: cancel state, counters and speed measurement cleared,
    // the copy time-outs allowed, ClearDest and DstIgnore taken from the
    // task, Heute from the task's StartTime (now when unset).
    void InitRun();
    // Encryption: ActPwd := Pwd and, for a non-empty password of a single-file
    // method, the run's AES object with GetCryptKeyMode (zip archives take
    // the password themselves).
    void SetEncryptionPassword(const QByteArray &Pwd);
    // AES key mode of the run: 1 (AES-128) with "128 bit", 3 with "256 bit",
    // else by the password: 1 below 16 characters, 3 from 16 on.
    int GetCryptKeyMode() const;
    // Block size of the workers: the task's, else the program's.
    int BufferSize() const;

    // The run is to stop: cancelled by the user or stopped by the run
    // itself (full destination, time-outs).
    bool Stopped() const;
    void StopRun() { FStopped = true; }

    // ---- Logged file operations ----

    // Deletes FileName (read-only cleared). A missing file counts as done
    // without a line. The error line shows the name relative to Dir.
    bool FileDelete(const QString &Dir, const QString &FileName);
    bool FileDelete(const QString &FileName);
    // Moves u to s with u's attributes (unless the task copies none); a
    // failed move counts in ECnt, failed attributes in WCnt. 0 on success.
    int FileRename(const QString &Dir, const QString &u, const QString &s, int &ECnt, int &WCnt);
    int FileRename(const QString &u, const QString &s, int &ECnt, int &WCnt);
    // Deletes the staging files in Dir left by runs whose process is gone,
    // each with a log line; once per folder and run.
    // Stored: the stored names of the source files of Dir, whose copies stay
    // whatever their names look like.
    void RemoveOrphanedStaging(const QString &Dir, const TFolderStoredNames *Stored = nullptr);
    // Deletes the files APath/AMask last written before ADate (local time);
    // with Take, only those whose names it takes.
    void DeleteOldFiles(const QString &APath, const QString &AMask, TDateTime ADate,
                        const std::function<bool(const QString &)> &Take = {});

    // ---- Progress, waits and requests of the progress window ----

    // Progress of a copy worker (on the run's thread): shows it, holds the
    // worker back to the speed limit (MaxRate kB/s) and measures the speed.
    void CopyProgress(TFileAction Action, std::int64_t Count, bool SpeedLimit);
    // Waits for CopyThread with the events running; a worker without
    // progress for longer than the copy time-out is abandoned (it ends on
    // its own) and the result is esError | errTimeout. Frees the worker.
    // Stamped: the worker's outcome of stamping the open copy goes there.
    int WaitForCopyThread(QString &ErrMsg, int &Ratio, TCopyProps *Stamped = nullptr);
    // The same for an FTP worker (not started yet): a time-out gives
    // esError | errFtpTimeout and the connection is not used again. Size:
    // what the worker moved. Inline: the worker runs in this thread instead
    // (FtpInline), the window's events and a cancel served while it waits
    // for the server.
    // SourceMode, when given, receives the mode of the file an upload read,
    // SourceAfter its state once read.
    int WaitForFtpThread(QString &ErrMsg, qint64 &Size, bool Inline = false,
                         std::optional<mode_t> *SourceMode = nullptr,
                         std::optional<TArchiveStamp> *SourceAfter = nullptr);
    // Runs CopyThread here; false when the copy time-out ended it.
    bool RunFtpWorkerHere();
    // Every 50 ms of a wait: applies the requests of the progress window,
    // keeps a paused worker from timing out, shows the measured speed.
    void WatchdogTimer();
    // No progress for longer than the task's copy time-out.
    bool CopyTimedOut() const;
    // " (" + size + " - n segments" + ")".
    static QString ZipUploadInfo(int Segments, std::int64_t Size);
    // Uploads the archive LocalZip with its volumes into the remote folder
    // RemoteDir (made when missing) as ZipName: every part under its upload
    // name, compared when the task verifies, before any part of the old set
    // is touched; then each part takes its name (the old part aside until
    // the end); the old parts and the volumes of a larger old set go last.
    // A failure is logged, puts the old set back whole and removes this
    // run's uploads. DeleteLocal: the local parts go afterwards in every
    // case. Size and Segments: of the archive. 0 or the first failure.
    // With CopyMade, the old set becomes the archive's newest security copy
    // instead of going; *CopyMade is false when it could not (logged; the
    // old set then keeps the names it had aside).
    int UploadZipSegments(const QString &LocalZip, const QString &RemoteDir, bool DeleteLocal, std::int64_t &Size,
                          int &Segments, const QString &ZipName, bool *CopyMade = nullptr);
    // Pause (true) or resume the copy worker, with the paused time kept out
    // of the speed.
    void WMPauseRun(bool Pause);
    // Cancels the worker; BuStatus becomes bsCancelAll (All) or bsCanceled.
    void WMCancelRun(bool All);
    // Applies the pause and cancel requests of the progress window.
    void CheckRunRequests();
    // Runs the thread's events (at most every EventInterval ms), then
    // CheckRunRequests.
    void ProcessMessages();
    static constexpr int EventInterval = 10;

    // ---- File filters and preview ----

    // The type test of a source folder; Ext is the name's extension in upper
    // case, "<ohne>" without one.
    static bool MatchesFileType(const QString &FileName, const TExtensionList &Entry, QString &Ext);
    // Name filter, attributes, size and time (the command-line period when
    // one is given).
    bool MatchesFilters(const QString &Name, const TFileInfo &Info, const TExtensionList &Entry) const;
    bool MatchesFileFilters(const TFileInfo &Info, const TExtensionList &Entry) const;
    static bool MatchesAttributes(const TAttributes &Attributes, std::uint32_t FileAttr);
    // Preview lines of Base/SubDir and below: the files the backup takes
    // (Excluded false) or leaves out (Excluded true); ArchiveRule applies
    // the archive-bit selection; FullPaths names folders by full path, else
    // "./" + relative path. Size and Count add up the listed files.
    // LinkChain: the real paths of the folders entered above (empty at the
    // top).
    void CollectPreviewFiles(const QString &Base, const QString &SubDir, const TExtensionList &Entry,
                             QList<TPreviewLine> &Lines, std::int64_t &Size, int &Count, bool ArchiveRule,
                             bool FullPaths, bool Excluded, bool Included, const QStringList &LinkChain);

    // ---- Link description files ----

    // Writes DestDir + ".vxlink" (DestDir: where the link's folder would be
    // stored, without trailing "/"), creating its folder when missing. 0,
    // or the system error; the caller reports it.
    int WriteJunctionInfo(const QString &DestDir, const QString &Target, int LinkType);
    // The same file uploaded into the remote folder of DestDir (made when
    // missing).
    int WriteFtpJunctionInfo(const QString &DestDir, const QString &Target, int LinkType);

    // ---- The directory processor ----

    // Methods 4 and 5: after the run's archive was written (and verified
    // when asked; Written) the archive bits of its entries are cleared and
    // their sources deleted as the task asks, with the emptied source
    // folders; after a failed archive (not Written) nothing happens to them.
    // Failures count in Counters.
    void CommitZipEntries(bool Written, TDirCounters &Counters);
    // Connects ZipArchive to the run: progress, copy time-out, pause and
    // cancel, temporary folder, encrypted names.
    void SetupZipArchive();

    // Backs up SourceBase/SubDir into DestBase/SubDir and calls itself for
    // every subfolder. DirTimestamps and DirAttr: the folder as its parent's
    // scan saw it (0 at the top). Included: the parent was tagged in "Tagged
    // only" mode. LinkChain: the real paths of the folders entered above
    // (empty at the top), against which links are checked for loops.
    // DirMode: the folder's permission bits as that scan saw them (none at
    // the top). Interactive: the run may ask. On an FTP destination DestBase is the
    // remote folder (FtpBase is not used: the remote folder of each level
    // follows from DestBase and SubDir).
    void ProcessDirectory(const QString &SourceBase, const QString &DestBase, const QString &FtpBase,
                          const QString &SubDir, const QStringList &LinkChain, const TFileTimestamps &DirTimestamps,
                          int DirAttr, bool Included, bool Interactive, TDirCounters &Counters,
                          TExtensionList &Entry, std::optional<mode_t> DirMode = std::nullopt);

protected:
    friend class TRunSequence;
    // The worker for a local copy of Props with Options (tests replace it).
    virtual std::unique_ptr<TCopyThread> NewCopyThread(const TCopyProps &Props, TCopyOptions Options);
    // Files up to this size on a local destination are copied in the run's
    // own thread: for them a worker thread costs more than the copy.
    static constexpr std::int64_t InlineCopySize = 256 * 1024;
    // The copy of Props runs in the run's own thread (tests with scripted
    // workers keep them in threads).
    virtual bool CopyInline(const TCopyProps &Props) const;
    // The upload (and its check) of Props runs in the run's own thread: for
    // a small file a worker thread per file costs more than the transfer.
    // A pause waits for the next file.
    virtual bool FtpInline(const TCopyProps &Props) const;

private:
    struct TDirCall;
    struct TFtpFinalStamp;
    // What is done to a source once the archive holding it is written.
    struct TZipAction
    {
        QString Path;
        bool Folder = false;       // a folder (its own archive bit, removal when emptied)
        bool ClearArchive = false;
        bool DeleteSource = false;
        std::optional<TArchiveStamp> Stamp; // a file as its entry read it
    };
    // What clearing an archive bit came to.
    enum class TArchiveClear { Cleared, WasClear, Kept, Failed };

    TProgressSink *Sink() const;
    void PumpEvents();
    void StartWatchdog();
    // Waits for CopyThread within the copy time-out; false when it was
    // abandoned.
    bool WaitForWorker();
    void StopWatchdog();
    std::int64_t ElapsedMs() const;
    // Shows the run time, at most every ElapsedDisplayMs: the wall clock is
    // read only then, not for every file.
    void ShowElapsedTime();
    static constexpr qint64 ElapsedDisplayMs = 100;
    // Shows CopySpeed when it is above 0; with Throttled at most every
    // watchdog interval of the run's clock. Now: the run's clock read just
    // before (read here when not given).
    void ShowSpeed(bool Throttled, std::optional<std::int64_t> Now = std::nullopt);
    // A fresh AES object when the old one stays with an abandoned worker.
    void RenewEncryption();

    // Directory processor steps.
    bool HandleLink(TDirCall &C, QStringList &Chain);
    void PrepareDestDir(TDirCall &C);
    void ProcessSubDirs(TDirCall &C, const QStringList &Chain);
    // False when the call ends (stopped, or a report asked to stop).
    bool ProcessFiles(TDirCall &C);
    // The file passes the entry's type and filter selection; Ext: its
    // extension as MatchesFileType gives it.
    bool TakesFile(const TSearchRec &F, const TFileInfo &Info, const TExtensionList &Entry, QString &Ext) const;
    // The stored form's extension of a file with the extension Ext; Compress:
    // the file is compressed.
    QString FormExtOf(const QString &Ext, bool &Compress) const;
    // What the run makes of a listed source file (a real name, no special
    // file): worked out once, by the listing of the folder's stored names,
    // and taken over by the walk.
    struct TSourceFile
    {
        TFileInfo Info;
        QString DestName;   // Task.DestinationName of its name
        QString Ext;        // as MatchesFileType gives it
        QString FormExt;    // of its stored form
        QString StoredName; // DestName + FormExt
        bool Compress = false;
        bool Selected = false; // TakesFile
    };
    void JudgeSourceFile(const TDirCall &C, const TSearchRec &F, TSourceFile &S) const;
    // An entry of a folder's file listing.
    struct TListedFile
    {
        TSearchRec F;
        TSourceFile S;
        bool Judged = false; // S is made
    };
    // C.StoredNames from a listing of the source folder, whose entries go to
    // Entries; the listing's result (0 or an error code as FindNext gives).
    int ListStoredNames(TDirCall &C, std::vector<TListedFile> &Entries);
    // Starts reading the statuses of the copies of the folder's files (by
    // the names its subfolders' scan listed) ahead of the walk, into Items;
    // false where they are read one by one (no open folder of copies, FTP,
    // a simulation, a folder this run made).
    bool ReadCopiesAhead(TDirCall &C, std::vector<TStatusReadAhead::TItem> &Items);
    // Each entry's item of Items (its stored name), or -1.
    static std::vector<int> MatchReadAhead(const std::vector<TListedFile> &Entries,
                                           const std::vector<TStatusReadAhead::TItem> &Items);
    // C.DestNames, once per folder.
    static void ListDestNames(TDirCall &C);
    // Name (a bare name in C's destination folder) may be there: it was
    // listed, or the folder could not be listed.
    static bool MayBeInDest(const TDirCall &C, const QString &Name);
    // False (an error line naming both) when DestPath is the copy of
    // another source file of this run than SourcePath.
    bool ClaimDestName(TDirCall &C, const QString &DestPath, const QString &SourcePath);
    // The name (or path) under which DestName meets others at the
    // destination: the server's form of it on FTP (escapes and case), else
    // itself.
    QString MeetingName(const QString &DestName) const;
    // MeetingName for the names of one folder; none where a name meets
    // others as itself.
    TFolderStoredNames::TMeetingName MeetingNames() const;
    // C's destination folder was just made by this run and is open: nothing
    // in it to list or to clean up.
    void MarkDestFolderMade(TDirCall &C);
    // Name (a bare name) now stands in C's destination folder.
    static void AddDestName(TDirCall &C, const QString &Name);
    // The source files' archive bits are read by the folder's listing.
    bool ListsArchiveBit(const TExtensionList &Entry) const;
    // Listed, the source file Path's attributes, with its archive bit read
    // now where the listing left it unread.
    std::uint32_t SourceAttr(const TDirCall &C, const QString &Path, std::uint32_t Listed) const;
    // 0 go on, 1 the call ends, 2 the destination folder cannot be made
    // (C.DestMissing: the rest of the folder's files are counted as not copied).
    // Listed: what the listing made of F (else it is worked out here).
    int ProcessFile(TDirCall &C, const TSearchRec &F, const TSourceFile *Listed = nullptr);
    int ProcessLocalFile(TDirCall &C, const TSearchRec &F, const TSourceFile &S, const QString &AttrText);
    // One source file of a destination of separate files and its copy there.
    // Its paths are made at their first use: a file whose copy is current
    // and that no line names needs none.
    struct TLocalFile
    {
        TLocalFile(const TDirCall &C, const TSearchRec &F, const TSourceFile &S, const QString &AttrText);
        const TSearchRec &F;
        const TFileInfo &Info;
        const QString &DestName;
        bool Compress;
        const QString &FormExt;
        const QString &AttrText;
        TFileInfo DestInfo;
        bool DestExists = false;
        const QString &SourcePath() const;
        // Relative to the entry's source folder, as lines show it.
        const QString &ShownName() const;
        const QString &DestPath() const; // destination folder + DestName
        // DestPath + FormExt: the copy's name (on FTP its remote name).
        const QString &EName() const;
        void SetEName(const QString &Name) { FEName = Name; }
        const QString &StoredName() const { return FStoredName; }

    private:
        const TDirCall &FCall;
        const QString &FStoredName;
        mutable QString FSourcePath;
        mutable QString FShownName;
        mutable QString FDestPath;
        mutable QString FEName;
    };
    // Starts the copy ProcessLocalFile decided on; 0 go on, 1 the call ends,
    // 2 the rest of the folder's files are left (counted already).
    int CopyLocalFile(TDirCall &C, const TLocalFile &L, const TCopyFileDecision &Decision);
    // The verbose lines of a copy: what is copied, and why.
    void LogCopyLine(const TLocalFile &L, const TCopyFileDecision &Decision, const QString &TName);
    // The copy stays: security copies pruned, archive bit cleared, logged.
    void LeaveLocalFile(TDirCall &C, const TLocalFile &L, const TCopyFileDecision &Decision);
    bool ReadyDestDir(TDirCall &C);
    // Opens the destination folder below the entry's destination without
    // following a link (once; Again retries a failed open); 0 or the errno.
    int OpenDestFolder(TDirCall &C, bool Again = false);
    // Makes the missing destination folder of C the same way, opened: 0 or
    // the errno; -1 where it lies below no open folder (made by its name).
    int MakeDestFolder(TDirCall &C);
    // The open folder of the folder above C's destination folder and C's
    // folder name in it, when C's folder is one part below it; else null.
    const TFolderHandle *ParentDestFolder(const TDirCall &C, QString &Leaf) const;
    // OpenBelowBase for C's destination folder; Made, when given, counts
    // the parts made.
    int OpenBaseWalk(const QString &Dir, bool Create, std::shared_ptr<TFolderHandle> &Out, int *Made);
    // The folders of the path below BaseDir opened last, the BaseDir and
    // the medium they are on.
    TFolderWalk FBaseWalk;
    QString FBaseWalkBase;
    int FBaseWalkMedium = -1;
    // A folder this run made, finished through the open folders: its
    // attributes need no archive mark read, and no path is walked. False
    // when it cannot be so (the caller goes by the full name).
    bool FinishMadeDir(TDirCall &C);
    void SetDestDirTimestamps(const TDirCall &C, const QString &DestDir, int ParentFd);
    // The existing copy of a read-only source folder, opened for its owner.
    void OpenReadOnlyCopy(const TDirCall &C);
    // The copy of the folder takes the permission bits of its source
    // folder once its files are in (Current: its bits now, where known).
    // ParentFd and Leaf, where given, reach it through the open folder above.
    void SetDestDirMode(const TDirCall &C, const QString &DestDir, std::optional<mode_t> Current, int ParentFd = -1,
                        const QString &Leaf = QString());
    // The destination folder cannot be opened (a part is a link or no
    // folder): logged and counted.
    void ReportDestFolderError(TDirCall &C, int Errno);
    void StampDestDirs(TDirCall &C);
    // C.Props for the copy of L: DName and TName as the destination names them.
    void FillCopyProps(TDirCall &C, const TLocalFile &L, const QString &DName, const QString &TName);
    // CopyThread's progress to the run, speed measurement reset, paused
    // when the run is.
    void ConnectWorker();
    void StartCopy(TDirCall &C);
    // The copy's times and attributes go on through the open copy (a plain
    // copy to a local folder with nothing copied onto it by name first).
    bool StampsOpenCopy(const TCopyProps &Props) const;
    // Completes the pending copies, pooled ones too: false when the call
    // ends.
    bool CompletePendingCopy(TDirCall &C);
    // Completes the copy started in the run's own way (StartCopy).
    bool CompleteStartedCopy(TDirCall &C);
    // The worker for C.Props made and set up as StartCopy runs it.
    void PrepareCopy(TDirCall &C);
    // A finished worker kept for the next copy, or freed.
    void KeepSpareWorker(std::unique_ptr<TCopyThread> Worker);

    // Pooled copies (PooledCopies.cpp).
    // The copy of Props is made by the pool: small and plain, into an open
    // local folder, stamped there, with nothing asked or shown per file.
    bool PoolTakes(const TCopyProps &Props) const;
    // Name is the final name of a pooled copy not completed yet.
    bool PooledNameInUse(const QString &Name) const;
    // C.Props goes to the pool.
    void StartPooledCopy(TDirCall &C);
    // Completes the pooled copies in list order: all of them, else those
    // done and those beyond the pool's window. False when the call ends.
    bool CompletePooledCopies(TDirCall &C, bool All);
    // The oldest pooled copy, taken back from the pool.
    bool CompletePooledCopy(TDirCall &C);
    // The pooled copies not completed yet, waited for: those made whole
    // completed and told, in list order; of the others begun the staging
    // files removed and the props returned, in list order.
    std::vector<TCopyProps> SettlePooledCopies(TDirCall &C);
    // A pooled copy left without being made (after a cancel, or a full
    // volume that stopped the run): no longer counted as processed.
    static void Unprocess(TDirCall &C, const TCopyProps &Props);
    // A copy reported rrRepeat (a new medium): made again until it reports
    // something else.
    int RepeatOnNewMedium(TDirCall &C, int Answer);
    // False when the call ends.
    bool FinishDir(TDirCall &C);
    void UpdateTotalProgress(const TDirCounters &Counters);
    void UpdateTotalAmount(const TDirCounters &Counters);
    TCopyOptions GetCopyOptions(bool Compress) const;
    QString GetCopyFlagsText(bool Compress) const;
    std::int64_t GetStoredFileSize(const QString &FileName, std::int64_t ListedSize) const;

    // Zip archives: the run's own (DestModeZipAll, DestModeZipByRootDir) or one per folder.
    bool IsRunZip() const { return Task.DestMode == DestModeZipAll || Task.DestMode == DestModeZipByRootDir; }
    bool IsFolderZip() const { return Task.DestMode > DestModeZipByRootDir; }
    int ProcessZipFile(TDirCall &C, const TSearchRec &F, const TFileInfo &Info, const QString &DestName,
                       const QString &SourcePath, bool Compress);
    QString FolderZipTempName(const TDirCall &C) const;
    QString FolderZipShownName(const TDirCall &C) const;
    bool CreateFolderZip(TDirCall &C);
    void FinishFolderZip(TDirCall &C);
    // The folder's archive, written to Temp, goes to the folder's remote
    // folder; its entries' sources are handled once it is there.
    void UploadFolderZip(TDirCall &C, const QString &Temp);
    // Frees the folder's archive and deletes its temporary file; its
    // entries' sources stay as they are and they no longer count as copied.
    void DiscardFolderZip(TDirCounters &Counters);
    // An entry of the archive being written: it counts as copied, and stops
    // counting when its archive is not written.
    void CountZipEntry(TDirCounters &Counters, std::int64_t Size);
    // The archive being written was given up: its entries leave Counters.
    void DropZipEntries(TDirCounters &Counters);
    void ApplyZipActions(TDirCounters &Counters, QList<TZipAction> &Actions, bool &KeptArchive);
    bool ZipEncryptionChanged(const QString &FileName) const;

    // Completion of a copy.
    int FinishPendingCopy(TDirCall &C);
    // Compares the source as listed (Props.SInfo, Props.Timestamps) with
    // After, its state once its data was read: a change sets
    // Props.SourceChanged and the time the copy is to get.
    void NoteChangedSource(TCopyProps &Props, const std::optional<TArchiveStamp> &After) const;
    // The warning of a file that changed while it was read, counted.
    void TellChangedSource(TDirCall &C);
    // The task's comparison of a source with its copy by their times.
    TCopyFileRules TimeCompareRules() const;
    int ReportFileResult(int Result, TDirCall &C);
    int ReportVolumeFull(TDirCall &C);
    void SetStatusLine(const TDirCounters &Counters);
    // A copied file's count: shown at most every StatusDisplayMs; the count
    // held back is shown when the folder ends (ShowHeldStatusLine).
    void CountedStatusLine(const TDirCounters &Counters);
    void ShowHeldStatusLine(const TDirCounters &Counters);
    static constexpr qint64 StatusDisplayMs = 100;
    // Clears the archive bit of Path (link followed) when it is set: for a
    // folder as it is now; for a file as Copied says it was read (Kept when
    // it changed meanwhile or was not read). A failure is logged and counted.
    TArchiveClear ClearArchiveBit(const QString &Path, TDirCounters &Counters);
    TArchiveClear ClearArchiveBit(const QString &Path, const std::optional<TArchiveStamp> &Copied,
                                  TDirCounters &Counters);
    // The stamp of a source about to be read, when its archive bit is to be
    // cleared after the copy; with Listed, only while the file is still as
    // listed (its bit cleared without a copy).
    std::optional<TArchiveStamp> StampForArchiveBit(const QString &SourcePath,
                                                    const TFileInfo *Listed = nullptr) const;

    // Security copies of a replaced file.
    QString SecurityDir(const TDirCall &C, const QString &DestDir, bool Dated) const;
    // The copy at the destination gets its security name (a link where
    // possible, so it keeps its own name too); false when it could not.
    bool MakeSecurityCopy(TDirCall &C);
    void PruneSecurityCopies(TDirCall &C, const QString &DestDir, const QString &FileName, const QString &FormExt);
    // Deletes the unnumbered security copies of FileName (stored form
    // FormExt) in Dir last written before Limit.
    void DeleteOldSecurityCopies(const QString &Dir, const QString &FileName, const QString &FormExt, TDateTime Limit);

    // FTP destinations (FtpProcessor.cpp).
    int WriteLinkInfo(const QString &DestDir, const QString &Target, int LinkType);
    QString FtpError();
    // Logs the lost connection and stops the run; false.
    bool FtpLost(TDirCounters &Counters, const QString &Detail);
    // The connection, a new one when a worker was left with the old one.
    bool FtpConnected();
    // After a failed upload to Dir: false (the run ended, the line logged)
    // once the server stopped answering or cannot be reached again.
    bool FtpServing(const QString &Dir);
    // The server left requests in a row unanswered: the run ends with the
    // line naming it (FtpServing); true then.
    bool FtpStalledNow(const QString &Dir);
    // Makes C's remote folder the current one and reads its files; Create:
    // made when missing. False when the call ends.
    bool EnterFtpDir(TDirCall &C, bool Create);
    // The uploads and aside copies killed runs left in C's remote folder
    // (FtpLeftovers) are removed or take their names back; the copies
    // they leave suspect go to C.FtpSuspect. C.FtpFiles is read again
    // after a change; false when that fails.
    bool RemoveFtpLeftovers(TDirCall &C);
    int FtpIndexOf(const TDirCall &C, const QString &Name) const;
    // C's remote folder, made when missing; false (logged) when it cannot be.
    bool MakeFtpDir(TDirCall &C);
    // Name is the stored name of a source file of C's folder.
    static bool FtpNameTaken(const TDirCall &C, const QString &Name);
    // FTP: no listing gives back a name holding "\" (a separator on servers
    // of Windows), so a copy under such a name (Name in C's destination
    // folder, or that folder itself for an empty Name) could never be
    // restored or verified.
    static bool IsUnlistableFtpDest(const TDirCall &C, const QString &Name);
    int ProcessFtpFile(TDirCall &C, const TLocalFile &L);
    int UploadFtpFile(TDirCall &C, const TLocalFile &L, const TCopyFileDecision &Decision);
    // Uploads C.Props under its upload name into Dir (once more after a
    // broken connection) and compares it when the task verifies.
    int SendFtpFile(TDirCall &C, const QString &Dir);
    // The complete upload replaces the remote copy once its size on the
    // server (as C.FtpListed tells it, else asked) is the size sent. Given
    // Due, an upload under a name the server does not hold yet stops before
    // its time is recorded and its rename: FtpRenameDue, Due telling the
    // rest (RenameFtpUploadsTogether).
    int ReplaceFtpFile(TDirCall &C, TFtpFinalStamp *Due = nullptr);
    // After the upload of C.Props took its final name: its time and mode
    // there, what earlier versions left, its other forms.
    int CompleteFtpRename(TDirCall &C, const TFtpFinalStamp &S);
    // The time and mode meant for the final name where the upload has them
    // not; false: a warning was logged.
    bool StampFtpFinal(TDirCall &C, const TFtpFinalStamp &S);
    // Once the new copy of C.Props has its name: what earlier versions left
    // under upload and aside names, and the file's other stored forms.
    void RemoveLegacyFtpCopies(TDirCall &C);
    void DeleteOtherFtpForms(TDirCall &C);
    // The uploads in Due, each stopped at FtpRenameDue: their times
    // recorded, then their renames sent together; each reported. Answering
    // as SettleFtpUploads keeps it: false once the server is gone.
    bool RenameFtpUploadsTogether(TDirCall &C, std::vector<TFtpFinalStamp> &Due, bool &Answering);
    // Logs and reports the upload of C.Props that ended with Result, a
    // failed one removed with Clean; false when the report asks to stop.
    bool FinishFtpUpload(TDirCall &C, int Result, bool Clean);
    // The uploads waiting in C.FtpPending take their names (or fail) with
    // the sizes one listing of the folder tells; false when a report asks
    // to stop.
    bool SettleFtpUploads(TDirCall &C);
    // RemoteDir (made when missing) is the current folder, on a new
    // connection when a worker holds the old one.
    bool EnterZipUploadDir(const QString &RemoteDir);
    // After the new copy of C.Props took its name: the old copy, put aside
    // as Old in the remote folder Dir, becomes its security copy (numbered
    // copies moved up first). False when it keeps the name Old.
    bool MakeFtpSecurityCopy(TDirCall &C, const QString &Dir, const QString &Old);
    // After a new set of the archive ZipName took its names in RemoteDir:
    // the old set, whose parts are now named OldParts there, becomes the
    // archive's copy 1 (older copies moved up first). False when it keeps
    // those names (logged).
    bool MakeFtpArchiveCopy(const QString &RemoteDir, const QString &ZipName, const QStringList &OldParts);
    void LogFtpRename(const QString &From, const QString &To);
    // Gives the upload Name in the current folder the permission bits Mode
    // where the server keeps modes; a server that refuses them gets one line
    // in the log and is not asked again on this connection. False only when
    // the server gave no answer or a passing refusal (4xx).
    bool SetFtpCopyMode(const QString &Name, std::optional<mode_t> Mode);
    // Before C.Props' data goes up: where its mode withholds from others
    // what the server gives a new file, the upload is made empty and given
    // its mode first (ModeSetFirst). True when the data is to follow it.
    bool PrepareFtpUpload(TCopyProps &P);
    // The line, once per run, that the server lets others read a private
    // file's data before it has its mode (Why: the server's answer).
    void TellFtpModeAfterData(const QString &Why);
    // The times meant for copies the server could not stamp.
    TFtpStampRecord &StampRecord();
    // The time (Unix seconds) the server tells for Name of the current
    // folder; 0 when it tells none.
    qint64 FtpSeenTime(const QString &Name);
    // Records Time (UTC) and the mode Mode the server did not keep (none:
    // kept or not wanted) for the copy that bears the time Seen and is to
    // take the name Final in the current folder, beside the entry of the
    // copy that has the name now; false when the record cannot be written.
    bool RecordFtpTime(const QString &Final, qint64 Seen, TDateTime Time, std::optional<mode_t> Mode);
    // The same, for the copy that has the name Final now, as its only entry
    // once the folder is done.
    void StageFtpTime(const QString &Final, qint64 Seen, TDateTime Time, std::optional<mode_t> Mode);
    // The mode Mode meant for the server folder Dir (of the source time
    // Time) is kept here where the server keeps none, else what was kept
    // for it goes.
    void KeepFtpFolderMode(const QString &Dir, const FILETIME &Time, mode_t Mode);
    // Writes the staged times, and tells in the log of records that could
    // not be read or written.
    void FlushFtpTimes();
    void LogFtpTimesProblems();
    // The server keeps no times: known from this run's stamps, else asked
    // once per run with an empty upload under the upload name of the copy
    // Name of C's folder, of the source time Time.
    bool FtpKeepsNoTimes(TDirCall &C, const QString &Name, TDateTime Time);
    bool FFtpAbandoned = false; // a worker was left holding Ftp
    int FFtpClient = 0;         // counts the clients FtpConnected made
    qint64 FFtpSent = -1;       // bytes of the last upload as sent; -1: none whole
    int FFtpTimeoutsCarried = 0; // time-outs in a row up to the one abandoned
    bool FFtpModeAfterDataTold = false;
    std::shared_ptr<TFtpStampRecord> FStampRecord;
    std::optional<bool> FFtpKeepsTimes; // learnt in this run

    QList<TZipAction> FZipActions; // entries written, waiting for their archive
    int FZipPendingCount = 0;        // entries counted as copied, waiting for their archive
    std::int64_t FZipPendingBytes = 0;
    std::unique_ptr<QTimer> FWatchdog;
    bool FStopped = false;
    bool FPauseApplied = false;
    bool FCancelApplied = false;
    bool FWatchdogActive = false;
    std::int64_t FWatchdogStart = 0; // last progress while a wait runs
    QElapsedTimer FEventClock;       // since the events were last run
    QElapsedTimer FElapsedShown;     // since the run time was last shown
    QElapsedTimer FStatusShown;      // since the status line was last written
    bool FStatusHeld = false;        // a newer count than the status line shows
    // The status line's texts, translated once per run.
    struct TStatusTexts
    {
        QString NoneCopied, OneCopied, ManyCopied, OneError, ManyErrors, OneWarning, ManyWarnings;
    };
    std::optional<TStatusTexts> FStatusTexts;
    std::optional<std::int64_t> FSpeedShown; // TickCount when the speed was last shown
};
