// VxStarter: runs backup groups through the main program, unattended with
// -force (no window; without a display on Qt's offscreen platform), else
// shows its window.
#include "controls/ProgramStartup.h"
#include "core/sys/WinApiUtils.h"
#include "starter/StarterMain.h"

#include <QApplication>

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
    PrepareProcess();
    QApplication App(argc, argv);
    const QStringList Args = CommandLineWords(argc, argv);
    return RunProgram([&] {
        StartProgram(App, {{QStringLiteral("dialogs")}});
        return RunStarter(Args);
    });
}
