// The rules a restore applies to single entries, as pure functions: the age
// filter of a task and its test, the overwrite test, the security-copy
// folder levels in a path, the security-copy masks, names and link
// targets from a backup that may be used, what becomes of a file listed
// by an FTP server and the time and mode its copy tells, whether a backup
// folder is the backup of the root "/", the use of a zip entry and the
// newest entry per name.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/text/StringUtils.h"
#include "net/FtpStampRecord.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

#include <sys/types.h>

class TFileTransferList;

// Comparison kinds of the age filter.
constexpr int akAll = 0;    // every file
constexpr int akBefore = 1; // t < limit
constexpr int akSince = 2;  // t >= limit
constexpr int akOnDay = 3;  // limit <= t < limit + 1 day

struct TAgeFilter
{
    QString Text;           // "All files", "Only files older than 3 days" ...
    std::int64_t Limit = 0; // seconds since 1970, local date taken as it is
    int Kind = akAll;
};

// The filter of age mode AgeMode (0 to 11) with the number Count and the
// date Date (modes 1, 2 and 11); Today is the current date (00:00).
TAgeFilter GetAgeFilter(int AgeMode, int Count, TDateTime Date, TDateTime Today);
// Units of an age count.
enum TAgeUnit { auDays, auWeeks, auMonths, auYears };
// The limit Count units (calendar months for months and years) before the
// date Today, in seconds since 1970 with the local date taken as it is;
// Amount gets "1 day", "3 weeks" ...
std::int64_t AgeCountLimit(TAgeUnit Unit, int Count, TDateTime Today, QString *Amount = nullptr);
// The date Date (00:00) as a limit, and in the short date format.
std::int64_t AgeDateLimit(TDateTime Date);
QString AgeDateText(TDateTime Date);
// T (seconds since 1970, UTC) passes the filter, read on the local clock.
bool MatchesAge(int Kind, std::int64_t T, std::int64_t Limit);

// A backup file of time T is written over its target: always with
// overwrite mode 0; with 1 when the target is missing or older by more than
// DeltaTime seconds (with DstIgnore a difference of one hour ± DeltaTime
// counts as none); with 2 only when the target is missing.
bool RestoreOverTarget(int Overwrite, bool TargetExists, std::int64_t T, std::int64_t TargetTime, int DeltaTime,
                       bool DstIgnore);

// The write time of a file restored from a server: Header is the time its
// copy's own header holds (Unix seconds, before 1970 only in a zip entry;
// 0: none), Listed the server's time of the copy (UTC, 0: none). The
// header's, unless the server's lies in the same second or in the one
// before (older runs rounded a header's second up; a zip entry counts in
// steps of two seconds, so there also the one after): then the server's,
// which never lies after the source's. The server's where the header holds
// none or the server's lies where no gzip or encrypted header reaches
// (before 1970).
TDateTime RestoredFtpTime(std::int64_t Header, TDateTime Listed, bool ZipEntry);

// What a copy on a server tells of its file: the server's time (UTC, 0:
// none) and mode, unless this machine kept what the copy was meant to have
// (Meant, for the copy as it is listed): then its time, and its mode where
// one was kept. The time is the one a header is weighed against
// (RestoredFtpTime) and the age filter and overwrite test take.
struct TFtpCopyFacts
{
    TDateTime Time = 0;
    std::optional<mode_t> Mode;
};
TFtpCopyFacts FtpCopyFacts(TDateTime Listed, std::optional<mode_t> ListedMode,
                           const std::optional<TFtpStampEntry> &Meant);

// Path ("/"-separated, relative) without the levels that begin with the
// security-copy folder prefix (ignoring case) when Sec includes folders;
// true when Sec includes folders.
bool StripSecCopyDirs(const TSecSettings &Sec, const QString &Path, QString &Result);

// Masks of security copies the scan leaves out: folders of backups and of
// synchronisation, and files ("|"-separated masks); empty when none.
struct TSecCopyMasks
{
    QString BakDirMask;
    QString SyncDirMask;
    QString FileMasks;
};
TSecCopyMasks MakeSecCopyMasks(bool SecurityCopies, const TSecSettings &BakSec, const TSecSettings &SyncSec);

