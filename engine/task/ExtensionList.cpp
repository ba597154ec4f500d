/*
 * Keeps what a backup task knows about one source folder: name, time, size and attribute filters,
 * lists of file types, chosen subfolders and counters. ReadSection fills these from the folder's
 * section of the task file and WriteSection writes them back. SPath must be set before
 * ReadSection, because subfolders are stored relative to it and joined to it on reading. File
 * types are held as names and data in two parallel lists, and subfolders as paths with a mark for
 * those that came from a mask. The section name functions at the end fix how folders are numbered
 * in the file.
 */
#include "engine/task/ExtensionList.h"

#include "core/text/EnumSet.h"
#include "core/fs/PathUtils.h"
#include "core/settings/StoredDates.h"
#include "core/text/StringUtils.h"

#include <QSet>

#include <algorithm>

namespace {

const QString MatchAllFiles = QStringLiteral("*.*");
// "06:00": the time of "today from" when a file has none.
constexpr TDateTime DefaultDayTime = 6.0 / 24.0;

// Looks at the two lowest bits only, so DecodeAttributes can pass its value shifted without
// clearing the fields above.
TAttrMode AttrFromBits(int Bits)
{
    return EnumFromOrdinal(Bits & 3, amExclude, amIgnore);
}

// Sets a filter text; a text the filter refuses leaves the match-all rule.
void SetFilterText(TTextFilter &Filter, const QString &Text)
{
    try {
        Filter.SetFilter(Text);
    } catch (const EFilterError &) {
    }
}

// Three digits are the least, not the limit: 7 gives "SubDir007", 1000 gives "SubDir1000".
QString SubDirKey(int Index)
{
    return QStringLiteral("SubDir%1").arg(Index, 3, 10, QLatin1Char('0'));
}

} // namespace

// ---- Attributes ---------------------------------------------------------------

int EncodeAttributes(const TAttributes &Attributes)
{
    // Two bits for each attribute, archive lowest: ordinals of 1 for Archive and 2 for Hidden with
    // the others 0 give 1 + (2 << 4) = 33. The ordinals must stay below 4, or they run into the
    // next field.
    return Ord(Attributes.Archive) | Ord(Attributes.ReadOnly) << 2 | Ord(Attributes.Hidden) << 4
           | Ord(Attributes.System) << 6;
}

// Undoes EncodeAttributes: 33 gives 1 for Archive, 33 >> 2 = 8 gives 0 for ReadOnly, 33 >> 4 = 2
// gives 2 for Hidden, and System gets 0.
TAttributes DecodeAttributes(int Value)
{
    TAttributes a;
    a.Archive = AttrFromBits(Value);
    a.ReadOnly = AttrFromBits(Value >> 2);
    a.Hidden = AttrFromBits(Value >> 4);
    a.System = AttrFromBits(Value >> 6);
    return a;
}

// ---- TExtTypeList ----------------------------------------------------------------

