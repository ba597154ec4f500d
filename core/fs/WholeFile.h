// A small file (settings, a log) replaced whole or not at all, its name
// given to the system by its bytes (core/text/NameBytes): a folder or file
// name that is no UTF-8 is that folder or file.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Replaces the file Path with Data: written under a staging name beside it,
// synced, renamed over it, the folder synced. Where Path is a link, the
// file it leads to is replaced and the link stays. A file replaced keeps its
// access rights; a new one gets read and write for all less the umask.
// OwnerOnly takes group and others' rights away before the first byte. 0,
// or the errno of the step that failed; the old file is then untouched and
// no staging file is left.
int ReplaceFileWhole(const QString &Path, const QByteArray &Data, bool OwnerOnly = false);

// Writes one piece of the new file: 0, or the errno of the write.
using TWholeFileWrite = std::function<int(const char *Data, qsizetype Size)>;
// The same with the data made piece by piece (a large file is never held
// whole): Produce passes the pieces in order to the writer it is given and
// returns 0, or an errno of its own or of the writer, which fails the
// replacement as a failed write does.
int ReplaceFileWhole(const QString &Path, const std::function<int(const TWholeFileWrite &Write)> &Produce,
                     bool OwnerOnly = false);
