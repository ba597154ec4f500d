// VxStarter: runs backup groups through the main program, unattended with
// -force (no window; without a display on Qt's offscreen platform), else
// shows its window.
#include "controls/AccessibleNames.h"
#include "controls/ImageLoader.h"
#include "controls/LangUtils.h"
#include "controls/ProgramIcon.h"
#include "controls/ShowMessageDlg.h"
#include "core/settings/VxUtils.h"
#include "core/sys/CoreDumps.h"
#include "core/sys/InitProg.h"
#include "core/sys/WinApiUtils.h"
#include "platform/RegistryStore.h"
#include "starter/StarterMain.h"

#include <QApplication>

#include <csignal>

#define VX_STR2(x) #x
#define VX_STR(x) VX_STR2(x)

VX_DEFINE_VERSION_BLOCK("CompanyName=Voskara\n"
                        "FileDescription=Voskara task starter\n"
                        "FileVersion=" VX_STR(VX_VERSION_TEXT) ".0\n"
                        "InternalName=VxStarter\n"
                        "LegalCopyright=Voskara developers\n"
                        "Comments=Version " VX_STR(VX_VERSION_TEXT) "\n");

int main(int argc, char *argv[])
{
    DisableCoreDumps();
    // The main program it starts must be waited for.
    std::signal(SIGCHLD, SIG_DFL);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    InstallMessageWindows();
    QString settingsDir, documents, programFiles;
    GetUserDirs(settingsDir, documents, programFiles);
    InitLanguage(ReadIniPathFromRegistry(settingsDir), QString(), {});
    // The icon set of the stored style, before any window is made.
    InitIconImages(ProgramDir + QStringLiteral("images"), {});
    SetProgramWindowIcon();
    InstallAccessibleButtonNames();
    return RunStarter(App.arguments().mid(1));
}
