/*
 * Turns the words of the command line into start flags and into a filled option record.
 * PreParseCommandLine gathers the flags and the arguments for a restart, ParseCommandLine fills
 * TCmdOptions; both use the same keyword table and first replace a word such as "@file" by the
 * lines of that file. Words are handled in their order, and after an end-of-options mark they no
 * longer count as options. In the full parse, words that are not options are joined to a comma
 * list of tasks, which SplitCmdTasks takes apart again. Smaller readers interpret delays, dates,
 * time slots, file names and a password line.
 */
#include "app/CmdLine.h"

#include "core/settings/BuConsts.h"
#include "core/text/ExtSysUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/HandleStream.h"
#include "core/sys/InitProg.h"
#include "core/seams/MsgDialogs.h"
#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"

#include <QDate>
#include <QDateTime>
#include <QRandomGenerator>
#include <QTextStream>

#include <array>
#include <cmath>
#include <limits>

namespace {

using K = TCmdKeyword;

// KeywordDef uses the enum value as an index, so the entries must stand in the order of
// TCmdKeyword. The order also ranks the full parse: a word that fits several names goes to the
// first of them. The last column tells whether the option is written with a colon and a value.
constexpr std::array<TCmdKeywordDef, 45> KeywordTable{{
    {K::ckPortable, "portable", false},   {K::ckEnd, "end", true},
    {K::ckSuspend, "suspend", true},      {K::ckSched, "sched", false},
    {K::ckStartApp, "startapp", true},    {K::ckSpeed, "speed", true},
    {K::ckIni, "ini", true},              {K::ckZipName, "zipname", true},
    {K::ckTaskDir, "taskdir", true},      {K::ckBackupDir, "backupdir", true},
    {K::ckDirectory, "directory", true},  {K::ckTempDir, "tempdir", true},
    {K::ckDelay, "delay", true},          {K::ckTimeSlot, "timeslot", true},
    {K::ckGap, "gap", true},              {K::ckStatus, "status", true},
    {K::ckWait, "wait", true},            {K::ckXInst, "xinst", true},
    {K::ckMode, "mode", true},            {K::ckLang, "lang", true},
    {K::ckLogMode, "logmode", true},      {K::ckLogDir, "logdir", true},
    {K::ckNoAction, "noaction", false},   {K::ckErrActions, "erractions", true},
    {K::ckEdit, "edit", false},           {K::ckPrompt, "prompt", true},
    {K::ckQuiet, "quiet", false},         {K::ckHide, "hide", false},
    {K::ckNoSound, "nosound", false},     {K::ckNoUpdate, "noupdate", false},
    {K::ckDark, "dark", false},           {K::ckStay, "stay", false},
    {K::ckDisable, "disable", false},     {K::ckParallel, "parallel", false},
    {K::ckUser, "user", true},            {K::ckAuto, "auto", false},
    {K::ckShowLog, "showlog", false},     {K::ckForce, "force", false},
    {K::ckClean, "clean", false},         {K::ckVerify, "verify", false},
    {K::ckRestore, "restore", false},     {K::ckReplDrive, "repldrive", true},
    {K::ckRetain, "retain", false},       {K::ckReset, "reset", false},
    {K::ckElevate, "elevate", false},
}};

// Derived from the table at compile time, so the full parse cannot miss a keyword or try them in
// another order.
constexpr std::array<TCmdKeyword, 45> FullOrder = [] {
    std::array<TCmdKeyword, 45> Order{};
    for (std::size_t i = 0; i < KeywordTable.size(); ++i)
        Order[i] = KeywordTable[i].Id;
    return Order;
}();

// The pre-parse tests the action words first, then its chain.
constexpr std::array<TCmdKeyword, 5> BatchOrder{K::ckForce, K::ckClean, K::ckRestore, K::ckVerify,
                                                K::ckShowLog};
// Just these words and those in BatchOrder influence the start flags; other options wait for the
// full parse.
constexpr std::array<TCmdKeyword, 7> ChainOrder{K::ckAuto,   K::ckEdit,      K::ckIni,    K::ckPortable,
                                                K::ckEnd, K::ckDirectory, K::ckElevate};

const TCmdKeywordDef &KeywordDef(TCmdKeyword Id)
{
    return KeywordTable[static_cast<std::size_t>(Id)];
}

// Index of the first of Words that Value abbreviates; -1 for none. An empty
// value selects nothing.
int MatchChoice(const QString &Value, std::initializer_list<const char *> Words)
{
    if (Value.isEmpty())
        return -1;
    int Index = 0;
    for (const char *Word : Words) {
        if (MatchesOptionName(Value, QLatin1String(Word)))
            return Index;
        ++Index;
    }
    return -1;
}

// An integer value read up to the first blank; Default when it is none.
int IntValue(const QString &Value, int Default)
{
    // Result starts as the default and keeps it when parsing fails. "5 min" gives 5, while "abc"
    // or a number too large for an int gives the default.
    std::int64_t Result = Default;
    TryParseIntInRange(Value.section(QLatin1Char(' '), 0, 0), std::numeric_limits<int>::min(),
                       std::numeric_limits<int>::max(), Result);
    return static_cast<int>(Result);
}

// Environment variables written as %NAME% expanded in a path value.
QString PathValue(const QString &Value)
{
    return ExpandEnvVars(Value);
}

// The whole part of a TDateTime is the day and the fraction the time, so cutting the fraction
// gives the past midnight.
TDateTime Today()
{
    return std::floor(Now());
}

} // namespace

