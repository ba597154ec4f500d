/*
 * Finds the zip archives of a backup in a folder, picks the newest and tells from an archive's
 * directory how it is encrypted. A lookup starts in NamedArchive with the exact file name and
 * falls back to NewestArchive, which gathers the candidates of one folder, lets NewestArchiveName
 * choose and goes down into the subfolders only when nothing matched. ZipNameToMask makes the kind
 * of mask this search takes from a name with placeholders. Nothing is cached between calls: each
 * one lists the folder anew.
 */
#include "maintenance/BackupArchives.h"
#include "core/text/NameBytes.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/StagingFiles.h"
#include "core/text/StringUtils.h"
#include "core/transfer/ZipRead.h"
#include "core/transfer/ZipRecords.h"

#include <QRegularExpression>

#include <algorithm>
#include <exception>

namespace {

const QString TimeStampName = QStringLiteral("$TimeStamp.vxu");

void TellListingError(int FindResult, int *Error)
{
    // Codes that are no listing error, such as the one for an empty result, are turned into 0, so
    // a caller can tell an empty folder from an unreadable one.
    if (Error)
        *Error = IsListingError(FindResult) ? FindResult : 0;
}

} // namespace

QList<TArchiveCandidate> ArchiveCandidatesIn(const QString &Dir, const QString &Mask, int *Error)
{
    QList<TArchiveCandidate> found;
    TSearchRec f;
    int rc = FindFirstAll(IncludeTrailingDelimiter(Dir) + QLatin1Char('*'), faFullScan, f);
    TellListingError(rc, Error);
    for (; rc == 0; rc = FindNext(f)) {
        if (f.Error != 0 || (f.Attr & int(faDirectory | faReparsePoint | faDevice)) != 0)
            continue;
        // A staging archive matches the mask of its final name; a killed
        // run leaves it half written.
        if ((MatchesFileMask(Mask, f.Name) || f.Name == Mask) && f.Name.compare(TimeStampName, Qt::CaseInsensitive) != 0
            && StagingFileOwner(f.Name) == 0)
            found.append({f.Name, FileTimeToUnixTime(f.FindData.ftLastWriteTime)});
    }
    FindClose(f);
    // The search promises no order. The comparison is case-sensitive, so "B.zip" comes before
    // "a.zip".
    std::sort(found.begin(), found.end(),
              [](const TArchiveCandidate &a, const TArchiveCandidate &b) { return a.Name < b.Name; });
    return found;
}

QStringList ArchivesIn(const QString &Dir, const QString &Mask, int *Error)
{
    QStringList names;
    for (const TArchiveCandidate &c : ArchiveCandidatesIn(Dir, Mask, Error))
        names.append(c.Name);
    return names;
}

