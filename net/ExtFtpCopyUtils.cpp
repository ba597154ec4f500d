/*
 * Moves one file to or from an FTP server in a worker thread, packing and encrypting it on the way
 * up and undoing that on the way down. An upload sends either the source itself or a staging
 * stream prepared from it, and can read the result back to compare it. A download is decoded into
 * the destination, or compared with a local file without writing one. Both directions share a
 * TExtFtp client with their owner, and a TFtpHook lends it the thread's progress and cancel
 * callbacks while the work lasts. Results travel as one int, 0 for success, which Execute passes
 * to Finish.
 */
#include "net/ExtFtpCopyUtils.h"

#include "core/fs/XlFileUtils.h"
#include "core/text/FileErrors.h"
#include "core/transfer/AesLib.h"
#include "core/transfer/CopyForms.h"
#include "core/transfer/DecryptThread.h"
#include "core/transfer/WinCopyThread.h"

#include <QThread>

namespace {

// A cancelled transfer gives the server time to settle before the thread ends.
constexpr unsigned long UserBreakWaitMs = 1000;
// What the owner waits after cancelling an upload.
constexpr int UploadAbortWaitMs = 200;

// The thread's progress and cancel state hooked to the client while it works.
class TFtpHook
{
public:
    TFtpHook(TExtFtp &Ftp, TFtpWorkEvent Work, TStatusEvent Aborted) : FFtp(Ftp)
    {
        FFtp.SetOnWork(std::move(Work));
        FFtp.SetOnAbortQuery(std::move(Aborted));
    }
    // The callbacks capture the thread object while the client is shared and may outlive it, so
    // they are taken off however the work ends.
    ~TFtpHook()
    {
        FFtp.SetOnWork({});
        FFtp.SetOnAbortQuery({});
    }
    TFtpHook(const TFtpHook &) = delete;
    TFtpHook &operator=(const TFtpHook &) = delete;

private:
    TExtFtp &FFtp;
};

// Staging streams of one phase, deleted whatever way the phase ends.
struct TStage
{
    std::unique_ptr<QIODevice> Stream;
    ~TStage() { FreeStageStream(Stream); }
    QIODevice *get() const { return Stream.get(); }
    QIODevice *operator->() const { return Stream.get(); }
};

} // namespace

// --- TWriteFtpThread ---------------------------------------------------------------

TWriteFtpThread::TWriteFtpThread(std::shared_ptr<TExtFtp> AFtp, const QString &ASourceName, const QString &ADestDir,
                                 const QString &ADestName, std::shared_ptr<TEncryption> AEncryption,
                                 TCopyOptions AOptions, int ABufSize, Priority APriority)
    : TZipDataThread<TGZipThread>(ASourceName, ADestName, std::move(AEncryption), ABufSize, APriority),
      FFtp(std::move(AFtp)),
      FZipCompress(AOptions.Contains(coZipCompress)),
      FDestDir(ADestDir)
{
    FCompress = AOptions.Contains(coCompress);
    FVerify = AOptions.Contains(coVerify);
    // AEncryption and AFtp were moved from in the initialiser list, so the body must ask FCrypting
    // and FFtp instead.
    FErrFlag = CopyOperationBits(FZipCompress, FCompress, FCrypting != nullptr);
    SetTempDir(FFtp->TempDir());
}

TWriteFtpThread::~TWriteFtpThread()
{
    // The thread has to end before this class's members go, since Execute works with FFtp; a base
    // class destructor would come too late.
    StopAndWait();
}

void TWriteFtpThread::CancelThread()
{
    TWorkerThread::CancelThread();
    // thread() is the thread the object belongs to, not the one it runs. So only the owner waits,
    // and only briefly; a cancel that comes from the worker itself does not wait for its own end.
    if (isRunning() && QThread::currentThread() == thread())
        WaitUntilDone(UploadAbortWaitMs);
}

void TWriteFtpThread::Execute()
{
    // Both directions are reported, because the check after an upload reads the file back through
    // the same client.
    TFtpHook Hook(
        *FFtp, [this](bool Write, qint64 Bytes) { DoProgress(Write ? acFtpWrite : acFtpRead, FMoved += Bytes, true); },
        [this] { return IsCanceled(); });
    Finish(FZipCompress ? UploadZip() : UploadFile());
}

