// Which files of a source folder a backup takes: file types, name filter,
// attributes, size and time; and the preview lists of the task editor.
#include "engine/run/BackupRunPrivate.h"

#include "core/text/DateTimeFormat.h"
#include "core/fs/PathUtils.h"
#include "core/settings/TimePeriod.h"
#include "core/settings/VxUtils.h"
#include "core/fs/XlFileUtils.h"

#include <QCoreApplication>

// Callers ask this before following a link. If the target is a parent path of a folder already
// entered, walking it would lead back to the same link without end. With D:\a\b in the chain, a
// link to D:\a is refused. An empty chain gives false.
bool IsLinkLoop(const QString &Target, const QStringList &Chain)
{
    for (const QString &dir : Chain)
        if (IsParentPath(Target, dir))
            return true;
    return false;
}

// Falls back to the given path when no real path can be found, so the chain does not get an empty
// entry that later folder names would be joined to.
QString RealDir(const QString &Dir)
{
    const QString real = GetRealPath(Dir);
    return real.isEmpty() ? Dir : real;
}

// Ext is set before the lists are looked at, so it holds the type even when the result is false;
// the folder scan ignores the result and uses Ext alone. Types are compared in upper case, and a
// file without extension gets the type NormalizeExtension makes of an empty one. A type in neither
// list fails under buInclude and passes otherwise.
bool TBackupRun::MatchesFileType(const QString &FileName, const TExtensionList &Entry, QString &Ext)
{
    const QString ext = GetExtension(FileName);
    Ext = ext.isEmpty() ? NormalizeExtension(ext) : ext.toUpper();
    if (Entry.InclMode == buInclude)
        return Entry.Include.IndexOf(Ext) >= 0;
    return Entry.Exclude.IndexOf(Ext) < 0;
}

// All four attributes must agree; amIgnore lets either state pass. With Archive on amInclude and
// Hidden on amExclude, a file with both bits set fails because of the hidden one.
bool TBackupRun::MatchesAttributes(const TAttributes &Attributes, std::uint32_t FileAttr)
{
    const auto matches = [FileAttr](TAttrMode Mode, std::uint32_t Bit) {
        switch (Mode) {
        case amInclude:
            return (FileAttr & Bit) != 0;
        case amExclude:
            return (FileAttr & Bit) == 0;
        case amIgnore:
            break;
        }
        return true;
    };
    return matches(Attributes.Archive, faArchive) && matches(Attributes.ReadOnly, faReadOnly)
        && matches(Attributes.Hidden, faHidden) && matches(Attributes.System, faSysFile);
}

// Leaves the file type out on purpose of its callers: the preview combines it with
// MatchesFileType, while the scan needs both answers separately to list a type whose files do not
// pass.
bool TBackupRun::MatchesFilters(const QString &Name, const TFileInfo &Info, const TExtensionList &Entry) const
{
    if (!Entry.FFilter.MatchesFilter(Name) || !MatchesAttributes(Entry.Attributes, Info.Attr))
        return false;
    const TSizeLimits &limits = Entry.SizeLimits;
    // The single limits are strict, the range includes both ends. With MaxSize 1000, a file of
    // 1000 bytes fails szSmaller but passes szBetween if MinSize allows it.
    switch (limits.Mode) {
    case szSmaller:
        if (Info.Size >= limits.MaxSize)
            return false;
        break;
    case szLarger:
        if (Info.Size <= limits.MinSize)
            return false;
        break;
    case szBetween:
        if (Info.Size < limits.MinSize || Info.Size > limits.MaxSize)
            return false;
        break;
    case szAll:
        break;
    }
    const TTimePeriod &period = GetEffectiveTimePeriod(Entry.TmPeriod, Task.CmdTmPeriod);
    // A caller that sets Heute, as the folder scan does, has all files measured against one moment
    // even if the walk passes midnight. Unset, the clock is read again for each file.
    const TDateTime today = Heute > 0 ? Heute : Now();
    return IsFileInTimePeriod(period, Info.DateTime, Info.CreationTime, today, Task.LastBackupTime);
}

bool TBackupRun::MatchesFileFilters(const TFileInfo &Info, const TExtensionList &Entry) const
{
    return MatchesFilters(Info.Name, Info, Entry);
}

