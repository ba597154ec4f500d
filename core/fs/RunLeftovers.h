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
    FtpUpload,      // an FTP copy under its upload name
    FtpAside,       // an FTP copy set aside while its new version took its name
};

// Where the name was listed: a local folder, or a folder on an FTP server.
enum class TLeftoverPlace { Local, Ftp };

struct TRunLeftover
{
    TLeftoverKind Kind = TLeftoverKind::None;
    qint64 Owner = 0; // the writing process where the name tells it, else 0
    // A tagged FTP name: the copy's name it stands for, and the 8 lower-case
    // hex digits of the machine its process ran on.
    QString Final;
    QString Machine;
};

// What FileName (file name only) is; Size is the file's size, -1 when not
// known.
// - Local: the staging names and the write check's file. The write check's
//   older name "test-NNN.tmp" carries no process: only an empty file of
//   that name is taken for one, and only with a known size. A name ending in
//   ".~old" is FtpAside, which local folders ignore: only FTP copies are set
//   aside so.
// - Ftp: a backup run's upload "<final>.<tag>.tmp" and the replaced copy it
//   set aside "<final>.<tag>.~old" ("-<n>" after the tag where a stored file
//   bears the name), the tag "vx<pid>-<8 hex digits>" naming the process and
//   the machine; in any case, as a server's name rules may change it.
TRunLeftover RecogniseRunLeftover(const QString &FileName, qint64 Size,
                                  TLeftoverPlace Place = TLeftoverPlace::Local);

// The tagged name of the write check's file in a folder where the file
// system makes no unnamed file: "test-NNN.<tag>.tmp" (Tag of
// NewStagingTag).
QString WriteCheckName(unsigned Number, const QString &Tag);
