// The walks of a verify over the three layouts of a local backup and their
// pre-counts, the base of the total progress.
#include "maintenance/VerifyRun.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/FileErrors.h"
#include "core/fs/FileUtils.h"
#include "core/fs/FolderHandle.h"
#include "core/transfer/CopyForms.h"
#include "core/transfer/GZipThread.h"
#include "core/fs/PathUtils.h"
#include "core/seams/ProgressSink.h"
#include "core/seams/SecretPrompt.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/transfer/ZipFiles.h"
#include "core/transfer/ZipRead.h"
#include "core/transfer/ZipReadAhead.h"
#include "core/transfer/ZipThreads.h"
#include "maintenance/BackupArchives.h"
#include "maintenance/KeptAsStored.h"
#include "maintenance/RunLeftoverFiles.h"
#include "maintenance/VerifyRules.h"
#include "maintenance/WorkerWait.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>

namespace {

constexpr int DefaultVerifyBufferSize = 4194304;
// The result word of an archive reader that failed without saying why.
constexpr int UnknownZipError = esError | eoZip;
// Entries compared ahead of the walk, read block by block and held by none:
// up to this size each (a larger one is compared by the walk, with its
// progress, pause and cancel inside the entry).
constexpr qint64 ReadAheadMaxEntry = 64 * 1024 * 1024;
constexpr qint64 ReadAheadMaxBytes = 0;

// The run's read-ahead, made at its first archive, following Next from now on.
void FollowReadAhead(std::shared_ptr<TZipReadAhead> &ReadAhead, TZipReadAhead::TNextJob Next)
{
    if (!ReadAhead)
        ReadAhead = std::make_shared<TZipReadAhead>(TZipReadAhead::DefaultWorkers(), ReadAheadMaxEntry,
                                                    ReadAheadMaxBytes);
    ReadAhead->Follow(std::move(Next));
}

// A job comparing entry H of Zip with Ref.
void SetAheadJob(TZipReadAhead::TJob &Job, qint64 Key, const TZipRead &Zip, const TPkHeader &H, const QString &Ref)
{
    Job.Key = Key;
    Job.ZipName = Zip.ZipName();
    Job.NumSeg = Zip.NumSeg();
    Job.Header = H;
    Job.Ref = Ref;
}

int BufferSize()
{
    const int setting = ProgSettings.CopySettings.BufferSize;
    return setting > 0 ? setting : DefaultVerifyBufferSize;
}

bool IsDotName(const QString &Name)
{
    return Name == QLatin1String(".") || Name == QLatin1String("..");
}

bool MatchesMask(const QString &Mask, const QString &Name)
{
    return !Mask.isEmpty() && MatchesFileMask(Mask, Name);
}

QString InvalidPasswordPrompt()
{
    return Tr("The password entered for\r\n%s\r\nis invalid! Please try again!");
}

// The name a pre-count of separate files takes for a backup file.
QString CountName(const QString &Name, bool Unpack)
{
    const QString ext = GetExtension(Name).toLower();
    const bool cut = Unpack ? ext == QLatin1String("gz") || ext == QLatin1String("gze")
                                  || ext == QLatin1String("zip") || ext == QLatin1String("enc")
                            : ext == QLatin1String("enc");
    return cut ? RemoveExtension(Name) : Name;
}

// Every entry of Names but "." and ".." is a plain file or a folder as
// the listing tells.
bool OnlyFilesAndFolders(const TFolderNames &Names)
{
    return std::all_of(Names.Entries.begin(), Names.Entries.end(), [](const TFolderNames::TEntry &E) {
        return E.Type == DT_REG || E.Type == DT_DIR;
    });
}

} // namespace

// ---- Layout 0: separate files ----------------------------------------------------

