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
// Where TVerifyRun is implemented:
//   VerifyRun.cpp    StartVerify, RunLocalVerify, outcomes and log lines
//   VerifyWalk.cpp   the walks and pre-counts of the three layouts
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/TextFilter.h"
#include "engine/run/RunMail.h"
#include "engine/task/TaskLog.h"
#include "maintenance/MaintenanceRun.h"
#include "maintenance/RestoreRules.h"
#include "maintenance/VerifyTask.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class TEncryption;
class TProgressSink;
class TZipRead;
class TPkHeader;

using TVerifyRunSeams = TMaintenanceRunSeams;

// Counters of a run.
struct TVerifyCounters
{
    int Verified = 0; // files selected and examined
    int NotFound = 0; // reference missing, or skipped
    int Errors = 0;   // differences, unreadable items, missing reference folders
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
    // The run of the loaded task over a local or network backup in layout
    // Mode. Err: 0; 1 the backup location is missing; 2 the selected
    // reference folder is missing (the result is then brError).
    TBuResult RunLocalVerify(bool Prompt, bool Quiet, int Mode, int Wait, int &Err);

    // "Compare:" and "With:" lines to the log and the mail.
    void LogComparePair(const QString &Source, const QString &Reference, bool IsZip);
    // The reference folder is usable and exists; else a line and an error.
    bool CheckReferenceDir(QString &Dir, bool Quiet);

    // Walks and pre-counts (VerifyWalk.cpp). Base, Dir, RefBase end in "/";
    // RelDir is "" or ends in "/".
    void VerifyFolderFiles(const QString &Base, const QString &RefBase, const QString &RelDir);
    int CountFolderFiles(const QString &Base);
    void VerifyFolderZips(const QString &Dir, const QString &ZipName, const QString &RefBase, const QString &RelDir);
    int CountFolderZipEntries(const QString &Dir, const QString &ZipName);
    void VerifySingleZip(const QString &Dir, const QString &ZipName, const QString &RefBase);
    // 3 the archive is missing; 1 it can be read (not encrypted, or a
    // password known); otherwise the answer of the password prompt.
    int CheckZipPassword(const QString &Dir, const QString &ZipName);

private:
    // Outcomes of an item besides an error word.
    static constexpr int OutcomeNotFound = -1;
    static constexpr int OutcomeSkipped = -2;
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
    // Compares one archive entry with Ref: 0 or the error word.
    int CompareEntry(TZipRead &Zip, const TPkHeader &Header, const QString &Ref, bool Encrypted,
                     const QString &Path, QString &ErrMsg);
    // The walk of one backup file of separate files.
    void VerifyLocalFile(const QString &Folder, const QString &RefDir, const QString &RelDir, const QString &Name);
    // Counters, log lines and progress of one item's outcome.
    void RecordOutcome(int Layout, int Outcome, const QString &RelName, const QString &Path, const QString &Ref,
                       qint64 Size, bool Compressed, bool Encrypted, const QString &ErrMsg);
    // An item that could not be read at all (an archive, a folder, a name).
    void RecordUnreadable(const QString &Message, const QString &Detail);
    void ShowCounters();
    QString VerifiedText() const;

    TRunMail FMail;
    TAgeFilter FAge;
    TSecCopyMasks FMasks;
    TTextFilter FFilter; // security-copy files left out
    QByteArray FCryptPwd;
    int FKeyMode = 0;
    std::shared_ptr<TEncryption> FDecryption;
    int FTotalFiles = 0;
    TDateTime FStartTime = 0;
    int FSelAction = 0;
    TInteraction FIaMode = iaPrompt;
    bool FMailError = true;
};

// The program's entry for a batch verify: runs the verify task file tn
// with a task object and run of its own. The exit state is set.
TBuResult RunVerifyTask(const QString &tn, int PMode, int WtDel, TInteraction IaMode, int SelAction,
                        const TVerifyRunSeams &Seams = {});
