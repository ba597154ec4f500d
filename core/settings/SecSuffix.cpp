/*
 * Builds, stores and recognises the suffix that turns a file name into the name of a kept copy.
 * ParseHistorySuffix takes a stored suffix apart and MakeHistorySuffix puts it together; the
 * Expand functions fill dates into the bare suffix. The way back goes through GetFixedSuffix:
 * fixed text is searched for directly, and a suffix without any is matched by a regular expression
 * from SuffixPartText. Defaults come from the shared ProgSettings and the backup time from the
 * placeholder environment, so both must be set up before these calls.
 */
#include "core/settings/SecSuffix.h"
#include "core/text/NameBytes.h"

#include "core/text/DateTimeFormat.h"
#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/text/StringUtils.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QString FDate = QStringLiteral("%fdate%");
const QString BDate = QStringLiteral("%bdate%");
const QString BTime = QStringLiteral("%btime%");

// "." and a suffix that begins with a placeholder or "#" (no fixed text to
// look for), as a part of a name between dots: the numbers and dates it
// stands for; any other placeholder stands for one part. With HashMayStay
// "#" may also stand for itself (copies kept without numbers).
QString SuffixPartText(const QString &Suffix, bool HashMayStay = false)
{
    static const QRegularExpression Token(QStringLiteral("%fdate%|%bdate%|%btime%|%[^%]*%|#"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString pattern = QStringLiteral("\\.");
    qsizetype at = 0;
    for (auto it = Token.globalMatch(Suffix); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Literal text is escaped so that characters such as "." or "+" in a suffix match only
        // themselves: "bak-#" becomes a pattern for ".bak-" and at least one digit.
        pattern += QRegularExpression::escape(Suffix.mid(at, m.capturedStart() - at));
        const QString t = m.captured().toLower();
        if (t == QLatin1String("#"))
            pattern += HashMayStay ? QStringLiteral("(?:[0-9]+|#)") : QStringLiteral("[0-9]+");
        else if (t == FDate)
            pattern += QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}");
        else if (t == BDate)
            pattern += QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}");
        else if (t == BTime)
            pattern += QStringLiteral("[0-9]{2}-[0-9]{2}-[0-9]{2}");
        else
            pattern += QStringLiteral("[^.]*");
        at = m.capturedEnd();
    }
    return pattern + QRegularExpression::escape(Suffix.mid(at));
}

// The lookahead demands a "." or the end behind the part without consuming it, so "#" finds ".12"
// in "a.12.txt" but nothing in "a.12b.txt".
QRegularExpression SuffixPartPattern(const QString &Suffix)
{
    return QRegularExpression(SuffixPartText(Suffix) + QStringLiteral("(?=\\.|$)"),
                              QRegularExpression::CaseInsensitiveOption);
}

// Where "." + Suffix without fixed text stands in Name (not at its start):
// the match, or none.
QRegularExpressionMatch FindSuffixPart(const QString &Name, const QString &Suffix)
{
    const QRegularExpression pattern = SuffixPartPattern(Suffix);
    // RemoveSuffix uses the positions found in MatchableName(Name) on the original name, so both
    // must have the same length and layout.
    for (auto it = pattern.globalMatch(MatchableName(Name)); it.hasNext();) {
        QRegularExpressionMatch m = it.next();
        // A match at position 0 would leave no file name in front of it, so ".5.txt" does not
        // count as a copy under "#".
        if (m.capturedStart() > 0)
            return m;
    }
    return QRegularExpressionMatch();
}

// Text that is empty, no number or too large for int gives Default instead of an error.
int IntOr(const QString &Text, int Default)
{
    bool ok = false;
    const int v = Text.toInt(&ok);
    return ok ? v : Default;
}

QString Replaced(const QString &Text, const QString &Placeholder, const QString &Value)
{
    QString s = Text;
    return s.replace(Placeholder, Value, Qt::CaseInsensitive);
}

// The clock is read once, so date and time in one suffix belong to the same moment even around
// midnight. "%fdate%" is left in place.
QString ExpandBackupTime(const QString &Suffix)
{
    TDateTime now = 0;
    TryQDateTimeToDateTime(GetPlaceholderEnvironment().Now(), now);
    return Replaced(Replaced(Suffix, BDate, FormatDateTime(QStringLiteral("yyyy-mm-dd"), now)), BTime,
                    FormatDateTime(QStringLiteral("hh-nn-ss"), now));
}

} // namespace