int TVerifyRun::CountFolderFiles(const QString &Base)
{
    if (Stopped())
        return 0;
    // Without an age filter a folder of plain files and folders only is
    // counted from its listing's kinds, no entry's status read; anything
    // else there (a link, a kind the file system does not tell) is read.
    TFolderNames names;
    if (FAge.Kind == akAll && ListFolderNames(Base, names) && OnlyFilesAndFolders(names))
        return CountListedFiles(Base, names);
    int n = 0;
    // One listing gives the folders and the files; archive marks are not
    // needed for a count.
    QStringList subDirs;
    TSearchRec f;
    for (int rc = FindFirst(Base + QLatin1Char('*'), faFullScan, f, false); rc == 0; rc = FindNext(f)) {
        if (IsDotName(f.Name))
            continue;
        if ((f.Attr & int(faDirectory)) != 0) {
            subDirs.append(f.Name);
            continue;
        }
        if (IsVerifyPassedOver(f.Name)
            || StoredFileUse(f.Name, f.Size, TLeftoverPlace::Local) == TStoredFileUse::PassOverLeftover)
            continue;
        ++FHeldItems;
        const QString name = CountName(f.Name, Task.Unpack);
        if (Task.RFilter.MatchesFilter(name) && FFilter.MatchesFilter(name)
            && MatchesAge(FAge.Kind, FileTimeToUnixTime(f.FindData.ftLastWriteTime), FAge.Limit))
            ++n;
    }
    FindClose(f);
    for (const QString &sub : std::as_const(subDirs)) {
        if (!MatchesMask(FMasks.BakDirMask, sub) && !MatchesMask(FMasks.SyncDirMask, sub)
            && !IsReparsePoint(Base + sub))
            n += CountFolderFiles(Base + sub + QLatin1Char('/'));
    }
    return n;
}

int TVerifyRun::CountListedFiles(const QString &Base, const TFolderNames &Names)
{
    int n = 0;
    QStringList subDirs;
    for (const TFolderNames::TEntry &e : Names.Entries) {
        const QString name = BytesToName(e.Name);
        if (IsDotName(name))
            continue;
        if (e.Type == DT_DIR) {
            subDirs.append(name);
            continue;
        }
        if (IsVerifyPassedOver(name) || StoredFileUse(name, -1, TLeftoverPlace::Local) == TStoredFileUse::PassOverLeftover)
            continue;
        ++FHeldItems;
        const QString countName = CountName(name, Task.Unpack);
        if (Task.RFilter.MatchesFilter(countName) && FFilter.MatchesFilter(countName))
            ++n;
    }
    // A listed folder is no link.
    for (const QString &sub : std::as_const(subDirs))
        if (!MatchesMask(FMasks.BakDirMask, sub) && !MatchesMask(FMasks.SyncDirMask, sub))
            n += CountFolderFiles(Base + sub + QLatin1Char('/'));
    return n;
}

