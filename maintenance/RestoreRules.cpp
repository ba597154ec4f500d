/*
 * Decides, for restoring and synchronising backups, which entries are taken, under what name and
 * time, and whether an existing target is written over. The functions hold no shared state:
 * callers pass in names, times and settings, and lookups in folders come in as callbacks. Age
 * filtering runs in two steps, first turning a mode or date into a limit in seconds plus a display
 * text, then testing each file's time against that limit. The name rules work on text alone, and
 * the selection of newest entries is written back into the caller's list.
 */
#include "maintenance/RestoreRules.h"

#include "maintenance/FileTransferList.h"
#include "maintenance/RestoreTask.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/settings/SecSuffix.h"
#include "core/text/StringUtils.h"
#include "core/text/TimeForms.h"
#include "core/text/Translate.h"
#include "core/text/DateTime.h"
#include "core/text/ExtSysUtils.h"

#include <QDate>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr std::int64_t SecondsPerDay = 86400;

// The whole part of the value counts days from 1899-12-30 and the fraction is the time of day,
// which floor drops: 25569.75 gives 1970-01-01.
QDate ToDate(TDateTime Value)
{
    return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(Value)));
}

// The result is midnight of a calendar day with no time zone applied, so it may only be compared
// with times already shifted to local time, as MatchesAge does. 1970-01-02 gives 86400.
std::int64_t ToLimit(const QDate &Date)
{
    return QDate(1970, 1, 1).daysTo(Date) * SecondsPerDay;
}

QString DateText(const QDate &Date)
{
    return QLocale().toString(Date, QLocale::ShortFormat);
}

} // namespace

TAgeFilter GetAgeFilter(int AgeMode, int Count, TDateTime Date, TDateTime Today)
{
    TAgeFilter f;
    const QDate today = ToDate(Today);
    const QDate date = ToDate(Date);
    const QString only = Tr("Only files ");
    if (AgeMode < 1 || AgeMode > 11) {
        f.Kind = akAll;
        // MatchesAge ignores the limit for akAll.
        f.Limit = ToLimit(today.addDays(1));
        f.Text = Tr("All files");
        return f;
    }
    if (AgeMode == 1 || AgeMode == 2 || AgeMode == 11) {
        f.Limit = ToLimit(date);
        f.Kind = AgeMode == 1 ? akBefore : AgeMode == 2 ? akSince : akOnDay;
        const QString pattern = AgeMode == 1 ? Tr("older than %s") : AgeMode == 2 ? Tr("since %s")
                                                                                : Tr("only this date %s");
        f.Text = only + SafeFormat(pattern, {DateText(date)});
        return f;
    }
    // Modes 3 to 10 come in pairs, one pair per unit: odd means older, even means not older. Mode
    // 6 gives (6 - 3) / 2 = 1, hence weeks with akSince. The cast below relies on the order of the
    // TAgeUnit values.
    const bool older = AgeMode % 2 == 1;
    f.Kind = older ? akBefore : akSince;
    QString amount;
    f.Limit = AgeCountLimit(TAgeUnit((AgeMode - 3) / 2), Count, Today, &amount);
    f.Text = only + SafeFormat(older ? Tr("older than %s") : Tr("not older than %s"), {amount});
    return f;
}

// Counts back from today's date in calendar units, so a month is not a fixed number of days: one
// month before 31 March is the last day of February. Amount may be null when only the limit is
// wanted.
std::int64_t AgeCountLimit(TAgeUnit Unit, int Count, TDateTime Today, QString *Amount)
{
    const QDate today = ToDate(Today);
    QDate limit;
    QString amount;
    switch (Unit) {
    case auDays:
        limit = today.addDays(-Count);
        amount = FormatAmount(Tr("day"), Tr("days"), Count, true);
        break;
    case auWeeks:
        // Widened before multiplying, so that a large count cannot overflow int.
        limit = today.addDays(-7 * qint64(Count));
        amount = FormatAmount(Tr("week"), Tr("weeks"), Count, true);
        break;
    case auMonths:
        limit = today.addMonths(-Count);
        amount = FormatAmount(Tr("month"), Tr("months"), Count, true);
        break;
    default:
        limit = today.addMonths(-12 * Count);
        amount = FormatAmount(Tr("year"), Tr("years"), Count, true);
        break;
    }
    if (Amount)
        *Amount = amount;
    return ToLimit(limit);
}

