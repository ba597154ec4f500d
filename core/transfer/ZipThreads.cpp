/*
 * Moves the data of zip entries between streams and files: it compresses, encrypts, extracts,
 * verifies and compares them, each job in a worker whose Execute ends by passing one result number
 * to Finish. The workers choose and open their streams, then rely on the shared template methods,
 * chiefly WriteZipData and ExtractZipData, for the bytes themselves. Those methods communicate
 * through inherited fields: FCrc and UTotal describe the unpacked data, CTotal the packed data,
 * FCrypting the optional encryption. A result of 0 means success, and later steps run only while
 * it is still 0. Comparisons reuse the extraction path, with a comparing device in place of a
 * destination.
 */
#include "core/transfer/ZipThreads.h"

#include "core/transfer/AeWriteDevice.h"
#include "core/transfer/AesLib.h"
#include "core/text/FileErrors.h"
#include "core/fs/FileUtils.h"
#include "core/fs/FolderHandle.h"
#include "core/fs/HandleStream.h"
#include "core/fs/XlFileUtils.h"
#include "core/text/Translate.h"

#include <QBuffer>
#include <QtEndian>

#include <limits>

namespace {

// These two name the second file of a comparison. TCompareThread::Execute returns them for the
// backup copy, while plain rsNotFound and rsOpen there concern the reference, so the result alone
// tells which file is at fault.
constexpr int rsNotFound2 = esError2 | errNotFound; // 782
constexpr int rsOpen2 = esError2 | errOpen;         // 770

// Opens a file for reading: 0, or rsOpen with the system text. In the open
// folder Folder (when given) by its last name part; Size (if given) its size.
int OpenReadStream(const QString &AName, std::unique_ptr<QIODevice> &AStream, QString &ASysErrMsg,
                   const TFolderHandle *Folder = nullptr, qint64 *Size = nullptr)
{
    std::uint32_t code = 0;
    // With a folder, only the part after the last slash is opened, relative to the folder's
    // descriptor: "/data/a/b.txt" becomes "b.txt". A name without a slash gives lastIndexOf -1, so
    // mid(0) keeps it whole. AName is still passed in full beside the short name.
    auto s = Folder ? THandleStream::OpenReadAt(Folder->Fd(), AName.mid(AName.lastIndexOf(QLatin1Char('/')) + 1),
                                                AName, code, true, Size)
                    : THandleStream::OpenRead(AName, code, true, Size);
    if (!s) {
        ASysErrMsg = FormatSystemError(code);
        return rsOpen;
    }
    AStream = std::move(s);
    return 0;
}

QString DamagedEntryText()
{
    return Tr("The entry is damaged: its data does not match its CRC");
}

} // namespace

// --- Entry data ------------------------------------------------------------------

