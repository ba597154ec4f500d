// vxsched: the helper that the systemd units of scheduled tasks call (see
// schedule/SchedHelper.h). Qt Core only, no settings file.
#include "schedule/SchedHelper.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return RunSchedHelper(app.arguments().mid(1));
}
