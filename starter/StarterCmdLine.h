// The task starter's command line: the groups to run and how.
//
// Options begin with "-" or "--" and may be shortened to any leading part
// (case ignored); they are tried in the order force, term, logmode, prompt,
// lockscreen, dark, end, suspend, ini, so a shortened word takes the first
// it abbreviates. logmode, end, suspend and ini need "name:value" and are
// passed over without a value. Every other word is a group name.
#pragma once

#include "core/settings/BuConsts.h"

#include <QString>
#include <QStringList>

struct TStarterOptions
{
    bool Force = false;      // run the groups unattended
    bool TermProgs = false;  // end other programs first
    bool ActPrompt = false;  // ask for the end action first
    bool LockScreen = false; // lock the session during the run
    bool WriteLog = false;   // append to VxStarter.log
    bool Dark = false;
    TDownMode LogOffMode = dmNone;
    TSuspendMode SuspendMode = TSuspendMode::smNone;
    bool HasIni = false;
    QString IniPath;
    QStringList Groups; // in command-line order

    // The groups as comma text.
    QString ConfigList() const { return Groups.join(u','); }
    bool operator==(const TStarterOptions &) const = default;
};

// Reads Args (without the program name).
TStarterOptions ParseStarterCommandLine(const QStringList &Args);
