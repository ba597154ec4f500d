/*
 * Turns the words of a command line into a TPlanerCmdLine and derives from it the settings file's
 * path and the default options of a step. The three functions share no state: the caller parses
 * first, passes IniOption on to get the full path, and hands that path to PlanerDefaultOptions,
 * which names it only for an alternative file.
 */
#include "planer/PlanerCmdLine.h"

#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/settings/VxUtils.h"
#include "core/sys/WinExecute.h"
#include "core/text/StringUtils.h"

TPlanerCmdLine ParsePlanerCommandLine(const QStringList &Args)
{
    TPlanerCmdLine Cmd;
    bool OptionsEnded = false;
    for (const QString &Arg : Args) {
        if (!OptionsEnded && IsEndOfOptions(Arg)) {
            OptionsEnded = true;
            continue;
        }
        QString Word = Arg;
        if (OptionsEnded || !StripOptionPrefix(Word)) {
            Cmd.SchedName = Arg;
            continue;
        }
        // Value is a fresh copy of Word before each CutOptionValue, so nothing one test does to it
        // reaches the next.
        QString Value = Word;
        if (CutOptionValue(Value, QStringLiteral("ini"))) {
            Cmd.IniOption = Value;
            Cmd.UseAltIni = true;
        } else if (Value = Word; CutOptionValue(Value, QStringLiteral("delay"))) {
            bool Ok = false;
            const int Seconds = Value.section(QLatin1Char(' '), 0, 0).toInt(&Ok);
            // "10 s" gives 10, since only the part before the first blank is read; "x" and "-3"
            // fall back to 5, while 0 is accepted.
            Cmd.Wait = Ok && Seconds >= 0 ? Seconds : 5;
        } else if (!Word.contains(QLatin1Char(':')) && MatchesOptionName(Word, QStringLiteral("interactive"))) {
            Cmd.IntAct = true;
        } else if (!Word.contains(QLatin1Char(':')) && MatchesOptionName(Word, QStringLiteral("dark"))) {
            Cmd.Dark = true;
        } else {
            Cmd.OtherOptions += QLatin1Char(' ') + DoubleQuoteCommandArg(Arg);
        }
    }
    return Cmd;
}

QString PlanerIniFileName(const QString &IniOption, const QString &AppPath)
{
    QString Name = ExpandPathPlaceholders(IniOption);
    if (GetExtension(ExtractLastDir(Name)).isEmpty())
        Name += QStringLiteral(".ini");
    // A name with a folder stays as it is: "sub/a.ini" is not put under AppPath.
    if (!Name.contains(QLatin1Char('/')))
        Name = JoinPath(AppPath, Name);
    return Name;
}

QString PlanerDefaultOptions(bool UseAltIni, const QString &IniName)
{
    QString Options = MakeOption(QStringLiteral("hide")) + MakeIntOption(QStringLiteral("logmode"), 1);
    if (UseAltIni)
        Options += MakeValueOption(QStringLiteral("ini"), IniName);
    return Options;
}