// Suffix is both input and output. Traced for "bak-#12/4/2": the digits behind "#" give MaxHist
// 12, the text between the slashes gives AgeInWeeks 4, the rest gives MinHist 2, and "bak-#"
// remains.
void ParseHistorySuffix(QString &Suffix, int &MaxHist, int &MinHist, int &AgeInWeeks)
{
    // Set first, since a part that is absent or unreadable keeps its default.
    MaxHist = 1;
    MinHist = 1;
    AgeInWeeks = 0;
    const qsizetype p = Suffix.indexOf(QLatin1Char('#'));
    if (p >= 0) {
        qsizetype q = p + 1; // behind the digits
        if (q < Suffix.size() && Suffix[q] >= QLatin1Char('1') && Suffix[q] <= QLatin1Char('9')) {
            MaxHist = Suffix[q].unicode() - '0';
            ++q;
            if (q < Suffix.size() && Suffix[q] >= QLatin1Char('0') && Suffix[q] <= QLatin1Char('9')) {
                MaxHist = MaxHist * 10 + (Suffix[q].unicode() - '0');
                ++q;
            }
        }
        if (q < Suffix.size() && Suffix[q] >= QLatin1Char('/')) {
            const qsizetype r = Suffix.indexOf(QLatin1Char('/'), q + 1);
            if (r >= 0) {
                AgeInWeeks = IntOr(Suffix.mid(q + 1, r - q - 1), 0);
                const QString min = Suffix.mid(r + 1);
                if (!min.isEmpty())
                    MinHist = IntOr(min, 1);
            }
        }
        Suffix.truncate(p + 1);
        return;
    }
    const qsizetype a = Suffix.indexOf(QLatin1Char('/'));
    if (a >= 0) {
        const qsizetype b = Suffix.indexOf(QLatin1Char('/'), a + 1);
        if (b >= 0)
            AgeInWeeks = IntOr(Suffix.mid(a + 1, b - a - 1), 0);
        Suffix.truncate(a);
    }
}

// The number is appended directly, so with MaxHist of 2 or more Suffix has to end in "#", or
// ParseHistorySuffix will not find the count. A MaxHist of 1 is left out because it is the
// parser's default; the parser takes two digits, so 99 is the highest count that can be read back.
QString MakeHistorySuffix(const QString &Suffix, int MaxHist, int MinHist, int AgeInWeeks)
{
    QString s = Suffix;
    if (MaxHist >= 2)
        s += QString::number(MaxHist);
    if (AgeInWeeks > 0)
        s += QLatin1Char('/') + QString::number(AgeInWeeks) + QLatin1Char('/') + QString::number(MinHist);
    return s;
}

// "bak-%bdate%" gives "bak-". An empty result, as for "#", sends HasSuffix and RemoveSuffix to the
// pattern search.
QString GetFixedSuffix(const QString &Suffix)
{
    qsizetype i = Suffix.indexOf(QLatin1Char('%'));
    if (i < 0)
        i = Suffix.indexOf(QLatin1Char('#'));
    return i < 0 ? Suffix : Suffix.left(i);
}

bool HasSuffix(const QString &FileName, const QString &Suffix, bool WithoutExt)
{
    const QString fixed = GetFixedSuffix(Suffix);
    const QString name = WithoutExt ? RemoveExtension(FileName) : FileName;
    // Without fixed text the suffix is found by what it stands for: a
    // numbered or dated copy must still read as a copy.
    if (fixed.isEmpty())
        return !Suffix.isEmpty() && FindSuffixPart(name, Suffix).hasMatch();
    return TextPos(QLatin1Char('.') + fixed, name) > 0;
}

QString RemoveSuffix(const QString &FileName, const QString &Suffix)
{
    const QString fixed = GetFixedSuffix(Suffix);
    if (fixed.isEmpty()) {
        const QRegularExpressionMatch m = Suffix.isEmpty() ? QRegularExpressionMatch() : FindSuffixPart(FileName, Suffix);
        if (!m.hasMatch())
            return FileName;
        QString s = FileName;
        return s.remove(m.capturedStart(), m.capturedLength());
    }
    // For "report.bak.docx" and "bak" i is 7, the search for the next dot starts at index 10 and
    // finds it there, and four characters from index 6 are removed.
    const int i = TextPos(QLatin1Char('.') + fixed, FileName); // 1-based
    if (i == 0)
        return FileName;
    // The next "." behind the fixed part (0-based search start i + length).
    qsizetype e = FileName.indexOf(QLatin1Char('.'), i + fixed.size());
    if (e < 0)
        e = FileName.size();
    QString s = FileName;
    return s.remove(i - 1, e - (i - 1));
}

bool IsSecurityCopyName(const QString &CopyName, const QString &FileName, const QString &Suffix)
{
    if (Suffix.isEmpty())
        return CopyName == FileName;
    // The file's own parts exactly (names differing in case are other
    // files here); only the suffix between them by its pattern.
    const QString head = RemoveExtension(FileName);
    const QString ext = GetExtension(FileName);
    const QString tail = ext.isEmpty() ? QString() : QLatin1Char('.') + ext;
    // Strictly longer, so head and tail cannot overlap in CopyName and at least one character is
    // left between them.
    if (CopyName.size() <= head.size() + tail.size() || !CopyName.startsWith(head) || !CopyName.endsWith(tail))
        return false;
    // For "report.bak-3.txt" and "report.txt" this is ".bak-3", which has to match the pattern as
    // a whole.
    const QString middle = CopyName.mid(head.size(), CopyName.size() - head.size() - tail.size());
    // Without numbered versions "#" stays in the name as it is.
    const QRegularExpression part(QRegularExpression::anchoredPattern(SuffixPartText(Suffix, true)),
                                  QRegularExpression::CaseInsensitiveOption);
    return part.match(MatchableName(middle)).hasMatch();
}

