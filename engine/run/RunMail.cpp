/*
 * Collects a run's report line by line in the body of a shared mailer, then fills in the rest of
 * that mailer, sends the message and logs how the delivery went. InitMail empties the body, so it
 * has to come before the AddToMail calls, and SendMail comes last. The free functions work out
 * recipients, subject and sender from their arguments alone. Because the mailer outlives a run,
 * SendMail sets or clears the fields it uses each time, so that nothing is carried over from an
 * earlier mail. While Send works, the mailer calls back into MailStart, MailProgress and MailEnd,
 * which move the status window.
 */
#include "engine/run/RunMail.h"

#include "core/text/DateTimeFormat.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/settings/LogMode.h"
#include "core/seams/MsgDialogs.h"
#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/sys/RunFolders.h"
#include "core/seams/StatusSink.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/transfer/Zip.h"
#include "core/transfer/ZipWrite.h"
#include "engine/task/TaskLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString MailProgramName = QStringLiteral("Voskara");

// Lets the status window repaint while the send holds the thread. Other pending events are handled
// here too, so their handlers can run in the middle of a send.
void ProcessEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// Quiet and Prompting are separate tests: a mode listed in neither shows the status window but no
// message box.
bool Quiet(TInteraction IaMode)
{
    return IaMode == iaQuiet || IaMode == iaQuietError;
}

bool Prompting(TInteraction IaMode)
{
    return IaMode == iaPrompt || IaMode == iaErrorPrompt;
}

// Decides both on the mail itself and on attaching the log. With mm = mmAlways and LogMode =
// mmError, a run without errors sends its mail without the log.
bool Wanted(TMailMode Mode, bool Error)
{
    return Mode == mmAlways || (Mode == mmError && Error);
}

} // namespace

TmMailer &ProgramMailer()
{
    // Built once by the lambda and never deleted, so references to it stay valid until the program
    // ends.
    static TmMailer *mailer = [] {
        auto *m = new TmMailer;
        m->ContentType = ctUtf8;
        return m;
    }();
    return *mailer;
}

// "ann,#bob,*eve" gives "ann" after a run without errors and "ann,bob" after one with errors.
// Entries are not trimmed, so a marker counts only as the very first character.
QString BuildRecipientList(const QString &Recipients, bool Error, const QString &UserName)
{
    QStringList list;
    for (QString entry : Recipients.split(QLatin1Char(','))) {
        if (entry.isEmpty() || entry.startsWith(QLatin1Char('*')))
            continue;
        if (entry.startsWith(QLatin1Char('#'))) {
            if (!Error)
                continue;
            entry.remove(0, 1);
        }
        entry.replace(QStringLiteral("%username%"), UserName, Qt::CaseInsensitive);
        list << entry;
    }
    return list.join(QLatin1Char(','));
}

QString MailSubject(const QString &Pattern, const QString &DefaultText, const TMailSubjectValues &Values)
{
    // Nothing is put between DefaultText and the time, so the text must bring its own trailing
    // blank.
    if (Pattern.isEmpty())
        return MailProgramName + QStringLiteral(": ") + DefaultText + LogDateTimeText(Values.Start);
    const QString stamp = QStringLiteral("yyyy-mm-dd hh:nn");
    // The values go in one after another, so a placeholder inside an inserted value is still
    // replaced if its row comes later. "%computer%" cannot match inside "%computername%", because
    // its closing percent sign is part of the search text. A duration of 0.0625 days shows as
    // "1:30:00".
    const std::pair<const char *, QString> table[] = {
        {"%taskname%", QFileInfo(Values.TaskFile).completeBaseName()},
        {"%username%", Values.UserName},
        {"%computername%", Values.ComputerName},
        {"%start%", FormatDateTime(stamp, Values.Start)},
        {"%end%", FormatDateTime(stamp, Values.End)},
        {"%duration%", FormatDateTime(QStringLiteral("h:nn:ss"), Values.End - Values.Start)},
        {"%status%", Values.Status},
        {"%computer%", Values.ComputerName},
    };
    QString subject = Pattern;
    for (const auto &[name, value] : table)
        subject.replace(QLatin1String(name), value, Qt::CaseInsensitive);
    return subject;
}

