#include "net/FtpStampRecord.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>

namespace {

const QByteArray Header = "voskara ftp times 1\n";
constexpr int LockWaitMs = 5000;

QByteArray EncodeName(const QString &Name)
{
    return Name.toUtf8().toPercentEncoding();
}

QString DecodeName(const QByteArray &Encoded)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(Encoded));
}

} // namespace

TFtpStampRecord::TFtpStampRecord(const QString &Dir, const QString &Server) : FDir(Dir), FServer(Server) {}

QString TFtpStampRecord::FolderOf(const QString &SettingsDir)
{
    return QDir(SettingsDir).filePath(QStringLiteral("FtpTimes"));
}

QString TFtpStampRecord::FileOf(const QString &RemoteDir) const
{
    QString dir = RemoteDir;
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    const QByteArray key = FServer.toUtf8() + '\n' + dir.toUtf8();
    return QDir(FDir).filePath(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex())
                               + QStringLiteral(".txt"));
}

void TFtpStampRecord::Load(const QString &RemoteDir)
{
    if (FLoaded && FLoadedDir == RemoteDir)
        return;
    FLoaded = true;
    FLoadedDir = RemoteDir;
    FEntries.clear();
    QFile file(FileOf(RemoteDir));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.readAll();
    if (!data.startsWith(Header))
        return; // not ours: nothing is taken from it
    for (const QByteArray &line : data.mid(Header.size()).split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        bool ok1 = false;
        bool ok2 = false;
        if (f.size() != 3)
            continue;
        const qint64 uploaded = f.at(1).toLongLong(&ok1);
        const qint64 meant = f.at(2).toLongLong(&ok2);
        if (ok1 && ok2)
            FEntries.insert(DecodeName(f.at(0)), {uploaded, meant});
    }
}

std::optional<qint64> TFtpStampRecord::MeantTime(const QString &RemoteDir, const QString &Name, qint64 Listed)
{
    if (FDir.isEmpty())
        return std::nullopt;
    Load(RemoteDir);
    const auto it = FEntries.constFind(Name);
    if (it == FEntries.cend() || it->first != Listed)
        return std::nullopt;
    return it->second;
}

bool TFtpStampRecord::Keep(const QString &RemoteDir, const QString &Name, qint64 Uploaded, qint64 Meant)
{
    return Change(RemoteDir, Name, QPair<qint64, qint64>(Uploaded, Meant));
}

void TFtpStampRecord::Forget(const QString &RemoteDir, const QString &Name)
{
    if (FDir.isEmpty())
        return;
    Load(RemoteDir);
    if (FEntries.contains(Name))
        Change(RemoteDir, Name, std::nullopt);
}

bool TFtpStampRecord::Change(const QString &RemoteDir, const QString &Name, std::optional<QPair<qint64, qint64>> Entry)
{
    if (FDir.isEmpty() || !QDir().mkpath(FDir))
        return false;
    const QString path = FileOf(RemoteDir);
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(LockWaitMs))
        return false;
    FLoaded = false;
    Load(RemoteDir);
    if (Entry)
        FEntries.insert(Name, *Entry);
    else
        FEntries.remove(Name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray data = Header;
    for (auto it = FEntries.cbegin(); it != FEntries.cend(); ++it)
        data += EncodeName(it.key()) + '\t' + QByteArray::number(it->first) + '\t' + QByteArray::number(it->second)
            + '\n';
    return file.write(data) == data.size() && file.commit();
}