template <class Base>
int TZipDataThread<Base>::WriteZipData(QIODevice *ASource, QIODevice *ADest, bool ACompress)
{
    // The destination may already hold earlier entries, so the start is remembered and CTotal is
    // later taken as a difference of positions.
    const qint64 start = ADest->pos();
    // Only the rest of the source counts, from its present position. This figure is also the
    // yardstick for a source that changes while it is read: each branch compares the bytes really
    // taken with it and returns rsRead when they differ.
    const qint64 size = ASource->size() - ASource->pos();
    int result = 0;
    if (this->FCrypting) {
        auto cancel = [this] { return this->IsCanceled(); };
        if (size > 0 && ACompress) {
            // Deflated straight into the AE stream: no stage in memory or in
            // a temporary file, and one pass over the data.
            this->DoProgress(acCompress, -size, false);
            // The order is fixed: encryption header, sealed data, trailer. The trailer is written
            // only after the whole source went through with the expected length, so a failed or
            // cancelled run never gets one.
            if (!this->FCrypting->WriteHeader(ADest))
                return this->CryptResult(orError, rsEncrypt);
            TAeWriteDevice sealed(*this->FCrypting, ADest);
            result = this->CompressData(ASource, &sealed, FSpeedLimit);
            // CompressData sees only a failed write; the cause is kept in the sealing device. It
            // is asked here so that a full disk is reported as rsDiskFull and another write error
            // as rsEncrypt, with the system error recorded for the message.
            if (result && sealed.LastError()) {
                this->SetSysError(sealed.LastError());
                result = IsDiskFullError(sealed.LastError()) ? rsDiskFull : rsEncrypt;
            }
            if (!result && this->UTotal != size)
                result = rsRead;
            if (!result && !this->FCrypting->WriteTrailer(ADest))
                result = this->CryptResult(orError, rsEncrypt);
        } else {
            // Nothing to compress: the AE stream of the bytes themselves,
            // whose CRC is still wanted for the header.
            QByteArray data = ASource->readAll();
            // This branch holds the whole rest of the source in memory. It serves empty sources
            // and entries that are to be stored.
            if (data.size() != size)
                return rsRead;
            // EncryptStreamEx works on a plain buffer and not through the thread's own copy loop,
            // so the byte count and the CRC are set by hand here. The CRC continues from the
            // present FCrc, which must therefore be at its starting value on entry.
            this->UTotal = size;
            this->FCrc = UpdateCrc32(this->FCrc, data.constData(), data.size());
            this->DoProgress(acEncrypt, -size, false);
            QBuffer src(&data);
            src.open(QIODevice::ReadOnly);
            result = this->CryptResult(this->FCrypting->EncryptStreamEx(&src, ADest, FSpeedLimit, cancel), rsEncrypt);
        }
    } else if (size > 0 && ACompress) {
        this->DoProgress(acCompress, -size, false);
        result = this->CompressData(ASource, ADest, FSpeedLimit);
        if (!result && this->UTotal != size)
            result = rsRead;
    } else {
        this->DoProgress(acCopy, -size, false);
        result = this->CopyData(ASource, ADest, size, FSpeedLimit);
        if (!result && this->UTotal != size)
            result = rsRead;
    }
    // With a start of 1000 and an end position of 1460, CTotal is 460. For an encrypted entry that
    // includes the encryption header and trailer. The early returns above skip this line, so
    // CTotal means something only when the result is 0.
    this->CTotal = ADest->pos() - start;
    return result;
}

template <class Base>
int TZipDataThread<Base>::ExtractZipData(QIODevice *ASource, QIODevice *ADest, const TZipFileInfo &AInfo)
{
    if (!(AInfo.Flag & PkFlagEncrypted)) {
        // Methods other than stored and deflate are refused before a byte is read or written.
        if (AInfo.Method != PkMethodStored && AInfo.Method != PkMethodDeflate)
            return rsFormat;
        // Stored data is as long as the file; anything else would read past
        // the entry.
        if (AInfo.Method == PkMethodStored && AInfo.CSize != AInfo.USize)
            return rsRead;
        this->DoProgress(acUnCompress, -AInfo.USize, false);
        int result = AInfo.Method == PkMethodDeflate
                         ? this->InflateData(ASource, ADest, AInfo.CSize, FSpeedLimit, AInfo.USize)
                         : this->CopyData(ASource, ADest, AInfo.USize, FSpeedLimit);
        // Length is judged before content. If USize is 500 and only 480 bytes come out, the result
        // is rsRead; if all 500 come out but the CRC differs, it is rsTrailer with the damage
        // text. FCrc and UTotal accumulate, so both must start at zero for this to hold.
        if (!result && this->UTotal != AInfo.USize) {
            result = rsRead;
        } else if (!result && this->FCrc != AInfo.Crc) {
            // Read whole, but not what was stored: the entry is damaged.
            this->FSysErrMsg = DamagedEntryText();
            result = rsTrailer;
        }
        return result;
    }
    // An encrypted entry needs both an encryption object and the AES method; without either one
    // the answer is rsDecrypt and the destination stays untouched.
    if (!this->FCrypting || AInfo.Method != PkMethodAes)
        return rsDecrypt;
    this->DoProgress(acDecrypt, -AInfo.CSize, false);
    std::unique_ptr<QIODevice> stage;
    // The entry is decrypted completely into a stage first. ADest receives nothing until
    // DecryptStreamEx has succeeded for the whole entry, so a wrong password or altered data does
    // not leave partial output there.
    int result = this->CreateStage(QStringLiteral("encrypt"), AInfo.CSize, StageLimitRead, stage);
    if (!result)
        result = this->CryptResult(this->FCrypting->DecryptStreamEx(ASource, stage.get(), AInfo.CSize, FSpeedLimit,
                                                               [this] { return this->IsCanceled(); }),
                             rsDecrypt);
    if (!result) {
        // The authentication code covers the data; the CRC is not compared.
        this->DoProgress(acUnCompress, -stage->size(), false);
        // Decryption left the stage at its end, so it must be rewound before it is read.
        stage->seek(0);
        // For an encrypted entry Method only says that it is AES; the real compression method is
        // in AesMethod. The speed limit is off in this second pass because it already applied
        // while the archive was read.
        if (AInfo.AesMethod == PkMethodDeflate)
            result = this->InflateData(stage.get(), ADest, stage->size(), false, AInfo.USize);
        else if (AInfo.AesMethod == PkMethodStored)
            result = this->CopyData(stage.get(), ADest, stage->size(), false);
        else
            result = rsFormat;
        if (!result && AInfo.USize != this->UTotal)
            result = rsRead;
    }
    // Reached after success and failure alike, so the stage is released whichever step went wrong.
    this->FreeStage(stage);
    return result;
}

