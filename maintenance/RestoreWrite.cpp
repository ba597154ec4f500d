// The write phase of a restore: every selected file written under a
// staging name beside its target and renamed into place when complete, the
// folders with their attributes and times, and the links last.
#include "maintenance/RestoreRun.h"

#include "core/transfer/AesLib.h"
#include "core/transfer/CopyForms.h"
#include "core/text/AnsiStrings.h"
#include "core/transfer/DecryptThread.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/fs/FullVolume.h"
#include "core/fs/WinDevUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/NewFileMode.h"
#include "core/transfer/GZipThread.h"
#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/seams/ProgressSink.h"
#include "core/seams/SecretPrompt.h"
#include "core/fs/StagingFiles.h"
#include "core/text/StringUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/transfer/ZipRead.h"
#include "core/transfer/ZipReadAhead.h"
#include "core/transfer/ZipThreads.h"
#include "maintenance/KeptAsStored.h"
#include "maintenance/WorkerWait.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr int DefaultRestoreBufferSize = 4194304;
// Bytes of a link description read at most.
constexpr int MaxLinkDescriptionSize = 64 * 1024;
const QString RestoreGroup = QStringLiteral("R");
const QString FileIndent = QStringLiteral("      ");
// Threads of the pool of small plain files, and files given to it ahead of
// the one reported (per thread): enough to keep them busy while the run's
// thread reports, few enough that a cancel ends soon.
constexpr int PoolThreads = 4;
constexpr int PoolWindowPerThread = 8;
constexpr int PoolWaitMs = 10;

int BufferSize()
{
    const int setting = ProgSettings.CopySettings.BufferSize;
    return setting > 0 ? setting : DefaultRestoreBufferSize;
}

int LastError(const QString &Path)
{
    return int(ErrnoToSystemError(errno, Path));
}

// Owner and user extended attributes of the file a restored file replaces
// (writing over it in place would have kept them), and its mode as far as
// Decided, the restored file's own, allows it: 0 or the error.
int TakeOverOldFile(const QString &Old, const QString &Staging, const struct stat &OldStat, mode_t Decided)
{
    const QByteArray staging = NameToBytes(Staging);
    // Another owner can only be kept by a privileged run.
    if (::lchown(staging.constData(), OldStat.st_uid, OldStat.st_gid) != 0 && errno != EPERM)
        return LastError(Staging);
    if (::chmod(staging.constData(), ReplacingFileMode(OldStat.st_mode, Decided)) != 0)
        return LastError(Staging);
    const int e = CopyAltStreams(Old, Staging);
    return e == int(ERROR_NOT_SUPPORTED) ? 0 : e;
}

} // namespace

int TRestoreRun::BeginWrite(const TFileTransferList &List)
{
    FDecryption.reset();
    FStagingTag = NewStagingTag();
    // Once per run, before any worker starts.
    FUmask = ReadProcessFileUmask();
    // A new file gets all it needs through its handle (mode, read-only bit,
    // times) unless the task copies more by name or resets the archive bit
    // after the rename.
    FZipUnnamedOff = false;
    FUnnamedFiles = !Task.CopyPermissions && !Task.CopySummary && !Task.CopyAltStreams && !Task.ResetArchive;
    FTexts = std::make_unique<TWriteTexts>(TWriteTexts{
        Tr("was restored"), Tr("was skipped"), Tr(" - Error on restore!"), Tr("Restored: "), Tr("Skipped: "),
        Tr("Restoring"), Tr(" to "), Tr("No files restored"), Tr("1 file restored"), Tr("%u files restored"),
        Tr("1 error"), Tr("%u errors"), Tr("1 warning"), Tr("%u warnings"), Tr("Restore files"),
        RemoveExtension(ExtractLastDir(Task.RJobName))});
    int total = 0;
    for (int i = 0; i < List.Count(); ++i)
        if (List.GetFileType(i) == ftFile && List.GetSelected(i))
            ++total;
    return total;
}

void TRestoreRun::WriteFiles(TFileTransferList &List)
{
    // A walk writes what it has scanned so far, then scans on (nothing is
    // pending without one).
    const bool walking = !FPendingDirs.empty() || (FZipWalk.Zip && !FZipWalk.Done);
    const int total = BeginWrite(List) + (walking ? CountPendingFiles() : 0);
    FZip.reset();
    FAheadKeyBase = 0;
    StartZipReadAhead(List);
    // Made at the first file it takes: a zip layout never needs it.
    FPoolAllowed = total > 1;
    // Folders opened up for the run's files get their bits back, however
    // the phase ends (after the pool's files, declared below).
    const auto putBack = qScopeGuard([this] { FFolders.PutBackModes(); });
    // However the phase ends, the pool's files end before the list goes.
    const auto endPool = qScopeGuard([this] {
        FPool.reset();
        FPoolAllowed = false;
        FPooled.clear();
        FPoolBuffers.clear();
        FPoolDir.clear();
        FPoolFolder = {};
        FPoolEntryFolders = nullptr;
        FPoolSource.reset();
        FWalkWriting = false;
    });
    // Files a password may show copies come last, when the files that
    // need one have had it asked for.
    std::vector<int> provable;
    WriteEntries(List, 0, total, provable);
    FWalkWriting = walking;
    // Folders, links, errors and the files held back stay for the end; the
    // other files of a walk go once told.
    int held = 0;
    while (walking && !Stopped()) {
        TakePooled(true, total);
        auto next = provable.begin();
        while (next != provable.end() && *next < held)
            ++next;
        // The entries read ahead keep their keys; the next one to follow
        // moves with the list.
        const int count = List.Count();
        const int aheadFrom = FAheadPos;
        int aheadPos = std::min(aheadFrom, held);
        List.DropFrom(held, [&](int Old, int New) {
            bool keep = List.GetFileType(Old) != ftFile;
            if (next != provable.end() && *next == Old) {
                *next++ = New;
                keep = true;
            }
            if (keep && Old < aheadFrom)
                aheadPos = New + 1;
            return keep;
        });
        FAheadPos = aheadFrom >= count ? List.Count() : aheadPos;
        FAheadKeyBase += count - List.Count();
        // Their indexes and folders are gone with them.
        FTargets.Reset(List);
        FPoolEntryFolders = nullptr;
        held = List.Count();
        if (!ScanNextPiece(List))
            break;
        for (int i = held; i < List.Count(); ++i)
            List.SetSelected(i, true);
        WriteEntries(List, held, total, provable);
    }
    // Files given to the pool before a cancel end whole and are reported.
    TakePooled(true, total);
    FPendingDirs.clear();
    for (const int i : provable) {
        if (Stopped())
            break;
        FWriteIndex = i;
        WriteFileEntry(List.GetFileTransferInfo(i), total);
    }
    FReadAhead.reset();
    FZip.reset();
    FZipWalk = {};
    if (Stopped())
        return;
    FolderPass(List);
    MakeLinks(List);
    FolderModes(List);
}

