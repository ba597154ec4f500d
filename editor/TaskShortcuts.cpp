/*
 * Builds the command line for one or several backup tasks and writes it into a desktop link. Both
 * public create functions fill a TShortcutEdit with proposals, hand it to the caller's dialog
 * function and go on only when that returns true. The arguments are then built from the caller's
 * task files plus the edited options, empty places get their defaults, and WriteShortcut checks
 * the name, asks before replacing and reports failures.
 */
#include "editor/TaskShortcuts.h"

#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/BuConsts.h"
#include "core/settings/VxUtils.h"
#include "core/sys/WinShell.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "platform/DesktopLinks.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// One word of a command line in double quotes, as SplitCommandLine reads it
// back.
QString DoubleQuoted(const QString &Arg)
{
    QString s = Arg;
    // Backslashes must be doubled before quotes are escaped, or the backslash put before a quote
    // would itself be doubled. C:\a.tsk becomes "C:\\a.tsk".
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString BaseName(const QString &File)
{
    // Only the last extension is cut: daily.old.tsk gives daily.old.
    return QFileInfo(File).completeBaseName();
}

QString ShortcutCaption()
{
    return Tr("Create Desktop shortcut to start backups");
}

TShortcutPlace Completed(const TShortcutPlace &Place)
{
    // Works on a copy, so the caller's place keeps its empty members and the defaults are looked
    // up anew for each shortcut.
    TShortcutPlace p = Place;
    if (p.DesktopDir.isEmpty())
        p.DesktopDir = GetDesktopDir();
    if (p.Program.isEmpty())
        p.Program = QCoreApplication::applicationFilePath();
    if (p.WorkDir.isEmpty())
        p.WorkDir = TaskDir;
    return p;
}

// Writes the link Name (".lnk" added when it has no extension) in the
// desktop folder after the replace question.
bool WriteShortcut(const TShortcutPlace &Place, const TShortcutEdit &Edit, const QString &Args, QPoint Pos)
{
    QString name = Edit.Name;
    // The link stays a file of the desktop folder: no folders, no hidden
    // file, nothing a desktop entry's name cannot hold.
    if (name.trimmed().isEmpty() || name.startsWith(QLatin1Char('.')) || !IsValidFileName(name)) {
        ShowErrorMessageAt(Pos, SafeFormat(Tr("Invalid name of desktop shortcut: \"%s\""), {name}));
        return false;
    }
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".lnk");
    // The existence test asks for the name DesktopFileName derives from this path, while the
    // question shows the name as the user entered it. A refusal returns false without an error
    // message.
    const QString link = JoinPath(Place.DesktopDir, name);
    if (QFileInfo::exists(DesktopFileName(link))
        && !AskConfirmation(SafeFormat(Tr("Replace existing desktop shortcut \"%s\"?"), {Edit.Name})))
        return false;
    const HRESULT hr =
        CreateSimpleShellLink(link, Place.Program, Args, Place.WorkDir, Edit.Description, Edit.RunAsAdmin);
    // Only S_OK counts as written; another success code such as S_FALSE also ends in the error
    // message.
    if (hr != S_OK) {
        ShowErrorMessageAt(Pos, Tr("Error creating desktop shortcut!") + QStringLiteral("\r\n")
                                    + GetSystemErrorText(std::uint32_t(hr)));
        return false;
    }
    NotifyShellChanged();
    return true;
}

} // namespace

QString TaskShortcutName(const QString &TaskFile)
{
    return QStringLiteral("Vx-Bu-") + BaseName(TaskFile);
}

QString TaskShortcutDescription(const QStringList &TaskFiles)
{
    QStringList names;
    for (const QString &f : TaskFiles)
        names << BaseName(f);
    return Tr("Backup: ") + names.join(QStringLiteral(", "));
}

QString ScheduleChoicesText(const QList<TScheduleChoice> &Schedules)
{
    QStringList entries;
    for (const TScheduleChoice &s : Schedules)
        entries << QuoteIfContains(QString::number(s.Number) + QStringLiteral(": ") + s.Name, QString());
    return entries.join(QLatin1Char(','));
}

QString TaskShortcutArgs(const QString &TaskFile, int Schedule, const QString &Options)
{
    // A schedule number replaces the task file altogether: 2 gives #2, while -1 gives the quoted
    // path. Options is appended as it stands, with no separator added here.
    const QString start = Schedule >= 0 ? QLatin1Char('#') + QString::number(Schedule) : DoubleQuoted(TaskFile);
    return start + MakeOption(QStringLiteral("force")) + Options;
}

QString MultiShortcutArgs(const QStringList &TaskFiles, const QString &Options)
{
    QStringList quoted;
    for (const QString &f : TaskFiles)
        quoted << DoubleQuoted(f);
    return quoted.join(QLatin1Char(' ')) + MakeOption(QStringLiteral("force")) + Options;
}

bool CreateTaskShortcut(const QString &TaskFile, const QList<TScheduleChoice> &Schedules,
                        const TEditDesktopShortcut &Edit, QPoint Pos, const TShortcutPlace &Place)
{
    // An empty std::function would throw when called, so it is tested before the dialog data is
    // prepared.
    if (TaskFile.isEmpty() || !Edit)
        return false;
    TShortcutEdit e;
    e.Caption = ShortcutCaption();
    e.Tasks = DoubleQuoted(TaskFile);
    e.Schedules = ScheduleChoicesText(Schedules);
    e.Name = TaskShortcutName(TaskFile);
    e.Description = TaskShortcutDescription({TaskFile});
    if (!Edit(e))
        return false;
    // Name, description, options, schedule and the administrator flag are taken from the edited
    // data. Changes to e.Tasks have no effect, because the arguments come from TaskFile.
    return WriteShortcut(Completed(Place), e, TaskShortcutArgs(TaskFile, e.Schedule, e.Options), Pos);
}

bool CreateMultiTaskShortcut(const QStringList &TaskFiles, const TEditDesktopShortcut &Edit, QPoint Pos,
                             const TShortcutPlace &Place, const QString &Name)
{
    if (TaskFiles.isEmpty() || !Edit)
        return false;
    TShortcutEdit e;
    e.Caption = ShortcutCaption();
    QStringList quoted;
    for (const QString &f : TaskFiles)
        quoted << DoubleQuoted(f);
    e.Tasks = quoted.join(QLatin1Char(' '));
    // first() needs a non-empty list, which the check at the top ensures.
    e.Name = Name.isEmpty() ? TaskShortcutName(TaskFiles.first()) : Name;
    e.Description = TaskShortcutDescription(TaskFiles);
    if (!Edit(e))
        return false;
    // No schedules are offered for several tasks, and e.Schedule is not read here.
    return WriteShortcut(Completed(Place), e, MultiShortcutArgs(TaskFiles, e.Options), Pos);
}
