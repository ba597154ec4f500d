// The user's store of scheduled-task definitions: one UTF-8 XML file
// "<name>.xml" per task in $XDG_CONFIG_HOME/Voskara6/scheduler, the root
// folder "\" being that folder and task folders the folders below it; and
// the stamps of each trigger's last pass of the due check in
// $XDG_STATE_HOME/voskara/sched. Links in the store are never followed.
// Failures are system error numbers (ErrnoToSystemError).
#pragma once

#include "core/text/DateTime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLockFile;

// The store's root folder.
QString TaskStoreRoot();
// The folder of the last-pass stamps.
QString LastPassFolder();

// The folder of a task folder path ("\", "\Voskara", "Voskara\Sub", "/a");
// "" for a path with an empty, "." or ".." part or a control character.
QString TaskFolderDir(const QString &FolderPath);
// The canonical form of a folder path: "\" or "\A\B".
QString NormalTaskFolderPath(const QString &FolderPath);
// The name a task is stored under in its folder.
QString TaskFileName(const QString &Dir, const QString &TaskName);

// The tasks (names without ".xml") and subfolders of Dir that are regular
// files and real folders (no links), in name order ignoring case. False with
// Error when the folder cannot be read.
bool ListTaskFolder(const QString &Dir, QStringList &Tasks, QStringList &Folders, std::uint32_t &Error);
// Calls Visit(FolderPath, TaskName) for every task of the store, folder by
// folder from the root, until it returns false.
void ForEachStoredTask(const std::function<bool(const QString &, const QString &)> &Visit);
// The name in List equal to Name ignoring case; nullopt when none.
std::optional<QString> FindNameIgnoringCase(const QStringList &List, const QString &Name);
// Name order ignoring case (locale-aware), the spelling deciding ties.
bool TaskNameLess(const QString &A, const QString &B);

// Writes Data to FileName through a new temporary file in the same folder and
// a rename (mode Mode); a link at FileName is replaced, never followed.
// 0 or the system error.
std::uint32_t WriteFileReplacing(const QString &FileName, const QByteArray &Data, unsigned Mode);
// Reads a regular file (not through a link): 0, ERROR_FILE_NOT_FOUND for a
// missing one, or the system error.
std::uint32_t ReadRegularFile(const QString &FileName, QByteArray &Data);
// Removes a file or link; a missing one is no failure.
std::uint32_t RemoveFileIfExists(const QString &FileName);
// Makes the folder and its parents (mode 0700 for new ones).
std::uint32_t MakePrivateFolder(const QString &Dir);

// The stamp file of trigger Index of the task with unit base Base.
QString LastPassFileName(const QString &Base, int Index);
// The last pass (local time); 0 when none is stored or it cannot be read.
TDateTime ReadLastPass(const QString &Base, int Index);
std::uint32_t WriteLastPass(const QString &Base, int Index, TDateTime Time);

// How long a change of the store waits for another process's change.
constexpr int StoreLockWaitMs = 10000;

// Held while a task is registered, switched on or off or deleted, so that two
// programs changing the same task one after the other never mix their
// definitions and units. A lock left by a killed process is taken over.
class TStoreLock
{
public:
    TStoreLock();
    ~TStoreLock();
    TStoreLock(const TStoreLock &) = delete;
    TStoreLock &operator=(const TStoreLock &) = delete;

    // 0, ERROR_LOCK_VIOLATION when another process held it for longer than
    // StoreLockWaitMs, or the system error of the store's root folder.
    std::uint32_t Acquire();

private:
    std::unique_ptr<QLockFile> FLock;
};
