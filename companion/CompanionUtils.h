// Services of the four companion programs (VxStarter, VxPlaner, VxWatchdog,
// Moblorix) that the main program does not use: finding the main program,
// seeding a companion's settings file from the default settings folder, the
// text of the version information box, and the user's folders.
#pragma once

#include <QString>

// The main program "Voskarex": the file beside the running program
// (ProgramDir), else the value "Program" under VoskaraRegKey of the registry
// store when that file exists; "" when neither names an existing file. The
// current folder is not searched.
QString GetMainProgramPath();

// Seeds the settings file AIniName from the default settings folder
// ($XDG_CONFIG_HOME/Voskarex6/, not created here): True without doing
// anything when AIniName is the default file itself (case-sensitive, after
// "." and ".." and links); else True exactly when AIniName is missing and
// the default file of the same name exists, which is then copied to
// AIniName with its times and attributes (a failed copy is ignored and
// leaves no partial file).
bool CopyDefaultSettingsFile(const QString &AIniName);

// The text of the version information box: the running program's name,
// bitness and version with AVersDate; the about lines; then, when the
// version block of AMainProg can be read, "Part of program package:" and the
// main program's name with the bitness, and with ALevel > 0 its version cut
// to ALevel components. Lines are joined by CR LF.
QString GetPackageInfoText(const QString &AMainProg, const QString &AVersDate, int ALevel);

// The settings folder and the documents folder of GetUserDirs, each with a
// trailing "/".
void GetUserSettingsDirs(QString &SettingsDir, QString &DocumentsDir);
