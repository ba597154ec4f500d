// The file engine's worker threads: every file that is copied, packed,
// encrypted, restored or compared is processed by one TCopyThread (or a
// descendant) that reads the source in blocks, transforms the data and
// writes the destination, while the owner's thread keeps running and shows
// the progress.
//
// Life of a worker: the owner creates it, sets options, OnProgress,
// TempDir and FMaxWait, calls Start and waits (WaitUntilDone keeps the
// owner's events running, which the progress reports need), then reads
// ErrorWord(), SysErrMsg(), Ratio() and frees it. A worker that runs too long is
// never killed: the owner hands it to Abandon and reports the time-out.
//
// Where these are implemented:
//   ExtFileTools.cpp   TWorkerThread, TCopyThread (copy, compress, inflate,
//                      verify), TCopyStreamThread, stage streams, file kinds
//   DecryptThread.cpp  TCopyThread's encryption, decryption and their
//                      verification (ReadEncHeader, EncryptFile, DecryptFile)
#pragma once

#include "core/transfer/AesLib.h"
#include "core/fs/ArchiveMark.h"
#include "core/fs/FolderHandle.h"
#include "core/fs/HandleStream.h"
#include "core/fs/IStreamApi.h"
#include "core/fs/NewFileMode.h"
#include "core/seams/ProgressSink.h"
#include "core/sys/SyncObjs.h"
#include "core/transfer/ZLibEx.h"

#include <QIODevice>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

class TEncryption;

// Options of the backup worker (TWinCopyThread); a set kept as a bit mask
// with bit i for ordinal i.
enum TCopyOption {
    coCompress,      // compress (gzip, or deflate inside the zip)
    coZipCompress,   // write a single-file zip
    coVerify,        // verify after writing
    coOverwrite,     // replace an existing destination
    coStorage,       // copy the document summary
    coAltStreams,    // copy alternate data streams (user extended attributes)
    coPermissions,   // copy the permissions
    coAttributes,    // set the attributes
    coTimeStamp,     // set the time stamps
    coCreationTime,  // also the creation time
    coCheckTime,     // replace time stamps that lie in the future
    coNoCache,       // write-through
    coResetArchive   // clear the archive attribute on the destination
};

class TCopyOptions
{
public:
    TCopyOptions() = default;
    TCopyOptions(std::initializer_list<TCopyOption> Options)
    {
        for (TCopyOption o : Options)
            FMask |= 1u << o;
    }
    static TCopyOptions FromMask(std::uint32_t Mask)
    {
        TCopyOptions o;
        o.FMask = Mask;
        return o;
    }
    bool Contains(TCopyOption Option) const { return FMask & (1u << Option); }
    TCopyOptions &Include(TCopyOption Option) { FMask |= 1u << Option; return *this; }
    TCopyOptions &Exclude(TCopyOption Option) { FMask &= ~(1u << Option); return *this; }
    std::uint32_t Mask() const { return FMask; }

private:
    std::uint32_t FMask = 0;
};

// The worker's write-mode flags.
constexpr std::uint32_t wmSequentialScan = 0x08000000;
constexpr std::uint32_t wmWriteThrough = 0x80000000;

// Staging of data that must be complete before the next step: in memory up
// to these sizes, above them in a file of the temporary folder.
constexpr qint64 StageLimitWrite = 0x3200000; // 50 MiB, writing and comparing
constexpr qint64 StageLimitRead = 0x100000;   // 1 MiB, decrypting and unpacking

// What the worker threads share: the pause event, the cancel flag, the done
// state and the progress path to the owner's thread.
class TWorkerThread : public QThread
{
    Q_OBJECT

public:
    explicit TWorkerThread(Priority APriority = InheritPriority);
    // A worker that still runs is cancelled, resumed and waited for.
    ~TWorkerThread() override;

    // Starts the thread with the priority given at creation.
    void Start();
    // Does the work in the calling thread instead, for work so small that
    // starting a thread costs more than it; progress goes straight to the
    // receiver. Done when it returns.
    void RunHere() { run(); }

    // The work is complete and the results may be read.
    bool Done() const { return FDone.load(std::memory_order_acquire); }

    // True holds the thread before its next block; false lets it go on.
    // Ignored once the thread is done or when the state does not change.
    void SetPaused(bool APaused);
    bool Paused() const { return FPaused.load(); }

    // Asks the thread to stop after the current block (errUserBreak). A
    // paused thread stays paused until it is resumed.
    virtual void CancelThread();
    bool IsCanceled() const { return FUserBreak.load(); }

