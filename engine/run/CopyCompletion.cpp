// Completion of a copy: the worker's result, the replaced file kept as a
// security copy or removed, the final name, options, attributes and times;
// the report of every file (counters, log, status line, full destination,
// time-outs, archive bit, source deletion); and the security copies of
// replaced files with their pruning by number and age.
#include "engine/run/BackupRunPrivate.h"
#include "engine/run/ChangedSourceRule.h"

#include "core/text/DateTimeFormat.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/fs/FilePropUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/NumberUtils.h"
#include "core/fs/PathUtils.h"
#include "core/settings/SecSuffix.h"
#include "core/text/StringUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/fs/FullVolume.h"
#include "core/fs/WinDevUtils.h"
#include "core/sys/WinShell.h"
#include "core/fs/XlFileUtils.h"

#include <cmath>

namespace {

// Today minus AgeInWeeks weeks.
TDateTime LimitDate(TDateTime Today, int AgeInWeeks)
{
    return std::floor(Today) - 7.0 * AgeInWeeks;
}

} // namespace

// ---- Completion of a copy ----

int TBackupRun::FinishPendingCopy(TDirCall &C)
{
    TCopyProps &p = C.Props;
    const int word = WaitForCopyThread(p.ErrMsg, p.CRatio, &p);
    int result = word;
    if (result == 0) {
        result = frDone;
    } else if ((result & emNumber) == errDiskFull) {
        const std::int64_t free = GetDiskFree(p.DDir);
        // Out of room for data, or for one more file (inodes).
        if (free < BufferSize() || NoFreeFileSlots(p.DDir)) {
            result = frVolumeFull;
            Task.WriteToLog(llVerbose, QStringLiteral("   => ")
                                   + SafeFormat(Tr("%s remaining on drive %s"),
                                                {SizeToStr(free), GetVolumeMountPoint(p.DDir)}));
        } else {
            result = (result & emSeverity) | errWrite;
        }
    }

    if (result == frVolumeFull || (result != frDone && ((result & esError) != 0 || (result & emNumber) >= errUserBreak))) {
        // The copy failed: the destination stays as it was. What goes is
        // the run's own staging file, never a copy under the final name.
        const QString relName = MakeRelativePath(C.SourceBase, p.SName);
        // The user's file, not its hidden staging name.
        Task.WriteErrorToLog(llVerbose, BackupGroup, FormatCopyError(relName, p.EName, word), p.ErrMsg, QString());
        if (DelTemp && p.TName != p.EName && XlFileExists(p.TName, false)) {
            const int rc = XlDeleteFile(p.TName, true);
            if (rc == 0)
                Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("File was deleted: \"%s\""), {p.TName}));
            else
                Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Error deleting file: \"%s\""), {p.TName}), rc);
        }
        return result;
    }

    NoteChangedSource(p, p.SourceAfter);

    // Options, attributes and times go on while the copy has its staging
    // name: a copy under the final name always carries the source's time,
    // whatever ends the run (a copy stamped later with the time of a kill
    // would make every older version of the source look current).
    QStringList done;
    const auto option = [&](int Code, int ErrorWord, const char *Name) {
        if (Code != 0) {
            result = esWarning;
            Task.WriteErrorToLog(llLongWarning, BackupGroup, FormatFileError(ErrorWord, p.EName, QString()), Code);
        } else {
            done.append(Tr(Name));
        }
    };
    if (Task.cbAltStreams)
        option(XlCopyAltStreams(p.RName, p.TName), esWarning | errDataStreams, N_("Copy alternate data streams"));
    if (Task.cbCopySummary)
        option(CopyDocumentSummary(p.RName, p.TName), esWarning | errDocSummary, N_("Copy document summary"));
    if (Task.cbCopyPerms && KeepsPermissions(SourceType))
        option(XlCopyPermissions(p.RName, p.TName), esWarning | errPermissions, N_("Copy file permissions"));
    if (!done.isEmpty())
        Task.WriteToLog(llVerbose, FileIndent + Tr("Options:  ") + done.join(QStringLiteral(", ")));
    // The listing's archive bit may be unread (set): the times set below
    // change the copy, which sets its archive bit whatever is written here.
    // The copy was made a moment ago under a name of its own (O_EXCL): it
    // has no archive mark (the data streams never carry one).
    // The worker may have set both through the open copy already.
    const int newInFolder = p.DestFolder ? p.DestFolder->Fd() : -1;
    if (!Task.cbNoAttributes) {
        if (p.AttrStamped == 0)
            Task.LogAttributesSet(p.EName, int(p.SInfo.Attr), true);
        else if (Task.SetAttributesLogged(p.TName, int(p.SInfo.Attr), BackupGroup, true, newInFolder, p.EName) != 0)
            result = esWarning;
    }
    const bool checkFuture = ChecksFutureTimes(Task.UseArchivCB, Task.CompareMode);
    // A changed source's copy was stamped with the time listed, which is
    // not always the one it is to keep.
    const QString &stamped = p.Named ? p.EName : p.TName;
    const int rc = p.TimesStamped == 0 && !p.SourceChanged ? 0
                 : p.DestFolder
                     ? XlSetFileTimestampsAt(p.DestFolder->Fd(), stamped, p.Timestamps, checkFuture, Task.cbCreationTime)
                     : XlSetFileTimestamps(stamped, p.Timestamps, checkFuture, Task.cbCreationTime, false);
    if (rc != 0) {
        result = esWarning;
        Task.WriteErrorToLog(llLongWarning, BackupGroup, FormatFileError(esWarning | errTimeStamp, p.EName, QString()), rc);
    }

    // The complete copy takes its final name by one rename over the old
    // copy: the name never stands empty or half written.
    bool options = true;
    QString errText;
    bool kept = true; // the replaced copy has its security name, or none is wanted
    if (p.DExist) {
        Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Temporary file was copied successfully: \"%s\""), {p.TName}));
        if (Task.KeepBakCB)
            kept = MakeSecurityCopy(C);
    }
    // A copy the worker linked under its name has no staging name.
    if (!p.Named
        && (!kept
            || Task.RenameFileLogged(p.DDir, p.TName, p.EName, -1, 3, errText, TBuTask::TRenameKind::ReplaceTarget,
                                     p.DestFolder ? p.DestFolder->Fd() : -1)
                   != 0)) {
        options = false;
        if (p.DExist) {
            // The replaced file stays as it was: the new copy takes a name
            // of its own and is not lost.
            p.EName = InsertSuffix(p.EName, QStringLiteral("-dup"));
            Task.WriteErrorToLog(llVerbose, BackupGroup, Tr("Copying to replacement file") + QStringLiteral(": ") + p.EName);
            options = FileDelete(p.DDir, p.EName)
                   && Task.RenameFileLogged(p.DDir, p.TName, p.EName, -1, 3, errText) == 0;
        }
        if (!options) {
            if (DelTemp)
                FileDelete(p.DDir, p.TName);
            p.ErrMsg = errText; // the system's reason
            return esError | errRenameTemp;
        }
    }

    AddDestName(C, LastPathPart(p.EName, p.ELeaf));
    // The new copy has its final name: the other stored forms go.
    for (const QString &other : std::as_const(p.OtherForms))
        if (other != p.EName && XlFileExists(other, false))
            FileDelete(p.DDir, other);

    return result;
}

