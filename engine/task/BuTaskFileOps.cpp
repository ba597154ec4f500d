// Renaming, folder creation and attributes at the destination, retried and
// written to the task log: destinations on network shares and slow
// removable drives fail now and then.
#include "engine/task/BuTask.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/fs/FileUtils.h"
#include "core/fs/NewFolderCase.h"
#include "core/fs/PathUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "core/fs/XlFileUtils.h"

#include <QThread>

#include <cerrno>

namespace {

constexpr int RenameAttempts = 5;
constexpr int CreateDirAttempts = 6;
constexpr int SetAttrAttempts = 6;
// A failed move is looked at again after this pause: it may have moved
// after all.
constexpr int SettleMs = 200;
// A missing folder on a remote destination is looked for once more.
constexpr int RemoteRecheckMs = 100;

const QString DefaultGroup = QStringLiteral("B");

// The pause between attempts: a fifth of the setting MaxWaitTime (seconds).
void RetryPause()
{
    // Multiplying before dividing keeps the fraction: a setting of 1 gives 200 ms, 3 gives 600 ms.
    // With 0 the next attempt follows at once.
    const int ms = ProgSettings.OtherSettings.MaxWaitTime * 1000 / 5;
    if (ms > 0)
        QThread::msleep(ms);
}

// The system's text for Error with the number of attempts behind it, as in "... (5)".
QString AttemptsText(std::uint32_t Error, int Attempts)
{
    return FormatSystemError(Error) + QStringLiteral(" (") + QString::number(Attempts) + QLatin1Char(')');
}

} // namespace

// The sign of the result tells how far it got: 0 is done, a positive code means the move failed, a
// negative one means the file has its new name but not its attributes. Callers must not take a
// negative result for a file still at OldName. An Attr of -1 leaves the attributes alone.
int TBuTask::RenameFileLogged(const QString &BaseDir, const QString &OldName, const QString &NewName, int Attr,
                              int Mode, QString &ErrText, TRenameKind Kind, int DirFd)
{
    // DirFd counts only together with ReplaceTarget; a plain move goes by the two names alone.
    const auto move = [&] {
        if (Kind == TRenameKind::ReplaceTarget && DirFd >= 0)
            return XlReplaceFileAt(DirFd, OldName, NewName);
        if (Kind == TRenameKind::ReplaceTarget)
            return XlReplaceFile(OldName, NewName);
        return XlMoveFile(OldName, NewName);
    };
    int result = 0;
    int attempts = 0;
    while (attempts < RenameAttempts) {
        ++attempts;
        result = move();
        // Negated to keep it apart from a move error: an attribute error of 5 becomes -5 and takes
        // the branch that does not move again.
        if (result == 0 && Attr != -1)
            result = -XlFileSetAttr(NewName, Attr, true);
        if (result > 0) {
            QThread::msleep(SettleMs);
            // Both tests are needed: a file at NewName alone may be an older one that the move was
            // to replace.
            if (!XlFileExists(OldName, false) && XlFileExists(NewName, false)) {
                result = 0;
                break;
            }
            if (attempts < RenameAttempts)
                RetryPause();
        } else if (result < 0) {
            // Moved; only the attributes are missing: one more try at them.
            QThread::msleep(SettleMs);
            result = -XlFileSetAttr(NewName, Attr);
            // Leaves the loop whether or not the second try worked: another round would try to
            // move a file that has already left OldName.
            break;
        } else {
            break;
        }
    }

    // The attempts counted here are those of the move; the second try at the attributes is not
    // among them.
    ErrText = result == 0 ? QString() : AttemptsText(std::uint32_t(qAbs(result)), attempts);
    if (result > 0) {
        WriteErrorToLog(Mode, DefaultGroup,
                        SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), {Tr("File"), OldName, NewName}), ErrText,
                        QString());
    } else if (result < 0) {
        WriteErrorToLog(Mode | LogWarnings, DefaultGroup,
                        FormatFileError(esWarning | errAttributes, NewName, FileAttrToStr(std::uint32_t(Attr))),
                        ErrText, QString());
    } else if (WillLog(llVerbose)) {
        WriteToLog(llVerbose, QStringLiteral("      ")
                          + SafeFormat(Tr("%s was renamed: \"%s\" to \"%s\""),
                                       {Tr("File"), MakeRelativePath(BaseDir, OldName),
                                        MakeRelativePath(BaseDir, NewName)}));
    }
    return result;
}

QString TBuTask::CreatedDirName(const QString &Dir) const
{
    return ChangeCaseOfNewPart(Dir, FnMode, BaseDest);
}

