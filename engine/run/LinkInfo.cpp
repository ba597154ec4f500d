// Link description files: what a folder link that was not backed up pointed
// to, stored where its folder would have been, so that a restore can
// recreate the link.
#include "engine/run/BackupRun.h"

#include "core/fs/FileUtils.h"
#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/text/SystemErrors.h"

#include <cerrno>
#include <unistd.h>

QByteArray MakeJunctionInfo(const QString &Target, int LinkType)
{
    const QString text = QStringLiteral("# Junction\r\n") + Target + QStringLiteral("\r\n")
                       + QString::number(LinkType) + QStringLiteral("\r\n");
    return QByteArray("\xEF\xBB\xBF") + NameToBytes(text);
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
    // Written beside it under a hidden name and renamed into place; the
    // link's name may hold bytes that are no UTF-8 (core/text/NameBytes.h).
    const QString temp = IncludeTrailingDelimiter(GetParentDir(dest)) + QStringLiteral(".vx-") + ExtractLastDir(name);
    int code = 0;
    try {
        TExtFileStream file(temp, fmCreate);
        const QByteArray data = MakeJunctionInfo(Target, LinkType);
        int written = 0;
        code = file.Write(data.constData(), int(data.size()), written);
        if (code == 0 && written != data.size())
            code = int(ERROR_DISK_FULL);
    } catch (const EExtFileStreamError &e) {
        return e.ErrorCode();
    }
    if (code == 0 && ::rename(NameToBytes(temp).constData(), NameToBytes(name).constData()) != 0)
        code = int(ErrnoToSystemError(errno, name));
    if (code != 0)
        ::unlink(NameToBytes(temp).constData());
    return code;
}
