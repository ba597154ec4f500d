/*
 * Turns the settings of three dialogs into option text and back, with a builder and a parser for
 * each. The parsers hand two lambdas to ForEachWord, which splits the text and tells options from
 * other words. Value and Flag then test an option against the known names in a fixed order, and
 * MatchValue with the word tables turns its value into an item number. Both halves of a pair must
 * agree on these numbers. Apart from a few fields set afresh, a parser changes only what the text
 * mentions, so S has to come in initialised.
 */
#include "schedule/CommandLines.h"

#include "core/fs/PathUtils.h"
#include "core/settings/VxUtils.h"
#include "core/sys/WinExecute.h"
#include "core/text/StringUtils.h"

#include <climits>
#include <initializer_list>

namespace {

using TWords = std::initializer_list<const char *>;

// Option values in the order their parsers test them.
const TWords TaskPromptWords = {"wait", "delay", "error", "quiet", "silent"};
// Item for each entry of TaskPromptWords, by position: "error" is word 2 and gives item 3, which
// TaskPromptValues writes as "error" again. A word added there needs its item at the same position
// here.
const int TaskPromptItems[] = {0, 1, 3, 2, 4};
const TWords IconPromptWords = {"quiet", "wait", "error", "delay", "silent"};
// The icon dialog numbers its items differently, so the tables can't be shared: "wait" is item 2
// here but item 0 in the task dialog.
const int IconPromptItems[] = {0, 2, 3, 1, 4};
const TWords SuspendWords = {"standby", "hibernate"};
const TWords EndWords = {"logoff", "restart", "poweroff", "shutdown"};
// With "logoff" ahead of "lockdown", the short forms "l" and "lo" mean logoff; lockdown needs at
// least "loc".
const TWords IconEndWords = {"logoff", "restart", "shutdown", "lockdown", "hybrid"};
const TIconEndAction IconEndActions[] = {TIconEndAction::Logoff, TIconEndAction::Restart, TIconEndAction::Shutdown,
                                         TIconEndAction::LockDown, TIconEndAction::HybridDown};
const TWords SpeedWords = {"fast", "slow"};

// Option values as the builders write them, by item.
const char *const TaskPromptValues[] = {"wait", "delay", "quiet", "error", "silent"};
const char *const IconPromptValues[] = {"quiet", "delay", "wait", "error", "silent"};

// Taken when the wait option is present but its number can't be read. Without the option, Wait
// keeps what the caller put in.
constexpr int WaitDefault = 5;
constexpr int WaitMin = 1;
constexpr int WaitMax = 99;
constexpr int LogModeMax = 3;

// Index of the first word Value abbreviates (an empty value takes the first
// one), -1 for none.
int MatchValue(const QString &Value, TWords Words)
{
    int i = 0;
    for (const char *w : Words) {
        if (MatchesOptionName(Value, QLatin1String(w)))
            return i;
        ++i;
    }
    return -1;
}

bool Flag(const QString &O, const char *Name)
{
    return MatchesOptionName(O, QLatin1String(Name));
}

// A value option Name: true and Value set when O is one.
bool Value(const QString &O, const char *Name, QString &Value)
{
    // Value is overwritten even when the result is false, so callers use it only inside the branch
    // this test guards.
    Value = O;
    return CutOptionValue(Value, QLatin1String(Name));
}

// A number of an int; Default for anything else (also one beyond an int).
int Number(const QString &Value, int Default)
{
    QString s = Value;
    // Read as 64 bits so that the range can be checked before narrowing: 5000000000 gives Default
    // instead of a wrapped number.
    const std::int64_t n = CutNextInt(s, QChar(), Default);
    return n < INT_MIN || n > INT_MAX ? Default : int(n);
}

QString Quoted(const QString &Word)
{
    return DoubleQuoteCommandArg(Word);
}

// An option kept as the user gave it, quoted where the splitter needs it.
QString KeptOption(const QString &O)
{
    // The "-" goes back on before quoting, so that prefix, name and value stay one word when the
    // text is split again.
    return QLatin1Char(' ') + Quoted(QLatin1Char('-') + O);
}

// The end options by the item of the scheduled-task dialog's end group.
QString TaskEndOption(int End)
{
    // Must mirror the numbers ParseTaskCommandLine stores: restart is written for 5 and read back
    // as 5. Item 0 and unknown items write nothing.
    switch (End) {
    case 1: return MakeValueOption(QStringLiteral("suspend"), QStringLiteral("standby"));
    case 2: return MakeValueOption(QStringLiteral("suspend"), QStringLiteral("hibernate"));
    case 3: return MakeValueOption(QStringLiteral("end"), QStringLiteral("logoff"));
    case 4: return MakeValueOption(QStringLiteral("end"), QStringLiteral("shutdown"));
    case 5: return MakeValueOption(QStringLiteral("end"), QStringLiteral("restart"));
    default: return QString();
    }
}

QString ErrActionsOption(int ActErr)
{
    return ActErr > 0 ? MakeIntOption(QStringLiteral("erractions"), ActErr) : QString();
}

// Walks the words of a command line: options (prefix removed) to OnOption,
// the others to OnWord; after "--" every word is a word. True when there
// was at least one word.
template <typename FOption, typename FWord>
bool ForEachWord(const QString &CmdLine, FOption OnOption, FWord OnWord)
{
    const QStringList words = SplitCommandLine(CmdLine);
    bool endOfOptions = false;
    // Works on a copy of each word, since StripOptionPrefix cuts the prefix off in place. The test
    // for "--" comes first, or it would be tried as an option. Only the first "--" is swallowed; a
    // later one goes to OnWord.
    for (QString w : words) {
        if (w.isEmpty())
            continue;
        if (!endOfOptions && IsEndOfOptions(w))
            endOfOptions = true;
        else if (!endOfOptions && StripOptionPrefix(w))
            OnOption(w);
        else
            OnWord(w);
    }
    // Empty words reach neither handler but still count here, so the result says whether the text
    // held words, not whether a handler ran.
    return !words.isEmpty();
}

} // namespace

