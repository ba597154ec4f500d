#include "net/FtpProtocolLog.h"

#include "core/fs/PrivateFolder.h"

#include <QDateTime>
#include <QFile>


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
    QFile F(FFileName);
    // Host, user and every remote name: as private as the folder it is in.
    if (F.open(QIODevice::WriteOnly | QIODevice::Append, NewFilePermissionsIn(FFileName)))
        F.write(Out);
}