const std::span<const TCmdKeywordDef> CmdKeywords{KeywordTable};

// The colon separates two kinds of option that never match each other: "quiet:x" and a bare "ini"
// both find nothing. The first candidate in Order that fits wins. Id and Value are left as they
// were when the result is false.
bool MatchCmdKeyword(const QString &Word, std::span<const TCmdKeyword> Order, TCmdKeyword &Id,
                     QString &Value)
{
    const bool WithValue = Word.contains(QLatin1Char(':'));
    for (const TCmdKeyword Candidate : Order) {
        const TCmdKeywordDef &Def = KeywordDef(Candidate);
        if (Def.HasValue != WithValue)
            continue;
        // A fresh copy for each candidate, because CutOptionValue changes it: on a match it holds
        // the value afterwards.
        QString Arg = Word;
        const QString Name = QLatin1String(Def.Name);
        if (WithValue ? CutOptionValue(Arg, Name) : MatchesOptionName(Arg, Name)) {
            Id = Candidate;
            Value = WithValue ? Arg : QString();
            return true;
        }
    }
    return false;
}

// ---- Option files ------------------------------------------------------------

bool ReadOptionFile(const QString &Name, const QString &ProgDir, QStringList &Items)
{
    // Emptied before anything can fail, so a false result comes with an empty list and not with
    // old items.
    Items.clear();
    QString FileName = Name;
    // A relative name is first tried as it stands, from the current folder, and then in the
    // program's folder. An absolute name is not looked for elsewhere.
    if (!IsAbsolutePath(Name) && !FileExists(Name))
        FileName = JoinPath(ProgDir, Name);
    std::uint32_t Error = 0;
    const std::unique_ptr<THandleStream> File = THandleStream::OpenRead(FileName, Error);
    if (!File)
        return false;
    QTextStream In(File.get());
    while (!In.atEnd()) {
        QString Line = In.readLine();
        // A semicolon ends the line wherever it stands, also inside quotes. Each remaining line is
        // one argument, blanks included: "/ini:my file.ini ; mine" gives "/ini:my file.ini".
        const qsizetype Comment = Line.indexOf(QLatin1Char(';'));
        if (Comment >= 0)
            Line.truncate(Comment);
        Line = Line.trimmed();
        if (!Line.isEmpty())
            Items.append(Line);
    }
    return true;
}