TCopyFileRules TBackupRun::TimeCompareRules() const
{
    TCopyFileRules rules;
    rules.CompareMode = Task.CompareMode;
    rules.DeltaTime = Task.DeltaTime;
    rules.IgnoreOneHour = (DstIgnore & 1) != 0;
    return rules;
}

void TBackupRun::NoteChangedSource(TCopyProps &Props, const std::optional<TArchiveStamp> &After) const
{
    std::optional<TSourceState> after;
    if (After)
        after = TSourceState{After->Size, UnixNsToFileTime(After->MTimeNs)};
    const TChangedSourceDecision d =
        ChangedSourceAction({Props.SInfo.Size, Props.Timestamps.LastWriteTime}, after, TimeCompareRules());
    Props.SourceChanged = d.Changed;
    if (d.Changed)
        Props.Timestamps.LastWriteTime = d.CopyTime;
}

void TBackupRun::TellChangedSource(TDirCall &C)
{
    TCopyProps &p = C.Props;
    if (!p.SourceChanged)
        return;
    p.SourceChanged = false;
    ++C.Counters.WarningCount;
    // In every log: the copy holds neither state of the file.
    Task.WriteErrorToLog(llShort, BackupGroup,
                         SafeFormat(Tr("File changed while it was read: \"%s\""), {MakeRelativePath(C.SourceBase, p.SName)}));
}

