// The scan of a separate-files backup and of a target for synchronisation.
#include "maintenance/RestoreRun.h"
#include "maintenance/KeptAsStored.h"
#include "maintenance/RunLeftoverFiles.h"

#include "core/transfer/CopyForms.h"
#include "maintenance/EncryptedFolders.h"
#include "core/transfer/DecryptThread.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/fs/FileUtils.h"
#include "core/transfer/GZipThread.h"
#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/seams/ProgressSink.h"
#include "core/settings/SecSuffix.h"
#include "core/seams/StatusSink.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/transfer/ZipFiles.h"
#include "core/transfer/ZipRead.h"

#include <QCoreApplication>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace {

const QString TimeStampName = QStringLiteral("$TimeStamp.vxu");
const QString LinkExt = QStringLiteral(".vxlink");

bool HasExt(const QString &Name, const QString &Ext)
{
    return Name.endsWith(Ext, Qt::CaseInsensitive) && Name.size() > Ext.size();
}

bool IsDotName(const QString &Name)
{
    return Name == QLatin1String(".") || Name == QLatin1String("..");
}

bool MatchesMask(const QString &Mask, const QString &Name)
{
    return !Mask.isEmpty() && MatchesFileMask(Mask, Name);
}

// The suffix of an included security copy taken from a name; a suffix
// without fixed part changes nothing.
QString WithoutSuffix(const QString &Name, const QString &Suffix)
{
    return GetFixedSuffix(Suffix).isEmpty() ? Name : RemoveSuffix(Name, Suffix);
}

} // namespace

void TRestoreRun::ScanError(TFileTransferList &List, const QString &ListText, const QString &Message,
                            const QString &Detail)
{
    LogError(QStringLiteral("R"), Message, Detail);
    List.AddError(ListText);
    ++Counters.Errors;
}

void TRestoreRun::FolderScanError(TFileTransferList &List, const QString &Folder, int Code)
{
    ScanError(List, Folder, SafeFormat(Tr("Cannot read \"%s\""), {Folder}), FormatSystemError(std::uint32_t(Code)));
}

int TRestoreRun::AddFolderEntries(const QString &Folder, const QString &Rel, const QString &TargetDir,
                                  bool Attributes, TFileTransferList &List)
{
    TWin32FileAttributeData data;
    GetFileAttributeData(Folder, data, false);
    if (Rel.isEmpty())
        List.AddItem(ShortenPath(Folder, 50), ftRoot, Folder, TargetDir, 0, 0);
    else if (Counters.Selected == 0)
        List.AddItem(ShortenPath(Folder, 50), ftSubRoot, Folder, TargetDir, 0, 0);
    return List.AddAndSelectItem(QStringLiteral("./") + Rel, ftDir, Folder, TargetDir,
                                 FileTimeToLocalDateTime(data.ftLastWriteTime),
                                 Attributes ? int(data.dwFileAttributes) : 0);
}

bool TRestoreRun::OverwritesTarget(const QString &Target, std::int64_t T, bool FolderMissing)
{
    TWin32FileAttributeData old;
    const bool exists = !FolderMissing && GetFileAttributeData(Target, old, false) == 0;
    if (RestoreOverTarget(Task.Overwrite, exists, T, exists ? FileTimeToUnixTime(old.ftLastWriteTime) : 0,
                          Task.DeltaTime, Task.DstIgnore))
        return true;
    ++Counters.Skipped;
    return false;
}

QString TRestoreRun::TargetNameOf(const QString &BackupDir, const QString &Dir, const QString &Name, bool IsDir,
                                  QStringList *Candidates)
{
    // Without the backup's case rule a stored name is written as it is,
    // beside an entry of another case.
    if (Task.CaseRule == tcNone)
        return Name;
    FTargetNames.SetRule(Task.CaseRule);
    const QStringList found = FTargetNames.FindAll(Dir, Name, IsDir, [&](const QString &Other) {
        return HoldsOwnCopy(BackupDir, Other, IsDir);
    });
    if (Candidates)
        *Candidates = found;
    return ChooseRestoreTarget(Name, found, IsDir);
}

