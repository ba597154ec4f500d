// Backup folders written by a run that encrypts every file: each stored
// file (the time stamp and link descriptions aside) carries the name of an
// encrypted form, ".enc" or ".gze", and at least one of them is a whole
// encrypted copy of the run. There a file of such a name with every mark
// of the run overwritten is a damaged copy, not a file of the user.
#pragma once

#include "core/transfer/CopyForms.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Named ".enc" or ".gze".
bool IsEncryptedFormName(const QString &Name);
// The rule on the names of a folder's files alone.
bool AllNamesOfEncryptedForms(const QStringList &Names);
// The same rule told name by name, so a folder of millions of names needs
// no list of them.
class TEncryptedFormNames
{
public:
    void Add(const QString &Name);
    bool All() const { return FAll && FAny; }

private:
    bool FAll = true;
    bool FAny = false;
};

// The form of a file in such a folder that is not in its encrypted form.
TCopyForm NotEncryptedCopy();

// Folders looked at once per run: a folder is read only when a file in it
// asks, which is rare.
class TEncryptedFolders
{
public:
    // Folder ends with "/".
    bool Holds(const QString &Folder);

private:
    QHash<QString, bool> FKnown;
};