template <class Base>
int TZipDataThread<Base>::UnzipDataEx(QIODevice *ASource, QIODevice *ADest, std::int64_t &AUnixTime, QString *AName)
{
    TZipFileInfo info;
    // Reading the header also moves ASource to the entry's data, where ExtractZipData expects it.
    // On failure AUnixTime and AName are left as the caller had them.
    if (!ReadZipLocalHeader(ASource, info))
        return rsHeader;
    if (AName)
        *AName = info.Filename;
    // The entry's UTC time where it holds one, else its local DOS time.
    AUnixTime = info.HasUnixTime ? info.UnixTime : FileDateToUnixTime(static_cast<int>(info.TimeStamp));
    // The key mode comes from the entry, not from the current settings, and must be set before
    // decryption starts. This changes the encryption object itself, which is held by shared
    // pointer.
    if ((info.Flag & PkFlagEncrypted) && this->FCrypting)
        this->FCrypting->SetKeyMode(info.KeyMode);
    return ExtractZipData(ASource, ADest, info);
}

template <class Base>
int TZipDataThread<Base>::UnzipData(QIODevice *ASource, QIODevice *ADest)
{
    std::int64_t unixTime = 0;
    return UnzipDataEx(ASource, ADest, unixTime);
}

template <class Base>
int TZipDataThread<Base>::ZipFile(bool ACompress)
{
    // The archive is built in one pass plus corrections: a local header with provisional values,
    // the data, a return to patch the header, then the central directory and end records. The
    // destination must therefore be seekable, and the archive must begin at its offset 0, since
    // patch and directory offsets are used as absolute positions.
    QIODevice *dest = this->sDest.get();
    std::uint16_t flag = PkFlagSingleFile;
    // The entry keeps the mode of its file, as far as the umask lets a copy.
    std::optional<std::uint32_t> unixMode;
    if (this->FSourceMode)
        unixMode = NewFileMode(this->FSourceMode, ProcessFileUmask(), this->FCopyAcl, TNewFileForm::nfArchiveEntry);
    const QByteArray name = EncodeEntryName(this->SourceFileData.FileName, flag, unixMode.has_value());
    const TEntryTime time = MakeEntryTime(this->SourceFileData.TimeStamps.LastWriteTime);
    TEntryHeader entry = MakeEntryHeader(this->SourceFileData.FileSize, ACompress,
                                         this->FCrypting ? this->FCrypting->KeyMode() : 0, flag, time.Dos);
    // This is a reference, not a copy: the name and extra lengths assigned through entry.Header
    // below are what lh.Encode() writes. They must be set before that call.
    const TPKLocalHeader &lh = entry.Header;
    const QByteArray extra = entry.Extra + time.Extra + UnicodePathExtra(name, this->SourceFileData.FileName);
    entry.Header.NameLen = static_cast<std::uint16_t>(name.size());
    entry.Header.ExtraLen = static_cast<std::uint16_t>(extra.size());
    try {
        const QByteArray header = lh.Encode() + name + extra;
        WriteStreamBuffer(dest, header.constData(), header.size());
        // entry.Compress is used rather than ACompress, so that the data matches the method
        // MakeEntryHeader put into the header.
        if (int r = WriteZipData(this->sSource.get(), dest, entry.Compress))
            return r;
        // AE-2 entries carry a zero CRC by definition, since their authentication code protects
        // the data. The same value goes into the local and the central record, which have to
        // agree.
        const std::uint32_t crc = entry.Ae2 ? 0 : this->FCrc;
        const qint64 end = dest->pos();
        for (const TPatch &p : LocalHeaderPatches(entry, crc, this->CTotal, this->UTotal)) {
            dest->seek(p.Offset);
            WriteStreamBuffer(dest, p.Bytes.constData(), p.Bytes.size());
        }
        // The patches moved the position back into the local header. Without this seek the central
        // record would overwrite entry data.
        dest->seek(end);

        // Central record, then the end records.
        TPKCentralHeader ch;
        ch.Version = lh.Version;
        ch.Flag = lh.Flag;
        ch.Method = lh.Method;
        ch.Time = lh.Time;
        ch.Crc = crc;
        // A size that does not fit is replaced by the PkMax32 marker, and readers then take the
        // true one from the Zip64 field. A file of 5,000,000,000 bytes packed to 1,000,000 thus
        // has the marker in USize and its plain value in CSize.
        ch.CSize = this->CTotal >= PkMax32 ? PkMax32 : static_cast<std::uint32_t>(this->CTotal);
        ch.USize = this->UTotal >= PkMax32 ? PkMax32 : static_cast<std::uint32_t>(this->UTotal);
        SetEntryHost(ch, this->SourceFileData.FileName, std::uint16_t(this->SourceFileData.FileAttr & 0xFFFF),
                     unixMode);
        // The central extra data is assembled anew instead of copying entry.Extra, because the
        // Zip64 field takes a different form here and can only be built now that both final sizes
        // are known.
        QByteArray cextra;
        if (entry.Zip64) {
            // The field is there for every large source, empty when both
            // sizes fit 32 bits.
            QByteArray z = Zip64CentralExtra(this->UTotal, this->CTotal, 0);
            if (z.isEmpty())
                z = QByteArray::fromHex("01000000");
            cextra += z;
        }
        if (entry.Encrypted)
            cextra += entry.Aes.Encode();
        cextra += time.Extra;
        cextra += UnicodePathExtra(name, this->SourceFileData.FileName);
        ch.NameLen = lh.NameLen;
        ch.ExtraLen = static_cast<std::uint16_t>(cextra.size());
        const QByteArray central = ch.Encode() + name + cextra;
        WriteStreamBuffer(dest, central.constData(), central.size());
        const qint64 dirEnd = dest->pos();
        TPKEndRecord er;
        er.DiskEntries = er.TotalEntries = 1;
        er.DirSize = static_cast<std::uint32_t>(central.size());
        er.DirOffset = end >= PkMax32 ? PkMax32 : static_cast<std::uint32_t>(end);
        QByteArray tail;
        // The test uses the end of the directory, not its start, so Zip64 records also appear when
        // the directory begins just below the limit and crosses it. As dirEnd lies beyond end, an
        // offset already replaced by the marker above always has its true value in z.
        if (dirEnd >= PkMax32) {
            TPKZip64EndRecord z;
            z.DiskEntries = z.TotalEntries = 1;
            z.DirSize = central.size();
            z.DirOffset = end;
            TPKZip64Locator loc;
            // The Zip64 end record is the first thing written after the directory, hence its
            // offset is dirEnd. The locator follows it directly and must stand immediately before
            // the ordinary end record, where readers look for it.
            loc.Offset = dirEnd;
            tail = z.Encode() + loc.Encode();
            er.DirOffset = PkMax32;
        }
        tail += er.Encode();
        WriteStreamBuffer(dest, tail.constData(), tail.size());
    } catch (const std::exception &e) {
        // Stream writes in this block report failure by throwing; here that becomes an ordinary
        // result number, so callers need no handler of their own.
        return this->WriteFailure(e, esError | errWrite);
    }
    return 0;
}