void TRestoreRun::ScanBackupDir(const QString &Root, const QString &TargetRoot, const QString &Rel,
                                TFileTransferList &List, const QString &ParentTarget)
{
    StartBackupWalk(Root, TargetRoot, Rel, ParentTarget);
    while (ScanNextBackupDir(List)) {
    }
}

void TRestoreRun::StartBackupWalk(const QString &Root, const QString &TargetRoot, const QString &Rel,
                                  const QString &ParentTarget)
{
    FWalkRoot = Root;
    FWalkTargetRoot = TargetRoot;
    FPendingDirs = {{Rel, ParentTarget}};
}

bool TRestoreRun::ScanNextBackupDir(TFileTransferList &List)
{
    TStatusSink *status = GetStatusSink();
    if (FPendingDirs.empty())
        return false;
    if (status->Stopped() || Stopped()) {
        FPendingDirs.clear();
        return false;
    }
    const QString Rel = std::move(FPendingDirs.back().Rel);
    const QString ParentTarget = std::move(FPendingDirs.back().ParentTarget);
    FPendingDirs.pop_back();
    const QString &Root = FWalkRoot;
    const QString &TargetRoot = FWalkTargetRoot;
    const QString folder = FWalkRoot + Rel;
    // A folder link in the backup is neither listed nor entered.
    if (!Rel.isEmpty() && IsReparsePoint(ExcludeTrailingDelimiter(folder)))
        return true;
    const auto targetRelOf = [this](const QString &R) {
        QString t = R;
        if (Task.SecurityCopies && !StripSecCopyDirs(Task.BakSec, R, t))
            StripSecCopyDirs(Task.SyncSec, R, t);
        return t;
    };
    const QString targetRel = targetRelOf(Rel);
    QString targetDir = IncludeTrailingDelimiter(JoinPath(ExcludeTrailingDelimiter(TargetRoot), targetRel));
    if (!Rel.isEmpty() && !ParentTarget.isEmpty()) {
        // A security-copy folder left out: its files go where its parent's do.
        const QString parentRel = Rel.left(Rel.lastIndexOf(QLatin1Char('/'), -2) + 1);
        targetDir = targetRelOf(parentRel) == targetRel
                      ? ParentTarget
                      : ParentTarget + TargetNameOf(Root + parentRel, ParentTarget, ExtractLastDir(targetRel), true)
                            + QLatin1Char('/');
    }

    const int dirIndex = AddFolderEntries(folder, Rel, targetDir, true, List);
    // Once the write phase walks on, its progress window shows the folder.
    const bool scanShown = !FWalkWriting;
    if (scanShown)
        status->SetStatus(folder);
    const auto folders = std::make_shared<const TEntryFolders>(TEntryFolders{folder, targetDir});
    // A target folder not there yet holds none of the files: asked once, not per file.
    struct stat targetStat;
    const bool targetDirMissing =
        ::stat(NameToBytes(ExcludeTrailingDelimiter(targetDir)).constData(), &targetStat) != 0 && errno == ENOENT;

    TSearchRec f;
    QStringList subDirs;
    // A backup file's archive bit shows only in the most detailed lines;
    // the worker reads the file's own attributes.
    const bool readArchive = Log.WillLog(llVerbose);
    int rc = FindFirstAll(folder + QLatin1Char('*'), faFullScan, f, readArchive);
    const bool unreadable = IsListingError(rc);
    if (unreadable)
        // Its files are not gone: they are errors of the run, as its unreadable files are.
        FolderScanError(List, folder, rc);
    for (; rc == 0; rc = FindNext(f)) {
        if (IsDotName(f.Name))
            continue;
        if (f.Error != 0) {
            // Unreadable is not gone: the run reports it and ends with errors.
            ScanError(List, folder + f.Name, SafeFormat(Tr("Cannot read \"%s\""), {folder + f.Name}),
                      FormatSystemError(std::uint32_t(f.Error)));
            continue;
        }
        if ((f.Attr & int(faReparsePoint)) != 0 || (f.Attr & int(faDevice)) != 0)
            continue; // links and special files of the backup are never read
        if ((f.Attr & int(faDirectory)) != 0) {
            if (!MatchesMask(FMasks.BakDirMask, f.Name) && !MatchesMask(FMasks.SyncDirMask, f.Name))
                subDirs.append(f.Name);
            continue;
        }
        AddScannedFile(folders, f.Name, f.FindData, targetDirMissing, List);
        FEvents.Serve();
    }
    FindClose(f);
    if (scanShown)
        status->SetInfo(Tr("Found: ") + FormatCount(Tr("No files"), Tr("1 file"), Tr("%u files"), Counters.Selected, true));
    // A folder that could not be read holds nothing the run writes.
    if (dirIndex == List.Count() - 1 || unreadable)
        List.SetFileType(dirIndex, ftEmpty);
    // Depth first, in listing order: the first subfolder is scanned next.
    for (auto sub = subDirs.crbegin(); sub != subDirs.crend(); ++sub)
        FPendingDirs.push_back({Rel + *sub + QLatin1Char('/'), targetDir});
    return true;
}

