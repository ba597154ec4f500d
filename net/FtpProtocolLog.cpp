/*
 * Appends FTP traffic to a text file, one stamped and marked line for each non-empty line of text.
 * Write holds FLock from the check of state and name until the file is closed again, and it masks
 * each line before that line joins the output. The setters take the same lock, so a new name or
 * state applies between two writes.
 */
#include "net/FtpProtocolLog.h"

#include "core/fs/LogFiles.h"
#include "core/text/FileErrors.h"

#include <QDateTime>
#include <QFile>

#include <unistd.h>


TFtpProtocolLog::TFtpProtocolLog(const QString &FileName) : FFileName(FileName) {}

QString TFtpProtocolLog::FileName() const
{
    QMutexLocker Lock(&FLock);
    return FFileName;
}

void TFtpProtocolLog::SetFileName(const QString &FileName)
{
    QMutexLocker Lock(&FLock);
    FFileName = FileName;
}

bool TFtpProtocolLog::Active() const
{
    QMutexLocker Lock(&FLock);
    return FActive;
}

void TFtpProtocolLog::SetActive(bool Active)
{
    QMutexLocker Lock(&FLock);
    FActive = Active;
}

QString TFtpProtocolLog::MaskSecrets(const QString &Line)
{
    const QString Trimmed = Line.trimmed();
    // The fifth character must be a blank or absent: "pass abc" is masked, "PASSIVE" is not.
    // Testing the size first keeps at(4) in range.
    if (Trimmed.startsWith(QStringLiteral("PASS"), Qt::CaseInsensitive)
        && (Trimmed.size() == 4 || Trimmed.at(4).isSpace()))
        return QStringLiteral("PASS ***");
    return Line;
}

void TFtpProtocolLog::Write(TKind Kind, const QString &Text)
{
    QMutexLocker Lock(&FLock);
    if (!FActive || FFileName.isEmpty())
        return;
    // Indexed by TKind, so the order must follow that enum: Sent gives "> ", Error "* ".
    static const char *const Marks[] = {"> ", "< ", "  ", "* "};
    const QByteArray Stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")).toUtf8();
    QByteArray Out;
    for (QString Line : Text.split('\n')) {
        if (Line.endsWith('\r'))
            Line.chop(1);
        if (Line.isEmpty())
            continue;
        // Any other CR would start a line of its own in an editor.
        Line.replace('\r', ' ');
        Out += Stamp + Marks[int(Kind)] + MaskSecrets(Line).toUtf8() + '\n';
    }
    if (Out.isEmpty())
        return;
    // Host, user and every remote name: as private as the other logs, and
    // never written through a link planted at its name.
    std::uint32_t Error = 0;
    const int Fd = OpenLogNoLink(FFileName, true, Error);
    if (Fd < 0) {
        // Repeated refusals of one name warn once, not on every call.
        if (FRefused != FFileName) {
            FRefused = FFileName;
            qWarning("The FTP protocol log \"%s\" is not written: %s", qUtf8Printable(FFileName),
                     qUtf8Printable(FormatSystemError(Error)));
        }
        return;
    }
    QFile F;
    // Once opened, F owns Fd and closes it; otherwise it must be closed here.
    if (F.open(Fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle))
        F.write(Out);
    else
        ::close(Fd);
}