bool TRestoreRun::ScanNextPiece(TFileTransferList &List)
{
    return FZipWalk.Zip ? ScanNextZipPiece(List) : ScanNextBackupDir(List);
}

void TRestoreRun::WriteEntries(TFileTransferList &List, int From, int Total, std::vector<int> &Provable)
{
    // Before From a walk holds no file but those held back.
    int files = From > 0 ? int(Provable.size()) : 0;
    for (int i = From; i < List.Count(); ++i)
        files += List.GetFileType(i) == ftFile ? 1 : 0;
    Counters.MostHeld = std::max(Counters.MostHeld, files);
    for (int i = From; i < List.Count() && !Stopped(); ++i) {
        TFileTransferInfo &e = List.GetFileTransferInfo(i);
        FWriteIndex = i;
        if (!e.IsSelected && e.FType != ftZipName)
            continue;
        if (e.FType == ftFile && e.ProvableCopy && FCryptPwd.isEmpty()) {
            Provable.push_back(i);
            continue;
        }
        if (e.FType == ftFile && PoolTakes(e)) {
            WritePooled(e, Total);
            continue;
        }
        // Whatever is not the pool's comes after the pool's files.
        TakePooled(true, Total);
        if (e.FType == ftZipName) {
            OpenRunZip(e, i);
            continue;
        }
        if (e.FType == ftDir || (e.FType == ftEmpty && Task.EmptyDirs)) {
            MakeTargetFolder(e);
        } else if (e.FType == ftFile) {
            WriteFileEntry(e, Total);
        }
    }
}

void TRestoreRun::NoteWritten(const QString &Path)
{
    // Only links and a synchronisation ask; without them the set would grow
    // by every file for nothing.
    if (FLinksAllowed || FSyncFollows)
        FWritten.insert(Path);
}

void TRestoreRun::NoteMadeFolders(const QStringList &Made)
{
    for (const QString &m : Made) {
        NoteWritten(m);
        FMadeFolders.insert(ExcludeTrailingDelimiter(m));
    }
}

bool TRestoreRun::OpenTargetFolder(const QString &Dir, bool Create, TTargetFolder &Out, QString *Why)
{
    QString blocked;
    QStringList made;
    const int e = FFolders.Open(Dir, Create, Out, blocked, &made);
    NoteMadeFolders(made);
    if (e == 0)
        return true;
    if (StopAtFullVolume(Dir, esError | errCreate, e) != 0)
        return false;
    const QString line =
        !blocked.isEmpty()
            ? SafeFormat(Tr("The target path meets a link or a file, nothing is written through it: \"%s\""), {blocked})
            : SafeFormat(Tr("Could not create directory: \"%s\""), {ExcludeTrailingDelimiter(Dir)});
    const QString detail =
        !blocked.isEmpty() ? ExcludeTrailingDelimiter(Dir) : FormatSystemError(ErrnoToSystemError(e, Dir));
    // Said once per folder; each of its files names the folder's line again.
    if (!FUnopenedFolders.contains(Dir)) {
        FUnopenedFolders.insert(Dir);
        LogError(RestoreGroup, line, detail);
    }
    if (Why)
        *Why = line + QStringLiteral(" (") + detail + QLatin1Char(')');
    return false;
}

bool TRestoreRun::MakeTargetFolder(const TFileTransferInfo &Entry)
{
    TTargetFolder folder;
    if (OpenTargetFolder(Entry.FDest(), true, folder))
        return true;
    ++Counters.Errors;
    return false;
}

