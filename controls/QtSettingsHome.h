// Where Qt keeps its own settings (the file dialog's last folder and view):
// the user's configuration folder, also when the home's name is bytes that
// are no UTF-8.
#pragma once

// Points Qt's user settings at the configuration folder ($XDG_CONFIG_HOME,
// else ~/.config) when its name holds such bytes: Qt would name it by text
// and make a folder beside the home instead. Call once at the start; the
// folder stays reachable for the life of the program.
void KeepQtSettingsInHome();
