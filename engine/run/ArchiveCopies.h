// Numbered security copies of a whole archive: their names, and the order
// in which the older copies move up to make room for the newest. One rule
// for archives in a folder and on an FTP server; where the copies lie is
// the caller's.
#pragma once

#include "core/settings/BuConsts.h"

#include <QString>

#include <functional>

// The copies' place as the rotation needs it. Names are archive names in
// the copies' folder; each stands for the archive with its volumes.
struct TArchiveCopyStore
{
    // The archive Name is there; with OrVolumes, also when only a volume
    // of it is left.
    std::function<bool(const QString &Name, bool OrVolumes)> Present;
    // Its age is beyond the age limit of the copies.
    std::function<bool(const QString &Name)> PastAge;
    // Removes Name with its volumes, at least as many as Moving has (the
    // set about to take the name; empty: none). False when that failed.
    std::function<bool(const QString &Name, const QString &Moving)> Remove;
    // Moves From with its volumes to the free name To, whole or not at all.
    std::function<void(const QString &From, const QString &To)> Move;
};

// The name of copy Number of the archive ArchiveName (two digits for the
// "#" of the file suffix; without a "#" every number gives the same name).
QString ArchiveCopyName(const QString &ArchiveName, const TSecSettings &Sec, int Number);

// Makes room for copy 1: from the number kept down, each copy moves one
// number up onto its removed successor, or goes when it is past its age
// and not among the MinHist kept whatever their age; copies beyond the
// number kept go. Only suffixes with "#" number their copies.
void RotateArchiveCopies(const QString &ArchiveName, const TSecSettings &Sec, const TArchiveCopyStore &Store);