void TRestoreRun::WriteFileEntry(TFileTransferInfo &Entry, int Total)
{
    QString prompt = Tr("To restore encrypted file:\r\n%s\r\nrequires a password!");
    // Only a copy taken for an encrypted file: a file of the user named ".enc" has its name.
    if (Task.NoDecrypt && Entry.Encrypted && !Entry.Compressed
        && Entry.FSource().endsWith(QStringLiteral(".enc"), Qt::CaseInsensitive)) {
        Entry.Encrypted = false;
        Entry.SetDest(Entry.FDest() + QStringLiteral(".enc"));
    }
    int state = 0, code = 0;
    QString errMsg, staging, stagingLeaf;
    std::optional<mode_t> sourceMode;
    TTargetFolder folder; // the file's folder: every step goes through it
    bool named = false;   // made without a name and linked under its own
    bool again = true;
    while (again) {
        if (Entry.Encrypted && FCryptPwd.isEmpty()) {
            TModalResult answer = mrOk;
            int encMode = 0;
            if (!Task.DefPwd.isEmpty())
                FCryptPwd = Task.DefPwd;
            else
                answer = InputPasswordAnsiEx(QPoint(-1, -1), Tr("Restore files from backup"),
                                             SafeFormat(prompt, {ShortenPath(Entry.FSource(), 50)}), true,
                                             false, FCryptPwd, encMode);
            if (answer == mrCancel) {
                Sink()->RunControl().Cancel();
                again = false;
            } else if (answer == mrOk) {
                if (Entry.FromZip) {
                    if (FZip)
                        FZip->InitEncryption(FCryptPwd, FKeyMode);
                } else if (FCryptPwd.isEmpty()) {
                    // No password: the backup file is written as it is.
                    FDecryption.reset();
                    if (Entry.Compressed) {
                        Entry.SetDest(Entry.FDest() + (Entry.ZipCompressed ? QStringLiteral(".zip") : QStringLiteral(".gze")));
                        Entry.Compressed = Entry.ZipCompressed = false;
                    } else {
                        Entry.SetDest(Entry.FDest() + QStringLiteral(".enc"));
                    }
                    Entry.Encrypted = false;
                } else {
                    FDecryption = std::make_shared<TEncryption>(FCryptPwd, GetKeyModeFromPassword(AnsiToString(FCryptPwd)),
                                                                BufferSize());
                }
            } else {
                again = false;
            }
            if (!again) {
                state = 1; // skipped, or the run was cancelled
                break;
            }
        }
        // A file told by its bytes on a server gets the fixed password at
        // hand: an ".enc" file without its signature may be a copy.
        if (Task.RsFtp && !Entry.Encrypted && FCryptPwd.isEmpty() && !Task.DefPwd.isEmpty()
            && TellsFormByContent(FtpNameOf(Entry.FSource())))
            FCryptPwd = Task.DefPwd;
        if ((Entry.Encrypted || Task.RsFtp) && !Entry.FromZip && !FCryptPwd.isEmpty() && !FDecryption)
            FDecryption = std::make_shared<TEncryption>(FCryptPwd, GetKeyModeFromPassword(AnsiToString(FCryptPwd)),
                                                        BufferSize());
        if (Entry.ProvableCopy && !Task.RsFtp) {
            if (const QString damage = DamageByPassword(Entry); !damage.isEmpty()) {
                errMsg = DamagedCopyText(Entry.FSource(), damage);
                code = esError | errCorrupt;
                break;
            }
        }
        Sink()->UpdatePrompt(ssFile, QString(), Entry.FSource(), Entry.USize);
        const bool verbose = Log.WillLog(llVerbose);
        // A server's file tells its form by its bytes: what is done with it
        // is told once the download has read them.
        if (verbose && !Task.RsFtp)
            Log.WriteToLog(llVerbose, VerboseActionLine(Entry));
        const QString dir = GetParentDir(Entry.FDest());
        if (!folder.Handle && !OpenTargetFolder(dir, true, folder, &errMsg)) {
            // A file of its own that failed, named; the full volume is named once.
            ++Counters.Failed;
            ++Counters.Errors;
            if (!FVolumeFull)
                Log.WriteErrorToLog(RestoreGroup, RestoreErrorLine(Entry, esError | errCreateDir), errMsg, QString());
            Sink()->UpdatePrompt(ssFile, FTexts->ErrorOnRestore, Entry.FSource(), 0);
            return;
        }
        if (verbose)
            Log.WriteToLog(llVerbose, VerboseTargetLine(Entry, folder));
        ClearStagingLeftovers(dir, folder);
        // Every step of the file goes through the folder opened above.
        stagingLeaf = ExtractLastDir(CopyStagingName(Entry.FDest(), FStagingTag));
        staging = folder.PathOf(stagingLeaf);
        // A new entry of an archive is made without a name where it can be.
        code = Entry.FromZip && FUnnamedFiles
                 ? ExtractZipEntryUnnamed(Entry, folder, stagingLeaf, named, errMsg, sourceMode)
                 : -1;
        const bool viaStaging = code == -1;
        int stagingFd = -1;
        if (viaStaging)
            code = CreateStaging(folder, stagingLeaf, errMsg, stagingFd);
        // The worker writes into the staging file made above: never opened
        // again by its name.
        std::unique_ptr<THandleStream> created;
        if (viaStaging && code == 0 && !Entry.FromZip)
            created = std::make_unique<TWriteFileStream>(stagingFd, staging);
        if (viaStaging && code == 0)
            code = Entry.FromZip ? ExtractZipEntry(Entry, staging, stagingFd, errMsg, sourceMode)
                 : Task.RsFtp    ? RunFtpThread(Entry, folder, stagingLeaf, std::move(created), errMsg)
                                 : RunWorker(Entry, staging, folder, std::move(created), errMsg, sourceMode);
        // A server tells the mode of what it holds in its listing.
        if (Task.RsFtp)
            sourceMode = Entry.ListedMode();
        if (Task.RsFtp && verbose && code != StateHeldBack && code != 1 && !((code & emNumber) == errDecrypt && !Entry.Encrypted))
            Log.WriteToLog(llVerbose, VerboseActionLine(Entry));
        if ((code & emNumber) == errDecrypt && !Entry.Encrypted && Task.RsFtp) {
            // A name on a server does not always tell an encrypted file (a
            // single-file zip, an old ".gz"): it is asked for as one.
            Entry.Encrypted = true;
            ::unlink(NameToBytes(staging).constData());
        } else if ((code & emNumber) == errDecrypt) {
            FCryptPwd.clear();
            prompt = Tr("The password entered for\r\n%s\r\nis invalid! Please try again!");
            again = Task.DefPwd.isEmpty();
            if (again)
                ::unlink(NameToBytes(staging).constData());
        } else {
            again = false;
        }
    }
    if (code > 0)
        state = code;
    if (!named)
        state = CompleteFile(Entry, folder, stagingLeaf, state, errMsg, sourceMode);
    ReportFile(Entry, state, errMsg, Total);
}