void TBackupRun::SetStatusLine(const TDirCounters &Counters)
{
    // Looked up once: a translation look-up per copied file was a tenth of
    // a small file's time.
    if (!FStatusTexts)
        FStatusTexts = TStatusTexts{Tr("No files copied"), Tr("1 file copied"), Tr("%u files copied"),
                                    Tr("1 error"),         Tr("%u errors"),     Tr("1 warning"),
                                    Tr("%u warnings")};
    const TStatusTexts &t = *FStatusTexts;
    QString s = FormatCount(t.NoneCopied, t.OneCopied, t.ManyCopied, Counters.CopiedCount, true);
    if (Counters.ErrorCount != 0)
        s += QStringLiteral(" - ") + FormatCount(QString(), t.OneError, t.ManyErrors, Counters.ErrorCount, true);
    else if (Counters.WarningCount > 0)
        s += QStringLiteral(" - ") + FormatCount(QString(), t.OneWarning, t.ManyWarnings, Counters.WarningCount, true);
    Sink()->WriteStatus(1, s);
    FStatusHeld = false;
    FStatusShown.start();
}

void TBackupRun::CountedStatusLine(const TDirCounters &Counters)
{
    if (FStatusShown.isValid() && FStatusShown.elapsed() < StatusDisplayMs) {
        FStatusHeld = true;
        return;
    }
    SetStatusLine(Counters);
}

void TBackupRun::ShowHeldStatusLine(const TDirCounters &Counters)
{
    if (FStatusHeld)
        SetStatusLine(Counters);
}

TBackupRun::TArchiveClear TBackupRun::ClearArchiveBit(const QString &Path, TDirCounters &Counters)
{
    const int attr = XlFileGetAttr(Path, true);
    if (attr == -1 || (attr & int(faArchive)) == 0)
        return TArchiveClear::WasClear;
    const int rc = XlChangeFileAttr(Path, faArchive, true, true);
    if (rc == 0)
        return TArchiveClear::Cleared;
    Task.WriteErrorToLog(BackupGroup,
                         SafeFormat(Tr("Error setting attributes of \"%s\""), {Path}) + QStringLiteral(" (")
                             + FileAttrToStr(std::uint32_t(attr) & ~faArchive) + QLatin1Char(')'),
                         rc);
    ++Counters.ErrorCount;
    return TArchiveClear::Failed;
}

TBackupRun::TArchiveClear TBackupRun::ClearArchiveBit(const QString &Path, const std::optional<TArchiveStamp> &Copied,
                                                      TDirCounters &Counters)
{
    // Without the state the copy read, nothing says what was copied.
    if (!Copied)
        return TArchiveClear::Kept;
    bool cleared = false;
    const int rc = ClearArchiveBitAsCopied(Path, *Copied, cleared);
    if (rc == 0) {
        if (cleared)
            return TArchiveClear::Cleared;
        // Changed while it was copied: the next run copies it again.
        return (XlFileGetAttr(Path, true) & int(faArchive)) ? TArchiveClear::Kept : TArchiveClear::WasClear;
    }
    Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Error setting attributes of \"%s\""), {Path}), rc);
    ++Counters.ErrorCount;
    return TArchiveClear::Failed;
}