QString WatchdogVersionName(const QString &DestFile, int K)
{
    return InsertSuffix(DestFile, QStringLiteral(".bak-%1").arg(K));
}

QString WatchdogVersionOf(const QString &Name)
{
    // Every ".bak-K" in the name is tried: the file is the one whose
    // version K gives back exactly this name.
    static const QRegularExpression Mark(QStringLiteral("\\.bak-([1-9])"));
    for (auto it = Mark.globalMatch(MatchableName(Name)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int k = m.captured(1).toInt();
        if (k > WatchdogMaxVersions)
            continue;
        // The rebuilt name decides which mark counts: in "a.bak-1.bak-2.txt" removing the first
        // mark gives a file whose version 1 is named differently, while removing the second gives
        // "a.bak-1.txt", whose version 2 fits. "a.bak-12.txt" is refused the same way.
        const QString file = QString(Name).remove(m.capturedStart(), m.capturedLength());
        if (!file.isEmpty() && WatchdogVersionName(file, k) == Name)
            return file;
    }
    return QString();
}

QString SuffixToMask(const QString &Suffix)
{
    return Replaced(Replaced(Replaced(Suffix, FDate, QStringLiteral("\?\?\?\?-\?\?-\?\?-\?\?-\?\?")), BDate,
                             QStringLiteral("\?\?\?\?-\?\?-\?\?")),
                    BTime, QStringLiteral("\?\?-\?\?-\?\?"));
}

QString ExpandDirSuffix(const QString &Suffix)
{
    if (Suffix.isEmpty())
        return ProgSettings.SecCopySettings.BakSuffix;
    return ExpandBackupTime(Suffix);
}

QString ExpandFileSuffix(const QString &Suffix, const FILETIME &FileTime)
{
    if (Suffix.isEmpty())
        return ProgSettings.SecCopySettings.BakSuffix;
    QString s = Suffix;
    if (s.contains(FDate, Qt::CaseInsensitive)) {
        TDateTime t = 0;
        TryFileTimeToDateTime(FileTime, t);
        s = Replaced(s, FDate, FormatDateTime(QStringLiteral("yyyy-mm-dd-hh-nn"), t));
    }
    return ExpandBackupTime(s);
}

// For "bak-2024-03-05" and Pos 5 the year is read at index 4, the month at 9 and the day at 12.
// Ten characters have to be there from Pos on.
bool TryReadDate(const QString &Text, int Pos, TDateTime &Date)
{
    Date = 0;
    const qsizetype p = qsizetype(Pos) - 1;
    if (p < 0 || p + 10 > Text.size())
        return false;
    bool okY = false, okM = false, okD = false;
    const int y = Text.mid(p, 4).toInt(&okY);
    const int m = Text.mid(p + 5, 2).toInt(&okM);
    const int d = Text.mid(p + 8, 2).toInt(&okD);
    if (!okY || !okM || !okD)
        return false;
    // UTC has no clock changes, so midnight exists on each day and Date becomes a whole number of
    // days.
    TDateTime v = 0;
    if (!TryQDateTimeToDateTime(QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC), v))
        return false;
    Date = v;
    return true;
}

bool TryReadUnixDate(const QString &Text, int Pos, int &UnixTime)
{
    TDateTime d = 0;
    UnixTime = 0;
    if (!TryReadDate(Text, Pos, d))
        return false;
    // Days since 1970-01-01 times the seconds of a day: 1970-01-02 gives 86400.
    UnixTime = int(std::llround((d - UnixDateDelta) * SecsPerDay));
    return true;
}

bool IsValidSecSuffixText(const QString &Text)
{
    return IsValidFileName(Text) && !Text.contains(QLatin1Char(';'));
}

bool IsValidSecSuffix(const QString &Suffix)
{
    static const QRegularExpression DotsOnly(QStringLiteral("^\\.+$"));
    return IsValidSecSuffixText(Suffix) && !DotsOnly.match(Suffix).hasMatch();
}

// The counts are the ones ParseHistorySuffix assumes for a suffix that names none.
void DefaultBakSecSettings(TSecSettings &Settings)
{
    const TVxSecCopySettings &p = ProgSettings.SecCopySettings;
    Settings.DirMode = sdNone;
    Settings.DirPrefix = p.BakPrefix;
    Settings.DirSuffix = p.BakSuffix;
    Settings.FileSuffix = p.BakSuffix;
    Settings.MaxHist = 1;
    Settings.MinHist = 1;
    Settings.AgeInWeeks = 0;
}

void DefaultSyncSecSettings(TSecSettings &Settings)
{
    const TVxSecCopySettings &p = ProgSettings.SecCopySettings;
    Settings.DirMode = sdNone;
    Settings.DirPrefix = p.SyncPrefix;
    Settings.DirSuffix.clear();
    Settings.FileSuffix = p.SyncSuffix;
    Settings.MaxHist = 1;
    Settings.MinHist = 1;
    Settings.AgeInWeeks = 0;
}
