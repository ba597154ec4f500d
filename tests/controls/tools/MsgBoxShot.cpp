// Shows one message box on the display and saves a picture of it:
//   vxmsgboxshot light|dark OUT.png [LANG]
// Used by scripts/screenshot-msgbox under a virtual X server.
#include "controls/ShowMessageDlg.h"
#include "controls/StyleUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s light|dark OUT.png [LANG]\n", argv[0]);
        return 2;
    }
    InitTranslation(ProgramDir + QStringLiteral("locale"), {});
    SetTranslationLanguage(argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("en"));
    SetDarkStyleName(DefaultDarkStyleName);
    SwitchStyle(QByteArray(argv[1]) == "dark");
    const QString out = QString::fromLocal8Bit(argv[2]);

    bool saved = false;
    QTimer::singleShot(800, [&] {
        auto *form = qobject_cast<TShowMsgDialog *>(QApplication::activeModalWidget());
        if (form) {
            QRect frame = form->frameGeometry();
            QPixmap shot = form->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            saved = shot.save(out);
            form->btClose->click();
        }
    });
    TShowMsgDialog form;
    // The question a run asks when its removable destination is missing.
    form.Execute(QPoint(-1, 0),
                 SafeFormat(Tr("Drive \"%s\" not ready!\r\nPlease insert medium!"),
                            {QStringLiteral("/media/backup/Voskara")}),
                 0, mdtConfirmRetry, mbYes, dmActiveForm);
    return saved ? 0 : 1;
}