std::optional<TArchiveStamp> TBackupRun::StampForArchiveBit(const QString &SourcePath, const TFileInfo *Listed) const
{
    TArchiveStamp stamp;
    if (!Task.ResArchivCB || GetArchiveStamp(SourcePath, stamp) != 0)
        return std::nullopt;
    if (Listed && !StampMatchesListing(stamp, Listed->Size, Listed->FileTime))
        return std::nullopt;
    return stamp;
}

int TBackupRun::ReportVolumeFull(TDirCall &C)
{
    TRunControl &control = Sink()->RunControl();
    const QString shown = JoinPath(C.SubDir, ExtractLastDir(C.Props.SName));
    if (Task.DestMode >= FirstZipDestMode) {
        if (C.Interactive) {
            const int lock = control.LockStatus();
            control.SetLockStatus(1);
            ShowErrorMessage(Tr("The destination volume is full!\r\nZip backup will be terminated!"));
            control.SetLockStatus(lock);
        }
        if (IsFolderZip()) {
            DiscardFolderZip(C.Counters);
        } else {
            ZipFailed = true;
            DropZipEntries(C.Counters);
        }
    } else if (C.Interactive) {
        const int lock = control.LockStatus();
        control.SetLockStatus(1);
        ProcessMessages();
        for (;;) {
            if (AskCancel(Tr("The destination volume is full!\r\nInsert new media and continue backup?\r\nNext File: ")
                          + shown))
                break;
            if (Task.CreateDirLogged(C.DestBase, true) && Task.CreateDirLogged(C.DestDir, true)) {
                Task.WriteToLog(llShort, FileIndent + Tr("Storage medium changed at: ") + shown);
                CurDir.clear();
                // Another medium: its folder is listed anew.
                C.DestListed = false;
                C.DestNames.reset();
                C.DestMade = false;
                ++FMediumChanges;
                control.SetLockStatus(lock);
                return rrRepeat;
            }
        }
        control.SetLockStatus(lock);
    }
    // Which volume, and why: data or files.
    if (!Task.BuFtp)
        Task.WriteToLog(llShort, QStringLiteral("  *** ") + FullVolumeText(BaseDir));
    Task.WriteToLog(llShort, QStringLiteral("  *** ") + Tr("Canceled because of full destination volume"));
    if (C.Listing)
        FindClose(*C.Listing);
    StopRun();
    BuStatus = bsFull;
    return rrStop;
}

