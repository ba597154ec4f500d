/*
 * Builds a ZIP archive one entry at a time in FStream, either as one file or as volumes of at most
 * fMaxSize bytes. An entry's local header goes out first, then its data, made ahead by FPrefetch
 * or by a worker thread; its TPkHeader joins FileList last, once the entry is complete.
 * WriteDirectory turns FileList into central records and the end record, so it has to run after
 * the last entry is added. The newest volume is the one named ZName, and FCurSeg is its zero-based
 * number. Methods that add entries report failure by throwing EZipError, after CutBack has removed
 * the unfinished entry in most cases.
 */
#include "core/transfer/ZipWrite.h"

#include "core/transfer/AesLib.h"
#include "core/transfer/ExtFileTools.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/fs/HandleStream.h"
#include "core/fs/NewFileMode.h"
#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "core/fs/XlFileUtils.h"
#include "core/transfer/ZipFiles.h"
#include "core/transfer/ZipThreads.h"

#include <QDateTime>
#include <QFileInfo>
#include <QtEndian>

#include <limits>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Central records are written in pieces of this size.
constexpr int DirBufferSize = 0x100000;
// Files up to this size are made ahead of the writer, and their entry data
// is held up to about PrefetchBytes: the workers' memory stays small.
constexpr qint64 PrefetchMaxFile = 256 * 1024;
// At these limits eight files of the largest size, 8 * 256 KiB, fill the 2 MiB.
constexpr qint64 PrefetchBytes = 2 * 1024 * 1024;

// Number of a failed write of archive records: a full disk stays one, as
// it does for entry data, so that the run ends as it does on a full volume.
int ArchiveWriteError(const std::exception &E)
{
    // The cast fails for exceptions of another type, which carry no system code to look at; they
    // count as plain write errors.
    auto *w = dynamic_cast<const EWriteFileStreamError *>(&E);
    return w && IsDiskFullError(w->FCode()) ? errDiskFull : errWrite;
}

// Puts the lowest byte first whatever the machine's own order is: 0x04030201 becomes the bytes 01
// 02 03 04.
QByteArray LittleEndian32(std::uint32_t V)
{
    QByteArray b(4, '\0');
    qToLittleEndian(V, b.data());
    return b;
}

// A value at or above PkMax32 is replaced by PkMax32, which tells a ZIP reader to take the real
// one from a ZIP64 field or record. Smaller values pass unchanged. V must not be negative, as the
// cast would wrap it.
std::uint32_t Clip32(qint64 V)
{
    return V >= PkMax32 ? PkMax32 : static_cast<std::uint32_t>(V);
}

// The same rule for 16-bit counts and volume numbers: 70000 entries come out as PkMax16, and the
// ZIP64 end record then holds the 70000.
std::uint16_t Clip16(qint64 V)
{
    return V >= PkMax16 ? PkMax16 : static_cast<std::uint16_t>(V);
}

} // namespace

// A maximum size of zero or less means one undivided archive, and fMaxSize == 0 is what the other
// methods test for that. With volumes, the first one begins with the 4-byte spanning signature, so
// its first entry starts at offset 4; NewSegment writes no signature to later volumes. A failure
// to write the signature is reported as a failure to create the archive.
TZipWrite::TZipWrite(const QString &ZipName, const QString &BasicDirectory, qint64 AMaxSize,
                     const QByteArray &Password, int AKeyMode, int ABufSize)
    : TZip(ZipName, Password, AKeyMode, ABufSize), fMaxSize(AMaxSize > 0 ? AMaxSize : 0)
{
    FBaseDir = IncludeTrailingDelimiter(BasicDirectory);
    try {
        FStream = std::make_unique<TZipStream>(MakeLongPath(ZipName), TZipStream::zmCreate);
        if (fMaxSize > 0)
            WriteArchive(LittleEndian32(PkSpanSignature));
    } catch (const std::exception &e) {
        throw EZipError(SafeFormat(Tr("Error creating \"%s\""), {ZipName}), esError | errCreate,
                        QString::fromUtf8(e.what()));
    }
}

TZipWrite::TZipWrite(const QString &ZipName, const QString &BasicDirectory, const QByteArray &Password,
                     int AKeyMode, int ABufSize)
    : TZipWrite(ZipName, BasicDirectory, 0, Password, AKeyMode, ABufSize)
{
}

TZipWrite::~TZipWrite() = default;

// --- Adding ----------------------------------------------------------------------

void TZipWrite::AddFile(const QString &SourceName, const QString &FileName, const TWin32FindData &FileData,
                        int &ARatio, bool ACompress)
{
    QString sysErr;
    // Time and size are taken from FileData as the caller found them, while the attributes are
    // read afresh and cut to 16 bits. The size decides the form of the header before a byte of the
    // file is read.
    const int number = WriteEntry({SourceName, nullptr}, FileName, FileData.ftLastWriteTime,
                                  static_cast<std::uint16_t>(XlFileGetAttr(SourceName) & 0xFFFF),
                                  GetFindDataSize(FileData), ACompress, FEncrypt, ARatio, sysErr);
    if (number)
        RaiseAdd(N_("Error adding file to \"%s\""), number, sysErr);
}

void TZipWrite::AddFile(const QString &SourceName, const QString &FileName, int &ARatio, bool ACompress)
{
    // Checked apart from the lookup below, so that a missing file gives errNotFound and one that
    // can't be queried gives errRead with the system's text.
    if (!XlFileExists(SourceName))
        RaiseAdd(N_("Error adding file to \"%s\""), errNotFound, QString());
    TWin32FindData data;
    if (!XlGetFindData(SourceName, data))
        RaiseAdd(N_("Error adding file to \"%s\""), errRead, FormatLastSystemError());
    AddFile(SourceName, FileName, data, ARatio, ACompress);
}

