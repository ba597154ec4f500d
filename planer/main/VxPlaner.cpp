// The schedule planner VxPlaner: started with a schedule name it runs the
// step that is due and ends; without one it shows its window. Without a
// display it runs on Qt's offscreen platform and reports to the event log.
#include "companion/CompanionUtils.h"
#include "controls/AccessibleNames.h"
#include "controls/ImageLoader.h"
#include "controls/LangUtils.h"
#include "controls/ProgramIcon.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtils.h"
#include "core/sys/CoreDumps.h"
#include "core/sys/InitProg.h"
#include "core/sys/WinApiUtils.h"
#include "planer/PlanerRun.h"
#include "planer/PlanerScheduler.h"
#include "planer/VxPlanerMain.h"
#include "platform/RegistryStore.h"

#include <QApplication>
#include <QScreen>

#include <csignal>

#define VX_STR2(x) #x
#define VX_STR(x) VX_STR2(x)

VX_DEFINE_VERSION_BLOCK("CompanyName=Voskara\n"
                        "FileDescription=Voskara schedule planner\n"
                        "FileVersion=" VX_STR(VX_VERSION_TEXT) ".0\n"
                        "InternalName=VxPlaner\n"
                        "LegalCopyright=Voskara developers\n"
                        "Comments=Version " VX_STR(VX_VERSION_TEXT) "\n");

int main(int argc, char *argv[])
{
    DisableCoreDumps();
    // The main program this one starts must be waited for.
    std::signal(SIGCHLD, SIG_DFL);
    const bool NoDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (NoDisplay && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    InstallMessageWindows();
    QString SettingsDir, Documents;
    GetUserSettingsDirs(SettingsDir, Documents);
    InitLanguage(ReadIniPathFromRegistry(SettingsDir), QStringLiteral("Voskarex.cfg"), {});
    // The icon set of the stored style, before any window is made.
    InitIconImages(ProgramDir + QStringLiteral("images"), {QStringLiteral("dialogs")});
    SetProgramWindowIcon();
    InstallAccessibleButtonNames();

    TPlaner Planer;
    Planer.Create(App.arguments().mid(1), NoDisplay);
    // Style: "-dark", else the desktop's colours when Voskarex.cfg asks to
    // follow them.
    if (Planer.UseDarkMode)
        SwitchStyle(true);
    else if (ReadIniBool(ConfigFileName, QStringLiteral("Config"), QStringLiteral("DarkMode"), true))
        ApplySystemStyle();
    THauptForm Form(Planer);
    Form.ProgVersDate = ProgramDate;
    SetMainForm(&Form);
    if (Planer.CheckSchedule())
        return Planer.ExitCode;
    Form.move(Planer.Left, Planer.Top);
    Form.adjustSize();
    // On a single screen the window is pulled into its work area.
    if (QGuiApplication::screens().size() == 1) {
        const QScreen *Screen = QGuiApplication::primaryScreen();
        Form.move(FitRectToWorkArea(Screen->availableGeometry(), Form.frameGeometry(), int(Screen->logicalDotsPerInch())));
    }
    // The scheduled tasks are the window's: a start on a display connects
    // when the window shows.
    if (!NoDisplay && HasDisplay())
        Form.Seams = PlanerSchedulerSeams(ProgramDir + ProgramName);
    // Shown first, so a message about the scheduler stands over the window.
    Form.show();
    Form.ShowSchedules();
    return App.exec();
}
