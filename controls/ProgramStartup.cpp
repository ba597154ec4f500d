#include "controls/ProgramStartup.h"

#include "controls/AccessibleNames.h"
#include "controls/DialogOwner.h"
#include "controls/ImageLoader.h"
#include "controls/LangUtils.h"
#include "controls/ProgramIcon.h"
#include "controls/QtSettingsHome.h"
#include "controls/ScreenFit.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StyleUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/PrivateFolder.h"
#include "core/fs/XlFileUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/sys/CoreDumps.h"
#include "core/sys/InitProg.h"
#include "core/text/Exceptions.h"
#include "core/text/NameBytes.h"
#include "core/text/Translate.h"
#include "platform/RegistryStore.h"

#include <QApplication>

#include <csignal>
#include <cstdio>

namespace {

QtMessageHandler QtHandler = nullptr;

// Qt reads XDG_RUNTIME_DIR as text: a folder named by bytes that are no
// UTF-8 becomes a name with U+FFFD, which Qt fails to make and reports at
// every start. The programs reach the folder by its bytes (EnvironmentName),
// so only that report is dropped.
void DropMisreadRuntimeDir(QtMsgType Type, const QMessageLogContext &Context, const QString &Text)
{
    static const QString Misread = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (Type != QtFatalMsg && Text.startsWith(QLatin1String("QStandardPaths: error creating runtime directory"))
        && Text.contains(QLatin1Char('\'') + Misread + QLatin1Char('\'')))
        return;
    QtHandler(Type, Context, Text);
}

} // namespace

TProcessStart PrepareProcess()
{
    if (HasRawNameBytes(EnvironmentName("XDG_RUNTIME_DIR")) && !QtHandler)
        QtHandler = qInstallMessageHandler(DropMisreadRuntimeDir);
    DisableCoreDumps();
    // A parent may have left SIGCHLD ignored.
    std::signal(SIGCHLD, SIG_DFL);
    TProcessStart Start;
    Start.NoDesktop = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // A platform asked for explicitly (tests run offscreen) is taken as it is.
    Start.Offscreen = Start.NoDesktop && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (Start.Offscreen)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return Start;
}

QStringList CommandLineWords(int Argc, char **Argv)
{
    QStringList Words;
    for (int i = 1; i < Argc; ++i)
        Words << BytesToName(QByteArrayView(Argv[i]));
    SetProgramArguments(Words);
    return Words;
}

QString StartProgram(QApplication &App, const TProgramStartup &Startup)
{
    // Messages, questions and password prompts in windows on a desktop;
    // offscreen the unattended answers stay.
    InstallMessageWindows();
    QString DefaultDir, Documents, ProgramFiles;
    GetUserDirs(DefaultDir, Documents, ProgramFiles);
    QString SettingsDir = IncludeTrailingDelimiter(ReadIniPathFromRegistry(DefaultDir));
    if (Startup.MakeSettingsFolder && !XlForceDirectories(SettingsDir))
        SettingsDir = DefaultDir;
    InitLanguage(SettingsDir, SharedConfigName, {});
    // Once its settings could be read: a start that cannot read them
    // changes nothing.
    KeepSettingsFolderPrivate(SettingsDir);
    // The icon set of the stored style, before any window is made.
    InitIconImages(ProgramDir + QStringLiteral("images"), Startup.IconGroups);
    SetProgramWindowIcon();
    InstallAccessibleButtonNames();
    KeepDialogsOverOpeners();
    KeepWindowsOnScreen();
    KeepQtSettingsInHome();
    App.setQuitOnLastWindowClosed(!Startup.Resident);
    return SettingsDir;
}

void KeepSettingsFolderPrivate(const QString &Dir)
{
    QString DefaultDir, Documents, ProgramFiles;
    GetUserDirs(DefaultDir, Documents, ProgramFiles);
    if (Dir.isEmpty() || IncludeTrailingDelimiter(Dir) != IncludeTrailingDelimiter(DefaultDir))
        return;
    const QStringList Failed = MakeFolderPrivate(Dir);
    for (const QString &Line : Failed)
        std::fprintf(stderr, "%s\n", qUtf8Printable(ShownText(Line)));
    std::fflush(stderr);
    SetPrivateFolder(Dir);
}

namespace {

// Set once a program has chosen its style from its options and settings.
bool StyleApplied = false;

// "-dark" among the words of the command line, read before the program
// itself has read its options.
bool DarkOptionGiven()
{
    for (const QString &Word : ProgramArguments())
        if (Word.size() > 1 && (Word.front() == QLatin1Char('-') || Word.front() == QLatin1Char('/'))
            && Word.mid(1).compare(QLatin1String("dark"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The style of a message shown before the program chose one: "-dark", else
// the desktop's, as the unread "Voskarex.cfg" allows by default.
void ApplyStyleBeforeSettings()
{
    if (StyleApplied)
        return;
    SetDarkStyleName(DefaultDarkStyleName);
    if (DarkOptionGiven())
        SwitchStyle(true);
    else
        ApplySystemStyle();
}

} // namespace

int RunProgram(const std::function<int()> &Program)
{
    try {
        return Program();
    } catch (const EFOpenError &E) {
        // A name that is no UTF-8 shows escaped, as in the logs.
        const QString Text = ShownText(E.Message()) + QLatin1Char('\n')
                             + Tr("The program cannot start without its settings; they stay as they are.");
        std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
        std::fflush(stderr);
        if (HasDisplay()) {
            ApplyStyleBeforeSettings();
            ShowErrorMessage(Text);
        }
        return ExitSettingsUnreadable;
    }
}

void ApplyProgramStyle(bool DarkOption)
{
    StyleApplied = true;
    SetDarkStyleName(DefaultDarkStyleName);
    if (DarkOption)
        SwitchStyle(true);
    else if (ReadIniBool(ConfigFileName, QStringLiteral("Config"), QStringLiteral("DarkMode"), true))
        ApplySystemStyle();
}
