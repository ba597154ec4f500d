/*
 * Fills one run object from the arguments and settings, lets an unattended start finish with it,
 * and otherwise hands that object to the window.
 */
#include "starter/StarterMain.h"

#include "core/sys/InitProg.h"
#include "core/text/Translate.h"
#include "starter/StarterForm.h"
#include "starter/StarterSetup.h"

int RunStarter(const QStringList &Args)
{
    TStarterRun Run;
    const TStarterOptions Options = ParseStarterCommandLine(Args);
    const TStarterIniPlace Place = PrepareStarterRun(Run, Options);
    QString caption, date;
    InitProgramInfo(QStringLiteral("VxStarter"), GetBuildVersion(), QString(), false, 3, caption, date);
    // Needed before CheckForce, whose error mail sends it as User-Agent.
    Run.ProgVersName = caption;
    Run.Caption = Tr(N_("Start Voskara under different user account"));
    if (Run.CheckForce())
        return Run.ExitCode();
    return ShowStarterWindow(Run, Place);
}
