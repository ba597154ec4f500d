// The rules a cleanup applies to single entries, as pure functions: the age
// limit of a task and of security copies, backup dates in names of
// security copies and their folders, the masks of security copies, the
// security-copy test of a file, the kind of a subfolder, and how many of
// the oldest files free an amount.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/transfer/CopyForms.h"
#include "maintenance/RestoreRules.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class TTextFilter;

// The age filter of a cleanup: age mode 0 to 6 (maintenance/CleanupTask.h)
// with the count Count and the date Date (modes 5 and 6); Today is the
// current date (00:00). The text begins "Only root directories " with
// RootDirs, else "Only files "; mode 0 is "All files".
TAgeFilter GetCleanupAgeFilter(int AgeMode, int Count, TDateTime Date, TDateTime Today, bool RootDirs);
// The limit of "Delete security copies older than" Count weeks, months or
// years (suWeeks ...), in seconds since 1970.
std::int64_t GetSecAgeLimit(int Unit, int Count, TDateTime Today);

// Text with every digit from the 1-based position Pos on turned into "?".
QString MaskDigits(const QString &Text, int Pos);
// The backup date in the name of a security-copy file lies before Limit:
// looked for after the fixed text before "%bdate%" of the file suffix of
// BakSec, then of SyncSec (each only when it selects files and its suffix
// holds "%bdate%"). A name without a readable date is not expired.
bool SecCopyDateExpired(const QString &Name, const TSecSettings &BakSec, const TSecSettings &SyncSec,
                        std::int64_t Limit);
// The first date "yyyy-mm-dd" in a folder name lies before Limit.
bool DirDateExpired(const QString &Name, std::int64_t Limit);

// The masks of security-copy files of Sec ("*.bak*|*.old-*"), "" when it
// selects no files or has no suffix.
QString SecFileMask(const TSecSettings &Sec);
// The mask of security-copy folders of Sec ("~bak*"), "" when it selects
// no folders or has no prefix.
QString SecDirMask(const TSecSettings &Sec);

// Kinds of the folder a file lies in.
constexpr int fkNormal = 0;      // no security-copy folder
constexpr int fkBackupCopies = 1; // inside a security-copy folder of the backup
constexpr int fkSyncCopies = 2;   // inside one of the synchronisation
constexpr int fkExpired = 3;      // inside one whose name carries an expired backup date

// The security-copy test of a file Name in a folder of kind Kind (not
// fkExpired): BakFilter and SyncFilter hold the masks of SecFileMask in
// exclude mode for subject files (they keep security copies out) and in
// include mode otherwise (they pick them); off when a mask is empty.
bool PassesSecCopyTest(int Kind, bool SubjectFiles, const TTextFilter &BakFilter, const TTextFilter &SyncFilter,
                       const QString &Name);
// The kind of the subfolder Name of a folder of kind Parent. ExpiredOption:
// the subject is security copies and "Delete security copies older than"
// is on, with the limit SecLimit.
int SubFolderKind(int Parent, const QString &Name, const QString &BakDirMask, const QString &SyncDirMask,
                  bool ExpiredOption, std::int64_t SecLimit);

// How many of the files with the sizes SizesOldestFirst (oldest first)
// free Amount: they are summed until the sum exceeds it; a sum exactly
// equal takes the next file too.
int OldestFilesToFree(const std::vector<std::int64_t> &SizesOldestFirst, std::int64_t Amount);

// The file Name of a backup is an archive of a zip backup, never the copy
// of one source file: a zip that is not the run's one-entry copy of the
// file its name stands for (Form: its form read with zip files unpacked,
// ZipFormRules; plain where it could not be read), or a segment of a split
// archive (".z01" ...). Synchronisation never deletes an archive: its
// name stands for no source file, and it holds many.
bool IsZipArchive(const QString &Name, const TCopyForm &Form);
// The forms IsZipArchive reads a file under.
constexpr TCopyFormRules ZipFormRules{false, true, false};
// The name may be that of an archive: only then need its bytes be read.
bool MayBeZipArchive(const QString &Name);

// A synchronised cleanup takes the stored file Stored only when no source
// name it may stand for exists (SourceMissing tells a name certainly
// without a source): the name as stored (a plain copy of the user's own
// "logs.tar.gz"), the name less the extension of a form the task examines
// (".gz", ".gze", ".zip" with Compressed, ".enc" with Enc) and Header, the
// name in the copy's own header ("" when none was read).
bool SyncTakesCopy(const QString &Stored, const QString &Header, bool Compressed, bool Enc,
                   const std::function<bool(const QString &Name)> &SourceMissing);

// A synchronised cleanup: the source folders (with "/") a stored folder Sub
// stands for, below the source folders Parents it stands in. Find gives
// the folders of a parent Sub stands for (itself where it is there, and
// every one a case rule gives Sub's stored name); a parent where none is
// gives Parent + Sub, a folder that is gone. A copy in Sub goes only when
// none of them holds its file.
QStringList SourceFoldersOf(const QStringList &Parents, const QString &Sub,
                            const std::function<QStringList(const QString &Parent)> &Find);
