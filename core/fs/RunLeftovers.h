// Files a run of this system writes only for a while, told by their names:
// what a killed run may leave beside the backup files. Restore and verify
// pass over them (they are no backup of anything), cleanup over those still
// being written, and a later backup removes those whose writing process is
// gone.
#pragma once

#include <QString>

enum class TLeftoverKind {
    None,           // a name of the user's (or of a backup file)
    CopyStaging,    // a copy under its hidden staging name
    ArchiveStaging, // an archive (or one of its volumes) under its staging name
    WriteCheck,     // the file of the destination's write check
    FtpAside,       // an FTP copy set aside while its new version took its name
};

struct TRunLeftover
{
    TLeftoverKind Kind = TLeftoverKind::None;
    qint64 Owner = 0; // the writing process where the name tells it, else 0
};

// What FileName (file name only) is; Size is the file's size, -1 when not
// known. The write check's older name "test-NNN.tmp" carries no process:
// only an empty file of that name is taken for one, and only with a known
// size. Cleanups of local folders ignore FtpAside: only FTP copies are set
// aside so.
TRunLeftover RecogniseRunLeftover(const QString &FileName, qint64 Size);

// The tagged name of the write check's file in a folder where the file
// system makes no unnamed file: "test-NNN.<tag>.tmp" (Tag of
// NewStagingTag).
QString WriteCheckName(unsigned Number, const QString &Tag);