QDateTime DateInArchiveName(const QString &Name)
{
    // The outer digit checks keep a date from being cut out of a longer number: "12024-03-05" does
    // not match. "2024-03-05 143000" gives 14:30:00, while "2024-03-05-1430" lacks the seconds and
    // matches as a date alone.
    static const QRegularExpression pattern(
        QStringLiteral("(?<![0-9])([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[^0-9]?([0-9]{2})([0-9]{2})([0-9]{2}))?(?![0-9])"));
    QDateTime result;
    for (auto it = pattern.globalMatch(MatchableName(Name)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (!date.isValid())
            continue;
        QTime time(0, 0);
        // An impossible time such as 256199 leaves midnight and keeps the date, whereas an
        // impossible date skips the whole match and keeps an earlier result.
        if (m.hasCaptured(4)) {
            const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
            if (t.isValid())
                time = t;
        }
        result = QDateTime(date, time, Qt::UTC);
    }
    return result;
}

QString NewestArchiveName(const QList<TArchiveCandidate> &Candidates)
{
    // A single undated name switches the whole list to write times, because dated and undated
    // names cannot be ranked against each other.
    const bool byName = std::all_of(Candidates.cbegin(), Candidates.cend(), [](const TArchiveCandidate &c) {
        return DateInArchiveName(c.Name).isValid();
    });
    const TArchiveCandidate *best = nullptr;
    QDateTime bestDate;
    for (const TArchiveCandidate &c : Candidates) {
        const QDateTime date = byName ? DateInArchiveName(c.Name) : QDateTime();
        // The test of best comes first, as the other branches dereference it. With dated names, "a
        // 2024-03-01.zip" beats "a 2024-01-02.zip" even if it was written earlier.
        const bool newer = !best || (byName && date != bestDate ? date > bestDate
                                     : c.Time != best->Time   ? c.Time > best->Time
                                                              : c.Name > best->Name);
        if (newer) {
            best = &c;
            bestDate = date;
        }
    }
    return best ? best->Name : QString();
}

QString ZipNameToMask(const QString &ZipName)
{
    const qsizetype p = ZipName.indexOf(QLatin1Char('%'));
    if (p < 0)
        return ZipName;
    // "Set[1] %d.zip" becomes "Set[[]1] *": the rest of the name, extension included, is covered
    // by the star.
    QString mask;
    for (const QChar c : QStringView(ZipName).left(p)) {
        // The matcher's own signs, each as a set of itself.
        if (c == QLatin1Char('[') || c == QLatin1Char('*') || c == QLatin1Char('?'))
            mask += QLatin1Char('[') + c + QLatin1Char(']');
        else
            mask += c;
    }
    return mask + QLatin1Char('*');
}

QStringList SubFoldersOf(const QString &Dir, int *Error)
{
    QStringList names;
    TSearchRec f;
    int rc = FindFirstAll(IncludeTrailingDelimiter(Dir) + QLatin1Char('*'), faFullScan, f);
    TellListingError(rc, Error);
    for (; rc == 0; rc = FindNext(f))
        if (f.Error == 0 && (f.Attr & int(faDirectory)) != 0 && (f.Attr & int(faReparsePoint)) == 0
            && f.Name != QLatin1String(".") && f.Name != QLatin1String(".."))
            names.append(f.Name);
    FindClose(f);
    std::sort(names.begin(), names.end());
    return names;
}

QString NewestArchive(const QString &Dir, const QString &Mask, bool Deep)
{
    const QString here = NewestArchiveName(ArchiveCandidatesIn(Dir, Mask));
    if (!here.isEmpty())
        return JoinPath(ExcludeTrailingDelimiter(Dir), here);
    // The first subfolder by name with a match wins, even if a later one holds a newer archive.
    // SubFoldersOf leaves out links, so the descent cannot run in a circle through one.
    if (Deep)
        for (const QString &sub : SubFoldersOf(Dir))
            if (const QString found = NewestArchive(JoinPath(ExcludeTrailingDelimiter(Dir), sub), Mask, true);
                !found.isEmpty())
                return found;
    return QString();
}

QString NamedArchive(const QString &Dir, const QString &Name, bool Deep)
{
    // Trying the literal name first matters for names with mask signs: read as a mask, "a[1].zip"
    // would match "a1.zip" and not itself.
    const QString named = JoinPath(ExcludeTrailingDelimiter(Dir), Name);
    if (!Name.isEmpty() && FileExists(named))
        return named;
    return NewestArchive(Dir, Name, Deep);
}

TArchiveEncryption ReadArchiveEncryption(const QString &Path, int BufferSize)
{
    TArchiveEncryption result;
    try {
        TZipRead zip(Path, QByteArray(), 0, BufferSize);
        zip.ReadDirectory();
        for (int i = 0; i < zip.Count(); ++i) {
            const TPkHeader h = *zip.Header(i);
            result.EncNames = result.EncNames || (h.GpFlag & PkFlagEncName) != 0;
            if ((h.GpFlag & PkFlagEncrypted) != 0 && !result.Encrypted) {
                result.Encrypted = true;
                result.KeyMode = h.EncMode;
            }
        }
        // Set only after every header was read, so a true value vouches for the other fields.
        result.Readable = true;
    } catch (const std::exception &) {
        // Drops flags already gathered from the entries before the failure.
        result = {};
    }
    return result;
}