int TBackupRun::ReportFileResult(int Result, TDirCall &C)
{
    TCopyProps &p = C.Props;
    TDirCounters &n = C.Counters;
    if (Result == frVolumeFull)
        return ReportVolumeFull(C);

    ShowElapsedTime();
    int answer = rrGoOn;
    bool archiveKept = (p.SInfo.Attr & faArchive) != 0;
    // Made only for a line that is written.
    const auto relName = [&] { return MakeRelativePath(C.SourceBase, p.SName); };
    const bool zip = Task.DestMode >= FirstZipDestMode;
    // Written, though with a warning: what it holds is told first.
    if (Result == frDone || ((Result & esWarning) != 0 && (Result & esError) == 0))
        TellChangedSource(C);
    if (Result == frDone) {
        if (zip) {
            CountZipEntry(n, p.SInfo.Size);
        } else {
            n.CopiedBytes += p.SInfo.Size;
            ++n.CopiedCount;
        }
        QString status;
        if (zip) {
            // The archive bit and the source wait until the archive holding
            // the entry is written: they stay as they are when it fails.
            if (Task.ResArchivCB || Task.cbSourceDelete) {
                FZipActions.append({p.SName, false, Task.ResArchivCB, Task.cbSourceDelete, p.SStamp});
                archiveKept = archiveKept && !Task.ResArchivCB;
            }
        } else if (Task.ResArchivCB && ClearArchiveBit(p.SName, p.SStamp, n) == TArchiveClear::Cleared) {
            status = QStringLiteral("(A");
            archiveKept = false;
        }
        if (p.DExist)
            status += status.isEmpty() ? QStringLiteral("(U") : QStringLiteral(",U");
        if (p.CRatio >= 0) {
            const QString ratio = SafeFormat(QStringLiteral("%.1f"), {p.CRatio / 10.0}).trimmed() + QStringLiteral("%)");
            status += status.isEmpty() ? QLatin1Char('(') + ratio : QStringLiteral(" - ") + ratio;
        } else if (!status.isEmpty()) {
            status += QLatin1Char(')');
        }
        if (Task.cbSourceDelete && !zip) {
            const HRESULT rc = ShellDeleteFile(0, p.SName, true, !C.Interactive);
            if (rc == S_OK) {
                status += QStringLiteral(" - ") + Tr("Source deleted");
                Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("File was moved to Recycle Bin: \"%s\""), {p.SName}));
            } else {
                Task.WriteErrorToLog(BackupGroup, Tr("Could not delete source file: ") + p.SName, int(rc));
                ++n.ErrorCount;
            }
        }
        CountedStatusLine(n);
        if (Task.WillLog(llLong)) {
            const QString pattern = Task.cbVerify && Task.DestMode < FirstZipDestMode
                                      ? Tr("Copied and verified: \"%s\" %s")
                                      : Tr("Copied: \"%s\" %s");
            Task.WriteToLog(llLong, GetLogIndent(Task.CurrentLogMode()) + SafeFormat(pattern, {relName(), status}));
        }
        // Told where the copy is made: later runs leave it, as nothing
        // tells them of a change.
        if (!zip && ChecksFutureTimes(Task.UseArchivCB, Task.CompareMode) && Task.WillLog(llLong)
            && IsFutureFileTime(p.Timestamps.LastWriteTime, CurrentFileTime()))
            Task.WriteToLog(llLong, GetLogIndent(Task.CurrentLogMode())
                                        + SafeFormat(Tr("The time of \"%s\" lies in the future (%s): its copy has the "
                                                        "time of the backup"),
                                                     {relName(), TimeStampToStr(FileTimeToLocalDateTime(
                                                                     p.Timestamps.LastWriteTime))}));
    } else if (Result > 4) {
        if ((Result & esError) != 0) {
            n.ErrorBytes += p.SInfo.Size;
            ++n.ErrorCount;
        } else if ((Result & esWarning) != 0) {
            if (zip) {
                CountZipEntry(n, p.SInfo.Size);
            } else {
                n.CopiedBytes += p.SInfo.Size;
                ++n.CopiedCount;
            }
            ++n.WarningCount;
        }
        SetStatusLine(n);
        const int number = Result & emNumber;
        // A run already ended (a server that stopped answering) asks nothing.
        if ((number == errTimeout || number == errFtpTimeout) && !Stopped()) {
            --TimeOutCount;
            bool stop;
            if (C.Interactive) {
                TRunControl &control = Sink()->RunControl();
                const int lock = control.LockStatus();
                control.SetLockStatus(1);
                stop = ShowMsgDialog(QPoint(-1, -1), Tr("Time out while copying files!\r\nCancel backup?"), 0,
                                     mdtConfirmCancel, mbCancel, dmActiveForm)
                    == mrYes;
                control.SetLockStatus(lock);
            } else {
                stop = TimeOutCount <= 0;
            }
            if (stop) {
                StopRun();
                BuStatus = bsCanceled;
            }
        }
        if (number == errUserBreak || number == errFtpClosed || Stopped()) {
            if (IsFolderZip())
                DiscardFolderZip(n);
        } else if (number == errDiskFull && zip) {
            StopRun();
        }
        const QString shown = relName();
        const QString text = SafeFormat(Tr("Copied: \"%s\" %s"), {shown, QString()});
        if (Task.CurrentLogMode() < llVerbose) {
            // The file, never its hidden staging name.
            const QString error = FormatCopyError(shown, p.EName, Result);
            if ((Result & esError) == 0 && number != 0)
                Task.WriteErrorToLog(llLongWarning, BackupGroup, error, p.ErrMsg, QString());
            if ((Result & esWarning) != 0 && (Result & esError) == 0)
                Task.WriteToLog(llLong, FileIndent + text);
            if ((Result & esError) != 0)
                Task.WriteErrorToLog(number == errDelete ? llLong : llShort, BackupGroup, error, p.ErrMsg, QString());
        } else if (Result == esWarning) {
            Task.WriteToLog(llVerbose, QStringLiteral("     -> ") + text);
        }
    }
    if (archiveKept)
        C.KeptArchive = true;
    return answer;
}

