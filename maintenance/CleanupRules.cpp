/*
 * Decides for single entries whether a cleanup may take them, using only names, dates, sizes and
 * masks handed in, with no access to disk or server. Dates in names are found by turning digits
 * into "?" and searching for a date pattern; as the length stays the same, the position found also
 * fits the original name. A folder's kind is derived from its parent's and then steers the
 * security-copy test of the files inside. The synchronisation rules lean towards keeping: one
 * possible source, or a zip that was not read, is enough to spare a file.
 */
#include "maintenance/CleanupRules.h"

#include "core/fs/PathUtils.h"
#include "core/settings/SecSuffix.h"
#include "core/settings/TextFilter.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "maintenance/CleanupTask.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString BackupDate = QStringLiteral("%bdate%");
const QString DateMask = QStringLiteral("\?\?\?\?-\?\?-\?\?");

// 1-based position of Sub in Text, 0 when missing.
int PosOf(const QString &Sub, const QString &Text)
{
    return int(Text.indexOf(Sub)) + 1;
}

// The backup date of Name after the fixed text of Sec's suffix: -1 no
// result, else 1 expired, 0 not.
int SecCopyExpired(const QString &Name, const TSecSettings &Sec, std::int64_t Limit)
{
    // The result -1 lets SecCopyDateExpired try the other suffix, so it must stay distinct from 0,
    // a readable date that has not expired.
    if (!Sec.Selection.Contains(TSecSelection::ssFiles))
        return -1;
    const int at = TextPos(BackupDate, Sec.FileSuffix);
    if (at <= 0)
        return -1;
    // With the suffix "bak-%bdate%" at is 5 and fixed is "bak-". In "a.txt.bak-2024-03-05" that
    // text starts at p = 7.
    const QString fixed = Sec.FileSuffix.left(at - 1);
    int p = 1;
    if (!fixed.isEmpty()) {
        p = TextPos(fixed, Name);
        // Without its fixed text the name is no copy of this kind.
        if (p <= 0)
            return -1;
    }
    // Digits before p stay as they are, so a date in the user's own part of the name is not
    // mistaken for the backup date.
    const QString mask = MaskDigits(Name, p);
    int d = PosOf(DateMask + QLatin1Char('.'), mask);
    if (d <= 0) {
        const int end = PosOf(DateMask, mask);
        // The date fills 10 characters from end on, so this holds only when it closes the name:
        // "a.txt.bak-2024-03-05" has 20 characters, end is 11, and 20 < 21.
        if (end > 0 && Name.size() < end + 10)
            d = end;
    }
    if (d <= 0) {
        const QChar sep = Sec.BDateSeparator.isNull() ? QLatin1Char('-') : Sec.BDateSeparator;
        // Last form: a date followed by three pairs of digits and a dot, as in
        // "2024-03-05-14-30-59.".
        d = PosOf(DateMask + sep + QStringLiteral("\?\?-\?\?-\?\?."), mask);
    }
    int date = 0;
    // The pattern accepts any digits, such as "2024-99-99", so the date still has to be read.
    if (d <= 0 || !TryReadUnixDate(Name, d, date))
        return -1;
    return std::int64_t(date) < Limit ? 1 : 0;
}

// A filter's answer to the security-copy test; Off for a filter without
// masks.
bool Answer(const TTextFilter &Filter, const QString &Name, bool Off)
{
    return Filter.Mode() == fmOff ? Off : Filter.MatchesFilter(Name);
}

} // namespace

TAgeFilter GetCleanupAgeFilter(int AgeMode, int Count, TDateTime Date, TDateTime Today, bool RootDirs)
{
    TAgeFilter f;
    // A mode outside the known range falls back to all files.
    if (AgeMode <= amAll || AgeMode > amSince) {
        f.Kind = akAll;
        f.Text = Tr("All files");
        return f;
    }
    const QString only = RootDirs ? Tr("Only root directories ") : Tr("Only files ");
    if (AgeMode == amBefore || AgeMode == amSince) {
        f.Kind = AgeMode == amSince ? akSince : akBefore;
        f.Limit = AgeDateLimit(Date);
        f.Text = only + SafeFormat(AgeMode == amSince ? Tr("since %s") : Tr("older than %s"), {AgeDateText(Date)});
        return f;
    }
    QString amount;
    f.Kind = akBefore;
    // The modes from amDays up to the one before amBefore must run in the same order as the values
    // of TAgeUnit, since the unit is found by subtraction alone.
    f.Limit = AgeCountLimit(TAgeUnit(AgeMode - amDays), Count, Today, &amount);
    f.Text = only + SafeFormat(Tr("older than %s"), {amount});
    return f;
}

