// The starter's program block after the application object exists.
#pragma once

#include <QStringList>

// Parses Args, reads the settings and either runs the named groups
// unattended (-force) or shows the window. The process exit status.
int RunStarter(const QStringList &Args);