// Replaces file words by their lines. The lines are not expanded again, so a word with @ inside a
// file is passed on as it is. A file that cannot be read does not stop the loop; the other words
// still arrive in Expanded and the result is false.
bool ExpandOptionFiles(const QStringList &Args, const QString &ProgDir, QStringList &Expanded,
                       QString &MissingFile)
{
    Expanded.clear();
    MissingFile.clear();
    bool Options = true;
    for (const QString &Arg : Args) {
        if (Options && Arg.startsWith(QLatin1Char('@'))) {
            QStringList Items;
            const QString Name = Arg.mid(1);
            // Keeps the first file that failed. The name is built by the same search rule as in
            // ReadOptionFile, so the message shows the path that was tried last.
            if (!ReadOptionFile(Name, ProgDir, Items) && MissingFile.isEmpty())
                MissingFile = IsAbsolutePath(Name) || FileExists(Name) ? Name : JoinPath(ProgDir, Name);
            for (const QString &Item : std::as_const(Items)) {
                // A mark inside a file also holds for the arguments after that file, where a
                // leading @ then belongs to the word.
                if (Options && IsEndOfOptions(Item))
                    Options = false;
                Expanded.append(Item);
            }
            continue;
        }
        if (Options && IsEndOfOptions(Arg))
            Options = false;
        Expanded.append(Arg);
    }
    return MissingFile.isEmpty();
}

QString OptionFileMissingText(const QString &FileName)
{
    return QStringLiteral("Voskara\r\n") + SafeFormat(Tr("File\r\n\"%s\"\r\nnot found!"), {FileName});
}

// ---- Pre-parse -----------------------------------------------------------------

std::uint8_t PreParseOption(const QString &Arg, bool &Elevate)
{
    Elevate = false;
    QString Word = Arg;
    // A word without an option prefix is a task and adds no flag.
    if (!StripOptionPrefix(Word))
        return 0;
    std::uint8_t Flags = 0;
    TCmdKeyword Id{};
    QString Value;
    // The two lists are searched independently, so a word that fits a name in each of them sets
    // the flags of both.
    if (MatchCmdKeyword(Word, BatchOrder, Id, Value))
        Flags |= sfBatch;
    if (MatchCmdKeyword(Word, ChainOrder, Id, Value)) {
        switch (Id) {
        case K::ckAuto:
            Flags |= sfAuto;
            break;
        case K::ckEdit:
            Flags |= sfEdit;
            break;
        case K::ckIni:
            // "ini:" without a name chooses no file and sets no flag, unlike "portable", which
            // needs no value.
            if (!Value.isEmpty())
                Flags |= sfIni;
            break;
        case K::ckPortable:
            Flags |= sfIni;
            break;
        case K::ckEnd:
            if (!Value.isEmpty())
                Flags |= sfEnd;
            break;
        // A folder to back up is a batch start too; ParseOption sets ForceTask for the same word.
        case K::ckDirectory:
            if (!Value.isEmpty())
                Flags |= sfBatch;
            break;
        case K::ckElevate:
            Flags |= sfElevate;
            Elevate = true;
            break;
        default:
            break;
        }
    }
    return Flags;
}

// Runs before the full parse and changes no options. After a missing option file it shows the
// message and clears CmdLineAllowed, but still evaluates the words it has.
TPreParseResult PreParseCommandLine(const QStringList &Args, const QString &ProgDir)
{
    TPreParseResult Result;
    QStringList Words;
    if (!ExpandOptionFiles(Args, ProgDir, Words, Result.MissingFile)) {
        Result.CmdLineAllowed = false;
        ShowErrorMessage(OptionFileMissingText(Result.MissingFile));
    }
    bool Options = true;
    for (const QString &Word : std::as_const(Words)) {
        // The mark itself is not parsed as an option but stays in RestartArgs, so a restarted
        // program separates options and tasks at the same place.
        if (Options && IsEndOfOptions(Word))
            Options = false;
        bool Elevate = false;
        if (Options)
            Result.Flags |= PreParseOption(Word, Elevate);
        // The elevate word is left out, or the restarted program would be asked to restart again.
        // The arguments are the expanded ones, with file words already replaced by their lines.
        if (!Elevate)
            Result.RestartArgs.append(Word);
    }
    return Result;
}

// ---- Full parse ------------------------------------------------------------------

