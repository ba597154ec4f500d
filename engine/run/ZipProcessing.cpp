// The zip methods of the directory processor: folders and files added to the
// run's archive, or one archive per folder written to a temporary name and
// moved into place; what happens to the sources of the entries waits until
// their archive is written.
#include "engine/run/BackupRunPrivate.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/fs/PathUtils.h"
#include "core/sys/RunFolders.h"
#include "core/fs/StagingFiles.h"
#include "core/seams/ProgressSink.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/sys/WinShell.h"
#include "core/fs/XlFileUtils.h"
#include "core/transfer/ZipFiles.h"
#include "core/transfer/ZipWrite.h"

// Does nothing without an archive, so it can be called before knowing whether one exists. The
// callbacks capture this run, so the archive object must not outlive it.
void TBackupRun::SetupZipArchive()
{
    if (!ZipArchive)
        return;
    ZipArchive->SetTempDir(TempDir);
    ZipArchive->SetEncryptNames(Task.cbEncNames);
    ZipArchive->SetPriority(CopyPriority);
    ZipArchive->SetOnProgress(
        [this](TFileAction Action, qint64 Count, bool SpeedLimit) { CopyProgress(Action, Count, SpeedLimit); });
    ZipArchive->SetOnVerifyProgress(
        [this](TFileAction Action, qint64 Count, bool SpeedLimit) { CopyProgress(Action, Count, SpeedLimit); });
    // A timeout is not reported while FPauseApplied is set, so time spent in a pause does not
    // abort the archive.
    ZipArchive->SetOnTimeout([this] { return !FPauseApplied && CopyTimedOut(); });
}

// True only when the EncChg option is on, the archive's information could be read, and its
// encrypted state differs from whether this run has an Encryption object. An archive that cannot
// be read counts as unchanged.
bool TBackupRun::ZipEncryptionChanged(const QString &FileName) const
{
    if (!Task.EncChg)
        return false;
    TGzFileInfo info;
    return GetZipFileInfo(FileName, info) == 0 && info.Encrypted != (Encryption != nullptr);
}

// Evaluated once when the archive is created and again when it is finished. Both calls must give
// the same path, so StagingTag, DestDir and ActZipName may not change in between.
QString TBackupRun::FolderZipTempName(const TDirCall &C) const
{
    // For a server it is written in the private temporary folder.
    if (Task.BuFtp)
        return ArchiveStagingName(GetRunTempDir() + QStringLiteral("VxTemp.zip"), StagingTag);
    return ArchiveStagingName(JoinPath(ExcludeTrailingDelimiter(C.DestDir), Task.ActZipName), StagingTag);
}

// For log and prompt texts, not for file access: SubDir "docs" with ActZipName "a.zip" gives
// "docs/a.zip", and an empty SubDir gives just "a.zip".
QString TBackupRun::FolderZipShownName(const TDirCall &C) const
{
    return (C.SubDir.isEmpty() ? QString() : IncludeTrailingDelimiter(C.SubDir)) + Task.ActZipName;
}

// On false, the error is already logged or counted in ErrorCount, and the caller must not count it
// again. Leftover temporary files are swept before the new one is made.
bool TBackupRun::CreateFolderZip(TDirCall &C)
{
    if (Task.BuFtp) {
        RemoveOrphanedStaging(ExcludeTrailingDelimiter(GetRunTempDir()));
    } else if (!Task.CreateDirLogged(ExcludeTrailingDelimiter(C.DestDir), true)) {
        ++C.Counters.ErrorCount;
        return false;
    } else {
        RemoveOrphanedStaging(ExcludeTrailingDelimiter(C.DestDir));
    }
    Task.WriteToLog(llLong, QStringLiteral("   => ") + Tr("Write to zip archive: ") + FolderZipShownName(C));
    try {
        ZipArchive = std::make_unique<TZipWrite>(FolderZipTempName(C), C.SourceDir, Task.MaxZipSize, ActPwd,
                                                 GetCryptKeyMode(), BufferSize());
    } catch (const EZipError &e) {
        // Files that cannot be stored are an error of the run.
        ++C.Counters.ErrorCount;
        Task.WriteErrorToLog(BackupGroup, e.Message(), e.SysErrorMsg(), QString());
        return false;
    }
    SetupZipArchive();
    // The pending actions and counts describe one archive at a time, so they start empty here.
    // Anything left over would be applied to, or subtracted for, the wrong archive.
    FZipActions.clear();
    FZipPendingCount = 0;
    FZipPendingBytes = 0;
    return true;
}