// True when the folder exists at the end, whether found or created; one that was there already is
// not logged. SubDir changes only the log level and the wording, GMsg is the group under which a
// failure is logged.
bool TBuTask::CreateDirLogged(const QString &Dir, const QString &GMsg, bool SubDir)
{
    if (XlDirectoryExists(Dir))
        return true;
    if (TargetType == fsRemote) {
        QThread::msleep(RemoteRecheckMs);
        if (XlDirectoryExists(Dir))
            return true;
    }
    const QString dir = CreatedDirName(Dir);
    std::uint32_t error = 0;
    for (int attempt = 1; attempt <= CreateDirAttempts; ++attempt) {
        // Cleared so that an error left by an earlier call is not reported as the reason. If it is
        // still 0 after a failure, the path counts as not found.
        errno = 0;
        // An empty Dir is not handed on for creation: each attempt fails with errno at 0, and the
        // log names ERROR_PATH_NOT_FOUND.
        if (!Dir.isEmpty() && XlForceDirectories(dir)) {
            if (SubDir)
                WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(Tr("Creating subdirectory: \"%s\""), {dir}));
            else
                WriteToLog(llLong, QStringLiteral("  ") + SafeFormat(Tr("Creating directory: \"%s\""), {dir}));
            return true;
        }
        error = errno != 0 ? ErrnoToObjectError(errno, dir) : ERROR_PATH_NOT_FOUND;
        if (attempt < CreateDirAttempts)
            RetryPause();
    }
    WriteErrorToLog(llShort, GMsg, SafeFormat(Tr("Could not create directory: \"%s\""), {Dir}), FormatSystemError(error),
                    QString());
    return false;
}

bool TBuTask::CreateDirLogged(const QString &Dir, bool SubDir)
{
    return CreateDirLogged(Dir, DefaultGroup, SubDir);
}

// Returns 0 or a positive error code. Without Force the present attributes are compared first,
// taken from Current if the caller knows them (-1: they are looked up here). ShownName replaces
// FileName in the log texts only.
int TBuTask::SetAttributesLogged(const QString &FileName, int Attr, const QString &GMsg, bool Force, int NewInFolder,
                                 const QString &ShownName, int Current)
{
    const QString &shown = ShownName.isEmpty() ? FileName : ShownName;
    int attr = Attr;
    if (!Force) {
        const int current = Current != -1 ? Current : XlFileGetAttr(FileName);
        // A file that is not there is reported to the caller alone: no retry and no log line.
        if (current == -1)
            return int(ERROR_FILE_NOT_FOUND);
        // A read-only folder stays read-only even if Attr lacks that bit. If the bit was the only
        // difference, the comparison below finds nothing to do.
        if ((current & faDirectory) != 0 && (current & faReadOnly) != 0)
            attr |= faReadOnly;
        if (current == attr)
            return 0;
    }
    int result = 0;
    int attempts = 0;
    while (attempts < SetAttrAttempts) {
        ++attempts;
        result = NewInFolder >= 0 ? XlNewFileSetAttrAt(NewInFolder, FileName, attr) : XlFileSetAttr(FileName, attr);
        // Access denied ends the loop like success does; other errors are tried again, up to
        // SetAttrAttempts times.
        if (result == 0 || result == int(ERROR_ACCESS_DENIED))
            break;
        if (attempts < SetAttrAttempts)
            RetryPause();
    }
    if (result != 0) {
        WriteErrorToLog(llLongWarning, GMsg,
                        FormatFileError(esWarning | errAttributes, shown, FileAttrToStr(std::uint32_t(attr))),
                        AttemptsText(std::uint32_t(result), attempts), QString());
        return result;
    }
    // Logs attr, not Attr, so a read-only bit kept from the folder shows in the line.
    LogAttributesSet(shown, attr, Force);
    return 0;
}

// In verbose mode forced and unforced changes are both written. Otherwise a forced change stays
// silent, and an unforced one is written only if the log takes llLong.
void TBuTask::LogAttributesSet(const QString &ShownName, int Attr, bool Force)
{
    // The line is built only where it is written (once per copied file).
    const bool verbose = CurrentLogMode() == llVerbose;
    if (!verbose && (Force || !WillLog(llLong)))
        return;
    const QString changed =
        SafeFormat(Tr("Attributes of \"%s\" were changed to %s"), {ShownName, FileAttrToStr(std::uint32_t(Attr))});
    if (verbose)
        WriteToLog(llShort, QStringLiteral("     -> ") + changed);
    else
        WriteToLog(llLong, QStringLiteral("      ") + changed);
}
