// The checks the task editor makes of a task before it saves or starts it,
// and while source folders are added or the method changes: the destination
// is a legal path, it is not the root of a source volume, the method can
// keep the source folders apart, no two entries overlap. Overlap with the
// destination and unique last folder names are the run's own checks
// (RunChecks), so editor and run decide alike.
//
// A "drive" is the mounted volume of a folder: its mount point.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

class TBuTask;

// A source folder as the method checks see it.
struct TMethodSource
{
    QString Path;    // resolved folder, as the run reads it
    QString Drive;   // mount point of its volume; "" when none is mounted
    QString VolName; // the volume label stored with the folder
};
using TMethodSources = QList<TMethodSource>;

enum class TMethodCheck { Passed, DuplicateLastNames, SeveralDrives };

// Every "/"-separated part of Path is a legal file name on every file
// system a destination may have; ":" only in a leading ":LABEL:" whose label
// is a legal name. An empty path is valid.
bool ValidDestPath(const QString &Path);
// Path with every part after the first stripped of trailing blanks and an
// empty part named "NewDir"; a trailing "/" is dropped. "/backup//data /"
// gives "/backup/NewDir/data".
QString NormalizeDestPath(const QString &Path);

// Sources (or, with New, the folder New against all but SkipIndex) suit
// DestMode: methods 3 and 5 need unique last folder names (the run's rule),
// methods 1, 2, 4 and 7 one volume (the same mount point, or the label of
// the first).
TMethodCheck CheckSourceForMethod(int DestMode, const TMethodSources &Sources, const TMethodSource *New,
                                  int SkipIndex);
// All Sources lie on the volume of the first (or carry its label).
bool IsSingleSourceVolume(const TMethodSources &Sources);
// The resolved destination Dest is the root of the volume of a source:
// for methods 0 and 6, which write the full source path below it, only "/"
// (each folder would be written onto itself); for the others the mount
// point DestDrive of Dest when Dest is that mount point.
bool IsDestOnSourceRoot(int DestMode, const QString &Dest, const QString &DestDrive, const TMethodSources &Sources);

// The source folders of Task as the method checks see them (labels
// resolved without asking, the volume from the mount table).
TMethodSources MethodSourcesOf(TBuTask &Task);
// One folder given as the editor adds it.
TMethodSource MethodSourceOf(const QString &Path, const QString &VolName);
// The mount point of the volume of Path ("" for none).
QString DriveOf(const QString &Path);

// Index of an entry of Task other than SkipIndex whose folder (normal mode
// only) holds APath or equals it; with BothWays then of any entry that lies
// inside APath; -1 when none.
int IndexOfOverlappingDir(const TBuTask &Task, const QString &APath, bool BothWays, int SkipIndex);

// Smallest split size of zip archives the editor accepts; 0 is "no split".
constexpr qint64 MinZipSplitSize = 65536;
// Size is 0 (no split) or at least MinZipSplitSize.
bool ValidZipSplitSize(qint64 Size);
// Every archive of a run of Task (zip methods) is a plain file name in its
// folder once its placeholders are resolved. Else false, and Invalid gets
// the name that is not (its ActZipName, or the zip name text for the method
// "zip archive per root folder").
bool ValidArchiveNames(const TBuTask &Task, QString &Invalid);

// The messages of the failed checks.
QString MethodCheckText(TMethodCheck Check);
QString IllegalDestText();
QString DestOnSourceRootText();