// Only the address part of the parsed text is used: a display name written in Sender beside its
// address gives way to the program name.
TMailAddress MailSender(const QString &Sender, const QString &ReplyTo)
{
    if (Sender.contains(QLatin1Char('@'))) {
        TMailAddress a;
        ParseMailAddress(Sender, a);
        return {MailProgramName, a.Address};
    }
    TMailAddress a;
    ParseMailAddress(ReplyTo, a);
    return {Sender, a.Address};
}

// Holds references only, so the log and the mailer must outlive this object.
TRunMail::TRunMail(TTaskLog &ALog, TmMailer &AMailer) : FLog(ALog), FMailer(AMailer) {}

// Under mmError the lines are collected as well, since errors are known only at the end of the
// run. Pass the same mm to AddToMail and SendMail; with mmNone the body is not even cleared.
void TRunMail::InitMail(TMailMode mm, TDateTime dt, const QString &Action, const QString &AText)
{
    if (mm == mmNone)
        return;
    FMailer.ClearBody();
    QString first = GetProgVersionText(4);
    if (!Action.isEmpty())
        first += QStringLiteral(" - ") + ShownText(Action);
    FMailer.AddToBody(first);
    FMailer.AddToBody(LogStartPrefix + Tr("Start: ") + LogDateTimeText(dt) + QStringLiteral(" - ") + ShownText(AText));
}

void TRunMail::AddToMail(TMailMode mm, const QString &AText)
{
    if (mm != mmNone)
        FMailer.AddToBody(ShownText(AText));
}

bool TRunMail::ZipLogCopy(const TMailData &AMailData, QString &ZipName)
{
    const QString log = FLog.TempLogName;
    // Set before anything can fail, so the caller knows the name and can delete a partly written
    // zip too.
    ZipName = RemoveExtension(log) + QStringLiteral(".zip");
    try {
        TZipWrite zip(ZipName, GetParentDir(log),
                      AMailData.ZipMode == zmEncrypt ? AMailData.CryptKey : QByteArray(), 0,
                      TZip::DefaultBufferSize);
        zip.SetTempDir(GetRunTempDir());
        zip.AddFile(log, true);
        // A zip is readable only with its central directory, which has to follow the last entry.
        zip.WriteDirectory();
        return true;
    } catch (const EZipError &e) {
        FLog.WriteToLog(llShort, LogErrorPrefix
                                     + SafeFormat(Tr("Error creating zip compressed log file as mail attachment (%s)"),
                                                  {e.SysErrorMsg()}));
    }
    return false;
}

