#include "engine/run/RunChecks.h"

#include "core/text/ExtSysUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "engine/task/BuTask.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

bool SameFolder(const QString &A, const QString &B)
{
    return IsParentPath(A, B) && IsParentPath(B, A);
}

// Where an entry itself is: its folder with links resolved and its own name,
// so that a link is the link and not what it points to.
QString EntryPathOf(const QString &Path)
{
    const QString clean = ExcludeTrailingDelimiter(Path);
    const QString name = ExtractLastDir(clean);
    if (clean.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return RealPathOf(Path);
    return JoinPath(RealPathOf(GetParentDir(clean)), name);
}

// The folder of Entry with its volume label resolved, as the run reads it;
// "" for a folder given by a label whose volume is not there.
QString SourcePathOf(TBuTask &Task, const TExtensionList &Entry)
{
    const QString label = Task.NoVolCheck ? QString() : Entry.VName;
    const bool labelPath = Entry.SPath.startsWith(QLatin1Char(':'));
    if (!labelPath && label.isEmpty())
        return Entry.SPath;
    QString rel, base, resolved;
    if (Task.CheckSourceVolume(Entry.SPath, label, rel, base, resolved, false) != 0)
        return labelPath ? QString() : Entry.SPath;
    return resolved.isEmpty() ? Entry.SPath : resolved;
}

} // namespace

namespace {

// RealPathOf; with Known, the answers for the parts looked at are kept
// there (a missing one as "") and taken from there: the destination
// folders of many sources share the parents that do not exist yet.
QString RealPathIn(const QString &Path, QHash<QString, QString> *Known)
{
    if (Path.isEmpty())
        return QString();
    const QString full = IsAbsolutePath(Path) ? Path : JoinPath(QDir::currentPath(), Path);
    // Parts that do not exist yet are split off the end until the rest does.
    QString head = ExcludeTrailingDelimiter(full);
    QStringList tail;
    for (;;) {
        const QString asked = head.isEmpty() ? QStringLiteral("/") : head;
        QString real;
        if (Known && Known->contains(asked)) {
            real = Known->value(asked);
        } else {
            real = GetRealPath(asked);
            if (Known)
                Known->insert(asked, real);
        }
        if (!real.isEmpty())
            return tail.isEmpty() ? real : QDir::cleanPath(real + QLatin1Char('/') + tail.join(QLatin1Char('/')));
        const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return QDir::cleanPath(full);
        tail.prepend(head.mid(slash + 1));
        head.truncate(slash);
    }
}

} // namespace

QString RealPathOf(const QString &Path)
{
    return RealPathIn(Path, nullptr);
}

bool OverlapsSource(const QString &Folder, const TRunSources &Sources, bool SourceInside)
{
    if (Folder.isEmpty())
        return false;
    for (const TRunSource &s : Sources) {
        if (s.Path.isEmpty())
            continue;
        if (SameFolder(Folder, s.Path) || (!s.FilesOnly && IsParentPath(s.Path, Folder))
            || (SourceInside && IsParentPath(Folder, s.Path)))
            return true;
    }
    return false;
}

TRunSourceIndex::TRunSourceIndex(const TRunSources &Sources)
{
    for (const TRunSource &s : Sources) {
        if (s.Path.isEmpty())
            continue;
        const QString key = IncludeTrailingDelimiter(s.Path);
        FAll.insert(key);
        if (!s.FilesOnly)
            FWhole.insert(key);
    }
    FSorted = FAll.values();
    FSorted.sort();
}

bool TRunSourceIndex::Overlaps(const QString &Folder, bool SourceInside) const
{
    if (Folder.isEmpty())
        return false;
    // OverlapsSource by the keys IsParentPath compares: the folder is a
    // source, a source's key starts the folder's, or the folder's starts a
    // source's.
    const QString key = IncludeTrailingDelimiter(Folder);
    if (FAll.contains(key))
        return true;
    for (qsizetype at = key.indexOf(PathDelimiter); at >= 0; at = key.indexOf(PathDelimiter, at + 1))
        if (FWhole.contains(key.left(at + 1)))
            return true;
    if (!SourceInside)
        return false;
    const auto below = std::lower_bound(FSorted.cbegin(), FSorted.cend(), key);
    return below != FSorted.cend() && below->startsWith(key);
}

