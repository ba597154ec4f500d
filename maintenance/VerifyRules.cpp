/*
 * Decides how a verify treats an item from its name, the settings and the counts passed in;
 * nothing is kept between calls. An item's name first yields its kind or reference name, and a
 * walk then compares it on that basis. The masks feed the filter set up in RunLocalVerify. Error
 * words, summary and percentage serve RecordOutcome, FinishRun and ShowCounters while results come
 * in.
 */
#include "maintenance/VerifyRules.h"

#include "core/text/FileErrors.h"
#include "core/fs/PathUtils.h"
#include "core/settings/SecSuffix.h"
#include "core/settings/SyncSuffix.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"

#include <QStringList>

#include <cmath>

namespace {

// The name must be longer than the extension, so a file called just ".zip" has none and stays
// plain.
bool HasExt(const QString &Name, const char *Ext)
{
    const QLatin1String ext(Ext);
    return Name.size() > ext.size() && Name.endsWith(ext, Qt::CaseInsensitive);
}

} // namespace

TVerifyItemKind LocalItemKind(const QString &FileName, bool Unpack, bool NoDecrypt)
{
    if (Unpack && (HasExt(FileName, ".gz") || HasExt(FileName, ".gze")))
        return TVerifyItemKind::Gzip;
    if (Unpack && HasExt(FileName, ".zip"))
        return TVerifyItemKind::ZipFile;
    if (!NoDecrypt && HasExt(FileName, ".enc"))
        return TVerifyItemKind::Enc;
    return TVerifyItemKind::Plain;
}

TRemoteItem RemoteItem(const QString &RemoteName, bool Unpack)
{
    TRemoteItem r;
    r.RefName = RemoteName;
    // HasExt has matched before each cut, so at least one character remains: "a.txt.gz" less 3
    // gives "a.txt".
    const auto cut = [&](int Len) { r.RefName = RemoteName.left(RemoteName.size() - Len); };
    if (HasExt(RemoteName, ".enc")) {
        cut(4);
        r.Encrypted = true;
    } else if (Unpack && HasExt(RemoteName, ".zip")) {
        // Left packed, a ".zip" is compared as it is stored, as in a folder:
        // the user's own one-entry zip is no copy of that entry.
        cut(4);
        r.Compressed = r.Zipped = true;
    } else if (Unpack && HasExt(RemoteName, ".gze")) {
        cut(4);
        r.Compressed = r.Encrypted = true;
    } else if (Unpack && HasExt(RemoteName, ".gz")) {
        cut(3);
        r.Compressed = true;
    }
    return r;
}

bool IsVerifyPassedOver(const QString &FileName)
{
    return FileName.compare(QLatin1String("$TimeStamp.vxu"), Qt::CaseInsensitive) == 0 || IsLinkInfoFile(FileName);
}

TSecCopyMasks MakeVerifySecMasks(const TSecSettings &BakSec, const TSecSettings &SyncSec)
{
    TSecCopyMasks m;
    QStringList files;
    if (BakSec.Selection.Contains(TSecSelection::ssFiles) && !BakSec.FileSuffix.isEmpty())
        for (const QString &item : BakSec.FileSuffix.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // An item with "#" gives its part before the sign literally: "bak#x" becomes "*.bak*".
            // Others go through SuffixToMask.
            const int hash = item.indexOf(QLatin1Char('#'));
            files.append(QStringLiteral("*.") + (hash >= 0 ? item.left(hash) : SuffixToMask(item))
                         + QLatin1Char('*'));
        }
    if (SyncSec.Selection.Contains(TSecSelection::ssFiles) && !SyncSec.FileSuffix.isEmpty())
        files.append(QStringLiteral("*.") + SyncSuffixToMask(SyncSec.FileSuffix) + QLatin1Char('*'));
    // With no suffix selected this stays empty, which RunLocalVerify takes as "filter off".
    m.FileMasks = files.join(QLatin1Char('|'));
    if (BakSec.Selection.Contains(TSecSelection::ssDirs) && !BakSec.DirPrefix.isEmpty())
        m.BakDirMask = SuffixToMask(BakSec.DirPrefix) + QLatin1Char('*');
    if (SyncSec.Selection.Contains(TSecSelection::ssDirs) && !SyncSec.DirPrefix.isEmpty())
        m.SyncDirMask = SuffixToMask(SyncSec.DirPrefix) + QLatin1Char('*');
    return m;
}

int VerifyErrorCode(bool NotFound, bool Compressed, bool Encrypted, bool ZipEntry)
{
    // The first match wins, so a compressed and encrypted ".gze" reports eoGUnzip, and a plain
    // file adds no operation bits.
    const int op = ZipEntry ? eoZip : Compressed ? eoGUnzip : Encrypted ? eoDecrypt : 0;
    return (NotFound ? esWarning : esError) | op | errVerify;
}

QString FormatVerifySummary(int NotFound, int Errors)
{
    QString text;
    if (NotFound > 0)
        text = FormatCount(QString(), Tr("1 file not found"), Tr("%u files not found"), NotFound, true);
    if (Errors > 0) {
        if (!text.isEmpty())
            text += QStringLiteral(" - ");
        text += FormatCount(QString(), Tr("1 error"), Tr("%u errors"), Errors, true);
    }
    return text;
}

int VerifyPercent(int Done, int Total)
{
    if (Total <= 0)
        return 0;
    // Rounding can show 100 early: 999 of 1000 is 99.9 and gives 100. The cap covers a Done above
    // Total.
    return std::min(100, int(std::lround(100.0 * Done / Total)));
}