// ---- Scheduled-task dialog ----------------------------------------------------------

QString BuildTaskOptions(const TTaskCmdSettings &S, bool WithIni)
{
    QString r;
    switch (S.VxAction) {
    case paRestore: r = MakeOption(QStringLiteral("restore")); break;
    case paCleanup: r = MakeOption(QStringLiteral("clean")); break;
    case paVerify: r = MakeOption(QStringLiteral("verify")); break;
    case paSchedule: r = QStringLiteral(" "); break;
    case paBackup:
        r = MakeOption(QStringLiteral("force")) + MakeValueOption(QStringLiteral("startapp"), QStringLiteral("scheduler"));
        break;
    default: break;
    }
    if (S.Hide)
        r += MakeOption(QStringLiteral("hide"));
    if (S.Parallel)
        r += MakeOption(QStringLiteral("parallel"));
    // An item outside the table writes no prompt option at all, which also keeps the array access
    // in range.
    if (S.Prompt >= 0 && S.Prompt < int(std::size(TaskPromptValues)))
        r += MakeValueOption(QStringLiteral("prompt"), QLatin1String(TaskPromptValues[S.Prompt]));
    // The seconds are written only for items 1 (delay) and 3 (error). For the others S.Wait is
    // dropped, and a later parse leaves the field as it finds it.
    if (S.Prompt == 1 || S.Prompt == 3)
        r += MakeIntOption(QStringLiteral("wait"), S.Wait);
    r += ErrActionsOption(S.ActErr);
    if (S.Priority == 1)
        r += MakeValueOption(QStringLiteral("speed"), QStringLiteral("slow"));
    else if (S.Priority == 2)
        r += MakeValueOption(QStringLiteral("speed"), QStringLiteral("fast"));
    if (WithIni && !S.IniFile.isEmpty())
        r += MakeValueOption(QStringLiteral("ini"), S.IniFile);
    if (S.LogMode > 0)
        r += MakeIntOption(QStringLiteral("logmode"), S.LogMode);
    return r + TaskEndOption(S.End);
}