std::int64_t GetSecAgeLimit(int Unit, int Count, TDateTime Today)
{
    // Any unit other than years or months counts as weeks.
    const TAgeUnit unit = Unit == suYears ? auYears : Unit == suMonths ? auMonths : auWeeks;
    return AgeCountLimit(unit, Count, Today);
}

QString MaskDigits(const QString &Text, int Pos)
{
    QString s = Text;
    for (qsizetype i = std::max(Pos, 1) - 1; i < s.size(); ++i)
        if (s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'))
            s[i] = QLatin1Char('?');
    return s;
}

bool SecCopyDateExpired(const QString &Name, const TSecSettings &BakSec, const TSecSettings &SyncSec,
                        std::int64_t Limit)
{
    int r = SecCopyExpired(Name, BakSec, Limit);
    // The second suffix is asked only when the first gave no date. A date found by the first that
    // has not expired is final.
    if (r < 0)
        r = SecCopyExpired(Name, SyncSec, Limit);
    return r == 1;
}

bool DirDateExpired(const QString &Name, std::int64_t Limit)
{
    // Only the first match is tried: if it is no real date, a later one in the name is not looked
    // at and the folder is not expired.
    const int d = PosOf(DateMask, MaskDigits(Name, 1));
    int date = 0;
    return d > 0 && TryReadUnixDate(Name, d, date) && std::int64_t(date) < Limit;
}

QString SecFileMask(const TSecSettings &Sec)
{
    if (!Sec.Selection.Contains(TSecSelection::ssFiles) || Sec.FileSuffix.isEmpty())
        return QString();
    QStringList masks;
    for (const QString &item : Sec.FileSuffix.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype hash = item.indexOf(QLatin1Char('#'));
        // Text before a "#" goes into the mask as it stands, so "bak#1" gives "*.bak*"; an item
        // without one is converted by SuffixToMask.
        masks.append(QStringLiteral("*.") + (hash >= 0 ? item.left(hash) : SuffixToMask(item))
                     + QLatin1Char('*'));
    }
    return masks.join(QLatin1Char('|'));
}

QString SecDirMask(const TSecSettings &Sec)
{
    if (!Sec.Selection.Contains(TSecSelection::ssDirs) || Sec.DirPrefix.isEmpty())
        return QString();
    return SuffixToMask(Sec.DirPrefix) + QLatin1Char('*');
}

bool PassesSecCopyTest(int Kind, bool SubjectFiles, const TTextFilter &BakFilter, const TTextFilter &SyncFilter,
                       const QString &Name)
{
    switch (Kind) {
    // Inside a security-copy folder only the filter of its own kind counts. Without masks, every
    // file there passes as a security copy and none as an ordinary file.
    case fkBackupCopies: return Answer(BakFilter, Name, !SubjectFiles);
    case fkSyncCopies: return Answer(SyncFilter, Name, !SubjectFiles);
    default: break;
    }
    // For ordinary files both filters must let the name through, so a missing one counts as true.
    // For security copies one match is enough, so a missing one counts as false.
    bool pass = Answer(BakFilter, Name, SubjectFiles);
    if (SyncFilter.Mode() != fmOff) {
        const bool sync = SyncFilter.MatchesFilter(Name);
        pass = SubjectFiles ? pass && sync : pass || sync;
    }
    return pass;
}

int SubFolderKind(int Parent, const QString &Name, const QString &BakDirMask, const QString &SyncDirMask,
                  bool ExpiredOption, std::int64_t SecLimit)
{
    switch (Parent) {
    case fkNormal: {
        int kind = fkNormal;
        // The backup mask is asked first and wins when both match.
        if (!BakDirMask.isEmpty() && MatchesFileMask(BakDirMask, Name))
            kind = fkBackupCopies;
        else if (!SyncDirMask.isEmpty() && MatchesFileMask(SyncDirMask, Name))
            kind = fkSyncCopies;
        if (kind != fkNormal && ExpiredOption && DirDateExpired(Name, SecLimit))
            kind = fkExpired;
        return kind;
    }
    // Below a synchronisation folder each subfolder can still expire by its own date. The other
    // kinds pass on unchanged, so everything below an expired folder is expired too.
    case fkSyncCopies: return ExpiredOption && DirDateExpired(Name, SecLimit) ? fkExpired : fkSyncCopies;
    default: return Parent;
    }
}

int OldestFilesToFree(const std::vector<std::int64_t> &SizesOldestFirst, std::int64_t Amount)
{
    std::int64_t sum = 0;
    int n = 0;
    for (const std::int64_t size : SizesOldestFirst) {
        sum += size;
        ++n;
        // Sizes 3, 4, 5 with Amount 6 stop at the sum 7 and give 2; with Amount 7 the third is
        // needed as well. If all together are too small, all are counted, and an empty list gives
        // 0.
        if (sum > Amount)
            break;
    }
    return n;
}

bool SyncTakesCopy(const QString &Stored, const QString &Header, bool Compressed, bool Enc,
                   const std::function<bool(const QString &Name)> &SourceMissing)
{
    QStringList names{Stored};
    if (!Header.isEmpty())
        names.append(Header);
    QStringList forms;
    if (Compressed)
        forms << QStringLiteral(".gz") << QStringLiteral(".gze") << QStringLiteral(".zip");
    if (Enc)
        forms << QStringLiteral(".enc");
    // Extensions are cut from the stored name only, never one after the other: "a.gz.enc" adds
    // "a.gz" but not "a".
    for (const QString &ext : std::as_const(forms))
        if (Stored.size() > ext.size() && Stored.endsWith(ext, Qt::CaseInsensitive))
            names.append(Stored.chopped(ext.size()));
    names.removeDuplicates();
    // Stored is in the list in any case, so it is never empty, and the first name that may have a
    // source ends the search with false.
    return std::all_of(names.cbegin(), names.cend(), SourceMissing);
}

QStringList SourceFoldersOf(const QStringList &Parents, const QString &Sub,
                            const std::function<QStringList(const QString &Parent)> &Find)
{
    QStringList folders;
    for (const QString &parent : Parents) {
        QStringList found = Find(parent);
        // The fallback gives every parent at least one folder, so the result is empty only when
        // Parents is. For the parent "x/" and Sub "docs" without a match it is "x/docs/".
        if (found.isEmpty())
            found.append(Sub);
        for (const QString &name : std::as_const(found)) {
            const QString folder = parent + name + QLatin1Char('/');
            if (!folders.contains(folder))
                folders.append(folder);
        }
    }
    return folders;
}

namespace {

bool IsArchiveSegment(const QString &Name)
{
    // Needs at least two digits at the end of the name: ".z01" matches, while ".z1" and ".zip" do
    // not.
    static const QRegularExpression Segment(QStringLiteral("\\.z[0-9]{2,}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return Segment.match(Name).hasMatch();
}

bool HasZipName(const QString &Name)
{
    return Name.size() > 4 && Name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive);
}

} // namespace

bool MayBeZipArchive(const QString &Name)
{
    return HasZipName(Name) || IsArchiveSegment(Name);
}

bool IsZipArchive(const QString &Name, const TCopyForm &Form)
{
    // A segment is settled by its name before Form is looked at, so callers may pass an unread
    // form for it.
    if (IsArchiveSegment(Name))
        return true;
    if (!HasZipName(Name))
        return false;
    switch (Form.Kind) {
    case TCopyKind::SingleZip:
    case TCopyKind::Damaged:
        // The run's copy of one file, whole or not.
        return false;
    case TCopyKind::Foreign:
        // A file with no zip record at all is no archive of any run.
        return !Form.NoStart;
    default:
        // Not read: nothing tells it is no archive.
        return true;
    }
}
