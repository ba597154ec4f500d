// vxsched: the helper that the systemd units of scheduled tasks call (see
// schedule/SchedHelper.h). Qt Core only, no settings file.
#include "core/sys/CoreDumps.h"
#include "schedule/SchedHelper.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    DisableCoreDumps();
    QCoreApplication app(argc, argv);
    return RunSchedHelper(app.arguments().mid(1));
}