void ParseOption(const QString &Arg, TCmdOptions &Options)
{
    // Word is the copy that loses its prefix; Arg stays whole, because it goes into the task list
    // if it is no option.
    QString Word = Arg;
    // Just the first mark is swallowed. A second one is an ordinary word by then and becomes a
    // task.
    if (!Options.EndOfOptions && IsEndOfOptions(Arg)) {
        Options.EndOfOptions = true;
        return;
    }
    if (Options.EndOfOptions || !StripOptionPrefix(Word)) {
        if (Arg.isEmpty())
            return;
        // The words daily and my task become daily,"my task", which SplitCmdTasks can separate
        // again with the same comma and quote.
        if (!Options.CmdTasks.isEmpty())
            Options.CmdTasks += QLatin1Char(',');
        // a quote is quoted too, or the list would not split back
        Options.CmdTasks += QuoteIfContains(Arg, QStringLiteral(" ,\""));
        return;
    }
    TCmdKeyword Id{};
    QString Value;
    // An unknown word, or one with its value missing, leaves the options as they are.
    if (!MatchCmdKeyword(Word, FullOrder, Id, Value))
        return;
    TCmdOptions &O = Options;
    switch (Id) {
    // Fills just the names that are still empty, so a name given before it is kept and one given
    // after it replaces the default. The placeholders stay in the text here.
    case K::ckPortable:
        O.IsPortable = true;
        if (O.IniName.isEmpty())
            O.IniName = QStringLiteral("%progpath%/") + ProgramName + QStringLiteral(".ini");
        if (O.DirName.isEmpty())
            O.DirName = QStringLiteral("%progpath%/tasks");
        if (O.LDir.isEmpty())
            O.LDir = QStringLiteral("%progpath%/logs");
        break;
    // The cases are the positions in the word list, so both must be changed together: "hybrid" is
    // 3 and gives dmHybrid. The last two words set SuspendMode and leave LogOffMode alone; an
    // unknown word changes neither.
    case K::ckEnd:
        switch (MatchChoice(Value, {"shutdown", "lockdown", "logoff", "hybrid", "restart", "poweroff",
                                    "idleoff", "standby", "hibernate"})) {
        case 0: O.LogOffMode = dmShutdown; break;
        case 1: O.LogOffMode = dmShutdown; O.LockDown = true; break;
        case 2: O.LogOffMode = dmLogOff; break;
        case 3: O.LogOffMode = dmHybrid; break;
        case 4: O.LogOffMode = dmRestart; break;
        case 5: O.LogOffMode = dmPowerOff; break;
        case 6: O.LogOffMode = dmIdleOff; break;
        case 7: O.SuspendMode = TSuspendMode::smStandby; break;
        case 8: O.SuspendMode = TSuspendMode::smHibernate; break;
        default: break;
        }
        break;
    case K::ckSuspend:
        switch (MatchChoice(Value, {"standby", "hibernate"})) {
        case 0: O.SuspendMode = TSuspendMode::smStandby; break;
        case 1: O.SuspendMode = TSuspendMode::smHibernate; break;
        default: break;
        }
        break;
    case K::ckSched:
        O.StartOrigin = StartedByTaskScheduler;
        break;
    // "scheduler" is choice 0 and equals the sched option; "vxmon" is choice 4 and gives
    // StartedByTaskScheduler + 4. The constants therefore have to follow the order of the words.
    case K::ckStartApp: {
        const int Choice = MatchChoice(Value, {"scheduler", "merulox", "vxstarter", "vxplaner", "vxmon"});
        if (Choice >= 0)
            O.StartOrigin = StartedByTaskScheduler + Choice; // in the order of the choices
        break;
    }
    case K::ckSpeed:
        switch (MatchChoice(Value, {"fast", "slow"})) {
        case 0: O.BuThPr = QThread::HighPriority; break;
        case 1: O.BuThPr = QThread::LowestPriority; break;
        default: break;
        }
        break;
    case K::ckIni: O.IniName = PathValue(Value); break;
    case K::ckZipName: O.AltZip = PathValue(Value); break;
    case K::ckTaskDir: O.DirName = PathValue(Value); break;
    case K::ckBackupDir: O.SubDir = PathValue(Value); break;
    case K::ckDirectory:
        O.SDir = PathValue(Value);
        O.ForceTask = true;
        break;
    case K::ckTempDir: O.TDir = PathValue(Value); break;
    case K::ckDelay: O.StartDelay = ParseDelay(Value); break;
    // Both options write the same period, and ParseTimeSlot resets it first, so the last one given
    // counts.
    case K::ckTimeSlot:
    case K::ckGap:
        ParseTimeSlot(Value, O.tp);
        break;
    case K::ckStatus:
        switch (MatchChoice(Value, {"normal", "behind", "ontop"})) {
        case 0: O.StatusStyle = TStatusStyle::ssNormal; break;
        case 1: O.StatusStyle = TStatusStyle::ssBehind; break;
        case 2: O.StatusStyle = TStatusStyle::ssOnTop; break;
        default: break;
        }
        break;
    // A value that is no number waits 5; a larger one is cut to MaxAutoWaitTime.
    case K::ckWait: O.Wt = std::min(IntValue(Value, 5), MaxAutoWaitTime); break;
    case K::ckXInst: O.VxInstance = IntValue(Value, 0); break;
    case K::ckMode: {
        const int Choice = MatchChoice(Value, {"full", "differential", "incremental"});
        if (Choice >= 0)
            O.BuM = BackupModeFull + Choice; // in the order of the choices
        break;
    }
    case K::ckLang: break; // read by the language service
    case K::ckLogMode: O.Pm = IntValue(Value, 0); break;
    case K::ckLogDir: O.LDir = PathValue(Value); break;
    case K::ckNoAction: O.AllowAction = false; break;
    case K::ckErrActions: O.NoActionOnError = static_cast<unsigned>(IntValue(Value, 0)); break;
    case K::ckEdit: O.DoEdit = true; break;
    // Modes runs parallel to the word list: "error" is 2 and gives iaErrorPrompt. Unlike the other
    // choices, an unknown or empty word here does set something, namely iaDelay.
    case K::ckPrompt: {
        static const TInteraction Modes[] = {iaPrompt, iaQuiet, iaErrorPrompt, iaQuietError};
        const int Choice = MatchChoice(Value, {"wait", "quiet", "error", "silent"});
        O.InterActiveMode = Choice >= 0 ? Modes[Choice] : iaDelay;
        break;
    }
    case K::ckQuiet: O.InterActiveMode = iaQuiet; break;
    case K::ckHide: O.NoSplash = true; break;
    case K::ckNoSound: O.SoundOn = false; break;
    case K::ckNoUpdate: O.UpdateCheck = false; break;
    case K::ckDark: O.UseDarkMode = true; break;
    case K::ckStay: O.StayRun = true; break;
    case K::ckDisable: O.NoAutoMenu = true; break;
    case K::ckParallel: O.BuParallel = true; break;
    // Split at the first colon, so a password may contain colons itself: "ann:x:1" gives the user
    // ann and the password x:1. With "ann" alone ReadPwd is set; "ann:" gives an empty password
    // without setting it.
    case K::ckUser: {
        const qsizetype Colon = Value.indexOf(QLatin1Char(':'));
        O.User = Colon < 0 ? Value : Value.left(Colon);
        O.Pwd = Colon < 0 ? QString() : Value.mid(Colon + 1);
        O.ReadPwd = Colon < 0 && !O.User.isEmpty();
        break;
    }
    // One action at a time: each of these words sets all six flags, so "clean" followed by
    // "verify" leaves just VerifyTask. This also clears the ForceTask of an earlier directory
    // option, unless the word is "force".
    case K::ckAuto:
    case K::ckShowLog:
    case K::ckForce:
    case K::ckClean:
    case K::ckVerify:
    case K::ckRestore:
        O.StartTask = Id == K::ckAuto;
        O.ProtTask = Id == K::ckShowLog;
        O.ForceTask = Id == K::ckForce;
        O.CleanTask = Id == K::ckClean;
        O.VerifyTask = Id == K::ckVerify;
        O.RestTask = Id == K::ckRestore;
        break;
    case K::ckReplDrive: O.ReplSDrv = Value; break;
    case K::ckRetain: O.DelTemp = false; break;
    case K::ckReset: O.ResetForm = true; break;
    case K::ckElevate: break; // the pre-parse restarts the program
    }
}