void TZipWrite::AddFile(const QString &SourceName, const QString &FileName, bool ACompress)
{
    int ratio;
    AddFile(SourceName, FileName, ratio, ACompress);
}

void TZipWrite::AddFile(const QString &SourceName, int &ARatio, bool ACompress)
{
    AddFile(SourceName, MakeRelativePath(FBaseDir, SourceName), ARatio, ACompress);
}

void TZipWrite::AddFile(const QString &SourceName, bool ACompress)
{
    int ratio;
    AddFile(SourceName, ratio, ACompress);
}

void TZipWrite::AddFile(const QString &SourceName, const TWin32FindData &FileData, bool ACompress)
{
    int ratio;
    AddFile(SourceName, MakeRelativePath(FBaseDir, SourceName), FileData, ratio, ACompress);
}

// Content is read from SourceName, but the entry is named after FilePath, relative to FBaseDir.
// This lets a file be stored under the name of another place, such as a copy standing in for the
// original.
void TZipWrite::AddFileFrom(const QString &SourceName, const QString &FilePath, const TWin32FindData &FileData,
                            int &ARatio, bool ACompress)
{
    AddFile(SourceName, MakeRelativePath(FBaseDir, FilePath), FileData, ARatio, ACompress);
}

// Adds the files of one folder, without going into subfolders. Filter holds masks parted by ";"
// and each has its own scan, so a file that fits two masks is handled twice. Count is raised, not
// reset, which lets a caller sum over several folders. A file that fails with EZipError doesn't
// end the scan; its name and reason go to ErrList if there is one.
void TZipWrite::AddFiles(const QString &Directory, const QString &Filter, const QString &SubDir, int &Count,
                         QStringList *ErrList)
{
    const QStringList masks = Filter.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &mask : masks) {
        TSearchRec sr;
        int r = XlFindFirst(JoinPath(Directory, mask), faFullScan, sr);
        for (; r == 0; r = FindNext(sr)) {
            if (sr.Name == QLatin1String(".") || sr.Name == QLatin1String("..") || (sr.Attr & faDirectory))
                continue;
            try {
                AddFile(JoinPath(Directory, sr.Name), JoinPath(SubDir, sr.Name), true);
                ++Count;
            } catch (const EZipError &e) {
                if (ErrList)
                    ErrList->append(sr.Name + QStringLiteral(": ")
                                    + (e.SysErrorMsg().isEmpty() ? e.Message() : e.SysErrorMsg()));
            }
        }
        FindClose(sr);
    }
}

void TZipWrite::AddStream(QIODevice *ASource, const QString &AName, bool ACompress)
{
    QString sysErr;
    int ratio;
    // The entry runs from the stream's current position to its end: a stream of 100 bytes standing
    // at 40 gives an entry of 60. It is written without encryption whatever FEncrypt says, and
    // with the present time.
    const qint64 size = ASource->size() - ASource->pos();
    const int number = WriteEntry({QString(), ASource}, AName, CurrentFileTime(), faArchive, size,
                                  ACompress, false, ratio, sysErr);
    if (number)
        RaiseAdd(N_("Error adding stream to \"%s\""), number, sysErr);
}

void TZipWrite::AddDir(const QString &DirName)
{
    const QString rel = MakeRelativePath(FBaseDir, DirName);
    // Nothing is added, and no error raised, for a missing folder, for the base folder itself, or
    // for one whose relative path comes back equal to the path given.
    if (!XlDirectoryExists(DirName) || rel.isEmpty() || SamePath(rel, DirName))
        return;
    // Made on Unix with the folder's own bits, so a restore gives them back.
    const std::optional<mode_t> folderMode = FolderModeOf(DirName);
    // Folders end with "/", which is what tools tell them by.
    std::uint16_t flag = 0;
    const QByteArray nameBytes = EncodeEntryName(IncludeTrailingDelimiter(rel), flag, folderMode.has_value());
    QByteArray stored = nameBytes, eb;
    // With encrypted names the header shows a number in place of the name, and the encrypted name
    // travels in an extra field. With four entries present, Count() + 1 makes this one number 5.
    if (FEncNames && EncryptName(nameBytes, eb)) {
        stored = EncNameNumber(Count() + 1).toLatin1();
        flag |= PkFlagEncName;
    }
    TPKLocalHeader lh;
    lh.Version = FEncrypt ? PkVersionAes : PkVersionDefault;
    lh.Flag = flag;
    // A folder carries its time in UTC as a file does.
    TEntryTime time;
    TWin32FileAttributeData data;
    if (GetFileAttributeData(DirName, data, true, false) == 0 && (data.dwFileAttributes & faDirectory))
        time = MakeEntryTime(data.ftLastWriteTime);
    else
        time.Dos = std::numeric_limits<std::uint32_t>::max(); // no time to be read
    lh.Time = time.Dos;
    TPKExtraEncField aes = PkExtraCrypt;
    aes.Version = 2;
    aes.Method = PkMethodStored;
    QByteArray extra;
    // The Unicode path field holds the name in readable form, so it is left out when the name is
    // encrypted. The AES field is there for the name alone, since a folder has no data.
    if (!eb.isEmpty())
        extra = aes.Encode() + time.Extra + EncNameExtra(eb);
    else
        extra = time.Extra + UnicodePathExtra(stored, IncludeTrailingDelimiter(rel));
    lh.NameLen = static_cast<std::uint16_t>(stored.size());
    lh.ExtraLen = static_cast<std::uint16_t>(extra.size());
    const QByteArray header = lh.Encode() + stored + extra;
    // A header must lie whole within one volume, so a new one is begun if it wouldn't fit.
    if (CheckSegment(header.size()))
        if (int n = NewSegment())
            RaiseAdd(N_("Error adding directory to \"%s\""), n, FormatLastSystemError());
    // Read after the volume check, because NewSegment replaces FStream. The offset and FCurSeg
    // have to speak of the same volume, both for CutBack and for the central record.
    const qint64 offset = FStream->pos();
    try {
        WriteArchive(header);
    } catch (const std::exception &e) {
        CutBack(offset, FCurSeg);
        FErrorFlag = true;
        RaiseAdd(N_("Error adding directory to \"%s\""), ArchiveWriteError(e), QString::fromUtf8(e.what()));
    }
    // The key strength stays with the entry while its name is encrypted, so
    // its central record carries the fields its name is read back from.
    TPkHeader h(stored, eb, 0, 0, lh.Time, 0, static_cast<std::uint16_t>(XlFileGetAttr(DirName) & 0xFFFF),
                lh.Version, flag, PkMethodStored, aes.Version, eb.isEmpty() ? 0 : aes.Mode, PkMethodStored,
                static_cast<std::uint16_t>(FCurSeg), offset, 0, 0);
    h.TimeExtra = time.Extra;
    if (folderMode)
        h.UnixMode = NewFileMode(*folderMode, ProcessFileUmask(), false, TNewFileForm::nfArchiveEntry);
    FileList.Add(rel, h);
}