void TVerifyRun::VerifyFolderFiles(const QString &Base, const QString &RefBase, const QString &RelDir,
                                   const QString &RefRel)
{
    if (Stopped())
        return;
    Sink()->UpdatePrompt(ssDir, QString(), QString(), 0);
    Sink()->SetAction(acScan);
    const QString refDir = IncludeTrailingDelimiter(RefBase) + RefRel;
    const QString folder = Base + RelDir;
    if (RelDir.isEmpty())
        FEncryptedFolders = {};
    // A folder link in the backup is neither listed nor entered.
    if (!RelDir.isEmpty() && IsReparsePoint(ExcludeTrailingDelimiter(folder)))
        return;
    // Files are opened by name in the open folders (a folder that does not
    // open: by full name, which tells why).
    std::shared_ptr<TFolderHandle> copyFolder, refFolder;
    TFolderHandle::OpenBelow(folder, QString(), copyFolder);
    TFolderHandle::OpenBelow(refDir, QString(), refFolder);
    FCopyFolder = copyFolder;
    FRefFolder = refFolder;
    TSearchRec f;
    QStringList subDirs;
    // No archive marks: a verify does not use them.
    int rc = FindFirstAll(folder + QLatin1Char('*'), faFullScan, f, false, false);
    if (rc != 0 && rc != 2 && rc != 18)
        RecordUnreadable(SafeFormat(Tr("Cannot read \"%s\""), {folder}), FormatSystemError(std::uint32_t(rc)));
    for (; rc == 0 && !Stopped(); rc = FindNext(f)) {
        if (IsDotName(f.Name))
            continue;
        if (f.Error != 0) {
            // Unreadable is not verified.
            RecordUnreadable(SafeFormat(Tr("Cannot read \"%s\""), {folder + f.Name}),
                             FormatSystemError(std::uint32_t(f.Error)));
            continue;
        }
        if ((f.Attr & int(faReparsePoint)) != 0 || (f.Attr & int(faDevice)) != 0)
            continue; // the backup keeps links as description files
        if ((f.Attr & int(faDirectory)) != 0) {
            if (!MatchesMask(FMasks.BakDirMask, f.Name) && !MatchesMask(FMasks.SyncDirMask, f.Name))
                subDirs.append(f.Name);
            continue;
        }
        if (IsVerifyPassedOver(f.Name))
            continue;
        if (StoredFileUse(f.Name, f.Size, TLeftoverPlace::Local) == TStoredFileUse::PassOverLeftover) {
            if (FFilter.MatchesFilter(f.Name))
                PassOverLeftover(folder + f.Name, f.Name);
            continue;
        }
        VerifyLocalFile(folder, refDir, RelDir, f.Name, f.FindData);
        FEvents.Serve();
    }
    FindClose(f);
    FCopyFolder.reset();
    FRefFolder.reset();
    for (const QString &sub : subDirs) {
        if (Stopped())
            return;
        VerifyFolderFiles(Base, RefBase, RelDir + sub + QLatin1Char('/'),
                          RefRel + RefFolderName(folder, refDir, sub) + QLatin1Char('/'));
        QCoreApplication::processEvents();
    }
}

QString TVerifyRun::RefFolderName(const QString &Folder, const QString &RefDir, const QString &Sub)
{
    if (Task.CaseRule == tcNone || DirectoryExists(RefDir + Sub))
        return Sub;
    FRefNames.SetRule(Task.CaseRule);
    const QString mapped = FRefNames.Find(RefDir, Sub, true, [&Folder](const QString &Name) {
        return HoldsOwnCopy(Folder, Name, true);
    });
    return mapped.isEmpty() ? Sub : mapped;
}

QString TVerifyRun::RefFileOf(const QString &Folder, const QString &RefDir, const QString &Name,
                              const THeldAsStored &Held)
{
    const QString ref = RefDir + Name;
    // Without the backup's case rule a stored name stands for itself alone.
    if (Task.CaseRule == tcNone || FileExists(ref))
        return ref;
    FRefNames.SetRule(Task.CaseRule);
    const THeldAsStored ownCopy = [&Folder](const QString &Other) { return HoldsOwnCopy(Folder, Other, false); };
    const QString mapped = FRefNames.Find(RefDir, Name, false, Held ? Held : ownCopy);
    return mapped.isEmpty() ? ref : RefDir + mapped;
}