bool HasDuplicateLastDirNames(const QStringList &Names)
{
    QSet<QString> seen;
    for (const QString &name : Names) {
        if (name.isEmpty())
            continue;
        const QString key = name.toCaseFolded();
        if (seen.contains(key))
            return true;
        seen.insert(key);
    }
    return false;
}

TRunPathCheck CheckRunPaths(const TRunPaths &Paths)
{
    if (!IsAbsolutePath(Paths.Dest))
        return TRunPathCheck::RelativeDestination;
    if (Paths.DestMode == DestModeByRootDir || Paths.DestMode == DestModeZipByRootDir) {
        QStringList names;
        for (const TRunSource &s : Paths.Sources)
            names.append(s.LastName);
        if (HasDuplicateLastDirNames(names))
            return TRunPathCheck::DuplicateLastNames;
    }
    const TRunSourceIndex sources(Paths.Sources);
    const bool sourceInRoot = Paths.DestMode != DestModeByDrive && Paths.DestMode != DestModeZipAll;
    if (sources.Overlaps(Paths.RealDest, sourceInRoot))
        return TRunPathCheck::Overlap;
    // Methods 0 and 6 put the full source path below the destination: "/"
    // would map every folder onto itself.
    for (const TRunSource &s : Paths.Sources)
        if (sources.Overlaps(s.DestFolder, Paths.DestMode != DestModeZipAll))
            return TRunPathCheck::Overlap;
    return TRunPathCheck::Passed;
}

TRunSources CollectRunSources(TBuTask &Task, const QString &Dest)
{
    TRunSources result;
    QHash<QString, QString> known;
    const bool archives = Task.DestMode == DestModeZipAll || Task.DestMode == DestModeZipByRootDir;
    for (const auto &entry : Task.DirList) {
        // A portable device is no folder of this machine.
        if (entry->SubDirMode == sdmPortable)
            continue;
        const QString path = SourcePathOf(Task, *entry);
        // No folder's name holds a NUL: such an entry is an error of its
        // own, never a folder the destination could overlap (its bytes
        // would name the folder before the NUL).
        if (path.isEmpty() || path.contains(QChar(0)))
            continue;
        TRunSource s;
        s.Path = RealPathOf(path);
        s.FilesOnly = entry->SubDirMode == sdmFiles;
        s.LastName = ExtractLastDir(QDir::cleanPath(path));
        if (entry->Selected && !Dest.isEmpty())
            s.DestFolder =
                RealPathIn(archives ? Dest : MakeDestDirName(Task.DestMode, Task.DriveId, Dest, path), &known);
        result.append(s);
    }
    return result;
}

QString RunPathCheckText(TRunPathCheck Check, const QString &Dest)
{
    switch (Check) {
    case TRunPathCheck::RelativeDestination:
        return SafeFormat(Tr("The destination directory \"%s\" is not an absolute path!"), {Dest});
    case TRunPathCheck::DuplicateLastNames:
        return SafeFormat(Tr("The selected method \"%s\" requires\r\nunique names of the last subdirectory of each "
                             "selected path!"),
                          {Tr("Separated by root directory")});
    case TRunPathCheck::Overlap:
        return Tr("Overlapping of source and destination directories is not allowed!");
    case TRunPathCheck::Passed:
        break;
    }
    return QString();
}

bool MayDeleteTree(TBuTask &Task, const QString &Tree)
{
    return !OverlapsSource(EntryPathOf(Tree), CollectRunSources(Task, QString()), true);
}

bool MayDeleteTree(const TRunSourceIndex &Sources, const QString &Tree)
{
    return !Sources.Overlaps(EntryPathOf(Tree), true);
}