    // The progress receiver: called in the thread that created the worker,
    // while the worker waits for it. Set before Start.
    void SetOnProgress(TFileProgressEvent AOnProgress) { FOnProgress = std::move(AOnProgress); }

    // Waits until Done. In the owner's thread the progress reports are
    // served as they come and the thread's other events run at least every
    // 10 ms. TimeOutMs > 0 gives up after that long (the clock stands still
    // while the worker is paused): false.
    bool WaitUntilDone(int TimeOutMs = 0);

    // Takes over a worker whose owner stopped waiting for it: cancels and
    // resumes it, drops its progress receiver (no report reaches the owner
    // any more, and the worker no longer waits for one) and frees it once it
    // has ended on its own. Its streams stay open until then. An encryption
    // object it was given may be in use until it ends: its owner must not
    // hand it to another worker.
    static void Abandon(std::unique_ptr<TWorkerThread> AThread);
    // Waits up to TimeoutMs for the abandoned workers to end and frees the
    // ended ones; true when none is left. Runs at program exit too.
    static bool WaitForAbandonedThreads(int TimeoutMs);

protected:
    // Reports progress to the receiver in the owner's thread and waits
    // until it has been handled; nothing without a receiver.
    virtual void DoProgress(TFileAction AAction, qint64 ACount, bool ASpeedLimit);
    // Blocks while the thread is paused.
    void WaitWhilePaused() { FEvent->WaitFor(); }
    // The results are complete; wakes an owner waiting in WaitUntilDone.
    void SetDone();
    // Cancels and resumes a running thread, releases it from a report in
    // transit and waits for its end (for destructors).
    void StopAndWait();
    // A worker that ran in its owner's thread (RunHere), never started, as
    // new for the next work: not done, not cancelled, not paused, no
    // progress receiver.
    void ResetWorker();

    std::shared_ptr<TEvent> FEvent; // pause event: manual reset, created signalled
    TFileAction FAction = acNone;   // the report in transit
    qint64 FCount = 0;
    bool FEnableSpLimit = false;

private:
    struct TSyncState;

    // Hands the report in transit to the receiver (in the owner's thread).
    void ServeReport();

    TFileProgressEvent FOnProgress;
    std::shared_ptr<TSyncState> FSync;
    Priority FPriority;
    std::atomic<bool> FPaused{false};
    std::atomic<bool> FUserBreak{false};
    std::atomic<bool> FDone{false};
};

// The header of a single encrypted file as read: the signature (0 when the
// file has none), the plain file's last-write time as Unix time (0 when
// absent) and its attributes (0xFFFF when absent).
struct TEncHeader
{
    std::uint32_t Signature = 0;
    std::uint32_t UnixTime = 0;
    std::uint16_t Attr = 0xFFFF;
};

// Two blocks of a worker's buffer size that a run lends to its workers, one
// worker after the other, instead of each worker allocating (and the
// system mapping) its own for every file. Not zero-filled.
class TTransferBuffers
{
public:
    explicit TTransferBuffers(int ASize);
    int Size() const { return FSize; }

private:
    friend class TCopyThread;
    int FSize;
    std::shared_ptr<char[]> FFirst;
    std::shared_ptr<char[]> FSecond;
};

// The worker of one file. Results are the numbers and error words of the
// file engine (core/text/FileErrors.h); a failure never leaves the thread as an
// exception.
class TCopyThread : public TWorkerThread
{
    Q_OBJECT

public:
    // ABufSize: block size of the transfer (at least 1).
    TCopyThread(const QString &ASourceName, const QString &ADestName, int ABufSize,
                Priority APriority = InheritPriority);
    // Stream mode: the data comes from ASource.StreamData (read from its
    // position, in blocks of its BufferSize), and ASource's name, size,
    // attributes and times stand in for those of a source file. Its FullPath
    // is the source name. A failing stream ends with rsRead and the
    // stream's own text (TSourceStream).
    TCopyThread(const TFileData &ASource, const QString &ADestName, Priority APriority = InheritPriority);
    ~TCopyThread() override;

