#include "engine/task/TaskLog.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/fs/FileUtils.h"
#include "core/sys/InitProg.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/fs/LogFiles.h"
#include "core/sys/RunFolders.h"
#include "core/seams/StatusSink.h"
#include "core/sys/SystemInfo.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/fs/XlFileUtils.h"
#include "platform/EventLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

const QByteArray Utf8Mark("\xEF\xBB\xBF");
const QByteArray LineEnd("\r\n");

// Event of a log that cannot be opened in an unattended run.
constexpr std::uint32_t LogOpenErrorEvent = 0xC000000D;

// The error log is tried twice, this far apart.
constexpr int ErrorLogAttempts = 2;
constexpr int ErrorLogRetryMs = 2000;

// Date and time in the user's locale, with seconds.
QString LocaleDateTimeText(const QDateTime &Value)
{
    const QLocale locale = QLocale();
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (!timeFormat.contains(QLatin1Char('s')))
        timeFormat.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    return locale.toString(Value.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(Value.time(), timeFormat);
}

// Line with the time stamp of verbose logs: at most 4 leading blanks give
// way to it.
QString TimeStamped(const QString &Line)
{
    qsizetype blanks = 0;
    while (blanks < 4 && blanks < Line.size() && Line.at(blanks) == QLatin1Char(' '))
        ++blanks;
    return QStringLiteral("  ") + QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"))
        + QStringLiteral(": ") + Line.mid(blanks);
}

// The folder of this process's temporary log copies, below TempDir or, when
// that cannot be used, below DefTempDir; "" when neither can.
QString TempCopyFolder()
{
    const QString sub = QStringLiteral("VxLog-") + QString::number(QCoreApplication::applicationPid());
    for (const QString &base : {TempDir, DefTempDir}) {
        if (base.isEmpty() || !ForceDirectories(base))
            continue;
        const QString dir = JoinPath(base, sub);
        const QByteArray native = NameToBytes(dir);
        if (::mkdir(native.constData(), 0700) == 0)
            return dir;
        // A folder left by an earlier run of the same number is used only
        // when it is this user's own and private (a shared temporary folder
        // may hold one that somebody else made).
        struct stat st;
        if (errno == EEXIST && ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)
            && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
            return dir;
    }
    return QString();
}

} // namespace

// One open log file: appended to, with an exclusive advisory lock that other
// runs respect.
class TLogFile
{
public:
    ~TLogFile() { Close(); }

    // Opens FileName for appending (Create: creating it, with the UTF-8 mark
    // when it is empty). 0, ERROR_SHARING_VIOLATION when another run holds
    // the file, or the system error code.
    int Open(const QString &FileName, bool Create)
    {
        Close();
        std::uint32_t error = 0;
        const int fd = OpenLogNoLink(FileName, Create, error);
        if (fd < 0)
            return int(error);
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            return int(ErrnoToSystemError(err, FileName));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            return err == EWOULDBLOCK ? int(ERROR_SHARING_VIOLATION) : int(ErrnoToSystemError(err, FileName));
        }
        if (!FFile.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return int(ERROR_OPEN_FAILED);
        }
        if (st.st_size == 0 && FFile.write(Utf8Mark) != Utf8Mark.size()) {
            Close();
            return int(ERROR_WRITE_FAULT);
        }
        return 0;
    }

    bool IsOpen() const { return FFile.isOpen(); }

    // A write error does not stop the run: the first is kept (Failure) for
    // the run to report. Every text the log gets is one line (the program
    // makes its own multi-line texts single first), so a control character
    // here is always part of a name or other outside text: written escaped,
    // it can add no line, and the log stays UTF-8.
    void WriteLine(const QString &Line)
    {
        if (!FFile.isOpen())
            return;
        const QByteArray bytes = ShownText(Line).toUtf8() + LineEnd;
        if (FFile.write(bytes) != bytes.size())
            NoteFailure();
    }

    void Flush()
    {
        if (FFile.isOpen() && !FFile.flush())
            NoteFailure();
    }

    std::int64_t Size() const
    {
        struct stat st;
        return FFile.isOpen() && ::fstat(FFile.handle(), &st) == 0 ? std::int64_t(st.st_size) : 0;
    }

    void Close()
    {
        if (!FFile.isOpen())
            return;
        if (!FFile.flush())
            NoteFailure();
        FFile.close(); // the lock goes with the descriptor
    }

    // The system's text of the first write that failed; "" when none did.
    QString Failure() const { return FFailure; }

private:
    void NoteFailure()
    {
        if (FFailure.isEmpty())
            FFailure = FFile.errorString().isEmpty() ? Tr("Could not write to file") : FFile.errorString();
    }

    QFile FFile;
    QString FFailure;
};

