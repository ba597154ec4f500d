// The lock file of an interrupted backup: any content is read and the lock
// file alone is removed; nothing beside it is touched.
//
// Input: the lock file.
#include "fuzz/FuzzSupport.h"

#include "core/settings/VxUtils.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    const QString work = vxfuzz::FreshFolder(QStringLiteral("lock"));
    vxfuzz::WriteFile(work + QStringLiteral("/keep"), "keep");
    vxfuzz::WriteFile(work + QLatin1Char('/') + LockFileName,
                      QByteArray(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size)));
    QString info;
    TDateTime time = 0;
    try {
        (void)ReadLockFile(work, info, time);
        (void)LockFileExists(work);
    } catch (const Exception &) {
    }
    QStringList left = vxfuzz::Listing(work);
    left.removeAll(LockFileName);
    vxfuzz::Require(left == QStringList{QStringLiteral("keep")}, "reading the lock file touched other files",
                    left.join(QLatin1Char(' ')));
    return 0;
}
