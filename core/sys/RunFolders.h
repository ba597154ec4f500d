// Folders of the user's own: the private folder every process of the user
// finds under one name, the program's temporary folder and the folder of a
// run's temporary files.
#pragma once

#include <QString>

extern QString DefTempDir; // the program's default temporary folder
extern QString TempDir;    // the temporary folder in use

// The user's private folder that every process of the user finds under the
// same name, with a trailing "/": $XDG_RUNTIME_DIR/Vx, else
// <system temp>/Vx-<uid>, mode 0700, owner checked; empty when that name is
// taken by someone else.
QString GetUserRunDir();
// The program's private temporary folder, with a trailing "/":
// $TMPDIR/Vx-<uid>, or /var/tmp/Vx-<uid> when TMPDIR is not set, mode 0700.
// It holds staging files of tens of megabytes, so it lies on disk: never in
// $XDG_RUNTIME_DIR, a small RAM disk. A folder of that name that belongs to
// another user or that others may enter is never used; a fresh private
// folder is made beside it instead, and only when even that fails is the
// system temporary folder returned.
QString GetProgTempDir();
// The folder of a run's temporary files, with a trailing "/": TempDir (the
// setting or the command line) when it exists, else DefTempDir, else
// GetProgTempDir().
QString GetRunTempDir();