void TVerifyRun::VerifyLocalFile(const QString &Folder, const QString &RefDir, const QString &RelDir,
                                 const QString &Name, const TWin32FileAttributeData &Data)
{
    const QString path = Folder + Name;
    const QString relName = RelDir + Name;
    std::int64_t t = FileTimeToUnixTime(Data.ftLastWriteTime);
    qint64 size = GetAttributeDataSize(Data);
    bool compressed = false, zipped = false, encrypted = false, stored = false;
    QString refName = Name;
    TGzFileInfo info;
    // The form by what the file holds, read only for names of a form.
    TCopyForm form = LocalItemKind(Name, Task.Unpack, Task.NoDecrypt) == TVerifyItemKind::Plain
                         ? TCopyForm()
                         : CopyFormOfFile(path, Name, {Task.Unpack, Task.Unpack, !Task.NoDecrypt});
    // An ".enc" file without the run's signature may be a copy: the
    // password at hand tells.
    form = CopyFormOfFileWithPassword(form, path, Name, FCryptPwd.isEmpty() ? Task.DefPwd : FCryptPwd);
    // So does a folder where every other copy is encrypted.
    if (form.Ambiguous && IsEncryptedFormName(Name) && FEncryptedFolders.Holds(Folder))
        form = NotEncryptedCopy();
    switch (form.Kind) {
    case TCopyKind::Gzip:
        stored = GetGzFileInfo(path, info);
        break;
    case TCopyKind::SingleZip:
        stored = zipped = GetZipFileInfo(path, info) == 0;
        if (zipped && info.EncMode > 0)
            FKeyMode = info.EncMode;
        break;
    case TCopyKind::Encrypted:
        refName = RemoveExtension(Name);
        encrypted = true;
        break;
    case TCopyKind::Damaged:
        break;
    case TCopyKind::Foreign:
        if (form.Ambiguous && !FileExists(RefDir + Name)) {
            // A file of another program holding the file its name stands
            // for, and only that is there: compared unpacked with it.
            const bool zip = Name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive);
            stored = zip ? GetZipFileInfo(path, info) == 1 && info.Count == 1 : GetGzFileInfo(path, info);
            stored = stored && !Name.endsWith(QStringLiteral(".enc"), Qt::CaseInsensitive)
                     && IsPlainEntryName(info.Filename) && FileExists(RefDir + info.Filename);
            zipped = stored && zip;
        }
        if (form.Ambiguous && !stored)
            LogKeptAsStored(Log, path, form.NoStart);
        break;
    case TCopyKind::Plain:
        break;
    }
    QString damage = form.Damage;
    if (!stored && (form.Kind == TCopyKind::Gzip || form.Kind == TCopyKind::SingleZip))
        damage = Tr("the header is damaged");
    if (!damage.isEmpty()) {
        // Recognisably a copy, but not whole: a difference that names the damage.
        refName = RemoveExtension(Name);
        if (!Task.RFilter.MatchesFilter(refName) || !FFilter.MatchesFilter(Name))
            return;
        ++Counters.Verified;
        const int op = Name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive)   ? eoZip
                       : Name.endsWith(QStringLiteral(".enc"), Qt::CaseInsensitive) ? eoDecrypt
                                                                                   : eoGUnzip;
        RecordOutcome(vmSeparateFiles, rsTrailer | op, relName, path, RefDir + refName, size, op != eoDecrypt,
                      form.Encrypted, DamagedCopyText(path, damage));
        return;
    }
    if (stored) {
        // A header without a name stands for the file without its extension.
        refName = info.Filename.isEmpty() ? RemoveExtension(Name) : info.Filename;
        t = info.UnixTime;
        size = info.USize;
        compressed = true;
        encrypted = info.Encrypted;
        if (!IsPlainEntryName(refName)) {
            // A stored name never leads out of the reference folder.
            RecordUnreadable(SafeFormat(Tr("Invalid file name \"%s\" in backup file \"%s\""), {refName, path}),
                             QString());
            return;
        }
    }
    if (!MatchesAge(FAge.Kind, t, FAge.Limit) || !Task.RFilter.MatchesFilter(refName) || !FFilter.MatchesFilter(Name)) {
        Sink()->UpdatePrompt(ssDir, QString(), RefDir, 0);
        return;
    }
    ++Counters.Verified;
    QString ref = RefDir + refName;
    if (refName != Name && !FileExists(ref) && FileExists(RefDir + Name)) {
        ref = RefDir + Name;
        compressed = zipped = false;
    } else {
        ref = RefFileOf(Folder, RefDir, refName);
    }
    QString errMsg;
    const int outcome =
        CompareSeparateFile(path, ref, encrypted, true, errMsg, [&](bool Decrypt, QString &ErrMsg) {
            Sink()->UpdatePrompt(ssFile, QString(), path, size);
            TCompareThread worker(path, ref, Decrypt ? FDecryption : nullptr, compressed, zipped, BufferSize(),
                                  QThread::NormalPriority);
            if (!FBuffers)
                FBuffers = std::make_unique<TTransferBuffers>(BufferSize());
            worker.ShareBuffers(*FBuffers);
            worker.SetFolders(FCopyFolder, FRefFolder); // both names are plain names in them
            return RunWorkerToEnd(worker, ErrMsg, std::max<qint64>(size, GetAttributeDataSize(Data)));
        });
    RecordOutcome(vmSeparateFiles, outcome, relName, path, ref, size, compressed, encrypted, errMsg);
}