TTaskLog::TTaskLog() = default;

TTaskLog::~TTaskLog() = default;

bool TTaskLog::PassesFilter(int Act, int Mode)
{
    if ((Act & 3) >= (Mode & 3))
        return true;
    return (Act & 4) != 0 && (Act & 3) == 1 && (Mode & 4) != 0;
}

int TTaskLog::OpenLogFile(int APm, const QString &ALogName, bool MailLog)
{
    int mode = APm;
    bool deleteLog = (APm & 0x100) != 0;
    if (CmdProtMode >= 0) {
        mode = CmdProtMode % 10;
        deleteLog = CmdProtMode > 10;
    }
    FPrintAfterRun = (APm & 0x40) != 0;
    ActMode = mode & 7;
    ErrorSummary = (mode & 0x80) != 0;
    const bool wantCopy = MailLog || (mode & 0x40) != 0;
    TempMode = wantCopy ? ((mode & 7) != 0 ? mode & 7 : 1) : 0;
    FReleased = false;
    fProt.reset();
    fMail.reset();
    FTempMade = false;
    FWriteError.clear();

    int result = 0;
    if (ActMode > 0) {
        QString name = ALogName;
        if (name.isEmpty())
            name = DefLogName;
        else if (!IsAbsolutePath(name))
            name = JoinPath(GetLogDir(), name);
        result = name.isEmpty() ? int(ERROR_INVALID_NAME) : OpenLog(name, deleteLog);
        if (result != 0) {
            fProt.reset();
            ActMode = 0;
            // Not a line of it is written.
            FWriteError = SafeFormat(Tr("Error writing \"%s\": %s"), {name.isEmpty() ? QString() : LastLogFile,
                                                                        GetSystemErrorText(std::uint32_t(result))});
        }
    }

    TempProt = false;
    TempLogName.clear();
    LogHeader.clear();
    if (result == 0 && wantCopy)
        result = OpenTempCopy();

    FErrorList = QStringList();
    FListShown = false;
    return result;
}

int TTaskLog::OpenLog(const QString &FileName, bool Delete)
{
    ForceDirectories(GetParentDir(FileName));
    auto file = std::make_unique<TLogFile>();

    // A log held by another run, or one that cannot be written, passes the
    // run on to the next fallback name.
    const QString base = RemoveExtension(FileName);
    QString name = FileName;
    // Whatever stands at the name (a link, even a dangling one, a FIFO, a
    // folder) and cannot be opened as a log makes the run take the next one.
    const auto taken = [](const QString &Name) {
        struct stat st;
        return ::lstat(NameToBytes(Name).constData(), &st) == 0;
    };
    for (int n = 1; taken(name) && file->Open(name, false) != 0; ++n)
        name = base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".log");
    LastLogFile = name;

    QString rotated;
    if (file->IsOpen()) {
        const TVxLogSettings &ls = ProgSettings.LogSettings;
        const std::int64_t limit = std::int64_t(ls.LogSize) * (ls.DecimalSizes ? 1000 : 1024);
        if (ls.LogSize > 0 && file->Size() > limit) {
            const QString dated =
                InsertSuffix(name, QLatin1Char(' ') + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
            // The name may exist already (a second rotation the same day):
            // the log then stays as it is.
            if (XlMoveFile(name, dated) == 0) {
                rotated = dated;
                file->Close();
            }
        }
    }
    if (Delete) {
        file->Close();
        if (int rc = XlDeleteFileIfExists(name, false))
            return rc;
    }
    if (!file->IsOpen()) {
        if (int rc = file->Open(name, true))
            return rc;
    }
    if (!rotated.isEmpty()) {
        file->WriteLine(SafeFormat(Tr("Continuation of \"%s\""), {rotated}));
        file->WriteLine(QString());
    }
    fProt = std::move(file);
    return 0;
}

int TTaskLog::OpenTempCopy()
{
    const QString dir = TempCopyFolder();
    if (dir.isEmpty())
        return int(ERROR_PATH_NOT_FOUND);
    TempLogName = JoinPath(dir, ProgSettings.LogSettings.MailLogPrefix + QLatin1Char(' ')
                                    + QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd HH-mm-ss"))
                                    + QStringLiteral(".log"));
    auto file = std::make_unique<TLogFile>();
    const int rc = file->Open(TempLogName, true);
    TempProt = rc == 0;
    FTempMade = TempProt;
    if (TempProt)
        fMail = std::move(file);
    return rc;
}