// ---- Security copies ----

QString TBackupRun::SecurityDir(const TDirCall &C, const QString &DestDir, bool Dated) const
{
    const TSecSettings &sec = Task.BakSec;
    const QString name = sec.DirPrefix + sec.DirSuffix;
    const QString dir = ExcludeTrailingDelimiter(DestDir);
    switch (sec.DirMode) {
    case sdNone:
        return dir;
    case sdSubDir:
        return JoinPath(dir, name);
    case sdSepDir:
        return JoinPath(JoinPath(C.DestBase, name), MakeRelativePath(C.DestBase, dir));
    case sdRootDir:
        return JoinPath(JoinPath(BaseDir, name), MakeRelativePath(BaseDir, dir));
    case sdRootDate:
    case sdRootDrive: {
        const QString rel = MakeRelativePath(BaseDir, dir);
        const qsizetype cut = rel.indexOf(PathDelimiter);
        const QString first = cut < 0 ? rel : rel.left(cut);
        const QString rest = cut < 0 ? QString() : rel.mid(cut + 1);
        QString folder = name;
        if (Dated)
            folder += QLatin1Char('-') + FormatDateTime(QStringLiteral("yyyy-mm-dd"), Heute > 0 ? Heute : Now());
        return JoinPath(JoinPath(JoinPath(BaseDir, first), folder), rest);
    }
    }
    return dir;
}

bool TBackupRun::MakeSecurityCopy(TDirCall &C)
{
    TCopyProps &p = C.Props;
    const TSecSettings &sec = Task.BakSec;
    const QString base = ExtractLastDir(p.DName);
    const QString ext = p.EName != p.DName ? p.EName.mid(p.DName.size()) : QString();
    const bool noSuffix = sec.DirMode != sdNone && sec.FileSuffix.isEmpty();
    const QString suffix = noSuffix ? QString() : QLatin1Char('.') + ExpandFileSuffix(sec.FileSuffix, p.LwTime);

    const QString secDir = SecurityDir(C, p.DDir, sec.DirMode == sdRootDate);
    if (sec.DirMode != sdNone && !Task.CreateDirLogged(secDir, true))
        return false;
    const TDateTime limit = LimitDate(Heute > 0 ? Heute : Now(), sec.AgeInWeeks);

    QString copyName;
    if (sec.MaxHist < 2) {
        if (sec.AgeInWeeks > 0)
            DeleteOldSecurityCopies(secDir, base, ext, limit);
        copyName = JoinPath(secDir, InsertSuffix(base, suffix) + ext);
    } else {
        const int digits = sec.MaxHist < 10 ? 1 : 2;
        const auto name = [&](int N, int D) {
            QString s = suffix;
            s.replace(QLatin1Char('#'), IntToStrZero(D, N));
            return JoinPath(secDir, InsertSuffix(base, s) + ext);
        };
        for (int d = sec.MaxHist; d >= 2; --d) {
            QString older = name(d - 1, digits);
            if (d <= 9) {
                older = name(d - 1, 1);
                if (!XlFileExists(older, false))
                    older = name(d - 1, 2);
            }
            if (!XlFileExists(older, false))
                continue;
            if (sec.AgeInWeeks > 0 && XlFileAge(older, false) <= limit && d - 1 >= sec.MinHist) {
                FileDelete(older);
                continue;
            }
            const QString newer = name(d, digits);
            if (FileDelete(newer))
                FileRename(p.DDir, older, newer, C.Counters.ErrorCount, C.Counters.WarningCount);
        }
        // Versions beyond the number kept, left after it was lowered.
        for (int v = sec.MaxHist + 1; v <= 99; ++v) {
            XlDeleteFile(name(v, 2), true);
            if (v <= 9)
                XlDeleteFile(name(v, 1), true);
        }
        copyName = name(1, digits);
    }

    if (!XlFileExists(p.EName, false))
        return true;
    if (!FileDelete(copyName))
        return false;
    // A second name by a link: the copy keeps its own name until the new
    // one is renamed over it. Where links are not possible it moves.
    if (XlLinkFile(p.EName, copyName) != 0
        && FileRename(p.DDir, p.EName, copyName, C.Counters.ErrorCount, C.Counters.WarningCount) != 0)
        return false;
    if (Task.CurrentLogMode() != llLong)
        return true;
    if (sec.DirMode == sdNone)
        Task.WriteToLog(llLong, FileIndent + SafeFormat(Tr("%s was renamed: \"%s\" to \"%s\""),
                                                  {Tr("File"), ExtractLastDir(p.EName), ExtractLastDir(copyName)}));
    else if (sec.DirMode == sdSubDir || sec.DirMode == sdSepDir)
        Task.WriteToLog(llLong, FileIndent + SafeFormat(Tr("File \"%s\" was moved to: \"%s\""),
                                                  {ExtractLastDir(p.EName), MakeRelativePath(C.DestBase, copyName)}));
    else
        Task.WriteToLog(llLong, FileIndent + SafeFormat(Tr("File \"%s\" was moved to: \"%s\""),
                                                  {ExtractLastDir(p.EName),
                                                   PathDelimiter + MakeRelativePath(BaseDir, copyName)}));
    return true;
}

