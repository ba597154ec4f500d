// Desktop shortcuts that start backup tasks: one task (or one of its
// internal schedules) or several tasks in one run. The shortcut dialog that
// lets the user edit name, description and options is a seam (the schedule
// dialogs fill it); without it no shortcut is made.
#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

// An internal schedule that runs a task file: its number counted from 1 and
// its name.
struct TScheduleChoice
{
    int Number = 0;
    QString Name;
};

// What the shortcut dialog shows and lets the user change.
struct TShortcutEdit
{
    QString Caption;
    QString Tasks;          // the task files as the shortcut will name them
    QString Schedules;      // the offered schedules, "\"1: name\",\"2: name\"", or ""
    QString Name;           // the shortcut's name (edited)
    QString Description;    // (edited)
    QString Options;        // further command-line options (edited)
    bool RunAsAdmin = false; // (edited)
    int Schedule = -1;      // the chosen schedule number, -1 for none (edited)
};

// The shortcut dialog: True when confirmed.
using TEditDesktopShortcut = std::function<bool(TShortcutEdit &Edit)>;

// "Vx-Bu-" + the task file's name without folder and extension.
QString TaskShortcutName(const QString &TaskFile);
// "Backup: " + the names of the task files without extension, by ", ".
QString TaskShortcutDescription(const QStringList &TaskFiles);
// The offered schedules as the dialog lists them.
QString ScheduleChoicesText(const QList<TScheduleChoice> &Schedules);
// The task file quoted, or "#" + the schedule number (Schedule >= 0), then
// the forced start and Options.
QString TaskShortcutArgs(const QString &TaskFile, int Schedule, const QString &Options);
// The task files, each quoted, then the forced start and Options.
QString MultiShortcutArgs(const QStringList &TaskFiles, const QString &Options);

// Where shortcuts are made and what they start; empty members take the
// default named with them.
struct TShortcutPlace
{
    QString DesktopDir; // default: the user's desktop folder
    QString Program;    // default: this program's file
    QString WorkDir;    // default: the task folder
};

// Makes the shortcut of one task after the dialog (Edit) confirmed it;
// schedules of the task are offered. An existing shortcut is replaced only
// after the question; a failure is shown at Pos. True when one was written.
bool CreateTaskShortcut(const QString &TaskFile, const QList<TScheduleChoice> &Schedules,
                        const TEditDesktopShortcut &Edit, QPoint Pos, const TShortcutPlace &Place = {});
// The same for several tasks started one after the other; Name: the
// shortcut's name offered, "" the first task's.
bool CreateMultiTaskShortcut(const QStringList &TaskFiles, const TEditDesktopShortcut &Edit, QPoint Pos,
                             const TShortcutPlace &Place = {}, const QString &Name = QString());
