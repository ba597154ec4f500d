// Program-wide facts every window, log and settings file needs: the
// program's folder and base name, the common configuration file, and the
// user folders that hold settings and documents.
#pragma once

#include <QString>

// Folder of the running program file, with a trailing "/"; set at start.
extern QString ProgramDir;
// Base name of the program file ("Voskarex" for the main program); set at start.
extern QString ProgramName;
// Full path of the common configuration file; empty until the language
// settings or the main program set it.
extern QString ConfigFileName;

// The user's application-data folder: $XDG_CONFIG_HOME, else ~/.config.
QString GetAppDataDir();
// GetAppDataDir() + "/" + SubDir, created with its parents when Create is
// set; ProgramDir when the folder is unknown or cannot be created.
QString GetAppDataSubDir(const QString &SubDir, bool Create);
// The user's documents folder (XDG user folders).
QString GetMyDocumentsDir();
// The folder of add-on programs ("/opt").
QString GetProgramFilesDir();
