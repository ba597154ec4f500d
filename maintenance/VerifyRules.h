// The rules a verify applies to single items, as pure functions: what a
// backup file of separate files is (and so which reference name and
// treatment it gets), the same for a file listed by an FTP server, the
// files and folders a verify passes over, the security copies it leaves
// out, the error codes of its log lines and its summary text.
#pragma once

#include "core/settings/BuConsts.h"
#include "maintenance/RestoreRules.h"

#include <QString>

// What a backup file of separate files is by its name.
enum class TVerifyItemKind {
    Plain,   // compared as it is
    Gzip,    // ".gz" / ".gze": the name and data inside its header
    ZipFile, // ".zip": a single-file zip of the suite, when it is one
    Enc      // ".enc": decrypted, compared with the name without ".enc"
};
// The kind of a local backup file by its name: the compressed forms only
// with Unpack ("Examine compressed single files"), ".enc" unless NoDecrypt.
TVerifyItemKind LocalItemKind(const QString &FileName, bool Unpack, bool NoDecrypt);

// How a file listed by an FTP server is compared.
struct TRemoteItem
{
    QString RefName; // name of the reference file
    bool Compressed = false;
    bool Zipped = false;
    bool Encrypted = false;
};
// ".gz", ".gze", ".zip" are unpacked with Unpack, else compared as they
// are stored; ".enc" is always decrypted.
TRemoteItem RemoteItem(const QString &RemoteName, bool Unpack);

// The walks pass over the time-stamp file and link description files.
bool IsVerifyPassedOver(const QString &FileName);

// The exclusion of security copies of a verify: files by the suffixes of
// BakSec and SyncSec (when they select files) and folders by their
// prefixes (when they select folders).
TSecCopyMasks MakeVerifySecMasks(const TSecSettings &BakSec, const TSecSettings &SyncSec);

// The error word logged for an item whose reference is missing
// (NotFound) or that differs, by its treatment; "compressed" wins over
// "encrypted". ZipEntry: an entry of an archive (only reference missing).
int VerifyErrorCode(bool NotFound, bool Compressed, bool Encrypted, bool ZipEntry);

// "" when both are 0; else "1 file not found"/"%u files not found" and
// "1 error"/"%u errors", joined by " - ".
QString FormatVerifySummary(int NotFound, int Errors);

// Percent of Done in Total, to the nearest whole number, at most 100; 0
// when Total is not positive.
int VerifyPercent(int Done, int Total);