int TRestoreRun::CountPendingFiles() const
{
    int n = 0;
    if (FZipWalk.Zip && !FZipWalk.Done) {
        for (int i = FZipWalk.Next; i < FZipWalk.Zip->Count(); ++i)
            n += FZipWalk.Zip->Header(i)->IsDir ? 0 : 1;
        return n;
    }
    std::vector<QString> dirs;
    for (const TPendingDir &d : FPendingDirs)
        dirs.push_back(d.Rel);
    while (!dirs.empty()) {
        const QString rel = dirs.back();
        dirs.pop_back();
        TFolderNames names;
        if (!ListFolderNames(FWalkRoot + rel, names))
            continue;
        for (const TFolderNames::TEntry &e : names.Entries) {
            if (e.Type == DT_DIR) {
                if (e.Name != "." && e.Name != "..")
                    dirs.push_back(rel + BytesToName(e.Name) + QLatin1Char('/'));
            } else if (e.Type != DT_LNK) {
                ++n;
            }
        }
    }
    return n;
}

void TRestoreRun::AddScannedFile(const std::shared_ptr<const TEntryFolders> &Folders, const QString &FileName,
                                 const TWin32FileAttributeData &Data, bool TargetDirMissing, TFileTransferList &List)
{
    const QString &TargetDir = Folders->Dest;
    const bool isLink = HasExt(FileName, LinkExt);
    if (isLink && !FLinksAllowed)
        return;
    if (FileName.compare(TimeStampName, Qt::CaseInsensitive) == 0)
        return;
    if (!FFilter.MatchesFilter(FileName))
        return;
    const QString BackupPath = Folders->Source + FileName;
    if (StoredFileUse(FileName, GetAttributeDataSize(Data), TLeftoverPlace::Local)
        == TStoredFileUse::PassOverLeftover) {
        PassOverLeftover(BackupPath, FileName);
        return;
    }
    std::int64_t t = FileTimeToUnixTime(Data.ftLastWriteTime);
    int attr = int(Data.dwFileAttributes);
    std::int64_t fsize = GetAttributeDataSize(Data), usize = fsize;
    bool compressed = false, zipped = false, encrypted = false;
    QString name = FileName;
    TGzFileInfo info;
    bool stored = false; // the name comes from inside the backup file
    // ".enc" is told here also without decryption: the write phase keeps it packed.
    TCopyForm form =
        isLink ? TCopyForm() : CopyFormOfFile(BackupPath, FileName, {Task.GzUnpack, Task.ZipUnpack, true});
    // An ".enc" file without the run's signature may still be a copy: the
    // password tells, the fixed one now, an entered one when it is written.
    bool provable = form.Ambiguous && !Task.NoDecrypt && HasExt(FileName, QStringLiteral(".enc"));
    if (provable)
        form = CopyFormOfFileWithPassword(form, BackupPath, FileName, Task.DefPwd);
    // So does a folder where every other copy is encrypted.
    if (form.Ambiguous && !Task.NoDecrypt && IsEncryptedFormName(FileName)
        && FEncryptedFolders.Holds(Folders->Source)) {
        form = NotEncryptedCopy();
        provable = false;
    }
    switch (form.Kind) {
    case TCopyKind::Gzip:
        stored = GetGzFileInfo(BackupPath, info);
        break;
    case TCopyKind::SingleZip:
        stored = zipped = GetZipFileInfo(BackupPath, info) == 0;
        break;
    case TCopyKind::Encrypted:
        encrypted = true;
        if (GetEncFileInfo(BackupPath, info)) {
            if (info.UnixTime != 0)
                t = info.UnixTime;
            if (info.Attr != 0xFFFF)
                attr = info.Attr;
            usize = info.USize;
        }
        name = RemoveExtension(FileName);
        break;
    case TCopyKind::Damaged:
        // Recognisably a copy, but not whole: never written out as it is.
        if (Task.RFilter.MatchesFilter(RemoveExtension(FileName)))
            ScanError(List, BackupPath, DamagedCopyText(BackupPath, form.Damage));
        return;
    case TCopyKind::Foreign:
        if (form.Ambiguous && !(provable && Task.DefPwd.isEmpty()))
            LogKeptAsStored(Log, BackupPath, form.NoStart);
        break;
    case TCopyKind::Plain:
        break;
    }
    if (stored) {
        name = info.Filename;
        t = info.UnixTime;
        usize = info.USize;
        compressed = true;
        encrypted = info.Encrypted;
    } else if (form.Kind == TCopyKind::Gzip || form.Kind == TCopyKind::SingleZip) {
        ScanError(List, BackupPath, DamagedCopyText(BackupPath, Tr("the header is damaged")));
        return;
    } else if (!isLink && !encrypted && Task.SecurityCopies) {
        if (Task.BakSec.Selection.Contains(TSecSelection::ssFiles))
            name = WithoutSuffix(name, Task.BakSec.FileSuffix);
        if (Task.SyncSec.Selection.Contains(TSecSelection::ssFiles))
            name = WithoutSuffix(name, Task.SyncSec.FileSuffix);
    }
    if (stored && !IsPlainEntryName(name)) {
        // A stored name never leads out of the target folder.
        ScanError(List, BackupPath, SafeFormat(Tr("Invalid file name \"%s\" in backup file \"%s\""), {name, BackupPath}));
        return;
    }
    const bool ageOk = MatchesAge(FAge.Kind, t, FAge.Limit);
    if (!Task.RFilter.MatchesFilter(name) || !(ageOk || Task.SecurityCopies))
        return;
    ++Counters.Found;
    // A name read from inside the copy is the file's own: no rule made it.
    if (!TargetDirMissing && !stored) {
        QStringList candidates;
        name = TargetNameOf(Folders->Source, TargetDir, name, false, &candidates);
        if (name.isEmpty()) {
            ScanError(List, BackupPath, AmbiguousTargetText(BackupPath, TargetDir, candidates));
            return;
        }
    }
    const QString target = TargetDir + name;
    if (!OverwritesTarget(target, t, TargetDirMissing))
        return;
    const TDateTime stamp = UnixTimeToDateTime(t);
    TFileType kind = isLink ? ftLink : ftFile;
    if (Task.SecurityCopies && !ageOk)
        kind = ftNone;
    // Source and target are kept as names in the folders' paths.
    TFileTransferInfo entry(kind, Folders, FileName, name, stamp, attr, 0, usize, fsize, compressed, zipped, encrypted,
                            true);
    entry.ProvableCopy = provable && form.Kind == TCopyKind::Foreign && Task.DefPwd.isEmpty();
    if (const int found = FTargets.Find(TargetDir, name); found >= 0) {
        TFileTransferInfo &e = List.GetFileTransferInfo(found);
        if (!ageOk || !(e.FType == ftNone || (e.FType == ftFile && e.FTimeStamp < stamp)))
            return;
        if (e.FType == ftNone)
            ++Counters.Selected;
        e = std::move(entry);
        return;
    }
    FTargets.Insert(List.AddEntry(name, std::move(entry)));
    if (kind != ftNone)
        ++Counters.Selected;
}

