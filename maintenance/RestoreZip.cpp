// The zip layouts of a restore: the password of the archives, the scan of
// one archive for everything and of the archives per folder, and the
// archive the write phase extracts from.
#include "maintenance/RestoreRun.h"

#include "core/fs/FileUtils.h"
#include "core/fs/NewFileMode.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/ProgressSink.h"
#include "core/seams/SecretPrompt.h"
#include "core/seams/StatusSink.h"
#include "core/settings/VxUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/NameBytes.h"
#include "core/sys/RunFolders.h"
#include "core/text/StringUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "core/transfer/ZipRead.h"
#include "core/transfer/ZipReadAhead.h"
#include "maintenance/BackupArchives.h"

#include <QCoreApplication>

#include <optional>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString RestoreGroup = QStringLiteral("R");
constexpr int DefaultZipBufferSize = 4194304;
// Entries read ahead of the write phase: up to this size each (a larger one
// is extracted by the run, with its progress, pause and cancel inside the
// entry); in memory up to this many bytes together, larger ones in unnamed
// files of the run's temporary folder up to that many bytes together.
constexpr qint64 ReadAheadMaxEntry = 64 * 1024 * 1024;
constexpr qint64 ReadAheadMaxBytes = 32 * 1024 * 1024;
constexpr qint64 ReadAheadMaxInMemory = 2 * 1024 * 1024;
constexpr qint64 ReadAheadMaxSpill = 256 * 1024 * 1024;

int ZipBufferSize()
{
    const int setting = ProgSettings.CopySettings.BufferSize;
    return setting > 0 ? setting : DefaultZipBufferSize;
}

// Named with "/" (the reader turned the "\" of DOS tools into it) or with
// the folder attribute or mode; an empty file is a file.
bool IsFolderEntry(const TPkHeader &H)
{
    return H.IsDir;
}

// The entry's time in UTC, as the list keeps every time: entries of
// earlier runs hold only the local DOS time of their writer.
TDateTime EntryDateTime(const TPkHeader &H)
{
    if (H.HasUnixTime)
        return UnixTimeToDateTime(H.UnixTime);
    return LocalToUtcDateTime(SafeFileDateToDateTime(int(H.TimeStamp)));
}

QString FoundText(int Selected)
{
    return Tr("Found: ") + FormatCount(Tr("No files"), Tr("1 file"), Tr("%u files"), Selected, true);
}

