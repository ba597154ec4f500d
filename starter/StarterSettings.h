// The task starter's settings: where VxStarter.ini lies, its sections and
// keys, the starter's own error-mail record, and the groups read from and
// written to it.
#pragma once

#include "core/settings/MailData.h"
#include "starter/TaskProperties.h"

#include <QString>

#include <memory>
#include <vector>

inline const QString StarterIniFileName = QStringLiteral("VxStarter.ini");
inline const QString StarterLogFileName = QStringLiteral("VxStarter.log");

// The starter's error mail: the account and addresses a task's mail has,
// plus whether it is sent at all.
struct TStarterMailData : TMailAccount
{
    bool WriteLog = false; // protocol log; never stored
    bool Enabled = false;

    bool operator==(const TStarterMailData &) const = default;
};

// The defaults: empty texts, port 25, no TLS, no log, off.
void DefaultValues(TStarterMailData &Mail);

// Where the settings are.
struct TStarterIniPlace
{
    QString IniName;     // the settings file
    QString AIniPath;    // the folder given by -ini: (with "/"), else ""
    QString SettingsDir; // where the main program's settings file and the logs are looked up (with "/")
};

// IniOption: the value of -ini: ("" without it); AppPath: the default
// settings folder; RegistryIniPath: the stored settings folder ("" none).
// An absolute IniOption that ends with "/" or has no extension names a
// folder (VxStarter.ini in it) and becomes AIniPath; a relative one is put
// below AppPath (".ini" added without extension) and gives no AIniPath.
// The stored folder is created when needed; one that cannot be made gives
// way to AppPath. Nothing is seeded here.
TStarterIniPlace ResolveStarterIni(const QString &IniOption, const QString &AppPath,
                                   const QString &RegistryIniPath);

using TGroupList = std::vector<std::unique_ptr<TTaskProperties>>;

// What VxStarter.ini holds.
struct TStarterSettings
{
    bool HasPos = false;
    int Top = 0;
    int Left = 0;
    int Height = 0;
    int Width = 0;
    QString LastTask;
    QString LastDir;
    TStarterMailData Mail;
    TGroupList Groups;
    // The file could not be read: what it holds must not be replaced by
    // these (empty) settings.
    bool ReadFailed = false;
};

// "Task00", "Task07", "Task100".
QString GroupSectionName(int Index);
// "TaskFile00" ...
QString TaskFileKeyName(int Index);

// Reads IniName (missing: the defaults). LastTask is read only with
// ReadLastTask (the command line named no group). Groups come from the
// sections [TaskNN] below TaskCount that the file holds; entries whose file
// is missing are kept as they are (a medium may be away for now). A
// password that does not decode reads as empty, and the group then asks.
// The mail is switched off without server or recipients.
void ReadStarterSettings(const QString &IniName, bool ReadLastTask, TStarterSettings &S);

// Writes the settings into IniName, keeping what else the file holds
// (stale group sections, [Applications]). Raises EWriteError (or Exception
// when a password cannot be encoded); the file stays as it was then.
void WriteStarterSettings(const QString &IniName, const TStarterSettings &S);

// The position of the group Name (case ignored), -1 when there is none.
int FindGroup(const TGroupList &Groups, const QString &Name);
// The group shown first: LastTask's position, else 0 when there are groups,
// else -1.
int InitialTaskIndex(const TGroupList &Groups, const QString &LastTask);
