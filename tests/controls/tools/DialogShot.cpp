// Shows one of the run dialogs on the display and saves a picture of it:
//   vxdialogshot password|logon|select light|dark OUT.png [LANG]
// Used by scripts/screenshot-dialogs under a virtual X server.
#include "controls/LogonDialog.h"
#include "controls/PasswordDialog.h"
#include "controls/SelectDialog.h"
#include "controls/StyleUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/Translate.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>

// Shows one dialog modally and captures it while its own loop runs. A timer armed before the
// dialog opens fires inside Execute, grabs the active modal widget's frame from the screen and
// closes the dialog, which lets Execute return. The timer's lambda reports through the captured
// flag, so the exit code is 0 for a stored picture, 1 when none was stored and 2 for wrong
// arguments. Language and style are set first because the dialogs take their texts and look from
// them.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s password|logon|select light|dark OUT.png [LANG]\n", argv[0]);
        return 2;
    }
    InitTranslation(ProgramDir + QStringLiteral("locale"), {QString::fromLatin1(DialogsTextDomain)});
    SetTranslationLanguage(argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("en"));
    SetDarkStyleName(DefaultDarkStyleName);
    SwitchStyle(QByteArray(argv[2]) == "dark");
    const QByteArray kind = argv[1];
    const QString out = QString::fromLocal8Bit(argv[3]);

    bool saved = false;
    QTimer::singleShot(800, [&] {
        QWidget *form = QApplication::activeModalWidget();
        // The timer is single-shot, so a dialog not yet active after 800 ms gets no second try.
        if (!form)
            return;
        const QRect frame = form->frameGeometry();
        saved = form->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(out);
        form->close();
    });
    if (kind == "password") {
        TPasswordDialog form;
        QString pwd;
        int encMode = 3;
        form.Execute(QPoint(-1, 0), Tr("File encryption"),
                     QStringLiteral("Daily documents\n") + Tr("uses file encryption!"), true, true, pwd, encMode);
    } else if (kind == "logon") {
        TLogonDialog form;
        QString user = QStringLiteral("backup"), pwd;
        form.Execute(Tr("Connect to network share"), QStringLiteral("//fileserver/backups"), true, user, pwd);
    } else if (kind == "select") {
        TSelectDialog form;
        form.Execute(QPoint(-1, 0), Tr("Backup of ") + QStringLiteral("/media/usb/docs/"),
                     Tr("Volume \"STICK\" (/media/usb/docs) not found!\r\nPlease insert medium!"), mtConfirmation, {},
                     {Tr("Skip"), Tr("Retry")}, QString(), 0, 1, QString());
    } else {
        // No event loop has run by here, so the pending timer and its references to locals are
        // dropped unused.
        std::fprintf(stderr, "unknown dialog: %s\n", kind.constData());
        return 2;
    }
    return saved ? 0 : 1;
}