// Takes back the last entry if it is a folder, for instance one that stayed empty, and returns its
// name; otherwise the result is a null string and nothing changes. The archive is cut at the
// folder's header, going back to an earlier volume if it began there.
QString TZipWrite::RemLastDir()
{
    if (FileList.IsEmpty() || !FileList.IsDir(Count() - 1))
        return QString();
    const QString name = FileList.Name(Count() - 1);
    // Copied before RemoveLast, since CutBack still needs the offset and volume.
    const TPkHeader h = FileList.Header(Count() - 1);
    FileList.RemoveLast();
    CutBack(h.Offset, h.Segment);
    return name;
}

// Writes one file or stream as an entry and returns 0 or an error number, which the callers turn
// into an exception through RaiseAdd. Sizes and CRC are usually unknown when the header is built,
// so it is written first and patched once the data has been through the thread.
int TZipWrite::WriteEntry(const TEntrySource &ASource, const QString &AName, const FILETIME &ATime,
                          std::uint16_t AAttr, qint64 ASize, bool ACompress, bool AEncrypt, int &ARatio,
                          QString &ASysErrMsg)
{
    // Stands for "no ratio"; it remains for stored and for empty entries.
    ARatio = -1;
    // Names are relative; a path from outside the base folder loses its root.
    QString name = AName;
    // "/etc/hosts" is stored as "etc/hosts", and a name with several leading delimiters loses them
    // all.
    while (name.startsWith(PathDelimiter))
        name.remove(0, 1);
    // The entry keeps the mode of its file, as far as the umask lets a copy.
    std::optional<std::uint32_t> unixMode;
    struct stat st;
    // A stream has no file name and so no mode; the same holds for a file whose stat fails. Such
    // an entry is written without one.
    if (!ASource.FileName.isEmpty() && ::stat(NameToBytes(ASource.FileName).constData(), &st) == 0)
        unixMode = NewFileMode(st.st_mode, ProcessFileUmask(), false, TNewFileForm::nfArchiveEntry);
    std::uint16_t flag = 0;
    const QByteArray nameBytes = EncodeEntryName(name, flag, unixMode.has_value());
    QByteArray stored = nameBytes, eb;
    if (AEncrypt && FEncNames && EncryptName(nameBytes, eb)) {
        stored = EncNameNumber(Count() + 1).toLatin1();
        flag |= PkFlagEncName;
    }
    const TEntryTime time = MakeEntryTime(ATime);
    TEntryHeader entry = MakeEntryHeader(ASize, ACompress, AEncrypt ? PkExtraCrypt.Mode : 0, flag, time.Dos);
    // A reference, not a copy: the lengths set through entry.Header further down are seen by
    // lh.Encode().
    const TPKLocalHeader &lh = entry.Header;
    const bool compress = entry.Compress;
    const bool zip64 = entry.Zip64;
    // Set again for each encrypted entry, because Verify changes the key mode of the same
    // FEncryption object to that of the entry it reads.
    if (AEncrypt)
        FEncryption->SetKeyMode(PkExtraCrypt.Mode);
    const QByteArray extra =
        entry.Extra + time.Extra + (eb.isEmpty() ? UnicodePathExtra(stored, name) : EncNameExtra(eb));
    entry.Header.NameLen = static_cast<std::uint16_t>(stored.size());
    entry.Header.ExtraLen = static_cast<std::uint16_t>(extra.size());
    const QByteArray header = lh.Encode() + stored + extra;

    // Just the header has to fit here; entry data may run on into the next volumes.
    if (CheckSegment(header.size()))
        if (int n = NewSegment()) {
            ASysErrMsg = FLastSysErrMsg;
            return n;
        }
    // Where the entry begins. CutBack returns to this point on failure, even if the data has moved
    // on to later volumes, and the central record points to it.
    const qint64 offset = FStream->pos();
    const int segment = FCurSeg;
    int number = 0;
    std::uint32_t crc = 0;
    qint64 cTotal = 0, uTotal = 0;
    std::unique_ptr<QIODevice> stage, sourceFile;
    TZipPrefetch::TEntryData made;
    const bool prepared = TakePrepared(ASource, ASize, compress, AEncrypt, made);
    try {
        if (prepared) {
            // Reported as the entry's thread reports it.
            const TFileAction action = made.USize == 0 && AEncrypt ? acEncrypt
                                       : compress && made.USize > 0 ? acCompress
                                                                    : acCopy;
            // A negative amount announces how much is to come; the positive one after the write
            // reports it as done.
            if (FOnProgress)
                FOnProgress(action, -made.USize, false);
            crc = entry.Ae2 ? 0 : made.Crc;
            uTotal = made.USize;
            cTotal = made.Data.size();
            // Sizes and CRC are known: the header goes out complete, with
            // the data in one write.
            QByteArray block = header;
            // Patches are counted from the start of the header and replace as many bytes as they
            // bring, so one patch doesn't shift the place of the next.
            for (const TPatch &p : LocalHeaderPatches(entry, crc, cTotal, uTotal))
                block.replace(p.Offset, p.Bytes.size(), p.Bytes);
            WriteArchive(block + made.Data);
            if (FOnProgress)
                FOnProgress(action, made.USize, !FIsTemp);
            KeepEventsRunning();
            if (compress && uTotal > 0) {
                const int ratio = CompressionRatio(cTotal, uTotal);
                ARatio = ratio < 1000 ? ratio : -1;
            }
            // Tested after the write, so a cancel that came in meanwhile drops an entry already in
            // the archive; the error path below cuts it off again.
            if (FCanceled)
                number = errUserBreak;
        } else {
            WriteArchive(header);
        }
        const std::shared_ptr<TEncryption> enc = AEncrypt ? FEncryption : nullptr;
        // AZStream is where the thread puts its output: the archive itself, a stage, or null when
        // the pass is run for the CRC alone.
        auto makeThread = [&](QIODevice *AZStream, bool ACompressData) {
            auto t = ASource.Stream
                         ? std::make_unique<TZipWriteThread>(ASource.Stream, enc, AZStream, ACompressData, !FIsTemp,
                                                             FBufferSize, FPriority, FOnProgress)
                         : std::make_unique<TZipWriteThread>(ASource.FileName, enc, AZStream, ACompressData,
                                                             !FIsTemp, FBufferSize, FPriority, FOnProgress);
            t->FCompLevel = FCompLevel;
            t->SetTempDir(fZipTmpDir);
            return t;
        };
        // Kept because the thread moves the stream, and stored data for volumes is read a second
        // time. The start need not be 0, as a caller may hand over a stream already partly read.
        const qint64 streamStart = ASource.Stream ? ASource.Stream->pos() : 0;
        std::unique_ptr<TZipWriteThread> t;
        if (prepared) {
            // Its data is written above.
        } else if (fMaxSize == 0) {
            // Without volumes the data goes straight behind the header, which stays within reach
            // for patching.
            t = makeThread(FStream.get(), compress);
            number = RunThread(*t, ASize, ASysErrMsg);
        } else if (compress) {
            // The compressed size is known only at the end, and by then the volume holding the
            // header could be closed and renamed. So the data is compressed into a stage first,
            // and the header is completed before any of it is copied.
            number = CreateStage(ASize, StageLimitWrite, stage, ASysErrMsg);
            if (!number) {
                t = makeThread(stage.get(), compress);
                number = RunThread(*t, ASize, ASysErrMsg);
            }
        } else {
            // Stored data is copied from the source itself, after a pass
            // that takes its CRC.
            t = makeThread(nullptr, false);
            number = RunThread(*t, ASize, ASysErrMsg);
            if (!number && ASource.Stream) {
                ASource.Stream->seek(streamStart);
            } else if (!number) {
                std::uint32_t code = 0;
                sourceFile = THandleStream::OpenRead(MakeLongPath(ASource.FileName), code);
                if (!sourceFile) {
                    ASysErrMsg = FormatSystemError(code);
                    number = errRead;
                }
            }
        }
        if (t) {
            // AE-2 entries carry a zero CRC, as the format checks them by their authentication
            // code instead.
            crc = entry.Ae2 ? 0 : t->Crc();
            uTotal = t->UncompressedBytes();
            // The CRC pass for volumes has no output stream, so the stored size is taken from the
            // bytes read.
            cTotal = (fMaxSize > 0 && !compress) ? uTotal : t->CompressedBytes();
            if (!number && compress && uTotal > 0)
                ARatio = t->Ratio() < 1000 ? t->Ratio() : -1;
        }
        // Sizes past 4 GiB need the ZIP64 field, which only large sources get.
        if (!number && !zip64 && (cTotal >= PkMax32 || uTotal >= PkMax32))
            number = errSize;
        if (!number && !prepared) {
            // The header is patched in place and the position put back, so that what follows is
            // appended. With volumes this has to come before CopyToVolumes, since the header is
            // then still in the open file.
            const qint64 end = FStream->pos();
            for (const TPatch &p : LocalHeaderPatches(entry, crc, cTotal, uTotal)) {
                FStream->seek(offset + p.Offset);
                WriteArchive(p.Bytes);
            }
            FStream->seek(end);
            if (fMaxSize > 0) {
                QIODevice *data = stage ? stage.get() : sourceFile ? sourceFile.get() : ASource.Stream;
                // A stage stands at its end after being written, so it is rewound; the caller's
                // stream was set back to streamStart above and must not be moved to 0.
                if (data != ASource.Stream)
                    data->seek(0);
                number = CopyToVolumes(data, cTotal, ASysErrMsg);
            }
        }
    } catch (const std::exception &e) {
        ASysErrMsg = QString::fromUtf8(e.what());
        number = ArchiveWriteError(e);
    }
    // Released before the error test, so that success and failure both pass here.
    FreeStageStream(stage);
    sourceFile.reset();
    if (number) {
        // On a full disk the unfinished entry stays where it is; after other errors the archive is
        // cut back to the start of the entry.
        if (number != errDiskFull)
            CutBack(offset, segment);
        // Tells trouble with the archive from trouble with the source: a read error, a timeout or
        // a cancel leaves this false.
        FErrorFlag = number == errWrite || number == errDiskFull;
        return number;
    }
    // The values come from the same header that was written locally, so the central record agrees
    // with it.
    TPkHeader h(stored, eb, 0, 0, time.Dos, crc, AAttr, lh.Version, lh.Flag, lh.Method, entry.Aes.Version,
                AEncrypt ? entry.Aes.Mode : 0, entry.Aes.Method, static_cast<std::uint16_t>(segment), offset, cTotal,
                uTotal);
    h.TimeExtra = time.Extra;
    h.UnixMode = unixMode;
    // Permission bits are kept only if all entries so far have them: 0644 together with 0600
    // leaves 0600. SetArchiveMode gives the archive its mode from this.
    FArchiveMode &= unixMode ? mode_t(*unixMode) : NewFileMode(std::nullopt, ProcessFileUmask(), false,
                                                               TNewFileForm::nfArchiveEntry);
    FileList.Add(name, h);
    return 0;
}

