// The planner's scheduled tasks "Schedule-<name>" through the program's
// scheduled-task wizard: the window's seams connected to the scheduler.
#pragma once

#include "planer/VxPlanerMain.h"

#include <QString>

// Seams that connect to the scheduler when Status is first asked (again
// after a failure), list the tasks whose program ends with the file name of
// Program and edit them in the wizard, whose tasks start Program.
TPlanerSchedulerSeams PlanerSchedulerSeams(const QString &Program);