    // The folder for staging files; the run's temporary folder
    // (GetRunTempDir) when ADir does not exist when a stage is made.
    void SetTempDir(const QString &ADir);
    // The folder SetTempDir would take for ADir; for callers that resolve it
    // once for many workers (SetResolvedTempDir).
    static QString ResolveTempDir(const QString &ADir);
    void SetResolvedTempDir(const QString &ADir) { fTmpDir = ADir; }
    // The destination is made as ALeaf in the open folder AFolder, never
    // through a link, instead of by its full name.
    void SetDestFolder(std::shared_ptr<const TFolderHandle> AFolder, const QString &ALeaf);
    // The destination was made by the caller, new and empty, and is open
    // for writing: the worker writes into it instead of opening its name
    // again (which would write the empty file out at its close).
    // With SetDestFolder as well, its times and attributes are set by its
    // name in that folder.
    void SetCreatedDest(std::unique_ptr<THandleStream> ADest)
    {
        FNewDest = ADest != nullptr;
        FCreatedDest = std::move(ADest);
    }
    // The source as the caller's listing read it: not read again before it
    // is opened. Only for copies that store none of its attributes (the
    // listing may leave the archive bit unread).
    void SetListedSource(const TFileData &AListed);
    // With a listed source: it is opened by its listed name in the open
    // folder AFolder (the folder the listing read), not by its full name.
    void SetSourceFolder(std::shared_ptr<const TFolderHandle> AFolder) { FSourceFolder = std::move(AFolder); }
    // Without a listed source: the source is opened as ALeaf in the open
    // folder AFolder (never through a link) and its status read from the
    // file opened, not by its full name.
    void SetSourceAt(std::shared_ptr<const TFolderHandle> AFolder, const QString &ALeaf)
    {
        FSourceFolder = std::move(AFolder);
        FSourceLeaf = ALeaf;
    }
    // The run's temporary folder unless one was set: looked up only when a
    // stage is made, not for every copy.
    QString TempDir() const;
    // Write-through for the destination (the data reaches the device and is
    // read back from there when verified).
    void SetNoWriteCache(bool Value) { FWriteMode = Value ? wmSequentialScan | wmWriteThrough : wmSequentialScan; }
    bool NoWriteCache() const { return FWriteMode & wmWriteThrough; }

    // The encryption object (nullptr: none). It gets the thread's pause
    // event and progress path while the thread runs.
    void SetEncryption(std::shared_ptr<TEncryption> AEncryption) { FCrypting = std::move(AEncryption); }

    // What a copy stamps on its new destination through the open file,
    // after its data and before it is closed: attributes (with SetAttr) as
    // NewOpenFileSetAttr, then the times as SetOpenFileTimestamps.
    struct TOpenStamp
    {
        std::uint32_t Attr = 0;
        bool SetAttr = false;
        TFileTimestamps Timestamps;
        bool CheckFuture = false;
        bool AllTimes = false;
        // Attr and Timestamps are taken from the source as the copy read it
        // (what it would set by name): what the handle could not take is
        // then set by name all the same.
        bool FromSource = false;
    };
    // Only where the data is written to a file; read the outcome with
    // AttrStamped and TimesStamped.
    void SetOpenStamp(const TOpenStamp &AStamp) { FOpenStamp = AStamp; }
    // -1 not done (the caller sets them by name), else 0 or the system error.
    int AttrStamped() const { return FAttrStamped; }
    int TimesStamped() const { return FTimesStamped; }
    // A new destination in the open folder (SetDestFolder, no overwrite) is
    // made without a name and, complete and stamped through the open file,
    // linked there as ALeaf, never over a name that stands: no staging name
    // to rename, and a copy cut off leaves nothing. Where that name is taken
    // by then, the stamp is left to the caller, or the file system makes no
    // file without a name, the copy takes its staging name as always.
    void SetFinalLeaf(const QString &ALeaf) { FFinalLeaf = ALeaf; }
    // The copy stands under the final name of SetFinalLeaf.
    bool FinalNamed() const { return FFinalNamed; }

    // Closes source and destination (errors while closing are ignored).
    void ReleaseStreams();
    // Works in ABuffers (of the worker's buffer size) instead of buffers of
    // its own; no other worker may use them until this one is done.
    void ShareBuffers(const TTransferBuffers &ABuffers);

    // Options, set before Start.
    bool FCheckTime = true;      // time stamps more than a day ahead are replaced
    bool FCompress = false;      // data is compressed; also enables the ratio
    bool FCopyTimeStamp = true;
    bool FCopyAttr = true;
    bool FResetArchive = false;
    bool FCopyCrTm = false;
    bool FCopyStorage = false;
    bool FCopyAltStreams = false;
    bool FCopyAcl = false;
    bool FOverwrite = false;
    bool FVerify = false;
    TZCompressionLevel FCompLevel = zcDefault;
    std::uint32_t FMaxWait = 5;  // seconds to keep trying to reopen the destination for verification
    bool FKeepCrc = true;        // a plain copy keeps FCrc (verification needs it)
    // What the destination is to the source: its mode is decided by
    // NewFileMode for this form (with FCopyAcl) and set through its handle
    // before it has a name or attributes.
    TNewFileForm FNewFileForm = TNewFileForm::nfCopy;