// Fetches entry data made ahead by the workers. False means that the caller must read the source
// itself and ignore AEntry, which may have been filled all the same.
bool TZipWrite::TakePrepared(const TEntrySource &ASource, qint64 ASize, bool ACompress, bool AEncrypt,
                             TZipPrefetch::TEntryData &AEntry)
{
    // Volumes stage their entries; a stream is read once.
    if (ASource.FileName.isEmpty() || fMaxSize > 0 || AEncrypt != FEncrypt)
        return false;
    const QString &path = ASource.FileName;
    // Prepared data is good only for the password, key mode and level it was made with; if the key
    // differs, the prefetcher is dropped. The zero bytes keep the parts apart: without them mode 1
    // with level 12 and mode 11 with level 2 would both end in "112".
    const QByteArray key = (FEncrypt ? FPassword : QByteArray()) + '\0' + QByteArray::number(PkExtraCrypt.Mode)
                           + '\0' + QByteArray::number(int(FCompLevel));
    if (FPrefetch && key != FPrefetchKey)
        FPrefetch.reset();
    if (!FPrefetch) {
        // A single file (a log, the settings) starts no workers.
        const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
        // Workers start at the second file in a row from one folder. After "/d/a" the folder "/d/"
        // is remembered and the file is read directly; "/d/b" then starts them.
        const bool again = folder == FLastFolder;
        FLastFolder = folder;
        if (!again)
            return false;
        FPrefetch = std::make_unique<TZipPrefetch>(FCompLevel, FEncrypt ? FPassword : QByteArray(),
                                                   PkExtraCrypt.Mode, TZipPrefetch::DefaultWorkers(),
                                                   PrefetchMaxFile, PrefetchBytes);
        FPrefetchKey = key;
    }
    // Called before the size test, so the prefetcher also hears of files too large to be prepared.
    FPrefetch->Follow(path, ACompress);
    if (ASize > PrefetchMaxFile || !FPrefetch->Take(path, AEntry))
        return false;
    // The file may have changed since it was prepared. Its size must match the one the header was
    // built for, and its stamp is read again now; on any difference the entry is made anew from
    // the file.
    return AEntry.Ok && AEntry.Compress == ACompress && AEntry.USize == ASize
           && TZipPrefetch::StampOf(path) == AEntry.Stamp;
}

