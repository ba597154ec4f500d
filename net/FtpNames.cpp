/*
 * Works on FTP names and paths as plain text, without a connection. One part escapes and restores
 * names, another joins and splits paths with "/" as separator, and a third tells which names can
 * be sent or used. The last part makes the names under which a run keeps uploads and set-aside
 * files, and reads them back. Such a name carries the process id and a mark of the machine, so
 * that a later run can tell whether its maker is still at work.
 */
#include "net/FtpNames.h"

#include "core/fs/RunLeftovers.h"
#include "core/text/NameBytes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QSysInfo>

#include <algorithm>

// The case change comes second and so runs over the escapes too, which is why RetrieveFtpName
// looks for them in either case. The original case of a name is not restored there.
QString ModifyFtpName(const QString &FName, const QString &ReplaceChars, TTextChange CaseMode)
{
    return ChangeCase(EscapeChars(FName, ReplaceChars), CaseMode);
}

QString RetrieveFtpName(const QString &FName, const QString &ReplaceChars)
{
    // Only the escapes the rules make: a "%" and four hex digits of a user's
    // own name stay as they are. Undone from the last character escaped to
    // the first, so "%" among them also gives back the escapes made before
    // it.
    QString Name = FName;
    for (qsizetype i = ReplaceChars.size() - 1; i >= 0; --i) {
        const QChar C = ReplaceChars.at(i);
        // A ":" is looked for as "%003a". With ReplaceChars ":%", the name "%0025003a" first
        // becomes "%003a" and then ":".
        const QString Escape = QLatin1Char('%') + QString::number(C.unicode(), 16).rightJustified(4, QLatin1Char('0'));
        if (Name.contains(Escape, Qt::CaseInsensitive))
            Name.replace(Escape, QString(C), Qt::CaseInsensitive);
    }
    return Name;
}

// Quotes inside are doubled, so that they do not end the quoted path early. A path without a blank
// goes out unchanged, even if it holds quotes.
QString MakeQuotedFtpPath(const QString &S, bool UseQuotes)
{
    if (!UseQuotes || !S.contains(' '))
        return S;
    QString Inner = S;
    Inner.replace('"', QStringLiteral("\"\""));
    return '"' + Inner + '"';
}

// An empty path stays empty; with a slash it would turn from "no folder" into the root.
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

// A path ending in a delimiter gives an empty name, and one without any delimiter comes back
// whole.
QString ExtractLastFtpName(const QString &Delimiters, const QString &Path)
{
    for (qsizetype i = Path.size() - 1; i >= 0; --i)
        if (Delimiters.contains(Path.at(i)))
            return Path.mid(i + 1);
    return Path;
}

// Both "/a" and "a" give an empty text, so the caller must know which of them it had; FtpParentDir
// takes it as the root.
QString ExtractFtpDir(const QString &Path)
{
    const qsizetype i = std::max(Path.lastIndexOf('/'), Path.lastIndexOf('\\'));
    return i < 0 ? QString() : Path.left(i);
}

QString JoinFtpPath(const QString &Dir, const QString &Name)
{
    return Dir.isEmpty() ? Name : Dir + '/' + Name;
}

// Empty both for a path outside BaseDir and for BaseDir itself. When BaseDir has no slash at its
// end, the result begins with one: "/a" and "/a/b" give "/b".
QString ExtractRelativeFtpPath(const QString &BaseDir, const QString &Path)
{
    const QString Base = MakeFtpPath(BaseDir);
    const QString P = MakeFtpPath(Path);
    return P.startsWith(Base, Qt::CaseInsensitive) ? P.mid(Base.size()) : QString();
}

// An empty Dir means the root here, so "" and "a" give "/a", where JoinFtpPath would give the
// relative "a".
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

// A CR or LF would end the command in the middle of the name, and a zero character can end the
// text early.
bool BreaksFtpCommand(const QString &Name)
{
    return Name.contains(QChar(0)) || Name.contains('\r') || Name.contains('\n');
}

