// Naming of synchronisation copies: files and folders that synchronisation
// keeps instead of deleting get a suffix (with the placeholders of the
// backup suffixes, see core/settings/SecSuffix.h) or a prefix.
#pragma once

#include "core/fs/FileUtils.h"

#include <QString>

// Empty for an empty Suffix; else "-" + Suffix with "%fdate%" from FileTime
// and "%bdate%", "%btime%" from now.
QString MakeSyncDirSuffix(const QString &Suffix, const FILETIME &FileTime);
// The same for a folder without a time of its own ("%fdate%" stays).
QString MakeSyncDirSuffixNow(const QString &Suffix);
// Search mask of a suffix: placeholders become "????-??-??..."; an empty
// Suffix gives the program's synchronisation suffix.
QString SyncSuffixToMask(const QString &Suffix);
// Empty for an empty Suffix; else "." + Suffix with its placeholders filled.
QString ExpandSyncFileSuffix(const QString &Suffix, const FILETIME &FileTime);
// "report.docx" with "sync" gives "report.sync.docx"; with "+sync" the
// suffix is appended: "report.docx.sync".
QString MakeSyncCopyName(const QString &FileName, const QString &Suffix, const FILETIME &FileTime);
// False when FileName already is a synchronisation copy under Suffix
// (IsZip, IsGz, IsEnc: the variant extension that follows an appended one).
bool IsNoSyncCopy(const QString &FileName, const QString &Suffix, bool IsZip, bool IsGz, bool IsEnc);
// A file suffix for these copies (leading dots already dropped): valid as
// a backup suffix (IsValidSecSuffix); after a leading "+" something must
// follow, or the copy would keep the file's own name.
bool IsValidSyncFileSuffix(const QString &Suffix);
