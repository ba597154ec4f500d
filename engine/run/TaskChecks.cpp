/*
 * Checks a task's destination, archive names and source folders before the task is saved or run,
 * and supplies the messages for failed checks. MethodSourcesOf turns the entries into resolved
 * folders with label and mount point; CheckSourceForMethod, IsSingleSourceVolume and
 * IsDestOnSourceRoot then decide from those values without looking at the disk again. The path
 * functions share one reading of a leading label, made by LabelPrefixLength.
 */
#include "engine/run/TaskChecks.h"

#include "core/fs/PathUtils.h"
#include "core/fs/WinDevUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "engine/run/RunChecks.h"
#include "engine/run/RunDestination.h"
#include "engine/task/BuTask.h"

#include <QDir>

namespace {

const QChar LabelMark = QLatin1Char(':');
const QString NewDirName = QStringLiteral("NewDir");

// Length of a leading ":LABEL:" (0 when Path has none).
qsizetype LabelPrefixLength(const QString &Path)
{
    if (!Path.startsWith(LabelMark))
        return 0;
    // ":DATA:/x" has its second colon at index 5 and gives 6. An empty label ("::") or a missing
    // second colon gives 0, and the text then counts as an ordinary path.
    const qsizetype end = Path.indexOf(LabelMark, 1);
    return end > 1 ? end + 1 : 0;
}

bool OnOneVolume(const TMethodSource &Reference, const TMethodSource &Other)
{
    // Two empty labels must not count as equal, or all unlabelled folders would seem to share a
    // volume. The same holds for empty mount points below.
    if (!Reference.VolName.isEmpty() && Reference.VolName.compare(Other.VolName, Qt::CaseInsensitive) == 0)
        return true;
    return !Reference.Drive.isEmpty() && Reference.Drive == Other.Drive;
}

} // namespace

bool ValidDestPath(const QString &Path)
{
    const qsizetype label = LabelPrefixLength(Path);
    // Leaves out both colons: for ":DATA:" the length is 6, and 4 characters from index 1 are
    // tested.
    if (label > 0 && !IsValidFileName(Path.mid(1, label - 2)))
        return false;
    // An absolute path gives an empty first part, so this relies on IsValidFileName accepting an
    // empty name.
    const QStringList parts = Path.mid(label).split(PathDelimiter);
    return std::all_of(parts.begin(), parts.end(), [](const QString &Part) { return IsValidFileName(Part); });
}

bool ValidZipSplitSize(qint64 Size)
{
    return Size == 0 || Size >= MinZipSplitSize;
}

bool ValidArchiveNames(const TBuTask &Task, QString &Invalid)
{
    if (Task.DestMode < FirstZipDestMode)
        return true;
    // For one archive per root folder the folder's own name comes first and
    // is plain: only the part taken from the zip name text can lead elsewhere.
    const bool perFolder = Task.DestMode == DestModeZipByRootDir;
    // The suffix is tested behind a one-letter folder name, the place it has in the archive's
    // name. Tested alone, an empty suffix would be judged as an empty file name.
    if (perFolder ? IsPlainFileName(QStringLiteral("x") + RootZipNameSuffix(Task)) : IsPlainFileName(Task.ActZipName))
        return true;
    Invalid = perFolder ? Task.ZipNameEdit : Task.ActZipName;
    return false;
}

