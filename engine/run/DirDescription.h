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

// The path of List as the folder lists show it: VPath, in volume-label form
// (":LABEL:/rest") when it carries a label and NoVolCheck is off; outside
// characters shown escaped (ShownText).
QString GetDirItemPath(const TExtensionList &List, bool NoVolCheck);
// What follows the path: the description (Short as above) for an available
// folder, " (not available)" for another.
QString GetDirItemSuffix(const TExtensionList &List, bool Short);
// Path, suffix and, with WithCounts, a second line with the files and bytes
// of the last run ("\r\n   12 files totaling 3 MB"); the path with its
// folder placeholders expanded.
QString GetDirItemText(const TExtensionList &List, bool NoVolCheck, bool WithCounts);