std::int64_t AgeDateLimit(TDateTime Date)
{
    return ToLimit(ToDate(Date));
}

QString AgeDateText(TDateTime Date)
{
    return DateText(ToDate(Date));
}

bool MatchesAge(int Kind, std::int64_t T, std::int64_t Limit)
{
    // The limit is a day of the user's calendar: the file's time is read on
    // the same clock, as the backup's date filter reads it.
    FILETIME local;
    const std::int64_t t = FileTimeToLocalFileTime(UnixTimeToFileTime(T), local) ? FileTimeToUnixTime(local) : T;
    // The limit's own midnight belongs to akSince and not to akBefore, so the two split the files
    // without gap or overlap. akOnDay ends just before the next midnight.
    switch (Kind) {
    case akAll: return true;
    case akBefore: return t < Limit;
    case akSince: return t >= Limit;
    case akOnDay: return t >= Limit && t < Limit + SecondsPerDay;
    default: return false;
    }
}

// Mode 0 writes over any target, mode 1 only an older one, and other values leave an existing
// target alone. A missing target is restored in every mode.
bool RestoreOverTarget(int Overwrite, bool TargetExists, std::int64_t T, std::int64_t TargetTime, int DeltaTime,
                       bool DstIgnore)
{
    if (!TargetExists || Overwrite == 0)
        return true;
    if (Overwrite != 1)
        return false;
    const std::int64_t d = T - TargetTime;
    // The copy must be newer by more than the tolerance. With DstIgnore, a lead of about one hour
    // counts as a clock change and not as a newer file: with DeltaTime 2, a lead of 3601 is
    // skipped and 3605 is restored.
    return d > DeltaTime && (!DstIgnore || std::llabs(d - 3600) > DeltaTime);
}

