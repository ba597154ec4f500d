// Staging files of a run: the names a copy or an archive is written under
// until it is complete. Each carries the writing process's id and a random
// part, so no two runs ever share one, and a leftover is deleted only once
// the process that wrote it is gone.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The part of every staging name that names this process: "vx<pid>-".
// Names made with mkstemp put six random characters and ".tmp" after it.
QString StagingProcessPrefix();
// A tag for one run: "vx<pid>-<8 hex digits>".
QString NewStagingTag();
// A tag as NewStagingTag whose first four hex digits name this machine:
// for the staging file of a file replaced whole, so a later process here
// tells what one of its own left from what a process of another machine
// sharing the folder is writing.
QString NewMachineStagingTag();
// The hidden staging name of a copy beside FinalPath:
// "<dir>/.<name>.<tag>.tmp", the name part shortened (whole characters)
// where the result would not fit in one file-name component.
QString CopyStagingName(const QString &FinalPath, const QString &Tag);
// The staging name of an archive: the tag inserted before the extension,
// "<dir>/<base>.<tag>.tmp.zip" (its volumes "<base>.<tag>.tmp.z01" …).
QString ArchiveStagingName(const QString &FinalPath, const QString &Tag);
// The process id in a staging file name of either form (file name only, a
// volume of an archive included) or in the hidden ".vx<pid>-XXXXXX.tmp" of
// the file layer's copies; 0 when FileName is none.
qint64 StagingFileOwner(const QString &FileName);
// The name a copy staging name (".<name>.vx<pid>-<8 hex digits>.tmp", file
// name only) stands for; "" when FileName is none.
QString CopyStagingFinalName(const QString &FileName);
// A process of that id runs on this machine (one of another user counts).
bool ProcessAlive(qint64 Pid);
// FileName (file name only) is a staging file whose writing process still
// runs: it is being written and is nobody's to delete.
bool IsLiveStagingFile(const QString &FileName);
// Deletes the staging files directly in Dir whose writing process is gone
// (never a link, a folder or a file of a live process, nor a path Keep
// returns true for: a user's file can bear such a name); the paths deleted.
QStringList RemoveOrphanedStagingFiles(const QString &Dir,
                                       const std::function<bool(const QString &Path)> &Keep = {});
// Deletes the staging files of FinalPath (CopyStagingName with a
// NewMachineStagingTag) that a process of this machine left and that is
// gone (never a link or a folder); the paths deleted.
QStringList RemoveOrphanedMachineStaging(const QString &FinalPath);
