/*
 * Small helpers for a run's destination: placeholder text, the timestamp file and the zip name.
 * WriteTimestampFile and ReadTimestampFile must agree on the file's eight raw bytes, and
 * IsDestDirEmpty disregards that same file.
 */
#include "engine/RunDestTemp.h"
#include "core/PathUtils.h"
#include "core/WinNet.h"
#include <QDir>
#include <QFile>
#include <cstring>
QString ReplaceModePlaceholder(const QString &Text, int Mode)
{
    static const char *const t[] = {"Updt", "Full", "Diff", "Incr"};
    QString s = Text;
    // The index is clamped to the table: mode 7 gives "Incr" and -1 gives "Updt".
    return s.replace(QStringLiteral("%mode%"), QLatin1String(t[qBound(0, Mode, 3)]), Qt::CaseInsensitive);
}
QString GetSourceVolumeName(const TBuTask &) { return QString(); }
bool CheckDestWriteAccess(const TBuTask &, const QString &DestDir, const QString &) { return CheckWriteAccess(DestDir); }
bool NoEarlierSourceInside(const TBuTask &, const QString &, int) { return true; }
TDateTime ReadTimestampFile(const QString &Dir)
{
    QFile f(IncludeTrailingDelimiter(Dir) + TimestampFileName);
    double v = 0;
    if (f.open(QIODevice::ReadOnly)) {
        QByteArray b = f.read(8);
        // A shorter file is padded with zero bytes, so the copy below never reads past the buffer.
        b.resize(8, 0);
        std::memcpy(&v, b.constData(), 8);
    }
    return v;
}
void WriteTimestampFile(const QString &Dir, TDateTime Time)
{
    QFile f(IncludeTrailingDelimiter(Dir) + TimestampFileName);
    if (f.open(QIODevice::WriteOnly))
        f.write(reinterpret_cast<const char *>(&Time), 8);
}
bool IsDestDirEmpty(const QString &Dir)
{
    const QStringList e = QDir(Dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // A folder holding just the timestamp file counts as empty, and so does one that does not
    // exist, since its listing has no entries.
    return e.isEmpty() || (e.size() == 1 && e.front() == TimestampFileName);
}
void CleanupSecurityDirs(TBackupRun &, const QString &) {}
void RotateArchiveSecurityCopies(TBackupRun &, const QString &) {}
QString MakeZipName(const TBuTask &, const QString &zs)
{
    return AddExtension(zs.isEmpty() ? QStringLiteral("VX-Zip") : zs, QStringLiteral("zip"), 0);
}