    // Results: read only once the thread is done (the worker writes them
    // until then).
    int ErrorWord() const { return FError; }              // 0 = success
    QString SysErrMsg() const { return FSysErrMsg; }      // system error text of the failure
    int Ratio() const { return FRatio; }                  // compressed per mille of uncompressed; -1 = none
    std::uint32_t Crc() const { return FCrc; }            // CRC-32 of the uncompressed data (plain copies: with FKeepCrc)
    qint64 UncompressedBytes() const { return UTotal; }   // uncompressed bytes processed
    qint64 CompressedBytes() const { return CTotal; }     // compressed (stored) bytes
    // The permission bits of the source as it was opened; nothing when not
    // known (a stream, or not opened).
    std::optional<mode_t> SourceMode() const { return FSourceMode; }
    // The source's state once its data was read, asked of the open file
    // before it is closed: a file written meanwhile tells it here. Nothing
    // when not known (a stream, or not opened).
    std::optional<TArchiveStamp> SourceAfterRead() const { return FSourceAfter; }

    // Set at creation (and by a renewal of a worker that ran here).
    QString SourceName;
    QString DestName;

protected:
    // Every member of this class is set back in ResetCopy as well.
    int FError = 0;
    QString FSysErrMsg;
    int FRatio = -1;
    std::uint32_t FCrc = 0;
    qint64 UTotal = 0;
    qint64 CTotal = 0;

    void run() override;
    // The work of the thread; ends with Finish.
    virtual void Execute();
    // A worker that ran here, as the file constructor makes it for
    // ASourceName and ADestName: every option, result, stream and name of
    // the work before is dropped (also the buffers it was lent).
    void ResetCopy(const QString &ASourceName, const QString &ADestName, int ABufSize);
    // Turns the result number into the error word and ends the work.
    virtual void Finish(int AError);

    // Block operations; results are numbers of the file engine, 0 = success.
    int CopyData(QIODevice *ASource, QIODevice *ADest, qint64 ALength, bool ASpeedLimit);
    // CopyData done by the kernel (copy_file_range: a reflink or an
    // in-kernel copy) when both ends are files and no CRC is kept; -1 when
    // it cannot start here (the caller copies through the buffer), else as
    // CopyData. A kernel that stops part-way hands the rest to CopyData.
    int CopyDataInKernel(QIODevice *ASource, QIODevice *ADest, qint64 ALength, bool ASpeedLimit);
    // SourceSize, DestSize: the sizes when the caller knows them (-1: asked).
    int CompareStreams(QIODevice *ASource, QIODevice *ADest, bool ASpeedLimit, qint64 SourceSize = -1,
                       qint64 DestSize = -1);
    // Compares ARef (RefSize bytes, read from its start) with what AWrite
    // writes into the device it is given, block by block as it comes, so
    // that nothing of a copy is held whatever it unpacks to: rsContent at
    // the first difference, rsSize once the output passes the reference's
    // end or when it ends short of it, rsRead when the reference cannot be
    // read; else the result of AWrite, or 0.
    int CompareWritten(QIODevice *ARef, qint64 RefSize, const std::function<int(QIODevice *)> &AWrite);
    int CompressData(QIODevice *ASource, QIODevice *ADest, bool ASpeedLimit);
    // The loop of CompressData through a deflate stream of either kind.
    template <class TDeflate>
    int DeflateInto(TDeflate &Z, QIODevice *ASource, bool ASpeedLimit, qint64 &Taken);
    // AMaxOut >= 0: the data may unpack to no more bytes (a declared size):
    // once more come out, nothing of them is written and the result is
    // rsSize, so a stream that lies about its size never fills memory or disk.
    int InflateData(QIODevice *ASource, QIODevice *ADest, qint64 ALength, bool ASpeedLimit, qint64 AMaxOut = -1);
    // InflateData of the bytes from the current position to 8 before the end.
    int InflateGzData(QIODevice *ASource, QIODevice *ADest, bool ASpeedLimit);
    int OpenStreams();
    // The two halves of OpenStreams: the source with its file data
    // (rsNotFound, rsCreate without a destination name, rsOpen), then the
    // destination (rsAttributes, rsCreate).
    int OpenSource();
    // OpenSource by SetSourceAt.
    int OpenSourceAt();
    int CreateDest();
    int FinishDestFile(bool CopyStorage, bool CopyStreams, bool CopyPermissions);
    int FinishDestFileEx(bool CopyStorage, bool CopyStreams, bool CopyPermissions, std::uint32_t Attributes,
                         const TFileTimestamps &TimeStamps);
    int CopySummary();
    // Keeps a non-zero system error code (a bare system number as its
    // facility-7 HRESULT); true when ErrorCode is not 0.
    bool SetSysError(std::uint32_t ErrorCode);
    // The system error of a failed call on AStream.
    bool SetStreamError(const QIODevice *AStream) { return SetSysError(StreamError(AStream)); }
    int CopyPlainFile();
    // Opens AFileName for reading into sDest: 0, or rsVerifyOpen after 26 attempts.
    int OpenForVerify(const QString &AFileName);
    int VerifyCopy();

