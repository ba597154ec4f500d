// Program-wide facts every window, log and settings file needs: the
// program's folder and base name, the common configuration file, and the
// user folders that hold settings and documents.
#pragma once

#include "core/sys/WinApiUtils.h"

#include <QString>
#include <QStringList>

// Folder of the running program file, with a trailing "/"; set at start.
extern QString ProgramDir;
// Base name of the program file ("Voskarex" for the main program); set at start.
extern QString ProgramName;
// Full path of the common configuration file; empty until the language
// settings or the main program set it.
extern QString ConfigFileName;

// The words of the command line after the program's name, names by their
// bytes (core/text/NameBytes), as the start-up set them; until then
// QCoreApplication::arguments(), which turns bytes that are no UTF-8 into
// U+FFFD.
QStringList ProgramArguments();
void SetProgramArguments(const QStringList &Words);

// The user's application-data folder: $XDG_CONFIG_HOME, else ~/.config
// (no trailing "/").
QString GetAppDataDir();
// GetAppDataDir() + "/" + SubDir, created with its parents when Create is
// set; ProgramDir when the folder is unknown or cannot be created.
QString GetAppDataSubDir(const QString &SubDir, bool Create);
// The user's documents folder (XDG user folders).
QString GetMyDocumentsDir();
// The folder of add-on programs.
QString GetProgramFilesDir();

// Name, version and legal notice of the running program, filled by
// InitProgramInfo: InternalName is the display name, Version the version,
// and Comments the version text ("Version 6.3.1").
extern TFileVersionInfo ProgramInfo;
// The date of the program file in the locale's short form, filled by
// InitProgramInfo.
extern QString ProgramDate;

// The translated word "Version", a blank and Version cut to its first Parts
// dot-separated components (at least one): "6.3.1.57" with 3 gives
// "Version 6.3.1"; a shorter version stays whole.
QString FormatVersionText(const QString &Version, int Parts);
// FormatVersionText of ProgramInfo.Version, or, when that is empty, of the
// program file's own version (Default when it has none).
QString GetProgramVersionText(int Parts, const QString &Default);

// Fills ProgramInfo from the program file's version block; Name, Version and
// LegalNotice stand in for what the block lacks (all three when there is
// none; Name for a missing internal name). Caption becomes
// "<name> (Version x.y.z)" with Parts components, Date the modification date
// of the program file in the locale's short form. Flag has no effect.
void InitProgramInfo(const QString &Name, const QString &Version, const QString &LegalNotice, bool Flag,
                     int Parts, QString &Caption, QString &Date);

// The version this program was built as: the application version when the
// program set one, else the build's VX_VERSION, else "6.0.0". The natural
// fallback for InitProgramInfo's Version.
QString GetBuildVersion();
