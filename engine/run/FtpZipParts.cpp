/*
 * Maps an archive name and a part index to the name that part bears on a server, and maps listed
 * names back to part numbers. The upload first counts the parts that stand there, uses the upload
 * and aside names while the sets change places, and then picks the leftovers from a new listing.
 */
#include "engine/run/FtpZipParts.h"

#include "core/fs/PathUtils.h"

namespace {

const QString UploadSuffix = QStringLiteral(".tmp");
const QString AsideSuffix = QStringLiteral(".~old");

// The volume number of Name in the set of ZipName: 1 for "name.z01"; 0 for
// ZipName itself; -1 for any other name.
int VolumeNumber(const QString &ZipName, const QString &Name)
{
    if (Name == ZipName)
        return 0;
    const QString base = RemoveExtension(ZipName) + QLatin1Char('.');
    // A letter and at least two digits must follow the dot, so "a.z1" is no volume of "a.zip".
    if (!Name.startsWith(base) || Name.size() < base.size() + 3)
        return -1;
    const QChar letter = Name.at(base.size());
    if (letter != QLatin1Char('z') && letter != QLatin1Char('Z'))
        return -1;
    const QString digits = Name.mid(base.size() + 1);
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    bool ok = false;
    const int number = digits.toInt(&ok);
    return ok && number > 0 ? number : -1;
}

} // namespace

// With Count 3, "a.zip" gives "a.z01", "a.z02" and last "a.zip".
QString ZipPartName(const QString &ZipName, int Index, int Count)
{
    // The local volumes' rule (GetZipSegmentName) without its path forms.
    if (Index >= Count - 1)
        return ZipName;
    return ChangeExtension(ZipName, QStringLiteral(".z%1").arg(Index + 1, 2, 10, QLatin1Char('0')));
}

int ListedZipPartCount(const QString &ZipName, const std::function<bool(const QString &Name)> &Listed)
{
    if (!Listed(ZipName))
        return 0;
    int count = 1;
    // Passing count + 1 keeps the index off the last part: count 1 asks for "z01".
    while (Listed(ZipPartName(ZipName, count - 1, count + 1)))
        ++count;
    return count;
}

QString ZipPartUploadName(const QString &PartName)
{
    return PartName + UploadSuffix;
}

QString ZipPartAsideName(const QString &PartName)
{
    return PartName + AsideSuffix;
}

QStringList StaleZipParts(const QString &ZipName, int Count, const QStringList &Listed)
{
    QStringList stale;
    for (const QString &name : Listed) {
        // Of three parts "z02" stays and "z03" goes; Count 0 takes ZipName too.
        bool gone = VolumeNumber(ZipName, name) >= Count;
        for (const QString &suffix : {UploadSuffix, AsideSuffix})
            if (name.endsWith(suffix, Qt::CaseInsensitive)
                && VolumeNumber(ZipName, name.chopped(suffix.size())) >= 0)
                gone = true;
        if (gone)
            stale.append(name);
    }
    return stale;
}