// ---- Zip archives --------------------------------------------------------------------

int TVerifyRun::CheckZipPassword(const QString &Dir, const QString &ZipName)
{
    // Per folder the top folder may hold no files, so no archive of its own.
    const QString zip = NamedArchive(Dir, ZipName, Task.VerifyMode == vmZipPerFolder);
    if (zip.isEmpty())
        return 3;
    // Every entry tells: the first is often a folder without encryption,
    // while the names of the files need the password.
    const TArchiveEncryption enc = ReadArchiveEncryption(zip, BufferSize());
    int keyMode = enc.KeyMode;
    bool encrypted = enc.EncNames || enc.Encrypted;
    if (!enc.Readable)
        encrypted = GetZipEncryption(zip, keyMode);
    if (keyMode > 0)
        FKeyMode = keyMode;
    if (!encrypted || !FCryptPwd.isEmpty())
        return mrOk;
    if (!Task.DefPwd.isEmpty()) {
        FCryptPwd = Task.DefPwd;
        return mrOk;
    }
    return InputPasswordAnsi(Tr("Verify backed-up files"),
                             SafeFormat(Tr("The zip archive \"%s\" \r\nhas encrypted filenames and\r\nrequires a "
                                           "password to read the directory!"),
                                        {ExtractLastDir(zip)}),
                             false, FCryptPwd);
}

bool TVerifyRun::ReadZipDirectory(TZipRead &Zip, const QString &ZipName, int &Code, QString &ErrMsg,
                                  bool &Cancelled)
{
    Cancelled = false;
    Zip.SetOnReadDirStatus([this](int, const QString &Text) { Sink()->SetPrompt(Text); });
    for (;;) {
        try {
            Zip.ReadDirectory();
            return true;
        } catch (const EZipError &e) {
            Code = e.ZipError();
            ErrMsg = e.SysErrorMsg().isEmpty() ? e.Message() : e.SysErrorMsg();
            if ((Code & emNumber) != errDecrypt)
                return false;
            FCryptPwd.clear();
            if (InputPasswordAnsi(Tr("Verify backed-up files"), SafeFormat(InvalidPasswordPrompt(), {ZipName}), false,
                                  FCryptPwd)
                != mrOk) {
                Cancelled = true;
                return false;
            }
            Zip.InitEncryption(FCryptPwd, FKeyMode);
        } catch (const Exception &e) {
            Code = UnknownZipError;
            ErrMsg = e.Message();
            return false;
        }
    }
}

int TVerifyRun::CompareEntry(TZipRead &Zip, const TPkHeader &Header, const QString &Ref, bool Encrypted,
                             const QString &Path, QString &ErrMsg, qint64 AheadKey)
{
    QString prompt = Tr("To verify encrypted file:\r\n%s\r\nrequires a password!");
    for (;;) {
        ErrMsg.clear();
        if (Encrypted) {
            const TPwdStep step = ItemPassword(Path, prompt, &Zip);
            if (step != TPwdStep::Go)
                return OutcomeSkipped;
        }
        Sink()->UpdatePrompt(ssFile, QString(), Path, Header.USize);
        if (AheadKey >= 0 && FReadAhead) {
            if (Encrypted && FReadAhead->Password() != FCryptPwd)
                FReadAhead->SetPassword(FCryptPwd, FKeyMode); // for the entries queued from now on
            // Compared equal ahead: else the archive's own comparison
            // reports what differs. A pause holds the workers too; cancelled
            // during it, the entry is not compared.
            QByteArray none;
            int spill = -1;
            bool cancelled = false;
            if (FReadAhead->TakeInRun(std::exchange(AheadKey, -1), none, spill, Sink()->RunControl(), cancelled))
                return 0;
            if (cancelled)
                return OutcomeSkipped;
        }
        int code = 0;
        try {
            Zip.CompareToFile(Header, Ref);
        } catch (const EZipError &e) {
            code = e.ZipError();
            ErrMsg = e.SysErrorMsg();
        }
        if (Encrypted && (code & emNumber) == errDecrypt && Task.DefPwd.isEmpty()) {
            FCryptPwd.clear();
            prompt = InvalidPasswordPrompt();
            continue;
        }
        return code;
    }
}