int TWriteFtpThread::Send(QIODevice *AStream, bool AReconnect)
{
    // A phase is announced with its size as a negative number and then followed by running totals:
    // a stage of 5000 bytes gives -5000, then for instance 2000, 4000 and 5000. FMoved has to
    // start again at 0 for each phase.
    DoProgress(acFtpWrite, -AStream->size(), false);
    FMoved = 0;
    int Result = 0;
    // UploadFile asks for a new connection when it sends a stage, as the old one lay idle while
    // the stage was prepared. If that fails, nothing is sent.
    if (AReconnect && !FFtp->ReConnect(FDestDir, true, true))
        Result = TExtFtp::ftpNoConnection;
    else
        Result = FFtp->Flush(AStream, DestName, FAppend);
    // Only a refusal of the append itself leads to a second try, which writes the file without
    // appending. Other errors are returned as they are, and a cancelled run does not start over.
    if (Result != 0 && FAppend && FFtp->AppendRefused() && !IsCanceled()) {
        FAppendRefused = true;
        FMoved = 0;
        Result = FFtp->Flush(AStream, DestName, false);
    }
    // A cancel outranks every other result, even a transfer that was completed just before it was
    // noticed.
    if (IsCanceled()) {
        QThread::msleep(UserBreakWaitMs);
        Result = errUserBreak;
    }
    return Result;
}

// Sends one of three forms: a gzip file (header, packed data that may be encrypted, trailer), an
// encrypted file (its own header, then the data), or the source unchanged. Sent points to
// whichever stream holds the bytes to transfer.
int TWriteFtpThread::UploadFile()
{
    int Result = OpenSource();
    if (Result)
        return Result;
    const qint64 Size = SourceFileData.FileSize;
    const std::uint32_t UnixTime = FileTimeToGzTime(SourceFileData.TimeStamps.LastWriteTime);
    // -1 in the gzip header marks data that is not encrypted; UnpackGz chooses its way by the same
    // value.
    const int KeyMode = FCrypting ? FCrypting->KeyMode() : -1;
    auto Cancel = [this] { return IsCanceled(); };
    TStage Stage;
    QIODevice *Sent = sSource.get();
    if (FCompress) {
        DoProgress(acCompress, -Size, false);
        Result = CreateStage(QStringLiteral("gzip"), Size, StageLimitWrite, Stage.Stream);
        if (!Result)
            Result = WriteGzHeader(Stage.get(), FName, KeyMode, UnixTime);
        // Remembered so that CTotal counts the packed data without the header: with a header of 40
        // bytes and the stream at 1040, CTotal becomes 1000. Without a valid stage the position
        // must not be asked for.
        const qint64 HeaderEnd = Result ? 0 : Stage->pos();
        if (!Result && FCrypting) {
            // Packed first and encrypted second, since encrypted data hardly shrinks. The packed
            // data needs a stage of its own, which goes at the end of this block.
            TStage Packed;
            Result = CreateStage(QStringLiteral("encrypt"), Size, StageLimitWrite, Packed.Stream);
            if (!Result)
                Result = CompressData(sSource.get(), Packed.get(), false);
            // Fewer or more bytes than the size taken at the start mean that the source changed
            // while it was read.
            if (!Result && UTotal != Size)
                Result = rsRead;
            if (!Result) {
                DoProgress(acEncrypt, -Packed->size(), false);
                // Writing left the position at the end; encryption has to read from the start.
                Packed->seek(0);
                Result = CryptResult(FCrypting->EncryptStreamEx(Packed.get(), Stage.get(), false, Cancel), rsEncrypt);
            }
        } else if (!Result) {
            Result = CompressData(sSource.get(), Stage.get(), false);
            if (!Result && UTotal != Size)
                Result = rsRead;
        }
        if (!Result) {
            CTotal = Stage->pos() - HeaderEnd;
            // An encrypted file gets 0 in place of the checksum, so UnpackGz checks it by its
            // unpacked size instead.
            Result = WriteGzTrailer(Stage.get(), FCrypting ? 0 : FCrc);
        }
        Sent = Stage.get();
    } else if (FCrypting) {
        DoProgress(acEncrypt, -Size, false);
        Result = CreateStage(QStringLiteral("encrypt"), Size, StageLimitWrite, Stage.Stream);
        if (!Result) {
            // The header has room for the low 16 bits of the attributes: 0x00010020 is stored as
            // 0x0020.
            const QByteArray Header =
                MakeEncHeader(KeyMode, UnixTime, static_cast<std::uint16_t>(SourceFileData.FileAttr & 0xFFFF));
            try {
                WriteStreamBuffer(Stage.get(), Header.constData(), Header.size());
            } catch (const std::exception &E) {
                // Writing the header reports failure by an exception, which is turned into a
                // result here like the failures of the other steps.
                Result = WriteFailure(E, rsWrite);
            }
        }
        if (!Result)
            Result = CryptResult(FCrypting->EncryptStreamEx(sSource.get(), Stage.get(), false, Cancel), rsEncrypt);
        // The whole file must have been read (it may have shrunk meanwhile).
        if (!Result && sSource->pos() != Size)
            Result = rsRead;
        // Nothing is compressed in this form, so both totals are the size of the source.
        UTotal = CTotal = Size;
        Sent = Stage.get();
    }
    if (!Result) {
        Sent->seek(0);
        Result = Send(Sent, Sent != sSource.get());
        // The size of what was sent, header and trailer included, is kept even after a failure;
        // FSent counts successful uploads only.
        FFileSize = Sent->size();
        if (!Result)
            FSent = FFileSize;
    }
    // Must come before ReleaseStreams, because Sent may be the source stream itself.
    if (!Result && FVerify)
        Result = VerifyUpload(Sent);
    ReleaseStreams();
    return Result;
}

