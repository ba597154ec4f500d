#include "maintenance/BackupArchives.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/text/StringUtils.h"
#include "core/transfer/ZipRead.h"
#include "core/transfer/ZipRecords.h"

#include <algorithm>
#include <exception>

namespace {

const QString TimeStampName = QStringLiteral("$TimeStamp.vxu");

} // namespace

QStringList ArchivesIn(const QString &Dir, const QString &Mask)
{
    QStringList names;
    TSearchRec f;
    for (int rc = FindFirstAll(IncludeTrailingDelimiter(Dir) + QLatin1Char('*'), faFullScan, f); rc == 0;
         rc = FindNext(f)) {
        if (f.Error != 0 || (f.Attr & int(faDirectory | faReparsePoint | faDevice)) != 0)
            continue;
        if (MatchesFileMask(Mask, f.Name) && f.Name.compare(TimeStampName, Qt::CaseInsensitive) != 0)
            names.append(f.Name);
    }
    FindClose(f);
    std::sort(names.begin(), names.end());
    return names;
}

QStringList SubFoldersOf(const QString &Dir)
{
    QStringList names;
    TSearchRec f;
    for (int rc = FindFirstAll(IncludeTrailingDelimiter(Dir) + QLatin1Char('*'), faFullScan, f); rc == 0;
         rc = FindNext(f))
        if (f.Error == 0 && (f.Attr & int(faDirectory)) != 0 && (f.Attr & int(faReparsePoint)) == 0
            && f.Name != QLatin1String(".") && f.Name != QLatin1String(".."))
            names.append(f.Name);
    FindClose(f);
    std::sort(names.begin(), names.end());
    return names;
}

QString FirstArchive(const QString &Dir, const QString &Mask, bool Deep)
{
    const QStringList here = ArchivesIn(Dir, Mask);
    if (!here.isEmpty())
        return JoinPath(ExcludeTrailingDelimiter(Dir), here.first());
    if (Deep)
        for (const QString &sub : SubFoldersOf(Dir))
            if (const QString found = FirstArchive(JoinPath(ExcludeTrailingDelimiter(Dir), sub), Mask, true);
                !found.isEmpty())
                return found;
    return QString();
}

QString NamedArchive(const QString &Dir, const QString &Name, bool Deep)
{
    const QString named = JoinPath(ExcludeTrailingDelimiter(Dir), Name);
    if (!Name.isEmpty() && FileExists(named))
        return named;
    return FirstArchive(Dir, Name, Deep);
}

TArchiveEncryption ReadArchiveEncryption(const QString &Path, int BufferSize)
{
    TArchiveEncryption result;
    try {
        TZipRead zip(Path, QByteArray(), 0, BufferSize);
        zip.ReadDirectory();
        for (int i = 0; i < zip.Count(); ++i) {
            const TPkHeader &h = *zip.Header(i);
            result.EncNames = result.EncNames || (h.GpFlag & PkFlagEncName) != 0;
            if ((h.GpFlag & PkFlagEncrypted) != 0 && !result.Encrypted) {
                result.Encrypted = true;
                result.KeyMode = h.EncMode;
            }
        }
        result.Readable = true;
    } catch (const std::exception &) {
        result = {};
    }
    return result;
}
