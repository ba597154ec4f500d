/*
 * Builds the message for a full volume, naming its mount point and telling a lack of inodes from a
 * lack of space.
 */
#include "core/fs/FullVolume.h"

#include "core/fs/PathUtils.h"
#include "core/fs/WinDevUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"

QString FullVolumeText(const QString &Path)
{
    QString volume = GetVolumeMountPoint(Path);
    // The size test keeps "/" whole, as its only character is the delimiter.
    if (volume.size() > 1)
        volume = ExcludeTrailingDelimiter(volume);
    if (volume.isEmpty())
        volume = Path;
    // A volume may have room for data but none for another file.
    const QString reason = NoFreeFileSlots(Path) ? Tr("no free inode is left for another file")
                                                 : GetSystemErrorText(ERROR_DISK_FULL);
    return SafeFormat(Tr("The volume \"%s\" is full: %s"), {volume, reason});
}