QString TRestoreRun::RestoreErrorLine(const TFileTransferInfo &Entry, int State) const
{
    return FormatFileError(State & 0xFFF, QString(), QString()) + QStringLiteral(": ") + FTexts->Restoring
         + QLatin1Char(' ') + Entry.FSource() + FTexts->To + Entry.FDest();
}

QString TRestoreRun::VerboseActionLine(const TFileTransferInfo &Entry) const
{
    return FileIndent + SafeFormat(GetCopyActionText(true, Entry.Compressed, Entry.Encrypted),
                                   {Entry.FSource(), SizeToStr(Entry.USize), Entry.FDest()});
}

QString TRestoreRun::VerboseTargetLine(const TFileTransferInfo &Entry, const TTargetFolder &Folder) const
{
    // What the file replaces: read for this line alone.
    TWin32FileAttributeData old;
    const bool exists = GetFileAttributeData(Folder.PathOf(ExtractLastDir(Entry.FDest())), old, false) == 0;
    return QStringLiteral("         ") + FileAttrToStr(std::uint32_t(Entry.FAttr)) + QLatin1Char(' ')
         + TimeStampToStr(UtcToLocalDateTime(Entry.FTimeStamp)) + QStringLiteral(" -> ")
         + (exists ? FileAttrToStr(old.dwFileAttributes) + QLatin1Char(' ')
                         + TimeStampToStr(FileTimeToLocalDateTime(old.ftLastWriteTime))
                   : Tr("not present"));
}

void TRestoreRun::ClearStagingLeftovers(const QString &Dir, const TTargetFolder &Folder)
{
    if (FStagingChecked.contains(Dir))
        return;
    // The target folder is the user's: only leftovers of files this run
    // restores go, never a file that merely looks like one.
    // A server folder scanned in pieces tells the targets of all of them.
    const TListedTargets *listed = !FFtpLarge.empty() && FFtpLarge.front()->TargetDir == IncludeTrailingDelimiter(Dir)
                                     ? FFtpLarge.front()->Targets.get()
                                     : nullptr;
    const auto isTarget = [this, &Dir, listed](const QString &Name) {
        return FTargets.Contains(JoinPath(Dir, Name)) || (listed && listed->Find(Name) >= 0);
    };
    RemoveOrphanedStagingFiles(Folder.PathOf(QStringLiteral(".")), [&isTarget](const QString &Path) {
        const QString name = ExtractLastDir(Path);
        const QString staged = CopyStagingFinalName(name);
        return isTarget(name) || staged.isEmpty() || !isTarget(staged);
    });
    FStagingChecked.insert(Dir);
}

int TRestoreRun::CompleteFile(const TFileTransferInfo &Entry, const TTargetFolder &Folder, const QString &StagingLeaf,
                              int State, QString &ErrMsg, std::optional<mode_t> SourceMode) const
{
    // Whatever did not end in place leaves no staging file behind.
    bool placed = false;
    if (State == 0 || (State & emSeverity) == esWarning) {
        const int e = PutInPlace(Entry, Folder, StagingLeaf, SourceMode);
        placed = e == 0;
        if (e != 0) {
            State = esError | errRenameTemp;
            ErrMsg = FormatSystemError(std::uint32_t(e));
        } else if (Task.ResetArchive) {
            // Marked after the rename: taking over the old file's mode, owner
            // and attributes and the rename itself change the status time the
            // worker's mark was made for.
            if (const int a = ChangeFileAttr(Folder.PathOf(ExtractLastDir(Entry.FDest())), faArchive, true, false);
                a != 0 && State == 0) {
                State = esWarning | errAttributes;
                ErrMsg = FormatSystemError(std::uint32_t(a));
            }
        }
    }
    if (!placed && !StagingLeaf.isEmpty())
        ::unlinkat(Folder.Handle->Fd(), NameToBytes(StagingLeaf).constData(), 0);
    return State;
}

