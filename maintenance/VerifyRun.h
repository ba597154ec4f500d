// The run of a verify task over a backup in a local or network folder:
// every selected file of the backup (plain copies, gzip-variant files,
// encrypted files, single-file zips, entries of zip archives per folder or
// of one archive for everything) is compared with its reference file, in
// the source or in a selected folder. Nothing is written but the log; the
// run counts what it verified, what had no reference and what differed,
// and reports by its final status, log, mail and exit state.
//
// A verify never passes what it could not read: an unreadable backup file,
// folder or archive is an error of the run, and a password prompt that is
// not answered ends the run as cancelled.
//
// The run works on the calling thread and speaks to the user only through
// the seams of core/ (progress, secrets, messages) and its own.
//
// Over FTP the run compares each listed remote file in a download-and-
// compare thread; a connection lost and not restored ends the walk as an
// error, and a folder it cannot enter or list is an error too.
//
// Where TVerifyRun is implemented:
//   VerifyRun.cpp    StartVerify, RunLocalVerify, outcomes and log lines
//   VerifyWalk.cpp   the walks and pre-counts of the three layouts
//   VerifyFtp.cpp    RunFtpVerify, the walk and pre-count of a server
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/TextFilter.h"
#include "engine/run/RunMail.h"
#include "engine/task/TaskLog.h"
#include "maintenance/EncryptedFolders.h"
#include "maintenance/EventPacer.h"
#include "maintenance/MaintenanceRun.h"
#include "maintenance/RemoteNames.h"
#include "maintenance/RestoreRules.h"
#include "maintenance/VerifyTask.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class TEncryption;
class TExtFtp;
class TFileList;
struct TFtpFileInfo;
class TProgressSink;
class TTransferBuffers;
class TFolderHandle;
struct TFolderNames;
struct TWin32FileAttributeData;
class TZipRead;
class TZipReadAhead;
class TPkHeader;

using TVerifyRunSeams = TMaintenanceRunSeams;

// Counters of a run.
struct TVerifyCounters
{
    int Verified = 0; // files selected and examined
    int NotFound = 0; // reference missing, or skipped
    int Errors = 0;   // differences, unreadable items, missing reference folders
    int PassedOver = 0; // temporary files of backup runs, not compared
};

class TVerifyRun
{
public:
    explicit TVerifyRun(TVerifyTask &ATask);
    ~TVerifyRun();

    TVerifyRun(const TVerifyRun &) = delete;
    TVerifyRun &operator=(const TVerifyRun &) = delete;

    TVerifyTask &Task;
    TVerifyRunSeams Seams;
    TTaskLog Log;
    TVerifyCounters Counters;
    QStringList MailLines; // the lines of the mail report

    // Batch run of the verify task file tn: PMode the log mode when the
    // task names none, WtDel the seconds of the final status, SelAction the
    // preselected end action. The exit state is set.
    TBuResult StartVerify(const QString &tn, int PMode, int WtDel, int SelAction, TInteraction IaMode);
    // The run of the task as the dialog holds it, started by the user: a
    // location or reference that is not given or not found is shown as a
    // message (no run). Wait: the seconds of the final status.
    TBuResult StartInteractive(int Wait);
    // The run of the loaded task over a local or network backup in layout
    // Mode. Err: 0; 1 the backup location is missing; 2 the selected
    // reference folder is missing (the result is then brError).
    TBuResult RunLocalVerify(bool Prompt, bool Quiet, int Mode, int Wait, int &Err);
    // The run of the loaded task over a backup of separate files on an FTP
    // server, through the connected client Ftp standing in the task's
    // folder; disconnected at the end.
    TBuResult RunFtpVerify(std::shared_ptr<TExtFtp> Ftp, bool Prompt, bool Quiet, int Wait);

    // "Compare:" and "With:" lines to the log and the mail.
    void LogComparePair(const QString &Source, const QString &Reference, bool IsZip);
    // The reference folder is usable and exists; else a line and an error.
    bool CheckReferenceDir(QString &Dir, bool Quiet);

