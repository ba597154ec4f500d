// Start-up helpers of the main program: its title, the first file argument,
// the settings file the command line names, the password of "-user:name".
#include "app/BuMainForm.h"

#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"

#include <QDir>
#include <QFile>

#include <termios.h>
#include <unistd.h>

// Turns raw start-up input into values the start can use: a display title, a path argument, a
// complete settings file name, a password. The functions share no state and do not call each
// other. FormCreate uses the password and settings file helpers, in that order, and AskFirstStart
// takes the title as its caption.
QString ProgramTitle(const QString &Version)
{
    QStringList Parts = (Version.isEmpty() ? QStringLiteral("6.4.0") : Version).split(QLatin1Char('.'));
    if (Parts.size() > 1)
        Parts.removeLast();
    return QStringLiteral("Voskara ") + Parts.join(QLatin1Char('.'));
}

QString FirstFileArgument(const QStringList &Args)
{
    bool EndOfOptions = false;
    for (const QString &Arg : Args) {
        if (Arg.isEmpty())
            continue;
        // Options begin with "-"; a word beginning with "/" is a path.
        if (EndOfOptions || (!Arg.startsWith(QLatin1Char('-')) && !Arg.startsWith(QLatin1Char('@'))))
            return Arg;
        // Only words starting with "-" or "@" get here. After "--" the next word that is not empty
        // is returned, so "-- -x" yields "-x".
        EndOfOptions = Arg == QLatin1String("--");
    }
    return QString();
}

QString ResolveIniName(const QString &IniOption, const QString &SettingsDir, const QString &CurrentDir,
                       const QString &ProgName)
{
    const QString IniExt = QStringLiteral("ini");
    QString Name = ExpandPathPlaceholders(IniOption);
    if (Name.isEmpty())
        return Name;
    if (IsAbsolutePath(Name)) {
        if (Name.endsWith(PathDelimiter))
            return Name + ProgName + QStringLiteral(".ini");
        return AddExtension(Name, IniExt, 0);
    }
    if (!Name.contains(PathDelimiter))
        return JoinPath(SettingsDir, GetExtension(Name).isEmpty() ? AddExtension(Name, IniExt, 0) : Name);
    return QDir::cleanPath(JoinPath(CurrentDir, AddExtension(Name, IniExt, 0)));
}

QString ReadPasswordFromStdin()
{
    QFile In;
    if (!In.open(stdin, QIODevice::ReadOnly))
        return QString();
    termios Saved{};
    // With piped input, or when the terminal state cannot be read, both changes below are skipped,
    // since Saved would hold nothing to restore.
    const bool Terminal = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &Saved) == 0;
    if (Terminal) {
        termios Quiet = Saved;
        Quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &Quiet);
    }
    const QString Pwd = ReadPasswordLine(In);
    if (Terminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &Saved);
    return Pwd;
}

QStringList RestartArguments(TIniLoc Loc, const QString &IniName)
{
    if (Loc == ilCommand)
        return {QStringLiteral("-ini:") + IniName};
    return {};
}