void TRestoreRun::ReportFile(TFileTransferInfo &Entry, int State, const QString &ErrMsg, int Total)
{
    if (State == StateHeldBack)
        return; // written in the second pass
    const TWriteTexts &t = *FTexts;
    QString hint;
    if (State == 0) {
        ++Counters.Restored;
        hint = t.WasRestored;
        NoteWritten(Entry.FDest());
        if (Log.WillLog(llLong))
            Log.WriteToLog(llLong, FileIndent + t.Restored + Entry.FDest());
    } else if (State == 1) {
        hint = t.WasSkipped;
        if (!Stopped())
            Log.WriteToLog(llLong, FileIndent + t.Skipped + Entry.FDest());
    } else if ((State & emNumber) == errUserBreak) {
        return;
    } else if (const int full = (State & emSeverity) != esWarning ? StopAtFullVolume(Entry.FDest(), State, 0) : 0) {
        if (full == 1) {
            ++Counters.Failed;
            ++Counters.Errors;
        }
        return;
    } else {
        if ((State & emSeverity) == esWarning) {
            ++Counters.Restored;
            ++Counters.Warnings;
            NoteWritten(Entry.FDest());
        } else {
            ++Counters.Failed;
            ++Counters.Errors;
            hint = t.ErrorOnRestore;
        }
        Log.WriteErrorToLog(RestoreGroup, RestoreErrorLine(Entry, State), ErrMsg, QString());
    }
    if (Stopped())
        return;
    Sink()->UpdatePrompt(ssFile, hint, Entry.FSource(), 0);
    QString line = FormatCount(t.NoFilesRestored, t.OneFileRestored, t.FilesRestored, Counters.Restored, true);
    if (Counters.Errors > 0)
        line += QStringLiteral(" - ") + FormatCount(QString(), t.OneError, t.Errors, Counters.Errors, true);
    else if (Counters.Warnings > 0)
        line += QStringLiteral(" - ") + FormatCount(QString(), t.OneWarning, t.Warnings, Counters.Warnings, true);
    Sink()->WriteStatus(1, line);
    const int percent = Total > 0 ? qMin(100, qRound(100.0 / Total * (Counters.Restored + Counters.Failed))) : 100;
    Sink()->SetTotalProgress(percent);
    if (Seams.SetProgressInfo)
        Seams.SetProgressInfo(t.RestoreFiles, t.JobName, percent);
    FEvents.Serve();
}

int TRestoreRun::StopAtFullVolume(const QString &Path, int State, int Errno)
{
    // The volume is asked where the path is (the nearest folder there is).
    QString dir = GetParentDir(Path);
    while (!DirectoryExists(dir) && GetParentDir(dir) != dir)
        dir = GetParentDir(dir);
    int code = 0;
    const bool noRoom = GetDiskFree(dir, code) == 0 && code == 0;
    const bool full = (State & emNumber) == errDiskFull || (Errno != 0 && IsDiskFullError(ErrnoToSystemError(Errno, Path)))
                      || NoFreeFileSlots(dir) || noRoom;
    if (!full)
        return 0;
    if (FVolumeFull)
        return 2;
    FVolumeFull = true;
    // One line for the volume: the files after it are not tried.
    LogError(RestoreGroup, FullVolumeText(dir));
    Sink()->RunControl().Cancel();
    return 1;
}

QString TRestoreRun::DamageByPassword(const TFileTransferInfo &Entry)
{
    const QString source = Entry.FSource();
    const QString name = ExtractLastDir(source);
    const TCopyForm form =
        CopyFormOfFileWithPassword(CopyFormOfFile(source, name, {false, false, true}), source, name, FCryptPwd);
    if (form.Kind == TCopyKind::Damaged)
        return form.Damage;
    LogKeptAsStored(Log, source, form.NoStart);
    return QString();
}

bool TRestoreRun::PoolTakes(const TFileTransferInfo &Entry) const
{
    // Files that need a password, a stream of their own, or a worker that
    // can be paused and cancelled part-way keep the run's own path.
    if (!FPoolAllowed || Entry.FromZip || Task.RsFtp || Entry.Compressed || Entry.Encrypted || Entry.ProvableCopy
        || std::max<qint64>(Entry.FSize, Entry.USize) > InlineWorkSize)
        return false;
    const TRunControl &control = Sink()->RunControl();
    return !control.Canceled() && !control.Paused();
}

void TRestoreRun::WritePooled(TFileTransferInfo &Entry, int Total)
{
    if (!FPool) {
        FPool = std::make_unique<TOrderedWorkPool>(PoolThreads);
        for (int t = 0; t < PoolThreads; ++t)
            FPoolBuffers.push_back(std::make_unique<TTransferBuffers>(BufferSize()));
    }
    const QString dest = Entry.FDest();
    const TEntryFolders *folders = Entry.Folders();
    // The files of a backup folder share their folders: looked at once.
    const bool sameFolders = folders && folders == FPoolEntryFolders && FPoolFolder.Handle;
    const QString dir = sameFolders ? FPoolDir : GetParentDir(dest);
    if (!sameFolders) {
        FPoolEntryFolders = nullptr;
        std::shared_ptr<TFolderHandle> source;
        // Not there: the worker opens the file by its path and tells why.
        if (TFolderHandle::OpenBelow(GetParentDir(Entry.FSource()), QString(), source) == 0)
            FPoolSource = std::move(source);
        else
            FPoolSource.reset();
    }
    if (!FPoolFolder.Handle || dir != FPoolDir) {
        // A folder's leftovers go while none of the pool's files is in it.
        TakePooled(true, Total);
        TTargetFolder folder;
        QString blocked;
        QStringList made;
        const int e = FFolders.Open(dir, true, folder, blocked, &made);
        NoteMadeFolders(made);
        if (e != 0) {
            // The run's own path writes the error as it always does.
            FPoolDir.clear();
            FPoolFolder = {};
            WriteFileEntry(Entry, Total);
            return;
        }
        FPoolDir = dir;
        FPoolFolder = std::move(folder);
        ClearStagingLeftovers(dir, FPoolFolder);
    }
    FPoolEntryFolders = folders;
    auto file = std::make_unique<TPooledFile>();
    file->Entry = &Entry;
    file->Folder = FPoolFolder;
    file->SourceFolder = FPoolSource;
    file->StagingLeaf = ExtractLastDir(CopyStagingName(dest, FStagingTag));
    if (Log.WillLog(llVerbose)) {
        // Read now: the file it replaces is not written yet.
        file->Verbose[0] = VerboseActionLine(Entry);
        file->Verbose[1] = VerboseTargetLine(Entry, FPoolFolder);
    }
    TPooledFile *f = file.get();
    FPooled.push_back(std::move(file));
    FPool->Submit([this, f, control = &Sink()->RunControl()](int Thread) {
        // After a cancel a file not begun stays as it was, untold.
        f->State = control->Canceled()
                     ? int(errUserBreak)
                     : WritePlainFile(*f, *FPoolBuffers[size_t(Thread)], f->ErrMsg);
    });
    TakePooled(false, Total);
}