    // Walks and pre-counts (VerifyWalk.cpp). Base, Dir, RefBase end in "/";
    // RelDir is "" or ends in "/"; RefRel is its reference folder below
    // RefBase (names a case rule changed stand for those of the reference).
    void VerifyFolderFiles(const QString &Base, const QString &RefBase, const QString &RelDir,
                           const QString &RefRel = QString());
    int CountFolderFiles(const QString &Base);
    // The count of a folder listed in Names whose entries are all plain
    // files and folders.
    int CountListedFiles(const QString &Base, const TFolderNames &Names);
    void VerifyFolderZips(const QString &Dir, const QString &ZipName, const QString &RefBase, const QString &RelDir,
                          const QString &RefRel = QString());
    int CountFolderZipEntries(const QString &Dir, const QString &ZipName);
    void VerifySingleZip(const QString &Dir, const QString &ZipName, const QString &RefBase);
    // 3 the archive is missing; 1 it can be read (not encrypted, or a
    // password known); otherwise the answer of the password prompt.
    int CheckZipPassword(const QString &Dir, const QString &ZipName);
    // The walk of the client's current remote folder (VerifyFtp.cpp):
    // RemoteSub its path below the start folder ("" or ending in "/"),
    // RelDir the local folder below RefBase that corresponds to it.
    void VerifyFtpFolder(const QString &RefBase, const QString &RelDir, const QString &RemoteSub, int Depth = 0);
    // The pre-count of the remote tree below the client's current folder.
    int CountFtpFiles(int Depth = 0);

private:
    // Outcomes of an item besides an error word.
    static constexpr int OutcomeNotFound = -1;
    static constexpr int OutcomeSkipped = -2;
    // The connection was lost before a comparison and not restored.
    static constexpr int OutcomeLost = -3;
    // The outcome lines of a remote file (beside the layouts).
    static constexpr int FtpLayout = 3;
    // What the password steps decided.
    enum class TPwdStep { Go, Skip, Cancel };

    TProgressSink *Sink() const;
    bool Stopped() const;
    void MailLine(const QString &Line);
    void SendRunMail(TDateTime Start, const QString &Text, const QString &Status);
    void LogError(int Mode, const QString &Message, const QString &Detail = QString());

    // The password of an encrypted item (Layout 0: a decryption object;
    // else the archive reader Zip gets it).
    TPwdStep ItemPassword(const QString &Path, QString &Prompt, TZipRead *Zip);
    // Reads the directory of Zip, asking again for a wrong password; false
    // with the error word (Cancelled: the prompt was not answered).
    bool ReadZipDirectory(TZipRead &Zip, const QString &ZipName, int &Code, QString &ErrMsg, bool &Cancelled);
    // Compares one archive entry with Ref: 0 or the error word. AheadKey:
    // its key in the read-ahead (-1 none).
    int CompareEntry(TZipRead &Zip, const TPkHeader &Header, const QString &Ref, bool Encrypted,
                     const QString &Path, QString &ErrMsg, qint64 AheadKey = -1);
    // The walk of one backup file of separate files.
    // Data: the file's status as the folder's listing read it.
    void VerifyLocalFile(const QString &Folder, const QString &RefDir, const QString &RelDir, const QString &Name,
                         const TWin32FileAttributeData &Data);
    // The reference of the stored folder Sub of the backup folder Folder in
    // RefDir: Sub, else the folder the task's case rule made Sub of.
    QString RefFolderName(const QString &Folder, const QString &RefDir, const QString &Sub);
    // The reference file of the stored name Name of Folder in RefDir: that
    // name, else the file the task's case rule made it of (Held: the names the
    // backup holds as its own; default: those of Folder).
    QString RefFileOf(const QString &Folder, const QString &RefDir, const QString &Name,
                      const THeldAsStored &Held = nullptr);
    // The password steps and the comparison of one backup file of separate
    // files, again after a wrong password: Compare runs it (decrypting with
    // the run's decryption object when told) and gives its error word. The
    // outcome; the reference missing and a skip are counted. LocalCopy:
    // the backup file is local (its comparison costs no transfer).
    int CompareSeparateFile(const QString &Path, const QString &Ref, bool Encrypted, bool LocalCopy, QString &ErrMsg,
                            const std::function<int(bool Decrypt, QString &ErrMsg)> &Compare);
    // The local name of a name (or path) as the server lists it: the
    // escapes of the task's name rules undone.
    QString LocalFtpName(const QString &Listed) const;
    // The time of the listed file Name of the current remote folder for the
    // age selection (Unix seconds).
    std::int64_t FtpFileTime(const QString &Name, const TFtpFileInfo &Info);
    // The time Listed (Unix seconds) of the copy Name of the current remote
    // folder, or the one it was meant to have where the server kept none.
    // Reads the record of FTP times for the copies Files lists in the
    // current folder, and tells of a record that cannot be read.
    void ReadFtpTimes(const TFileList &Files);
    std::int64_t MeantFtpTime(const QString &Name, std::int64_t Listed);
    // One listed remote file of the folder Dir (VerifyFtp.cpp); StandsFor:
    // the final name an aside copy of a killed run stands in for.
    void VerifyFtpFile(const QString &Listed, const TFtpFileInfo &Info, const QString &RefDir,
                       const QString &RemoteSub, const QString &Dir, const QString &StandsFor = QString());
    // The final name the listed aside copy Files[Index] stands in for
    // (FtpAsideStandsFor), empty for any other.
    static QString AsideStandsFor(const TFileList &Files, int Index);
    // The connection stands, or is restored into Dir; else the loss is an
    // error and the walk ends.
    bool KeepConnection(const QString &Dir);
    // Back up into Parent, or the walk ends as with a lost connection.
    bool LeaveFtpFolder(const QString &Parent);
    // Counters, start lines of log and mail; the progress window; then
    // Walk (true: a reference was found), the final status, end lines,
    // mail: the result of the final status.
    void BeginRun(const QString &Desc);
    void OpenProgress(const QString &Desc, int Wait);
    TBuResult FinishRun(int Wait, const std::function<bool()> &Walk);
    // Counters, log lines and progress of one item's outcome.
    void RecordOutcome(int Layout, int Outcome, const QString &RelName, const QString &Path, const QString &Ref,
                       qint64 Size, bool Compressed, bool Encrypted, const QString &ErrMsg);
    // An item that could not be read at all (an archive, a folder, a name).
    void RecordUnreadable(const QString &Message, const QString &Detail);
    // A temporary file of a backup run at Path, its reference name RefName:
    // named in the log and counted, unless the selection leaves it out anyway.
    void PassOverLeftover(const QString &Path, const QString &RefName);
    void ShowCounters();
    QString VerifiedText() const;