int TExtTypeList::IndexOf(const QString &Name) const
{
    for (int i = 0; i < Count(); ++i)
        if (FNames[i].compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// A name already listed in any letter case is not added again; the index of the existing entry
// comes back.
int TExtTypeList::Add(const QString &Name)
{
    const int i = IndexOf(Name);
    return i >= 0 ? i : Append(Name);
}

// Adds without looking for duplicates, so the caller must know that the name is new. Add and
// SetCommaText check this in their own ways.
int TExtTypeList::Append(const QString &Name)
{
    TExtListData d;
    // Taken before the lists grow, so that Index is the position the entry is about to get.
    d.Index = Count();
    FNames.append(Name);
    FData.append(d);
    return d.Index;
}

// Index must be a valid position. The entries behind it move down by one and are renumbered: after
// deleting 1 of 4, those from 2 and 3 carry 1 and 2.
void TExtTypeList::Delete(int Index)
{
    FNames.removeAt(Index);
    FData.removeAt(Index);
    for (int i = Index; i < Count(); ++i)
        FData[i].Index = i;
}

void TExtTypeList::Clear()
{
    FNames.clear();
    FData.clear();
}

// The names stay listed; only the data kept with them is reset.
void TExtTypeList::Reset()
{
    for (TExtListData &d : FData)
        d.Reset();
}

QString TExtTypeList::CommaText() const
{
    return FNames.isEmpty() ? QString() : JoinCommaText(FNames);
}

// Replaces the whole list. Empty parts and repeats in another case are dropped and the first
// spelling stays: "txt,TXT,,doc" gives txt and doc.
void TExtTypeList::SetCommaText(const QString &Text)
{
    Clear();
    // A set, not IndexOf: a long list must not take quadratic time.
    QSet<QString> seen;
    for (const QString &s : SplitCommaText(Text)) {
        if (s.isEmpty() || seen.contains(s.toCaseFolded()))
            continue;
        seen.insert(s.toCaseFolded());
        Append(s);
    }
}

// ---- TSubDirList -------------------------------------------------------------------

bool TSubDirList::Contains(const QString &Path) const
{
    // Paths are stored with a trailing delimiter, so a folder is found whether or not the caller's
    // path ends in one. Each method here must convert its path the same way.
    return FEntries.contains(IncludeTrailingDelimiter(Path));
}

bool TSubDirList::IsMasked(const QString &Path) const
{
    // False also for a path that is not in the list; Contains tells the two cases apart.
    return FEntries.value(IncludeTrailingDelimiter(Path), false);
}

void TSubDirList::Add(const QString &Path, bool Masked)
{
    if (Path.isEmpty())
        return;
    // A new path starts as false. The mark is only ever raised here: adding a masked path again
    // without Masked leaves it masked, until ClearMasks or Remove.
    bool &mark = FEntries[IncludeTrailingDelimiter(Path)];
    mark = mark || Masked;
}

void TSubDirList::Remove(const QString &Path)
{
    FEntries.remove(IncludeTrailingDelimiter(Path));
}

// Only the marks go, the paths stay. From then on WriteSection treats them like folders chosen one
// by one.
void TSubDirList::ClearMasks()
{
    for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
        it.value() = false;
}

// ---- TExtensionList ----------------------------------------------------------------

TExtensionList::TExtensionList(const TTimePeriod &NewPeriod, TSubDirMode ASubDirMode)
    : SubDirMode(ASubDirMode), EFilter(false, true), FFilter(ASubDirMode == sdmNormal, true)
{
    // These two are set here because Init leaves them alone.
    Selected = true;
    IsAvailable = false;
    Init(NewPeriod, ASubDirMode);
}

// Back to the state of a new folder, paths included. Selected and IsAvailable keep their values.
void TExtensionList::Init(const TTimePeriod &NewPeriod, TSubDirMode ASubDirMode)
{
    Include.Clear();
    Exclude.Clear();
    InclMode = buExclude;
    SubDirMode = ASubDirMode;
    SCount = TCount = ICount = ECount = 0;
    SBytes = IBytes = EBytes = 0;
    SSyncCount = SyncCount = 0;
    VName.clear();
    VPath.clear();
    SPath.clear();
    DoUpdate = false;
    FFilter = TTextFilter(ASubDirMode == sdmNormal, true);
    EFilter = TTextFilter(false, true);
    TmPeriod = NewPeriod;
    // NewPeriod supplies the dates and the time of day, but its mode and number of days are
    // overridden: a fresh folder has no time limit.
    TmPeriod.Mode = tmAll;
    TmPeriod.Days = 1;
    SizeLimits = TSizeLimits{};
    Attributes = TAttributes{};
    IncludeDirs = false;
    SubDirList.Clear();
    DirMask.clear();
    // Belongs to no section yet; UpdateTaskCounters passes over folders with a negative index.
    SectionIndex = -1;
}

// Takes over filters, lists, paths and counters. SectionIndex is not among them and keeps the
// value it had here.
void TExtensionList::Assign(const TExtensionList &AListe)
{
    // Without this test, Clear would empty the source before it is copied.
    if (&AListe == this)
        return;
    Clear();
    Include = AListe.Include;
    Exclude = AListe.Exclude;
    Selected = AListe.Selected;
    IsAvailable = AListe.IsAvailable;
    SubDirMode = AListe.SubDirMode;
    InclMode = AListe.InclMode;
    SCount = AListe.SCount;
    TCount = AListe.TCount;
    ICount = AListe.ICount;
    ECount = AListe.ECount;
    SBytes = AListe.SBytes;
    IBytes = AListe.IBytes;
    EBytes = AListe.EBytes;
    SSyncCount = AListe.SSyncCount;
    SyncCount = AListe.SyncCount;
    IncludeDirs = AListe.IncludeDirs;
    DoUpdate = AListe.DoUpdate;
    VName = AListe.VName;
    VPath = AListe.VPath;
    SPath = AListe.SPath;
    FFilter.Assign(AListe.FFilter);
    EFilter.Assign(AListe.EFilter);
    TmPeriod = AListe.TmPeriod;
    SizeLimits = AListe.SizeLimits;
    Attributes = AListe.Attributes;
    DirMask = AListe.DirMask;
    SubDirList = AListe.SubDirList;
}

// Drops the file types and returns to buExclude. Paths, filters, subfolders, SCount, SBytes and
// the sync counters stay.
void TExtensionList::Clear()
{
    InclMode = buExclude;
    Include.Clear();
    Exclude.Clear();
    ICount = ECount = TCount = 0;
    IBytes = EBytes = 0;
}

// Unlike Clear, this keeps the listed types and InclMode and only sets counters back.
void TExtensionList::Reset()
{
    Include.Reset();
    Exclude.Reset();
    ICount = ECount = TCount = 0;
    IBytes = EBytes = 0;
}

// Takes the mode and the names of the active types, not their data. The counters of this folder go
// to zero, and its file name filter is switched off.
void TExtensionList::CopyFilter(const TExtensionList &AList)
{
    // AList may be this folder: take what is needed first.
    const TIncludeMode mode = AList.InclMode;
    const QStringList types = AList.ActiveTypes().Names();
    Clear();
    InclMode = mode;
    TExtTypeList &target = mode == buExclude ? Exclude : Include;
    for (const QString &t : types)
        target.Add(t);
    FFilter.SetMode(fmOff);
}

// Keys that are missing get defaults, so a short section written by hand can be read. The caller
// sets VPath, VName and SPath beforehand; they are not read here.
void TExtensionList::ReadSection(const TUnicodeIniFile &Ini, const QString &Section)
{
    const QString &s = Section;
    Selected = Ini.ReadBool(s, QStringLiteral("Enabled"), true);

    FFilter.SetRegular(Ini.ReadBool(s, QStringLiteral("Regular"), false));
    FFilter.SetMode(EnumFromOrdinal(Ini.ReadInteger(s, QStringLiteral("FilterMode"), fmInclude), fmExclude, fmInclude));
    QString text = Ini.ReadString(s, QStringLiteral("Filter"), FFilter.MatchAll());
    // Older match-all text is replaced by the filter's own: as a regular expression "*.*" would be
    // malformed.
    if (text == MatchAllFiles)
        text = FFilter.MatchAll();
    SetFilterText(FFilter, text);
    // A mask list that takes every file is no filter (a file filter keeps
    // "*" as "*.*").
    if (!FFilter.Regular() && (FFilter.Filter() == FFilter.MatchAll() || FFilter.Filter() == MatchAllFiles))
        FFilter.SetMode(fmOff);

    EFilter.SetRegular(Ini.ReadBool(s, QStringLiteral("ExtRegular"), false));
    EFilter.SetMode(EnumFromOrdinal(Ini.ReadInteger(s, QStringLiteral("ExtFilterMode"), fmOff), fmExclude, fmOff));
    SetFilterText(EFilter, Ini.ReadString(s, QStringLiteral("ExtFilter"), EFilter.MatchAll()));

    TmPeriod.Mode = EnumFromOrdinal(Ini.ReadInteger(s, QStringLiteral("TimeMode"), tmAll), tmUpdate, tmAll);
    TmPeriod.TmRef = EnumFromOrdinal(Ini.ReadInteger(s, QStringLiteral("UseCreationTime"), trModify), trBoth, trModify);
    TmPeriod.Days = Ini.ReadInteger(s, QStringLiteral("Days"), 1);
    // One time or date that cannot be read is enough to drop the time limit altogether: the mode
    // becomes tmAll, and files are not left out because of a wrong date.
    bool timesRead = true;
    const QString dayTime = Ini.ReadString(s, QStringLiteral("DayTime"), QString());
    if (dayTime.isEmpty())
        TmPeriod.DayTime = DefaultDayTime;
    else
        timesRead = TryReadStoredTime(dayTime, TmPeriod.DayTime);
    // A date the time mode does not use may be missing (a hand-written task
    // with "not older than 3 days" names none); one that is there must read.
    const auto readDate = [&](const QString &Key, TDateTime &Date, bool Used) {
        const QString text = Ini.ReadString(s, Key, QString());
        // An empty text leaves Date as the constructor set it from NewPeriod.
        return text.isEmpty() ? !Used : TryReadStoredDate(text, Date);
    };
    const TTimeMode mode = TmPeriod.Mode;
    // The call stands before "&& timesRead" so that the date is read even after an earlier
    // failure. A missing DateTo is accepted with tmNewer, but with tmSpan it ends in tmAll.
    timesRead = readDate(QStringLiteral("DateFrom"), TmPeriod.Dat1, mode == tmNewer || mode == tmSpan) && timesRead;
    timesRead = readDate(QStringLiteral("DateTo"), TmPeriod.Dat2, mode == tmOlder || mode == tmSpan) && timesRead;
    if (!timesRead)
        TmPeriod.Mode = tmAll;

    SizeLimits.Mode = EnumFromOrdinal(Ini.ReadInteger(s, QStringLiteral("SizeMode"), szAll), szBetween, szAll);
    SizeLimits.MinSize = Ini.ReadInt64(s, QStringLiteral("MinSize"), 0);
    SizeLimits.MaxSize = Ini.ReadInt64(s, QStringLiteral("MaxSize"), DefaultMaxSizeLimit);
    Attributes = DecodeAttributes(Ini.ReadInteger(s, QStringLiteral("Attributes"), 0));

    // A missing count becomes -1, which ReadDirSection takes as a sign that the counters are
    // unknown.
    ICount = Ini.ReadInteger(s, QStringLiteral("FileCount"), -1);
    const std::uint32_t high = std::uint32_t(Ini.ReadInteger(s, QStringLiteral("ByteCountH"), -1));
    const std::uint32_t low = std::uint32_t(Ini.ReadInteger(s, QStringLiteral("ByteCountL"), -1));
    // The halves go through 32 unsigned bits first, or a negative low half would fill the high one
    // with ones. 1 and -1 give 4294967296 + 4294967295 = 8589934591; with both keys missing the
    // result is -1.
    IBytes = std::int64_t((std::uint64_t(high) << 32) | low);
    SyncCount = std::uint32_t(Ini.ReadInteger(s, QStringLiteral("SyncCount"), 0));

    // Only the lowest bit counts. A missing key means buInclude, whereas a new folder starts with
    // buExclude.
    InclMode = (Ini.ReadInteger(s, QStringLiteral("BackupMode"), 0) & 1) != 0 ? buExclude : buInclude;
    Include.SetCommaText(Ini.ReadString(s, QStringLiteral("Include"), QString()));
    Exclude.SetCommaText(Ini.ReadString(s, QStringLiteral("Exclude"), QString()));
    DirMask = SplitCommaText(Ini.ReadString(s, QStringLiteral("DirFilter"), QString()));
    IncludeDirs = Ini.ReadBool(s, QStringLiteral("IncludeDirs"), false);

    SubDirList.Clear();
    const int n = Ini.ReadInteger(s, QStringLiteral("SubCount"), 0);
    for (int i : n > 0 ? NumberedNames(Ini.ReadSection(s), n, SubDirKey) : QList<int>()) {
        const QString sub = DequoteIniValue(Ini.ReadString(s, SubDirKey(i), QString()));
        // A folder outside the source was stored whole and is not taken.
        if (!sub.isEmpty() && !IsAbsolutePath(sub))
            SubDirList.Add(JoinPath(SPath, sub));
    }
}

void TExtensionList::WriteSection(TUnicodeIniFile &Ini, const QString &Section) const
{
    const QString &s = Section;
    // Clears old keys first: with fewer subfolders than before, leftover SubDir keys would
    // otherwise remain, and so would the type list of the other mode.
    Ini.EraseSection(s);
    Ini.WriteBool(s, QStringLiteral("Enabled"), Selected);
    // The path as entered, placeholders included, not the expanded SPath, so that it is expanded
    // afresh at the next loading.
    Ini.WriteString(s, QStringLiteral("Source"), VPath);
    Ini.WriteString(s, QStringLiteral("Volume"), VName);
    Ini.WriteInteger(s, QStringLiteral("FileMode"), Ord(SubDirMode));
    Ini.WriteBool(s, QStringLiteral("Regular"), FFilter.Regular());
    Ini.WriteInteger(s, QStringLiteral("FilterMode"), Ord(FFilter.Mode()));
    Ini.WriteString(s, QStringLiteral("Filter"), FFilter.Filter());
    Ini.WriteBool(s, QStringLiteral("ExtRegular"), EFilter.Regular());
    Ini.WriteInteger(s, QStringLiteral("ExtFilterMode"), Ord(EFilter.Mode()));
    Ini.WriteString(s, QStringLiteral("ExtFilter"), EFilter.Filter());
    Ini.WriteInteger(s, QStringLiteral("TimeMode"), Ord(TmPeriod.Mode));
    Ini.WriteInteger(s, QStringLiteral("UseCreationTime"), Ord(TmPeriod.TmRef));
    Ini.WriteInteger(s, QStringLiteral("Days"), TmPeriod.Days);
    WriteIniTime(Ini, s, QStringLiteral("DayTime"), TmPeriod.DayTime);
    WriteIniDate(Ini, s, QStringLiteral("DateFrom"), TmPeriod.Dat1);
    WriteIniDate(Ini, s, QStringLiteral("DateTo"), TmPeriod.Dat2);
    Ini.WriteInteger(s, QStringLiteral("SizeMode"), Ord(SizeLimits.Mode));
    Ini.WriteInt64(s, QStringLiteral("MinSize"), SizeLimits.MinSize);
    Ini.WriteInt64(s, QStringLiteral("MaxSize"), SizeLimits.MaxSize);
    Ini.WriteInteger(s, QStringLiteral("Attributes"), EncodeAttributes(Attributes));
    WriteCounters(Ini, s);
    Ini.WriteInteger(s, QStringLiteral("BackupMode"), Ord(InclMode) & 1);
    // Only the list in force is stored; the other one is empty after the next loading.
    if (InclMode == buInclude)
        Ini.WriteString(s, QStringLiteral("Include"), Include.CommaText());
    else
        Ini.WriteString(s, QStringLiteral("Exclude"), Exclude.CommaText());
    Ini.WriteString(s, QStringLiteral("DirFilter"), DirMask.isEmpty() ? QString() : JoinCommaText(DirMask));
    Ini.WriteBool(s, QStringLiteral("IncludeDirs"), IncludeDirs);
    int n = 0;
    for (const QString &path : SubDirList.Paths()) {
        if (SubDirList.IsMasked(path))
            continue;
        QString dir = path;
        // The size test keeps a lone root delimiter from becoming an empty path.
        if (dir.size() > 1 && dir.endsWith(PathDelimiter))
            dir.chop(1);
        const QString rel = MakeRelativePath(SPath, dir);
        if (rel.isEmpty())
            continue;
        // The number rises only when a key is written, so there are no gaps: of three paths with
        // the second masked, SubDir000 and SubDir001 remain and SubCount is 2.
        Ini.WriteString(s, SubDirKey(n++), QuoteIniValue(rel));
    }
    Ini.WriteInteger(s, QStringLiteral("SubCount"), n);
}

// The byte count is split into two 32-bit numbers: 8589934591 is stored as 1 and -1, and
// ReadSection joins them again. UpdateTaskCounters writes the same four keys by itself, so a
// change of format must be made in both places.
void TExtensionList::WriteCounters(TMemIniFile &Ini, const QString &Section) const
{
    const std::uint64_t bytes = std::uint64_t(IBytes);
    Ini.WriteInteger(Section, QStringLiteral("FileCount"), ICount);
    Ini.WriteInteger(Section, QStringLiteral("ByteCountH"), int(std::uint32_t(bytes >> 32)));
    Ini.WriteInteger(Section, QStringLiteral("ByteCountL"), int(std::uint32_t(bytes)));
    Ini.WriteInteger(Section, QStringLiteral("SyncCount"), int(SyncCount));
}

// 0 gives "Dir000", 12 gives "Dir012" and 1000 gives "Dir1000". Reading, saving and the counter
// update all find a folder's section by this name.
QString DirSectionName(int Index)
{
    return QStringLiteral("Dir%1").arg(Index, 3, 10, QLatin1Char('0'));
}

// Accepts just the names DirSectionName makes, in any letter case. UnknownKeysOf keeps the keys of
// sections refused here as foreign ones.
bool IsDirSectionName(const QString &Name)
{
    const QLatin1StringView prefix("Dir");
    if (!Name.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    const QStringView digits = QStringView(Name).mid(prefix.size());
    // The digits are checked one by one because toInt would also take a sign.
    if (digits.isEmpty()
        || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    bool ok = false;
    const int number = digits.toInt(&ok);
    // Making the name again from the number refuses other spellings: "dir007" passes, "Dir7" and
    // "Dir0007" do not. A number too large for int leaves ok false.
    return ok && Name.compare(DirSectionName(number), Qt::CaseInsensitive) == 0;
}
