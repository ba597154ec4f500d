/*
 * Builds the names of synchronisation copies and later recognises them. The naming functions fill
 * a suffix with real dates, while IsNoSyncCopy tests a name against the same suffix turned into a
 * wildcard mask. Both sides must therefore agree on the layout: a leading "+" puts the suffix
 * after the full name, otherwise it is inserted by InsertSuffix.
 */
#include "core/settings/SyncSuffix.h"

#include "core/settings/BuConsts.h"
#include "core/fs/PathUtils.h"
#include "core/settings/SecSuffix.h"

QString MakeSyncDirSuffix(const QString &Suffix, const FILETIME &FileTime)
{
    if (Suffix.isEmpty())
        return QString();
    return QLatin1Char('-') + ExpandFileSuffix(Suffix, FileTime);
}

QString MakeSyncDirSuffixNow(const QString &Suffix)
{
    if (Suffix.isEmpty())
        return QString();
    return QLatin1Char('-') + ExpandDirSuffix(Suffix);
}

QString SyncSuffixToMask(const QString &Suffix)
{
    if (Suffix.isEmpty())
        return ProgSettings.SecCopySettings.SyncSuffix;
    return SuffixToMask(Suffix);
}

QString ExpandSyncFileSuffix(const QString &Suffix, const FILETIME &FileTime)
{
    if (Suffix.isEmpty())
        return QString();
    return QLatin1Char('.') + ExpandFileSuffix(Suffix, FileTime);
}

QString MakeSyncCopyName(const QString &FileName, const QString &Suffix, const FILETIME &FileTime)
{
    if (Suffix.startsWith(QLatin1Char('+')))
        return FileName + ExpandSyncFileSuffix(Suffix.mid(1), FileTime);
    return InsertSuffix(FileName, ExpandSyncFileSuffix(Suffix, FileTime));
}

bool IsNoSyncCopy(const QString &FileName, const QString &Suffix, bool IsZip, bool IsGz, bool IsEnc)
{
    if (Suffix.startsWith(QLatin1Char('+'))) {
        QString mask = QStringLiteral("*.") + SyncSuffixToMask(Suffix.mid(1));
        if (IsZip)
            mask += QStringLiteral(".zip");
        else if (IsGz)
            mask += QStringLiteral(".gz*");
        else if (IsEnc)
            mask += QStringLiteral(".enc");
        return !MatchesFileMask(mask, FileName);
    }
    const QString m = QLatin1Char('.') + SyncSuffixToMask(Suffix);
    const QString ext = GetExtension(FileName);
    // With the mask ".sync", a name whose last extension is the suffix itself ("report.sync") is
    // caught here. "report.sync.docx" needs the wider "*.sync.*" below, which also covers a
    // following ".zip", so the variant flags matter only for appended suffixes.
    if (!ext.isEmpty() && MatchesFileMask(m, QLatin1Char('.') + ext))
        return false;
    return !MatchesFileMask(QLatin1Char('*') + m + QStringLiteral(".*"), FileName);
}

bool IsValidSyncFileSuffix(const QString &Suffix)
{
    if (Suffix.startsWith(QLatin1Char('+')))
        return Suffix.size() > 1 && IsValidSecSuffix(Suffix.mid(1));
    return IsValidSecSuffix(Suffix);
}
