// A ready backup task for the profile folder of a mail client
// (Thunderbird): its caches, locks, logs and live database journals left
// out, every other file compressed into its own zip copy.
#pragma once

#include "core/settings/IniFileUtils.h"

#include <QString>

// Writes the task file FileName for the profile folder ProfileDir and the
// destination Dest; DriveId is the drive identifier of the task it starts
// from. Raises when the file cannot be written.
void WriteMailProfileTask(const QString &FileName, const QString &ProfileDir, const QString &Dest,
                          const QString &DriveId);
// Where the mail client keeps its profiles in the user's home: the first
// of the usual places that exists, else the home folder.
QString MailProfileStartDir();
