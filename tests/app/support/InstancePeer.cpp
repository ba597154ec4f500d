// Holds the user's instance as the program's first start does and prints
// one line for everything that reaches it: "ready" once it listens (or
// "taken" when another instance runs), "peer yes"/"peer no" per connection,
// "show", "open <mode> <path>", "dropped".
//
// With "--form" the open requests go to the program's own handling
// (TBuMainForm) instead, and the peer prints what that does: "edit <path>"
// for a task opened by its type, "panel <path>" for one shown in the
// control panel, "message <text>" for a message box. Lines on its input
// set the state a request meets: "editor on|off" (the task window is
// open), "run on|off" (a backup runs; "off" ends it as a run does).
#include "app/BuMainForm.h"
#include "app/InstanceManager.h"
#include "core/seams/MsgDialogs.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

void Say(const QString &Line)
{
    std::fprintf(stdout, "%s\n", Line.toUtf8().constData());
    std::fflush(stdout);
}

// Message boxes become lines; every question is answered No.
class TPrintedMessages : public TMessageHandler
{
public:
    TModalResult ShowMsgDialog(QPoint, const QString &Text, int, TMsgDialogType, TMsgDlgBtn, TDefaultMonitor) override
    {
        Say(QStringLiteral("message ") + QString(Text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
        return mrNo;
    }
    int ShowTimedMessageDialog(const QString &, const QString &Msg, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn, QPoint,
                               int, TDefaultMonitor) override
    {
        Say(QStringLiteral("message ") + Msg);
        return mrNo;
    }
    int ShowSelectDialog(QPoint, const QString &, const QString &Caption, TMsgDlgType, TFontStyles,
                         const QStringList &, const QString &, int, int, const QString &) override
    {
        Say(QStringLiteral("message ") + Caption);
        return SelectCancelled;
    }
    bool InputTextLine(QPoint, const QString &, const QString &, QString &) override { return false; }
};

} // namespace

int main(int argc, char *argv[])
{
    const bool WithForm = argc > 1 && qstrcmp(argv[1], "--form") == 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    TInstanceManager Instance;
    if (Instance.Claim() != TInstanceManager::TClaim::First) {
        Say(QStringLiteral("taken"));
        return 1;
    }
    QObject::connect(&Instance, &TInstanceManager::peerConnected, [&](bool Accepted) {
        Say(Accepted ? QStringLiteral("peer yes") : QStringLiteral("peer no"));
    });
    QObject::connect(&Instance, &TInstanceManager::showRequested, [&] { Say(QStringLiteral("show")); });
    QObject::connect(&Instance, &TInstanceManager::requestDropped, [&] { Say(QStringLiteral("dropped")); });

    TPrintedMessages Messages;
    TBuMainForm Form;
    bool EditorOpen = false;
    QSocketNotifier Input(STDIN_FILENO, QSocketNotifier::Read);
    if (WithForm) {
        SetMessageHandler(&Messages);
        Form.Seams.EditorVisible = [&] { return EditorOpen; };
        Form.Seams.OpenTaskByType = [](const QString &Name) { Say(QStringLiteral("edit ") + Name); };
        Form.Seams.ShowTaskInPanel = [](const QString &Name) { Say(QStringLiteral("panel ") + Name); };
        QObject::connect(&Instance, &TInstanceManager::openRequested, &App,
                         [&Form](TInstanceMode Mode, const QString &Name) { Form.OpenInstanceTask(Mode, Name); });
        QObject::connect(&Input, &QSocketNotifier::activated, &App, [&] {
            char Buffer[256];
            const ssize_t Count = ::read(STDIN_FILENO, Buffer, sizeof Buffer);
            if (Count <= 0) {
                App.quit();
                return;
            }
            for (const QByteArray &Line : QByteArray(Buffer, int(Count)).split('\n')) {
                if (Line == "editor on" || Line == "editor off")
                    EditorOpen = Line.endsWith("on");
                else if (Line == "run on")
                    Form.BackupIsRunning = true;
                else if (Line == "run off") {
                    Form.BackupIsRunning = false;
                    Form.OpenHandedOverTask();
                } else
                    continue;
                Say(QStringLiteral("done ") + QString::fromUtf8(Line));
            }
        });
    } else {
        Input.setEnabled(false);
        QObject::connect(&Instance, &TInstanceManager::openRequested, [&](TInstanceMode Mode, const QString &Path) {
            Say(QStringLiteral("open %1 %2").arg(int(Mode)).arg(Path));
        });
    }
    Say(QStringLiteral("ready"));
    const int Result = App.exec();
    SetMessageHandler(nullptr);
    return Result;
}