template <class Base>
int TZipDataThread<Base>::VerifyZipFile()
{
    int result = this->OpenForVerify(this->DestNameXL);
    if (result)
        return result;
    // sDest now holds the written file reopened for reading, although the name suggests an output.
    QIODevice *src = this->sDest.get();
    TZipFileInfo info;
    if (!ReadZipLocalHeader(src, info)) {
        this->sDest.reset();
        return rsHeader;
    }
    // Both fields still hold the totals of the write pass. The read pass adds to them, so without
    // the reset even a good file would fail. The expected CRC is not lost: it is taken from the
    // header just read.
    this->FCrc = 0;
    this->UTotal = 0;
    if (this->FCrypting) {
        this->DoProgress(acVerify, -info.CSize, false);
        this->FCrypting->SetKeyMode(info.KeyMode);
        result = this->CryptResult(this->FCrypting->DecryptStreamEx(src, nullptr, info.CSize, FSpeedLimit,
                                                               [this] { return this->IsCanceled(); }),
                             rsVerify);
    } else {
        this->DoProgress(acVerify, -info.USize, false);
        result = info.Method == PkMethodDeflate ? this->InflateData(src, nullptr, info.CSize, FSpeedLimit)
                                                : this->CopyData(src, nullptr, info.CSize, FSpeedLimit);
        if (!result && this->FCrc != info.Crc)
            result = rsVerify;
        // The mask strips everything but the error number, so a read error counts as a failed
        // verification whatever other bits it carries. Other results, such as rsVerify itself,
        // pass unchanged.
        if ((result & emNumber) == errRead)
            result = rsVerify;
    }
    this->sDest.reset();
    return result;
}