// Changes just the fields whose options occur, so Options has to arrive with its defaults set.
// After a missing option file the remaining words are still parsed and the result is false; the
// message for it comes from the pre-parse.
bool ParseCommandLine(const QStringList &Args, const QString &ProgDir, TCmdOptions &Options)
{
    QStringList Words;
    QString MissingFile;
    const bool Ok = ExpandOptionFiles(Args, ProgDir, Words, MissingFile);
    for (const QString &Word : std::as_const(Words))
        ParseOption(Word, Options);
    return Ok;
}

// Reads a number and up to two letters after it, in either order: m for minutes, r for a random
// time up to the number. "30" gives 30, "5m" gives 300 and "2mr" something from 1 to 120. Without
// leading digits the delay is 0.
int ParseDelay(const QString &Value)
{
    int Pos = 0;
    // isDigit also accepts the digits of other scripts, hence the limit to ASCII.
    while (Pos < Value.size() && Value.at(Pos).isDigit() && Value.at(Pos).unicode() < 128)
        ++Pos;
    // A number beyond the largest delay waits the largest delay; checked
    // before it is multiplied.
    const int MaxDelay = std::numeric_limits<int>::max();
    std::int64_t Seconds = 0;
    if (Pos > 0 && !TryParseIntInRange(QStringView(Value).left(Pos), 0, MaxDelay, Seconds))
        Seconds = MaxDelay;
    const QString Letters = Value.mid(Pos, 2).toLower();
    // At most 2147483647 * 60, which fits easily into 64 bits; the last line brings it back into
    // the range of an int.
    if (Letters.contains(QLatin1Char('m')))
        Seconds *= 60;
    // bounded(n) gives 0 to n - 1, so adding 1 makes it 1 to n. It needs a positive bound, so a
    // delay of 0 is left alone.
    if (Letters.contains(QLatin1Char('r')) && Seconds > 0)
        Seconds = QRandomGenerator::global()->bounded(qint64(Seconds)) + 1;
    return static_cast<int>(std::min<std::int64_t>(Seconds, MaxDelay));
}