QString TaskPathArgument(const QString &Task)
{
    return Task.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + Task : Task;
}

QString BuildTaskArguments(const TTaskCmdSettings &S, const QString &TaskDir)
{
    QString r;
    // The path is made absolute first, so TaskPathArgument adds "./" only if the result still
    // begins with "-". Quoting comes last and covers the finished word.
    for (const QString &t : SplitCommaText(S.Tasks))
        if (!t.isEmpty())
            r += Quoted(TaskPathArgument(MakeAbsolutePath(TaskDir, t))) + QLatin1Char(' ');
    r += BuildTaskOptions(S, true);
    // Appended without quoting, because the text may hold several options; quoting it would fuse
    // them into one word.
    const QString user = S.UserOptions.trimmed();
    if (!user.isEmpty())
        r += QLatin1Char(' ') + user;
    return r;
}

void ParseTaskCommandLine(const QString &Args, const QString &TaskDir, TTaskCmdSettings &S)
{
    QStringList tasks;
    QString user;
    // The order of these tests is part of the syntax, because names may be shortened: "e" with a
    // value is taken as end, and erractions needs at least "er". Moving a branch changes what
    // existing short forms mean. When an option is repeated, the last readable value stays.
    const auto option = [&](const QString &O) {
        QString v;
        int i = -1;
        if (Value(O, "end", v)) {
            // Items by position in EndWords. Both "poweroff" and "shutdown" give 4, so a stored
            // "poweroff" is written back as "shutdown".
            const int ends[] = {3, 5, 4, 4};
            if ((i = MatchValue(v, EndWords)) >= 0)
                S.End = ends[i];
        } else if (Value(O, "suspend", v)) {
            if ((i = MatchValue(v, SuspendWords)) >= 0)
                S.End = i + 1;
        } else if (Value(O, "erractions", v)) {
            S.ActErr = Number(v, 0);
        } else if (Value(O, "speed", v)) {
            // "fast" is word 0 and gives 2, "slow" is word 1 and gives 1, the items
            // BuildTaskOptions writes them for.
            if ((i = MatchValue(v, SpeedWords)) >= 0)
                S.Priority = 2 - i;
        } else if (Value(O, "ini", v)) {
            S.IniFile = v;
        } else if (Value(O, "wait", v)) {
            // Pulled into range, not rejected: 200 becomes 99 and 0 becomes 1, while an unreadable
            // number becomes 5.
            S.Wait = qBound(WaitMin, Number(v, WaitDefault), WaitMax);
        } else if (Value(O, "logmode", v)) {
            const int m = Number(v, 0);
            // Unlike the wait time, a value out of range is not moved to the nearest limit: 7
            // becomes 0, which the builder leaves out.
            S.LogMode = m >= 0 && m <= LogModeMax ? m : 0;
        } else if (Value(O, "prompt", v)) {
            if ((i = MatchValue(v, TaskPromptWords)) >= 0)
                S.Prompt = TaskPromptItems[i];
        } else if (Flag(O, "quiet")) {
            // Same item as the prompt value "quiet", so the builder writes this flag back in the
            // prompt form.
            S.Prompt = 2;
        } else if (Flag(O, "hide")) {
            S.Hide = true;
        } else if (Flag(O, "parallel")) {
            S.Parallel = true;
        } else if (Flag(O, "force")) {
            S.VxAction = paBackup;
        } else if (Flag(O, "clean")) {
            S.VxAction = paCleanup;
        } else if (Flag(O, "restore")) {
            S.VxAction = paRestore;
        } else if (Flag(O, "verify")) {
            S.VxAction = paVerify;
        } else if (Flag(O, "mode")) {
            S.VxAction = paSchedule;
        } else if (Flag(O, "sched") || Value(O, "startapp", v)) {
            // written by the dialog itself
        } else {
            // Options caught by a branch above must not land here as well: BuildTaskOptions writes
            // them anew, and a copy in UserOptions would double them with each round trip.
            user += KeptOption(O);
        }
    };
    // "./-x.buj", as the builders write a name beginning with "-", is shown
    // as the name.
    const auto word = [&](const QString &W) {
        const bool dashed = W.startsWith(QLatin1String("./-"));
        tasks << MakeRelativePath(TaskDir, dashed ? W.mid(2) : W);
    };
    // The builder writes "hide" only when it is set, so its absence has to read as false. Clearing
    // first does that; the old value returns only when Args has no words.
    const bool hide = S.Hide;
    S.Hide = false;
    if (!ForEachWord(Args, option, word))
        S.Hide = hide;
    // Replaces the former list, so arguments without a task word leave Tasks empty.
    S.Tasks = tasks.isEmpty() ? QString() : JoinCommaText(tasks);
    S.UserOptions = user.trimmed();
}