void TBackupRun::DiscardFolderZip(TDirCounters &Counters)
{
    // The counts are corrected before the check for an archive, so entries already counted as
    // copied are taken back even when no archive object exists.
    DropZipEntries(Counters);
    if (!ZipArchive)
        return;
    try {
        ZipArchive->DeleteZipFile();
    } catch (const Exception &) {
        // The temporary file goes with the archive object in any case.
    }
    ZipArchive.reset();
    FZipActions.clear();
}

// Returns 1 when the run must stop and 0 to go on, also after a failed file. The source itself is
// not touched here: clearing its archive bit or deleting it waits in FZipActions until the archive
// is complete.
int TBackupRun::ProcessZipFile(TDirCall &C, const TSearchRec &F, const TFileInfo &Info, const QString &DestName,
                               const QString &SourcePath, bool Compress)
{
    ++C.Counters.ProcessedCount;
    C.Counters.ProcessedBytes += Info.Size;
    TCopyProps &p = C.Props;
    // The properties are shared by all files of the call, so they are reset first. Otherwise an
    // error text or stamp of the previous file could be reported for this one.
    p = TCopyProps();
    p.SName = SourcePath;
    // RName is the path the data is read from, which differs from SourcePath when ReplSourceDrv
    // stands in for the source drive. Logs and the archive bit keep using SourcePath.
    p.RName = ReplSourceDrv.isEmpty() ? SourcePath : MapSourceDrive(SourcePath, ReplSourceDrv);
    p.DName = DestName;
    p.DDir = C.DestDir;
    p.SInfo = Info;
    p.Compress = Compress;
    p.SStamp = StampForArchiveBit(SourcePath);
    Sink()->UpdatePrompt(ssFile, QString(), SourcePath, Info.Size);
    // A simulated file is counted as copied directly, without becoming pending, because no archive
    // outcome can take it back.
    if (Simulating()) {
        Task.WriteToLog(llShort, FileIndent + Tr("Would be added to zip archive: ") + DestName);
        ++C.Counters.CopiedCount;
        C.Counters.CopiedBytes += Info.Size;
        return 0;
    }
    Sink()->SetAction(acZipCopy);
    Task.WriteToLog(llVerbose, FileIndent + Tr("Add to zip archive: ") + DestName);
    int result;
    if (!ZipArchive) {
        // Without an archive the file gets an ordinary error code, so it passes through
        // ReportFileResult like any other failure.
        result = esError | eoZip | errCreate;
    } else {
        FWatchdogStart = TickCount();
        StartWatchdog();
        try {
            ZipArchive->AddFileFrom(p.RName, SourcePath, F.FindData, p.CRatio, Compress);
            // Reached only if AddFileFrom did not raise, so ZipCount counts stored entries.
            // FinishFolderZip relies on that to recognize an empty archive.
            result = frDone;
            ++C.ZipCount;
            // The entry holds the data as read; a file written meanwhile is
            // told.
            TArchiveStamp after;
            GetTimestampsFromFindData(F.FindData, p.Timestamps);
            if (GetArchiveStamp(p.RName, after) == 0)
                NoteChangedSource(p, after);
        } catch (const EZipError &e) {
            p.ErrMsg = e.SysErrorMsg();
            const int code = e.ZipError();
            Task.WriteErrorToLog(llVerbose, BackupGroup,
                                 FormatFileError(code, MakeRelativePath(C.SourceBase, SourcePath), QString()), p.ErrMsg,
                                 QString());
            // The code also carries severity and operation bits, so the error number is masked out
            // before comparing. A full disk becomes frVolumeFull; other errors keep their whole
            // code.
            result = (code & emNumber) == errDiskFull ? frVolumeFull : code;
        }
        StopWatchdog();
    }
    const int r = ReportFileResult(result, C);
    UpdateTotalProgress(C.Counters);
    return r == rrStop ? 1 : 0;
}

