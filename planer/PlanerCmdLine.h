// The planner's command line: a schedule name and options ("-ini:",
// "-delay:", "-interactive", "-dark"); every other option is handed on to
// the main program.
#pragma once

#include <QString>
#include <QStringList>

struct TPlanerCmdLine
{
    QString SchedName;    // the last word that is no option
    QString IniOption;    // the value of "-ini:"; UseAltIni when given
    bool UseAltIni = false;
    int Wait = 5;         // "-delay:" in seconds
    bool IntAct = false;  // "-interactive"
    bool Dark = false;    // "-dark"
    QString OtherOptions; // further options, each with a leading blank
};

// Reads the words of the command line (without the program) in order.
// Options may be shortened ("-d" is "-dark", "-i" "-interactive"; options
// with a value need ":"). An option handed on keeps its word, quoted where
// the main program's splitter needs it.
TPlanerCmdLine ParsePlanerCommandLine(const QStringList &Args);

// The settings file named by "-ini:": folder placeholders expanded, ".ini"
// added when the name has no extension, put into AppPath when it names no
// folder.
QString PlanerIniFileName(const QString &IniOption, const QString &AppPath);

// The options of a step started from the window: "-hide" and "-logmode:1",
// with an alternative settings file "-ini:" and its path.
QString PlanerDefaultOptions(bool UseAltIni, const QString &IniName);
