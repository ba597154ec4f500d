// Private folders of the user's processes and the run's temporary folder.

#include "core/sys/RunFolders.h"

#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/sys/WinApiUtils.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

QString DefTempDir;
QString TempDir;

namespace {

// Dir is a folder (not a link) of this user that nobody else may enter.
// With Repair, such a folder that lacks some of its owner's rights gets them.
bool IsPrivateDir(const QByteArray &Dir, bool Repair)
{
    struct stat st;
    if (::lstat(Dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return false;
    return (st.st_mode & S_IRWXU) == S_IRWXU || (Repair && ::chmod(Dir.constData(), S_IRWXU) == 0);
}

bool MakePrivateDir(const QString &Dir)
{
    const QByteArray native = NameToBytes(Dir);
    if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    return IsPrivateDir(native, true);
}

} // namespace

QString GetUserRunDir()
{
    const QString runtime = EnvironmentName("XDG_RUNTIME_DIR");
    QString dir;
    if (IsAbsolutePath(runtime) && IsPrivateDir(NameToBytes(runtime), false))
        dir = JoinPath(runtime, QStringLiteral("Vx"));
    else
        dir = GetTempDir() + QStringLiteral("Vx-") + QString::number(::geteuid());
    return MakePrivateDir(dir) ? IncludeTrailingDelimiter(dir) : QString();
}

QString GetProgTempDir()
{
    const QString base = qEnvironmentVariableIsEmpty("TMPDIR") ? QStringLiteral("/var/tmp/") : GetTempDir();
    const QString dir = base + QStringLiteral("Vx-") + QString::number(::geteuid());
    if (MakePrivateDir(dir))
        return IncludeTrailingDelimiter(dir);
    // Someone else holds that name: never share a folder with them.
    QByteArray fresh = NameToBytes(dir + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(fresh.data()))
        return IncludeTrailingDelimiter(BytesToName(fresh));
    return GetTempDir();
}

QString GetRunTempDir()
{
    for (const QString &dir : {TempDir, DefTempDir})
        if (!dir.isEmpty() && QFileInfo(dir).isDir())
            return IncludeTrailingDelimiter(dir);
    return GetProgTempDir();
}
