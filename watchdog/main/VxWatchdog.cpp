// The folder watchdog VxWatchdog: watches the source folders of backup
// tasks and copies changed files to the tasks' destinations. Started with
// "-hide -force" at logon it runs in the tray.
#include "controls/ProgramStartup.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/sys/InitProg.h"
#include "core/sys/TaskRunLock.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "platform/TerminationSignals.h"
#include "watchdog/DirectMain.h"

#include <QApplication>
#include <QSessionManager>

int main(int argc, char *argv[])
{
    PrepareProcess();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("VxWatchdog"));
    const QStringList args = CommandLineWords(argc, argv);
    return RunProgram([&] {
        // Taken over before anything can be started or locked: a signal that
        // comes while the window is still being made, or in a loop of its own
        // before the main loop runs, still ends the program.
        TTerminationSignals signals_;
        bool endAsked = false;
        QObject::connect(&signals_, &TTerminationSignals::received, &app, [&endAsked](int) {
            endAsked = true;
            QCoreApplication::exit(0);
        });

        // Closing the window to the tray does not end the program.
        const QString settingsDir = StartProgram(app, {{QStringLiteral("dialogs")}, true, true});
        QString caption, date;
        InitProgramInfo(QStringLiteral("VxWatchdog"), GetBuildVersion(), QString(), false, 3, caption, date);

        // One watchdog per settings file: two would copy the same files over
        // each other's versions and overwrite each other's pending lists.
        TTaskRunLock lock(JoinPath(settingsDir, QStringLiteral("VxWatchdog.ini")));
        if (lock.TryTake() == TTaskRunLock::TState::HeldElsewhere) {
            ShowInfoMessage(Format(Tr("VxWatchdog is already running with these settings (process %d)!"),
                                   {int(lock.HolderPid())}));
            return 1;
        }

        const TWatchdogOptions options = ParseWatchdogArgs(args);
        ApplyProgramStyle(options.Dark);
        TMainForm form(settingsDir, options);

        // The end of the session and SIGTERM save the settings.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form](QSessionManager &) { form.SaveSettings(); });
        if (endAsked)
            return 0;
        QObject::connect(&signals_, &TTerminationSignals::received, &form, [&form](int) { form.SaveSettings(); });
        // Not quit(): a window that goes to the tray would refuse it.
        QObject::connect(&form, &TMainForm::programEnd, &app, [] { QCoreApplication::exit(0); });
        form.CheckForce();
        // exit() does nothing before the main loop runs.
        if (endAsked)
            return 0;
        return app.exec();
    });
}
