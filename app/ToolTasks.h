// The decisions of the tools page of the main window: the three kinds of
// task lists (restore, verify, cleanup) with their file extension, task
// file section, shortcut and command-line option, the lists as the page
// keeps them, and the details a task file shows in its panel.
#pragma once

#include "app/SettingsFile.h"

#include <QString>
#include <QStringList>

enum class TToolKind { Restore, Verify, Cleanup };

// The most entries a list keeps.
constexpr int ToolListMax = 25;

// "rsj", "vfj", "cuj".
QString ToolExtension(TToolKind Kind);
// The section of the task file: "Restore", "Verify", "Cleanup".
QString ToolSection(TToolKind Kind);
// The start option of a batch run: "-restore", "-verify", "-clean".
QString ToolOption(TToolKind Kind);
// The name of a desktop shortcut without extension: "Vx-Rest-", "Vx-Ver-"
// or "Vx-Clean-" + the task file's name without folder and extension.
QString ToolShortcutName(TToolKind Kind, const QString &TaskFile);
// Its comment: "Restore: ", "Verify: " or "Cleanup: " + that name.
QString ToolShortcutDescription(TToolKind Kind, const QString &TaskFile);
// Its arguments after the program: the task file, the option, "-hide".
QStringList ToolShortcutArgs(TToolKind Kind, const QString &TaskFile);
// The icon file installed beside the program (restore, verify, cleanup).
QString ToolIconName(TToolKind Kind);

// The list as the page keeps it: every name once (the first place wins),
// at most ToolListMax entries.
TTaskList NormalizeToolList(const TTaskList &List);

// What the details panel shows of a task file.
struct TToolTaskDetails
{
    bool Exists = false;
    QString TaskName; // file name without extension
    QString From;     // source, directory to clean, or FTP address
    QString To;       // target (restore, verify)
    QString KindText; // layout (restore, verify)
    QString Info;     // age, filter, overwrite or cleanup lines, by CR LF
    QString LogFile;
};
// Reads TaskFile (absolute, with extension); Exists false and the layout
// text of separated files when it is missing. Today gives the fallback of
// an unreadable date: a year before it.
TToolTaskDetails ReadToolTaskDetails(TToolKind Kind, const QString &TaskFile, TDateTime Today);
