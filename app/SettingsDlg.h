// The two preferences kept outside the settings file: the settings folder
// the user chose (the value "IniPath" of the suite's registry store, read by
// all five programs) and the file-manager entry "Backup this folder using
// Voskara ..", a freedesktop desktop entry for folders (MimeType
// inode/directory) that starts the main program with "-hide -dir:<folder>".
// The program defaults of the settings record are DefaultSettings
// (core/settings/BuConsts.h).
#pragma once

#include <QString>

// File name of the folder entry.
inline const QString FolderMenuFile = QStringLiteral("voskara-backup-folder.desktop");

// The folder entry of the user: $XDG_DATA_HOME/applications (default
// ~/.local/share/applications) + FolderMenuFile.
QString UserFolderMenuFileName();
// True when an installation made the entry for all users (in the
// applications folder of one of $XDG_DATA_DIRS).
bool MachineFolderMenuExists();
// True when the user's entry exists.
bool UserFolderMenuExists();
// Remove: deletes the user's entry; else writes it for the running program.
// Failures are not reported.
void RegisterFolderMenu(bool Remove);

// Path := the stored settings folder, "" when none is stored.
void GetUserIniPath(QString &Path);
// Switches the settings folder of the running program (IniDir, IniName) to
// Path, stored for the suite; "" returns to the default folder and removes
// the stored value. The folder changes in memory also when storing fails.
void SetUserIniPath(const QString &Path);

// The key file of stored secrets in a settings folder.
inline const QString StorageKeyFileName = QStringLiteral("storage.key");
// Before the settings move from OldDir to NewDir: the stored secrets stay
// readable only with the same key file there. Copies OldDir's key file
// (mode 0600) when NewDir has none; true when NewDir then holds the same
// key as OldDir (both none counts). False with Error when the copy fails
// or NewDir holds another key.
bool CarryStorageKey(const QString &OldDir, const QString &NewDir, QString &Error);