// Runs a worker to its end and returns its error number, 0 if it went well. ZipThread is set just
// for this time, so Cancel, Suspend and Resume reach the running thread and don't touch one that
// is gone.
int TZipWrite::RunThread(TZipThread &AThread, qint64 ASize, QString &ASysErrMsg)
{
    ZipThread = &AThread;
    const bool ended = RunZipThread(AThread, ASize);
    ZipThread = nullptr;
    ASysErrMsg = AThread.SysErrMsg();
    if (!ended)
        return errTimeout;
    // An error of the thread's own goes before a cancel; errUserBreak is returned if there is
    // none.
    if (FCanceled && !(AThread.ErrorWord() & emNumber))
        return errUserBreak;
    return AThread.ErrorWord() & emNumber;
}

// Copies entry data into the archive, starting new volumes as they fill. With fMaxSize 1000, a
// position of 900 and 2300 bytes, the pieces are 100, 1000, 1000 and 200, with three calls of
// NewSegment between them. The header must have fitted into the volume, so that room isn't
// negative.
int TZipWrite::CopyToVolumes(QIODevice *AStage, qint64 ASize, QString &ASysErrMsg)
{
    qint64 rest = ASize;
    const qint64 room = fMaxSize - FStream->pos();
    // Data that fills the volume exactly is still copied here, and no empty volume follows.
    if (rest <= room) {
        DoZipProgress(acZipCopy, -rest, false);
        return CopyStreamThreaded(AStage, FStream.get(), rest, false, ASysErrMsg);
    }
    TFileAction action = acZipCopy;
    qint64 piece = room;
    while (rest > 0) {
        if (FCanceled)
            return errUserBreak;
        piece = std::min(piece, rest);
        DoZipProgress(action, -piece, false);
        // The header may have used up the volume, leaving a first piece of zero; then the loop
        // goes straight to a new one.
        if (piece > 0)
            if (int n = CopyStreamThreaded(AStage, FStream.get(), piece, false, ASysErrMsg))
                return n;
        rest -= piece;
        if (rest > 0) {
            if (int n = NewSegment()) {
                ASysErrMsg = FLastSysErrMsg;
                return n;
            }
            // Later volumes start empty, so a piece may take the full size.
            action = acSegmentCopy;
            piece = fMaxSize;
        }
    }
    return 0;
}

