#include "starter/StarterSetup.h"

#include "companion/CompanionUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/sys/InitProg.h"
#include "core/settings/VxUtils.h"
#include "platform/RegistryStore.h"

#include <QFileInfo>

TStarterIniPlace PrepareStarterRun(TStarterRun &Run, const TStarterOptions &Options)
{
    QString appPath, userPath;
    GetUserSettingsDirs(appPath, userPath);
    const TStarterIniPlace place =
        ResolveStarterIni(Options.HasIni ? Options.IniPath : QString(), appPath, ReadIniPathFromRegistry(QString()));
    if (!Options.HasIni && !CopyDefaultSettingsFile(place.IniName))
        CopyOldSettingsFile(GetAppDataDir(), place.IniName);
    Run.Options = Options;
    Run.AIniPath = place.AIniPath;
    try {
        ReadStarterSettings(place.IniName, Options.Groups.isEmpty(), Run.Settings);
    } catch (const Exception &e) {
        // Every start ends on a settings file it cannot open (the start-up
        // says which and why, exit code 9): a window on empty defaults
        // would save them over the file.
        if (dynamic_cast<const EFOpenError *>(&e))
            throw;
        // The window: say so and go on without its groups.
        ShowErrorMessage(e.Message());
        Run.Settings = TStarterSettings();
        Run.Settings.ReadFailed = true;
    }
    if (!Options.Groups.isEmpty())
        Run.Settings.LastTask = Options.Groups.first();
    Run.VxPath = GetMainProgramPath();
    Run.LogName = QFileInfo(place.IniName).absolutePath() + u'/' + StarterLogFileName;
    return place;
}