void TTaskLog::CheckLogError(int ErrorCode, bool Prompt)
{
    if (ErrorCode <= 0)
        return;
    if (Prompt) {
        ShowErrorMessage(Tr("Error opening log file!") + QStringLiteral("\r\n")
                         + GetSystemErrorText(std::uint32_t(ErrorCode)) + QStringLiteral("\r\n") + LastLogFile);
    } else if (EventLogAvailable) {
        WriteEventLog(VoskaraEventSource, EVENTLOG_ERROR_TYPE, 0, LogOpenErrorEvent, {});
    }
}

void TTaskLog::InitLog(const QString &Action)
{
    LogTime = false;
    QString product = ProgramInfo.InternalName;
    if (product.isEmpty())
        product = ProgramName;
    LogHeader = product + (IsWin64Process ? QStringLiteral(" - 64-bit") : QStringLiteral(" - 32-bit"))
        + QStringLiteral(" (") + GetProgramVersionText(4, QStringLiteral("0.0.0.0")) + QStringLiteral(") [")
        + SafeFormat(QStringLiteral("%.2x"), {ActMode}) + QStringLiteral("] - ") + Action;
    WriteToLog(llShort, LogHeader);
    WriteToLog(llLong, QStringLiteral("  ") + Tr("Operating system: ") + GetWindowsVersionText());
}

QString LogDateTimeText(TDateTime dt)
{
    const QDateTime parts = DateTimeToQDateTime(dt);
    return LocaleDateTimeText(QDateTime(parts.date(), parts.time()));
}

void TTaskLog::BeginLog(TDateTime dt, const QString &Desc)
{
    LogBegin = LogStartPrefix + Tr("Start: ") + LogDateTimeText(dt) + QStringLiteral(" - ") + Desc;
    WriteToLog(llShort, LogBegin);
}

bool TTaskLog::WillLog(int Mode) const
{
    return (fProt && fProt->IsOpen() && PassesFilter(ActMode, Mode))
           || (TempProt && fMail && PassesFilter(TempMode, Mode));
}

void TTaskLog::WriteToLog(int Mode, const QString &AMsg)
{
    if (!WillLog(Mode))
        return;
    const QString line = GetLogLevel(ActMode) == llVerbose && LogTime && !AMsg.isEmpty() ? TimeStamped(AMsg) : AMsg;
    if (fProt && fProt->IsOpen() && PassesFilter(ActMode, Mode)) {
        fProt->WriteLine(line);
        if (GetLogLevel(ActMode) == llVerbose)
            fProt->Flush();
    }
    if (TempProt && fMail && PassesFilter(TempMode, Mode)) {
        fMail->WriteLine(line);
        if (GetLogLevel(TempMode) == llVerbose)
            fMail->Flush();
    }
}

void TTaskLog::WriteToLog(const QString &AMsg)
{
    WriteToLog(llShort, AMsg);
}

void TTaskLog::WriteToLog()
{
    WriteToLog(llShort, QString());
}

void TTaskLog::WriteErrorToLog(int Mode, const QString &GMsg, const QString &AMsg, const QString &EMsg1,
                               const QString &EMsg2)
{
    const int level = GetLogLevel(ActMode);
    QString line;
    if (level >= llLong && level >= GetLogLevel(Mode) && ErrorSummary && FErrorList) {
        const int n = int(FErrorList->size()) + 1;
        const QString entry = QLatin1Char('(') + QString::number(n) + QLatin1Char(')')
            + (GMsg.isEmpty() ? QString() : QLatin1Char(' ') + GMsg) + QStringLiteral(": ") + AMsg;
        FErrorList->append(entry);
        if (LogShowsErrorList()) {
            if (!FListShown) {
                ShowStatusList(spCenter, LogListTitle(), Tr("Summary of errors:"));
                FListShown = true;
            }
            AddStatusListLine(QLatin1Char('(') + QString::number(n) + QStringLiteral(") ") + AMsg);
        }
        line = LogErrorPrefix + entry;
    } else {
        line = LogErrorPrefix + AMsg;
    }
    WriteToLog(Mode, line);
    if (level >= llLong || (ActMode & LogWarnings) != 0) {
        for (const QString &detail : {EMsg1, EMsg2}) {
            if (!detail.isEmpty())
                WriteToLog(Mode, LogDetailPrefix + detail);
        }
    }
}

void TTaskLog::WriteErrorToLog(const QString &GMsg, const QString &AMsg, const QString &EMsg1,
                               const QString &EMsg2)
{
    WriteErrorToLog(llShort, GMsg, AMsg, EMsg1, EMsg2);
}

void TTaskLog::WriteErrorToLog(int Mode, const QString &GMsg, const QString &AMsg, int ErrCode)
{
    WriteErrorToLog(Mode, GMsg, AMsg, ErrCode != 0 ? FormatSystemError(std::uint32_t(ErrCode)) : QString(),
                    QString());
}