int TVerifyRun::CountFolderZipEntries(const QString &Dir, const QString &ZipName)
{
    if (Stopped())
        return 0;
    const QString folder = IncludeTrailingDelimiter(Dir);
    const QString mask = ChangeExtension(ZipName, QStringLiteral(".zip"));
    int n = 0;
    int unreadable = 0;
    const QStringList archives = ArchivesIn(folder, mask, &unreadable);
    if (unreadable != 0) {
        // The walk reports a folder it cannot read: it counts.
        ++FHeldItems;
        return 1;
    }
    // The archives the walk takes.
    for (const QString &archive : archives) {
        try {
            TZipRead zip(folder + archive, FCryptPwd, FKeyMode, BufferSize());
            zip.ReadDirectory();
            for (int i = 0; i < zip.Count(); ++i) {
                const std::optional<TPkHeader> h = zip.Header(i);
                const QString name = zip.Filename(i);
                if (!h || h->IsDir || (h->Attr & faDirectory) != 0 || IsDotName(name)
                    || IsVerifyPassedOver(ExtractLastDir(name)))
                    continue;
                ++FHeldItems;
                if (Task.RFilter.MatchesFilter(ExtractLastDir(name))
                    && MatchesAge(FAge.Kind, h->ModTime(), FAge.Limit))
                    ++n;
            }
        } catch (const Exception &) {
            // The walk reports an archive it cannot read: it counts.
            ++n;
            ++FHeldItems;
        }
    }
    for (const QString &sub : SubDirNames(ExcludeTrailingDelimiter(folder)))
        if (!MatchesMask(FMasks.BakDirMask, sub) && !MatchesMask(FMasks.SyncDirMask, sub))
            n += CountFolderZipEntries(folder + sub, ZipName);
    return n;
}