    // Texts shown for every file, translated once.
    struct TFileTexts
    {
        QString NoneVerified, OneVerified, ManyVerified, WasVerified;
    } FTexts;
    TRunMail FMail;
    TAgeFilter FAge;
    TSecCopyMasks FMasks;
    TTextFilter FFilter; // security-copy files left out
    QByteArray FCryptPwd;
    TEncryptedFolders FEncryptedFolders;
    // The server folder being verified: all its names are of encrypted
    // forms; a whole encrypted copy came from it; files without a mark of
    // the run wait for a second pass while Holding.
    struct TFtpUnmarked
    {
        bool Names = false;
        bool WholeSeen = false;
        bool Holding = false;
        bool HeldNow = false;
    } FFtpUnmarked;
    int FKeyMode = 0;
    TEventPacer FEvents; // between files
    std::shared_ptr<TEncryption> FDecryption;
    std::unique_ptr<TTransferBuffers> FBuffers; // lent to every comparison of separate files
    // The backup folder and the reference folder being walked, open: files
    // are opened by name in them (nullptr: by full name).
    std::shared_ptr<const TFolderHandle> FCopyFolder, FRefFolder;
    int FTotalFiles = 0;
    // Items the backup holds, selected or not: none means nothing could be
    // compared, which is no passed verification.
    int FHeldItems = 0;
    TDateTime FStartTime = 0;
    int FSelAction = 0;
    TInteraction FIaMode = iaPrompt;
    bool FMailError = true;
    // FTP runs.
    std::shared_ptr<TExtFtp> FFtp;
    bool FZipEnc = false;       // a file without a mark of encryption needed a password
    bool FConnectionLost = false;
    std::unique_ptr<TRemoteNameMap> FNames; // reference files of case-mapped names
    TCaseRuleNames FRefNames;               // the same of a local backup
    // What this machine kept for copies the server could not date.
    std::optional<TFtpStampRecord> FFtpStamps;
    std::shared_ptr<TZipReadAhead> FReadAhead; // entries compared ahead of the walk
};

// The program's entry for a batch verify: runs the verify task file tn
// with a task object and run of its own. The exit state is set.
TBuResult RunVerifyTask(const QString &tn, int PMode, int WtDel, TInteraction IaMode, int SelAction,
                        const TVerifyRunSeams &Seams = {});