void TRestoreRun::PassOverLeftover(const QString &Path, const QString &Name)
{
    // A file the task's filter leaves out is none the restore would take.
    if (!Task.RFilter.MatchesFilter(Name))
        return;
    LogPassedOverLeftover(Log, Path, llShort);
    ++Counters.PassedOver;
}

void TRestoreRun::ScanSyncFiles(const QString &BackupRoot, const QString &TargetRoot, const QString &Rel,
                                TFileTransferList &List, int &Count)
{
    ScanSyncFolder(BackupRoot + Rel, TargetRoot, Rel, List, Count);
}

void TRestoreRun::ScanSyncFolder(const QString &BackupDir, const QString &TargetRoot, const QString &Rel,
                                 TFileTransferList &List, int &Count)
{
    if (Stopped())
        return;
    const QString target = TargetRoot + Rel;
    const QString &backup = BackupDir;
    Sink()->SetPrompt(target);
    if (Rel.isEmpty()) {
        List.AddItem(ShortenPath(target, 50), ftRoot, target, QString(), 0, 0);
        List.AddAndSelectItem(ExcludeTrailingDelimiter(target), ftDir, target, QString(), 0, 0);
    } else {
        List.AddAndSelectItem(QStringLiteral("./") + Rel, ftDir, target, QString(), 0, 0);
    }
    // A stored name of any form of the copies.
    const auto holds = [&backup](const QString &Name) {
        const QString b = backup + Name;
        bool held = FileExists(b, false);
        for (const char *ext : {".enc", ".gz", ".gze"})
            held = held || FileExists(b + QLatin1String(ext), false);
        return held || IsZippedFile(b);
    };
    TSearchRec f;
    QStringList subDirs;
    for (int rc = FindFirstAll(target + QLatin1Char('*'), faFullScan, f); rc == 0; rc = FindNext(f)) {
        if (IsDotName(f.Name) || f.Error != 0)
            continue;
        if ((f.Attr & int(faDirectory)) != 0 && (f.Attr & int(faReparsePoint)) == 0) {
            subDirs.append(f.Name);
            continue;
        }
        // Links of the user and special files are never deleted here.
        if ((f.Attr & int(faReparsePoint)) != 0 || (f.Attr & int(faDevice)) != 0)
            continue;
        if (HasExt(f.Name, LinkExt) || !Task.RFilter.MatchesFilter(f.Name))
            continue;
        // A file this run wrote, or one the backup holds under the name the
        // backup's case rule gives it, is the backup's.
        if (SyncKeepsTarget(f.Name, Task.CaseRule, FWritten.contains(target + f.Name), holds))
            continue;
        List.AddItem(f.Name, ftFile, backup + f.Name, target + f.Name, f.UtcTimeStamp(), f.Attr, 0, 0, f.Size, false,
                     false, false, true);
        ++Count;
    }
    FindClose(f);
    for (const QString &sub : subDirs) {
        const QString stored = SyncBackupFolder(sub, Task.CaseRule, [&backup](const QString &Name) {
            return DirectoryExists(backup + Name, false);
        });
        ScanSyncFolder(backup + stored + QLatin1Char('/'), TargetRoot, Rel + sub + QLatin1Char('/'), List, Count);
    }
}