void TZipWrite::WriteArchive(const QByteArray &Data)
{
    // FStream can be empty when a volume change failed and the old file didn't open again.
    // Throwing makes this look like any other write failure to the callers.
    if (!FStream)
        throw EWriteError();
    WriteStreamBuffer(FStream.get(), Data.constData(), Data.size());
}

// Removes what lies behind AOffset in volume ASegment. It runs while another error is being
// handled, so its own failures are swallowed and the first error is the one reported.
void TZipWrite::CutBack(qint64 AOffset, int ASegment)
{
    try {
        if (ASegment < FCurSeg) {
            // The entry began in an earlier volume: that volume becomes the
            // archive again.
            FStream.reset();
            // With FCurSeg 3 and ASegment 1, the open archive goes, then volume 2, and volume 1 is
            // renamed back to ZName. The stream is closed first, because the file under that name
            // is replaced.
            XlDeleteFileIfExists(ZName, false);
            for (int i = FCurSeg - 1; i > ASegment; --i)
                XlDeleteFileIfExists(GetZipSegmentName(ZName, i), false);
            XlMoveFile(GetZipSegmentName(ZName, ASegment), MakeLongPath(ZName));
            FStream = std::make_unique<TZipStream>(MakeLongPath(ZName), TZipStream::zmOpenReadWrite);
            FCurSeg = FNumSeg = ASegment;
        }
        auto *file = dynamic_cast<THandleStream *>(FStream.get());
        // Truncating leaves the file position where it was. Without the seek the next write would
        // land past the new end and leave a gap of zeros.
        if (file && ::ftruncate(file->Handle(), AOffset) == 0)
            FStream->seek(AOffset);
    } catch (...) {
    }
}

// Throws in every case, so callers need no return after it. The text arrives marked for
// translation and is translated here.
void TZipWrite::RaiseAdd(const char *AText, int ANumber, const QString &ASysErrMsg)
{
    if (ANumber == errWrite || ANumber == errDiskFull)
        FErrorFlag = true;
    throw EZipError(SafeFormat(Tr(AText), {ZName}), esError | ANumber, ASysErrMsg);
}

// --- Volumes ---------------------------------------------------------------------

bool TZipWrite::CheckSegment(qint64 ASpace) const
{
    // With a maximum of 1000 and a position of 990, 10 more bytes fit exactly and give false; 11
    // give true. An undivided archive gives false.
    return fMaxSize > 0 && FStream && FStream->pos() + ASpace > fMaxSize;
}

// Closes the full volume, renames it to its numbered name and creates an empty file under ZName,
// so the last volume is the one that bears the archive's own name. Returns 0 or an error number,
// with the system's text in FLastSysErrMsg where there is one.
int TZipWrite::NewSegment()
{
    FLastSysErrMsg.clear();
    if (fMaxSize <= 0 || !FStream)
        return errNewSegment;
    struct statvfs st;
    const QByteArray folder = NameToBytes(QFileInfo(ZName).absolutePath());
    // When the space left is no more than one volume, FOnFullDisk is asked, and true from it ends
    // the run. If the space can't be read or no handler is set, work goes on and a full disk shows
    // up as a write error.
    if (::statvfs(folder.constData(), &st) == 0 &&
        static_cast<qint64>(st.f_bavail) * static_cast<qint64>(st.f_frsize) <= fMaxSize && FOnFullDisk &&
        FOnFullDisk())
        return errDiskFull;
    const QString volume = GetZipSegmentName(ZName, FCurSeg);
    const QString archive = MakeLongPath(ZName);
    FStream.reset();
    // A volume left from an earlier archive of the same name would stand in the way.
    XlDeleteFileIfExists(volume, false);
    if (int r = XlMoveFile(archive, volume)) {
        FLastSysErrMsg = FormatSystemError(static_cast<std::uint32_t>(r));
        try {
            // The rename failed, so the full volume is still under its old name; it is reopened at
            // its end to keep FStream usable.
            FStream = std::make_unique<TZipStream>(archive, TZipStream::zmOpenReadWrite);
            FStream->seek(FStream->size());
        } catch (...) {
        }
        return errNewSegment;
    }
    try {
        FStream = std::make_unique<TZipStream>(archive, TZipStream::zmCreate);
    } catch (const std::exception &e) {
        FLastSysErrMsg = QString::fromUtf8(e.what());
        // Back to the volume that was full, so the archive stays whole.
        if (XlMoveFile(volume, archive) == 0) {
            try {
                FStream = std::make_unique<TZipStream>(archive, TZipStream::zmOpenReadWrite);
                FStream->seek(FStream->size());
            } catch (...) {
            }
        }
        return errNewSegment;
    }
    // Counted up once the new file is open. After a failure FCurSeg still names the volume that
    // was full, which CutBack relies on.
    ++FCurSeg;
    FNumSeg = FCurSeg;
    return 0;
}

// --- Directory -------------------------------------------------------------------