QString NormalizeDestPath(const QString &Path)
{
    if (Path.isEmpty())
        return Path;
    const qsizetype label = LabelPrefixLength(Path);
    QString head = Path.left(label);
    QString rest = Path.mid(label);
    // The root delimiter is set aside first; left in, it would give an empty first part in the
    // split, which would then be named "NewDir".
    if (rest.startsWith(PathDelimiter)) {
        head += PathDelimiter;
        rest.remove(0, 1);
    }
    while (rest.endsWith(PathDelimiter))
        rest.chop(1);
    // Nothing but a root or a label was given: "///" gives "/", and ":DATA:" stays as it is.
    if (rest.isEmpty())
        return head.isEmpty() ? Path : head;
    QStringList parts = rest.split(PathDelimiter);
    for (QString &part : parts) {
        // A part made of blanks alone ends up empty and gets the default name too: "a/  /b" gives
        // "a/NewDir/b".
        while (part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        if (part.isEmpty())
            part = NewDirName;
    }
    // A label is followed by a delimiter in the result even if it was left out: ":DATA:docs" gives
    // ":DATA:/docs".
    if (label > 0 && !head.endsWith(PathDelimiter))
        head += PathDelimiter;
    return head + parts.join(PathDelimiter);
}

TMethodCheck CheckSourceForMethod(int DestMode, const TMethodSources &Sources, const TMethodSource *New,
                                  int SkipIndex)
{
    if (Sources.isEmpty())
        return TMethodCheck::Passed;
    switch (DestMode) {
    case DestModeByRootDir:
    case DestModeZipByRootDir: {
        QStringList names;
        // SkipIndex counts here only together with New, as when an edited folder takes the place
        // of its old entry. cleanPath drops a trailing delimiter, so "/a/docs/" and "/b/docs" both
        // give "docs" and clash.
        for (int i = 0; i < Sources.size(); ++i)
            if (!New || i != SkipIndex)
                names.append(ExtractLastDir(QDir::cleanPath(Sources[i].Path)));
        if (New)
            names.append(ExtractLastDir(QDir::cleanPath(New->Path)));
        return HasDuplicateLastDirNames(names) ? TMethodCheck::DuplicateLastNames : TMethodCheck::Passed;
    }
    case DestModeFullPath:
    case DestModeOneDir:
    case DestModeZipAll:
    case DestModeZipBySubdir: {
        // Every source is compared with one reference, not with each other. Without New the
        // reference is the first source, so the loop starts behind it.
        const TMethodSource &reference = New ? *New : Sources.first();
        for (int i = New ? 0 : 1; i < Sources.size(); ++i)
            if (i != SkipIndex && !OnOneVolume(reference, Sources[i]))
                return TMethodCheck::SeveralDrives;
        return TMethodCheck::Passed;
    }
    default: return TMethodCheck::Passed;
    }
}

bool IsSingleSourceVolume(const TMethodSources &Sources)
{
    for (int i = 1; i < Sources.size(); ++i)
        if (!OnOneVolume(Sources.first(), Sources[i]))
            return false;
    return true;
}

bool IsDestOnSourceRoot(int DestMode, const QString &Dest, const QString &DestDrive, const TMethodSources &Sources)
{
    if (Sources.isEmpty() || Dest.isEmpty())
        return false;
    // The cleaned path gets a trailing delimiter ("/mnt/usb" becomes "/mnt/usb/"), so DestDrive
    // must end in one as well for the comparison below to succeed.
    const QString dest = IncludeTrailingDelimiter(QDir::cleanPath(Dest));
    if (DestMode == DestModeByDrive || DestMode == DestModeZipByDriveAndSubdir)
        return dest == QString(PathDelimiter);
    if (DestDrive.isEmpty() || dest != DestDrive)
        return false;
    return std::any_of(Sources.begin(), Sources.end(), [&](const TMethodSource &s) { return s.Drive == DestDrive; });
}

QString DriveOf(const QString &Path)
{
    return Path.isEmpty() ? QString() : GetVolumeMountPoint(Path);
}

TMethodSource MethodSourceOf(const QString &Path, const QString &VolName)
{
    TMethodSource s;
    s.Path = Path.startsWith(LabelMark) ? GetVolumePath(Path, false) : Path;
    s.VolName = VolName;
    s.Drive = DriveOf(s.Path);
    return s;
}

TMethodSources MethodSourcesOf(TBuTask &Task)
{
    TMethodSources result;
    for (const auto &entry : Task.DirList) {
        QString path = entry->SPath;
        // With NoVolCheck the saved label is dropped, so it takes part neither in resolving the
        // path nor in comparing volumes.
        const QString label = Task.NoVolCheck ? QString() : entry->VName;
        if (path.startsWith(LabelMark) || !label.isEmpty()) {
            QString rel, base, resolved;
            // 0 means the volume was found. Otherwise the saved path is kept, so each entry still
            // gives one result and the indexes match those of DirList.
            if (Task.CheckSourceVolume(entry->SPath, label, rel, base, resolved, false) == 0 && !resolved.isEmpty())
                path = resolved;
        }
        TMethodSource s = MethodSourceOf(path, label);
        result.append(s);
    }
    return result;
}

int IndexOfOverlappingDir(const TBuTask &Task, const QString &APath, bool BothWays, int SkipIndex)
{
    const int count = int(Task.DirList.size());
    for (int i = 0; i < count; ++i) {
        const TExtensionList &entry = *Task.DirList[i];
        // This pass looks for an entry that holds APath, and only one in mode sdmNormal counts.
        // The second pass looks for entries inside APath and takes any mode: an entry "/a/b" is
        // found for "/a" only with BothWays.
        if (i != SkipIndex && entry.SubDirMode == sdmNormal && IsParentPath(entry.SPath, APath))
            return i;
    }
    if (BothWays)
        for (int i = 0; i < count; ++i)
            if (i != SkipIndex && IsParentPath(APath, Task.DirList[i]->SPath))
                return i;
    return -1;
}

QString MethodCheckText(TMethodCheck Check)
{
    switch (Check) {
    case TMethodCheck::DuplicateLastNames: return RunPathCheckText(TRunPathCheck::DuplicateLastNames, QString());
    case TMethodCheck::SeveralDrives:
        return SafeFormat(Tr("If a task contains more than one source drive, you must use\r\neither the method "
                             "\"%s\" and \"%s\"\r\nor \"%s\" and \"%s\"!"),
                          {Tr("Separate files"), Tr("Separate directories for drives"), Tr("Zip archive(s)"),
                           Tr("Separated by drive and subdirectory")});
    case TMethodCheck::Passed: break;
    }
    return QString();
}

QString IllegalDestText()
{
    return Tr("Illegal character in destination directory!");
}

QString DestOnSourceRootText()
{
    return SafeFormat(Tr("Your destination is the root directory of the source drive!\r\nSelect another destination "
                         "path or the backup method \"%s\"!"),
                      {Tr("Separate directories for drives")});
}