// Reads a date as yyyymmdd from the front of S. The eight characters are removed even if they are
// no date, so the caller goes on with what follows them.
bool ParseDateArg(QString &S, TDateTime &Date)
{
    const QString Text = S.left(8);
    S.remove(0, 8);
    if (Text.size() < 8)
        return false;
    // toInt would also accept a sign, so "+123" could pass for a year without this test.
    for (const QChar C : Text)
        if (C < QLatin1Char('0') || C > QLatin1Char('9'))
            return false;
    // Eight digits are not yet a date: 20230229 is refused here.
    const QDate D(Text.left(4).toInt(), Text.mid(4, 2).toInt(), Text.mid(6, 2).toInt());
    if (!D.isValid())
        return false;
    // In UTC every day has a midnight, while a clock change can skip it in local time.
    return TryQDateTimeToDateTime(QDateTime(D, QTime(0, 0), Qt::UTC), Date);
}

// Reads an optional C or B for the time stamp to compare, then a span of dates, or a sign or
// letter with its argument. Bad input ends as tmError, an empty value as tmOff.
void ParseTimeSlot(const QString &Value, TTimePeriod &Period)
{
    const TDateTime Now0 = Today();
    // Sets the whole record, so nothing of an earlier option remains and parts the value does not
    // mention have defaults.
    Period = TTimePeriod{tmOff, trModify, 1, 0.25, Now0 - 1, Now0};
    QString S = Value;
    if (S.isEmpty())
        return;
    const QChar Ref = S.at(0).toUpper();
    if (Ref == QLatin1Char('C') || Ref == QLatin1Char('B')) {
        Period.TmRef = Ref == QLatin1Char('C') ? trCreate : trBoth;
        S.remove(0, 1);
        if (S.isEmpty()) {
            Period.Mode = tmError;
            return;
        }
    }
    const QChar C = S.at(0).toUpper();
    // "20240101-20240131" is a span; after the first date the separator is cut, whichever
    // character it is. A single date is a span of that one day. Too few digits also leave S empty,
    // but First is false then and the mode becomes tmError.
    if (C >= QLatin1Char('0') && C <= QLatin1Char('9')) {
        const bool First = ParseDateArg(S, Period.Dat1);
        bool Second = true;
        if (S.isEmpty())
            Period.Dat2 = Period.Dat1;
        else {
            S.remove(0, 1);
            Second = ParseDateArg(S, Period.Dat2);
        }
        Period.Mode = First && Second ? tmSpan : tmError;
        return;
    }
    // What follows the sign or letter is its argument: "+20240101" is tmNewer from that date, "d7"
    // is tmLastDays with 7 days. For U and for other characters the rest is not read.
    S.remove(0, 1);
    bool Ok = true;
    if (C == QLatin1Char('+')) {
        Ok = ParseDateArg(S, Period.Dat1);
        Period.Mode = tmNewer;
    } else if (C == QLatin1Char('-')) {
        Ok = ParseDateArg(S, Period.Dat2);
        Period.Mode = tmOlder;
    } else if (C == QLatin1Char('T')) {
        Ok = ParseDateArg(S, Period.Dat1);
        Period.Mode = tmToday;
    } else if (C == QLatin1Char('D') || C == QLatin1Char('O')) {
        // toInt reports through Ok, so "d" without a number ends as tmError below.
        Period.Days = S.trimmed().toInt(&Ok);
        Period.Mode = C == QLatin1Char('D') ? tmLastDays : tmPrevDays;
    } else if (C == QLatin1Char('U'))
        Period.Mode = tmUpdate;
    else
        Period.Mode = tmPrompt;
    if (!Ok)
        Period.Mode = tmError;
}

