// A small file (settings, a log) replaced whole or not at all, its name
// given to the system by its bytes (core/text/NameBytes): a folder or file
// name that is no UTF-8 is that folder or file.
#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file Path with Data: written under a staging name beside it,
// synced, renamed over it, the folder synced. Where Path is a link, the
// file it leads to is replaced and the link stays. A file replaced keeps its
// access rights; a new one gets read and write for all less the umask.
// OwnerOnly takes group and others' rights away before the first byte. 0,
// or the errno of the step that failed; the old file is then untouched and
// no staging file is left.
int ReplaceFileWhole(const QString &Path, const QByteArray &Data, bool OwnerOnly = false);