bool RefusalMayBeOfServer(int Code, const QString &Path)
{
    constexpr int ReplyBadParameters = 501;
    if (Code != ReplyBadParameters)
        return true;
    // A 501 counts only for a path of visible ASCII without blanks: "ab" gives true, "a b" false.
    // With any other code both give true.
    return std::all_of(Path.cbegin(), Path.cend(), [](QChar C) { return C.unicode() > 0x20 && C.unicode() < 0x7F; });
}

// Length is measured in bytes, because one character may take several of them and file systems
// limit bytes.
bool IsUsableListedName(const QString &Name)
{
    return !Name.isEmpty() && Name != "." && Name != ".." && !Name.contains('/') && !Name.contains('\\')
        && !BreaksFtpCommand(Name) && NameToBytes(Name).size() <= MaxLocalNameBytes;
}

// "/a/b/" gives "/a"; "/a" and "/" both give "/", so climbing up ends at the root.
QString FtpParentDir(const QString &Dir)
{
    const QString Parent = ExtractFtpDir(ExcludeTrailingSlash(Dir));
    return Parent.isEmpty() ? QStringLiteral("/") : Parent;
}

QString FtpMachineMark()
{
    static const QString mark = [] {
        // The machine's id where the system keeps one, else its name.
        QByteArray id = QSysInfo::machineUniqueId();
        if (id.isEmpty())
            id = QSysInfo::machineHostName().toUtf8();
        // Eight hex digits are enough to tell machines apart in a name, without showing the id
        // itself. They are lower case, as IsOrphanedFtpRunName compares them.
        return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha256).toHex().left(8));
    }();
    return mark;
}

QString FtpRunTag()
{
    return QStringLiteral("vx%1-").arg(QCoreApplication::applicationPid()) + FtpMachineMark();
}

// The number appears from the second try on: "a.txt" with tag T gives "a.txt.T.tmp" for N 1 and
// "a.txt.T-2.tmp" for N 2.
QString MakeFtpRunName(const QString &Final, TFtpRunNameKind Kind, const QString &Tag, int N)
{
    const QString ext = Kind == TFtpRunNameKind::Aside ? QStringLiteral(".~old") : QStringLiteral(".tmp");
    return Final + QLatin1Char('.') + Tag + (N > 1 ? QLatin1Char('-') + QString::number(N) : QString()) + ext;
}

TFtpRunName ParseFtpRunName(const QString &Name)
{
    const TRunLeftover l = RecogniseRunLeftover(Name, -1, TLeftoverPlace::Ftp);
    TFtpRunName r;
    if (l.Kind != TLeftoverKind::FtpUpload && l.Kind != TLeftoverKind::FtpAside)
        return r;
    r.Kind = l.Kind == TLeftoverKind::FtpUpload ? TFtpRunNameKind::Upload : TFtpRunNameKind::Aside;
    r.Final = l.Final;
    r.Pid = l.Owner;
    r.Machine = l.Machine;
    return r;
}

bool IsFtpRunName(const QString &Name)
{
    return ParseFtpRunName(Name).Kind != TFtpRunNameKind::None;
}

// A process id means something only on its own machine, so Alive is asked only after the mark
// matches. Without Alive no name counts as orphaned, and the file is left to its owner.
bool IsOrphanedFtpRunName(const TFtpRunName &N, const QString &Machine, const std::function<bool(qint64 Pid)> &Alive)
{
    return N.Kind != TFtpRunNameKind::None && N.Machine == Machine.toLower() && Alive && !Alive(N.Pid);
}

// Gives the final name only for a set-aside file whose run is gone and whose final name is not in
// the listing. Without Listed that last test is skipped.
QString FtpAsideStandsFor(const QString &Name, const std::function<bool(const QString &Final)> &Listed,
                          const QString &Machine, const std::function<bool(qint64 Pid)> &Alive)
{
    const TFtpRunName run = ParseFtpRunName(Name);
    if (run.Kind != TFtpRunNameKind::Aside || !IsOrphanedFtpRunName(run, Machine, Alive) || (Listed && Listed(run.Final)))
        return QString();
    return run.Final;
}
