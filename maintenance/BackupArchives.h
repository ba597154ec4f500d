// The archives of a zip backup as restore and verify find them: the task
// names one archive or, where the backup's name held a date, a mask of
// them; and how an archive is encrypted, told by its directory.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// An archive found by a mask: its file name and last-write time (Unix).
struct TArchiveCandidate
{
    QString Name;
    std::int64_t Time = 0;
};

// The regular files of Dir whose names match Mask (or are Mask itself), by
// name; links,
// special files, the time-stamp file and archives still being written (or
// left so by a killed run) under their staging names are never archives
// of a backup. Error, when given, gets the system error code of a Dir
// that cannot be listed (0 when it was): such a folder is not an empty one.
QList<TArchiveCandidate> ArchiveCandidatesIn(const QString &Dir, const QString &Mask, int *Error = nullptr);
// Their names.
QStringList ArchivesIn(const QString &Dir, const QString &Mask, int *Error = nullptr);
// The folders of Dir that are no links, by name; Error as above.
QStringList SubFoldersOf(const QString &Dir, int *Error = nullptr);
// The date (and time, "hhnnss" right after it) a dated archive name
// carries as "yyyy-mm-dd"; the last one when there are several; invalid
// when there is none.
QDateTime DateInArchiveName(const QString &Name);
// The newest of Candidates: by the date in their names when every name
// has one (an equal date: by time), else by time; of equal ones the last
// by name. "" when there is none.
QString NewestArchiveName(const QList<TArchiveCandidate> &Candidates);
// The newest archive matching Mask in Dir, else (Deep) in its folders,
// depth first; "" when there is none. Of several dated archives this is
// the one a run over one archive takes.
QString NewestArchive(const QString &Dir, const QString &Mask, bool Deep);
// The mask of the archives a zip name stands for: the literal part of the
// name as it is (a "[", "*" or "?" in it matched as itself), and "*" from
// its first placeholder on. A name without a placeholder stays as it is.
QString ZipNameToMask(const QString &ZipName);

// How an archive is encrypted, by every entry of its directory: the first
// entry may well be a folder that is not.
struct TArchiveEncryption
{
    bool Readable = false;  // its directory could be read without a password
    bool EncNames = false;  // names are encrypted: the directory needs the password
    bool Encrypted = false; // some entry's data is encrypted
    int KeyMode = 0;        // AES key mode of the first encrypted entry
};
TArchiveEncryption ReadArchiveEncryption(const QString &Path, int BufferSize);

// The archive a task names by Name in Dir: the file of that very name, else
// NewestArchive of Name as a mask; "" when there is none.
QString NamedArchive(const QString &Dir, const QString &Name, bool Deep);