// The counterpart of the joining in ParseOption. The loop ends because CutNextQuotedItem takes the
// item it returns out of S.
QStringList SplitCmdTasks(const QString &CmdTasks)
{
    QStringList Result;
    QString S = CmdTasks;
    while (!S.isEmpty())
        Result.append(CutNextQuotedItem(S, QLatin1Char(','), QLatin1Char('"')));
    return Result;
}

namespace {

// Name with its placeholders expanded, a relative name put under Dir, DefExt
// added when it has no extension; "" for "".
QString ResolveCmdFileName(const QString &Name, const QString &Dir, const QString &DefExt)
{
    if (Name.isEmpty())
        return QString();
    // The placeholders come first, since they can make the name absolute or bring its extension,
    // and both are tested on the expanded name.
    QString FileName = ExpandPathPlaceholders(Name);
    if (!Dir.isEmpty())
        FileName = ExpandRelativePath(Dir, FileName);
    // Just a name without an extension gets the default: the log name "run" becomes "run.log",
    // while "run.txt" stays.
    if (GetExtension(FileName).isEmpty())
        FileName = AddExtension(FileName, DefExt, 0);
    return FileName;
}

} // namespace

QString ResolveCmdTaskName(const QString &Name, const QString &DefExt)
{
    return ResolveCmdFileName(Name, TaskDir, DefExt);
}

QString ResolveCmdLogName(const QString &Name, const QString &LogDir)
{
    return ResolveCmdFileName(Name, LogDir, QStringLiteral("log"));
}

QString ReadPasswordLine(QIODevice &In)
{
    // Takes one line and leaves the rest of the input unread. Only the line end is removed, in
    // either form, because blanks at the end can belong to the password. At the end of the input
    // the result is empty.
    QByteArray Line = In.readLine();
    while (Line.endsWith('\n') || Line.endsWith('\r'))
        Line.chop(1);
    return QString::fromUtf8(Line);
}