void TZipWrite::WriteDirectory()
{
    // Place of the first central record. dirSize sums over all volumes, while onLastDisk counts
    // the records in the current one, as the end record asks for both.
    qint64 dirOffset = FStream ? FStream->pos() : 0;
    int dirDisk = FCurSeg;
    qint64 dirSize = 0;
    qint64 onLastDisk = 0;
    QByteArray pending;
    auto flush = [&] {
        WriteArchive(pending);
        pending.clear();
    };
    for (int i = 0; i < Count(); ++i) {
        const TPkHeader h = FileList.Header(i);
        const QString name = FileList.Name(i);
        TPKCentralHeader ch;
        // ZIP64 fields need version 4.5 to be read.
        ch.Version = h.Zip64 ? std::max(h.PkVersion, PkVersionZip64) : h.PkVersion;
        SetEntryHost(ch, name, h.Attr, h.UnixMode);
        ch.Flag = h.GpFlag;
        ch.Method = h.CompMethod;
        ch.Time = h.TimeStamp;
        ch.Crc = h.EncMode && h.EncVers == 2 ? 0 : h.CRC;
        ch.CSize = Clip32(h.CSize);
        ch.USize = Clip32(h.USize);
        ch.DiskStart = Clip16(h.Segment);
        ch.Offset = Clip32(h.Offset);
        QByteArray extra;
        // The clipped sizes and offset above get their true values in this field.
        if (h.Zip64)
            extra += Zip64CentralExtra(h.USize, h.CSize, h.Offset);
        if (h.EncMode) {
            TPKExtraEncField aes = PkExtraCrypt;
            aes.Version = h.EncVers;
            aes.Method = h.EncMeth;
            extra += aes.Encode();
            if (h.GpFlag & PkFlagEncName)
                extra += EncNameExtra(h.EBuffer);
        }
        extra += h.TimeExtra;
        if (!(h.GpFlag & PkFlagEncName) && !HasRawNameBytes(name))
            extra += UnicodePathExtra(h.FName, DecodeEntryName(h.FName, h.GpFlag, ch.MadeBy));
        ch.NameLen = static_cast<std::uint16_t>(h.FName.size());
        ch.ExtraLen = static_cast<std::uint16_t>(extra.size());
        const QByteArray record = ch.Encode() + h.FName + extra;
        // The length is kept in 16 bits, so a longer record is noted as 0xFFFF.
        FileList.SetDirLength(i, static_cast<std::uint16_t>(std::min<qint64>(record.size(), 0xFFFF)));
        try {
            // A record isn't split between volumes. Pending bytes count too, as the stream's
            // position doesn't include them yet: at 800 with 150 pending, a record of 60 would
            // reach 1010 and go past a maximum of 1000.
            if (fMaxSize > 0 && FStream && FStream->pos() + pending.size() + record.size() > fMaxSize) {
                flush();
                if (int n = NewSegment())
                    throw EZipError(FLastSysErrMsg.isEmpty() ? FormatLastSystemError() : FLastSysErrMsg, n);
                onLastDisk = 0;
                // If the first record itself moves to a new volume, the directory starts there;
                // for later ones the start stays as it was.
                if (i == 0) {
                    dirOffset = FStream->pos();
                    dirDisk = FCurSeg;
                }
            }
            pending += record;
            if (pending.size() >= DirBufferSize)
                flush();
        } catch (const std::exception &e) {
            throw EZipError(SafeFormat(Tr("Error writing directory entry: \"%s\""), {name}),
                            esError | errWrite, QString::fromUtf8(e.what()));
        }
        dirSize += record.size();
        ++onLastDisk;
    }
    try {
        // The rest must be written before the position is read as the end of the directory. With
        // no entries nothing is pending, and the archive consists of its end record.
        flush();
        const qint64 dirEnd = FStream->pos();
        const qint64 total = Count();
        const bool zip64 = dirEnd >= PkMax32 || dirOffset >= PkMax32 || dirSize >= PkMax32 || total >= PkMax16 ||
                           FCurSeg >= PkMax16;
        QByteArray tail;
        TPKEndRecord er;
        if (zip64) {
            // All three closing records are kept in one volume, so their sizes are tested
            // together. If that needs a new volume, it holds no central records and onLastDisk
            // becomes 0.
            const qint64 need = TPKZip64EndRecord::Size + TPKZip64Locator::Size + TPKEndRecord::Size;
            if (CheckSegment(need)) {
                if (int n = NewSegment())
                    throw EZipError(FLastSysErrMsg, n);
                onLastDisk = 0;
            }
            TPKZip64EndRecord z;
            z.ThisDisk = static_cast<std::uint32_t>(FCurSeg);
            z.DirDisk = static_cast<std::uint32_t>(dirDisk);
            z.DiskEntries = onLastDisk;
            z.TotalEntries = total;
            z.DirSize = dirSize;
            z.DirOffset = dirOffset;
            TPKZip64Locator loc;
            loc.Disk = static_cast<std::uint32_t>(FCurSeg);
            // The ZIP64 end record comes first in tail and tail is written in one go from here, so
            // this position is the record's offset. Nothing may be written in between.
            loc.Offset = FStream->pos();
            // Volumes are numbered from 0, so FCurSeg 2 means three of them.
            loc.TotalDisks = static_cast<std::uint32_t>(FCurSeg + 1);
            tail = z.Encode() + loc.Encode();
            er.ThisDisk = er.DirDisk = PkMax16;
            er.DirOffset = PkMax32;
        } else {
            if (CheckSegment(TPKEndRecord::Size)) {
                if (int n = NewSegment())
                    throw EZipError(FLastSysErrMsg, n);
                onLastDisk = 0;
            }
            er.ThisDisk = static_cast<std::uint16_t>(FCurSeg);
            er.DirDisk = static_cast<std::uint16_t>(dirDisk);
            er.DirOffset = static_cast<std::uint32_t>(dirOffset);
        }
        er.DiskEntries = Clip16(onLastDisk);
        er.TotalEntries = Clip16(total);
        er.DirSize = Clip32(dirSize);
        tail += er.Encode();
        WriteArchive(tail);
        SetArchiveMode();
    } catch (const std::exception &e) {
        throw EZipError(Tr("Error writing end record"), esError | errWrite, QString::fromUtf8(e.what()));
    }
}

