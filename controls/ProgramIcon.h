// The program's icon on every window: the desktop shows it in title bars,
// the task bar and the window switcher.
#pragma once

class QIcon;

// The icon of the program: the "logo" of the icon set's group "default"
// (built in when the set has none).
QIcon ProgramIcon();
// Makes ProgramIcon() the icon of every window of the program.
void SetProgramWindowIcon();