// Closes the folder's archive in a fixed order: write the directory, verify, release the writer,
// then upload or move into place, and only after that handle the sources. A failure before the
// last step leaves the sources untouched.
void TBackupRun::FinishFolderZip(TDirCall &C)
{
    if (!ZipArchive)
        return;
    const QString shown = FolderZipShownName(C);
    const QString temp = FolderZipTempName(C);
    // An archive without entries is dropped for subfolders, but kept for the top folder.
    if (C.ZipCount == 0 && !C.IsTop) {
        DiscardFolderZip(C.Counters);
        Task.WriteToLog(llLong, QStringLiteral("   => ") + Tr("Delete empty zip archive: ") + shown);
        return;
    }
    int error = 0;
    QString errText;
    StartWatchdog();
    try {
        ZipArchive->WriteDirectory();
        // An archive for a server is compared part by part once uploaded.
        if (Task.cbVerify && !Task.BuFtp) {
            Sink()->UpdatePrompt(ssZip, QString(), shown, 0);
            Sink()->SetAction(acZipVerify);
            ZipArchive->Verify();
            Task.WriteToLog(llLong, FileIndent + SafeFormat(Tr("Zip archive \"%s\" was verified"), {shown}));
        }
    } catch (const EZipError &e) {
        // An exception may carry the code 0, which would read as success below, so a general zip
        // error replaces it.
        error = e.ZipError() != 0 ? e.ZipError() : esError | eoZip;
        errText = e.SysErrorMsg();
        Task.WriteErrorToLog(BackupGroup, e.Message(), e.SysErrorMsg(), QString());
    }
    StopWatchdog();
    if (error != 0) {
        // This also covers a failed verification: a fully written archive that does not verify is
        // discarded, and its entries no longer count as copied.
        DiscardFolderZip(C.Counters);
        Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Zip archive \"%s\" was not created!"), {shown}), errText,
                             QString());
        // Its files are not backed up.
        ++C.Counters.ErrorCount;
        C.KeptArchive = true;
        return;
    }
    // The writer is released before the file is uploaded or renamed; from here on the archive is
    // handled by its path alone.
    ZipArchive.reset();
    if (Task.BuFtp) {
        UploadFolderZip(C, temp);
        return;
    }
    const QString target = JoinPath(ExcludeTrailingDelimiter(C.DestDir), Task.ActZipName);
    const TZipReplaceResult replaced = ReplaceZipFile(temp, target, ProgSettings.OtherSettings.MaxWaitTime);
    // Deleting the old archive and moving the new one are reported separately, so one replacement
    // can add two errors.
    if (replaced.DeleteError != 0) {
        Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Error deleting file: \"%s\""), {target}),
                             replaced.DeleteError);
        ++C.Counters.ErrorCount;
    }
    if (replaced.MoveError != 0) {
        Task.WriteErrorToLog(BackupGroup,
                             SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), {Tr("File"), temp, target}),
                             replaced.MoveError);
        ++C.Counters.ErrorCount;
    }
    // The archive keeps its temporary name when it could not be moved: its
    // entries are stored all the same.
    FZipPendingCount = 0;
    FZipPendingBytes = 0;
    ApplyZipActions(C.Counters, FZipActions, C.KeptArchive);
}

void TBackupRun::UploadFolderZip(TDirCall &C, const QString &Temp)
{
    Sink()->UpdatePrompt(ssTempZip, QString(), QString(), 0);
    std::int64_t size = 0;
    int segments = 1;
    // A folder no listing gives back: its archive could never be restored.
    const bool unlistable = IsUnlistableFtpDest(C, Task.ActZipName);
    if (unlistable) {
        Task.WriteErrorToLog(BackupGroup,
                             SafeFormat(Tr("Invalid character in file name \"%s\""), {FolderZipShownName(C)}));
        DeleteZipSegments(Temp, -1);
    }
    // An unlistable folder skips the upload and gets a made-up error code, so it shares the
    // failure branch below and ErrorCount rises once.
    const int result = unlistable ? esError | errFtpWrite
                                  : UploadZipSegments(Temp, ExcludeTrailingDelimiter(C.DestDir), true, size, segments,
                                                      Task.ActZipName);
    if (result != 0) {
        Task.WriteToLog(llShort, QStringLiteral("  *** ") + Tr("Error writing to FTP server: ") + Task.ActZipName
                                     + ZipUploadInfo(segments, size));
        ++C.Counters.ErrorCount;
        // Its files are not backed up.
        DropZipEntries(C.Counters);
        FZipActions.clear();
        C.KeptArchive = true;
        return;
    }
    Task.WriteToLog(llLong, QStringLiteral("   => ")
                                + SafeFormat(Tr("Zip archive \"%s\" was copied to FTP server"), {Task.ActZipName})
                                + (Task.cbVerify ? Tr(" and verified") : QString()) + ZipUploadInfo(segments, size));
    // The entries are final now. Clearing the pending counts first keeps a later DropZipEntries
    // from subtracting them.
    FZipPendingCount = 0;
    FZipPendingBytes = 0;
    ApplyZipActions(C.Counters, FZipActions, C.KeptArchive);
}

