// The copy folders of a run's source folders: which source folder's copies
// each holds, so that no two source folders share one, nor has one its
// copies inside the other's, unless the sources lie so too.
#pragma once

#include <QHash>
#include <QMap>
#include <QString>

class TCopyFolderOwners
{
public:
    // The source folder of this run whose copy folder meets Dest, the copy
    // folder of Source: the same folder, one inside Dest or one holding it,
    // where the sources do not lie so too (a folder inside another source
    // folder holds the same files there). "" when none does.
    QString Holder(const QString &Dest, const QString &Source) const;
    // Dest holds the copies of Source; the first source given keeps it.
    void Add(const QString &Dest, const QString &Source);

private:
    QMap<QString, QString> FOwners; // both with a trailing "/", sorted by folder
    // The same by folder alone: each part of a path above Dest is looked
    // up, and long paths sharing their beginnings compare slowly.
    QHash<QString, QString> FOwnerOf;
};
