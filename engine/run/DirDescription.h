// The short line that describes what a source folder takes: its time slot,
// name filter, attribute and size rules, marked subfolders and type mode.
// It follows the folder's path in the source folder list, its hint, the
// task export and the task log.
#pragma once

#include <QString>

class TExtensionList;

// The description of List's selections, e.g. " [+2] [not older than 7
// days] [I]". Short (the list entry) cuts a long name filter to 25
// characters and "..".
QString GetDirFilterText(const TExtensionList &List, bool Short);