int TWriteFtpThread::UploadZip()
{
    int Result = OpenSource();
    if (Result)
        return Result;
    TStage Stage;
    Result = CreateStage(QStringLiteral("zip"), SourceFileData.FileSize, StageLimitWrite, Stage.Stream);
    if (!Result) {
        // The zip is written to sDest.
        sDest = std::move(Stage.Stream);
        Result = ZipFile(FCompress);
        // Taken back after a failure too, so that TStage disposes of the stream and the steps
        // below can read it.
        Stage.Stream = std::move(sDest);
    }
    if (!Result) {
        Stage->seek(0);
        Result = Send(Stage.get(), false);
        // Here FFileSize is the size of the source, while FSent counts the bytes of the zip.
        FFileSize = SourceFileData.FileSize;
        if (!Result)
            FSent = Stage->size();
    }
    ReleaseStreams();
    return Result;
}

// Reads the uploaded file back into a stage and compares it with the stream that was sent. The
// check thus covers the stored form, with no need to unpack or decrypt.
int TWriteFtpThread::VerifyUpload(QIODevice *ASent)
{
    const qint64 Size = ASent->size();
    DoProgress(acVerify, -Size, false);
    TStage Target;
    int Result = CreateStage(QStringLiteral("compare"), Size, StageLimitRead, Target.Stream);
    if (Result)
        return Result;
    DoProgress(acFtpRead, -Size, false);
    FMoved = 0;
    Result = FFtp->Fill(DestName, Target.get(), Size);
    if (IsCanceled() || FFtp->WaitCanceled()) {
        QThread::msleep(UserBreakWaitMs);
        return errUserBreak;
    }
    if (!Result)
        Result = CompareStreams(ASent, Target.get(), false);
    return Result;
}

// --- TReadFtpThread ----------------------------------------------------------------

TReadFtpThread::TReadFtpThread(std::shared_ptr<TExtFtp> AFtp, const QString &ASourceName, const QString &ADestName,
                               qint64 AFileSize, std::shared_ptr<TEncryption> AEncryption, bool ACompress,
                               bool AZipCompress, int ABufSize, Priority APriority)
    : TZipDataThread<TGUnZipThread>(ASourceName, ADestName, std::move(AEncryption), ABufSize, APriority),
      FFtp(std::move(AFtp)),
      FZipCompress(AZipCompress),
      FFileSize(AFileSize),
      FWholeSize(AFileSize)
{
    FCompress = ACompress;
    // The zip form goes first when both flags are set, as it does in DownloadFile. With FTellForm
    // this is only a starting value: UnpackByForm sets the flag anew once it knows the form.
    if (AZipCompress)
        FErrFlag = eoZip;
    else if (ACompress)
        FErrFlag = eoGUnzip;
    else
        FErrFlag = eoCopy;
    SetTempDir(FFtp->TempDir());
}

TReadFtpThread::~TReadFtpThread()
{
    // As for the upload: Execute uses FFtp, so the thread must end before the members do.
    StopAndWait();
}

void TReadFtpThread::Execute()
{
    Finish(RunHooked(&TReadFtpThread::DownloadFile));
}

