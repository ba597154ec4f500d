// The device backup program Moblorix. Started with a task and "-force
// -close" it loads the task, runs it, writes its log into the settings
// folder and ends (exit code 0, or 4 when files failed, 1 when the task
// could not be loaded); otherwise it shows its window. Without a display it
// runs on Qt's offscreen platform.
#include "companion/CompanionUtils.h"
#include "controls/ProgramStartup.h"
#include "core/fs/XlFileUtils.h"
#include "core/settings/IniFileUtils.h"
#include "core/sys/InitProg.h"
#include "core/sys/WinApiUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "devices/DeviceMain.h"
#include "devices/DeviceMainForm.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

#define VX_STR2(x) #x
#define VX_STR(x) VX_STR2(x)

VX_DEFINE_VERSION_BLOCK("CompanyName=Voskara\n"
                        "FileDescription=Voskara device backup\n"
                        "FileVersion=" VX_STR(VX_VERSION_TEXT) ".0\n"
                        "InternalName=Moblorix\n"
                        "LegalCopyright=Voskara developers\n"
                        "Comments=Version " VX_STR(VX_VERSION_TEXT) "\n");

namespace {

constexpr int ExitOk = 0;
constexpr int ExitNoTask = 1;
constexpr int ExitErrors = 4;

// From the shared start-up to the end of the window's loop.
int RunMoblorix(QApplication &App, const QStringList &Args, bool NoDisplay)
{
    QString Caption, Date;
    InitProgramInfo(QStringLiteral("Moblorix"), GetBuildVersion(), QString(), false, 3, Caption, Date);

    const QString SettingsDir = StartProgram(App, {{QStringLiteral("content"), QStringLiteral("dialogs")}});
    QString UserSettingsDir, DocumentsDir;
    GetUserSettingsDirs(UserSettingsDir, DocumentsDir);

    const TDeviceCommandLine Cmd = ParseDeviceCommandLine(Args);
    const QString TaskDir = DeviceTaskDir(SettingsDir, DocumentsDir);
    const QString TaskFile = Cmd.TaskName.isEmpty() ? QString() : DeviceTaskFileName(Cmd.TaskName, TaskDir);
    const QString IniName = SettingsDir + QStringLiteral("Moblorix.ini");
    CopyDefaultSettingsFile(IniName);

    // Every start ends on a settings file it cannot open (the start-up
    // says which and why): a window on defaults would save them over it.
    const TMemIniFile Probe(IniName);
    ApplyProgramStyle(Cmd.Dark);
    TDeviceMainForm Form(SettingsDir, TaskDir, IniName);
    // An unattended run: nobody sees a window, and its end ends the program.
    if (Cmd.Force && Cmd.Close && !TaskFile.isEmpty() && XlFileExists(TaskFile)) {
        const int Result = Form.RunUnattended(TaskFile);
        if (Result >= 0) {
            Form.SaveSettings();
            return Result > 0 ? ExitErrors : ExitOk;
        }
        if (NoDisplay)
            return ExitNoTask;
    } else if (NoDisplay && Cmd.Force && Cmd.Close) {
        std::fprintf(stderr, "%s\n", qPrintable(SafeFormat(Tr("Task file not found: %s"), {TaskFile})));
        return ExitNoTask;
    }
    Form.show();
    Form.Start(TaskFile, Cmd.Force);
    return App.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    const bool NoDisplay = PrepareProcess().Offscreen;
    QApplication App(argc, argv);
    const QStringList Args = CommandLineWords(argc, argv);
    return RunProgram([&] { return RunMoblorix(App, Args, NoDisplay); });
}
