// The archives of a zip backup as restore and verify find them: the task
// names one archive or, where the backup's name held a date, a mask of
// them; and how an archive is encrypted, told by its directory.
#pragma once

#include <QString>
#include <QStringList>

// The regular files of Dir whose names match Mask, by name; links,
// special files and the time-stamp file are never archives of a backup.
QStringList ArchivesIn(const QString &Dir, const QString &Mask);
// The folders of Dir that are no links, by name.
QStringList SubFoldersOf(const QString &Dir);
// The first archive matching Mask in Dir, else (Deep) in its folders,
// depth first; "" when there is none. Of several dated archives this is
// the one a run over one archive takes.
QString FirstArchive(const QString &Dir, const QString &Mask, bool Deep);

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
// FirstArchive of Name as a mask; "" when there is none.
QString NamedArchive(const QString &Dir, const QString &Name, bool Deep);