    // Single encrypted files (.enc).
    int EncryptFile();
    int VerifyEncryptedFile();
    int DecryptFile();
    // Reads the header and hands a found key mode to the encryption
    // object: 0, or errRead when reading failed.
    int ReadEncHeader(QIODevice *AStream, TEncHeader &Header);
    int SkipEncHeader(QIODevice *AStream);

    // Staging stream for data that must be complete before the next step:
    // memory up to Limit bytes of ASize, else a new file in the temporary
    // folder named after ABaseName ("encrypt" ...). 0 or rsCreate.
    int CreateStage(const QString &ABaseName, qint64 ASize, qint64 Limit, std::unique_ptr<QIODevice> &AStage);
    // Closes a staging stream and deletes its file.
    static void FreeStage(std::unique_ptr<QIODevice> &AStage);

    // Error number of a failed write: rsDiskFull for a full disk, else AOther.
    int WriteFailure(const std::exception &E, int AOther);
    // Result number of a stream operation of FCrypting: 0, the user break,
    // rsDiskFull when a device reported a full disk (quota included), else AOther;
    // the device's system error is kept.
    int CryptResult(TOpResult R, int AOther);

    std::uint32_t FSysError = 0;
    int FErrFlag = 0x1000;
    // Stream mode (the stream constructor): the source is iSource, of
    // SrcSize bytes.
    bool FIStreamSource = false;
    bool FListedSource = false; // SourceFileData came from the caller's listing
    std::shared_ptr<const TFolderHandle> FDestFolder;
    QString FDestLeaf;
    bool FNewDest = false; // the destination was made new by the caller
    std::shared_ptr<const TFolderHandle> FSourceFolder;
    QString FSourceLeaf; // SetSourceAt
    std::unique_ptr<THandleStream> FCreatedDest;
    std::shared_ptr<QIODevice> iSource;
    qint64 SrcSize = 0;
    QString SourceNameXL;
    QString DestNameXL;
    QString fTmpDir;      // resolved (SetResolvedTempDir)
    QString fTmpDirAsked; // SetTempDir's, resolved when a stage is made
    TFileData SourceFileData;
    // Not zero-filled: a copy of a small file touches only what it reads.
    // Made when the work starts, unless a run lent its own (ShareBuffers).
    std::shared_ptr<char[]> FBuffer;
    std::shared_ptr<char[]> FSecond; // the other side of a comparison
    qint64 FBufSize;
    std::unique_ptr<QIODevice> sSource;
    std::unique_ptr<QIODevice> sDest;
    std::uint32_t FWriteMode = wmSequentialScan;
    std::shared_ptr<TEncryption> FCrypting;
    std::optional<TOpenStamp> FOpenStamp;
    int FAttrStamped = -1;
    int FTimesStamped = -1;
    QString FFinalLeaf;         // SetFinalLeaf
    bool FUnnamedDest = false;  // the destination was made without a name
    bool FFinalNamed = false;
    std::optional<mode_t> FSourceMode;
    std::optional<TArchiveStamp> FSourceAfter;
    // Reads FSourceAfter from the open source, once.
    void NoteSourceAfterRead();
    // The source is no longer as it was when the copy began.
    bool SourceChangedWhileRead() const;

private:
    void AttachEncryption();
    // FOpenStamp on the open destination Fd; Attributes and TimeStamps
    // those of the source, for a stamp FromSource.
    void StampOpenDest(int Fd, std::uint32_t Attributes, const TFileTimestamps &TimeStamps);
    // For a stamp FromSource: the mode NewFileMode decides, read-only as the
    // source's Attributes say, on the open destination Fd; -1 where only a
    // name can take the attributes.
    int StampSourceMode(int Fd, std::uint32_t Attributes);
    // The mode NewFileMode decides, on the open destination Fd.
    void SetDestMode(int Fd);
    // The destination made without a name, open as Fd, linked under its
    // final or its staging name: 0 or rsCreate.
    int NameUnnamedDest(int Fd);
    void DetachEncryption();
};