template <class Base>
int TZipDataThread<Base>::WriteSingleFileZip()
{
    // The zip stores the CRC, verified or not.
    this->FKeepCrc = true;
    int result = this->OpenStreams();
    if (!result)
        result = ZipFile(this->FCompress);
    if (result) {
        this->ReleaseStreams();
        return result;
    }
    // The file has to be finished before VerifyZipFile opens it again by name. Each path therefore
    // ends the open streams once: ReleaseStreams after a failure above, FinishDestFile here.
    result = this->FinishDestFile(false, this->FCopyAltStreams, this->FCopyAcl);
    if (!result && this->FVerify)
        result = VerifyZipFile();
    return result;
}

// The template bodies are in this source file, so other units can link only against the bases
// instantiated here. A worker on a new base needs its own line.
template class TZipDataThread<TCopyThread>;
template class TZipDataThread<TGZipThread>;
template class TZipDataThread<TGUnZipThread>;

// --- Archive workers -------------------------------------------------------------

TZipThread::TZipThread(const QString &ASourceName, std::shared_ptr<TEncryption> AEncryption, bool ASpeedLimit,
                       int ABufSize, QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TZipDataThread<TGZipThread>(ASourceName, QString(), std::move(AEncryption), ABufSize, APriority)
{
    // These fields belong to base classes and cannot appear in the initializer list, so they are
    // assigned after the base constructor has run.
    FSpeedLimit = ASpeedLimit;
    FErrFlag = eoZip;
    SetOnProgress(std::move(AOnProgress));
}

TZipWriteThread::TZipWriteThread(const QString &AFileName, std::shared_ptr<TEncryption> AEncryption,
                                 QIODevice *ZStream, bool ACompress, bool ASpeedLimit, int ABufSize,
                                 QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TZipThread(AFileName, std::move(AEncryption), ASpeedLimit, ABufSize, APriority, std::move(AOnProgress)),
      FZStream(ZStream)
{
    FCompress = ACompress;
}

TZipWriteThread::TZipWriteThread(QIODevice *ASource, std::shared_ptr<TEncryption> AEncryption,
                                 QIODevice *ZStream, bool ACompress, bool ASpeedLimit, int ABufSize,
                                 QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TZipWriteThread(QString(), std::move(AEncryption), ZStream, ACompress, ASpeedLimit, ABufSize, APriority,
                      std::move(AOnProgress))
{
    // The empty file name handed to the other constructor is what makes Execute turn to this
    // stream. The stream stays the caller's: Execute neither closes nor deletes it, so it must
    // outlive the work.
    FSource = ASource;
}

void TZipWriteThread::Execute()
{
    int result = 0;
    // A file name takes precedence over a given stream; having neither is rsStream.
    QIODevice *source = FSource;
    if (!SourceName.isEmpty()) {
        result = OpenReadStream(SourceNameXL, sSource, FSysErrMsg);
        source = sSource.get();
    } else if (!source) {
        result = rsStream;
    }
    if (!result) {
        // Without an archive stream nothing is written, and FCompress and FCrypting play no part.
        // The useful outcome is the CRC and the byte count left in the thread's fields.
        if (FZStream) {
            result = WriteZipData(source, FZStream, FCompress);
        } else {
            // The CRC pass of a stored entry for volumes: its bytes then go
            // into the volumes at once, so the limit holds here, as it holds
            // on the stage of a compressed one.
            const qint64 size = source->size() - source->pos();
            DoProgress(acPrepare, -size, false);
            result = CopyData(source, nullptr, size, FSpeedLimit);
        }
    }
    sSource.reset();
    Finish(result);
}

TZipVerifyThread::TZipVerifyThread(std::shared_ptr<TEncryption> AEncryption, std::uint32_t ACrc, QIODevice *ZStream,
                                   qint64 ALength, qint64 USize, bool ACompress, bool ASpeedLimit, int ABufSize,
                                   QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TZipThread(QString(), std::move(AEncryption), ASpeedLimit, ABufSize, APriority, std::move(AOnProgress)),
      FZStream(ZStream), FLength(ALength), FSize(USize)
{
    FCrc = ACrc;
    FCompress = ACompress;
}

void TZipVerifyThread::Execute()
{
    // The constructor passes the expected CRC in through FCrc, the same field the read loops
    // accumulate into. It has to be saved and zeroed before any data is read.
    const std::uint32_t expected = FCrc;
    FCrc = 0;
    int result = 0;
    if (FCrypting) {
        DoProgress(acVerify, -FLength, false);
        result = CryptResult(
            FCrypting->DecryptStreamEx(FZStream, nullptr, FLength, FSpeedLimit, [this] { return IsCanceled(); }),
            rsVerify);
    } else {
        DoProgress(acVerify, -FSize, false);
        result = FCompress ? InflateData(FZStream, nullptr, FLength, FSpeedLimit)
                           : CopyData(FZStream, nullptr, FLength, FSpeedLimit);
        // The CRC and the length must both match. An entry recorded with 100 bytes that yields 90
        // fails here even if no read error occurred. Encrypted entries skip this test, because
        // DecryptStreamEx judges them by their authentication code.
        if (!result && (FCrc != expected || UTotal != FSize))
            result = rsVerify;
    }
    // A compressed stream that cannot be read is a failed verification.
    if ((result & emNumber) == errRead)
        result = rsVerify;
    Finish(result);
}

// --- Reading ---------------------------------------------------------------------

TUnZipThread::TUnZipThread(const QString &ASourceName, const QString &ADestName,
                           std::shared_ptr<TEncryption> AEncryption, int ABufSize, QThread::Priority APriority)
    : TZipDataThread<TCopyThread>(ASourceName, ADestName, ABufSize, APriority)
{
    // The inherited TCopyThread constructor takes no encryption object, so it is handed over
    // separately, before the thread can start.
    SetEncryption(std::move(AEncryption));
    FErrFlag = eoGUnzip;
}

void TUnZipThread::Execute()
{
    int result = OpenStreams();
    if (!result)
        result = UnzipData(sSource.get(), sDest.get());
    // The time stamps and attributes are the zip file's, which the backup
    // gave the source file's.
    if (!result)
        result = FinishDestFile(false, false, FCopyAcl);
    else
        ReleaseStreams();
    Finish(result);
}

TZipReadThread::TZipReadThread(QIODevice *ZStream, const QString &AFileName, std::shared_ptr<TEncryption> AEncryption,
                               const TZipFileInfo &AZipInfo, bool ASpeedLimit, int ABufSize,
                               QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TZipDataThread<TCopyThread>(QString(), AFileName, ABufSize, APriority), FZStream(ZStream), FDest(nullptr),
      FZipInfo(AZipInfo)
{
    FSpeedLimit = ASpeedLimit;
    FErrFlag = eoZip;
    SetEncryption(std::move(AEncryption));
    SetOnProgress(std::move(AOnProgress));
}

TZipReadThread::TZipReadThread(QIODevice *ZStream, QIODevice *ADest, std::shared_ptr<TEncryption> AEncryption,
                               const TZipFileInfo &AZipInfo, bool ASpeedLimit, int ABufSize,
                               QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TZipReadThread(ZStream, QString(), std::move(AEncryption), AZipInfo, ASpeedLimit, ABufSize, APriority,
                     std::move(AOnProgress))
{
    FDest = ADest;
}

TZipReadThread::TZipReadThread(QIODevice *ZStream, QIODevice *ADest, bool ASpeedLimit, int ABufSize,
                               QThread::Priority APriority, TFileProgressEvent AOnProgress)
    : TZipReadThread(ZStream, ADest, nullptr, TZipFileInfo(), ASpeedLimit, ABufSize, APriority,
                     std::move(AOnProgress))
{
    // The empty entry description passed above is only a placeholder: Execute fills it from the
    // local header, after which ZipInfo() describes the real entry. As no encryption object is
    // set, an encrypted entry ends with rsDecrypt in ExtractZipData.
    RdLocalHeader = true;
}

void TZipReadThread::Execute()
{
    int result = 0;
    QIODevice *dest = FDest;
    if (!DestName.isEmpty()) {
        // Setting faArchive alone drops a read-only mark from an existing file, which could
        // otherwise keep it from being replaced. This must come before the stream is created.
        if (XlFileExists(DestNameXL) && SetSysError(static_cast<std::uint32_t>(XlFileSetAttr(DestNameXL, faArchive))))
            result = rsAttributes;
        if (!result) {
            try {
                sDest = std::make_unique<TWriteFileStream>(DestNameXL, true, FWriteMode);
                dest = sDest.get();
            } catch (const Exception &e) {
                FSysErrMsg = e.Message();
                result = rsCreate;
            }
        }
    } else if (!FDest) {
        // Streams are checked only when no file name is given. The local header is likewise read
        // only on this path, which suffices because the constructor that sets RdLocalHeader always
        // passes an empty name.
        result = rsStream;
    } else if (RdLocalHeader && !ReadZipLocalHeader(FZStream, FZipInfo)) {
        result = rsRead;
    }
    if (!result)
        result = ExtractZipData(FZStream, dest, FZipInfo);
    if (sDest) {
        try {
            sDest.reset();
        } catch (...) {
        }
    }
    Finish(result);
}

void TZipCompareThread::Execute()
{
    int result = 0;
    std::unique_ptr<QIODevice> refFile;
    // The inherited destination fields change their role here: DestName or FDest is the reference,
    // which is read and never written.
    QIODevice *ref = FDest;
    if (!DestName.isEmpty()) {
        if (!XlFileExists(DestNameXL))
            result = rsNotFound;
        else if (!(result = OpenReadStream(DestNameXL, refFile, FSysErrMsg)))
            ref = refFile.get();
    } else if (!FDest) {
        result = rsStream;
    }
    if (!result && RdLocalHeader && !ReadZipLocalHeader(FZStream, FZipInfo))
        result = rsRead;
    // Compared as it unpacks: nothing of the entry is held.
    if (!result)
        result = CompareWritten(ref, ref->size(),
                                [this](QIODevice *Out) { return ExtractZipData(FZStream, Out, FZipInfo); });
    Finish(result);
}

// --- Comparing backup copies -----------------------------------------------------

void TCompareThread::SetFolders(std::shared_ptr<const TFolderHandle> CopyFolder,
                                std::shared_ptr<const TFolderHandle> RefFolder)
{
    // Shared ownership keeps the folder descriptors open for as long as the thread may use them.
    // Call this before the thread starts, since Execute reads both pointers without a lock.
    FCopyFolder = std::move(CopyFolder);
    FRefFolder = std::move(RefFolder);
}

TCompareThread::TCompareThread(const QString &AVerifyName, const QString &ARefName,
                               std::shared_ptr<TEncryption> AEncryption, bool ACompress, bool AZipCompress,
                               int ABufSize, QThread::Priority APriority)
    : TZipDataThread<TGUnZipThread>(AVerifyName, ARefName, std::move(AEncryption), ABufSize, APriority),
      FZipCompress(AZipCompress)
{
    FCompress = ACompress;
    // The order mirrors the branches of Execute: zip, then gzip, then encryption alone. A copy
    // that is both gzipped and encrypted is thus reported under eoGUnzip, not eoDecrypt.
    if (AZipCompress)
        FErrFlag = eoZip;
    else if (ACompress)
        FErrFlag = eoGUnzip;
    else if (FCrypting)
        FErrFlag = eoDecrypt;
    else
        FErrFlag = 0;
}

void TCompareThread::Execute()
{
    // The copy is SourceName, the reference DestName.
    int result = 0;
    std::unique_ptr<QIODevice> ref, copy;
    // The reference is opened first. If that fails while the reference exists, a missing copy is
    // still reported as rsNotFound2 before the general rsOpen is chosen.
    qint64 refSize = 0, copySize = 0;
    // Whether a file that would not open is there at all is asked only then.
    if (OpenReadStream(DestNameXL, ref, FSysErrMsg, FRefFolder.get(), &refSize))
        result = !XlFileExists(DestNameXL) ? rsNotFound : !XlFileExists(SourceNameXL) ? rsNotFound2 : rsOpen;
    else if (OpenReadStream(SourceNameXL, copy, FSysErrMsg, FCopyFolder.get(), &copySize))
        result = XlFileExists(SourceNameXL) ? rsOpen2 : rsNotFound2;
    // A missing file is fully described by its result number, so the system text of the failed
    // open is dropped; only rsOpen and rsOpen2 keep it.
    if (result == rsNotFound || result == rsNotFound2)
        FSysErrMsg.clear();
    // A packed copy is compared as it unpacks, never held whole: it stops
    // at the first difference and once it passes the reference's size.
    if (!result && FZipCompress) {
        // UnzipData takes the key mode from the entry's own header, so it need not be set here as
        // the gzip and encrypted branch below does.
        result = CompareWritten(ref.get(), refSize, [&](QIODevice *Out) { return UnzipData(copy.get(), Out); });
    } else if (!result && FCompress) {
        int keyMode = -1;
        qint64 cSize = 0, uSize = 0;
        result = ReadGzSizes(copy.get(), keyMode, cSize, uSize);
        if (!result && FCrypting) {
            result = CompareWritten(ref.get(), refSize, [&](QIODevice *Out) {
                DoProgress(acDecrypt, -copySize, false);
                FCrypting->SetKeyMode(keyMode);
                // The packed data is staged by its own size, as a restore
                // stages it; what it inflates to goes straight into Out.
                std::unique_ptr<QIODevice> stage;
                // What remains after the header, less the 8 bytes of the gzip trailer, is the
                // encrypted part. In a copy of 1000 bytes with the position at 40, that is 952.
                // The position must be read after ReadGzSizes has passed the header.
                const qint64 length = copySize - copy->pos() - 8;
                int r = CreateStage(QStringLiteral("encrypt"), length, StageLimitRead, stage);
                if (!r)
                    r = CryptResult(FCrypting->DecryptStreamEx(copy.get(), stage.get(), length, true,
                                                               [this] { return IsCanceled(); }),
                                    rsDecrypt);
                if (!r) {
                    stage->seek(0);
                    r = InflateData(stage.get(), Out, stage->size(), false, uSize);
                    // No CRC in an encrypted file; the exact size of the header tells a short one.
                    if (!r && UTotal != uSize)
                        r = rsTrailer;
                }
                FreeStage(stage);
                return r;
            });
        } else if (!result) {
            result = CompareWritten(ref.get(), refSize, [&](QIODevice *Out) {
                int r = InflateGzData(copy.get(), Out, true);
                // A copy cut short or changed may still inflate: its trailer tells.
                if (!r)
                    r = CheckGzTrailer(copy.get(), uSize);
                return r;
            });
        }
    } else if (!result && FCrypting) {
        // Without compression no stage is needed: decrypted bytes go straight to the comparison.
        // The length is computed after SkipEncHeader has moved the position, and everything up to
        // the end of the file belongs to the encrypted data.
        result = CompareWritten(ref.get(), refSize, [&](QIODevice *Out) {
            DoProgress(acDecrypt, -copySize, false);
            if (SkipEncHeader(copy.get()))
                return esError | errRead;
            return CryptResult(FCrypting->DecryptStreamEx(copy.get(), Out, copySize - copy->pos(), true,
                                                          [this] { return IsCanceled(); }),
                               rsDecrypt);
        });
    } else if (!result) {
        // Only a plain copy has a size directly comparable with the reference, so both sizes are
        // passed.
        result = CompareStreams(ref.get(), copy.get(), true, refSize, copySize);
    }
    // Both files are closed before Finish reports the result, so whoever receives it does not find
    // them still held by this thread.
    ref.reset();
    copy.reset();
    ReleaseStreams();
    Finish(result);
}