// ---- Shortcut dialog of the task starter ------------------------------------------

QString BuildShortcutOptions(const TShortcutCmdSettings &S)
{
    // Trimmed because these options may open the command line; after a group name, the blank
    // behind that name already separates them.
    QString r = MakeOption(QStringLiteral("force")).trimmed();
    if (!S.IniPath.isEmpty())
        r += MakeValueOption(QStringLiteral("ini"), S.IniPath);
    if (S.WriteLog)
        r += MakeIntOption(QStringLiteral("logmode"), 1);
    if (S.LockScreen && S.LockVisible)
        r += MakeOption(QStringLiteral("lockscreen"));
    switch (S.Action) {
    case 1: r += MakeOption(QStringLiteral("prompt")); break;
    case 2: r += MakeValueOption(QStringLiteral("suspend"), QStringLiteral("standby")); break;
    case 3: r += MakeValueOption(QStringLiteral("suspend"), QStringLiteral("hibernate")); break;
    case 4: r += MakeValueOption(QStringLiteral("end"), QStringLiteral("logoff")); break;
    case 5: r += MakeValueOption(QStringLiteral("end"), QStringLiteral("shutdown")); break;
    case 6: r += MakeValueOption(QStringLiteral("end"), QStringLiteral("restart")); break;
    default: break;
    }
    // Term matters only for logoff, shutdown and restart (items 4 to 6); with another action it is
    // not written even if set.
    if (S.Action >= 4 && S.Action <= 6 && S.Term)
        r += MakeOption(QStringLiteral("term"));
    return r + ErrActionsOption(S.ActErr);
}

QString BuildShortcutCommandLine(const TShortcutCmdSettings &S)
{
    QString r;
    // Selected may be shorter than Groups; a group without an entry counts as not selected.
    for (qsizetype i = 0; i < S.Groups.size(); ++i)
        if (i < S.Selected.size() && S.Selected[i])
            r += Quoted(S.Groups[i]) + QLatin1Char(' ');
    return r + BuildShortcutOptions(S);
}

void ParseShortcutOptions(const QString &CmdLine, TShortcutCmdSettings &S)
{
    // Gives every group an entry, which the word handler relies on when it sets Selected by group
    // index. Entries already true stay so, as nothing here clears them.
    while (S.Selected.size() < S.Groups.size())
        S.Selected.append(false);
    const auto option = [&](const QString &O) {
        QString v;
        int i = -1;
        if (Flag(O, "prompt")) {
            S.Action = 1;
        } else if (Value(O, "suspend", v)) {
            if ((i = MatchValue(v, SuspendWords)) >= 0)
                S.Action = i + 2;
        } else if (Value(O, "end", v)) {
            // Items by position in EndWords, in this dialog's numbering: "restart" is word 1 and
            // gives 6, where the task dialog uses 5.
            const int actions[] = {4, 6, 5, 5};
            if ((i = MatchValue(v, EndWords)) >= 0)
                S.Action = actions[i];
        } else if (Value(O, "erractions", v)) {
            S.ActErr = Number(v, 0);
        } else if (Flag(O, "term")) {
            S.Term = true;
        } else if (S.LockVisible && Flag(O, "lockscreen")) {
            S.LockScreen = true;
        } else if (Value(O, "ini", v)) {
            S.IniPath = v;
        } else if (Value(O, "logmode", v)) {
            // Any number but 0 turns the log on, and so does an unreadable one. A level of 3 is
            // therefore written back as 1.
            S.WriteLog = Number(v, 1) != 0;
        }
    };
    const auto word = [&](const QString &W) {
        for (qsizetype i = 0; i < S.Groups.size(); ++i)
            if (S.Groups[i].compare(W, Qt::CaseInsensitive) == 0)
                S.Selected[i] = true;
    };
    ForEachWord(CmdLine, option, word);
}

