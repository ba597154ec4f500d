#include "net/FtpStampRecord.h"

#include "core/text/NameBytes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>

#include <sys/stat.h>

namespace {

// Version 1 held the meant time in seconds and no mode; it is still read.
const QByteArray Header = "voskara ftp times 2\n";
const QByteArray HeaderV1 = "voskara ftp times 1\n";
const QByteArray NoMode = "-";
constexpr int LockWaitMs = 5000;
constexpr qint64 MsPerSecond = 1000;
constexpr int ModeBase = 8;
constexpr mode_t ModeBits = ALLPERMS;

// By its bytes: a name that is no UTF-8 is kept as itself.
QByteArray EncodeName(const QString &Name)
{
    return NameToBytes(Name).toPercentEncoding();
}

QString DecodeName(const QByteArray &Encoded)
{
    return BytesToName(QByteArray::fromPercentEncoding(Encoded));
}

// A mode field: octal permission bits, or "-" for none.
bool DecodeMode(const QByteArray &Field, std::optional<mode_t> &Mode)
{
    Mode.reset();
    if (Field == NoMode)
        return true;
    bool ok = false;
    const uint bits = Field.toUInt(&ok, ModeBase);
    if (!ok || (bits & ~uint(ModeBits)) != 0)
        return false;
    Mode = mode_t(bits);
    return true;
}

} // namespace

TFtpStampRecord::TFtpStampRecord(const QString &Dir, const QString &Server) : FDir(Dir), FServer(Server) {}

QString TFtpStampRecord::FolderOf(const QString &SettingsDir)
{
    return QDir(SettingsDir).filePath(QStringLiteral("FtpTimes"));
}

TFtpStampRecord TFtpStampRecord::Of(const QString &SettingsDir, const TFtpParams &Par)
{
    const QString server = QStringLiteral("%1@%2:%3").arg(Par.Username, Par.Host, QString::number(Par.Port));
    return TFtpStampRecord(SettingsDir.isEmpty() ? QString() : FolderOf(SettingsDir), server);
}

QString TFtpStampRecord::FileOf(const QString &RemoteDir) const
{
    QString dir = RemoteDir;
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    const QByteArray key = FServer.toUtf8() + '\n' + NameToBytes(dir);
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
    const bool v1 = data.startsWith(HeaderV1);
    if (!v1 && !data.startsWith(Header))
        return; // not ours: nothing is taken from it
    const int fields = v1 ? 3 : 4;
    for (const QByteArray &line : data.mid((v1 ? HeaderV1 : Header).size()).split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() != fields)
            continue;
        bool ok1 = false;
        bool ok2 = false;
        TStored stored;
        stored.Seen = f.at(1).toLongLong(&ok1);
        stored.Entry.MeantMs = f.at(2).toLongLong(&ok2) * (v1 ? MsPerSecond : 1);
        if (ok1 && ok2 && (v1 || DecodeMode(f.at(3), stored.Entry.Mode)))
            FEntries.insert(DecodeName(f.at(0)), stored);
    }
}

std::optional<TFtpStampEntry> TFtpStampRecord::Meant(const QString &RemoteDir, const QString &Name, qint64 Listed)
{
    if (FDir.isEmpty())
        return std::nullopt;
    Load(RemoteDir);
    const auto it = FEntries.constFind(Name);
    if (it == FEntries.cend() || it->Seen != Listed)
        return std::nullopt;
    return it->Entry;
}

bool TFtpStampRecord::Keep(const QString &RemoteDir, const QString &Name, qint64 Seen, const TFtpStampEntry &Entry)
{
    return Change(RemoteDir, Name, TStored{Seen, Entry});
}

void TFtpStampRecord::Forget(const QString &RemoteDir, const QString &Name)
{
    if (FDir.isEmpty())
        return;
    Load(RemoteDir);
    if (FEntries.contains(Name))
        Change(RemoteDir, Name, std::nullopt);
}

bool TFtpStampRecord::Change(const QString &RemoteDir, const QString &Name, const std::optional<TStored> &Stored)
{
    if (FDir.isEmpty() || !QDir().mkpath(FDir))
        return false;
    const QString path = FileOf(RemoteDir);
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(LockWaitMs))
        return false;
    FLoaded = false;
    Load(RemoteDir);
    if (Stored)
        FEntries.insert(Name, *Stored);
    else
        FEntries.remove(Name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray data = Header;
    for (auto it = FEntries.cbegin(); it != FEntries.cend(); ++it) {
        const std::optional<mode_t> &mode = it->Entry.Mode;
        data += EncodeName(it.key()) + '\t' + QByteArray::number(it->Seen) + '\t'
              + QByteArray::number(it->Entry.MeantMs) + '\t'
              + (mode ? QByteArray::number(uint(*mode & ModeBits), ModeBase) : NoMode) + '\n';
    }
    return file.write(data) == data.size() && file.commit();
}
