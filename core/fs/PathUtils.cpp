/*
 * Edits, compares and matches path strings, and finds the user's home and current folders.
 * Comparisons and prefix tests first give both sides a trailing delimiter, so that they stop at
 * whole components, and the extension functions share one search for the dot. The mask matcher
 * parses a pattern into items, keeps recent results per thread and scans each name against them.
 * The folder lookups take bytes from the environment or the system and convert them to names
 * themselves.
 */
#include "core/fs/PathUtils.h"

#include "core/text/NameBytes.h"

#include <QDir>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <array>
#include <climits>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString Ellipsis = QStringLiteral("...");

// Index of the dot that starts the extension of the last component, -1 when
// there is none.
qsizetype ExtensionDot(const QString &FileName)
{
    // A dot with a delimiter after it belongs to a folder: in "/a.d/file" the last dot is at 2 and
    // a "/" follows, so the file has no extension.
    const qsizetype dot = FileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || FileName.indexOf(PathDelimiter, dot) >= 0)
        return -1;
    return dot;
}

QString WithoutTrailingDelimiter(const QString &Path)
{
    // Drops one delimiter at most and turns "/" into "", which IsDriveRoot relies on;
    // ExcludeTrailingDelimiter keeps the root instead.
    return Path.endsWith(PathDelimiter) ? Path.chopped(1) : Path;
}

QString DropLeadingDot(const QString &Ext)
{
    return Ext.startsWith(QLatin1Char('.')) ? Ext.mid(1) : Ext;
}

// "..." and the last Count characters of Path, never starting inside a
// surrogate pair.
QString EllipsisAndTail(const QString &Path, int Count)
{
    QString tail = Path.right(Count);
    if (!tail.isEmpty() && tail.front().isLowSurrogate())
        tail.remove(0, 1);
    return Ellipsis + tail;
}

// One element of a parsed file mask.
struct TMaskItem
{
    enum Kind { Literal, AnyChar, AnyRun, Set };
    Kind Type = Literal;
    uint Ch = 0;
    bool Negated = false;
    // Inclusive pairs of code points; a single character is stored as a pair of itself.
    QList<std::pair<uint, uint>> Ranges;

    bool Matches(uint C) const
    {
        switch (Type) {
        case Literal:
            return C == Ch;
        case AnyChar:
            return true;
        case Set: {
            bool inSet = false;
            for (const auto &r : Ranges)
                if (C >= r.first && C <= r.second) {
                    inSet = true;
                    break;
                }
            return inSet != Negated;
        }
        // The scan in MatchesFileMask handles a run before it calls Matches, since a run takes any
        // number of characters and not just one.
        case AnyRun:
            break;
        }
        return false;
    }
};

QList<TMaskItem> ParseMask(const QList<uint> &Mask)
{
    QList<TMaskItem> items;
    const qsizetype n = Mask.size();
    for (qsizetype i = 0; i < n; ++i) {
        TMaskItem item;
        const uint c = Mask[i];
        if (c == U'*') {
            item.Type = TMaskItem::AnyRun;
            if (!items.isEmpty() && items.back().Type == TMaskItem::AnyRun)
                continue; // "**" is "*"
        } else if (c == U'?') {
            item.Type = TMaskItem::AnyChar;
        } else if (c == U'[' && Mask.indexOf(U']', i + 1) > i) {
            // The first "]" after the "[" closes the set, so "]" cannot be a member; "[]" matches
            // nothing and "[!]" any one character.
            const qsizetype close = Mask.indexOf(U']', i + 1);
            item.Type = TMaskItem::Set;
            qsizetype j = i + 1;
            if (j < close && Mask[j] == U'!') {
                item.Negated = true;
                ++j;
            }
            while (j < close) {
                // A "-" forms a range only with a character on each side before the close:
                // "[a-f-]" gives the range a to f, then a "-" that stands for itself. A reversed
                // range such as "z-a" matches nothing.
                if (j + 2 < close && Mask[j + 1] == U'-') {
                    item.Ranges.append({Mask[j], Mask[j + 2]});
                    j += 3;
                } else {
                    item.Ranges.append({Mask[j], Mask[j]});
                    ++j;
                }
            }
            // The loop's own increment then steps past the closing bracket.
            i = close;
        } else {
            item.Ch = c;
        }
        items.append(item);
    }
    return items;
}

// Characters that some destination file system rejects in a name.
bool IsInvalidFileNameChar(QChar C)
{
    static const QString invalid = QStringLiteral("\"*/:<>?\\|");
    return C.unicode() < 32 || invalid.contains(C);
}

} // namespace

