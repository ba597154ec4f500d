/*
 * Builds a TStarterOptions from the argument list in one pass, left to right. Each word is checked
 * for the end-of-options mark, then stripped of its prefix and compared with the known names; a
 * word without a prefix is kept as a group name. Nothing is reported to the user: an option that
 * matches no name is simply passed over.
 */
#include "starter/StarterCmdLine.h"

#include "core/text/StringUtils.h"

namespace {
// The first of Values that Value abbreviates, -1 when none.
int MatchValue(const QString &Value, std::initializer_list<const char *> Values)
{
    // Value may be shortened, so list order decides: for "end", "lo" gives 1 (lockdown) and "log"
    // gives 2 (logoff). The callers switch on this index, so a list and its case numbers must
    // change together.
    int i = 0;
    for (const char *v : Values) {
        if (!Value.isEmpty() && MatchesOptionName(Value, QLatin1String(v)))
            return i;
        ++i;
    }
    return -1;
}
} // namespace

TStarterOptions ParseStarterCommandLine(const QStringList &Args)
{
    TStarterOptions O;
    bool options = true;
    for (const QString &arg : Args) {
        // Only the first mark is swallowed. After it, words such as "-dark" or a second mark
        // become group names.
        if (options && IsEndOfOptions(arg)) {
            options = false;
            continue;
        }
        QString w = arg;
        if (!options || !StripOptionPrefix(w)) {
            if (!arg.isEmpty())
                O.Groups.append(arg);
            continue;
        }
        if (w.isEmpty())
            continue; // a lone "-" names nothing here
        // CutOptionValue works on this copy; the later branches set it back to w before they try
        // their own name.
        QString v = w;
        if (MatchesOptionName(w, QStringLiteral("force")))
            O.Force = true;
        else if (MatchesOptionName(w, QStringLiteral("term")))
            O.TermProgs = true;
        else if (CutOptionValue(v, QStringLiteral("logmode"))) {
            bool ok = false;
            const int n = v.toInt(&ok);
            // "0" turns the log off; another number, or text that is no number, turns it on.
            O.WriteLog = !ok || n != 0;
        } else if (MatchesOptionName(w, QStringLiteral("prompt")))
            O.ActPrompt = true;
        else if (MatchesOptionName(w, QStringLiteral("lockscreen")))
            O.LockScreen = true;
        else if (MatchesOptionName(w, QStringLiteral("dark")))
            O.Dark = true;
        else if (v = w, CutOptionValue(v, QStringLiteral("end"))) {
            switch (MatchValue(v, {"shutdown", "lockdown", "logoff", "restart", "poweroff"})) {
            case 0: O.LogOffMode = dmShutdown; break;
            case 1: O.LogOffMode = dmShutdown; O.LockScreen = true; break;
            case 2: O.LogOffMode = dmLogOff; break;
            case 3: O.LogOffMode = dmRestart; break;
            case 4: O.LogOffMode = dmPowerOff; break;
            default: break;
            }
        } else if (v = w, CutOptionValue(v, QStringLiteral("suspend"))) {
            switch (MatchValue(v, {"standby", "hibernate"})) {
            case 0: O.SuspendMode = TSuspendMode::smStandby; break;
            case 1: O.SuspendMode = TSuspendMode::smHibernate; break;
            default: break;
            }
        } else if (v = w, CutOptionValue(v, QStringLiteral("ini"))) {
            O.HasIni = !v.isEmpty();
            O.IniPath = v;
        }
        // Any other option (-lang:, -nosound ...) is not the starter's.
    }
    return O;
}