// The file system type name ("" unknown) can hold symbolic links.
bool FileSystemHoldsLinks(const QString &FileSystemType);

// A name stored inside a backup file (gzip header, single-file zip) names
// one entry in its folder: not empty, not "." or "..", no "/" or NUL (a
// "\" is a character of the name).
bool IsPlainEntryName(const QString &Name);
// What a restore from an FTP server makes of a file it lists (its name with
// the server's escapes undone): the time-stamp file is never restored; a
// link description file only with LinksAllowed; ".gz"/".gze" are unpacked
// with GzUnpack, ".zip" with ZipUnpack, under the name without that
// extension; ".enc" files are decrypted under the name without it; any
// other file is restored as it is. Name may then be no plain name (from
// "..gz"): the caller refuses it.
struct TFtpRestoreItem
{
    bool Taken = false;
    bool IsLink = false;   // Name keeps ".vxlink"
    QString Name;          // restored name
    bool Compressed = false;
    bool ZipCompressed = false;
    bool Encrypted = false;
};
TFtpRestoreItem FtpRestoreItem(const QString &ListedName, bool GzUnpack, bool ZipUnpack, bool LinksAllowed);

// A link target read from a link description file may be made: not empty
// and without control characters.
bool IsUsableLinkTarget(const QString &Target);

// The backup folder with the first-level Entries (names; IsDir tells which
// are folders) is a backup of the root "/": it holds a folder, and every
// entry but "$TimeStamp.vxu" and "VssBackupDoc.xml" is a folder that
// exists at "/" + name (RootHasDir).
struct TFolderEntry
{
    QString Name;
    bool IsDir = false;
};
bool IsRootBackup(const QList<TFolderEntry> &Entries, const std::function<bool(const QString &)> &RootHasDir);

// What a restore does with an entry of a zip archive (name in the internal
// form, "/" as separator).
enum class TZipEntryUse {
    Restore,  // a file written to target folder + name
    Folder,   // a folder (single archive): its folder entry
    PassOver, // left out by design
    Refuse    // a name that would leave the target: an error
};
// Archives per folder (rmZipPerFolder) take the files directly in the
// archive, empty ones too: folders and entries with a folder part are
// passed over. A single archive (rmSingleZip) takes every entry. A name
// that is absolute or holds a "..", "." or empty component is refused.
TZipEntryUse ZipEntryUse(int RestMode, const QString &Name, bool IsFolder);

// Of the file and link entries of one name within a folder (the entries
// from a folder entry up to the next), only the newest stays selected; of
// equal times the first. Returns the number of selected file entries.
int SelectNewestEntries(TFileTransferList &List);

// The synchronisation of a restore with its backup. The names a target
// entry Name may have in the backup: its own, then, where the task knows
// the backup's case rule Rule, the form the rule gives it.
QStringList BackupNamesOf(const QString &Name, TTextChange Rule);
// The target file Name stays: the run wrote it (Written), or the backup
// holds a copy of it under one of its backup names (Holds: of a stored
// name, in any of its stored forms).
bool SyncKeepsTarget(const QString &Name, TTextChange Rule, bool Written,
                     const std::function<bool(const QString &)> &Holds);
// The backup folder the target folder Sub is compared with: the first of
// its backup names the backup holds (HoldsDir), else its own.
QString SyncBackupFolder(const QString &Sub, TTextChange Rule, const std::function<bool(const QString &)> &HoldsDir);

// The entry of a target folder the copy of StoredName is written over, of
// the entries Candidates it may stand for under the backup's case rule
// (its own name among them where the target holds it). One: that one.
// None, or several without its own name: the stored name itself, a new
// entry beside them. Several with its own name: which one the copy was
// made of cannot be told, and writing under the stored name would write
// over one of them: "" (the file is named as an error); a folder is
// written into, so its own name holds. Never a choice by order.
QString ChooseRestoreTarget(const QString &StoredName, const QStringList &Candidates, bool IsDir);
// The error of the copy Path left out so: its name may stand for each of
// the entries Candidates of the target folder Dir.
QString AmbiguousTargetText(const QString &Path, const QString &Dir, const QStringList &Candidates);