void TZipWrite::SetArchiveMode()
{
    // Readable by no one its entries would not be; never executable, and
    // its owner may update it. Earlier volumes stay private.
    const mode_t entries =
        Count() > 0 ? FArchiveMode
                    : NewFileMode(std::nullopt, ProcessFileUmask(), false, TNewFileForm::nfArchiveEntry);
    // 0755 becomes 0644, and 0440 becomes 0640.
    const mode_t mode = (entries & ~mode_t(S_IXUSR | S_IXGRP | S_IXOTH)) | S_IRUSR | S_IWUSR;
    if (auto *file = dynamic_cast<THandleStream *>(FStream.get()))
        (void)::fchmod(file->Handle(), mode);
}

// --- Verification ----------------------------------------------------------------

void TZipWrite::Verify()
{
    if (FOnVerifyProgress)
        FOnVerifyProgress(acZipVerify, -Count(), false);
    // The threads' own progress is switched off, so that the caller sees the count of entries. The
    // guard below brings the handler back and closes the segment even when an error is thrown.
    const TFileProgressEvent progress = FOnProgress;
    SetOnProgress(nullptr);
    struct TRestore
    {
        TZipWrite *Zip;
        TFileProgressEvent Progress;
        ~TRestore()
        {
            Zip->CloseSegment();
            Zip->SetOnProgress(Progress);
        }
    } restore{this, progress};
    // Entries are read through the stream that is also written, so its end is noted and restored
    // before the error is thrown as well as after the loop.
    const qint64 end = FStream->pos();
    for (int i = 0; i < Count() && !FCanceled; ++i) {
        if (FOnVerifyProgress)
            FOnVerifyProgress(acZipVerify, i, false);
        const TPkHeader h = FileList.Header(i);
        QString sysErr;
        TZipFileInfo info;
        int word = 0;
        // An entry without data is checked no further than this search for its place.
        int number = SeekEntryData(h, info, sysErr);
        std::unique_ptr<QIODevice> stage;
        if (!number && h.CSize != 0) {
            QIODevice *data = SegmentStream();
            // The data runs over the end of this volume, as with 300 bytes starting at 900 of
            // 1000; its parts are gathered into a stage so that the thread can read them as one.
            if (data->pos() + h.CSize > data->size()) {
                number = GatherSegments(h.CSize, h.USize, stage, sysErr);
                data = stage.get();
            }
            if (!number) {
                const bool encrypted = h.GpFlag & PkFlagEncrypted;
                if (encrypted)
                    FEncryption->SetKeyMode(h.EncMode);
                TZipVerifyThread t(encrypted ? FEncryption : nullptr, h.CRC, data, h.CSize, h.USize,
                                   h.CompMethod != PkMethodStored, !FIsTemp, FBufferSize, FPriority, nullptr);
                // Set while the thread runs, so that Cancel can stop it in the middle of an entry.
                ZipThread = &t;
                RunZipThread(t, h.CSize);
                ZipThread = nullptr;
                word = t.ErrorWord();
                sysErr = t.SysErrMsg();
            }
        }
        FreeStageStream(stage);
        // A failure to find or gather the data has no thread behind it, so its error word is put
        // together here.
        if (number)
            word = esError | number;
        if (word) {
            FStream->seek(end);
            throw EZipError(SafeFormat(Tr("Error verifying \"%s\""), {FileList.Name(i)}), word, sysErr);
        }
    }
    FStream->seek(end);
}

// --- Deleting and renaming -------------------------------------------------------

void TZipWrite::DeleteZipFile()
{
    // Both streams are closed before the files go. With FCurSeg 2 these are volumes 0 and 1 and
    // then the archive itself. The first file that can't be deleted ends the loop with an error,
    // and the rest remain. No entry can be written after this, since WriteArchive throws without a
    // stream.
    FStream.reset();
    CloseSegment();
    QStringList names;
    for (int i = 0; i < FCurSeg; ++i)
        names << GetZipSegmentName(ZName, i);
    names << MakeLongPath(ZName);
    for (const QString &name : names)
        if (int r = XlDeleteFileIfExists(name, false))
            throw EZipError(Tr("Error deleting file") + QStringLiteral(": ") + name, esError | errDelete,
                            FormatSystemError(static_cast<std::uint32_t>(r)));
}

// Moves the numbered volumes first and the archive last. An error ends the work at once, and
// volumes already moved keep their new names. The stream stays closed and ZName keeps the old
// name.
void TZipWrite::RenameZipFile(const QString &NewName)
{
    FStream.reset();
    CloseSegment();
    for (int i = 0; i < FCurSeg; ++i) {
        const QString name = GetZipSegmentName(ZName, i);
        if (int r = XlMoveFile(name, GetZipSegmentName(NewName, i)))
            throw EZipError(Tr("Error renaming file") + QStringLiteral(": ") + name, esError | errRename,
                            FormatSystemError(static_cast<std::uint32_t>(r)));
    }
    if (int r = XlMoveFile(MakeLongPath(ZName), MakeLongPath(NewName)))
        throw EZipError(Tr("Error renaming file") + QStringLiteral(": ") + ZName, esError | errRename,
                        FormatSystemError(static_cast<std::uint32_t>(r)));
}

// --- Control ---------------------------------------------------------------------

void TZipWrite::Cancel()
{
    // Set even when no thread is running, because the loops over volumes and entries test it
    // between their steps.
    FCanceled = true;
    if (ZipThread) {
        // A paused thread is let go first, so that it can run on to its end.
        ZipThread->SetPaused(false);
        if (!ZipThread->Done())
            ZipThread->CancelThread();
    }
}

void TZipWrite::Suspend()
{
    // Has an effect only while a thread is at work; between two threads the call is lost, not
    // remembered for the next.
    if (ZipThread && !ZipThread->Done())
        ZipThread->SetPaused(true);
}

void TZipWrite::Resume()
{
    if (ZipThread && !ZipThread->Done())
        ZipThread->SetPaused(false);
}
