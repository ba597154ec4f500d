// The files of a monitored folder that changed while the watchdog did not
// watch it, or before it saved what it had seen: after a start (also one
// after a kill) they are pending again unless their copy already holds them.
#pragma once

#include "watchdog/MonTask.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// How much earlier than the time a monitor's state was last saved the walk
// looks: changes the watcher had not delivered yet when the state was saved.
inline constexpr std::int64_t MissedChangeSlackNs = 60'000'000'000;

// What the walk knows of a file or of its copy.
struct TFileState
{
    bool Exists = false;
    bool Regular = false; // a file (or a link to one), no folder
    std::int64_t Size = 0;
    std::int64_t MTimeNs = 0; // since 1970
    std::int64_t CTimeNs = 0; // status change, since 1970
};

// The state of Name, links followed; Exists false when it cannot be read.
TFileState ReadFileState(const QString &Name);

// Whether Source must be copied again: it changed at or after SinceNs and
// its copy is missing or holds another state (another modification time;
// for a copy stored as it is (Plain), also another size). A copy that
// holds the same state is left alone: copying it again would push a real
// older version out of the retained ones.
bool NeedsMissedCopy(const TFileState &Source, const TFileState &Copy, bool Plain, std::int64_t SinceNs);

// The files below Mon.Dir (relative, "/" between folders) that the
// monitor's selection takes and NeedsMissedCopy names, with Dest as the
// destination (volume resolved; "": out of reach, every copy counts missing). Links to folders are not followed, as
// the watcher does not follow them.
QStringList FindMissedChanges(const TMonTask &Mon, const QString &Dest, std::int64_t SinceNs);
