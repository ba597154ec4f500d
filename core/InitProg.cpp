/*
 * Finds the program's own folder and name and the user's folders. The two program values are
 * computed once, during static initialisation, so static initialisers in other source files must
 * not count on them; the folder functions ask Qt again at each call.
 */
#include "core/InitProg.h"

#include "core/StringUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The running program file, read from the process's own link.
QString ProgramFile()
{
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return exe;
}

} // namespace

QString ProgramDir = [] {
    const QString exe = ProgramFile();
    // "/opt/x/tool" gives "/opt/x/"; an unreadable link gives "" rather than a lone "/".
    return exe.isEmpty() ? QString() : QFileInfo(exe).absolutePath() + QLatin1Char('/');
}();
// Cuts the last suffix only: "tool.v2.bin" gives "tool.v2".
QString ProgramName = QFileInfo(ProgramFile()).completeBaseName();
QString ConfigFileName;

QString GetAppDataDir()
{
    return TrimRightChar(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), QLatin1Char('/'));
}

QString GetAppDataSubDir(const QString &SubDir, bool Create)
{
    const QString base = GetAppDataDir();
    if (base.isEmpty())
        return ProgramDir;
    const QString dir = base + QLatin1Char('/') + SubDir;
    // mkpath also succeeds when the folder already exists, so repeated calls are fine.
    if (Create && !QDir().mkpath(dir))
        return ProgramDir;
    return dir;
}

QString GetMyDocumentsDir()
{
    return TrimRightChar(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QLatin1Char('/'));
}

QString GetProgramFilesDir()
{
    return QStringLiteral("/opt");
}