// Chooses between the time in the archive header and the listed one. When both mean the same
// moment the listed time wins, since it can carry milliseconds; otherwise the header's does. With
// neither present the result is 0.
TDateTime RestoredFtpTime(std::int64_t Header, TDateTime Listed, bool ZipEntry)
{
    const TDateTime header = UnixTimeToDateTime(Header);
    if (Listed <= 0)
        return Header != 0 ? header : 0;
    const std::int64_t ms = DateTimeToUnixMs(Listed);
    // Rounds down for negative values too, where plain division would round towards zero: -1 ms
    // gives second -1, not 0.
    const std::int64_t second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    if (Header == 0 || second < 0 || second > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        return Listed;
    // A header one second ahead of the listed time still matches, as if rounded up. Zip entries
    // may also lie one second behind, because DOS times count in steps of two seconds: listed
    // second 11 matches header 10.
    const std::int64_t after = second - std::int64_t(Header);
    if (after == 0 || after == -1 || (ZipEntry && after == 1))
        return Listed;
    return header;
}

TFtpCopyFacts FtpCopyFacts(TDateTime Listed, std::optional<mode_t> ListedMode,
                           const std::optional<TFtpStampEntry> &Meant)
{
    if (!Meant)
        return {Listed, ListedMode};
    // The mode falls back to the listed one by itself, so an entry without a mode still supplies
    // its time.
    return {Meant->Time(), Meant->Mode ? Meant->Mode : ListedMode};
}

// Removes every path level that starts with the prefix: with prefix "old_", "a/old_1/b.txt"
// becomes "a/b.txt". The last level is tested like the others. True means the setting applies, not
// that something was removed; on false, Result is the unchanged path.
bool StripSecCopyDirs(const TSecSettings &Sec, const QString &Path, QString &Result)
{
    Result = Path;
    if (!Sec.Selection.Contains(TSecSelection::ssDirs))
        return false;
    const QString prefix = Sec.DirPrefix + Sec.DirSuffix;
    // Every string starts with an empty prefix, so without this exit all levels would be dropped.
    if (prefix.isEmpty())
        return true;
    QStringList kept;
    for (const QString &level : Path.split(QLatin1Char('/')))
        if (!level.startsWith(prefix, Qt::CaseInsensitive))
            kept.append(level);
    Result = kept.join(QLatin1Char('/'));
    return true;
}

TSecCopyMasks MakeSecCopyMasks(bool SecurityCopies, const TSecSettings &BakSec, const TSecSettings &SyncSec)
{
    TSecCopyMasks m;
    if (!SecurityCopies)
        return m;
    QStringList files;
    // The backup suffix may be a list split by ";". In an item with "#" only the text before it
    // counts, and it skips SuffixToMask: "bak#3" gives "*.bak*".
    if (!BakSec.Selection.Contains(TSecSelection::ssFiles) && !BakSec.FileSuffix.isEmpty())
        for (const QString &item : BakSec.FileSuffix.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const int hash = item.indexOf(QLatin1Char('#'));
            files.append(QStringLiteral("*.") + (hash >= 0 ? item.left(hash) : SuffixToMask(item))
                         + QLatin1Char('*'));
        }
    if (!SyncSec.Selection.Contains(TSecSelection::ssFiles) && !SyncSec.FileSuffix.isEmpty())
        files.append(QStringLiteral("*.") + SuffixToMask(SyncSec.FileSuffix) + QLatin1Char('*'));
    m.FileMasks = files.join(QLatin1Char('|'));
    if (!BakSec.Selection.Contains(TSecSelection::ssDirs) && !BakSec.DirPrefix.isEmpty())
        m.BakDirMask = SuffixToMask(BakSec.DirPrefix + BakSec.DirSuffix) + QLatin1Char('*');
    if (!SyncSec.Selection.Contains(TSecSelection::ssDirs) && !SyncSec.DirPrefix.isEmpty())
        m.SyncDirMask = SyncSec.DirPrefix + SyncSec.DirSuffix + QLatin1Char('*');
    return m;
}

// Only the listed types are ruled out; an unknown or empty type counts as able to hold links.
bool FileSystemHoldsLinks(const QString &FileSystemType)
{
    const QString fs = FileSystemType.trimmed().toLower();
    for (const char *none : {"vfat", "msdos", "fat", "exfat", "iso9660", "udf"})
        if (fs == QLatin1String(none))
            return false;
    return true;
}

bool IsPlainEntryName(const QString &Name)
{
    // "\" is a character of a name here, as anywhere on Linux.
    return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..")
        && !Name.contains(QLatin1Char('/')) && !Name.contains(QChar(0));
}

// At most one ending is removed, and the first matching branch wins: "a.zip.enc" becomes "a.zip",
// marked encrypted. With GzUnpack, "a.txt.gze" becomes "a.txt", both compressed and encrypted. A
// link entry keeps its full name, and a file named just ".gz" is taken as it stands.
TFtpRestoreItem FtpRestoreItem(const QString &ListedName, bool GzUnpack, bool ZipUnpack, bool LinksAllowed)
{
    // An extension counts only when a name stands before it.
    auto has = [&ListedName](const char *Ext) {
        const QLatin1String ext(Ext);
        return ListedName.size() > ext.size() && ListedName.endsWith(ext, Qt::CaseInsensitive);
    };
    auto without = [&ListedName](const char *Ext) { return ListedName.left(ListedName.size() - int(qstrlen(Ext))); };
    TFtpRestoreItem item;
    item.Name = ListedName;
    if (ListedName.compare(QLatin1String("$TimeStamp.vxu"), Qt::CaseInsensitive) == 0)
        return item;
    if (has(".vxlink")) {
        item.Taken = item.IsLink = LinksAllowed;
        return item;
    }
    item.Taken = true;
    if (GzUnpack && (has(".gz") || has(".gze"))) {
        item.Compressed = true;
        item.Encrypted = has(".gze");
        item.Name = without(item.Encrypted ? ".gze" : ".gz");
    } else if (ZipUnpack && has(".zip")) {
        item.Compressed = item.ZipCompressed = true;
        item.Name = without(".zip");
    } else if (has(".enc")) {
        item.Encrypted = true;
        item.Name = without(".enc");
    }
    return item;
}

bool IsUsableLinkTarget(const QString &Target)
{
    if (Target.isEmpty())
        return false;
    for (const QChar c : Target)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

// True only if at least one folder is present and each entry, apart from the two skipped file
// names, is a folder that RootHasDir knows. A single ordinary file makes it false, and so does an
// empty list.
bool IsRootBackup(const QList<TFolderEntry> &Entries, const std::function<bool(const QString &)> &RootHasDir)
{
    bool folder = false;
    for (const TFolderEntry &e : Entries) {
        if (!e.IsDir && (e.Name.compare(QLatin1String("$TimeStamp.vxu"), Qt::CaseInsensitive) == 0
                         || e.Name.compare(QLatin1String("VssBackupDoc.xml"), Qt::CaseInsensitive) == 0))
            continue;
        if (!e.IsDir || !RootHasDir(QLatin1Char('/') + e.Name))
            return false;
        folder = true;
    }
    return folder;
}

TZipEntryUse ZipEntryUse(int RestMode, const QString &Name, bool IsFolder)
{
    // The reader turned the "\" of DOS and Windows tools into "/"; any other
    // is a character of the name.
    const QString &name = Name;
    const bool inFolder = name.contains(QLatin1Char('/'));
    // This test comes before the name checks, so "../x" is passed over in the other modes and
    // refused only in rmSingleZip.
    if (RestMode != rmSingleZip && (IsFolder || inFolder))
        return TZipEntryUse::PassOver;
    // A ":" is a character of a name here ("a:b.txt", also "C:x" of DOS
    // tools): it stays inside the target.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0)))
        return TZipEntryUse::Refuse;
    // An empty part also arises from a closing "/", so folder names must arrive without it: "dir/"
    // is refused.
    for (const QString &part : name.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return TZipEntryUse::Refuse;
    if (IsFolder)
        return TZipEntryUse::Folder;
    return TZipEntryUse::Restore;
}

// Expects each folder entry to stand before its files, as the name table is emptied there and
// equal names in different folders stay apart. On equal times the earlier entry stays selected:
// times 5, 9, 9 leave the second one. The result counts distinct names per folder, so a
// replacement does not raise it.
int SelectNewestEntries(TFileTransferList &List)
{
    int selected = 0;
    QHash<QString, int> newest; // name -> index within the current folder
    auto isFolder = [](TFileType t) { return t == ftDir || t == ftEmpty || t == ftRoot || t == ftSubRoot; };
    for (int i = 0; i < List.Count(); ++i) {
        TFileTransferInfo &e = List.GetFileTransferInfo(i);
        if (isFolder(e.FType)) {
            newest.clear();
            continue;
        }
        if (!IsFileEntry(e.FType))
            continue;
        const auto found = newest.constFind(List.Name(i));
        if (found == newest.constEnd()) {
            newest.insert(List.Name(i), i);
            e.IsSelected = true;
            ++selected;
        } else if (e.FTimeStamp > List.GetFileTransferInfo(*found).FTimeStamp) {
            List.SetSelected(*found, false);
            newest.insert(List.Name(i), i);
            e.IsSelected = true;
        } else {
            e.IsSelected = false;
        }
    }
    return selected;
}

// The stored spelling comes first, which gives it precedence in SyncBackupFolder; the mapped one
// follows only if it differs.
QStringList BackupNamesOf(const QString &Name, TTextChange Rule)
{
    QStringList names{Name};
    const QString mapped = ChangeCase(Name, Rule);
    if (mapped != Name)
        names.append(mapped);
    return names;
}

bool SyncKeepsTarget(const QString &Name, TTextChange Rule, bool Written,
                     const std::function<bool(const QString &)> &Holds)
{
    if (Written)
        return true;
    const QStringList names = BackupNamesOf(Name, Rule);
    return std::any_of(names.cbegin(), names.cend(), Holds);
}

// Falls back to Sub when neither spelling is held, so the returned name does not prove that the
// folder exists.
QString SyncBackupFolder(const QString &Sub, TTextChange Rule, const std::function<bool(const QString &)> &HoldsDir)
{
    for (const QString &name : BackupNamesOf(Sub, Rule))
        if (HoldsDir(name))
            return name;
    return Sub;
}

// An empty result means the choice is ambiguous. For stored "A.txt", the candidate "a.txt" alone
// is chosen, while "a.txt" beside "A.txt" gives an empty string for a file and the stored name for
// a folder. Several candidates without the stored name, or none at all, also give the stored name.
QString ChooseRestoreTarget(const QString &StoredName, const QStringList &Candidates, bool IsDir)
{
    QStringList others = Candidates;
    others.removeDuplicates();
    const bool own = others.removeAll(StoredName) > 0;
    if (others.isEmpty() || (!own && others.size() > 1))
        return StoredName;
    if (!own)
        return others.front();
    return IsDir ? StoredName : QString();
}

QString AmbiguousTargetText(const QString &Path, const QString &Dir, const QStringList &Candidates)
{
    QStringList quoted;
    for (const QString &name : Candidates)
        quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
    return SafeFormat(Tr("\"%s\" is not restored: its name may stand for each of %s in \"%s\", and none of them is "
                         "written over"),
                      {Path, quoted.join(QStringLiteral(", ")), Dir});
}
