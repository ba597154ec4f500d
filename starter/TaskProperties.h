// A backup group of the task starter: an ordered list of task files, each
// ticked or not, the account the group runs under and the options passed to
// the main program for its run.
#pragma once

#include <QString>
#include <QStringList>

// Status-window modes, in the order of the window's radio group.
enum TStatusWindow : int { swNone, swClose, swWait, swWaitOnError, swOnlyErrors };

class TTaskProperties
{
public:
    explicit TTaskProperties(const QString &ADesc);

    QString Desc;      // group name
    QString User;      // account, "name" or "domain\name"
    QString Pwd;       // fixed password, plain in memory
    QString AltLogDir; // log folder of the main program for this group
    bool PwdPrompt = true;
    bool NoSplash = false;
    bool PlaySound = false;
    bool ParProc = false;
    bool RunAs = false;
    int Index = 0;
    int Delay = 5;      // seconds the status window stays
    int StartDelay = 0; // seconds between the starts of parallel tasks
    int Status = swClose;
    // One entry per task file: path, "|" and "1" (ticked) or "0".
    QStringList Tasks;

    // The fields as after creation (Desc and Index untouched), no tasks.
    void Reset();
    void ClearTasks() { Tasks.clear(); }
    // Appends an entry; its index.
    int AddTask(const QString &AFilename, bool AEnabled);
    // The value part of the entry read as a number, non-zero = ticked.
    bool IsChecked(int AIndex) const;
    void SetChecked(int AIndex, bool Value);
    // The path of the entry (the text before its last "|").
    QString TaskName(int AIndex) const;
    void RemoveTask(int AIndex);
    int TaskCount() const { return int(Tasks.size()); }
};