int TRestoreRun::WritePlainFile(const TPooledFile &File, const TTransferBuffers &Buffers, QString &ErrMsg) const
{
    // The mode through the handle is the one the backup file has: only
    // where its volume keeps modes.
    if (FUnnamedFiles && Task.SourceKeepsModes)
        return WriteUnnamedFile(File, Buffers, ErrMsg);
    const TFileTransferInfo &Entry = *File.Entry;
    const TTargetFolder &Folder = File.Folder;
    const QString &StagingLeaf = File.StagingLeaf;
    const QString staging = Folder.PathOf(StagingLeaf);
    int fd = -1;
    std::optional<mode_t> sourceMode;
    int state = CreateStaging(Folder, StagingLeaf, ErrMsg, fd);
    if (state == 0) {
        const auto worker =
            MakeWorker(Entry, staging, Folder, std::make_unique<TWriteFileStream>(fd, staging), nullptr, Buffers);
        if (File.SourceFolder)
            worker->SetSourceAt(File.SourceFolder, ExtractLastDir(worker->SourceName));
        worker->RunHere();
        state = worker->ErrorWord();
        ErrMsg = state != 0 ? worker->SysErrMsg() : QString();
        if (Task.SourceKeepsModes)
            sourceMode = worker->SourceMode();
    }
    return CompleteFile(Entry, Folder, StagingLeaf, state, ErrMsg, sourceMode);
}

int TRestoreRun::WriteUnnamedFile(const TPooledFile &File, const TTransferBuffers &Buffers, QString &ErrMsg) const
{
    const TFileTransferInfo &Entry = *File.Entry;
    const TTargetFolder &Folder = File.Folder;
    const auto worker = MakeWorker(Entry, Folder.PathOf(File.StagingLeaf), Folder, nullptr, nullptr, Buffers);
    if (File.SourceFolder)
        worker->SetSourceAt(File.SourceFolder, ExtractLastDir(worker->SourceName));
    // Made without a name; its mode, read-only bit and times as the staging
    // file would get them by name, but through its handle; then linked
    // under its name, never over one that stands.
    worker->FOverwrite = false;
    worker->FCopyTimeStamp = false;
    worker->FCopyAttr = false;
    TCopyThread::TOpenStamp stamp;
    stamp.FromSource = true;
    stamp.SetAttr = true;
    stamp.AllTimes = Task.CreationTime;
    worker->SetOpenStamp(stamp);
    const QString leaf = ExtractLastDir(Entry.FDest());
    worker->SetFinalLeaf(leaf);
    worker->RunHere();
    const int state = worker->ErrorWord();
    ErrMsg = state != 0 ? worker->SysErrMsg() : QString();
    if (worker->FinalNamed()) {
        // Named, then its close failed: no half file keeps the name.
        if (state != 0)
            ::unlinkat(Folder.Handle->Fd(), NameToBytes(leaf).constData(), 0);
        return state;
    }
    // The name stood, or the file took its staging name (a mark only a name
    // takes, no unnamed files here), or it failed before it had any name:
    // finished as any staging file.
    return CompleteFile(Entry, Folder, File.StagingLeaf, state, ErrMsg, worker->SourceMode());
}

void TRestoreRun::TakePooled(bool All, int Total)
{
    if (!FPool)
        return;
    const int window = PoolWindowPerThread * FPool->Threads();
    while (!FPooled.empty()) {
        const bool wait = All || int(FPooled.size()) > window;
        if (!FPool->TakeOldest(wait ? PoolWaitMs : 0)) {
            if (!wait)
                return;
            FEvents.Serve();
            continue;
        }
        const std::unique_ptr<TPooledFile> f = std::move(FPooled.front());
        FPooled.pop_front();
        if (!f->Verbose[0].isEmpty()) {
            Log.WriteToLog(llVerbose, f->Verbose[0]);
            Log.WriteToLog(llVerbose, f->Verbose[1]);
        }
        ReportFile(*f->Entry, f->State, f->ErrMsg, Total);
    }
}

