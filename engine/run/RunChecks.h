// The checks a backup run makes of its paths before it writes or deletes
// anything: the destination is an absolute path, it does not overlap a
// source folder (neither as a whole nor where a folder's copies go), and the
// methods that name destination folders after the last source folder name
// get unique names. Also the last guard of every tree deletion of a run:
// nothing of a source folder of the task is ever removed.
//
// The rules are pure functions of resolved paths; collecting the paths
// (labels, links) is done apart from them.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class TBuTask;

// A source folder of a run as the checks see it.
struct TRunSource
{
    QString Path;           // links resolved, no trailing "/"
    bool FilesOnly = false; // only the folder's own files are read (sdmFiles)
    QString DestFolder;     // where its copies go, links resolved; "" when it takes no part in the run
    QString LastName;       // the last folder name of the source as the task gives it
};
using TRunSources = QList<TRunSource>;

// Everything the checks of one run look at.
struct TRunPaths
{
    int DestMode = 0;
    QString Dest;     // the destination after placeholders and labels, as given
    QString RealDest; // Dest with links resolved
    TRunSources Sources;
};

enum class TRunPathCheck { Passed, RelativeDestination, DuplicateLastNames, Overlap };

// Path with ".", ".." and links resolved. For a path that does not exist
// (yet) its longest existing parent is resolved and the rest appended in
// clean form. A relative path is resolved against the working folder.
QString RealPathOf(const QString &Path);

// Folder (links resolved) is a source folder, lies inside one that is not
// FilesOnly, or (with SourceInside) holds one.
bool OverlapsSource(const QString &Folder, const TRunSources &Sources, bool SourceInside);

// The source folders of a run, read once: OverlapsSource answered from
// sorted keys instead of a walk over every source, so a run of many source
// folders does not test each against all (same answers).
class TRunSourceIndex
{
public:
    explicit TRunSourceIndex(const TRunSources &Sources);
    bool Overlaps(const QString &Folder, bool SourceInside) const;

private:
    QSet<QString> FAll;    // every source path with a trailing "/"
    QSet<QString> FWhole;  // those that are not FilesOnly
    QStringList FSorted;   // FAll in order: the paths below a folder follow its own
};

// Two of Names are the same folder name (ignoring case); empty names (a
// source that is the root) are skipped.
bool HasDuplicateLastDirNames(const QStringList &Names);

// The checks in the order the task editor makes them: the destination is
// absolute; DestModeByRootDir and DestModeZipByRootDir need unique last folder names; the destination
// lies in no source folder (one that takes only its files may hold it) and,
// for methods other than DestModeByDrive and DestModeZipAll, holds none; where each folder's copies go
// lies in no source folder and, unless the method writes one archive
// (4), holds none.
TRunPathCheck CheckRunPaths(const TRunPaths &Paths);

// The source folders of Task, selected or not, as a run finds them: volume
// labels resolved without asking, links resolved. Dest (as given) fills in
// where the copies of each selected folder go for the task's method; ""
// leaves that out.
TRunSources CollectRunSources(TBuTask &Task, const QString &Dest);

// The message of a failed check for Dest.
QString RunPathCheckText(TRunPathCheck Check, const QString &Dest);

// Whether deleting the tree Tree (as given) leaves every source folder of
// Task whole: Tree is no source folder, holds none, and lies in none that
// is not files-only.
bool MayDeleteTree(TBuTask &Task, const QString &Tree);
// The same against the source folders a run read at its start.
bool MayDeleteTree(const TRunSourceIndex &Sources, const QString &Tree);