// Takes the work as a member pointer, so that downloading and comparing run under the same hook.
// Bytes written are not reported, since this thread only reads from the server.
int TReadFtpThread::RunHooked(int (TReadFtpThread::*AWork)())
{
    TFtpHook Hook(
        *FFtp, [this](bool Write, qint64 Bytes) { if (!Write) DoProgress(acFtpRead, FMoved += Bytes, true); },
        [this] { return IsCanceled(); });
    return (this->*AWork)();
}

int TReadFtpThread::Receive(QIODevice *ADest)
{
    DoProgress(acFtpRead, -FFileSize, false);
    FMoved = 0;
    const int Result = FFtp->Fill(SourceName, ADest, FWholeSize);
    // The run's cancel may reach the client's wait before this worker.
    if (IsCanceled() || FFtp->WaitCanceled()) {
        QThread::msleep(UserBreakWaitMs);
        return errUserBreak;
    }
    return Result;
}

// Unpacks a gzip stage in one of two ways. Plain data is inflated straight into ADest and checked
// against its trailer; encrypted data is first decrypted into a second stage and then inflated,
// with its length as the check.
int TReadFtpThread::UnpackGz(QIODevice *AStage, QIODevice *ADest)
{
    QString Name;
    std::uint32_t UnixTime = 0;
    int KeyMode = -1;
    qint64 CSize = 0, USize = 0;
    // The reader gives a bare error number, so the severity is added here.
    if (const int Number = ReadGzHeader(AStage, Name, UnixTime, KeyMode, CSize, USize))
        return esError | Number;
    FModTime = UnixTime;
    FOwnName = Name;
    if (KeyMode == -1) {
        DoProgress(acUnCompress, -USize, false);
        int Result = InflateGzData(AStage, ADest, false);
        if (!Result)
            Result = CheckGzTrailer(AStage, USize);
        return Result;
    }
    if (!FCrypting)
        return rsDecrypt;
    // The last 8 bytes are the gzip trailer (checksum and size) and are not encrypted: a stage of
    // 1048 bytes whose header ends at 40 leaves 1000 to decrypt.
    const qint64 Length = AStage->size() - AStage->pos() - 8;
    DoProgress(acDecrypt, -Length, false);
    // The mode the file was written with replaces the one FCrypting had, and must be set before
    // decryption starts.
    FCrypting->SetKeyMode(KeyMode);
    TStage Plain;
    // The packed data is staged by its own size; what it inflates to goes
    // straight into ADest.
    int Result = CreateStage(QStringLiteral("encrypt"), Length, StageLimitRead, Plain.Stream);
    if (!Result)
        Result = CryptResult(
            FCrypting->DecryptStreamEx(AStage, Plain.get(), Length, false, [this] { return IsCanceled(); }), rsDecrypt);
    if (!Result) {
        DoProgress(acUnCompress, -USize, false);
        Plain->seek(0);
        // No CRC in an encrypted file: the size the header declares is all
        // that may come out, and exactly that.
        Result = InflateData(Plain.get(), ADest, Plain->size(), false, USize);
        if (!Result && UTotal != USize)
            Result = rsTrailer;
    }
    return Result;
}

int TReadFtpThread::DecryptStage(QIODevice *AStage, QIODevice *ADest)
{
    TEncHeader Header;
    DoProgress(acDecrypt, -AStage->size(), false);
    AStage->seek(0);
    int Result = ReadEncHeader(AStage, Header) ? rsRead : 0;
    if (!Result)
        Result = CryptResult(FCrypting->DecryptStreamEx(AStage, ADest, AStage->size() - AStage->pos(), false,
                                                        [this] { return IsCanceled(); }),
                             rsDecrypt);
    if (!Result)
        FModTime = Header.UnixTime;
    return Result;
}