// Copies Size bytes from the position of From to that of To: in the kernel
// where it can, else through a buffer. True when all were copied.
bool CopyFileData(int From, int To, qint64 Size)
{
    while (Size > 0) {
        const ssize_t n = ::copy_file_range(From, nullptr, To, nullptr, size_t(Size), 0);
        if (n > 0) {
            Size -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP))
            return false;
        break;
    }
    QByteArray buffer(qMin<qint64>(Size, 1 << 20), Qt::Uninitialized);
    while (Size > 0) {
        const ssize_t n = ::read(From, buffer.data(), size_t(qMin<qint64>(Size, buffer.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        for (ssize_t at = 0; at < n;) {
            const ssize_t w = ::write(To, buffer.constData() + at, size_t(n - at));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            at += w;
        }
        Size -= n;
    }
    return true;
}

} // namespace

int TRestoreRun::CheckZipPassword(const QString &Dir, const QString &ZipName)
{
    FKeyMode = 0;
    // Per folder the top folder may hold no files, so no archive of its own.
    const QString path = NamedArchive(Dir, ZipName, Task.RestMode == rmZipPerFolder);
    if (path.isEmpty())
        return 3;
    // Its directory without a password tells whether names or entries are
    // encrypted (the first entry may be a folder that is not).
    const TArchiveEncryption enc = ReadArchiveEncryption(path, ZipBufferSize());
    if (!enc.Readable)
        return 1; // the scan reports what cannot be read
    const bool encNames = enc.EncNames, encrypted = enc.Encrypted;
    FKeyMode = enc.KeyMode;
    if ((!encNames && !encrypted) || !FCryptPwd.isEmpty())
        return 1;
    if (!Task.DefPwd.isEmpty()) {
        FCryptPwd = Task.DefPwd;
        return 1;
    }
    // Encrypted entries with plain names are asked for when they are written.
    if (!encNames)
        return 1;
    int encMode = 0;
    const TModalResult answer = InputPasswordAnsiEx(
        QPoint(-1, -1), Tr("Restore files from backup"),
        SafeFormat(Tr("The zip archive \"%s\" \r\nhas encrypted filenames and\r\nrequires a password to read the directory!"),
                   {ExtractLastDir(path)}),
        false, false, FCryptPwd, encMode);
    return answer == mrOk ? 1 : 2;
}

int TRestoreRun::ReadZipDirectory(TZipRead &Zip, QString &SysErr)
{
    Zip.SetOnReadDirStatus([](int, const QString &Name) { GetStatusSink()->SetInfo(Name); });
    for (;;) {
        int code = 0;
        SysErr.clear();
        try {
            Zip.ReadDirectory();
        } catch (const EZipError &e) {
            code = e.ZipError();
            SysErr = e.SysErrorMsg();
        } catch (const std::exception &e) {
            code = eoZip | rsRead;
            SysErr = QString::fromUtf8(e.what());
        }
        if ((code & emNumber) != errDecrypt)
            return code;
        FCryptPwd.clear();
        int encMode = 0;
        if (InputPasswordAnsiEx(QPoint(-1, -1), Tr("Restore files from backup"),
                                SafeFormat(Tr("The password entered for\r\n%s\r\nis invalid! Please try again!"),
                                           {ExtractLastDir(Zip.ZipName())}),
                                false, false, FCryptPwd, encMode)
            != mrOk)
            return code;
        Zip.InitEncryption(FCryptPwd, FKeyMode);
    }
}

int TRestoreRun::OpenZip(const QString &Path, std::unique_ptr<TZipRead> &Zip, QString &SysErr)
{
    Zip.reset();
    try {
        Zip = std::make_unique<TZipRead>(Path, FCryptPwd, FKeyMode, ZipBufferSize());
        return ReadZipDirectory(*Zip, SysErr);
    } catch (const EZipError &e) {
        SysErr = e.SysErrorMsg();
        return e.ZipError();
    }
}

void TRestoreRun::AddZipEntry(TZipRead &Zip, int Index, const QString &TargetDir, const QString &Name,
                              TFileTransferList &List)
{
    const TPkHeader h = *Zip.Header(Index);
    // The entry's UTC time; in entries of earlier runs the local time of
    // the machine that wrote them.
    const std::int64_t t = h.ModTime();
    if (!Task.RFilter.MatchesFilter(Name) || !MatchesAge(FAge.Kind, t, FAge.Limit))
        return;
    ++Counters.Found;
    const QString target = TargetDir + Name;
    if (!OverwritesTarget(target, t))
        return;
    ++Counters.Selected;
    // The targets of the run: leftovers of killed runs beside them may go.
    FTargets.Insert(List.AddItem(Name, ftZipFile, Zip.Filename(Index), target, EntryDateTime(h),
                                 int(h.Attr & ~faDirectory), Index, h.USize, h.CSize, h.CompMethod != 0, false,
                                 (h.GpFlag & PkFlagEncrypted) != 0, true));
}

void TRestoreRun::RefuseZipEntry(TFileTransferList &List, const QString &Path, const QString &Name)
{
    ScanError(List, Path + QStringLiteral(": ") + Name,
              SafeFormat(Tr("Entry \"%s\" of \"%s\" would be written outside the destination folder"), {Name, Path}));
}

int TRestoreRun::ScanZipArchive(const QString &ZipDir, const QString &ZipName, const QString &TargetRoot,
                                TFileTransferList &List)
{
    const int check = StartZipWalk(ZipDir, ZipName, TargetRoot, false, List);
    while (ScanNextZipPiece(List)) {
    }
    // The write phase opens the archive again.
    FZipWalk = {};
    return check;
}

int TRestoreRun::StartZipWalk(const QString &ZipDir, const QString &ZipName, const QString &TargetRoot,
                              bool Walking, TFileTransferList &List)
{
    FZipWalk = {};
    TStatusSink *status = GetStatusSink();
    if (status->Stopped() || Stopped())
        return 1;
    status->SetStatus(Tr("File") + QStringLiteral(": ") + ZipName);
    const int check = CheckZipPassword(ZipDir, ZipName);
    if (check != 1)
        return check;
    const QString path = NamedArchive(ZipDir, ZipName, false);
    FArchiveTaken = path;
    TWin32FileAttributeData data;
    GetFileAttributeData(path, data, false);
    List.AddItem(ZipName, ftRoot, ZipDir, TargetRoot, 0, 0);
    List.AddItem(QStringLiteral("./"), ftZipName, path, TargetRoot, FileTimeToDateTime(data.ftLastWriteTime),
                 int(data.dwFileAttributes));

    QString sysErr;
    std::unique_ptr<TZipRead> zip;
    const int code = OpenZip(path, zip, sysErr);
    if (code != 0) {
        const QString text = FormatFileError(code & 0xFFF, path, QString());
        if (FMayAsk)
            ShowErrorMessage(FormatFileError(code & 0xFFF, QString(), QString()) + QStringLiteral(": \r\n") + path);
        ScanError(List, text, text, sysErr);
        return 1;
    }
    // A walk tells the names it refuses before anything is written, as the
    // scan of the whole list does.
    for (int i = 0; Walking && i < zip->Count(); ++i) {
        const QString name = zip->Filename(i);
        if (ZipEntryUse(rmSingleZip, name, IsFolderEntry(*zip->Header(i))) == TZipEntryUse::Refuse)
            RefuseZipEntry(List, path, name);
    }
    FZipWalk.RefusalsTold = Walking;
    FZipWalk.Zip = std::move(zip);
    FZipWalk.Path = path;
    FZipWalk.TargetRoot = TargetRoot;
    FZipWalk.LastFolder = QStringLiteral("*");
    FZipWalk.Done = false;
    return 1;
}

bool TRestoreRun::ScanNextZipPiece(TFileTransferList &List)
{
    TZipWalk &w = FZipWalk;
    if (w.Done || !w.Zip)
        return false;
    TStatusSink *status = GetStatusSink();
    TZipRead &zip = *w.Zip;
    // Nothing followed the folder entry: the files of pieces let go before
    // it are gone, it is the list's last.
    if (w.DirIndex >= 0 && !w.DirFilled)
        w.DirIndex = List.Count() - 1;
    const auto closeFolder = [&] {
        // Folders without files to restore are made only with "Restore
        // empty directories".
        if (w.DirIndex >= 0 && !w.DirFilled && w.DirIndex == List.Count() - 1)
            List.SetFileType(w.DirIndex, ftEmpty);
    };
    const int first = w.Next;
    bool stopped = false;
    for (; w.Next < zip.Count(); ++w.Next) {
        if (status->Stopped() || Stopped()) {
            stopped = true;
            break;
        }
        const int i = w.Next;
        const TPkHeader h = *zip.Header(i);
        const QString name = zip.Filename(i);
        const bool folderEntry = IsFolderEntry(h);
        const TZipEntryUse use = ZipEntryUse(rmSingleZip, name, folderEntry);
        if (use == TZipEntryUse::Refuse) {
            if (!w.RefusalsTold)
                RefuseZipEntry(List, w.Path, name);
            continue;
        }
        if (use != TZipEntryUse::Restore && use != TZipEntryUse::Folder)
            continue;
        const QString folder = folderEntry ? name : GetParentDir(name) == name ? QString() : GetParentDir(name);
        const QString targetDir =
            IncludeTrailingDelimiter(JoinPath(ExcludeTrailingDelimiter(w.TargetRoot), folder));
        if (folder != w.LastFolder) {
            // A piece holds one folder.
            if (i > first)
                break;
            closeFolder();
            w.DirIndex = List.AddAndSelectItem(QStringLiteral("./") + folder, ftDir, folder, targetDir, 0, 0);
            w.DirFilled = false;
            w.LastFolder = folder;
        }
        if (use == TZipEntryUse::Restore)
            AddZipEntry(zip, i, targetDir, ExtractLastDir(name), List);
        else if (folderEntry && h.UnixMode && w.DirIndex >= 0)
            List.GetFileTransferInfo(w.DirIndex).SetListedMode(mode_t(*h.UnixMode)); // its folder's bits
        QCoreApplication::processEvents();
        if (i + 1 - first >= ZipWalkPiece) {
            ++w.Next;
            break;
        }
    }
    w.DirFilled = w.DirFilled || (w.DirIndex >= 0 && w.DirIndex < List.Count() - 1);
    if (stopped || w.Next >= zip.Count()) {
        closeFolder();
        // Once the write phase walks on, its progress window shows the run.
        if (!FWalkWriting)
            status->SetInfo(FoundText(Counters.Selected));
        w.Done = true;
        return !stopped;
    }
    return true;
}

void TRestoreRun::ScanZipFolders(const QString &Root, const QString &ZipName, const QString &TargetRoot,
                                 const QString &Rel, TFileTransferList &List, const QString &ParentTarget)
{
    TStatusSink *status = GetStatusSink();
    if (status->Stopped() || Stopped())
        return;
    const QString folder = Root + Rel;
    if (!Rel.isEmpty() && IsReparsePoint(ExcludeTrailingDelimiter(folder)))
        return;
    const QString targetDir =
        Rel.isEmpty() || ParentTarget.isEmpty()
            ? IncludeTrailingDelimiter(JoinPath(ExcludeTrailingDelimiter(TargetRoot), Rel))
            : ParentTarget + TargetNameOf(GetParentDir(folder) + QLatin1Char('/'), ParentTarget, ExtractLastDir(Rel), true)
                  + QLatin1Char('/');
    // The folders of archives take no attributes.
    const int dirIndex = AddFolderEntries(folder, Rel, targetDir, false, List);
    status->SetStatus(Tr("Directory") + QStringLiteral(": ") + ShortenPath(folder, 75));
    QCoreApplication::processEvents();

    int unreadable = 0;
    const QStringList archives = ArchivesIn(folder, ChangeExtension(ZipName, QStringLiteral("zip")), &unreadable);
    if (unreadable != 0) {
        // Its archives and folders are not gone: an error of the run.
        FolderScanError(List, folder, unreadable);
        List.SetFileType(dirIndex, ftEmpty);
        return;
    }
    for (const QString &archive : archives) {
        if (status->Stopped() || Stopped())
            return;
        const QString path = folder + archive;
        TWin32FileAttributeData data;
        GetFileAttributeData(path, data, false);
        const int zipIndex = List.AddItem(path, ftZipName, path, targetDir,
                                          FileTimeToDateTime(data.ftLastWriteTime), int(data.dwFileAttributes));
        QString sysErr;
        std::unique_ptr<TZipRead> zip;
        const int code = OpenZip(path, zip, sysErr);
        if (code != 0) {
            // The folder and the folders below it are left out.
            List.SetError(zipIndex, FormatFileError(code & 0xFFF, QString(), QString()));
            LogError(RestoreGroup, FormatFileError(code & 0xFFF, path, QString()), sysErr);
            ++Counters.Errors;
            return;
        }
        for (int i = 0; i < zip->Count(); ++i) {
            const TPkHeader h = *zip->Header(i);
            const QString name = zip->Filename(i);
            const TZipEntryUse use = ZipEntryUse(rmZipPerFolder, name, IsFolderEntry(h));
            if (use == TZipEntryUse::Refuse)
                RefuseZipEntry(List, path, name);
            else if (use == TZipEntryUse::Restore)
                AddZipEntry(*zip, i, targetDir, name, List);
        }
        // An archive with nothing to restore is not opened again.
        if (zipIndex == List.Count() - 1)
            List.RemoveEntry(zipIndex);
        QCoreApplication::processEvents();
    }
    if (dirIndex == List.Count() - 1)
        List.SetFileType(dirIndex, ftEmpty);
    status->SetInfo(FoundText(Counters.Selected));
    const QStringList subs = SubFoldersOf(folder, &unreadable);
    if (unreadable != 0)
        FolderScanError(List, folder, unreadable);
    for (const QString &sub : subs) {
        if (status->Stopped() || Stopped())
            return;
        ScanZipFolders(Root, ZipName, TargetRoot, Rel + sub + QLatin1Char('/'), List, targetDir);
    }
}

void TRestoreRun::StartZipReadAhead(const TFileTransferList &List)
{
    FReadAhead.reset();
    FAheadPos = 0;
    FAheadZipIndex = -1;
    bool any = false;
    for (int i = 0; i < List.Count() && !any; ++i)
        any = List.GetFileTransferInfo(i).FType == ftZipName;
    if (!any)
        return;
    FReadAhead = std::make_unique<TZipReadAhead>(TZipReadAhead::DefaultWorkers(), ReadAheadMaxEntry, ReadAheadMaxBytes,
                                                 GetRunTempDir(), ReadAheadMaxInMemory, ReadAheadMaxSpill);
    // The files of the archive open now, in the order the write phase
    // takes them; the next archive's only once it is opened.
    FReadAhead->Follow([this, &List](TZipReadAhead::TJob &Job) {
        while (FAheadPos < List.Count()) {
            const int i = FAheadPos;
            const TFileTransferInfo &e = List.GetFileTransferInfo(i);
            if (e.FType == ftZipName) {
                if (i != FAheadZipIndex)
                    return false;
                ++FAheadPos;
                continue;
            }
            ++FAheadPos;
            if (!FZip || e.FType != ftFile || !e.IsSelected || !e.FromZip)
                continue;
            const std::optional<TPkHeader> h = FZip->Header(e.DirIndex);
            if (!h || h->USize > FReadAhead->MaxEntry() || FZip->Filename(e.DirIndex) != e.FSource())
                continue;
            Job.Key = i + FAheadKeyBase;
            Job.ZipName = FZip->ZipName();
            Job.NumSeg = FZip->NumSeg();
            Job.Header = *h;
            return true;
        }
        return false;
    });
}

void TRestoreRun::OpenRunZip(const TFileTransferInfo &Entry, int Index)
{
    FAheadZipIndex = Index;
    FZipError.clear();
    QString sysErr;
    int code = 0;
    if (FZipWalk.Zip && FZipWalk.Path == Entry.FSource()) {
        // The walk's reader: its directory is not read twice.
        FZip = FZipWalk.Zip;
    } else {
        std::unique_ptr<TZipRead> zip;
        code = OpenZip(Entry.FSource(), zip, sysErr);
        FZip = std::move(zip);
    }
    if (code == 0) {
        FZip->SetOnProgress(Sink()->ProgressEvent());
        // Cancel and pause reach an entry being extracted.
        FZip->SetOnTimeout([this] {
            TRunControl &control = Sink()->RunControl();
            if (control.Canceled())
                FZip->Cancel();
            else
                FZip->SetPaused(control.Paused());
            return false;
        });
        return;
    }
    // Its entries fail with this text.
    FZip.reset();
    FZipError = FormatFileError(code & 0xFFF, Entry.FSource(), sysErr);
}

int TRestoreRun::ExtractZipEntry(const TFileTransferInfo &Entry, const QString &Staging, int StagingFd, QString &ErrMsg,
                                 std::optional<mode_t> &SourceMode)
{
    // Whatever happens, the staging file is written through its own handle
    // at most here.
    struct TCloser
    {
        int Fd;
        ~TCloser()
        {
            if (Fd >= 0)
                ::close(Fd);
        }
    } closer{StagingFd};
    if (!FZip) {
        ErrMsg = FZipError;
        return rsOpen;
    }
    // The archive changed since the scan: never another entry in its place.
    if (FZip->Filename(Entry.DirIndex) != Entry.FSource()) {
        ErrMsg = FZip->ZipName();
        return rsNotFound;
    }
    SourceMode = FZip->Header(Entry.DirIndex)->UnixMode;
    try {
        if (!FReadAhead || !TakeReadAhead(Entry, Staging, std::exchange(closer.Fd, -1)))
            FZip->ExtractToFile(Entry.DirIndex, Staging, false);
    } catch (const EZipError &e) {
        ErrMsg = e.SysErrorMsg();
        return e.ZipError();
    } catch (const std::exception &e) {
        ErrMsg = QString::fromUtf8(e.what());
        return eoUnzip | rsRead;
    }
    return 0;
}

bool TRestoreRun::TakeReadAhead(const TFileTransferInfo &Entry, const QString &Staging, int StagingFd)
{
    bool ok = StagingFd >= 0;
    try {
        ok = ok && WriteReadAhead(Entry, StagingFd);
    } catch (...) {
        ::close(StagingFd);
        throw;
    }
    ok = (StagingFd < 0 || ::close(StagingFd) == 0) && ok;
    // A failure is left to the archive's own extraction, which reports it.
    if (!ok)
        return false;
    FZip->FinishExtractedFile(*FZip->Header(Entry.DirIndex), Staging, false);
    return true;
}

bool TRestoreRun::WriteReadAhead(const TFileTransferInfo &Entry, int Fd)
{
    const std::optional<TPkHeader> h = FZip->Header(Entry.DirIndex);
    if ((h->GpFlag & PkFlagEncrypted) != 0 && FReadAhead->Password() != FCryptPwd)
        FReadAhead->SetPassword(FCryptPwd, FKeyMode); // for the entries queued from now on
    // A pause holds the workers too; cancelled during it, the entry is not
    // written. The window is served while a large entry is still being read.
    QByteArray data;
    int spill = -1;
    bool cancelled = false;
    bool ok = FReadAhead->TakeInRun(FWriteIndex + FAheadKeyBase, data, spill, Sink()->RunControl(), cancelled);
    if (cancelled)
        throw EZipError(QString(), esError | errUserBreak);
    // The file was made empty just now: written through the handle that
    // made it, with no truncation (which would have the file system write
    // it out when it is closed).
    if (ok && spill >= 0) {
        // A large entry unpacked into a file: copied by the kernel.
        ok = CopyFileData(spill, Fd, h->USize);
        ::close(spill);
    }
    for (qsizetype at = 0; ok && at < data.size();) {
        const ssize_t n = ::write(Fd, data.constData() + at, size_t(data.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        at += n > 0 ? n : 0;
    }
    return ok;
}

int TRestoreRun::ExtractZipEntryUnnamed(const TFileTransferInfo &Entry, const TTargetFolder &Folder,
                                        const QString &StagingLeaf, bool &Named, QString &ErrMsg,
                                        std::optional<mode_t> &SourceMode)
{
    Named = false;
    ErrMsg.clear();
    if (FZipUnnamedOff || !FZip || !FReadAhead || FZip->Filename(Entry.DirIndex) != Entry.FSource())
        return -1;
    const TPkHeader h = *FZip->Header(Entry.DirIndex);
    // A cleared archive bit is a mark set by name.
    const int attr = h.Attr & ~faDirectory & ~faVolumeID;
    if ((attr & faArchive) == 0)
        return -1;
    const int dirFd = Folder.Handle->Fd();
    const int fd = OpenUnnamedFileAt(dirFd);
    if (fd < 0)
        return -1;
    struct TCloser
    {
        int Fd;
        ~TCloser()
        {
            if (Fd >= 0)
                ::close(Fd);
        }
    } closer{fd};
    try {
        // Not read ahead whole: the staging path extracts it from the
        // archive, which reports what fails.
        if (!WriteReadAhead(Entry, fd))
            return -1;
    } catch (const EZipError &e) {
        ErrMsg = e.SysErrorMsg();
        return e.ZipError();
    }
    SourceMode = h.UnixMode;
    const QString leaf = ExtractLastDir(Entry.FDest());
    const QString target = Folder.PathOf(leaf);
    // What the archive's extraction and PutInPlace set by name: the mode
    // decided from the entry's, read-only as its attributes say, and its
    // time (the DOS fields are local time).
    mode_t mode = NewFileMode(SourceMode, FUmask, Task.CopyPermissions, TNewFileForm::nfRestored);
    if ((attr & faReadOnly) != 0 && (mode & S_IWUSR) != 0)
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    int stamped = ::fchmod(fd, mode) == 0 ? 0 : -1;
    if (stamped == 0) {
        TFileTimestamps times;
        times.Valid = true;
        times.LastWriteTime = UnixTimeToFileTime(h.UnixTime);
        stamped = h.HasUnixTime ? SetOpenFileTimestamps(fd, target, times, false, false)
                                : SetOpenFileDate(fd, target, int(h.TimeStamp));
    }
    int linked = stamped == 0 ? LinkOpenFileAt(fd, dirFd, leaf) : int(ERROR_FILE_EXISTS);
    if (linked != 0 && linked != int(ERROR_FILE_EXISTS) && !IsDiskFullError(std::uint32_t(linked))) {
        // No name can be given to such a file here (no /proc, say): this
        // entry and the next take the staging path from the archive.
        FZipUnnamedOff = true;
        return -1;
    }
    if (linked == 0) {
        Named = true;
        if (::close(std::exchange(closer.Fd, -1)) == 0)
            return 0;
        // A write the file system reports only now: the name goes again.
        ErrMsg = FormatLastSystemError();
        ::unlinkat(dirFd, NameToBytes(leaf).constData(), 0);
        return eoUnzip | rsWrite;
    }
    // The name stands, or the handle could not take the stamp: the staging
    // name, finished by name as any.
    if (linked == int(ERROR_FILE_EXISTS))
        linked = LinkOpenFileAt(fd, dirFd, StagingLeaf);
    if (linked != 0) {
        ErrMsg = FormatSystemError(std::uint32_t(linked));
        return IsDiskFullError(std::uint32_t(linked)) ? rsDiskFull : rsCreate;
    }
    if (::close(std::exchange(closer.Fd, -1)) != 0) {
        ErrMsg = FormatLastSystemError();
        return eoUnzip | rsWrite;
    }
    if (stamped != 0) {
        try {
            FZip->FinishExtractedFile(h, Folder.PathOf(StagingLeaf), false);
        } catch (const EZipError &e) {
            ErrMsg = e.SysErrorMsg();
            return e.ZipError();
        }
    }
    return 0;
}
