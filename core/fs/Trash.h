// The freedesktop trash: an entry goes into the trash of its own file
// system (the user's trash below $XDG_DATA_HOME, else the ".Trash" or
// ".Trash-<uid>" folder at the top of its volume) beside a ".trashinfo"
// record of where it came from. Names are bytes (core/text/NameBytes.h), so
// every name can go there and be restored.
#pragma once

#include <QString>

#include <cstdint>

// Moves the file, link or folder Path into the trash; 0 or the system
// error code (2/3 when Path is not there).
std::uint32_t MoveToTrash(const QString &Path);
// Whether MoveToTrash can take entries of the folder Dir (or of its nearest
// existing parent): the user's trash is on its file system, or the top of
// that file system has a trash of this user or can get one. Makes nothing.
bool CanMoveToTrash(const QString &Dir);
