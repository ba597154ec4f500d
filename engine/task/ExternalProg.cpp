/*
 * Resets a program entry and works out which file the first word of a command line would start.
 * The extension picks the route: listed script types are looked up as files, relative to the task
 * folder, and everything else goes through FindProgram. The kind is reported even when nothing is
 * found.
 */
#include "engine/task/ExternalProg.h"

#include "core/settings/BuConsts.h"
#include "core/sys/InitProg.h"
#include "core/fs/PathUtils.h"
#include "core/sys/WinExecute.h"
#include "core/sys/WinShell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>

void InitExternalProg(int ErrorLevel, TExternalProg &Prog)
{
    Prog.Command.clear();
    Prog.Wait = 0;
    Prog.ErrorLevel = ErrorLevel;
}

bool CheckExternalProgram(const QString &CmdLine, bool &IsConsole, std::uint8_t &Kind, QString *FullPath)
{
    static const QHash<QString, std::uint8_t> scriptKinds = {
        {QStringLiteral("bat"), ekBatch},      {QStringLiteral("cmd"), ekBatch},
        {QStringLiteral("vbs"), ekScriptHost}, {QStringLiteral("ps1"), ekPowerShell},
        {QStringLiteral("lnk"), ekShortcut},   {QStringLiteral("sh"), ekShellScript},
    };
    IsConsole = false;
    Kind = ekProgram;
    const QStringList words = SplitCommandLine(CmdLine);
    if (words.isEmpty() || words.first().isEmpty())
        return false;
    const QString item = words.first();

    QString path;
    bool found;
    const auto kind = scriptKinds.constFind(GetExtension(item).toLower());
    if (kind != scriptKinds.constEnd()) {
        Kind = kind.value();
        path = ExpandRelativePath(TaskDir.isEmpty() ? QDir::currentPath() : TaskDir, item);
        found = QFileInfo(path).isFile();
        // An existing file is not enough: a ".ps1" also needs pwsh, and of the other script kinds
        // only ".sh" keeps its result.
        if (Kind == ekPowerShell)
            found = found && !FindProgram(QStringLiteral("pwsh")).isEmpty();
        else if (Kind != ekShellScript)
            found = false;
    } else {
        // Only a relative name with a slash is tied to the program folder: "tools/sync" is joined
        // to it, "sync" goes to FindProgram unchanged.
        if (item.contains(QLatin1Char('/')) && !IsAbsolutePath(item)) {
            const QString progDir = ProgramDir.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramDir;
            path = FindProgram(ExpandRelativePath(progDir, item));
        } else {
            path = FindProgram(item);
        }
        found = !path.isEmpty();
        IsConsole = found && IsConsoleApp(path);
    }
    // On failure FullPath keeps what the caller had in it.
    if (found && FullPath)
        *FullPath = path;
    return found;
}
