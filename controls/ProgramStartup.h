// The start-up the five programs share, from the process to the first
// window: core dumps, the display, the settings folder, language and
// formats from "Voskarex.cfg", the icon set, the style, resident or not.
// Each main() passes what is its own.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QApplication;

// The language, the icon style and the dark mode of all five programs.
inline const QString SharedConfigName = QStringLiteral("Voskarex.cfg");

// What a program brings to the start-up.
struct TProgramStartup
{
    // Icon archives loaded besides "default".
    QStringList IconGroups;
    // The settings folder is made now when missing (the main program makes
    // it with its settings file, or uses the one of "-ini:").
    bool MakeSettingsFolder = true;
    // Keeps running when its last window closes: it lives in the tray.
    bool Resident = false;
};

// How the process found its desktop.
struct TProcessStart
{
    // Neither DISPLAY nor WAYLAND_DISPLAY is set.
    bool NoDesktop = false;
    // ... nor QT_QPA_PLATFORM: the program runs on Qt's offscreen platform.
    bool Offscreen = false;
};

// Before the application object: no core dumps (they would hold passwords),
// SIGCHLD at its default (the programs wait for those they start), Qt's
// offscreen platform when there is no display, no report from Qt that it
// cannot make a runtime folder named by bytes that are no UTF-8.
TProcessStart PrepareProcess();

// The words of the command line after the program's name (Argc, Argv as
// QApplication left them), names by their bytes (core/text/NameBytes): a
// file, folder or task name that is no UTF-8 still reaches what it names.
// Every program reads its command line through here, never through
// QCoreApplication::arguments(), which turns such bytes into U+FFFD; called
// before StartProgram, which reads the language and icon options from them
// (ProgramArguments()).
QStringList CommandLineWords(int Argc, char **Argv);

// After the application object, before the first window: message windows,
// the settings folder (registry's IniPath, else the user's; made when
// asked, the user's when that fails), language and formats from
// "Voskarex.cfg" there, the icon set of its style, the program icon, the
// names of icon buttons, and whether the last window ends the program. The
// settings folder, with a trailing "/".
QString StartProgram(QApplication &App, const TProgramStartup &Startup);

// The user's own settings folder (not one the registry or "-ini:" names)
// and the files in it are kept readable by their owner only; a line on
// standard error for what could not be changed.
void KeepSettingsFolderPrivate(const QString &Dir);

// The exit code of a start that cannot read its settings: a settings file
// ("Voskarex.cfg", the program's own INI file) or the settings folder that
// the user may not read.
constexpr int ExitSettingsUnreadable = 9;

// Runs Program, the start-up and the main loop of a program after its
// application object. A file it cannot open (EFOpenError) ends it with a
// message naming the file and the system's reason, on standard error and,
// on a desktop, in a message window, and with ExitSettingsUnreadable. A
// window before the program chose its style takes "-dark", else the
// desktop's colour scheme. The program has written nothing then: the file stays as it is, never replaced
// by defaults.
int RunProgram(const std::function<int()> &Program);

// The style: the dark style is named; DarkOption ("-dark") makes it active;
// else, when "Voskarex.cfg" allows dark mode ([Config] DarkMode, default
// on), the desktop's colour scheme decides.
void ApplyProgramStyle(bool DarkOption);