int TRestoreRun::RunWorker(TFileTransferInfo &Entry, const QString &Staging, const TTargetFolder &Folder,
                           std::unique_ptr<THandleStream> Created, QString &ErrMsg, std::optional<mode_t> &SourceMode)
{
    ErrMsg.clear();
    if (!FBuffers)
        FBuffers = std::make_unique<TTransferBuffers>(BufferSize());
    const auto worker = MakeWorker(Entry, Staging, Folder, std::move(Created), FDecryption, *FBuffers);
    const int code = RunWorkerToEnd(*worker, ErrMsg, std::max(Entry.FSize, Entry.USize));
    // A worker abandoned past its time-out is not asked.
    if (worker->Done() && Task.SourceKeepsModes)
        SourceMode = worker->SourceMode();
    return code;
}

std::unique_ptr<TCopyThread> TRestoreRun::MakeWorker(const TFileTransferInfo &Entry, const QString &Staging,
                                                     const TTargetFolder &Folder,
                                                     std::unique_ptr<THandleStream> Created,
                                                     const std::shared_ptr<TEncryption> &Decryption,
                                                     const TTransferBuffers &Buffers) const
{
    std::unique_ptr<TCopyThread> worker;
    if (Entry.Compressed && Entry.ZipCompressed)
        worker = std::make_unique<TUnZipThread>(Entry.FSource(), Staging, Decryption, BufferSize());
    else if (Entry.Compressed)
        worker = std::make_unique<TGUnZipThread>(Entry.FSource(), Staging, Decryption, BufferSize());
    else
        worker = std::make_unique<TDecryptThread>(Entry.FSource(), Staging, Entry.Encrypted ? Decryption : nullptr,
                                                  BufferSize());
    worker->FCopyCrTm = Task.CreationTime;
    worker->FCopyAcl = Task.CopyPermissions;
    worker->FCopyStorage = Task.CopySummary && !Entry.Compressed;
    worker->FCopyAltStreams = Task.CopyAltStreams && !Entry.Compressed;
    worker->FResetArchive = Task.ResetArchive;
    worker->FOverwrite = true; // the staging file made above
    worker->FCheckTime = false;
    worker->FNewFileForm = TNewFileForm::nfRestored;
    worker->SetCreatedDest(std::move(Created));
    worker->SetDestFolder(Folder.Handle, ExtractLastDir(Staging));
    worker->ShareBuffers(Buffers);
    return worker;
}

int TRestoreRun::CreateStaging(const TTargetFolder &Folder, const QString &Leaf, QString &ErrMsg, int &Fd) const
{
    ErrMsg.clear();
    // The staging file is made here, private until it takes its place.
    const int fd = ::openat(Folder.Handle->Fd(), NameToBytes(Leaf).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        ErrMsg = FormatLastSystemError();
        return rsCreate;
    }
    Fd = fd;
    return 0;
}