// ---- Desktop shortcut dialog ------------------------------------------------------

QString BuildIconOptions(const TIconCmdSettings &S)
{
    QString r;
    if (S.Status >= 0 && S.Status < int(std::size(IconPromptValues)))
        r += MakeValueOption(QStringLiteral("prompt"), QLatin1String(IconPromptValues[S.Status]));
    if (S.Parallel)
        r += MakeOption(QStringLiteral("parallel"));
    if (S.Splash)
        r += MakeOption(QStringLiteral("hide"));
    // Left out next to "parallel", even when ActionChangeable is false.
    if (!S.ActionChangeable && !S.Parallel)
        r += MakeOption(QStringLiteral("noaction"));
    switch (S.Action) {
    case TIconEndAction::Standby: r += MakeValueOption(QStringLiteral("suspend"), QStringLiteral("standby")); break;
    case TIconEndAction::Hibernate: r += MakeValueOption(QStringLiteral("suspend"), QStringLiteral("hibernate")); break;
    case TIconEndAction::Logoff: r += MakeValueOption(QStringLiteral("end"), QStringLiteral("logoff")); break;
    case TIconEndAction::Restart: r += MakeValueOption(QStringLiteral("end"), QStringLiteral("restart")); break;
    case TIconEndAction::Shutdown: r += MakeValueOption(QStringLiteral("end"), QStringLiteral("shutdown")); break;
    case TIconEndAction::LockDown: r += MakeValueOption(QStringLiteral("end"), QStringLiteral("lockdown")); break;
    case TIconEndAction::HybridDown: r += MakeValueOption(QStringLiteral("end"), QStringLiteral("hybrid")); break;
    case TIconEndAction::None: break;
    }
    // Opt is joined without a separator because KeptOption puts a blank before each option it
    // collects; an Opt filled elsewhere must begin with one too.
    return r + ErrActionsOption(S.ActErr) + S.Opt;
}

void ParseIconOptions(const QString &Options, TIconCmdSettings &S)
{
    QString opt;
    const auto option = [&](const QString &O) {
        QString v;
        int i = -1;
        if (Value(O, "end", v)) {
            // An unknown word leaves Action alone, and the option does not reach Opt either, since
            // its name was recognised.
            if ((i = MatchValue(v, IconEndWords)) >= 0)
                S.Action = IconEndActions[i];
        } else if (Value(O, "suspend", v)) {
            if ((i = MatchValue(v, SuspendWords)) >= 0)
                S.Action = i == 0 ? TIconEndAction::Standby : TIconEndAction::Hibernate;
        } else if (Value(O, "prompt", v)) {
            if ((i = MatchValue(v, IconPromptWords)) >= 0)
                S.Status = IconPromptItems[i];
        } else if (Flag(O, "hide")) {
            S.Splash = true;
        } else if (Flag(O, "parallel")) {
            S.Parallel = true;
        } else if (Flag(O, "noaction")) {
            S.ActionChangeable = false;
        } else if (Value(O, "erractions", v)) {
            S.ActErr = Number(v, 0);
        } else {
            opt += KeptOption(O);
        }
    };
    // Same rule as for Hide in ParseTaskCommandLine. Words that are not options are ignored here,
    // yet they count as words, so a lone path still clears Splash.
    const bool splash = S.Splash;
    S.Splash = false;
    if (!ForEachWord(Options, option, [](const QString &) {}))
        S.Splash = splash;
    S.Opt = opt;
}
