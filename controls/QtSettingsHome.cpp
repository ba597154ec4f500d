#include "controls/QtSettingsHome.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/text/NameBytes.h"

#include <QSettings>

#include <fcntl.h>
#include <unistd.h>

void KeepQtSettingsInHome()
{
    const QString Dir = GetXdgDir("XDG_CONFIG_HOME", ".config");
    if (!HasRawNameBytes(Dir))
        return;
    // Qt reaches the folder through a handle that stays open; without one
    // (the folder cannot be made) its settings go nowhere rather than
    // beside the home.
    if (!DirectoryExists(Dir))
        ForceDirectories(Dir);
    static int Handle = -1;
    if (Handle < 0)
        Handle = ::open(NameToBytes(Dir).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const QString Path = Handle < 0 ? QStringLiteral("/proc/self/fd/-1") : QStringLiteral("/proc/self/fd/%1").arg(Handle);
    for (const QSettings::Format Format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(Format, QSettings::UserScope, Path);
}
