#include "net/FtpNames.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSysInfo>

QString ModifyFtpName(const QString &FName, const QString &ReplaceChars, TTextChange CaseMode)
{
    return ChangeCase(EscapeChars(FName, ReplaceChars), CaseMode);
}

QString RetrieveFtpName(const QString &FName, const QString &ReplaceChars)
{
    return ReplaceChars.isEmpty() ? FName : UnescapeChars(FName);
}

QString MakeQuotedFtpPath(const QString &S, bool UseQuotes)
{
    if (!UseQuotes || !S.contains(' '))
        return S;
    QString Inner = S;
    Inner.replace('"', QStringLiteral("\"\""));
    return '"' + Inner + '"';
}

QString IncludeTrailingSlash(const QString &Path)
{
    return Path.isEmpty() || Path.endsWith('/') ? Path : Path + '/';
}

QString ExcludeTrailingSlash(const QString &Path)
{
    return Path.endsWith('/') ? Path.left(Path.size() - 1) : Path;
}

bool IsAbsoluteFtpPath(const QString &Path)
{
    return Path.startsWith('/');
}

QString MakeFtpPath(const QString &Path)
{
    QString P = Path;
    return P.replace('\\', '/');
}

QString ExtractLastFtpName(const QString &Delimiters, const QString &Path)
{
    for (qsizetype i = Path.size() - 1; i >= 0; --i)
        if (Delimiters.contains(Path.at(i)))
            return Path.mid(i + 1);
    return Path;
}

QString ExtractFtpDir(const QString &Path)
{
    const qsizetype i = std::max(Path.lastIndexOf('/'), Path.lastIndexOf('\\'));
    return i < 0 ? QString() : Path.left(i);
}

QString JoinFtpPath(const QString &Dir, const QString &Name)
{
    return Dir.isEmpty() ? Name : Dir + '/' + Name;
}

QString ExtractRelativeFtpPath(const QString &BaseDir, const QString &Path)
{
    const QString Base = MakeFtpPath(BaseDir);
    const QString P = MakeFtpPath(Path);
    return P.startsWith(Base, Qt::CaseInsensitive) ? P.mid(Base.size()) : QString();
}

QString ChildFtpPath(const QString &Dir, const QString &Name)
{
    return IncludeTrailingSlash(Dir.isEmpty() ? QStringLiteral("/") : Dir) + Name;
}

QString AbsoluteFtpPath(const QString &Dir, const QString &Path)
{
    if (IsAbsoluteFtpPath(Path))
        return Path;
    if (Path.isEmpty())
        return Dir.isEmpty() ? QStringLiteral("/") : Dir;
    return IncludeTrailingSlash(Dir.isEmpty() ? QStringLiteral("/") : Dir) + Path;
}

bool BreaksFtpCommand(const QString &Name)
{
    return Name.contains(QChar(0)) || Name.contains('\r') || Name.contains('\n');
}

bool IsUsableListedName(const QString &Name)
{
    return !Name.isEmpty() && Name != "." && Name != ".." && !Name.contains('/') && !Name.contains('\\')
        && !BreaksFtpCommand(Name);
}

QString FtpParentDir(const QString &Dir)
{
    const QString Parent = ExtractFtpDir(ExcludeTrailingSlash(Dir));
    return Parent.isEmpty() ? QStringLiteral("/") : Parent;
}

namespace {

const QRegularExpression &FtpRunNamePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(.+)\\.vx([1-9][0-9]{0,9})-([0-9a-f]{8})(?:-([1-9][0-9]{0,2}))?\\.(tmp|~old)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

} // namespace

QString FtpMachineMark()
{
    static const QString mark = [] {
        // The machine's id where the system keeps one, else its name.
        QByteArray id = QSysInfo::machineUniqueId();
        if (id.isEmpty())
            id = QSysInfo::machineHostName().toUtf8();
        return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha256).toHex().left(8));
    }();
    return mark;
}

QString FtpRunTag()
{
    return QStringLiteral("vx%1-").arg(QCoreApplication::applicationPid()) + FtpMachineMark();
}

QString MakeFtpRunName(const QString &Final, TFtpRunNameKind Kind, const QString &Tag, int N)
{
    const QString ext = Kind == TFtpRunNameKind::Aside ? QStringLiteral(".~old") : QStringLiteral(".tmp");
    return Final + QLatin1Char('.') + Tag + (N > 1 ? QLatin1Char('-') + QString::number(N) : QString()) + ext;
}

TFtpRunName ParseFtpRunName(const QString &Name)
{
    TFtpRunName r;
    const QRegularExpressionMatch m = FtpRunNamePattern().match(Name);
    if (!m.hasMatch())
        return r;
    r.Kind = m.captured(5).compare(QLatin1String("tmp"), Qt::CaseInsensitive) == 0 ? TFtpRunNameKind::Upload
                                                                                     : TFtpRunNameKind::Aside;
    r.Final = m.captured(1);
    r.Pid = m.captured(2).toLongLong();
    r.Machine = m.captured(3).toLower();
    return r;
}

bool IsFtpRunName(const QString &Name)
{
    return ParseFtpRunName(Name).Kind != TFtpRunNameKind::None;
}

bool IsOrphanedFtpRunName(const TFtpRunName &N, const QString &Machine, const std::function<bool(qint64 Pid)> &Alive)
{
    return N.Kind != TFtpRunNameKind::None && N.Machine == Machine.toLower() && Alive && !Alive(N.Pid);
}