QString IncludeTrailingDelimiter(const QString &Path)
{
    if (Path.isEmpty() || Path.endsWith(PathDelimiter))
        return Path;
    return Path + PathDelimiter;
}

QString ExcludeTrailingDelimiter(const QString &Path)
{
    QString p = Path;
    // The size test keeps the last character, so "//" ends as "/" and not as "".
    while (p.size() > 1 && p.endsWith(PathDelimiter))
        p.chop(1);
    return p;
}

bool SamePath(const QString &PathA, const QString &PathB)
{
    return IncludeTrailingDelimiter(PathA) == IncludeTrailingDelimiter(PathB);
}

bool SameNonEmptyPath(const QString &PathA, const QString &PathB)
{
    return !PathA.isEmpty() && SamePath(PathA, PathB);
}

QString GetExtension(const QString &FileName)
{
    const qsizetype dot = ExtensionDot(FileName);
    return dot < 0 ? QString() : FileName.mid(dot + 1);
}

QString RemoveExtension(const QString &FileName)
{
    const qsizetype dot = ExtensionDot(FileName);
    return dot < 0 ? FileName : FileName.left(dot);
}

QString ChangeExtension(const QString &FileName, const QString &Ext)
{
    if (FileName.isEmpty())
        return QString();
    const QString ext = DropLeadingDot(Ext);
    const QString base = RemoveExtension(FileName);
    return ext.isEmpty() ? base : base + QLatin1Char('.') + ext;
}

QString AddExtension(const QString &FileName, const QString &Ext, int Mode)
{
    if (FileName.isEmpty() || Ext.isEmpty())
        return FileName;
    if (Mode == 1)
        return ChangeExtension(FileName, Ext);
    if (Mode == 0) {
        const QString present = GetExtension(FileName);
        if (!present.isEmpty() && present.compare(DropLeadingDot(Ext), Qt::CaseInsensitive) == 0)
            return FileName;
    }
    QString result = FileName;
    // Avoids a double dot: "name." with "txt" gives "name.txt".
    if (result.endsWith(QLatin1Char('.')))
        result.chop(1);
    if (!Ext.startsWith(QLatin1Char('.')))
        result += QLatin1Char('.');
    return result + Ext;
}

QString JoinPath(const QString &Dir, const QString &Name)
{
    if (Name.isEmpty())
        return Dir;
    if (Dir.isEmpty())
        return Name;
    return IncludeTrailingDelimiter(Dir) + Name;
}

QString CompleteFileName(const QString &Dir, const QString &Name, const QString &DefExt)
{
    const QString ext = DropLeadingDot(DefExt);
    QString name = Name;
    if (!name.contains(QLatin1Char('.')) && !ext.isEmpty())
        name += QLatin1Char('.') + ext;
    if (IsAbsolutePath(name) || Dir.isEmpty())
        return name;
    return IncludeTrailingDelimiter(Dir) + name;
}

QString ChangeExtensionWithSuffix(const QString &FileName, const QString &Suffix, const QString &Ext)
{
    QString result = RemoveExtension(FileName) + Suffix;
    if (!Ext.isEmpty() && !Ext.startsWith(QLatin1Char('.')))
        result += QLatin1Char('.');
    return result + Ext;
}

QString InsertSuffix(const QString &FileName, const QString &Suffix)
{
    // GetExtension returns no dot; the called function puts it back, or adds none when there is no
    // extension.
    return ChangeExtensionWithSuffix(FileName, Suffix, GetExtension(FileName));
}

bool MatchesFileMask(const QString &Mask, const QString &FileName)
{
    if (Mask.isEmpty())
        return false;
    // Walks test every name against the same few masks: each thread keeps
    // the last ones parsed instead of parsing them again for every name.
    struct TParsed
    {
        QString Text;
        QList<TMaskItem> Items;
    };
    constexpr int KeptMasks = 8;
    // Used as a ring: the ninth distinct mask overwrites the slot filled first, however often that
    // one was matched.
    thread_local std::array<TParsed, KeptMasks> kept;
    thread_local int next = 0;
    const TParsed *parsed = nullptr;
    for (const TParsed &p : kept)
        if (!p.Text.isNull() && p.Text == Mask) {
            parsed = &p;
            break;
        }
    if (!parsed) {
        TParsed &slot = kept[size_t(next)];
        next = (next + 1) % KeptMasks;
        // Mask and name are both lowered, which makes the test ignore case, and both become code
        // points, so that "?" takes a character outside the BMP as one and not as two surrogates.
        slot = {Mask, ParseMask(Mask.toLower().toUcs4())};
        parsed = &slot;
    }
    const QList<TMaskItem> &mask = parsed->Items;
    const QList<uint> name = FileName.toLower().toUcs4();

    // Greedy scan that returns to the last "*" on a mismatch: each "*" only
    // needs its latest position remembered, so the time stays O(mask x name).
    qsizetype m = 0, s = 0;
    // The last run met and the name position its following items are tried from; -1 means there is
    // no run to return to.
    qsizetype starItem = -1, starPos = 0;
    while (s < name.size()) {
        if (m < mask.size() && mask[m].Type == TMaskItem::AnyRun) {
            starItem = m++;
            starPos = s;
        } else if (m < mask.size() && mask[m].Matches(name[s])) {
            ++m;
            ++s;
        } else if (starItem >= 0) {
            // The run takes in one more character and the items after it start over. With "*ab"
            // and "aab", "a" matches at 0, "b" fails at 1, and the new try from 1 succeeds.
            m = starItem + 1;
            s = ++starPos;
        } else {
            return false;
        }
    }
    // The name is used up, and a run may match nothing, so "a*" accepts "a"; any other item left
    // over means no match.
    while (m < mask.size() && mask[m].Type == TMaskItem::AnyRun)
        ++m;
    return m == mask.size();
}

