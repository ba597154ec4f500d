// The file-type scan of a source folder: it walks the folder as the backup
// would (subfolder marks, links, the folder's name, attribute, size and
// time filters) and fills the folder's two type lists with the number and
// size of the files of each type, and the folder's totals. The task editor
// shows the result; a run rescans before it starts. Progress and Cancel go
// through the installed status sink (core/seams/StatusSink.h).
#pragma once

class TBuTask;
class TExtensionList;

// Rebuilds the type lists and counters of List (a folder of Task). With a
// type filter the filter alone decides which list a type belongs to (the
// lists are rebuilt from nothing); otherwise the types keep their lists and
// new types go to the list that is not the hand-made choice. With
// ShowStatus the status window shows the scan and offers Cancel. False, with
// List as it was before, when the folder is missing or the scan was
// cancelled.
bool ScanDirectory(TBuTask &Task, TExtensionList &List, bool ShowStatus);
// Scans, in list order, every folder marked for update and, with All,
// every selected one; the first failure ends the loop. A scanned folder's
// SyncCount becomes 0 and its update mark is cleared.
void RescanDirs(TBuTask &Task, bool All, bool ShowStatus);
