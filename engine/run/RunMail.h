// The notification mail of a run (backup, restore, verify, cleanup): the
// report collected during the run in the body of the program's one mailer,
// and at the end the decision whether to send it, to whom, with which
// subject, sender, headers and attachments (the log as text, as zip, as AES
// zip, further files), the transfer shown in the status window, and the
// outcome written into the task log.
//
// Runs on the thread of the run; only one run reports at a time.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/MailData.h"
#include "net/Mailer.h"

#include <QString>

#include <cstdint>

class TTaskLog;

// The mailer the runs report through (content type UTF-8), made at first use.
TmMailer &ProgramMailer();

// The recipient list of a run: Recipients cut at every ","; empty entries
// and entries beginning with "*" skipped; an entry beginning with "#" taken
// without it only after a run with errors; "%username%" (any case) replaced
// by UserName; the rest joined with ",".
QString BuildRecipientList(const QString &Recipients, bool Error, const QString &UserName);

// What the subject placeholders stand for.
struct TMailSubjectValues
{
    QString TaskFile;  // path of the task file
    TDateTime Start = 0;
    TDateTime End = 0;
    QString Status;
    QString UserName;
    QString ComputerName;
};

// "Voskara: " + DefaultText + the start time when Pattern is empty;
// otherwise Pattern with "%taskname%", "%username%", "%computername%",
// "%start%", "%end%", "%duration%", "%status%" and "%computer%" replaced in
// this order, in any case, every occurrence.
QString MailSubject(const QString &Pattern, const QString &DefaultText, const TMailSubjectValues &Values);

// The sender: "Voskara" with the address Sender when it holds "@",
// otherwise the name Sender with the address ReplyTo.
TMailAddress MailSender(const QString &Sender, const QString &ReplyTo);

class TRunMail
{
public:
    TRunMail(TTaskLog &ALog, TmMailer &AMailer);
    explicit TRunMail(TTaskLog &ALog) : TRunMail(ALog, ProgramMailer()) {}

    // Title of the status window while the mail is sent.
    QString Caption;

    // Starts the report: the program line (+ " - " + Action) and the start
    // line with AText. Nothing with mmNone. Like every line of the report,
    // outside text in them is shown as one line (ShownText).
    void InitMail(TMailMode mm, TDateTime dt, const QString &Action, const QString &AText);
    // One line of the report. Nothing with mmNone.
    void AddToMail(TMailMode mm, const QString &AText);
    // Closes the mail copy of the log, and sends the report when mm asks
    // for it (mmAlways, or mmError with Error): ATime and ETime the run's
    // start and end, ATask the task file, ASubj the default subject text,
    // AText a last body line, AStat the status text alone (no "Status: "
    // head or indent of the log's line) for "%status%". The outcome
    // goes into the log; a failed delivery is shown in a message box only
    // when IaMode prompts. Raises only for a failure of the zip writer other
    // than EZipError.
    void SendMail(TMailMode mm, const TMailData &AMailData, TDateTime ATime, TDateTime ETime, const QString &ATask,
                  const QString &ASubj, const QString &AText, const QString &AStat, bool Error,
                  TInteraction IaMode);
    void SendMail(TMailMode mm, const TMailData &AMailData, TDateTime ATime, TDateTime ETime, const QString &ATask,
                  const QString &ASubj, const QString &AText, const QString &AStat, bool Error, bool Prompt);

    // The mailer's progress while it sends (only wmWrite counts).
    void MailStart(TWorkMode AWorkMode, std::int64_t AWorkCountMax);
    void MailProgress(TWorkMode AWorkMode, std::int64_t AWorkCount);
    void MailEnd(TWorkMode AWorkMode);
    std::int64_t MSize = 0; // size of the message being sent

private:
    // Writes the zip of the log copy beside it as ZipName; false (with a
    // log line) when the zip writer failed.
    bool ZipLogCopy(const TMailData &AMailData, QString &ZipName);

    TTaskLog &FLog;
    TmMailer &FMailer;
};