void TRunMail::SendMail(TMailMode mm, const TMailData &AMailData, TDateTime ATime, TDateTime ETime,
                        const QString &ATask, const QString &ASubj, const QString &AText, const QString &AStat,
                        bool Error, TInteraction IaMode)
{
    // Comes before the mode test, so the copy is closed even when no mail goes out.
    FLog.CloseTempCopy();
    if (!Wanted(mm, Error))
        return;
    // The log goes along only when its copy was written.
    const bool attachLog = Wanted(AMailData.LogMode, Error) && !FLog.TempLogName.isEmpty()
                           && QFileInfo::exists(FLog.TempLogName);
    if (FLog.CurrentLogMode() == llVerbose) {
        // The mode number is the value of mm, plus 4 after a run with errors: 1 is logged as 5.
        QString line = SafeFormat(Tr("Preparing mail delivery (Mode: %u - SMTP: %s:%u - Security: %s)"),
                                  {unsigned(mm) + (Error ? 4u : 0u), AMailData.SMTP, unsigned(AMailData.Port),
                                   GetSecureModeText(AMailData.SecureMode)});
        if (attachLog) {
            line += QLatin1Char(' ') + Tr("with attached log");
            if (AMailData.ZipMode != zmNo)
                line += QStringLiteral(" (") + Tr("zip") + QLatin1Char(')');
        }
        FLog.WriteToLog(llVerbose, LogStartPrefix + line);
    }
    // The callbacks capture this object, so they are set anew for each send; the mailer may still
    // hold those of an earlier TRunMail.
    FMailer.OnBeginSend = [this](TWorkMode Mode, std::int64_t Size) { MailStart(Mode, Size); };
    FMailer.OnSending = [this](TWorkMode Mode, std::int64_t Count) { MailProgress(Mode, Count); };
    FMailer.OnEndSend = [this](TWorkMode Mode) { MailEnd(Mode); };
    // One refused address does not stop delivery to the others, which is why success is judged
    // below by the error list as well.
    FMailer.ContinueOnFailedRecipient = true;

    const TPlaceholderEnvironment &env = GetPlaceholderEnvironment();
    const QString recipients = BuildRecipientList(AMailData.Recipients, Error, env.UserName());
    // Happens, for example, when a run without errors has only "#" entries. Leaving here comes
    // before the status window opens, so there is nothing to close.
    if (recipients.isEmpty()) {
        FLog.WriteToLog(llShort,
                        LogErrorPrefix + Tr("No recipients specified to receive a mail after backup without errors"));
        return;
    }

    TStatusSink *status = GetStatusSink();
    if (!Quiet(IaMode)) {
        status->ShowStatus(QPoint(-1, -1), Caption, Tr("Sending mail"), false, -1);
        ProcessEvents();
    }
    // The values are matched by position and must keep the field order of TMailSubjectValues;
    // swapped times or strings would still compile.
    FMailer.Subject = MailSubject(AMailData.Subject, ASubj,
                                  {ATask, ATime, ETime, AStat, env.UserName(), env.ComputerName()});
    if (!AText.isEmpty())
        FMailer.AddToBody(AText);
    FMailer.Recipients = recipients.split(QLatin1Char(','));
    FMailer.CCList.clear();
    FMailer.BCCList.clear();
    FMailer.Host = AMailData.SMTP;
    FMailer.Port = AMailData.Port;
    FMailer.UserId = AMailData.Username;
    FMailer.Password = AMailData.Password;
    FMailer.SecureTransfer = AMailData.SecureMode;
    FMailer.HeloName = MailProgramName;
    // The mailer is shared by all runs: a clean run must not inherit the
    // priority of a failed one.
    FMailer.Priority = Error ? mpHigh : mpNormal;
    FMailer.Logname = GetLogDir() + QStringLiteral("VxSmtp.log");
    FMailer.WriteLogFile = ProgSettings.OtherSettings.SMTPLog;
    FMailer.From = MailSender(AMailData.Sender, AMailData.ReplyTo);

    // Without this, files attached to an earlier mail would go out again.
    FMailer.AttachedFiles.clear();
    QString zipName;
    if (attachLog) {
        if (AMailData.ZipMode == zmNo) {
            // The part after "|" passes the type along with the path.
            FMailer.AttachedFiles << FLog.TempLogName + QStringLiteral("|text/plain; charset=utf-8");
        } else {
            // A zip the writer gave up on is never sent.
            if (ZipLogCopy(AMailData, zipName) && QFileInfo::exists(zipName))
                FMailer.AttachedFiles << zipName + QStringLiteral("|zip");
        }
    }
    if (!AMailData.Attachments.isEmpty()) {
        for (const QString &file : SplitAttachmentText(AMailData.Attachments)) {
            // A folder counts as not found too. A missing file is only logged, and the mail still
            // goes out without it.
            if (QFileInfo(file).isFile())
                FMailer.AttachedFiles << file;
            else
                FLog.WriteToLog(llShort, LogErrorPrefix + SafeFormat(Tr("Attachment not found: %s"), {ShownText(file)}));
        }
    }

    FMailer.ClearExtraHeaders();
    FMailer.AddExtraHeader(QStringLiteral("User-Agent"), GetProgVersionText(3));
    // Takes the address worked out by MailSender, so From must be set before this.
    FMailer.AddExtraHeader(QStringLiteral("Sender"), FMailer.From.Address);
    FMailer.AddExtraHeader(QStringLiteral("Reply-To"), AMailData.ReplyTo);

    bool sent = false;
    try {
        sent = FMailer.Send();
    } catch (...) {
        // Any exception counts as a failed delivery, so the window is still closed, the failure
        // logged and the zip removed.
        sent = false;
    }
    if (!Quiet(IaMode))
        status->Close();

    // STARTTLS was asked for but the server offered none: the mail went
    // in the clear, and the log says so. (A failed handshake is a failed
    // delivery, never a plain one.)
    if (AMailData.SecureMode == stExplicit && FMailer.Connected() && !FMailer.TlsTried())
        FLog.WriteToLog(llShort, LogErrorPrefix
                                     + SafeFormat(Tr("Requested secure connection is not available%son connection "
                                                     "with \"%s\"!"),
                                                  {QStringLiteral(" "), AMailData.SMTP}));
    // Both tests are needed: a send that reports success but lists a refused recipient is logged
    // as an error.
    if (sent && FMailer.ErrorList().isEmpty()) {
        FLog.WriteToLog(llShort,
                        LogStartPrefix + SafeFormat(Tr("Mail notifications were sent to: %s"), {recipients}));
    } else {
        const QString text =
            SafeFormat(Tr("Error during mail delivery (SMTP: %s:%u)"), {FMailer.Host, unsigned(FMailer.Port)});
        FLog.WriteToLog(llShort, LogErrorPrefix + text);
        if (FLog.CurrentLogMode() == llVerbose) {
            for (const TSendError &e : FMailer.ErrorList()) {
                const QString msg = e.ErrType == seFailedRecipient
                                        ? SafeFormat(Tr("Could not deliver mail to %s!"), {e.ErrMsg})
                                        : e.ErrMsg;
                FLog.WriteToLog(llShort, QStringLiteral("      - ") + msg);
            }
        }
        if (Prompting(IaMode))
            ShowErrorMessage(text);
    }
    // Switched off again because the mailer lives on, and a later send that does not set this
    // itself would be logged too.
    FMailer.WriteLogFile = false;
    if (!zipName.isEmpty())
        QFile::remove(zipName);
}