void TTaskLog::WriteErrorToLog(const QString &GMsg, const QString &AMsg, int ErrCode)
{
    WriteErrorToLog(llShort, GMsg, AMsg, ErrCode);
}

void TTaskLog::WriteErrorToLog(int Mode, const QString &GMsg, const QString &AMsg)
{
    WriteErrorToLog(Mode, GMsg, AMsg, QString(), QString());
}

void TTaskLog::WriteErrorToLog(const QString &GMsg, const QString &AMsg)
{
    WriteErrorToLog(llShort, GMsg, AMsg, QString(), QString());
}

void TTaskLog::WriteErrorSummary()
{
    LogTime = false;
    if (!ErrorSummary || !FErrorList || FErrorList->isEmpty())
        return;
    WriteToLog(llLong, LogErrorPrefix + Tr("Summary of errors:"));
    const qsizetype shown = qMin<qsizetype>(FErrorList->size(), MaxSummaryErrors);
    for (qsizetype i = 0; i < shown; ++i)
        WriteToLog(llLong, LogSummaryPrefix + FErrorList->at(i));
    if (FErrorList->size() > shown)
        WriteToLog(llLong, LogSummaryPrefix + SafeFormat(Tr("%u more errors"), {unsigned(FErrorList->size() - shown)}));
}

void TTaskLog::FlushLogFile(int Mode)
{
    if (GetLogLevel(ActMode) >= Mode && GetLogLevel(ActMode) > llOff && fProt)
        fProt->Flush();
    if (TempProt && fMail)
        fMail->Flush();
}

void TTaskLog::ReleaseLogFile(int Mode)
{
    if ((ActMode & 3) >= Mode && fProt && fProt->IsOpen()) {
        fProt->Close();
        NoteWriteError();
        FReleased = true;
    }
}

void TTaskLog::ReopenLogFile(int Mode)
{
    if (!FReleased || (ActMode & 3) < Mode || !fProt)
        return;
    FReleased = false;
    // A failure leaves the log closed: its lines are dropped like any other
    // write error.
    fProt->Open(LastLogFile, true);
}

void TTaskLog::NoteWriteError()
{
    if (FWriteError.isEmpty() && fProt && !fProt->Failure().isEmpty())
        FWriteError = SafeFormat(Tr("Error writing \"%s\": %s"), {LastLogFile, fProt->Failure()});
}

void TTaskLog::ReportWriteError()
{
    if (FWriteError.isEmpty())
        return;
    // The log is the run's record: a run without it has not passed, and
    // only standard error is left to say so.
    qWarning().noquote() << ShownText(FWriteError);
    if (TaskErrorStatus == ecOK)
        TaskErrorStatus = ecErrors;
    if (ErrorLogText.isEmpty())
        ErrorLogText = FWriteError;
}

void TTaskLog::CloseTempCopy()
{
    fMail.reset();
    TempProt = false;
}

void TTaskLog::CloseLogFile(bool ErrorLog)
{
    if (fProt && fProt->IsOpen()) {
        fProt->WriteLine(QString());
        fProt->Close();
        NoteWriteError();
    }
    ReportWriteError();
    if (ErrorLog && TaskErrorStatus != ecOK && !IsPortable) {
        if (TaskErrorStatus != ecCanceled)
            ++ErrorCount;
        WriteErrorLogEntry();
    }
    ErrorLogText.clear();
    fProt.reset();
    FReleased = false;
    ActMode = 0;
    TempMode = 0;
    fMail.reset();
    if (FTempMade && FPrintAfterRun && PrintLog)
        PrintLog(TempLogName);
    FTempMade = false;
    TempProt = false;
    if (!TempLogName.isEmpty()) {
        QFile::remove(TempLogName);
        QDir().rmdir(GetParentDir(TempLogName)); // only when no other copy is left
    }
    FErrorList.reset();
    if (FListShown)
        CloseStatusList();
    FListShown = false;
}

void TTaskLog::WriteErrorLogEntry()
{
    const QString dir = GetLogDir();
    ForceDirectories(dir);
    TLogFile file;
    for (int attempt = 1; attempt <= ErrorLogAttempts; ++attempt) {
        if (file.Open(JoinPath(dir, ErrorLogName), true) == 0)
            break;
        if (attempt < ErrorLogAttempts)
            QThread::msleep(ErrorLogRetryMs);
    }
    if (!file.IsOpen())
        return;
    file.WriteLine(LogHeader);
    file.WriteLine(LogBegin);
    file.WriteLine(LogErrorPrefix + (ErrorLogText.isEmpty() ? GetTaskResultText(TaskErrorStatus) : ErrorLogText));
    file.WriteLine(QString());
    file.Close();
}
