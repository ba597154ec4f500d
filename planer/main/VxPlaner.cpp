// The schedule planner VxPlaner: started with a schedule name it runs the
// step that is due and ends; without one it shows its window. Without a
// display it runs on Qt's offscreen platform and reports to the event log.
#include "controls/ProgramStartup.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtils.h"
#include "core/sys/InitProg.h"
#include "core/sys/WinApiUtils.h"
#include "planer/PlanerRun.h"
#include "planer/PlanerScheduler.h"
#include "planer/VxPlanerMain.h"

#include <QApplication>
#include <QScreen>

#define VX_STR2(x) #x
#define VX_STR(x) VX_STR2(x)

VX_DEFINE_VERSION_BLOCK("CompanyName=Voskara\n"
                        "FileDescription=Voskara schedule planner\n"
                        "FileVersion=" VX_STR(VX_VERSION_TEXT) ".0\n"
                        "InternalName=VxPlaner\n"
                        "LegalCopyright=Voskara developers\n"
                        "Comments=Version " VX_STR(VX_VERSION_TEXT) "\n");

namespace {

// From the shared start-up to the end of the window's loop.
int RunPlaner(QApplication &App, const QStringList &Args, bool NoDisplay)
{
    StartProgram(App, {{QStringLiteral("dialogs")}});

    TPlaner Planer;
    Planer.Create(Args, NoDisplay);
    ApplyProgramStyle(Planer.UseDarkMode);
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

} // namespace

int main(int argc, char *argv[])
{
    const bool NoDisplay = PrepareProcess().NoDesktop;
    QApplication App(argc, argv);
    const QStringList Args = CommandLineWords(argc, argv);
    return RunProgram([&] { return RunPlaner(App, Args, NoDisplay); });
}