// Reaches only iaPrompt and iaQuiet; the other modes need the overload taking TInteraction.
void TRunMail::SendMail(TMailMode mm, const TMailData &AMailData, TDateTime ATime, TDateTime ETime,
                        const QString &ATask, const QString &ASubj, const QString &AText, const QString &AStat,
                        bool Error, bool Prompt)
{
    SendMail(mm, AMailData, ATime, ETime, ATask, ASubj, AText, AStat, Error, Prompt ? iaPrompt : iaQuiet);
}

// Keeps the total that MailProgress divides by; it must arrive before the first progress call.
void TRunMail::MailStart(TWorkMode AWorkMode, std::int64_t AWorkCountMax)
{
    if (AWorkMode == wmWrite)
        MSize = AWorkCountMax;
}

// A total of 0 or less is skipped, which avoids dividing by zero. With MSize 1200, a count of 300
// shows 25 percent, and 1300 would round to 108 and is held at 100.
void TRunMail::MailProgress(TWorkMode AWorkMode, std::int64_t AWorkCount)
{
    TStatusSink *status = GetStatusSink();
    if (AWorkMode != wmWrite || !status->Visible() || MSize <= 0)
        return;
    const double percent = std::round(100.0 * double(AWorkCount) / double(MSize));
    status->SetProgress(int(std::clamp(percent, 0.0, 100.0)));
    ProcessEvents();
}

// Fills the bar even when the last progress call stopped short or the total was unknown.
void TRunMail::MailEnd(TWorkMode AWorkMode)
{
    TStatusSink *status = GetStatusSink();
    if (AWorkMode != wmWrite || !status->Visible())
        return;
    status->SetProgress(100);
    ProcessEvents();
}
