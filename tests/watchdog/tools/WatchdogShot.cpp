// Opens one of the watchdog's windows with sample data and saves a picture
// of it (scripts/screenshots).
#include "controls/LangUtils.h"
#include "controls/StartScreen.h"
#include "controls/StyleUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "watchdog/DirectMain.h"
#include "watchdog/ShowHint.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

// main's if chain decides what can be opened, while --list prints this array. A window added to
// only one of them is either listed and then refused with exit code 2, or opens without being
// listed.
const char *const Names[] = {"watchdog-main", "watchdog-filter", "watchdog-hint", "watchdog-listitem",
                             "watchdog-startscreen"};

} // namespace

// Language and style are set before any widget exists, then a form is filled with two sample tasks
// and the window asked for is shown. The event loop polls that window until it is on screen and
// saves its picture. The exit code is 0 for a saved picture, 1 for a failed save and 2 for wrong
// arguments.
int main(int argc, char **argv)
{
    // Qt takes its own options, such as -platform, out of argc and argv here, so the counts below
    // see only the tool's arguments.
    QApplication app(argc, argv);
    if (argc == 2 && QByteArray(argv[1]) == "--list") {
        for (const char *n : Names)
            std::printf("%s\n", n);
        return 0;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s WINDOW light|dark OUT.png [LANG] | --list\n", argv[0]);
        return 2;
    }
    InitTranslation(ProgramDir + QStringLiteral("locale"), {});
    // As the program sets a chosen language: texts, Qt's own texts and the locale.
    ChangeLanguage(argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("en"));
    SetDarkStyleName(DefaultDarkStyleName);
    // Any word other than "dark" selects the light style, with no error for a misspelt one.
    SwitchStyle(QByteArray(argv[2]) == "dark");
    const QByteArray name = argv[1];
    const QString out = QString::fromLocal8Bit(argv[3]);

    // Declared before the form, so the settings folder is removed only after the form is
    // destroyed.
    QTemporaryDir tmp;
    QDir(tmp.path()).mkpath("settings");
    TMainFormSeams seams;
    seams.TrayAvailable = [] { return false; };
    TMainForm form(tmp.path() + "/settings/", {}, seams);
    auto mon = std::make_unique<TMonTask>("/home/user/Documents/Voskarex/Documents.buj", "/home/user/Documents");
    mon->DestDir = "/media/user/Backup/";
    mon->DestMode = 1;
    mon->Compress = 1;
    mon->RetainBak = 2;
    mon->MonFilter.IncludeSubDirs = false;
    mon->MonFilter.SubDirList = TMatchList(Qt::CaseSensitive);
    mon->MonFilter.SubDirList.Add("cache");
    mon->MonFilter.SubDirFilter.SetMode(fmInclude);
    mon->MonFilter.SubDirFilter.SetFilter("tmp*|.git");
    mon->MonFilter.ExtList.SetCommaText("bak,tmp");
    mon->MonFilter.FileFilter.SetMode(fmExclude);
    mon->MonFilter.FileFilter.SetFilter("~*|*.part");
    // The filter window is filled from Monitors[0], so the task that carries the filter data is
    // added first.
    form.Dog.AddMonitor(std::move(mon));
    form.Dog.AddMonitor(std::make_unique<TMonTask>("/home/user/Documents/Voskarex/Photos.buj", "/home/user/Pictures"));
    form.meLog->appendPlainText("14.12.26 09:15 - 01: /home/user/Documents/report.odt => /media/user/Backup/home/user/Documents (+1)");

    QWidget *shown = nullptr;
    // Lives outside the branches because the start screen must last until app.exec() returns.
    std::unique_ptr<TStartScreen> start;
    if (name == "watchdog-main") {
        form.show();
        form.lbDirs->setCurrentRow(0);
        shown = &form;
    } else if (name == "watchdog-filter") {
        form.FilterDialog->Fill(form.Dog.Monitors[0]->MonFilter);
        form.FilterDialog->show();
        shown = form.FilterDialog;
    } else if (name == "watchdog-hint") {
        ShowHintWindow(QPoint(100, 100), 1, form.windowTitle(),
                       Format(Tr("Backup destination \"%s\" not available!"), {QStringLiteral(":USB:/backup")})
                           + "\n" + Tr("Please check that the backup medium is connected correctly!"),
                       0);
        shown = HintWindow();
    } else if (name == "watchdog-listitem") {
        form.ListItemDialog->Prepare(QPoint(100, 100), Tr("Select directory to be monitored"),
                                     Format(Tr("Source directories found in the backup task \"%s\""), {QStringLiteral("Documents.buj")}),
                                     {"/home/user/Documents", "/home/user/Pictures", "/srv/projects"});
        form.ListItemDialog->show();
        shown = form.ListItemDialog;
    } else if (name == "watchdog-startscreen") {
        start = std::make_unique<TStartScreen>();
        start->ShowMsg(GetProgramVersionText(3, GetBuildVersion()), QString(), QString());
        shown = start.get();
    } else {
        std::fprintf(stderr, "unknown window: %s\n", name.constData());
        return 2;
    }
    bool saved = false;
    int tries = 0;
    // The timers hold copies of this function that refer to main's locals, which stay valid
    // because app.exec() runs inside main.
    std::function<void()> grab = [&] {
        // Checks every 100 ms. Calls 1 to 299 wait again, and the 300th goes on even if the window
        // was never exposed, so the tool ends after about 30 seconds.
        if (!(shown->windowHandle() && shown->windowHandle()->isExposed()) && ++tries < 300) {
            QTimer::singleShot(100, grab);
            return;
        }
        // A second after exposure the start screen has its lines.
        QTimer::singleShot(1500, [&] {
            // The format follows the suffix of the output name; an unknown suffix or an unwritable
            // path leaves saved false.
            saved = shown->grab().save(out);
            QApplication::exit();
        });
    };
    QTimer::singleShot(0, grab);
    app.exec();
    return saved ? 0 : 1;
}
