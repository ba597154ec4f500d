// The settings folder holds which files and servers a user backs up (task
// lists, logs with host and file names): it stays its owner's, as do the
// files in it.
#pragma once

#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// What becomes of one entry of the settings folder (or the folder itself).
enum class TPrivateAction
{
    Leave,   // private already, a link, no folder or plain file, or another owner's
    Tighten, // loses the rights of group and others
};

// The action for an entry of mode Mode (as lstat gives it), Owned when it
// is this user's (only the owner may change its rights).
TPrivateAction PrivateEntryAction(mode_t Mode, bool Owned);

// Makes Dir (no link followed) and the plain files directly in it private
// to their owner. Lines naming what could not be changed and why; none
// when all went well or Dir is not there.
QStringList MakeFolderPrivate(const QString &Dir);

// Names the folder whose new files are made private (the user's settings
// folder, once the start-up made it so); empty: none.
void SetPrivateFolder(const QString &Dir);
// The rights a new file at FilePath is made with (less the umask): read and
// write for its owner only directly in that folder, else for everyone.
mode_t NewFileModeIn(const QString &FilePath);
// The same as QFile takes them on opening a file it makes: every log and
// file a program writes in the settings folder is made with these.
QFileDevice::Permissions NewFilePermissionsIn(const QString &FilePath);
