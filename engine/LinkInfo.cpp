// Link description files: what a folder link that was not backed up pointed
// to, stored where its folder would have been, so that a restore can
// recreate the link.
#include "engine/BackupRun.h"

#include "core/PathUtils.h"
#include "core/SystemErrors.h"

#include <QSaveFile>

#include <cerrno>

QByteArray MakeJunctionInfo(const QString &Target, int LinkType)
{
    const QString text = QStringLiteral("# Junction\r\n") + Target + QStringLiteral("\r\n")
                       + QString::number(LinkType) + QStringLiteral("\r\n");
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

int TBackupRun::WriteJunctionInfo(const QString &DestDir, const QString &Target, int LinkType)
{
    if (Simulating())
        return 0;
    const QString dest = ExcludeTrailingDelimiter(DestDir);
    if (!Task.CreateDirLogged(GetParentDir(dest), true))
        return int(ERROR_PATH_NOT_FOUND);
    // The whole link name gets the extension: links "my.dir" and "my.doc"
    // must not share one file.
    const QString name = dest + LinkInfoExt;
    QSaveFile file(name);
    errno = 0;
    if (file.open(QIODevice::WriteOnly)) {
        const QByteArray data = MakeJunctionInfo(Target, LinkType);
        if (file.write(data) == data.size() && file.commit())
            return 0;
    }
    const int err = errno;
    file.cancelWriting();
    return err != 0 ? int(ErrnoToSystemError(err, name)) : int(ERROR_WRITE_FAULT);
}