// Walks depth first and adds to Lines, Size and Count through all levels, so the caller must set
// their starting values. Excluded false lists what is taken, true what is left out. The chain is
// copied at each level, so links followed in one subfolder do not affect its siblings.
void TBackupRun::CollectPreviewFiles(const QString &Base, const QString &SubDir, const TExtensionList &Entry,
                                     QList<TPreviewLine> &Lines, std::int64_t &Size, int &Count, bool ArchiveRule,
                                     bool FullPaths, bool Excluded, bool Included, const QStringList &LinkChain)
{
    const QString dir = IncludeTrailingDelimiter(JoinPath(Base, SubDir));
    QStringList chain = LinkChain;
    // The link test is for subfolders; the starting folder is entered even when it is a link
    // itself. With UseJunctions off, a linked subfolder gives no line at all, not even its
    // heading.
    if (!SubDir.isEmpty()) {
        QString target;
        if (GetLinkTarget(dir, XlFileGetAttr(ExcludeTrailingDelimiter(dir), false), target)) {
            if (!Task.UseJunctions || IsLinkLoop(target, chain))
                return;
            chain.append(target);
        } else {
            chain.append(chain.isEmpty() ? RealDir(dir) : JoinPath(chain.last(), ExtractLastDir(SubDir)));
        }
    } else {
        chain.append(RealDir(dir));
    }

    bool sel;
    // Included carries a mark down to all levels below. The other branch needs no such memory,
    // because the walk ends at a folder found in SubDirList there.
    if (Entry.IncludeDirs || Excluded) {
        sel = Included || Entry.SubDirList.Contains(dir);
        Included = sel;
    } else {
        sel = !Entry.SubDirList.Contains(dir);
    }

    // A folder whose files belong to the other list shows without them.
    const bool listFiles = sel != Excluded;
    const QString shown = FullPaths ? dir : IncludeTrailingDelimiter(JoinPath(QStringLiteral("."), SubDir));
    if (!listFiles) {
        Lines.append({QLatin1Char('#') + shown, 0});
    } else {
        // The heading is remembered by index, since appending lines can move the list's storage.
        // Its count covers the files directly in this folder; subfolders get headings of their
        // own.
        const qsizetype at = Lines.size();
        Lines.append({QLatin1Char('*') + shown, 0});
        const bool archiveRule = ArchiveRule && Task.UseArchivCB
            && (Task.cbArchFile || ClearDest || Task.DestMode >= FirstZipDestMode);
        TSearchRec f;
        for (int rc = FindFirst(dir + QStringLiteral("*"), faFileScan, f); rc == 0; rc = FindNext(f)) {
            if (!IsRealDirName(f.Name) || f.Name.compare(LockFileName, Qt::CaseInsensitive) == 0)
                continue;
            TFileInfo info;
            SearchRecToFileInfo(f, info);
            QString ext;
            const bool selected = MatchesFileType(f.Name, Entry, ext) && MatchesFileFilters(info, Entry);
            const bool archive = (info.Attr & faArchive) != 0;
            // Under the archive rule a file must pass the filters for either list, and its archive
            // bit then decides: set goes to the taken list, clear to the excluded one. A file that
            // fails the filters appears in neither. Without the rule, the filters alone decide.
            const bool listed = archiveRule ? selected && archive != Excluded : selected != Excluded;
            if (listed) {
                const TDateTime t = Entry.TmPeriod.TmRef == trCreate ? info.CreationTime : info.DateTime;
                Lines.append({QLatin1Char(' ') + f.Name + QLatin1Char('|')
                                  + FormatDateTime(DateFormat + QLatin1Char(' ') + TimeFormat, t)
                                  + QLatin1Char('|') + SizeToStr(info.Size),
                              0});
                ++Count;
                Size += info.Size;
                ++Lines[at].Count;
            }
            if (QCoreApplication::instance())
                QCoreApplication::processEvents();
        }
        FindClose(f);
    }

    // Below a folder whose files are not listed there may be tagged (or
    // excluded) folders.
    if (listFiles || Excluded != Entry.IncludeDirs) {
        // The names are gathered and the search closed before going deeper, so a deep tree does
        // not hold one open search per level.
        TSearchRec f;
        QStringList subDirs;
        for (int rc = FindFirst(dir + QStringLiteral("*"), faFullScan, f); rc == 0; rc = FindNext(f))
            if ((f.Attr & int(faDirectory)) != 0 && IsRealDirName(f.Name))
                subDirs.append(f.Name);
        FindClose(f);
        for (const QString &name : subDirs)
            CollectPreviewFiles(Base, JoinPath(SubDir, name), Entry, Lines, Size, Count, ArchiveRule, FullPaths,
                                Excluded, Included, chain);
    }
}
