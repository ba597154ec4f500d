// What an interactive start does about a running instance of the program:
// become the instance, run beside it, hand it the task file, or ask it to
// show itself and end.
#pragma once

#include "app/InstanceManager.h"

#include <QStringList>

#include <cstdint>
#include <functional>

enum class TInstanceOutcome {
    First,    // this process is the instance
    Separate, // a start that never looks for the instance (or cannot): it runs
    RunHere,  // the user chose "Start backup": the flags are now sfRunHere alone
    End       // handed over or shown: this process ends
};

// Results of the start question (TStartDialog's buttons).
constexpr int StartAnswerStart = 1;
constexpr int StartAnswerCancel = 2;
constexpr int StartAnswerEdit = 6;
constexpr int StartAnswerPanel = 7;

struct TInstanceStartSeams
{
    // The start question for the task file TaskName (its extension "buj");
    // one of the StartAnswer values.
    std::function<int(const QString &Title, const QString &TaskName)> AskStartTask;
};

// Restore, verify and cleanup task files are handed over for editing
// without a question.
bool IsToolTaskFile(const QString &FileName);

// Batch, edit, -ini: and end starts never take part (an end start tells the
// running instance and goes on). Any other start claims the instance
// through Manager; when another one runs, the first file argument of Args
// that exists is handed over as the user decides (Title: the question's
// caption), and a start without flags asks it to show itself.
TInstanceOutcome ClaimInstance(TInstanceManager &Manager, std::uint8_t &Flags, const QStringList &Args,
                               const QString &Title, const TInstanceStartSeams &Seams);