// Finds out from the content, with the name as a help, what kind of copy the stage holds and
// unpacks it accordingly. What is no copy of a known kind is taken byte for byte, which
// FKeptAsStored tells the caller. With ACompare nothing is written in that case.
int TReadFtpThread::UnpackByForm(QIODevice *AStage, QIODevice *ADest, bool ACompare)
{
    const QString Name =
        FFormName.isEmpty() ? SourceName.mid(SourceName.lastIndexOf(QLatin1Char('/')) + 1) : FFormName;
    TCopyForm Form = ReadCopyForm(AStage, Name, {true, true, true});
    // With the password at hand, an ".enc" file without the signature may
    // still show itself a copy.
    if (FCrypting)
        Form = CopyFormWithPassword(Form, Name, AStage, *FCrypting);
    switch (Form.Kind) {
    case TCopyKind::Gzip: {
        FErrFlag = eoGUnzip;
        const int Result = UnpackGz(AStage, ADest);
        // Set only once decryption and unpacking have both succeeded, so a wrong password does not
        // mark the file as encrypted throughout.
        FWholeEncrypted = Form.Encrypted && Result == 0;
        return Result;
    }
    case TCopyKind::SingleZip: {
        FErrFlag = eoZip;
        std::int64_t UnixTime = 0;
        const int Result = UnzipDataEx(AStage, ADest, UnixTime, &FOwnName);
        FModTime = UnixTime;
        return Result;
    }
    case TCopyKind::Encrypted: {
        FErrFlag = eoDecrypt;
        // DecryptStage uses FCrypting without a test, so a missing password has to be caught here.
        const int Result = FCrypting ? DecryptStage(AStage, ADest) : rsDecrypt;
        FWholeEncrypted = Result == 0;
        return Result;
    }
    case TCopyKind::Damaged:
        FSysErrMsg = Form.Damage;
        return rsTrailer;
    case TCopyKind::Foreign:
    case TCopyKind::Plain:
        break;
    }
    // Reached only by the foreign and plain kinds; the other cases have returned.
    FErrFlag = eoCopy;
    FKeptAsStored = true;
    FAmbiguous = Form.Ambiguous;
    FNoStart = Form.NoStart;
    if (ACompare)
        return 0; // the caller compares the stage itself
    DoProgress(acCopy, -AStage->size(), false);
    // Looking for the form has read from the stage, so the copy starts again at the beginning.
    AStage->seek(0);
    return CopyData(AStage, ADest, AStage->size(), false);
}

// With FTellForm the content decides how the file is unpacked; otherwise the flags given to the
// constructor do. Packed and encrypted files are received whole into a stage before they are
// decoded.
int TReadFtpThread::DownloadFile()
{
    if (DestName.isEmpty())
        return rsCreate;
    // The destination is made before the transfer, so a folder that cannot be written to costs no
    // download.
    int Result = CreateDest();
    if (Result)
        return Result;
    TStage Stage;
    if (FTellForm) {
        Result = CreateStage(QStringLiteral("gzip"), FFileSize, StageLimitRead, Stage.Stream);
        if (!Result)
            Result = Receive(Stage.get());
        if (!Result)
            Result = UnpackByForm(Stage.get(), sDest.get(), false);
    } else if (FZipCompress || FCompress) {
        Result = CreateStage(QStringLiteral("gzip"), FFileSize, StageLimitRead, Stage.Stream);
        if (!Result)
            Result = Receive(Stage.get());
        if (!Result && FZipCompress) {
            std::int64_t UnixTime = 0;
            Result = UnzipDataEx(Stage.get(), sDest.get(), UnixTime, &FOwnName);
            FModTime = UnixTime;
        } else if (!Result) {
            Result = UnpackGz(Stage.get(), sDest.get());
        }
    } else if (FCrypting) {
        Result = CreateStage(QStringLiteral("encrypt"), FFileSize, StageLimitWrite, Stage.Stream);
        if (!Result)
            Result = Receive(Stage.get());
        TEncHeader Header;
        if (!Result) {
            DoProgress(acDecrypt, -Stage->size(), false);
            Stage->seek(0);
            Result = ReadEncHeader(Stage.get(), Header) ? rsRead : 0;
        }
        if (!Result)
            Result = CryptResult(FCrypting->DecryptStreamEx(Stage.get(), sDest.get(), Stage->size() - Stage->pos(),
                                                            false, [this] { return IsCanceled(); }),
                                 rsDecrypt);
        // The stored time is taken over only when the data was decrypted without error.
        if (!Result)
            FModTime = Header.UnixTime;
    } else {
        // A plain file needs no decoding and goes into the destination without a stage.
        Result = Receive(sDest.get());
    }
    // A file system may report a failed write only when the file is closed.
    if (auto *Dest = dynamic_cast<THandleStream *>(sDest.get()); Dest && SetSysError(Dest->CloseChecked()) && !Result)
        Result = rsWrite;
    // Follows the checked close above, which still needs sDest.
    ReleaseStreams();
    return Result;
}