int TRestoreRun::PutInPlace(const TFileTransferInfo &Entry, const TTargetFolder &Folder,
                            const QString &StagingLeaf, std::optional<mode_t> SourceMode) const
{
    const int dirFd = Folder.Handle->Fd();
    const QByteArray target = NameToBytes(ExtractLastDir(Entry.FDest()));
    const QByteArray stagingLeaf = NameToBytes(StagingLeaf);
    const QString Staging = Folder.PathOf(StagingLeaf);
    struct stat old;
    const bool exists = ::fstatat(dirFd, target.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return int(ERROR_ALREADY_EXISTS);
    // Never more access than what it was restored from allowed.
    const mode_t decided = NewFileMode(SourceMode, FUmask, Task.CopyPermissions, TNewFileForm::nfRestored);
    if (Task.CopyPermissions) {
        // A local worker copied the backup file's permissions itself.
        if ((Entry.FromZip || Task.RsFtp) && SourceMode
            && ::fchmodat(dirFd, stagingLeaf.constData(), decided, 0) != 0)
            return LastError(Staging);
    } else {
        int e = 0;
        if (exists && S_ISREG(old.st_mode))
            e = TakeOverOldFile(Folder.PathOf(ExtractLastDir(Entry.FDest())), Staging, old, decided);
        else if (::fchmodat(dirFd, stagingLeaf.constData(), decided, 0) != 0)
            e = LastError(Staging);
        if (e != 0)
            return e;
        // The read-only attribute of the backup still holds.
        if ((Entry.FAttr & int(faReadOnly)) != 0)
            ChangeFileAttr(Staging, faReadOnly, false, false);
    }
    if (::renameat(dirFd, stagingLeaf.constData(), dirFd, target.constData()) != 0)
        return LastError(Entry.FDest());
    return 0;
}

void TRestoreRun::FolderPass(TFileTransferList &List)
{
    for (int i = 0; i < List.Count(); ++i) {
        const TFileTransferInfo &e = List.GetFileTransferInfo(i);
        if (!e.IsSelected || (e.FType != ftDir && e.FType != ftEmpty))
            continue;
        const QString source = ExcludeTrailingDelimiter(e.FSource());
        // A folder inside a single archive has no folder in the backup.
        if (!IsAbsolutePath(source))
            continue;
        // Never a folder reached through a link (its error was written).
        TTargetFolder folder;
        QString blocked;
        if (FFolders.Open(e.FDest(), false, folder, blocked) != 0)
            continue;
        const QString target = ExcludeTrailingDelimiter(e.FDest());
        const QString here = folder.PathOf(QStringLiteral("."));
        if (Task.CopyPermissions) {
            if (const int err = CopyPermissions(source, here); err != 0)
                Log.WriteErrorToLog(6, RestoreGroup,
                                    SafeFormat(Tr("Error setting permissions of \"%s\""), {target}), err);
        }
        // Attribute bits are only added, never to a link of the user.
        const std::uint32_t bits = std::uint32_t(e.FAttr) & faReadOnly;
        if (bits != 0) {
            if (const int err = ChangeFileAttr(here, bits, false, false); err != 0)
                Log.WriteErrorToLog(RestoreGroup,
                                    SafeFormat(Tr("Error setting attributes of \"%s\""), {target})
                                        + QStringLiteral(" (") + FileAttrToStr(bits) + QLatin1Char(')'),
                                    err);
        }
        TFileTimestamps times;
        GetDirTimestamps(source, false, times);
        if (times.Valid) {
            if (const int err = SetFileTimestamps(here, times, false, Task.CreationTime, false); err != 0)
                Log.WriteErrorToLog(RestoreGroup,
                                    SafeFormat(Tr("Error setting timestamps of \"%s\""), {target}), err);
        }
    }
}

void TRestoreRun::FolderModes(TFileTransferList &List)
{
    // A folder takes the mode its copy was listed with (an archive's folder
    // entry, a server's listing), else its backup folder's; folders that
    // stood before keep theirs, as the user has them. Set after every file
    // is in, so a read-only folder is filled first.
    if (FMadeFolders.isEmpty())
        return;
    for (int i = 0; i < List.Count(); ++i) {
        const TFileTransferInfo &e = List.GetFileTransferInfo(i);
        if (!e.IsSelected || (e.FType != ftDir && e.FType != ftEmpty))
            continue;
        const QString source = ExcludeTrailingDelimiter(e.FSource());
        const QString target = ExcludeTrailingDelimiter(e.FDest());
        if (!FMadeFolders.contains(target))
            continue;
        std::optional<mode_t> mode = e.ListedMode();
        if (!mode && !Task.RsFtp && IsAbsolutePath(source))
            mode = FolderModeOf(source);
        TTargetFolder folder;
        QString blocked;
        if (!mode || FFolders.Open(e.FDest(), false, folder, blocked) != 0)
            continue;
        const mode_t wanted = NewFolderMode(*mode, FUmask, Task.CopyPermissions);
        if (const int err = SetFolderMode(folder.PathOf(QStringLiteral(".")), wanted); err != 0)
            Log.WriteErrorToLog(6, RestoreGroup, SafeFormat(Tr("Error setting permissions of \"%s\""), {target}), err);
    }
}

void TRestoreRun::MakeLinks(TFileTransferList &List)
{
    for (int i = 0; i < List.Count() && !Stopped(); ++i) {
        const TFileTransferInfo &e = List.GetFileTransferInfo(i);
        if (e.FType != ftLink || !e.IsSelected)
            continue;
        const QString name = e.FDest().left(e.FDest().size() - 7); // without ".vxlink"
        if (Task.RsFtp ? CreateLinkFromFtp(e.FSource(), e.FSize, name) : CreateLinkFromFile(e.FSource(), name))
            ++Counters.Restored;
        else
            ++Counters.Errors;
    }
}

bool TRestoreRun::CreateLinkFromFile(const QString &LinkFile, const QString &LinkName)
{
    QByteArray data;
    const int fd = ::open(NameToBytes(LinkFile).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Log.WriteErrorToLog(RestoreGroup, SafeFormat(Tr("File not found: \"%s\""), {LinkName}));
        return false;
    }
    // A description is a few lines; more is not one.
    data.resize(MaxLinkDescriptionSize);
    const ssize_t n = ::read(fd, data.data(), size_t(data.size()));
    ::close(fd);
    data.resize(n > 0 ? qsizetype(n) : 0);
    return CreateLinkFromDescription(data, LinkName);
}

bool TRestoreRun::CreateLinkFromDescription(const QByteArray &Data, const QString &LinkName)
{
    QByteArray data = Data;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QList<QByteArray> lines = data.split('\n');
    for (QByteArray &l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    const QString target = lines.size() > 1 ? BytesToName(lines[1]) : QString();
    if (!IsUsableLinkTarget(target)) {
        Log.WriteErrorToLog(RestoreGroup, SafeFormat(Tr("Error creating symbolic link: \"%s\" (%s)"),
                                                     {Tr("Invalid link target"), LinkName}));
        return false;
    }
    if (FWritten.contains(LinkName)) {
        // The run wrote a file or folder of this name: never a link over it.
        Log.WriteErrorToLog(RestoreGroup, SafeFormat(Tr("Error creating symbolic link: \"%s\" (%s)"),
                                                     {GetSystemErrorText(ERROR_ALREADY_EXISTS), LinkName}));
        return false;
    }
    TTargetFolder folder;
    if (!OpenTargetFolder(GetParentDir(LinkName), false, folder))
        return false;
    // The folder pass may have made it read-only since its files went in.
    FFolders.OpenForWrites(folder, true);
    if (::symlinkat(NameToBytes(target).constData(), folder.Handle->Fd(), NameToBytes(ExtractLastDir(LinkName)).constData())
        != 0) {
        const int err = LastError(LinkName);
        Log.WriteErrorToLog(RestoreGroup, SafeFormat(Tr("Error creating symbolic link: \"%s\" (%s)"),
                                                     {GetSystemErrorText(std::uint32_t(err)), LinkName}));
        return false;
    }
    // Restored links are absolute: they point where the original pointed.
    Log.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Link created: \"%s\" -> \"%s\""),
                                                      {LinkName, target}));
    return true;
}