QString ShortenPath(const QString &Path, int MaxLen)
{
    const qsizetype len = Path.size();
    if (MaxLen <= 3 || len < MaxLen)
        return Path;
    // Last delimiter, one in the last position not counted.
    const qsizetype last = len >= 2 ? Path.lastIndexOf(PathDelimiter, len - 2) : -1;
    if (last < 0)
        return EllipsisAndTail(Path, MaxLen - 3);
    // Drop more and more folders in front of the last component.
    for (qsizetype p = last - 1; p >= 0; --p) {
        p = Path.lastIndexOf(PathDelimiter, p);
        if (p < 0)
            break;
        // The sum is the length of the result: p + 1 characters in front, 3 for the dots, len -
        // last behind. For "/aa/bb/cc/f.txt" and MaxLen 14, len is 15 and last is 9: p = 6 gives
        // 16, too long, then p = 3 gives 13, so the result is "/aa/.../f.txt".
        if (len - last + p + 4 <= MaxLen)
            return Path.left(p + 1) + Ellipsis + Path.mid(last);
    }
    return EllipsisAndTail(Path, MaxLen - 3);
}

QString GetParentDir(const QString &Path)
{
    const QString path = WithoutTrailingDelimiter(Path);
    const qsizetype cut = path.lastIndexOf(PathDelimiter);
    if (cut > 0)
        return path.left(cut);
    // The root comes back as itself, as does a relative name without a delimiter below; a loop
    // that climbs, as in GetExistingDir, ends when the parent equals the path.
    if (cut == 0 || Path == PathDelimiter)
        return QString(PathDelimiter);
    return path;
}

QString ExtractLastDir(const QString &Path)
{
    const QString path = WithoutTrailingDelimiter(Path);
    return path.mid(path.lastIndexOf(PathDelimiter) + 1);
}

bool IsParentPath(const QString &Dir, const QString &Path)
{
    // The delimiter on both sides keeps "/ab" from passing as a path below "/a".
    return !Dir.isEmpty() && IncludeTrailingDelimiter(Path).startsWith(IncludeTrailingDelimiter(Dir));
}

bool IsDriveRoot(const QString &Path)
{
    return WithoutTrailingDelimiter(Path).isEmpty();
}

bool IsAbsolutePath(const QString &Path)
{
    return Path.startsWith(PathDelimiter);
}

QString MakeRelativePath(const QString &BaseDir, const QString &Path)
{
    if (SamePath(BaseDir, Path))
        return QString();
    if (IsParentPath(BaseDir, Path))
        return Path.mid(IncludeTrailingDelimiter(BaseDir).size());
    return Path;
}

QString MakeAbsolutePath(const QString &BaseDir, const QString &Path)
{
    if (IsAbsolutePath(Path))
        return Path;
    return IncludeTrailingDelimiter(BaseDir) + Path;
}

QString ExpandRelativePath(const QString &BaseDir, const QString &Path)
{
    if (IsAbsolutePath(Path))
        return Path;
    QString joined = BaseDir;
    // An empty BaseDir becomes "/" here, which IncludeTrailingDelimiter would leave empty, so Path
    // is then resolved from the root.
    if (!joined.endsWith(PathDelimiter))
        joined += PathDelimiter;
    joined += Path;
    QString result = QDir::cleanPath(joined);
    // cleanPath keeps ".." that would climb above the root; the root is the top.
    while (result.startsWith(QLatin1String("/../")))
        result.remove(0, 3);
    if (result == QLatin1String("/.."))
        result = PathDelimiter;
    // cleanPath drops a trailing delimiter, so the text before cleaning tells whether to put one
    // back.
    if (joined.endsWith(PathDelimiter))
        result = IncludeTrailingDelimiter(result);
    return result;
}