void TBackupRun::PruneSecurityCopies(TDirCall &C, const QString &DestDir, const QString &FileName,
                                     const QString &FormExt)
{
    const TSecSettings &sec = Task.BakSec;
    // Looked for where the copies are made.
    const QString secDir = SecurityDir(C, DestDir, false);
    const TDateTime limit = LimitDate(Heute > 0 ? Heute : Now(), sec.AgeInWeeks);
    if (sec.MaxHist < 2) {
        if (XlDirectoryExists(secDir))
            DeleteOldSecurityCopies(secDir, FileName, FormExt, limit);
        return;
    }
    if (sec.MaxHist < sec.MinHist)
        return;
    const int digits = sec.MaxHist < 10 ? 1 : 2;
    for (int v = sec.MaxHist; v >= std::max(1, sec.MinHist); --v) {
        const auto name = [&](int D) {
            QString s = QLatin1Char('.') + sec.FileSuffix;
            s.replace(QLatin1Char('#'), IntToStrZero(D, v));
            return JoinPath(secDir, InsertSuffix(FileName, s) + FormExt);
        };
        QString copy = name(digits);
        if (v < 10 && !XlFileExists(copy, false))
            copy = name(1);
        if (XlFileExists(copy, false) && XlFileAge(copy, false) <= limit)
            FileDelete(copy);
    }
}

void TBackupRun::DeleteOldSecurityCopies(const QString &Dir, const QString &FileName, const QString &FormExt,
                                         TDateTime Limit)
{
    const TSecSettings &sec = Task.BakSec;
    // The suffix as the copies are named (ExpandFileSuffix); none in a
    // folder of their own without one.
    QString suffix = sec.FileSuffix;
    if (suffix.isEmpty() && sec.DirMode == sdNone)
        suffix = ProgSettings.SecCopySettings.BakSuffix;
    // Read as names, never as a mask: a "*", "?" or "[" in the file's name
    // must not take the copies of other files.
    DeleteOldFiles(Dir, QStringLiteral("*"), Limit, [&](const QString &Name) {
        return Name.endsWith(FormExt) && IsSecurityCopyName(Name.chopped(FormExt.size()), FileName, suffix);
    });
}
