// The task log: one UTF-8 text file (byte-order mark, CR LF) that every
// backup, restore, verify and cleanup run appends to, rotated by size, with a
// header, a start line, one line per action, indented error and detail
// lines and an optional error summary; a temporary copy of the same lines
// for the mail or the print-out after the run; and one short entry per
// failed run in the error log "VxErrors.log".
//
// The backup task object is a TTaskLog; the other runs use one of their own.
// A run holds an advisory lock on its open log: a log that another run holds
// counts as one that cannot be opened for writing, and the run goes on with
// the next fallback name "<base>-1.log", "<base>-2.log" ...
//
// Only the thread of the run writes to the log.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/LogMode.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Name of the error log in the log folder.
inline const QString ErrorLogName = QStringLiteral("VxErrors.log");

// Line prefixes of the log.
inline const QString LogErrorPrefix = QStringLiteral("  *** ");
inline const QString LogDetailPrefix = QStringLiteral("      -> ");
inline const QString LogSummaryPrefix = QStringLiteral("      => ");
inline const QString LogStartPrefix = QStringLiteral("  ==> ");
inline const QString LogProgramPrefix = QStringLiteral("  ### ");

// At most this many errors are listed in the summary.
constexpr int MaxSummaryErrors = 100;

class TLogFile;

// A date and time as the start and end lines show it (the user's locale,
// with seconds).
QString LogDateTimeText(TDateTime dt);

class TTaskLog
{
public:
    TTaskLog();
    virtual ~TTaskLog();

    TTaskLog(const TTaskLog &) = delete;
    TTaskLog &operator=(const TTaskLog &) = delete;

    // ---- State ----
    int ActMode = 0;        // level and warnings bit of the open log; 0 = no log
    int TempMode = 0;       // the same for the temporary copy (at least level 1)
    bool TempProt = false;  // the temporary copy is open
    QString TempLogName;    // path of the temporary copy
    QString LastLogFile;    // path of the log
    QString LogHeader;      // header line of the run
    QString LogBegin;       // start line of the run
    bool ErrorSummary = false;
    // Time stamps in front of lines at level verbose; the run sets it once
    // its header lines are written.
    bool LogTime = false;
    int CmdProtMode = -1;   // log mode of the command line; -1 none
    // The program runs portable (set by the main window): no error log.
    bool IsPortable = false;
    // What the error log says of this failed run; "" gives the text of its
    // result (TaskErrorStatus). Cleared when the log closes.
    QString ErrorLogText;
    // Prints a finished temporary copy (the print-out after the run). Unset:
    // nothing is printed.
    std::function<void(const QString &FileName)> PrintLog;

    // ---- Operations ----

    // Opens the log ALogName (empty: DefLogName; relative: in the log
    // folder) with the mode word APm, and the temporary copy when MailLog or
    // the print bit asks for it. 0, or the system error code of the first
    // step that failed; the run then goes on without a log (ActMode 0).
    int OpenLogFile(int APm, const QString &ALogName, bool MailLog);
    // Reports a failed open: a message with Prompt, else an event in the
    // system log. Nothing for codes <= 0.
    void CheckLogError(int ErrorCode, bool Prompt);
    // The header line (kept as LogHeader) and the system line.
    void InitLog(const QString &Action);
    // The start line (kept as LogBegin).
    void BeginLog(TDateTime dt, const QString &Desc);

    // One line of message mode Mode (level in bits 0-1, warning 0x04)
    // through the filter of the log and of the temporary copy.
    void WriteToLog(int Mode, const QString &AMsg);
    // True when a line of message mode Mode would reach the log or the
    // temporary copy: callers build costly lines only then.
    bool WillLog(int Mode) const;
    void WriteToLog(const QString &AMsg);
    void WriteToLog();

    // An error line ("  *** "), numbered and collected for the summary at
    // levels long and verbose, with up to two detail lines ("      -> ").
    // GMsg is the group (the file or folder concerned).
    void WriteErrorToLog(int Mode, const QString &GMsg, const QString &AMsg, const QString &EMsg1,
                         const QString &EMsg2);
    void WriteErrorToLog(const QString &GMsg, const QString &AMsg, const QString &EMsg1, const QString &EMsg2);
    // With the detail "System error: ..." when ErrCode is not 0.
    void WriteErrorToLog(int Mode, const QString &GMsg, const QString &AMsg, int ErrCode);
    void WriteErrorToLog(const QString &GMsg, const QString &AMsg, int ErrCode);
    void WriteErrorToLog(int Mode, const QString &GMsg, const QString &AMsg);
    void WriteErrorToLog(const QString &GMsg, const QString &AMsg);

    // The collected errors at level long (first MaxSummaryErrors, then the
    // count of the rest). Clears LogTime.
    void WriteErrorSummary();

    // Each acts when the level of the log is at least Mode. Release closes
    // the file (an external program may write to it), Reopen opens it again.
    void FlushLogFile(int Mode);
    void ReleaseLogFile(int Mode);
    void ReopenLogFile(int Mode);

    // Closes the temporary copy (before it is mailed); it is removed with
    // the log, and printed then when the task asks for the print-out.
    void CloseTempCopy();

    // Level of the open log: 0..3.
    int CurrentLogMode() const { return GetLogLevel(ActMode); }

    // Closes the log and the temporary copy (printed when the task asks for
    // the print-out, then deleted). A log that could not be written whole
    // (LogWriteError) is named on standard error and turns a run that
    // passed into one with errors (TaskErrorStatus 4). With ErrorLog, a run
    // whose error status is not 0 leaves its entry in the error log, and
    // every status but 5 (cancelled) counts in ErrorCount.
    void CloseLogFile(bool ErrorLog);

    // What went wrong writing the log of this run ("Error writing ..."), ""
    // when nothing did: a log that could not be opened at once, else known
    // once the log is closed (or released); kept until the next is opened.
    QString LogWriteError() const { return FWriteError; }

    // The errors collected so far; none when the log is closed.
    const std::optional<QStringList> &LogErrorList() const { return FErrorList; }

protected:
    // The run shows its errors in a live list as they are counted.
    virtual bool LogShowsErrorList() const { return false; }
    // Title of that list: the task's name.
    virtual QString LogListTitle() const { return QString(); }

private:
    // The line filter of the log (Act = ActMode) and the copy (TempMode).
    static bool PassesFilter(int Act, int Mode);
    int OpenLog(const QString &FileName, bool Delete);
    int OpenTempCopy();
    void WriteErrorLogEntry();
    void NoteWriteError();
    void ReportWriteError();

    std::unique_ptr<TLogFile> fProt;
    std::unique_ptr<TLogFile> fMail;
    bool FTempMade = false;       // a temporary copy was written this run
    std::optional<QStringList> FErrorList;
    bool FListShown = false;      // the live error list was opened
    bool FPrintAfterRun = false;  // print bit of the task's mode word
    bool FReleased = false;       // the log is closed for an external program
    QString FWriteError;          // LogWriteError
};