void TVerifyRun::VerifyFolderZips(const QString &Dir, const QString &ZipName, const QString &RefBase,
                                  const QString &RelDir, const QString &RefRel)
{
    if (Stopped())
        return;
    Sink()->UpdatePrompt(ssDir, QString(), QString(), 0);
    Sink()->SetAction(acScan);
    const QString refDir = IncludeTrailingDelimiter(RefBase) + RefRel;
    const QString folder = IncludeTrailingDelimiter(Dir) + RelDir;
    if (!RelDir.isEmpty() && IsReparsePoint(ExcludeTrailingDelimiter(folder)))
        return;
    int unreadable = 0;
    const QStringList archives = ArchivesIn(folder, ChangeExtension(ZipName, QStringLiteral(".zip")), &unreadable);
    if (unreadable != 0) {
        // Its archives and folders are not gone: never verified, an error.
        RecordUnreadable(SafeFormat(Tr("Cannot read \"%s\""), {folder}), FormatSystemError(std::uint32_t(unreadable)));
        return;
    }
    std::vector<std::unique_ptr<TZipRead>> zips;
    bool broken = false;
    for (const QString &archive : archives) {
        if (Stopped())
            return;
        const QString zipPath = folder + archive;
        int code = 0;
        QString errMsg;
        bool cancelled = false;
        std::unique_ptr<TZipRead> zip;
        bool read = false;
        try {
            zip = std::make_unique<TZipRead>(zipPath, FCryptPwd, FKeyMode, BufferSize());
            read = ReadZipDirectory(*zip, archive, code, errMsg, cancelled);
        } catch (const EZipError &e) {
            code = e.ZipError();
            errMsg = e.SysErrorMsg();
        }
        if (cancelled) {
            Sink()->RunControl().Cancel();
            return;
        }
        if (!read) {
            // Not read is never verified; the rest of this folder stays unexamined.
            RecordUnreadable(FormatFileError(code ? code : UnknownZipError, zipPath, QString()), errMsg);
            broken = true;
            break;
        }
        zips.push_back(std::move(zip));
    }
    // A name in several dated archives: the newest entry is the backup's
    // (of equal times the first), as a restore takes it; by its UTC time
    // where it carries one, which the autumn hour cannot put out of order.
    QHash<QString, std::pair<std::size_t, int>> chosen;
    QHash<QString, std::int64_t> chosenTime;
    const auto isOwnFile = [](const std::optional<TPkHeader> &h, const QString &Name) {
        return h && !h->IsDir && (h->Attr & faDirectory) == 0 && !Name.contains(QLatin1Char('/'));
    };
    for (std::size_t z = 0; z < zips.size(); ++z)
        for (int i = 0; i < zips[z]->Count(); ++i) {
            const std::optional<TPkHeader> h = zips[z]->Header(i);
            const QString name = zips[z]->Filename(i);
            if (!isOwnFile(h, name))
                continue;
            const std::int64_t t = h->ModTime();
            if (!chosen.contains(name) || t > chosenTime.value(name)) {
                chosen.insert(name, {z, i});
                chosenTime.insert(name, t);
            }
        }
    // What the loop below compares, in its order: workers compare the
    // small entries ahead of it.
    const auto compared = [&](std::size_t z, int i) {
        const std::optional<TPkHeader> h = zips[z]->Header(i);
        const QString name = zips[z]->Filename(i);
        return isOwnFile(h, name) && chosen.value(name) == std::pair<std::size_t, int>(z, i) && IsPlainEntryName(name)
            && MatchesAge(FAge.Kind, h->ModTime(), FAge.Limit) && Task.RFilter.MatchesFilter(name);
    };
    const auto aheadKey = [](std::size_t z, int i) { return qint64(z) << 32 | i; };
    if (!zips.empty())
        FollowReadAhead(FReadAhead, [&, z = std::size_t(0), i = 0](TZipReadAhead::TJob &Job) mutable {
            for (; z < zips.size(); ++z, i = 0)
                for (; i < zips[z]->Count(); ++i) {
                    const std::optional<TPkHeader> h = zips[z]->Header(i);
                    if (!compared(z, i) || h->USize > ReadAheadMaxEntry)
                        continue;
                    SetAheadJob(Job, aheadKey(z, i), *zips[z], *h, refDir + zips[z]->Filename(i));
                    ++i;
                    return true;
                }
            return false;
        });
    for (std::size_t z = 0; z < zips.size() && !Stopped(); ++z) {
        TZipRead &zip = *zips[z];
        const QString zipPath = folder + archives[qsizetype(z)];
        for (int i = 0; i < zip.Count() && !Stopped(); ++i) {
            const std::optional<TPkHeader> h = zip.Header(i);
            const QString name = zip.Filename(i);
            if (!isOwnFile(h, name) || chosen.value(name) != std::pair<std::size_t, int>(z, i))
                continue; // only the folder's own files, each once
            if (!IsPlainEntryName(name)) {
                RecordUnreadable(SafeFormat(Tr("Invalid file name \"%s\" in backup file \"%s\""), {name, zipPath}),
                                 QString());
                continue;
            }
            const std::int64_t t = h->ModTime();
            if (!MatchesAge(FAge.Kind, t, FAge.Limit) || !Task.RFilter.MatchesFilter(name))
                continue;
            ++Counters.Verified;
            const QString ref = refDir + name;
            const QString relName = RelDir + name;
            int outcome = OutcomeNotFound;
            QString entryErr;
            if (!FileExists(ref))
                ++Counters.NotFound;
            else
                outcome = CompareEntry(zip, *h, ref, (h->GpFlag & 1) != 0, relName, entryErr, aheadKey(z, i));
            RecordOutcome(vmZipPerFolder, outcome, relName, QString(), ref, h->USize, false, false, entryErr);
        }
    }
    // The workers hold none of these archives' entries any more.
    if (FReadAhead)
        FReadAhead->Follow(nullptr);
    zips.clear();
    if (broken)
        return;
    for (const QString &sub : SubDirNames(ExcludeTrailingDelimiter(folder))) {
        if (Stopped())
            return;
        if (!MatchesMask(FMasks.BakDirMask, sub) && !MatchesMask(FMasks.SyncDirMask, sub))
            VerifyFolderZips(Dir, ZipName, RefBase, RelDir + sub + QLatin1Char('/'),
                             RefRel + RefFolderName(folder, refDir, sub) + QLatin1Char('/'));
        QCoreApplication::processEvents();
    }
}

