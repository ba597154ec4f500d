/*
 * Connects the planner window's seams to the task scheduler and the wizard. Status makes the
 * connection and gives the dialog its Program, which EditTask does not set itself, so Status has
 * to succeed first; ErrorText explains the failure Status last met.
 */
#include "planer/PlanerScheduler.h"

#include "platform/WinTaskScheduler.h"
#include "schedule/ui/TaskSchedDlg.h"

#include <QFileInfo>

#include <memory>

TPlanerSchedulerSeams PlanerSchedulerSeams(const QString &Program)
{
    // The error of the last connection, for the text shown.
    auto Error = std::make_shared<std::uint32_t>(0);
    // Only the file name serves as the filter, so the folder of Program plays no part in listing
    // tasks.
    const QString Filter = QFileInfo(Program).fileName();
    TPlanerSchedulerSeams Seams;
    Seams.Status = [Error, Program] {
        if (!ConnectTaskScheduler(*Error))
            return -1;
        TaskScheduleDialog()->Program = Program;
        return 0;
    };
    Seams.ErrorText = [Error](int) { return GetSchedulerErrorText(*Error); };
    Seams.TaskNames = [Filter] {
        QStringList Names;
        // A Code of its own keeps a failure here from replacing the error that ErrorText shows.
        std::uint32_t Code = 0;
        TWinTaskScheduler *Scheduler = ConnectTaskScheduler(Code);
        if (!Scheduler || Filter.isEmpty())
            return Names;
        Scheduler->Refresh();
        if (const TWinTaskFolder *Folder = Scheduler->TaskFolder())
            for (TWinRegisteredTask *Task : Folder->TasksOfApp(Filter))
                Names << Task->TaskName();
        return Names;
    };
    Seams.EditTask = [](int Index, int Trigger, const QString &JobDir, const QString &Name, const QString &Options,
                        int &TaskNr, int &TrgNr, bool Retry) {
        return int(TaskScheduleDialog()->Execute(Index, Trigger, paSchedule, JobDir, Name, Options, TaskNr, TrgNr,
                                                 Retry));
    };
    return Seams;
}
