// Decisions of "Delete task files": the kind of a chosen file and which
// chosen backup tasks may not be deleted because a schedule runs them.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

enum class TTaskFileKind { Backup, Restore, Cleanup, Verify, Other };

// By the extension "buj", "rsj", "cuj", "vfj" (exactly; other files are
// plain files).
TTaskFileKind TaskFileKind(const QString &FileName);
// "Backup task", "Restore task", "Cleanup task", "Verify task", "File"
// (translated).
QString TaskFileKindName(TTaskFileKind Kind);

// Takes the backup tasks that Scheduled names out of Chosen, from the last
// chosen to the first; they go to Blocked in that order.
void TakeOutScheduledTasks(QStringList &Chosen, const std::function<bool(const QString &)> &Scheduled,
                           QStringList &Blocked);

// The question before deleting File of Kind; Opened: it is the task its
// list has open.
QString DeleteTaskQuestion(TTaskFileKind Kind, const QString &File, bool Opened);