QString ExtractCommonPath(const QString &PathA, const QString &PathB)
{
    const QString a = PathA.isEmpty() ? QString(PathDelimiter) : IncludeTrailingDelimiter(PathA);
    const QString b = PathB.isEmpty() ? QString(PathDelimiter) : IncludeTrailingDelimiter(PathB);
    // Matching delimiters at the same place with equal text in front of them
    // mark one more common component.
    qsizetype matched = 0;
    for (;;) {
        // For "/a/bc" and "/a/bd" the delimiters at 0 and 2 agree and matched becomes 3; the next
        // ones are both at 5, but "bc" differs from "bd", which leaves "/a/".
        const qsizetype pa = a.indexOf(PathDelimiter, matched);
        const qsizetype pb = b.indexOf(PathDelimiter, matched);
        if (pa < 0 || pa != pb || QStringView(a).mid(matched, pa - matched) != QStringView(b).mid(matched, pb - matched))
            break;
        matched = pa + 1;
    }
    // Cut from PathA itself, so an empty PathA gives "" although it was compared as the root.
    return IncludeTrailingDelimiter(PathA).left(matched);
}

QString GetExistingDir(const QString &Path, const QString &Default)
{
    if (!IsAbsolutePath(Path))
        return Default;
    QString candidate = Path;
    for (;;) {
        if (QFileInfo(candidate).isDir())
            return candidate;
        const QString parent = GetParentDir(candidate);
        if (parent == candidate)
            return Default;
        candidate = parent;
    }
}

QString GetHomeDir()
{
    QString home = EnvironmentName("HOME");
    if (home.isEmpty()) {
        if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            home = BytesToName(QByteArrayView(pw->pw_dir));
    }
    // A home of "/" is left alone, as dropping its delimiter would make it empty.
    if (home.size() > 1)
        home = WithoutTrailingDelimiter(home);
    return home;
}

QString GetXdgDir(const char *Variable, const char *Fallback)
{
    const QString dir = EnvironmentName(Variable);
    // An empty or relative value is passed over in favour of the fallback below the home folder.
    if (IsAbsolutePath(dir))
        return dir;
    return JoinPath(GetHomeDir(), QLatin1String(Fallback));
}

QString GetCurrentDir()
{
    char buf[PATH_MAX];
    // Fails when the path does not fit the buffer with its NUL, or when the current folder has
    // been removed.
    if (::getcwd(buf, sizeof buf) == nullptr)
        return QString();
    return BytesToName(QByteArrayView(buf));
}

QString ByteTrueHomePath(const QString &QtPath)
{
    const QString qtHome = QDir::homePath();
    const QString home = GetHomeDir();
    if (home.isEmpty() || qtHome == home)
        return QtPath;
    if (QtPath == qtHome)
        return home;
    // The delimiter in the prefix matters: with a Qt home of /home/u, a path in /home/u2 must stay
    // as it is.
    if (QtPath.startsWith(IncludeTrailingDelimiter(qtHome)))
        return JoinPath(home, QtPath.mid(IncludeTrailingDelimiter(qtHome).size()));
    return QtPath;
}

QString ReplaceDriveLetter(const QString &Path, const QString &Drive)
{
    Q_UNUSED(Drive);
    return Path;
}

QString RemoveDrive(const QString &Path)
{
    if (!IsAbsolutePath(Path))
        return Path;
    return MakeRelativePath(QString(PathDelimiter), Path);
}

bool IsValidFileName(const QString &Name)
{
    return std::none_of(Name.begin(), Name.end(), IsInvalidFileNameChar);
}

bool IsPlainFileName(const QString &Name)
{
    // A different question from IsValidFileName: "a:b" is plain but not valid, ".." is valid but
    // not plain.
    return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..")
           && !Name.contains(PathDelimiter) && !Name.contains(QChar(0));
}

QString ReplaceInvalidFileNameChars(const QString &Name, QChar Ch)
{
    QString result = Name;
    // Ch has to be an accepted character itself, or the result still fails IsValidFileName.
    std::replace_if(result.begin(), result.end(), IsInvalidFileNameChar, Ch);
    return result;
}

bool IsRealDirName(const QString &Name, const QString &ExcludedFirstChars)
{
    if (Name == QLatin1String(".") || Name == QLatin1String(".."))
        return false;
    // The empty test comes first because front() must not be called on an empty string.
    return Name.isEmpty() || !ExcludedFirstChars.contains(Name.front());
}