// Copies ALength bytes from one open stream to another (both owned by the
// caller); the zip classes use it. Result in ErrorWord (number | eoCopy) and
// SysErrMsg.
class TCopyStreamThread : public TWorkerThread
{
    Q_OBJECT

public:
    TCopyStreamThread(QIODevice *ASource, QIODevice *ADest, qint64 ALength, bool ASpeedLimit, int ABufSize,
                      Priority APriority = InheritPriority);

    // Results: read only once the thread is done.
    int ErrorWord() const { return FError; }
    QString SysErrMsg() const { return FSysErrMsg; }
    qint64 Total() const { return FTotal; }

protected:
    void run() override;

    int FError = 0;
    QString FSysErrMsg;
    qint64 FTotal = 0;

private:
    QIODevice *sSource;
    QIODevice *sDest;
    qint64 FLength;
    bool FSpeedLimit;
    qint64 FBufSize;
};

// A new file for writing only. Overwrite replaces an existing file, else an
// existing file is an error. WriteMode and ShareMode have no effect here:
// reading advice means nothing to a file open for writing only, and
// write-through is done by FlushToDisk before the data is read back.
// Raises EWriteFileStreamError.
class TWriteFileStream : public THandleStream
{
public:
    TWriteFileStream(const QString &AFileName, bool Overwrite, std::uint32_t WriteMode, std::uint16_t ShareMode = 0);
    // The file ALeaf in the open folder ADirFd, never through a link;
    // AFileName is its full name (texts).
    TWriteFileStream(int ADirFd, const QString &ALeaf, const QString &AFileName, bool Overwrite);
    // Takes over AHandle, a file open for writing; AFileName its full name.
    TWriteFileStream(int AHandle, const QString &AFileName);
};

// The archive file of the zip classes: created (replacing a file) or
// opened, for reading and writing; a failed write raises through
// WriteStreamBuffer like any file of the engine. Raises
// EWriteFileStreamError when the file cannot be opened.
class TZipStream : public THandleStream
{
public:
    enum TMode { zmCreate, zmOpenRead, zmOpenReadWrite };
    TZipStream(const QString &AFileName, TMode AMode);
};

// The write time of a file restored from a packed copy (.gz, .gze, .enc)
// whose header holds HeaderTime, the second its source's time lies in (or,
// written by older runs, the nearest second; 0: none): the copy's own time
// CopyTime, which the run that wrote it stamped exactly, while it still
// gives that second; else the header's.
FILETIME RestoredWriteTime(const FILETIME &CopyTime, std::uint32_t HeaderTime);

// Extension tests of the engine's formats (case-insensitive).
bool IsGzFileName(const QString &FileName);  // ".gz"
bool IsGzeFileName(const QString &FileName); // ".gze", encrypted gzip
bool IsEncFileName(const QString &FileName); // ".enc", single encrypted file
bool IsZipFileName(const QString &FileName); // ".zip"

// A staging stream for ASize bytes of data that must be complete before
// the next step: memory up to Limit bytes, else a new file of its own in
// ATmpDir, "<ABaseName>.vx<pid>-XXXXXX.tmp"; such files there whose process
// is gone (a run that was killed) are deleted first. 0, or rsCreate with
// ASysErrMsg.
int CreateStageStream(const QString &ATmpDir, const QString &ABaseName, qint64 ASize, qint64 Limit,
                      std::unique_ptr<QIODevice> &AStage, QString &ASysErrMsg);
// Closes a staging stream and deletes its file.
void FreeStageStream(std::unique_ptr<QIODevice> &AStage);

// 1000 * Compressed / Uncompressed to the nearest integer, halves to even
// (Uncompressed > 0).
int CompressionRatio(qint64 Compressed, qint64 Uncompressed);

// zlib's CRC-32 of Len bytes continued from Crc.
std::uint32_t UpdateCrc32(std::uint32_t Crc, const void *Buffer, qint64 Len);
