// The line of a stored file that a restore or verify takes as it is stored
// although it carries the name of a stored form (".gz", ".gze", ".zip",
// ".enc"): a note where it might be a copy of the run (core/transfer/
// CopyForms: Ambiguous), a warning where it holds not even the start of a
// file of that form (NoStart), so a damaged copy never comes back unsaid.
#pragma once

#include <QString>

class TTaskLog;

// Path names the file as the run shows it.
void LogKeptAsStored(TTaskLog &Log, const QString &Path, bool NoStart);