// Call only once the archive is stored. Actions run in list order, so a folder must come after its
// files: the archive bits that stayed set and the files still present decide what happens to it.
void TBackupRun::ApplyZipActions(TDirCounters &Counters, QList<TZipAction> &Actions, bool &KeptArchive)
{
    QSet<QString> kept; // folders with a file whose archive bit stayed
    for (const TZipAction &a : std::as_const(Actions)) {
        if (a.Folder) {
            // The folder keeps its archive bit when a file directly in it kept one. Only the
            // immediate parent is recorded, so folders further up are not held back by that file.
            if (a.ClearArchive && !kept.contains(a.Path))
                ClearArchiveBit(a.Path, Counters);
            // A folder that cannot be removed, for instance because it still holds files, is
            // passed over without a log line or an error.
            if (a.DeleteSource && XlRemoveDir(a.Path) == 0)
                Task.WriteToLog(llVerbose, FileIndent
                                       + SafeFormat(Tr("Empty directory was deleted: \"%s\""),
                                                    {IncludeTrailingDelimiter(a.Path)}));
            continue;
        }
        // When no clearing was asked for, WasClear serves as the neutral result, so the file does
        // not mark its folder or set KeptArchive.
        const TArchiveClear clear =
            a.ClearArchive ? ClearArchiveBit(a.Path, a.Stamp, Counters) : TArchiveClear::WasClear;
        if (clear == TArchiveClear::Kept || clear == TArchiveClear::Failed) {
            kept.insert(GetParentDir(a.Path));
            KeptArchive = true;
        }
        if (a.DeleteSource) {
            const HRESULT rc = ShellDeleteFile(0, a.Path, true, true);
            if (rc == S_OK) {
                Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("File was moved to Recycle Bin: \"%s\""), {a.Path}));
            } else {
                Task.WriteErrorToLog(BackupGroup, Tr("Could not delete source file: ") + a.Path, int(rc));
                ++Counters.ErrorCount;
            }
        }
    }
    Actions.clear();
}

// Settles the entries once the outcome of their archive is known. With Written false the counts
// are taken back and the actions forgotten, so no source is changed.
void TBackupRun::CommitZipEntries(bool Written, TDirCounters &Counters)
{
    bool kept = false;
    if (Written) {
        FZipPendingCount = 0;
        FZipPendingBytes = 0;
        ApplyZipActions(Counters, FZipActions, kept);
    } else {
        DropZipEntries(Counters);
    }
    FZipActions.clear();
}

// Counts an entry as copied at once but remembers it as pending. With 10 files copied, three
// entries give 13 copied and 3 pending; if the archive then fails, DropZipEntries returns to 10.
void TBackupRun::CountZipEntry(TDirCounters &Counters, std::int64_t Size)
{
    ++Counters.CopiedCount;
    Counters.CopiedBytes += Size;
    ++FZipPendingCount;
    FZipPendingBytes += Size;
}

void TBackupRun::DropZipEntries(TDirCounters &Counters)
{
    // The count decides, not the bytes, since entries may all be empty files. After the first call
    // nothing is pending, so a repeated call changes nothing.
    if (FZipPendingCount == 0)
        return;
    Counters.CopiedCount -= FZipPendingCount;
    Counters.CopiedBytes -= FZipPendingBytes;
    FZipPendingCount = 0;
    FZipPendingBytes = 0;
    SetStatusLine(Counters);
}