// Compares a copy whose form is known only after the download. An unpacked copy is held against
// DestNameXL, a file kept as stored against FKeptReference, or against DestNameXL when no such
// reference is set.
int TReadFtpThread::CompareByForm()
{
    TStage Stage;
    int Result = CreateStage(QStringLiteral("gzip"), FFileSize, StageLimitRead, Stage.Stream);
    if (!Result)
        Result = Receive(Stage.get());
    if (Result)
        return Result;
    // What the copy unpacks to is compared as it comes with the file of its
    // stored name; without that file it is only checked.
    std::unique_ptr<QIODevice> Local;
    if (XlFileExists(DestNameXL)) {
        std::uint32_t Code = 0;
        Local = THandleStream::OpenRead(DestNameXL, Code);
        if (!Local) {
            FSysErrMsg = FormatSystemError(Code);
            return rsCreate;
        }
        // UnpackByForm writes into a stream that compares with the local file as the data arrives,
        // so the unpacked file is not stored.
        Result = CompareWritten(Local.get(), Local->size(),
                                [&](QIODevice *Out) { return UnpackByForm(Stage.get(), Out, true); });
    } else {
        // No output stream here: the copy is unpacked only to learn whether it is sound.
        Result = UnpackByForm(Stage.get(), nullptr, true);
    }
    // For a file kept as stored, UnpackByForm wrote nothing, so the Result above says nothing
    // about its content and is left aside. For an unpacked copy an error comes first, and a sound
    // copy without a local file still gives rsNotFound.
    if (!FKeptAsStored)
        return Result ? Result : Local ? 0 : rsNotFound;
    // A file taken as it is stored is compared with the file of its own name.
    const QString Reference = FKeptReference.isEmpty() ? DestNameXL : MakeLongPath(FKeptReference);
    if (!XlFileExists(Reference))
        return rsNotFound;
    std::uint32_t Code = 0;
    std::unique_ptr<QIODevice> Kept = THandleStream::OpenRead(Reference, Code);
    if (!Kept) {
        FSysErrMsg = FormatSystemError(Code);
        return rsCreate;
    }
    return CompareStreams(Kept.get(), Stage.get(), false);
}

// The counterpart of DownloadFile: the same choice of forms, but the decoded data is compared with
// the local file instead of being written.
int TReadFtpThread::CompareFile()
{
    if (FTellForm)
        return CompareByForm();
    // Asked first, so that nothing is transferred when there is no file to compare with.
    if (!XlFileExists(DestNameXL))
        return rsNotFound;
    std::uint32_t Code = 0;
    std::unique_ptr<QIODevice> Local = THandleStream::OpenRead(DestNameXL, Code);
    if (!Local) {
        FSysErrMsg = FormatSystemError(Code);
        return rsCreate;
    }
    const qint64 LocalSize = Local->size();
    TStage Stage;
    int Result = 0;
    if (FZipCompress || FCompress) {
        Result = CreateStage(QStringLiteral("gzip"), FFileSize, StageLimitRead, Stage.Stream);
        if (!Result)
            Result = Receive(Stage.get());
        // Compared as it unpacks, never held whole.
        if (!Result)
            Result = CompareWritten(Local.get(), LocalSize, [&](QIODevice *Out) {
                Stage->seek(0);
                return FZipCompress ? UnzipData(Stage.get(), Out) : UnpackGz(Stage.get(), Out);
            });
    } else if (FCrypting) {
        Result = CreateStage(QStringLiteral("encrypt"), FFileSize, StageLimitWrite, Stage.Stream);
        if (!Result)
            Result = Receive(Stage.get());
        if (!Result)
            Result = CompareWritten(Local.get(), LocalSize, [&](QIODevice *Out) {
                DoProgress(acDecrypt, -Stage->size(), false);
                Stage->seek(0);
                // Only the data matters for the comparison, so the header is passed over and its
                // time is not kept.
                if (SkipEncHeader(Stage.get()))
                    return rsRead;
                return CryptResult(FCrypting->DecryptStreamEx(Stage.get(), Out, Stage->size() - Stage->pos(), false,
                                                              [this] { return IsCanceled(); }),
                                   rsDecrypt);
            });
    } else {
        // DownloadFile receives a plain file directly; here it needs a stage, because the
        // comparison reads from two streams.
        Result = CreateStage(QStringLiteral("compare"), FFileSize, StageLimitWrite, Stage.Stream);
        if (!Result)
            Result = Receive(Stage.get());
        if (!Result)
            Result = CompareStreams(Local.get(), Stage.get(), false);
    }
    return Result;
}

// --- TCompareFtpThread -------------------------------------------------------------

void TCompareFtpThread::Execute()
{
    // Differs from a download only in the work it hands to RunHooked, so progress and cancelling
    // behave the same.
    Finish(RunHooked(&TCompareFtpThread::CompareFile));
}
