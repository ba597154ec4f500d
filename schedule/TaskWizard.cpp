/*
 * Composes what a scheduled task needs to start the program: its name, its arguments and the
 * program path. It also looks for missing task files and decides whether a failed registration may
 * be tried again. The action steers nearly all of it, through its name prefix and its task file
 * extension. The functions keep no state, so they can be called in any order.
 */
#include "schedule/TaskWizard.h"

#include "core/fs/PathUtils.h"
#include "core/sys/WinExecute.h"
#include "core/text/StringUtils.h"

#include <QFileInfo>

namespace {

// The logon failures (wrong name or password, restrictions, account name
// not mapped) and an invalid parameter.
constexpr std::uint32_t FirstLogonFailure = 1326;
constexpr std::uint32_t LastLogonFailure = 1332;
constexpr std::uint32_t InvalidParameter = 87;

QString QuotedIfNeeded(const QString &Word)
{
    return DoubleQuoteCommandArg(Word);
}

// Adds quotes without looking for existing ones, so ProgramPathFor strips them first.
QString BlankQuoted(const QString &Path)
{
    return Path.contains(QLatin1Char(' ')) ? QLatin1Char('"') + Path + QLatin1Char('"') : Path;
}

// Cuts only the last extension: "Daily.Full.buj" gives "Daily.Full".
QString NameOf(const QString &Source)
{
    return QFileInfo(Source).completeBaseName();
}

} // namespace

// Cuts at the first hyphen and adds it again, so actions with and without a task in their text end
// alike: "Schedule-" and "Backup-".
QString VxActionPrefix(TVxAction Action)
{
    return VxActionUserData(Action, QString()).section(QLatin1Char('-'), 0, 0) + QLatin1Char('-');
}

QString VxActionUserData(TVxAction Action, const QString &Task)
{
    switch (Action) {
    case paRestore: return QStringLiteral("Restore");
    case paCleanup: return QStringLiteral("Cleanup");
    case paSchedule: return QStringLiteral("Schedule-") + Task;
    case paVerify: return QStringLiteral("Verify");
    case paStarter: return QStringLiteral("Starter-") + Task;
    case paMerulox: return QStringLiteral("Merulox-") + Task;
    default: return QStringLiteral("Backup");
    }
}

QString VxActionTaskExt(TVxAction Action)
{
    switch (Action) {
    case paBackup: return QStringLiteral(".buj");
    case paRestore: return QStringLiteral(".rsj");
    case paCleanup: return QStringLiteral(".cuj");
    case paVerify: return QStringLiteral(".vfj");
    default: return QString();
    }
}

bool HasTaskFiles(TVxAction Action)
{
    // The extension alone decides, so a new action with task files needs its entry in
    // VxActionTaskExt.
    return !VxActionTaskExt(Action).isEmpty();
}

TNewSchedTask NewSchedTaskOf(TVxAction Action, const QString &Dir, const QString &ATask, const QString &AOptions)
{
    TNewSchedTask r;
    QString source;
    switch (Action) {
    case paSchedule:
        r.Name = VxActionPrefix(Action) + ATask;
        r.Cmd = QuotedIfNeeded(ATask) + QLatin1Char(' ') + AOptions;
        return r;
    case paStarter:
    // For these two the task appears only in the name; the command line is the options alone.
    case paMerulox:
        r.Name = VxActionPrefix(Action) + ATask;
        r.Cmd = AOptions;
        return r;
    case paBackup: {
        QStringList words;
        for (const QString &item : SplitCommaText(ATask)) {
            if (item.isEmpty())
                continue;
            // The first item that is not empty names the task, while all such items go into the
            // command: "A.buj,,B.buj" is named "Backup-A" and runs both.
            if (source.isEmpty())
                source = item;
            words << QuotedIfNeeded(TaskPathArgument(MakeRelativePath(Dir, item)));
        }
        r.Cmd = words.join(QLatin1Char(' ')) + QLatin1Char(' ') + AOptions;
        break;
    }
    default:
        source = ATask;
        r.Cmd = QuotedIfNeeded(TaskPathArgument(MakeRelativePath(Dir, ATask))) + QLatin1Char(' ') + AOptions;
        break;
    }
    r.Name = VxActionPrefix(Action) + NameOf(source);
    return r;
}

// Keeps the old file name but moves it to the folder of Program: "/old/vx-a" with "/opt/vx" gives
// "/opt/vx-a". An empty old path gives Program itself.
QString ProgramPathFor(const QString &OldPath, const QString &Program)
{
    const QString dir = QFileInfo(Program).path();
    QString old = OldPath;
    // The size test keeps a single quote from counting as both the opening and the closing one.
    if (old.size() >= 2 && old.startsWith(QLatin1Char('"')) && old.endsWith(QLatin1Char('"')))
        old = old.mid(1, old.size() - 2);
    if (old.isEmpty())
        return BlankQuoted(Program);
    if (SamePath(QFileInfo(old).path(), dir))
        return BlankQuoted(old);
    return BlankQuoted(IncludeTrailingDelimiter(dir) + QFileInfo(old).fileName());
}

QString FirstMissingTaskFile(const QString &Tasks, const QString &Dir, TVxAction Action)
{
    // CompleteFileName gets the extension without its dot; for actions without task files it is
    // empty.
    const QString ext = VxActionTaskExt(Action).mid(1);
    for (const QString &item : SplitCommaText(Tasks)) {
        if (item.isEmpty())
            continue;
        // Only relative items are completed with Dir.
        const QString path = CompleteFileName(IsAbsolutePath(item) ? QString() : Dir, item, ext);
        if (!QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QString WizardArguments(const TTaskCmdSettings &S, const QString &Dir)
{
    if (S.VxAction != paSchedule)
        return BuildTaskArguments(S, Dir);
    const QStringList items = SplitCommaText(S.Tasks);
    // A schedule command takes one task, so items after the first are left out.
    QString r = items.isEmpty() ? QString() : QuotedIfNeeded(items.first());
    r += BuildTaskOptions(S, true);
    const QString user = S.UserOptions.trimmed();
    if (!user.isEmpty())
        r += QLatin1Char(' ') + user;
    return r;
}

TModalResult RegisterFailureResult(std::uint32_t ErrorCode)
{
    // Keeps the low 16 bits, so a plain code and one wrapped in an HRESULT compare alike:
    // 0x8007052E gives 1326 and mrRetry, 0x80070005 gives 5 and mrCancel.
    const std::uint32_t c = ErrorCode & 0xFFFF;
    return (c >= FirstLogonFailure && c <= LastLogonFailure) || c == InvalidParameter ? mrRetry : mrCancel;
}