void TVerifyRun::VerifySingleZip(const QString &Dir, const QString &ZipName, const QString &RefBase)
{
    FDecryption.reset();
    const QString refDir = IncludeTrailingDelimiter(RefBase);
    const QString zipPath = IncludeTrailingDelimiter(Dir) + ZipName;
    const int check = CheckZipPassword(Dir, ZipName);
    if (check == 3) {
        RecordUnreadable(FormatFileError(esError | eoZip | errNotFound, zipPath, QString()), QString());
        return;
    }
    if (check != mrOk) {
        Sink()->RunControl().Cancel();
        return;
    }
    int code = 0;
    QString errMsg;
    bool cancelled = false, read = false;
    std::unique_ptr<TZipRead> zip;
    try {
        zip = std::make_unique<TZipRead>(zipPath, FCryptPwd, FKeyMode, BufferSize());
        read = ReadZipDirectory(*zip, ZipName, code, errMsg, cancelled);
    } catch (const EZipError &e) {
        code = e.ZipError();
        errMsg = e.SysErrorMsg();
    }
    if (cancelled) {
        Sink()->RunControl().Cancel();
        return;
    }
    if (!read) {
        RecordUnreadable(FormatFileError(code ? code : UnknownZipError, zipPath, QString()), errMsg);
        return;
    }
    FTotalFiles = 0;
    for (int i = 0; i < zip->Count(); ++i) {
        const std::optional<TPkHeader> h = zip->Header(i);
        if (h && !h->IsDir && (h->Attr & faDirectory) == 0)
            ++FTotalFiles;
    }
    FHeldItems += FTotalFiles;
    // Workers compare the small entries ahead of the loop below, in its order.
    FollowReadAhead(FReadAhead, [&, i = 0](TZipReadAhead::TJob &Job) mutable {
        for (; i < zip->Count(); ++i) {
            const std::optional<TPkHeader> h = zip->Header(i);
            const QString name = zip->Filename(i);
            if (!h || h->IsDir || (h->Attr & faDirectory) != 0 || !IsSafeEntryName(name) || h->USize > ReadAheadMaxEntry
                || !MatchesAge(FAge.Kind, h->ModTime(), FAge.Limit) || !Task.RFilter.MatchesFilter(ExtractLastDir(name)))
                continue;
            SetAheadJob(Job, i, *zip, *h, refDir + name);
            ++i;
            return true;
        }
        return false;
    });
    for (int i = 0; i < zip->Count() && !Stopped(); ++i) {
        const std::optional<TPkHeader> h = zip->Header(i);
        const QString name = zip->Filename(i);
        if (!h || h->IsDir || (h->Attr & faDirectory) != 0)
            continue;
        if (!IsSafeEntryName(name)) {
            // A stored path never leads out of the reference folder.
            RecordUnreadable(SafeFormat(Tr("Invalid file name \"%s\" in backup file \"%s\""), {name, zipPath}),
                             QString());
            continue;
        }
        const std::int64_t t = h->ModTime();
        if (!MatchesAge(FAge.Kind, t, FAge.Limit) || !Task.RFilter.MatchesFilter(ExtractLastDir(name)))
            continue;
        ++Counters.Verified;
        const QString ref = refDir + name;
        int outcome = OutcomeNotFound;
        QString entryErr;
        if (!FileExists(ref))
            ++Counters.NotFound;
        else
            outcome = CompareEntry(*zip, *h, ref, (h->GpFlag & 1) != 0, name, entryErr, i);
        RecordOutcome(vmSingleZip, outcome, name, QString(), ref, h->USize, false, false, entryErr);
    }
    FReadAhead->Follow(nullptr);
}
